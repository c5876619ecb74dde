// The two process-wide managers of pooled vertex and index buffers. Logical
// buffers of one format, usage and pool are packed one after another into one
// shared Direct3D buffer, made and grown on demand; after a device loss each is
// made again and refilled from the system-memory copies at its next use.
#pragma once

#include <Engine/D3DApplication/DeviceObject.h>
#include <Engine/Graphics/ManagedBuffer.h>
#include <Engine/Utils/Singleton.h>

#include <d3d9.h>

#include <list>
#include <memory>
#include <vector>

template <class BufferType, class FormatType, unsigned MaxElements, unsigned GrowElements>
class CBufferManager : public singleton<CBufferManager<BufferType, FormatType, MaxElements, GrowElements>>,
                       public CDeviceObject
{
public:
    typedef CManagedBuffer<BufferType, FormatType, MaxElements, GrowElements> TManagedBuffer;
    typedef std::shared_ptr<TManagedBuffer> TManagedBufferPtr;

    // One shared Direct3D buffer and the logical buffers packed into it.
    struct TBufferInfo
    {
        ~TBufferInfo();

        // Makes or grows the Direct3D buffer and copies the changed members into it.
        void UpdateManagedBuffers();

        UINT m_nRequiredBytes = 0;
        UINT m_nAllocatedBytes = 0;
        DWORD m_dwUsage = 0;
        D3DPOOL m_Pool = D3DPOOL_DEFAULT;
        FormatType m_Format = FormatType();
        BufferType m_pD3DBuffer = nullptr;
        UINT m_nStride = 0;
        UINT m_nElementTotal = 0;
        // In order of attachment; a member whose owners are gone stays until a write
        // pass reaches it.
        std::list<std::weak_ptr<TManagedBuffer>> m_Members;

    private:
        typedef typename std::list<std::weak_ptr<TManagedBuffer>>::iterator TMemberIterator;
        // The members to write, from the returned one on, and the byte range [start, end).
        TMemberIterator GetUpdateRange(UINT& start, UINT& end);
    };

    CBufferManager();
    ~CBufferManager() override;

    // A new logical buffer of that many zeroed bytes; no Direct3D buffer is made yet.
    // Without stream offsets on the device every buffer gets a shared buffer of its own.
    TManagedBufferPtr CreateBuffer(UINT bytes, FormatType format, DWORD usage, D3DPOOL pool, bool ownBuffer,
                                   const char* name);
    // Joins the first shared buffer of the same format, usage and pool that has room,
    // unless the buffer wants its own.
    void AttachBuffer(const TManagedBufferPtr& buffer);
    // Releases every Direct3D buffer; nothing is made again here.
    void OnLostDevice() override;

    size_t GetSharedBufferCount() const { return m_SharedBuffers.size(); }
    const TBufferInfo& GetSharedBuffer(size_t index) const { return *m_SharedBuffers[index]; }

    // What differs between the vertex and the index manager.
    static HRESULT CreateTrackedBuffer(UINT bytes, DWORD usage, FormatType format, D3DPOOL pool,
                                       BufferType* ppBuffer);
    static void UntrackBufferBytes(UINT bytes);
    static UINT ElementSizeOf(FormatType format);
    static const char* GetUpdateFunctionName();

private:
    std::vector<std::shared_ptr<TBufferInfo>> m_SharedBuffers;
};

typedef CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u> CVertexBufferManager;
typedef CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u> CIndexBufferManager;
typedef CVertexBufferManager::TManagedBuffer CManagedVertexBuffer;
typedef CIndexBufferManager::TManagedBuffer CManagedIndexBuffer;
typedef CVertexBufferManager::TManagedBufferPtr CManagedVertexBufferPtr;
typedef CIndexBufferManager::TManagedBufferPtr CManagedIndexBufferPtr;
