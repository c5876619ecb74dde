// DirectDraw 7 chores of the wallpaper's overlay output: driver capabilities, the channel
// layout of a surface, surface creation, clearing and locking, and the overlay colour
// controls. The overlay renderer uses them; the rest is there for other desktop outputs.
#pragma once

#include <windows.h>

#include <ddraw.h>

// The overlay capabilities of a driver, read from its DDCAPS.
struct DDOverlayCaps
{
    bool bOverlay = false;
    bool bOverlayStretch = false;
    bool bSrcColorKeyOverlay = false;
    bool bDestColorKeyOverlay = false;
    bool bColorControlOverlay = false;
    bool bCopyFourCC = false;
    // The driver's stretch factors × 0.001 (1000 stands for 1.0).
    float fMinOverlayStretch = 0.0f;
    float fMaxOverlayStretch = 0.0f;
    bool bAlignBoundarySrc = false;
    bool bAlignSizeSrc = false;
    bool bAlignBoundaryDest = false;
    bool bAlignSizeDest = false;
};

// One colour channel of a surface's pixel format.
struct DDChannelLayout
{
    DWORD dwShift = 0;   // index of the mask's lowest set bit, 0 for an empty mask
    DWORD dwBits = 0;
    DWORD dwMax = 0;     // 2^bits - 1
    int nLoss = 0;       // 8 - bits
};

struct DDSurfaceLayout
{
    DDPIXELFORMAT format = {};
    DDChannelLayout red;
    DDChannelLayout green;
    DDChannelLayout blue;
    DDChannelLayout alpha;
    DWORD dwBytesPerPixel = 0;
};

// What CreateSurface makes: a primary surface, or a surface of the given size with the
// options below.
enum DDSurfaceFlags : DWORD
{
    DDSURFACE_PRIMARY = 0x0001,
    DDSURFACE_OVERLAY = 0x0002,      // an overlay flip chain with the back buffers asked for
    DDSURFACE_TEXTURE = 0x0004,
    DDSURFACE_MIPMAPS = 0x0008,      // with DDSURFACE_TEXTURE: a chain down to one pixel of the smaller side
    DDSURFACE_3DDEVICE = 0x0010,
    DDSURFACE_SYSTEMMEMORY = 0x0020,
    DDSURFACE_PIXELFORMAT = 0x0040,  // the given pixel format
    DDSURFACE_PALETTE8 = 0x0080,     // 8-bit palettised
    DDSURFACE_CLEAR = 0x0100,        // cleared to 0 once made
};

// The overlay colour control that AdjustColorControl changes.
enum DDColorControlKind
{
    COLORCONTROL_BRIGHTNESS,
    COLORCONTROL_CONTRAST,
    COLORCONTROL_HUE,
    COLORCONTROL_SATURATION,
    COLORCONTROL_SHARPNESS,
    COLORCONTROL_GAMMA,
};

bool HasAllBits(DWORD value, DWORD mask);
// A zeroed DDCAPS (380 bytes) with its size set, filled by the driver's GetCaps.
HRESULT GetDriverCaps(IDirectDraw7* pDirectDraw, DDCAPS& caps);
HRESULT ReadOverlayCaps(IDirectDraw7* pDirectDraw, DDOverlayCaps& record);
// The capability record of a driver's DDCAPS.
DDOverlayCaps OverlayCapsFromDriverCaps(const DDCAPS& caps);
DWORD LowestSetBit(DWORD mask);
DWORD CountSetBits(DWORD mask);
// The channel layout of a channel mask.
DDChannelLayout ChannelLayoutFromMask(DWORD mask);
HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* pSurface, DDSurfaceLayout& layout);
HRESULT ClearSurface(IDirectDrawSurface7* pSurface);
HRESULT CreateSurface(IDirectDraw7* pDirectDraw, DWORD width, DWORD height, DWORD flags, DWORD backBufferCount,
                      const DDPIXELFORMAT* pFormat, IDirectDrawSurface7** ppSurface);
// Tries the overlay FOURCC codes "UYVY", then "YUY2" for a flip chain of one back buffer of
// the size; returns the index of the code used (0 or 1) with the surface and its format,
// or -1 after logging that no overlay format is supported.
int CreateOverlaySurface(IDirectDraw7* pDirectDraw, DWORD width, DWORD height, IDirectDrawSurface7** ppSurface,
                         DDPIXELFORMAT& format);
// The FOURCC code of an index of CreateOverlaySurface.
DWORD OverlayFourCC(int index);
long ClampToRange(long value, long maximum);
// Reads the overlay's colour controls, changes one of them by the steps and writes them back.
HRESULT AdjustColorControl(IDirectDrawColorControl* pColorControl, DDColorControlKind which, int steps);
// Lock for writing; the pitch and the first byte, null on failure.
void* LockSurface(IDirectDrawSurface7* pSurface, LONG& pitch);
