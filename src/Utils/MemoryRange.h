// Bounds of reads from files held in memory (resources and pack entries).
#pragma once

namespace Storage
{
// How many of count bytes at position lie inside a file of size bytes
// (0 when the position is outside the file or count is negative).
inline int BytesAvailable(int size, int position, int count)
{
    if (count <= 0 || position < 0 || position >= size)
        return 0;
    const int remaining = size - position;
    return count < remaining ? count : remaining;
}

// Whether the count bytes at position all lie inside the file (an empty range
// may sit at the end).
inline bool RangeInside(int size, int position, int count)
{
    return count >= 0 && position >= 0 && position <= size && count <= size - position;
}
}
