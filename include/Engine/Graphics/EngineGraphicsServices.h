// The foundation's Direct3D helpers reach the device-state cache and the pooled
// buffers through IGraphicsServices; this is the engine's implementation of it.
// Install() once the device exists (the application does it at start-up).
#pragma once

#include <Engine/Utils/GraphicsServices.h>

class CEngineGraphicsServices : public IGraphicsServices
{
public:
    // Registers the process-wide instance; Uninstall() clears the registration.
    static void Install();
    static void Uninstall();

    IDirect3DDevice9* GetDevice() override;
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    void PushStates() override;
    void PopStates() override;
    HRESULT CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width, UINT height,
                                            UINT levels, D3DFORMAT format, DWORD filter,
                                            DWORD mipFilter, D3DXIMAGE_INFO* pInfo,
                                            IDirect3DTexture9** ppTexture) override;
    HRESULT CreateTextureFromFileInMemory(const void* pData, UINT size,
                                          IDirect3DTexture9** ppTexture) override;
    HRESULT CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                              IDirect3DCubeTexture9** ppTexture) override;
    std::shared_ptr<IBuffer> CreateBuffer(bool bIndexBuffer, UINT bytes, DWORD formatOrFvf,
                                          DWORD usage, D3DPOOL pool, bool bOwnBuffer,
                                          const char* name) override;
};
