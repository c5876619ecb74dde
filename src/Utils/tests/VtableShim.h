// Test aid: gives one COM object a private copy of its vtable in which chosen
// methods are replaced, so a test can see (and pass on) what a real Direct3D
// object is called with. The object gets its own vtable back on destruction.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

// The slot of a virtual method: GCC represents a pointer to a virtual member
// function as 1 + the slot's byte offset.
template <class Method>
size_t VtableSlot(Method method)
{
    struct Representation
    {
        size_t ptr;
        ptrdiff_t adjust;
    } representation;
    static_assert(sizeof(Method) == sizeof(Representation), "unexpected member pointer size");
    std::memcpy(&representation, &method, sizeof(representation));
    return (representation.ptr - 1) / sizeof(void*);
}

class VtableShim
{
public:
    VtableShim(void* pObject, size_t slots)
        : m_ppVtable(static_cast<void***>(pObject)), m_pOriginal(*m_ppVtable),
          m_Copy(m_pOriginal, m_pOriginal + slots)
    {
        *m_ppVtable = m_Copy.data();
    }
    ~VtableShim() { *m_ppVtable = m_pOriginal; }
    VtableShim(const VtableShim&) = delete;
    VtableShim& operator=(const VtableShim&) = delete;

    // replacement: a __stdcall function taking the object as its first argument.
    template <class Method, class Function>
    void Replace(Method method, Function replacement)
    {
        m_Copy[VtableSlot(method)] = reinterpret_cast<void*>(replacement);
    }

    // The object's own implementation of a method, for passing calls on.
    template <class Function, class Method>
    Function Original(Method method) const
    {
        return reinterpret_cast<Function>(m_pOriginal[VtableSlot(method)]);
    }

private:
    void*** m_ppVtable;
    void** m_pOriginal;
    std::vector<void*> m_Copy;
};
