#include "StorageFileInputStream.h"

#include <Engine/Utils/StorageFile.h>

#include <algorithm>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* pFile)
    : m_pFile(pFile), m_Buffer(BUFFER_BYTES, 0), m_nRemaining(pFile ? std::max(0, pFile->GetSize()) : 0)
{
}

bool StorageFileInputStream::Next(const void** ppData, int* pSize)
{
    if (m_nRemaining <= 0)
        return false;
    const int wanted = static_cast<int>(std::min<int64_t>(BUFFER_BYTES, m_nRemaining));
    // Read answers 1 when every byte asked for was read: a failed read must not hand out
    // bytes it never wrote, so the stream ends there.
    if (m_pFile->Read(m_Buffer.data(), wanted) != 1)
    {
        m_nRemaining = 0;
        return false;
    }
    *ppData = m_Buffer.data();
    *pSize = wanted;
    m_nByteCount += wanted;
    m_nRemaining -= wanted;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    m_pFile->Seek(m_pFile->Tell() - count);
    m_nByteCount -= count;
    m_nRemaining += count;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count >= m_nRemaining)
        return false;
    m_pFile->Seek(m_pFile->Tell() + count);
    m_nByteCount += count;
    m_nRemaining -= count;
    return true;
}
