// One logical vertex or index buffer: a system-memory copy that its buffer
// manager packs with others into a shared Direct3D buffer. Write through
// GetData(true); just before drawing ask GetD3DBuffer and GetOffset (or
// GetElementOffset), which upload what changed.
#pragma once

#include <d3d9.h>

#include <memory>
#include <string>

template <class BufferType, class FormatType, unsigned MaxElements, unsigned GrowElements>
class CBufferManager;

template <class BufferType, class FormatType, unsigned MaxElements, unsigned GrowElements>
class CManagedBuffer
{
public:
    typedef CBufferManager<BufferType, FormatType, MaxElements, GrowElements> TManager;

    // Made by CBufferManager::CreateBuffer: zeroed data, not uploaded, no Direct3D buffer.
    CManagedBuffer(UINT bytes, FormatType format, DWORD usage, D3DPOOL pool, bool ownBuffer, UINT elementSize,
                   const char* name);
    ~CManagedBuffer();
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // The system-memory copy (16-byte aligned; null for 0 bytes). With write set the
    // buffer is uploaded again before its next use.
    BYTE* GetData(bool write);

    // Brings the shared Direct3D buffer up to date when this buffer is not uploaded;
    // other changed buffers of the same shared buffer go with it.
    void Upload();
    // Each uploads first. Null when there is no Direct3D buffer (its creation failed,
    // the buffer has 0 bytes, or its manager is gone).
    BufferType GetD3DBuffer();
    // Byte offset inside the Direct3D buffer: the stream offset for SetStreamSource.
    UINT GetOffset();
    // Offset in elements: the base vertex of DrawIndexedPrimitive with stream offset 0,
    // or the start index of an index buffer.
    UINT GetElementOffset();

    UINT GetSize() const { return m_nSize; }
    UINT GetElementSize() const { return m_nElementSize; }
    UINT GetElementCount() const { return m_nElementCount; }
    FormatType GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_dwUsage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsOwnBuffer() const { return m_bOwnBuffer; }
    bool IsUploaded() const { return m_bUploaded; }
    const std::string& GetName() const { return m_Name; }

private:
    friend TManager;

    BYTE* m_pData = nullptr;
    UINT m_nSize = 0;
    std::weak_ptr<typename TManager::TBufferInfo> m_pLink;
    // Owned by the shared buffer.
    BufferType m_pD3DBuffer = nullptr;
    UINT m_nOffset = 0;
    bool m_bUploaded = false;
    bool m_bOwnBuffer = false;
    FormatType m_Format;
    DWORD m_dwUsage = 0;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    UINT m_nElementSize = 0;
    UINT m_nElementCount = 0;
    std::string m_Name;
};

#include <Engine/Graphics/BufferManager.h>
