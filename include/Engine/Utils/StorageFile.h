// An open file of the virtual file system: read it by position, or borrow a
// pointer to its bytes with GetData and give it back with ReleaseData.
#pragma once

namespace Storage
{
// Positions and sizes are 32-bit signed byte counts.
class IStorageFile
{
public:
    virtual int GetSize() = 0;
    // Copies count bytes from the current position and advances it;
    // 1 when all of them were read, else 0.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Tell() = 0;
    // Absolute position from the start of the file.
    virtual void Seek(int position) = 0;
    // count bytes from the current position, without moving it; null when
    // the file does not hold that many bytes there.
    virtual const void* GetData(int count) = 0;
    // Gives back what the last GetData allocated.
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};
}
