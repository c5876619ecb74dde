// The number of blocks a test program has taken from operator new and not yet given back,
// for tests that look for leaks. Replaces the global operator new and delete: include it in
// exactly one source file of a test program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long>& LiveAllocations()
{
    static std::atomic<long> s_Count(0);
    return s_Count;
}

void* operator new(std::size_t size)
{
    void* const block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    ++LiveAllocations();
    return block;
}

void operator delete(void* block) noexcept
{
    if (!block)
        return;
    --LiveAllocations();
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}
