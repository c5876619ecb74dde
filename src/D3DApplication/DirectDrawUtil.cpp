// DirectDraw 7 chores of the wallpaper's overlay output.
#include <Engine/D3DApplication/DirectDrawUtil.h>

#include <Engine/Utils/LogFile.h>

#include <cstring>

// DirectDraw reads dwSize to tell which version of a record it was handed, so headers set up for
// another interface version stop the build here instead of making calls fail at run time.
static_assert(sizeof(DDCAPS) == 380, "the driver caps are the DirectX 7 record");
static_assert(sizeof(DDSURFACEDESC2) == 124, "the surface description of DirectDraw 7");
static_assert(sizeof(DDPIXELFORMAT) == 32, "the pixel format record");

namespace
{
// The overlay formats in the order they are tried.
const DWORD OVERLAY_FOURCC[2] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
}

// Every bit of a multi-bit mask must be present, not just one of them. A zero mask gives true.
bool HasAllBits(DWORD value, DWORD mask)
{
    return (value & mask) == mask;
}

HRESULT GetDriverCaps(IDirectDraw7* pDirectDraw, DDCAPS& caps)
{
    // Clearing comes before the null test, so a caller that gets E_POINTER still holds a zeroed
    // record in which no capability is set.
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    if (!pDirectDraw)
        return E_POINTER;
    // The null second argument skips the software emulation caps, leaving only what the hardware
    // driver reports.
    return pDirectDraw->GetCaps(&caps, nullptr);
}

DDOverlayCaps OverlayCapsFromDriverCaps(const DDCAPS& caps)
{
    DDOverlayCaps record;
    record.bOverlay = HasAllBits(caps.dwCaps, DDCAPS_OVERLAY);
    record.bOverlayStretch = HasAllBits(caps.dwCaps, DDCAPS_OVERLAYSTRETCH);
    record.bSrcColorKeyOverlay = HasAllBits(caps.dwCKeyCaps, DDCKEYCAPS_SRCOVERLAY);
    record.bDestColorKeyOverlay = HasAllBits(caps.dwCKeyCaps, DDCKEYCAPS_DESTOVERLAY);
    record.bColorControlOverlay = HasAllBits(caps.dwCaps2, DDCAPS2_COLORCONTROLOVERLAY);
    record.bCopyFourCC = HasAllBits(caps.dwCaps2, DDCAPS2_COPYFOURCC);
    // The driver states stretch factors in thousandths, so 500 becomes 0.5 and 2000 becomes 2.0.
    record.fMinOverlayStretch = static_cast<float>(caps.dwMinOverlayStretch) * 0.001f;
    record.fMaxOverlayStretch = static_cast<float>(caps.dwMaxOverlayStretch) * 0.001f;
    record.bAlignBoundarySrc = HasAllBits(caps.dwCaps, DDCAPS_ALIGNBOUNDARYSRC);
    record.bAlignSizeSrc = HasAllBits(caps.dwCaps, DDCAPS_ALIGNSIZESRC);
    record.bAlignBoundaryDest = HasAllBits(caps.dwCaps, DDCAPS_ALIGNBOUNDARYDEST);
    record.bAlignSizeDest = HasAllBits(caps.dwCaps, DDCAPS_ALIGNSIZEDEST);
    return record;
}

HRESULT ReadOverlayCaps(IDirectDraw7* pDirectDraw, DDOverlayCaps& record)
{
    DDCAPS caps;
    const HRESULT hr = GetDriverCaps(pDirectDraw, caps);
    if (FAILED(hr))
        return hr;
    // The record is written only after the query succeeds; on failure the caller's old values
    // stay.
    record = OverlayCapsFromDriverCaps(caps);
    return hr;
}

DWORD LowestSetBit(DWORD mask)
{
    // A zero mask has no bit to stop the loop below, which would run forever. The 0 returned here
    // equals the result for a mask with bit 0 set; the bit count tells the two apart.
    if (!mask)
        return 0;
    DWORD index = 0;
    while (!(mask & 1))
    {
        mask >>= 1;
        ++index;
    }
    return index;
}

DWORD CountSetBits(DWORD mask)
{
    DWORD count = 0;
    // Each pass clears the lowest set bit, so 0xF800 takes five passes and a zero mask none.
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// Splits a mask of adjacent bits into shift, width and maximum. For 0x07E0 that is shift 5, 6
// bits, maximum 63 and loss 2; an absent channel gives 0, 0, 0 and loss 8.
DDChannelLayout ChannelLayoutFromMask(DWORD mask)
{
    DDChannelLayout channel;
    channel.dwShift = LowestSetBit(mask);
    channel.dwBits = CountSetBits(mask);
    // Shifting a 32-bit value by 32 is undefined in C++, so a full mask gets its maximum directly.
    channel.dwMax = channel.dwBits >= 32 ? 0xFFFFFFFFu : (1u << channel.dwBits) - 1;
    // Loss is the number of low bits an 8-bit value drops to fit the channel. It is signed because
    // a 10-bit channel yields -2.
    channel.nLoss = 8 - static_cast<int>(channel.dwBits);
    return channel;
}

HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* pSurface, DDSurfaceLayout& layout)
{
    if (!pSurface)
        return E_POINTER;
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    const HRESULT hr = pSurface->GetPixelFormat(&format);
    if (FAILED(hr))
        return hr;
    // Nothing in the layout changes until the surface has answered successfully.
    layout.format = format;
    layout.red = ChannelLayoutFromMask(format.dwRBitMask);
    layout.green = ChannelLayoutFromMask(format.dwGBitMask);
    layout.blue = ChannelLayoutFromMask(format.dwBBitMask);
    layout.alpha = ChannelLayoutFromMask(format.dwRGBAlphaBitMask);
    layout.dwBytesPerPixel = format.dwRGBBitCount / 8;
    return hr;
}

HRESULT ClearSurface(IDirectDrawSurface7* pSurface)
{
    if (!pSurface)
        return E_POINTER;
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0;
    // Null rectangles fill the whole surface, and DDBLT_WAIT keeps retrying while the blitter is
    // busy rather than returning at once.
    return pSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// A primary surface takes its size and format from the display mode, so width, height and the
// format flags are ignored for it. On success the caller owns the returned reference.
HRESULT CreateSurface(IDirectDraw7* pDirectDraw, DWORD width, DWORD height, DWORD flags, DWORD backBufferCount,
                      const DDPIXELFORMAT* pFormat, IDirectDrawSurface7** ppSurface)
{
    if (!pDirectDraw || !ppSurface)
        return E_POINTER;
    *ppSurface = nullptr;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    if (flags & DDSURFACE_PRIMARY)
    {
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (backBufferCount)
        {
            desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
            desc.dwBackBufferCount = backBufferCount;
            // A back buffer count is accepted only together with the flip and complex caps, which
            // make the surfaces one flipping chain.
            desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        }
    }
    else
    {
        desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = width;
        desc.dwHeight = height;
        if (flags & DDSURFACE_OVERLAY)
        {
            desc.ddsCaps.dwCaps |= DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
            if (backBufferCount)
            {
                desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
                desc.dwBackBufferCount = backBufferCount;
                desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            }
        }
        else if (!(flags & DDSURFACE_TEXTURE))
            desc.ddsCaps.dwCaps |= DDSCAPS_OFFSCREENPLAIN;
        if (flags & DDSURFACE_TEXTURE)
        {
            desc.ddsCaps.dwCaps |= DDSCAPS_TEXTURE;
            if (flags & DDSURFACE_MIPMAPS)
            {
                // Levels are counted by halving the shorter side down to 1: 256 by 64 gives 7
                // levels, from 64 to 1.
                DWORD side = width < height ? width : height;
                DWORD levels = 1;
                while (side > 1)
                {
                    side >>= 1;
                    ++levels;
                }
                desc.dwFlags |= DDSD_MIPMAPCOUNT;
                desc.dwMipMapCount = levels;
                desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
            }
        }
        if (flags & DDSURFACE_3DDEVICE)
            desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
        if (flags & DDSURFACE_SYSTEMMEMORY)
            desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
        // An explicit format wins over the palette flag, which still applies if pFormat is null.
        // With neither, DirectDraw chooses the format.
        if ((flags & DDSURFACE_PIXELFORMAT) && pFormat)
        {
            desc.dwFlags |= DDSD_PIXELFORMAT;
            desc.ddpfPixelFormat = *pFormat;
        }
        else if (flags & DDSURFACE_PALETTE8)
        {
            desc.dwFlags |= DDSD_PIXELFORMAT;
            desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
            desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
            desc.ddpfPixelFormat.dwRGBBitCount = 8;
        }
    }
    const HRESULT hr = pDirectDraw->CreateSurface(&desc, ppSurface, nullptr);
    // The result of clearing is dropped, so a failed fill does not turn a created surface into an
    // error.
    if (SUCCEEDED(hr) && (flags & DDSURFACE_CLEAR))
        ClearSurface(*ppSurface);
    return hr;
}

DWORD OverlayFourCC(int index)
{
    return index >= 0 && index < 2 ? OVERLAY_FOURCC[index] : 0;
}

// Returns the index of the accepted format, which OverlayFourCC turns into its code, or -1. The
// surface and format outputs are written only on success.
int CreateOverlaySurface(IDirectDraw7* pDirectDraw, DWORD width, DWORD height, IDirectDrawSurface7** ppSurface,
                         DDPIXELFORMAT& format)
{
    if (pDirectDraw && ppSurface)
    {
        for (int index = 0; index < 2; ++index)
        {
            DDSURFACEDESC2 desc = {};
            desc.dwSize = sizeof(desc);
            desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
            desc.dwWidth = width;
            desc.dwHeight = height;
            desc.dwBackBufferCount = 1;
            desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
            desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            desc.ddpfPixelFormat.dwFourCC = OVERLAY_FOURCC[index];
            desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
            IDirectDrawSurface7* pSurface = nullptr;
            // Only exactly DD_OK counts: a success code with a warning is not taken.
            if (pDirectDraw->CreateSurface(&desc, &pSurface, nullptr) == DD_OK && pSurface)
            {
                ClearSurface(pSurface);
                *ppSurface = pSurface;
                // This is the format that was requested, not one read back from the surface.
                format = desc.ddpfPixelFormat;
                return index;
            }
            // A surface that came with a warning code must be released before the next format is
            // tried, or it would leak.
            if (pSurface)
                pSurface->Release();
        }
    }
    LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
    return -1;
}

long ClampToRange(long value, long maximum)
{
    if (value < 0)
        return 0;
    if (value > maximum)
        return maximum;
    return value;
}

// Reads the current values, changes one and writes back with dwFlags naming that one alone, so the
// other controls stay as they are.
HRESULT AdjustColorControl(IDirectDrawColorControl* pColorControl, DDColorControlKind which, int steps)
{
    if (!pColorControl)
        return E_POINTER;
    DDCOLORCONTROL control = {};
    control.dwSize = sizeof(control);
    HRESULT hr = pColorControl->GetColorControls(&control);
    if (FAILED(hr))
        return hr;
    switch (which)
    {
    case COLORCONTROL_BRIGHTNESS:
        control.lBrightness += 100 * steps;
        control.dwFlags = DDCOLOR_BRIGHTNESS;
        break;
    case COLORCONTROL_CONTRAST:
        // With contrast at 19900, two steps give 20300, which is held to 20000.
        control.lContrast = ClampToRange(control.lContrast + 200 * steps, 20000);
        control.dwFlags = DDCOLOR_CONTRAST;
        break;
    case COLORCONTROL_HUE:
        // The cast drops the fraction toward zero: one step adds 1, five steps add 9.
        control.lHue += static_cast<long>(1.8 * steps);
        control.dwFlags = DDCOLOR_HUE;
        break;
    case COLORCONTROL_SATURATION:
        control.lSaturation += 200 * steps;
        control.dwFlags = DDCOLOR_SATURATION;
        break;
    case COLORCONTROL_SHARPNESS:
        // Integer division means that 25 steps add 2 and fewer than ten change nothing.
        control.lSharpness += steps / 10;
        control.dwFlags = DDCOLOR_SHARPNESS;
        break;
    case COLORCONTROL_GAMMA:
        control.lGamma = ClampToRange(control.lGamma + 5 * steps, 500);
        control.dwFlags = DDCOLOR_GAMMA;
        break;
    }
    return pColorControl->SetColorControls(&control);
}

// A non-null result leaves the surface locked, and the caller must unlock it after writing. On
// failure the pitch is 0.
void* LockSurface(IDirectDrawSurface7* pSurface, LONG& pitch)
{
    pitch = 0;
    if (!pSurface)
        return nullptr;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(pSurface->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)))
        return nullptr;
    // Pitch is the byte distance between rows and can exceed the visible row width, so rows must
    // be stepped by it.
    pitch = desc.lPitch;
    return desc.lpSurface;
}
