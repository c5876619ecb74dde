/*
 * Keeps a system-memory copy of vertex or index data and passes changes on to a shared Direct3D
 * buffer. GetData with write set marks the copy as changed, and the getters for buffer and offset
 * call Upload first, so a pending change is handed over before the caller sees either value.
 */
#include <Engine/Graphics/ManagedBuffer.h>

#include <malloc.h>

#include <cstring>

template <class B, class F, unsigned M, unsigned G>
CManagedBuffer<B, F, M, G>::CManagedBuffer(UINT bytes, F format, DWORD usage, D3DPOOL pool, bool ownBuffer,
                                           UINT elementSize, const char* name)
    : m_nSize(bytes), m_bOwnBuffer(ownBuffer), m_Format(format), m_dwUsage(usage), m_Pool(pool),
      m_nElementSize(elementSize), m_nElementCount(elementSize ? bytes / elementSize : 0), m_Name(name ? name : "")
{
    if (bytes)
    {
        // Released with _aligned_free in the destructor; plain free must not be used on this
        // block.
        m_pData = static_cast<BYTE*>(_aligned_malloc(bytes, 16));
        std::memset(m_pData, 0, bytes);
    }
}

template <class B, class F, unsigned M, unsigned G>
CManagedBuffer<B, F, M, G>::~CManagedBuffer()
{
    _aligned_free(m_pData);
}

template <class B, class F, unsigned M, unsigned G>
BYTE* CManagedBuffer<B, F, M, G>::GetData(bool write)
{
    if (write)
        m_bUploaded = false;
    return m_pData;
}

template <class B, class F, unsigned M, unsigned G>
void CManagedBuffer<B, F, M, G>::Upload()
{
    if (m_bUploaded)
        return;
    // The link is weak: once the shared buffer is gone, Upload does nothing and the data stays
    // marked as changed.
    if (const auto pShared = m_pLink.lock())
        pShared->UpdateManagedBuffers();
}

template <class B, class F, unsigned M, unsigned G>
B CManagedBuffer<B, F, M, G>::GetD3DBuffer()
{
    Upload();
    // The shared buffer owns the Direct3D buffer; without it the pointer is stale.
    if (m_pLink.expired())
        return nullptr;
    return m_pD3DBuffer;
}

template <class B, class F, unsigned M, unsigned G>
UINT CManagedBuffer<B, F, M, G>::GetOffset()
{
    Upload();
    return m_nOffset;
}

template <class B, class F, unsigned M, unsigned G>
UINT CManagedBuffer<B, F, M, G>::GetElementOffset()
{
    Upload();
    // An offset in elements: byte offset 96 with 32-byte elements gives 3.
    return m_nElementSize ? m_nOffset / m_nElementSize : 0;
}

// The member definitions are in this source file, so a new combination of arguments needs its own
// line here to link.
template class CManagedBuffer<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
