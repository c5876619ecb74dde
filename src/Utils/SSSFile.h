// An entry of a pack storage: its own heap copy of the entry's bytes.
#pragma once

#include <Engine/Utils/StorageFile.h>

#include <memory>

namespace Storage
{
class CSSSFile : public IStorageFile
{
public:
    CSSSFile(std::unique_ptr<char[]> pData, int size) : m_pData(std::move(pData)), m_nSize(size) {}

    int GetSize() override { return m_nSize; }
    // Copies what lies inside the entry; 0 when fewer than count bytes remain.
    int Read(void* buffer, int count) override;
    int Tell() override { return m_nPosition; }
    void Seek(int position) override { m_nPosition = position; }
    // A pointer into the copy; null when fewer than count bytes remain.
    const void* GetData(int count) override;
    void ReleaseData() override {}

    std::unique_ptr<char[]> m_pData;
    int m_nSize;
    int m_nPosition = 0;
};
}
