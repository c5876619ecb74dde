/*
 * Puts the engine's device state manager and its two buffer managers behind the foundation's
 * graphics services interface. Install publishes the one static instance through
 * SetGraphicsServices, and calls made through the interface are then forwarded to the manager
 * singletons. Device, state and texture calls go to CDeviceStateManager, while buffers come from
 * the vertex or index buffer manager and are wrapped so that callers see a single buffer type.
 */
#include <Engine/Graphics/EngineGraphicsServices.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>

namespace
{
// The object has static storage, so the pointer handed out by Install needs no owner, and its
// address also identifies this installation in Uninstall.
CEngineGraphicsServices s_Services;

// One pooled buffer of either manager behind the foundation's buffer interface.
template <class TBufferPtr>
class CPooledBuffer : public IGraphicsServices::IBuffer
{
public:
    explicit CPooledBuffer(TBufferPtr pBuffer) : m_pBuffer(std::move(pBuffer)) {}

    void* GetData(bool bWrite) override { return m_pBuffer->GetData(bWrite); }
    void Upload() override { m_pBuffer->Upload(); }
    // The overloads below are chosen by the pointer type that GetD3DBuffer returns, so one
    // template serves both managers: a wrapped index buffer gives nullptr here and its real buffer
    // from GetIndexBuffer.
    IDirect3DVertexBuffer9* GetVertexBuffer() override { return VertexBuffer(m_pBuffer->GetD3DBuffer()); }
    IDirect3DIndexBuffer9* GetIndexBuffer() override { return IndexBuffer(m_pBuffer->GetD3DBuffer()); }
    UINT GetOffset() override { return m_pBuffer->GetOffset(); }

private:
    static IDirect3DVertexBuffer9* VertexBuffer(IDirect3DVertexBuffer9* pBuffer) { return pBuffer; }
    static IDirect3DVertexBuffer9* VertexBuffer(IDirect3DIndexBuffer9*) { return nullptr; }
    static IDirect3DIndexBuffer9* IndexBuffer(IDirect3DIndexBuffer9* pBuffer) { return pBuffer; }
    static IDirect3DIndexBuffer9* IndexBuffer(IDirect3DVertexBuffer9*) { return nullptr; }

    TBufferPtr m_pBuffer;
};

template <class TBufferPtr>
std::shared_ptr<IGraphicsServices::IBuffer> Wrap(TBufferPtr pBuffer)
{
    // A null buffer stays null instead of being wrapped, so the caller can test the result; the
    // wrapper's own methods use m_pBuffer without a check.
    if (!pBuffer)
        return nullptr;
    return std::make_shared<CPooledBuffer<TBufferPtr>>(std::move(pBuffer));
}
}

void CEngineGraphicsServices::Install()
{
    SetGraphicsServices(&s_Services);
}

void CEngineGraphicsServices::Uninstall()
{
    // Clears the pointer only while it still refers to this instance, so services installed by
    // someone else in the meantime stay in place.
    if (GetGraphicsServices() == &s_Services)
        SetGraphicsServices(nullptr);
}

IDirect3DDevice9* CEngineGraphicsServices::GetDevice()
{
    return CDeviceStateManager::Instance().GetDevice();
}

void CEngineGraphicsServices::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    CDeviceStateManager::Instance().SetRenderState(state, value);
}

void CEngineGraphicsServices::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    CDeviceStateManager::Instance().SetTextureStageState(stage, type, value);
}

void CEngineGraphicsServices::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    CDeviceStateManager::Instance().SetSamplerState(sampler, type, value);
}

void CEngineGraphicsServices::PushStates()
{
    CDeviceStateManager::Instance().PushStates();
}

void CEngineGraphicsServices::PopStates()
{
    CDeviceStateManager::Instance().PopStates();
}

HRESULT CEngineGraphicsServices::CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width,
                                                                 UINT height, UINT levels, D3DFORMAT format,
                                                                 DWORD filter, DWORD mipFilter,
                                                                 D3DXIMAGE_INFO* pInfo,
                                                                 IDirect3DTexture9** ppTexture)
{
    return CDeviceStateManager::Instance().CreateTextureFromFileInMemoryEx(
        pData, size, width, height, levels, format, filter, mipFilter, pInfo, ppTexture);
}

HRESULT CEngineGraphicsServices::CreateTextureFromFileInMemory(const void* pData, UINT size,
                                                               IDirect3DTexture9** ppTexture)
{
    return CDeviceStateManager::Instance().CreateTextureFromFileInMemory(pData, size, ppTexture);
}

HRESULT CEngineGraphicsServices::CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                                                   IDirect3DCubeTexture9** ppTexture)
{
    return CDeviceStateManager::Instance().CreateCubeTextureFromFileInMemory(pData, size, ppTexture);
}

std::shared_ptr<IGraphicsServices::IBuffer> CEngineGraphicsServices::CreateBuffer(
    bool bIndexBuffer, UINT bytes, DWORD formatOrFvf, DWORD usage, D3DPOOL pool, bool bOwnBuffer,
    const char* name)
{
    // The meaning of formatOrFvf depends on bIndexBuffer: an index buffer takes it as a D3DFORMAT
    // such as D3DFMT_INDEX16, a vertex buffer as its FVF code. The other arguments pass through
    // unchanged.
    if (bIndexBuffer)
        return Wrap(CIndexBufferManager::Instance().CreateBuffer(
            bytes, static_cast<D3DFORMAT>(formatOrFvf), usage, pool, bOwnBuffer, name));
    return Wrap(CVertexBufferManager::Instance().CreateBuffer(bytes, formatOrFvf, usage, pool, bOwnBuffer,
                                                              name));
}
