// A built-in file: a locked RT_RCDATA resource read in place, without a copy.
#pragma once

#include <Engine/Utils/StorageFile.h>

#include <windows.h>

namespace Storage
{
class CResourceFile : public IStorageFile
{
public:
    CResourceFile(const char* pData, int size, HGLOBAL hResource)
        : m_pData(pData), m_nSize(size), m_hResource(hResource) {}
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;
    ~CResourceFile() override;

    int GetSize() override { return m_nSize; }
    // Copies what lies inside the resource; 0 when fewer than count bytes remain.
    int Read(void* buffer, int count) override;
    int Tell() override { return m_nPosition; }
    void Seek(int position) override { m_nPosition = position; }
    // A pointer into the image; null when fewer than count bytes remain.
    const void* GetData(int count) override;
    void ReleaseData() override {}

    const char* m_pData;
    int m_nPosition = 0;
    int m_nSize;
    HGLOBAL m_hResource;
};
}
