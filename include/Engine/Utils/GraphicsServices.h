// What the foundation's Direct3D helpers need from the subsystems above it: the
// framework's device-state cache (device, cached states, counted texture loading) and
// the pooled buffers. The framework registers one implementation with SetGraphicsServices.
#pragma once

#include <d3d9.h>
#include <d3dx9tex.h>

#include <memory>

class IGraphicsServices
{
public:
    // One pooled buffer with its memory copy.
    class IBuffer
    {
    public:
        virtual ~IBuffer() = default;
        // The memory copy; with bWrite the buffer is marked for upload.
        virtual void* GetData(bool bWrite) = 0;
        // Copies marked memory into the Direct3D buffer, making it first when needed.
        virtual void Upload() = 0;
        // Valid after Upload; null for the other kind of buffer.
        virtual IDirect3DVertexBuffer9* GetVertexBuffer() = 0;
        virtual IDirect3DIndexBuffer9* GetIndexBuffer() = 0;
        // Byte offset of this buffer inside its Direct3D buffer.
        virtual UINT GetOffset() = 0;
    };

    virtual ~IGraphicsServices() = default;

    virtual IDirect3DDevice9* GetDevice() = 0;

    // Cached states: unchanged values make no device call; PushStates opens a save
    // level that PopStates restores.
    virtual void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual void PushStates() = 0;
    virtual void PopStates() = 0;

    // The cache's counted loaders: each adds what it made to the loaded-texture and
    // total memory counters. The Ex form uses usage 0, the managed pool, no colour key.
    virtual HRESULT CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width,
                                                    UINT height, UINT levels, D3DFORMAT format,
                                                    DWORD filter, DWORD mipFilter,
                                                    D3DXIMAGE_INFO* pInfo,
                                                    IDirect3DTexture9** ppTexture) = 0;
    virtual HRESULT CreateTextureFromFileInMemory(const void* pData, UINT size,
                                                  IDirect3DTexture9** ppTexture) = 0;
    virtual HRESULT CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                                      IDirect3DCubeTexture9** ppTexture) = 0;

    // A zeroed buffer of the vertex (formatOrFvf an FVF) or index (a D3DFORMAT) buffer
    // manager; bOwnBuffer gives it a Direct3D buffer of its own. Null on failure.
    virtual std::shared_ptr<IBuffer> CreateBuffer(bool bIndexBuffer, UINT bytes,
                                                  DWORD formatOrFvf, DWORD usage,
                                                  D3DPOOL pool, bool bOwnBuffer,
                                                  const char* name) = 0;
};

// Not owned; null unregisters.
void SetGraphicsServices(IGraphicsServices* pServices);
IGraphicsServices* GetGraphicsServices();
