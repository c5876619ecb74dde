/*
 * Serves a resource's bytes from a moving position: Read copies and advances, while GetData
 * returns a pointer and leaves the position alone.
 */
#include "ResourceFile.h"

#include "MemoryRange.h"

#include <cstring>

namespace Storage
{
CResourceFile::~CResourceFile()
{
    FreeResource(m_hResource);
}

int CResourceFile::Read(void* buffer, int count)
{
    const int available = BytesAvailable(m_nSize, m_nPosition, count);
    if (available > 0)
        std::memcpy(buffer, m_pData + m_nPosition, static_cast<size_t>(available));
    m_nPosition += available;
    // A partial read has still copied its bytes and moved the position.
    return available == count ? 1 : 0;
}

const void* CResourceFile::GetData(int count)
{
    if (!RangeInside(m_nSize, m_nPosition, count))
        return nullptr;
    return m_pData + m_nPosition;
}
}
