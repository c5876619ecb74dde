/*
 * Packs many small vertex or index buffers into a few large Direct3D buffers. CreateBuffer and
 * AttachBuffer only do the bookkeeping: they assign a buffer to a shared one of the same format,
 * usage and pool. TBufferInfo::UpdateManagedBuffers does the real work later, creating or
 * enlarging the Direct3D buffer, copying the members' data and giving each its offset. The shared
 * buffers hold their members by weak pointer, so a member whose owner lets go disappears at a
 * later update. OnLostDevice drops the Direct3D buffers, and the next update builds them again
 * from the members' data.
 */
#include <Engine/Graphics/BufferManager.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

#include <d3dx9.h>
#include <dxerr9.h>

#include <cstring>

// The vertex manager: FVF codes, no element limit, growth by 5000 vertices.
template <>
HRESULT CVertexBufferManager::CreateTrackedBuffer(UINT bytes, DWORD usage, DWORD format, D3DPOOL pool,
                                                  IDirect3DVertexBuffer9** ppBuffer)
{
    return CDeviceStateManager::Instance().CreateVertexBuffer(bytes, usage, format, pool, ppBuffer);
}

template <>
void CVertexBufferManager::UntrackBufferBytes(UINT bytes)
{
    CDeviceStateManager::Instance().ReleaseVertexBufferMemory(int(bytes));
}

template <>
UINT CVertexBufferManager::ElementSizeOf(DWORD format)
{
    // For example 28 bytes for a transformed position (16), a diffuse colour (4) and one pair of
    // texture coordinates (8); an FVF of 0 gives 0.
    return D3DXGetFVFVertexSize(format);
}

template <>
const char* CVertexBufferManager::GetUpdateFunctionName()
{
    // Text for the failure message in UpdateManagedBuffers; its numbers repeat the template
    // arguments at the end of the file and should change with them.
    return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
           "UpdateManagedBuffers";
}

// The index manager: index formats, at most 1000000 indices a shared buffer,
// growth by 40000 indices.
template <>
HRESULT CIndexBufferManager::CreateTrackedBuffer(UINT bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                 IDirect3DIndexBuffer9** ppBuffer)
{
    return CDeviceStateManager::Instance().CreateIndexBuffer(bytes, usage, format, pool, ppBuffer);
}

template <>
void CIndexBufferManager::UntrackBufferBytes(UINT bytes)
{
    CDeviceStateManager::Instance().ReleaseIndexBufferMemory(int(bytes));
}

template <>
UINT CIndexBufferManager::ElementSizeOf(D3DFORMAT format)
{
    // Any format other than D3DFMT_INDEX16 is counted as 32-bit indices.
    return format == D3DFMT_INDEX16 ? 2 : 4;
}

template <>
const char* CIndexBufferManager::GetUpdateFunctionName()
{
    return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
           "UpdateManagedBuffers";
}

template <class B, class F, unsigned M, unsigned G>
CBufferManager<B, F, M, G>::CBufferManager() = default;

template <class B, class F, unsigned M, unsigned G>
CBufferManager<B, F, M, G>::~CBufferManager()
{
    // The shared buffers release their Direct3D buffers; the counters stay as they are.
    m_SharedBuffers.clear();
}

// The caller gets the strong reference that keeps the buffer alive. Its data reaches Direct3D only
// with the next UpdateManagedBuffers of the shared buffer it was attached to.
template <class B, class F, unsigned M, unsigned G>
typename CBufferManager<B, F, M, G>::TManagedBufferPtr CBufferManager<B, F, M, G>::CreateBuffer(
    UINT bytes, F format, DWORD usage, D3DPOOL pool, bool ownBuffer, const char* name)
{
    // Packing needs a stream offset per draw; without it every buffer stands alone.
    if (!(CDeviceStateManager::Instance().GetDeviceCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        ownBuffer = true;
    TManagedBufferPtr buffer(
        new TManagedBuffer(bytes, format, usage, pool, ownBuffer, ElementSizeOf(format), name));
    AttachBuffer(buffer);
    return buffer;
}

// Takes the first shared buffer that matches and has room. A buffer that asked for its own skips
// the search and starts a new entry, as does one that fits nowhere.
template <class B, class F, unsigned M, unsigned G>
void CBufferManager<B, F, M, G>::AttachBuffer(const TManagedBufferPtr& buffer)
{
    if (!buffer->m_bOwnBuffer)
    {
        for (const std::shared_ptr<TBufferInfo>& shared : m_SharedBuffers)
        {
            if (shared->m_Format != buffer->m_Format || shared->m_dwUsage != buffer->m_dwUsage ||
                shared->m_Pool != buffer->m_Pool)
                continue;
            // Added up in 64 bits, because with the vertex limit of 4294967295 a 32-bit sum would
            // wrap and always pass. For indices, 990000 + 20000 exceeds 1000000, so the search
            // goes on. The limit only governs joining: a single larger buffer still gets an entry
            // below.
            if (static_cast<unsigned long long>(shared->m_nElementTotal) + buffer->m_nElementCount > M)
                continue;
            // New members go to the end, so the offsets of those already placed stay valid. Once
            // the required bytes exceed the allocated ones, the next update creates a larger
            // buffer.
            shared->m_nRequiredBytes += buffer->m_nSize;
            shared->m_nElementTotal += buffer->m_nElementCount;
            shared->m_Members.push_back(buffer);
            buffer->m_pLink = shared;
            return;
        }
    }
    std::shared_ptr<TBufferInfo> shared(new TBufferInfo);
    shared->m_nRequiredBytes = buffer->m_nSize;
    shared->m_dwUsage = buffer->m_dwUsage;
    shared->m_Pool = buffer->m_Pool;
    shared->m_Format = buffer->m_Format;
    shared->m_nStride = buffer->m_nElementSize;
    shared->m_nElementTotal = buffer->m_nElementCount;
    shared->m_Members.push_back(buffer);
    m_SharedBuffers.push_back(shared);
    buffer->m_pLink = shared;
}

template <class B, class F, unsigned M, unsigned G>
void CBufferManager<B, F, M, G>::OnLostDevice()
{
    // Every pool alike, managed and system memory too.
    for (const std::shared_ptr<TBufferInfo>& shared : m_SharedBuffers)
    {
        UntrackBufferBytes(shared->m_nAllocatedBytes);
        // With 0 allocated and the required bytes left as they are, the next update sees a
        // shortage and creates the buffer anew.
        shared->m_nAllocatedBytes = 0;
        if (shared->m_pD3DBuffer)
        {
            shared->m_pD3DBuffer->Release();
            shared->m_pD3DBuffer = nullptr;
        }
        for (const std::weak_ptr<TManagedBuffer>& member : shared->m_Members)
            if (const TManagedBufferPtr live = member.lock())
            {
                live->m_bUploaded = false;
                live->m_pD3DBuffer = nullptr;
            }
    }
}

template <class B, class F, unsigned M, unsigned G>
CBufferManager<B, F, M, G>::TBufferInfo::~TBufferInfo()
{
    if (m_pD3DBuffer)
        m_pD3DBuffer->Release();
}

// Finds the first member to copy and the byte range to lock, taking the members as packed in list
// order. With sizes 100, 200 and 300 and only the second changed, the range is 100 to 300; if the
// first and third changed, it is 0 to 600 and the second is copied along. If nothing needs work,
// it returns the end iterator and an empty range.
template <class B, class F, unsigned M, unsigned G>
typename CBufferManager<B, F, M, G>::TBufferInfo::TMemberIterator
CBufferManager<B, F, M, G>::TBufferInfo::GetUpdateRange(UINT& start, UINT& end)
{
    TMemberIterator first = m_Members.end();
    UINT offset = 0;
    start = 0;
    end = 0;
    for (TMemberIterator it = m_Members.begin(); it != m_Members.end(); ++it)
    {
        const TManagedBufferPtr member = it->lock();
        if (!member)
        {
            // Freed bytes are reclaimed by moving everything after them down.
            if (first == m_Members.end())
            {
                first = m_Members.begin();
                start = 0;
            }
            // The required bytes still include the freed members here, so the range reaches to the
            // old end of the data.
            end = m_nRequiredBytes;
            return first;
        }
        if (!member->m_pD3DBuffer)
        {
            // New since the last pass, or after a device loss: everything from here on.
            if (first == m_Members.end())
            {
                first = it;
                start = offset;
            }
            end = m_nRequiredBytes;
            return first;
        }
        // Changed, but already in place: the search goes on, since a later member may extend the
        // range.
        if (!member->m_bUploaded)
        {
            if (first == m_Members.end())
            {
                first = it;
                start = offset;
            }
            end = offset + member->m_nSize;
        }
        offset += member->m_nSize;
    }
    return first;
}

template <class B, class F, unsigned M, unsigned G>
void CBufferManager<B, F, M, G>::TBufferInfo::UpdateManagedBuffers()
{
    // Members are erased only further down, so the Direct3D buffer goes in the update after the
    // one that removed the last member.
    if (m_Members.empty())
    {
        UntrackBufferBytes(m_nAllocatedBytes);
        m_nRequiredBytes = 0;
        m_nAllocatedBytes = 0;
        m_nElementTotal = 0;
        if (m_pD3DBuffer)
        {
            m_pD3DBuffer->Release();
            m_pD3DBuffer = nullptr;
        }
        return;
    }

    bool recreated = false;
    if (m_nRequiredBytes > m_nAllocatedBytes)
    {
        // The old contents aren't carried over: the old buffer is released before the new one is
        // created, and every member is marked for copying from its own data.
        UntrackBufferBytes(m_nAllocatedBytes);
        if (m_pD3DBuffer)
        {
            m_pD3DBuffer->Release();
            m_pD3DBuffer = nullptr;
        }
        // Stays 0 if the creation fails, so the next update tries again.
        m_nAllocatedBytes = 0;
        for (const std::weak_ptr<TManagedBuffer>& member : m_Members)
            if (const TManagedBufferPtr live = member.lock())
            {
                live->m_bUploaded = false;
                live->m_pD3DBuffer = nullptr;
            }

        // The next whole multiple of the growth step strictly above the need. A
        // format without a vertex size (FVF 0) grows by the step in bytes.
        const UINT step = (m_nStride ? m_nStride : 1) * G;
        // With 28-byte vertices the step is 140000 bytes: a need of 100 allocates 140000, and a
        // need of exactly 140000 allocates 280000.
        const UINT size = (m_nRequiredBytes / step + 1) * step;
        const HRESULT hr = CreateTrackedBuffer(size, m_dwUsage, m_Format, m_Pool, &m_pD3DBuffer);
        if (SUCCEEDED(hr) && m_pD3DBuffer)
            m_nAllocatedBytes = size;
        else
        {
            m_pD3DBuffer = nullptr;
            LogPrintf(g_Log, "FAILED to create buffer: %s (%s)\n", GetUpdateFunctionName(), DXGetErrorString9A(hr));
        }
        recreated = true;
    }

    if (!m_pD3DBuffer)
        return;

    const bool dynamic = (m_dwUsage & D3DUSAGE_DYNAMIC) != 0;
    const DWORD lockFlags = dynamic ? D3DLOCK_DISCARD : 0;
    TMemberIterator first;
    UINT start = 0;
    UINT end = 0;
    // D3DLOCK_DISCARD throws away the old contents, so a dynamic buffer is rewritten in full on
    // each update, even if nothing changed.
    if (recreated || dynamic)
    {
        first = m_Members.begin();
        end = m_nRequiredBytes;
    }
    else
        first = GetUpdateRange(start, end);

    // An empty range is not locked: a lock of size 0 would take the whole buffer.
    const UINT rangeSize = end - start;
    BYTE* pLocked = nullptr;
    // After a failed lock the members keep their flags, so the next update picks them up again.
    if (rangeSize > 0 && FAILED(m_pD3DBuffer->Lock(start, rangeSize, reinterpret_cast<void**>(&pLocked), lockFlags)))
        return;

    // Counts from the start of the locked range, not of the buffer, just as pLocked does.
    UINT position = 0;
    bool removed = false;
    for (TMemberIterator it = first; it != m_Members.end();)
    {
        const TManagedBufferPtr member = it->lock();
        if (!member)
        {
            if (position >= rangeSize)
                break;
            // The position stays put, so the members behind move down. With sizes 100, 200 and 300
            // and the second gone, the third moves from offset 300 to 100; offsets must therefore
            // be read again after an update.
            it = m_Members.erase(it);
            removed = true;
            continue;
        }
        // Stops where the locked range ends; members of 0 bytes right at its end are
        // placed there too.
        if (position + member->m_nSize > rangeSize)
            break;
        member->m_pD3DBuffer = m_pD3DBuffer;
        member->m_nOffset = start + position;
        if (member->m_nSize)
            std::memcpy(pLocked + position, member->m_pData, member->m_nSize);
        member->m_bUploaded = true;
        position += member->m_nSize;
        ++it;
    }

    if (rangeSize > 0)
        m_pD3DBuffer->Unlock();

    // Recounting the live members frees their predecessors' room for AttachBuffer; in the example
    // above 600 bytes become 400. The Direct3D buffer itself keeps its size.
    if (removed)
    {
        m_nRequiredBytes = 0;
        m_nElementTotal = 0;
        for (const std::weak_ptr<TManagedBuffer>& member : m_Members)
            if (const TManagedBufferPtr live = member.lock())
            {
                m_nRequiredBytes += live->m_nSize;
                m_nElementTotal += live->m_nElementCount;
            }
    }
}

// The member functions are defined in this file, so other files can link only against these two
// variants. The specialisations above have to come before these lines.
template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
