// A file of a disk storage, read through a buffered handle.
#pragma once

#include <Engine/Utils/StorageFile.h>

#include <cstdio>
#include <memory>

namespace Storage
{
class CDiskFile : public IStorageFile
{
public:
    // Takes ownership of a handle opened with "rb".
    explicit CDiskFile(FILE* pFile) : m_pFile(pFile) {}
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;
    ~CDiskFile() override;

    int GetSize() override;
    int Read(void* buffer, int count) override;
    int Tell() override;
    void Seek(int position) override;
    // A fresh buffer read from the current position; null when fewer than
    // count bytes remain.
    const void* GetData(int count) override;
    void ReleaseData() override;

    FILE* m_pFile;
    std::unique_ptr<char[]> m_pData;
};
}
