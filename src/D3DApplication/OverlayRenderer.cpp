// The overlay desktop renderer: DirectDraw 7 loaded at run time, a YUV overlay flip chain
// shown over the primary surface's destination key, frames converted into pixel pairs.
#include <Engine/D3DApplication/OverlayRenderer.h>

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SystemLibrary.h>

#include <algorithm>

// The record contains pointers, so its size depends on the pointer width of the build. Show passes
// sizeof(fx) to DirectDraw; a build with another layout stops here.
static_assert(sizeof(DDOVERLAYFX) == 56, "the overlay effects record");

namespace
{
using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

BYTE Red(DWORD pixel)
{
    // The cast keeps the low byte only, so the bits above the wanted channel fall away: 0x00123456
    // gives red 0x12, green 0x34 and blue 0x56.
    return static_cast<BYTE>(pixel >> 16);
}
BYTE Green(DWORD pixel)
{
    return static_cast<BYTE>(pixel >> 8);
}
BYTE Blue(DWORD pixel)
{
    return static_cast<BYTE>(pixel);
}

// Packs two pixels into four bytes: each keeps its own Y, while U and V are shared. Values are cut
// to a byte without clamping, so callers must pass 0 to 255. Any order other than ORDER_UYVY is
// written as Y, U, Y, V.
void StorePair(BYTE* pOut, OverlayRenderer::PairOrder order, int u, int y0, int v, int y1)
{
    if (order == OverlayRenderer::ORDER_UYVY)
    {
        pOut[0] = static_cast<BYTE>(u);
        pOut[1] = static_cast<BYTE>(y0);
        pOut[2] = static_cast<BYTE>(v);
        pOut[3] = static_cast<BYTE>(y1);
    }
    else
    {
        pOut[0] = static_cast<BYTE>(y0);
        pOut[1] = static_cast<BYTE>(u);
        pOut[2] = static_cast<BYTE>(y1);
        pOut[3] = static_cast<BYTE>(v);
    }
}

// BT.601 in 7-bit fixed point; every product is shifted on its own.
int FixedY(DWORD p)
{
    // Black gives 16 and white 63 + 129 + 25 + 16 = 233, so the sum fits a byte without clamping.
    return ((32 * Red(p)) >> 7) + ((65 * Green(p)) >> 7) + ((13 * Blue(p)) >> 7) + 16;
}
int FixedU(DWORD p)
{
    // Runs from 18 for pure yellow (128 - 37 - 73) to 239 for pure blue (128 + 111). White comes
    // to 129 and not 128, because each product loses its fraction separately.
    return ((56 * Blue(p)) >> 7) - ((19 * Red(p)) >> 7) - ((37 * Green(p)) >> 7) + 128;
}
int FixedV(DWORD p)
{
    return ((56 * Red(p)) >> 7) - ((47 * Green(p)) >> 7) - ((9 * Blue(p)) >> 7) + 128;
}

// Nulls the caller's pointer as well, so that a repeated release does nothing.
void ReleaseSurface(IDirectDrawSurface7*& pSurface)
{
    if (pSurface)
        pSurface->Release();
    pSurface = nullptr;
}

bool IsLost(IDirectDrawSurface7* pSurface)
{
    // Other failure codes count as not lost; the Lock that follows in Render reports them.
    return pSurface->IsLost() == DDERR_SURFACELOST;
}
}

OverlayRenderer::~OverlayRenderer()
{
    Release();
}

// Source rows must follow each other at exactly width pixels, while destination rows lie pitch
// bytes apart. An odd last column is dropped: a width of 5 gives two pairs, 8 bytes per row. Both
// pixels of a pair share the average of their U and V.
void OverlayRenderer::ConvertToPixelPairs(BYTE* pDestination, LONG pitch, const DWORD* pixels, UINT width,
                                          UINT height, PairOrder order, bool bShaderConverted)
{
    if (!pDestination || !pixels)
        return;
    const UINT pairs = width / 2;
    for (UINT row = 0; row < height; ++row)
    {
        const DWORD* pSource = pixels + static_cast<size_t>(row) * width;
        BYTE* pOut = pDestination + static_cast<ptrdiff_t>(row) * pitch;
        for (UINT pair = 0; pair < pairs; ++pair, pSource += 2, pOut += 4)
        {
            const DWORD p0 = pSource[0];
            const DWORD p1 = pSource[1];
            // Shader output carries Y in red, V in green and U in blue, so only the averaging is
            // left: blues of 100 and 103 give a U of 101.
            if (bShaderConverted)
                StorePair(pOut, order, (Blue(p0) + Blue(p1)) >> 1, Red(p0), (Green(p0) + Green(p1)) >> 1, Red(p1));
            else
                StorePair(pOut, order, (FixedU(p0) + FixedU(p1)) >> 1, FixedY(p0), (FixedV(p0) + FixedV(p1)) >> 1,
                          FixedY(p1));
        }
    }
}

// Takes RGB pixels only and, unlike ConvertToPixelPairs, writes the picture upside down.
void OverlayRenderer::ConvertToPixelPairsFloat(BYTE* pDestination, LONG pitch, const DWORD* pixels, UINT width,
                                               UINT height, PairOrder order)
{
    if (!pDestination || !pixels)
        return;
    const UINT pairs = width / 2;
    for (UINT row = 0; row < height; ++row)
    {
        const DWORD* pSource = pixels + static_cast<size_t>(row) * width;
        // Source row 0 goes to the last destination row: with a height of 4, rows 0 to 3 land in
        // rows 3 to 0.
        BYTE* pOut = pDestination + static_cast<ptrdiff_t>(height - 1 - row) * pitch;
        for (UINT pair = 0; pair < pairs; ++pair, pSource += 2, pOut += 4)
        {
            float y[2];
            float u = 128.0f;
            float v = 128.0f;
            for (int i = 0; i < 2; ++i)
            {
                const float r = Red(pSource[i]);
                const float g = Green(pSource[i]);
                const float b = Blue(pSource[i]);
                y[i] = 0.257f * r + 0.504f * g + 0.098f * b + 16.0f;
                // U and V start at 128 and take half weights from each of the two pixels, so the
                // loop does the averaging by itself and no division follows.
                u += 0.2195f * b - 0.074f * r - 0.1455f * g;
                v += 0.2195f * r - 0.184f * g - 0.0355f * b;
            }
            StorePair(pOut, order, static_cast<int>(u), static_cast<int>(y[0]), static_cast<int>(v),
                      static_cast<int>(y[1]));
        }
    }
}

// InitDirectDraw has to come first, since CreateOverlay works on the DirectDraw object it makes.
// After a failure m_bReady stays false, and whatever was already created waits in the members for
// Release or the destructor.
HRESULT OverlayRenderer::Init(UINT width, UINT height)
{
    LogPrintf(g_Log, "Initializing overlay desktop renderer.\n");
    m_nWidth = width;
    m_nHeight = height;
    m_nFullScreenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_nFullScreenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    m_bReady = false;

    HRESULT hr = InitDirectDraw();
    if (FAILED(hr))
        return hr;
    LogPrintf(g_Log, "Direct draw initialized correctly.\n");
    hr = CreateOverlay();
    if (FAILED(hr))
        return hr;
    LogPrintf(g_Log, "Overlay initialized correctly.\n");
    m_bReady = true;
    return S_OK;
}

HRESULT OverlayRenderer::InitDirectDraw()
{
    // Only the system's DirectDraw: a DDRAW.DLL in the current folder is never taken.
    if (!m_hDirectDrawLibrary)
        m_hDirectDrawLibrary = LoadSystemLibrary("DDRAW.DLL");
    if (!m_hDirectDrawLibrary)
    {
        LogPrintf(g_Log, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    const auto directDrawCreateEx = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_hDirectDrawLibrary, "DirectDrawCreateEx")));
    if (!directDrawCreateEx)
    {
        LogPrintf(g_Log, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }

    HRESULT hr = directDrawCreateEx(nullptr, reinterpret_cast<void**>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr) || !m_pDirectDraw)
    {
        m_pDirectDraw = nullptr;
        LogPrintf(g_Log, "Error failed to creat IID_IDirectDraw7.\n");
        // A call that reports success but yields no object must not return its success code, or
        // Init would carry on with a null pointer.
        return FAILED(hr) ? hr : E_FAIL;
    }
    // DirectDraw wants the cooperative level set before any surface is created; the normal level
    // leaves the desktop shared with other programs.
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }

    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    // The primary surface takes its size and format from the display mode, so only its capability
    // is asked for.
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr);
    if (FAILED(hr) || !m_pPrimary)
    {
        m_pPrimary = nullptr;
        LogPrintf(g_Log, "Failed to creat surface.\n");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = GetSurfacePixelFormat(m_pPrimary, m_PrimaryLayout);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to get pixel format from surface.\n");
        return hr;
    }
    return S_OK;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps;
    HRESULT hr = GetDriverCaps(m_pDirectDraw, caps);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to get overlay caps.\n");
        return hr;
    }
    m_Caps = OverlayCapsFromDriverCaps(caps);
    // Show stretches the picture over the whole primary surface and lets it appear through a
    // destination key, so all three abilities are required together.
    if (!m_Caps.bOverlay || !m_Caps.bOverlayStretch || !m_Caps.bDestColorKeyOverlay)
    {
        LogPrintf(g_Log, "Bad overlay caps.\n");
        LogPrintf(g_Log, "Overlay.Enabled (%s).\n", TrueFalse(m_Caps.bOverlay));
        LogPrintf(g_Log, "Overlay.Stretch(%s).\n", TrueFalse(m_Caps.bOverlayStretch));
        LogPrintf(g_Log, "Overlay.DestCKey(%s).\n", TrueFalse(m_Caps.bDestColorKeyOverlay));
        return E_FAIL;
    }

    DDPIXELFORMAT format = {};
    const int index = CreateOverlaySurface(m_pDirectDraw, m_nWidth, m_nHeight, &m_pOverlay, format);
    if (index < 0)
    {
        LogPrintf(g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }
    m_OverlayFormat = format;
    // The index tells which format the driver accepted. Each later conversion follows m_Order, so
    // it must match the surface just created.
    m_Order = index == 0 ? ORDER_UYVY : ORDER_YUY2;

    DDSCAPS2 backCaps = {};
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    hr = m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
    if (FAILED(hr))
        m_pBackBuffer = nullptr;
    return hr;
}

// Leaves the DirectDraw library loaded, so a later Init uses the same handle again.
void OverlayRenderer::Release()
{
    // The back buffer belongs to the overlay's flip chain: released before it.
    ReleaseSurface(m_pBackBuffer);
    ReleaseSurface(m_pOverlay);
    ReleaseSurface(m_pPrimary);
    if (m_pDirectDraw)
        m_pDirectDraw->Release();
    m_pDirectDraw = nullptr;
    m_bReady = false;
}

HRESULT OverlayRenderer::Show(COLORREF key)
{
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    // The source is the whole frame, and the null destination rectangle below means the whole
    // primary surface. Equal low and high key values make the key a single colour.
    RECT source = {0, 0, static_cast<LONG>(m_nWidth), static_cast<LONG>(m_nHeight)};
    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dckDestColorkey.dwColorSpaceLowValue = key;
    fx.dckDestColorkey.dwColorSpaceHighValue = key;
    const HRESULT hr =
        m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
    // Kept even when the update failed, because Render shows the overlay again with this key after
    // restoring a surface.
    m_KeyColor = key;
    return hr;
}

HRESULT OverlayRenderer::Render(const DWORD* pixels)
{
    if (!m_pPrimary || !m_pOverlay || !m_pBackBuffer || !pixels)
        return E_FAIL;

    // Restoring gives a lost surface its memory back, but neither its picture nor the overlay's
    // display. Show therefore runs again, once, however many of the three surfaces were lost.
    bool bRestored = false;
    if (IsLost(m_pPrimary))
    {
        if (FAILED(m_pPrimary->Restore()))
            return E_FAIL;
        bRestored = true;
    }
    if (IsLost(m_pOverlay))
    {
        if (FAILED(m_pOverlay->Restore()))
            return E_FAIL;
        bRestored = true;
    }
    if (IsLost(m_pBackBuffer))
    {
        if (FAILED(m_pBackBuffer->Restore()))
            return E_FAIL;
        Show(m_KeyColor);
    }
    else if (bRestored)
        Show(m_KeyColor);

    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)))
        return E_FAIL;
    if (!desc.lpSurface)
    {
        // The lock itself succeeded, so it has to be undone even though there is nothing to write
        // to.
        m_pBackBuffer->Unlock(nullptr);
        return E_FAIL;
    }
    // Never past the surface the driver gave, whatever size the frame has.
    const UINT width = (desc.dwFlags & DDSD_WIDTH) ? std::min<UINT>(m_nWidth, desc.dwWidth) : m_nWidth;
    const UINT height = (desc.dwFlags & DDSD_HEIGHT) ? std::min<UINT>(m_nHeight, desc.dwHeight) : m_nHeight;
    // ConvertToPixelPairs steps through the source by the width it is given, which is right only
    // when the full frame width is converted.
    if (width == m_nWidth)
        ConvertToPixelPairs(static_cast<BYTE*>(desc.lpSurface), desc.lPitch, pixels, width, height, m_Order,
                            m_bShaderConverted);
    else
    {
        // A narrower surface needs one call per row, each starting at a full frame row: with a
        // frame of 1024 pixels and a surface of 1000, row 1 starts at pixel 1024. With a height of
        // 1 the pitch is never stepped over, hence the 0.
        for (UINT row = 0; row < height; ++row)
            ConvertToPixelPairs(static_cast<BYTE*>(desc.lpSurface) + static_cast<ptrdiff_t>(row) * desc.lPitch, 0,
                                pixels + static_cast<size_t>(row) * m_nWidth, width, 1, m_Order, m_bShaderConverted);
    }
    m_pBackBuffer->Unlock(nullptr);
    // Must follow the unlock, as a locked surface cannot be flipped. The flip exchanges the memory
    // behind the surfaces, so m_pBackBuffer is again the hidden one for the next frame.
    m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
    return S_OK;
}

// Writes straight into the overlay surface, with no flip and no restoring of lost surfaces. The
// pixels must still be RGB, as the float conversion takes no account of m_bShaderConverted.
HRESULT OverlayRenderer::RenderToOverlaySurface(const DWORD* pixels)
{
    if (!m_pOverlay || !pixels)
        return E_FAIL;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(m_pOverlay->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)))
        return E_FAIL;
    if (!desc.lpSurface)
    {
        m_pOverlay->Unlock(nullptr);
        return E_FAIL;
    }
    const UINT width = (desc.dwFlags & DDSD_WIDTH) ? std::min<UINT>(m_nWidth, desc.dwWidth) : m_nWidth;
    const UINT height = (desc.dwFlags & DDSD_HEIGHT) ? std::min<UINT>(m_nHeight, desc.dwHeight) : m_nHeight;
    if (width == m_nWidth && height == m_nHeight)
        ConvertToPixelPairsFloat(static_cast<BYTE*>(desc.lpSurface), desc.lPitch, pixels, width, height, m_Order);
    m_pOverlay->Unlock(nullptr);
    return S_OK;
}
