// The wallpaper's overlay output: a DirectDraw 7 video overlay in a YUV format, stretched
// over the whole screen and shown where the primary surface has the destination key. Each
// frame is converted to pixel pairs in the overlay's back buffer and flipped in.
#pragma once

#include <Engine/D3DApplication/DesktopRenderer.h>
#include <Engine/D3DApplication/DirectDrawUtil.h>

#include <ddraw.h>

class OverlayRenderer : public DesktopRenderer
{
public:
    // The byte order of a pixel pair in the overlay formats.
    enum PairOrder
    {
        ORDER_UYVY = 0,   // U, Y0, V, Y1
        ORDER_YUY2 = 1,   // Y0, U, Y1, V
    };

    OverlayRenderer() = default;
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;
    ~OverlayRenderer() override;

    HRESULT Render(const DWORD* pixels) override;
    HRESULT Show(COLORREF key) override;
    // DirectDraw, the primary surface and the overlay for frames of this size. Each failure
    // is logged and returned; the loaded library stays loaded.
    virtual HRESULT Init(UINT width, UINT height);

    // Steps of Init: the DirectDraw object with its cooperative level, the primary surface
    // and its channel layout (without Init's success messages); then the overlay itself.
    HRESULT InitDirectDraw();
    HRESULT CreateOverlay();
    // Releases the DirectDraw interfaces and surfaces and nulls them.
    void Release();

    // A second output, not used by the wallpaper: the frame converted in floating point
    // straight into the overlay surface (no back buffer), rows from the bottom up, and
    // unlocked without a flip.
    HRESULT RenderToOverlaySurface(const DWORD* pixels);

    // The frame in pixel pairs of the order, rows pitch bytes apart: with bShaderConverted
    // the pixels already hold Y, V and U; otherwise BT.601 in 7-bit fixed point, each
    // product shifted on its own, U and V averaged over the pair. An odd last pixel is left.
    static void ConvertToPixelPairs(BYTE* pDestination, LONG pitch, const DWORD* pixels, UINT width, UINT height,
                                    PairOrder order, bool bShaderConverted);
    // The floating-point form of RenderToOverlaySurface: source row y goes to destination
    // row height - 1 - y.
    static void ConvertToPixelPairsFloat(BYTE* pDestination, LONG pitch, const DWORD* pixels, UINT width,
                                         UINT height, PairOrder order);

    UINT m_nWidth = 0;
    UINT m_nHeight = 0;
    int m_nFullScreenWidth = 0;
    int m_nFullScreenHeight = 0;
    DDOverlayCaps m_Caps;
    DDPIXELFORMAT m_OverlayFormat = {};
    PairOrder m_Order = ORDER_UYVY;
    DDSurfaceLayout m_PrimaryLayout;
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
    COLORREF m_KeyColor = 0;

private:
    HMODULE m_hDirectDrawLibrary = nullptr;
};
