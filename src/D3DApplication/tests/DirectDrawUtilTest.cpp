// The DirectDraw chores: bit arithmetic and channel layouts as tables, the capability record,
// the surface descriptions CreateSurface builds, the colour controls, locking, and the real
// primary surface of Wine's DirectDraw.
#include <Engine/D3DApplication/DirectDrawUtil.h>

#include <Engine/Utils/SystemLibrary.h>

#include "FakeDirectDraw.h"

#include <gtest/gtest.h>

// Pins down the DirectDraw helpers with exact numbers, mostly without a display. The pure
// arithmetic runs straight from tables, while the capability, surface, colour and lock tests hand
// a fake object to the helper and then read back what the fake recorded. The fakes also return
// chosen error codes, which shows that a helper passes a failure on. Only the last test loads
// ddraw.dll, and there the calls depend on each other: the layout read from the primary surface
// supplies the pixel format for a second surface, which is then locked.
TEST(DirectDrawUtilTest, BitsAndRanges)
{
    struct Case
    {
        DWORD mask;
        DWORD lowest;
        DWORD count;
    };
    // An empty mask has no lowest bit, yet 0 is expected for it, the same answer as for mask 1;
    // only the count tells them apart. 0x0A is binary 1010, so its lowest bit is 1 and its count 2
    // although the bits are not adjacent.
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 1}, {0x80000000u, 31, 1}, {0x00FF0000, 16, 8}, {0x0000F800, 11, 5}, {0xFFFFFFFFu, 0, 32},
        {0x0A, 1, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.lowest, LowestSetBit(c.mask)) << std::hex << c.mask;
        EXPECT_EQ(c.count, CountSetBits(c.mask)) << std::hex << c.mask;
    }
    EXPECT_TRUE(HasAllBits(0x0F, 0x05));
    // 0x0D holds bit 2 of 0x06 but lacks bit 1, so a partial overlap must not count.
    EXPECT_FALSE(HasAllBits(0x0D, 0x06));
    EXPECT_TRUE(HasAllBits(0, 0));
    EXPECT_EQ(0, ClampToRange(-1, 500));
    EXPECT_EQ(500, ClampToRange(501, 500));
    EXPECT_EQ(250, ClampToRange(250, 500));
}

// A layout follows from two numbers, the lowest set bit and the bit count. For 0x07E0 these are 5
// and 6, which gives a maximum of 2^6 - 1 = 63 and a loss of 8 - 6 = 2 against an 8-bit channel.
// An absent channel loses all 8 bits.
TEST(DirectDrawUtilTest, ChannelLayoutOfMasks)
{
    struct Case
    {
        DWORD mask;
        DDChannelLayout expected;
    };
    const Case cases[] = {
        {0x00FF0000, {16, 8, 255, 0}},
        {0x0000F800, {11, 5, 31, 3}},
        {0x000007E0, {5, 6, 63, 2}},
        {0, {0, 0, 0, 8}},
    };
    for (const Case& c : cases)
    {
        const DDChannelLayout layout = ChannelLayoutFromMask(c.mask);
        EXPECT_EQ(c.expected.dwShift, layout.dwShift) << std::hex << c.mask;
        EXPECT_EQ(c.expected.dwBits, layout.dwBits) << std::hex << c.mask;
        EXPECT_EQ(c.expected.dwMax, layout.dwMax) << std::hex << c.mask;
        EXPECT_EQ(c.expected.nLoss, layout.nLoss) << std::hex << c.mask;
    }
}

// The flags come from three separate words of the driver record. In several groups one flag is set
// and a related one left clear, so a helper testing the wrong bit or the wrong word fails here.
TEST(DirectDrawUtilTest, OverlayCapabilitiesFromTheDriver)
{
    CFakeDirectDraw directDraw;
    directDraw.m_Caps.dwCaps = DDCAPS_OVERLAY | DDCAPS_ALIGNSIZESRC;
    directDraw.m_Caps.dwCKeyCaps = DDCKEYCAPS_DESTOVERLAY;
    directDraw.m_Caps.dwCaps2 = DDCAPS2_COPYFOURCC;
    directDraw.m_Caps.dwMinOverlayStretch = 500;
    directDraw.m_Caps.dwMaxOverlayStretch = 20000;
    DDOverlayCaps caps;
    ASSERT_EQ(DD_OK, ReadOverlayCaps(&directDraw, caps));
    EXPECT_TRUE(caps.bOverlay);
    EXPECT_FALSE(caps.bOverlayStretch);
    EXPECT_TRUE(caps.bDestColorKeyOverlay);
    EXPECT_FALSE(caps.bSrcColorKeyOverlay);
    EXPECT_TRUE(caps.bCopyFourCC);
    EXPECT_FALSE(caps.bColorControlOverlay);
    // The driver gives stretch factors in thousandths, so 500 becomes 0.5 and 20000 becomes 20.
    // They are converted even though the stretch flag itself is clear.
    EXPECT_FLOAT_EQ(0.5f, caps.fMinOverlayStretch);
    EXPECT_FLOAT_EQ(20.0f, caps.fMaxOverlayStretch);
    EXPECT_TRUE(caps.bAlignSizeSrc);
    EXPECT_FALSE(caps.bAlignBoundarySrc);

    DDCAPS raw;
    directDraw.m_hrGetCaps = DDERR_GENERIC;
    EXPECT_EQ(DDERR_GENERIC, GetDriverCaps(&directDraw, raw));
    // raw starts uninitialised, so the size must have been filled in during the call, even though
    // that call failed. DirectDraw needs dwSize set before it will fill such a structure.
    EXPECT_EQ(380u, raw.dwSize);
    EXPECT_EQ(DDERR_GENERIC, ReadOverlayCaps(&directDraw, caps));
}

TEST(DirectDrawUtilTest, SurfaceDescriptionsOfEachKind)
{
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 16;
    struct Case
    {
        const char* name;
        DWORD width, height, flags, backBuffers;
        DWORD descFlags;
        DWORD caps;
        DWORD mipLevels;
        DWORD formatFlags;
    };
    // The same 16-bit format is passed in every row, but it reaches the description only when
    // DDSURFACE_PIXELFORMAT asks for it. DDSURFACE_PALETTE8 supplies its own format instead. Back
    // buffers add the flip and complex bits, and an overlay is placed in video memory without
    // being asked.
    const Case cases[] = {
        {"primary", 0, 0, DDSURFACE_PRIMARY, 0, DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0},
        {"primary flip chain", 0, 0, DDSURFACE_PRIMARY, 2, DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
         DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0},
        {"off-screen in system memory", 64, 32, DDSURFACE_SYSTEMMEMORY | DDSURFACE_PIXELFORMAT, 0,
         DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 0,
         DDPF_RGB},
        {"overlay chain", 320, 240, DDSURFACE_OVERLAY, 1, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT,
         DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0},
        // The chain follows the smaller side: 16, 8, 4, 2, 1.
        {"mip-mapped 3D texture", 64, 16, DDSURFACE_TEXTURE | DDSURFACE_MIPMAPS | DDSURFACE_3DDEVICE, 0,
         DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT,
         DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE, 5, 0},
        {"palettised", 8, 8, DDSURFACE_PALETTE8, 0, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
         DDSCAPS_OFFSCREENPLAIN, 0, DDPF_RGB | DDPF_PALETTEINDEXED8},
    };
    for (const Case& c : cases)
    {
        CFakeDirectDraw directDraw;
        IDirectDrawSurface7* pSurface = nullptr;
        ASSERT_EQ(DD_OK, CreateSurface(&directDraw, c.width, c.height, c.flags, c.backBuffers, &format, &pSurface))
            << c.name;
        ASSERT_EQ(1u, directDraw.m_Created.size()) << c.name;
        const DDSURFACEDESC2& desc = directDraw.m_Created[0];
        // 124 bytes is the size of DDSURFACEDESC2 with 32-bit pointers; its lpSurface member makes
        // it larger in a 64-bit build.
        EXPECT_EQ(124u, desc.dwSize) << c.name;
        EXPECT_EQ(c.descFlags, desc.dwFlags) << c.name;
        EXPECT_EQ(c.caps, desc.ddsCaps.dwCaps) << c.name;
        if (c.descFlags & DDSD_WIDTH)
        {
            EXPECT_EQ(c.width, desc.dwWidth) << c.name;
            EXPECT_EQ(c.height, desc.dwHeight) << c.name;
        }
        // Checked for rows without the matching flag too, so unused fields must be zero.
        EXPECT_EQ(c.backBuffers, desc.dwBackBufferCount) << c.name;
        EXPECT_EQ(c.mipLevels, desc.dwMipMapCount) << c.name;
        EXPECT_EQ(c.formatFlags, desc.ddpfPixelFormat.dwFlags) << c.name;
        EXPECT_EQ(0, directDraw.m_pLastSurface->m_nColorFills) << c.name;
        pSurface->Release();
    }

    CFakeDirectDraw directDraw;
    IDirectDrawSurface7* pCleared = nullptr;
    ASSERT_EQ(DD_OK, CreateSurface(&directDraw, 4, 4, DDSURFACE_CLEAR, 0, nullptr, &pCleared));
    EXPECT_EQ(1, directDraw.m_pLastSurface->m_nColorFills);
    EXPECT_EQ(0u, directDraw.m_pLastSurface->m_dwLastFill);
    pCleared->Release();
}

TEST(DirectDrawUtilTest, ColorControlsMoveByTheirSteps)
{
    struct Case
    {
        DDColorControlKind which;
        int steps;
        DWORD flag;
        // A pointer to member lets one loop set and check a different control in each row.
        LONG DDCOLORCONTROL::*field;
        LONG before, after;
    };
    // The change is worked out for all steps together: 5 hue steps give 9, or 1.8 each, and 25
    // sharpness steps give 2 whole units. Cutting each step to an integer first would lose these.
    // Results stay in range: contrast 19000 + 10 * 200 = 21000 stops at 20000, and 500 - 1000
    // stops at 0.
    const Case cases[] = {
        {COLORCONTROL_BRIGHTNESS, 3, DDCOLOR_BRIGHTNESS, &DDCOLORCONTROL::lBrightness, 750, 1050},
        {COLORCONTROL_CONTRAST, 2, DDCOLOR_CONTRAST, &DDCOLORCONTROL::lContrast, 10000, 10400},
        {COLORCONTROL_CONTRAST, 10, DDCOLOR_CONTRAST, &DDCOLORCONTROL::lContrast, 19000, 20000},
        {COLORCONTROL_CONTRAST, -5, DDCOLOR_CONTRAST, &DDCOLORCONTROL::lContrast, 500, 0},
        {COLORCONTROL_HUE, 5, DDCOLOR_HUE, &DDCOLORCONTROL::lHue, 0, 9},
        {COLORCONTROL_SATURATION, -1, DDCOLOR_SATURATION, &DDCOLORCONTROL::lSaturation, 10000, 9800},
        {COLORCONTROL_SHARPNESS, 25, DDCOLOR_SHARPNESS, &DDCOLORCONTROL::lSharpness, 5, 7},
        {COLORCONTROL_GAMMA, 4, DDCOLOR_GAMMA, &DDCOLORCONTROL::lGamma, 100, 120},
        {COLORCONTROL_GAMMA, 100, DDCOLOR_GAMMA, &DDCOLORCONTROL::lGamma, 100, 500},
    };
    for (const Case& c : cases)
    {
        CFakeColorControl control;
        control.m_Controls.*c.field = c.before;
        ASSERT_EQ(DD_OK, AdjustColorControl(&control, c.which, c.steps));
        ASSERT_EQ(1, control.m_nSets);
        EXPECT_EQ(c.after, control.m_LastSet.*c.field) << c.which << " by " << c.steps;
        // Equality, not a bit test: only the adjusted control may be flagged, so the others are
        // not written back.
        EXPECT_EQ(c.flag, control.m_LastSet.dwFlags) << c.which;
    }
    CFakeColorControl refused;
    refused.m_hrGet = DDERR_UNSUPPORTED;
    EXPECT_EQ(DDERR_UNSUPPORTED, AdjustColorControl(&refused, COLORCONTROL_GAMMA, 1));
    // When the current values cannot be read, nothing may be set.
    EXPECT_EQ(0, refused.m_nSets);
}

TEST(DirectDrawUtilTest, LockSurfaceGivesPitchAndPixels)
{
    CFakeDirectDrawSurface* pSurface = new CFakeDirectDrawSurface(8, 2, 40);
    LONG pitch = 0;
    EXPECT_EQ(pSurface->m_Pixels.data(), LockSurface(pSurface, pitch));
    EXPECT_EQ(40, pitch);
    EXPECT_EQ(static_cast<DWORD>(DDLOCK_WRITEONLY), pSurface->m_dwLastLockFlags);
    pSurface->m_hrLock = DDERR_SURFACEBUSY;
    EXPECT_EQ(nullptr, LockSurface(pSurface, pitch));
    // The earlier 40 must be replaced, so a failed lock leaves no stale pitch behind.
    EXPECT_EQ(0, pitch);
    pSurface->Release();
}

TEST(DirectDrawUtilTest, WinePrimarySurfaceLayout)
{
    const HMODULE ddraw = LoadSystemLibrary("ddraw.dll");
    ASSERT_NE(nullptr, ddraw);
    using CreateFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    // The detour through void* avoids the compiler's warning about casting between unrelated
    // function types.
    const auto create =
        reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    ASSERT_NE(nullptr, create);
    IDirectDraw7* pDirectDraw = nullptr;
    ASSERT_EQ(DD_OK, create(nullptr, reinterpret_cast<void**>(&pDirectDraw), IID_IDirectDraw7, nullptr));
    // DirectDraw refuses to create surfaces until a cooperative level has been set.
    ASSERT_EQ(DD_OK, pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL));

    IDirectDrawSurface7* pPrimary = nullptr;
    ASSERT_EQ(DD_OK, CreateSurface(pDirectDraw, 0, 0, DDSURFACE_PRIMARY, 0, nullptr, &pPrimary));
    DDSurfaceLayout layout;
    ASSERT_EQ(DD_OK, GetSurfacePixelFormat(pPrimary, layout));
    // The Xvfb display of the tests has 24-bit colour, which DirectDraw shows as X8R8G8B8.
    EXPECT_EQ(4u, layout.dwBytesPerPixel);
    EXPECT_EQ(16u, layout.red.dwShift);
    EXPECT_EQ(8u, layout.red.dwBits);
    EXPECT_EQ(255u, layout.red.dwMax);
    EXPECT_EQ(8u, layout.green.dwShift);
    EXPECT_EQ(0u, layout.blue.dwShift);
    EXPECT_EQ(0, layout.blue.nLoss);

    IDirectDrawSurface7* pPlain = nullptr;
    ASSERT_EQ(DD_OK, CreateSurface(pDirectDraw, 16, 8, DDSURFACE_SYSTEMMEMORY | DDSURFACE_PIXELFORMAT |
                                                             DDSURFACE_CLEAR,
                                   0, &layout.format, &pPlain));
    LONG pitch = 0;
    const BYTE* pBits = static_cast<const BYTE*>(LockSurface(pPlain, pitch));
    ASSERT_NE(nullptr, pBits);
    // 16 pixels of 4 bytes need 64 bytes a row; the driver may pad rows, so a larger pitch is
    // fine.
    EXPECT_GE(pitch, 64);
    EXPECT_EQ(0, pBits[0]) << "cleared to 0";
    pPlain->Unlock(nullptr);

    pPlain->Release();
    pPrimary->Release();
    pDirectDraw->Release();
    // The library goes last, because the Release calls above run code inside it.
    FreeLibrary(ddraw);
}
