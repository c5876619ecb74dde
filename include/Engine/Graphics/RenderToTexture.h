// An off-screen drawing target: a one-level texture made render target 0 between Begin
// and End, with an optional depth-stencil surface, its own viewport and clear colour.
// Water passes, shadows and the loading screen's last frame draw into one. Texture and
// depth surface live in the default pool: they are given back before a device reset
// and made again, with the same size and format, at their next use. Depth surfaces of
// one size and format are shared between targets.
#pragma once

#include <Engine/D3DApplication/DeviceObject.h>

#include <d3d9.h>
#include <d3dx9math.h>

class CRenderToTexture : public CDeviceObject
{
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // A width, height or format of 0 takes the current render target's. The external
    // depth surface (or null) is used instead of an own one when it has the target's size;
    // after a reset the screen's depth is taken again from the device, another one from the
    // shared depth surfaces.
    HRESULT Create(IDirect3DDevice9* pDevice, bool bUseDepth, UINT width, UINT height, D3DFORMAT format,
                   IDirect3DSurface9* pExternalDepth);
    // Makes the texture render target 0 with the depth surface and the own viewport;
    // clears with the clear colour when asked, only the depth and stencil it bound. A
    // failure, a failed clear too, makes the target invalid and gives the device back.
    HRESULT Begin(bool bClear);
    // Puts back the render target, depth surface and viewport that Begin found.
    HRESULT End();
    // The texture, made first when there is none (null when that fails).
    IDirect3DTexture9* GetTexture();
    HRESULT CreateRenderTarget();
    // The depth surface, made first when there is none; null when none can be had.
    IDirect3DSurface9* GetDepthBuffer();
    // Records the request and fills ppSurface (one reference) from the shared depth
    // surfaces or a new surface.
    HRESULT CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** ppSurface);
    // Gives back texture and depth surface (the water's set-up does when it fails half way).
    void ReleaseSurfaces();
    void OnLostDevice() override;
    void SetClearColor(const D3DXCOLOR& colour);
    bool IsValid() const { return m_bValid; }
    void SetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    D3DVIEWPORT9* GetViewport() { return &m_Viewport; }
    // Clears what is current (between Begin and End, the target) to black with alpha 0.
    HRESULT Clear();
    bool IsNonPowerOfTwo() const { return m_bNonPowerOfTwo; }
    // The external depth surface was the device's current one (the screen's) at Create.
    bool UsesCurrentDepth() const { return m_bUseCurrentDepth; }
    // For a non-power-of-two texture: clamp addressing, no mip or min filtering, no wrap.
    void RestrictSampler(unsigned stage);

    UINT GetWidth() const { return m_nWidth; }
    UINT GetHeight() const { return m_nHeight; }
    D3DFORMAT GetFormat() const { return m_Format; }

    // The number of depth surfaces the targets share now.
    static size_t GetSharedDepthSurfaceCount();

    // Fields in declaration order.
    bool m_bValid;
    bool m_bUseDepth;
    bool m_bDepthHasStencil;
    bool m_bCapsRead;
    bool m_bNeedsPowerOfTwo;
    bool m_bNonPowerOfTwo;
    UINT m_nWidth;
    UINT m_nHeight;
    D3DFORMAT m_Format;
    D3DSURFACE_DESC m_CreationTargetDesc;
    bool m_bExternalDepth;
    IDirect3DTexture9* m_pTexture;
    IDirect3DSurface9* m_pSavedTarget;
    IDirect3DSurface9* m_pSavedDepth;
    IDirect3DSurface9* m_pDepthSurface;
    IDirect3DDevice9* m_pDevice;
    UINT m_nDepthWidth;
    UINT m_nDepthHeight;
    D3DFORMAT m_DepthFormat;
    D3DVIEWPORT9 m_SavedViewport;
    D3DVIEWPORT9 m_Viewport;
    bool m_bUseCurrentDepth;
    float m_ClearColor[4];

private:
    void ReleaseDepthSurface();
    // The depth surface after a reset took it (Begin, with the depth Begin found saved).
    void TakeDepthAgain();
    DWORD BoundClearFlags(bool bStencil) const;
    HRESULT Fail(unsigned line, HRESULT hr);
};

// The Direct3D enumerator name of a format, "D3DFMT_" included; "UNKNOWN FORMAT" else.
const char* GetD3DFormatName(D3DFORMAT format);
// Whether adapter 0's HAL can render into a texture of the format with that display format.
bool CanRenderToFormat(IDirect3D9* pD3D, D3DFORMAT adapterFormat, D3DFORMAT format);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5 and R5G6B5 that the device can render into
// on its display, or D3DFMT_UNKNOWN.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* pDevice);
