/*
 * Serves one open stdio handle as a storage file. GetSize and GetData move the handle's position
 * but put it back, so for callers just Read and Seek change it. GetData keeps one buffer at a
 * time, valid until the next GetData, ReleaseData or destruction.
 */
#include "DiskFile.h"

namespace Storage
{
CDiskFile::~CDiskFile()
{
    std::fclose(m_pFile);
}

int CDiskFile::GetSize()
{
    const long position = std::ftell(m_pFile);
    std::fseek(m_pFile, 0, SEEK_END);
    const long size = std::ftell(m_pFile);
    std::fseek(m_pFile, position, SEEK_SET);
    return static_cast<int>(size);
}

int CDiskFile::Read(void* buffer, int count)
{
    if (count < 0)
        return 0;
    // fread returns 0 for a zero-sized item, so an empty read is answered as success here.
    if (count == 0)
        return 1;
    return std::fread(buffer, static_cast<size_t>(count), 1, m_pFile) == 1 ? 1 : 0;
}

int CDiskFile::Tell()
{
    return static_cast<int>(std::ftell(m_pFile));
}

void CDiskFile::Seek(int position)
{
    std::fseek(m_pFile, position, SEEK_SET);
}

const void* CDiskFile::GetData(int count)
{
    m_pData.reset();
    if (count < 0)
        return nullptr;
    std::unique_ptr<char[]> data(new char[count > 0 ? count : 1]);
    const int position = Tell();
    const int complete = Read(data.get(), count);
    Seek(position);
    // A short read would hand out bytes that were never read.
    if (!complete)
        return nullptr;
    m_pData = std::move(data);
    return m_pData.get();
}

void CDiskFile::ReleaseData()
{
    m_pData.reset();
}
}
