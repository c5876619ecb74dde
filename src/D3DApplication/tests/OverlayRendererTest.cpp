// The overlay desktop renderer: the pixel-pair conversions as tables, Show and Render over
// scripted DirectDraw surfaces (lost surfaces, refused locks), the choice of overlay format,
// and the real start-up on Wine, whose DirectDraw has no overlays.
#include <Engine/D3DApplication/OverlayRenderer.h>

#include "FakeDirectDraw.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Packs a pixel as 0x00RRGGBB with the top byte zero, so Pixel(0xA0, 0xB0, 0xC0) is 0x00A0B0C0.
DWORD Pixel(BYTE red, BYTE green, BYTE blue)
{
    return (static_cast<DWORD>(red) << 16) | (static_cast<DWORD>(green) << 8) | blue;
}

using Bytes = std::vector<BYTE>;

// A renderer of the size over a fake primary, overlay and back buffer.
struct RendererOverFakes
{
    // Fills the renderer's members directly, so Show and Render can be tested without Init or a
    // real driver.
    explicit RendererOverFakes(UINT width, UINT height)
    {
        renderer.m_nWidth = width;
        renderer.m_nHeight = height;
        primary = new CFakeDirectDrawSurface(1024, 768, 4096);
        // Two bytes a pixel, as in the packed YUV formats, and no padding between rows. The tests
        // can therefore compare the whole pixel buffer with a plain list of bytes.
        overlay = new CFakeDirectDrawSurface(width, height, static_cast<LONG>(width * 2));
        back = new CFakeDirectDrawSurface(width, height, static_cast<LONG>(width * 2));
        // The test keeps its own count on each, so that the records outlive the renderer.
        for (CFakeDirectDrawSurface* surface : {primary, overlay, back})
            surface->AddRef();
        // The pointers are stored without another AddRef, so the renderer takes over the reference
        // each surface was created with.
        renderer.m_pPrimary = primary;
        renderer.m_pOverlay = overlay;
        renderer.m_pBackBuffer = back;
    }
    ~RendererOverFakes()
    {
        // The renderer gives up its references first. The test's own are the last ones, so the
        // surfaces exist until the loop below.
        renderer.Release();
        for (CFakeDirectDrawSurface* surface : {primary, overlay, back})
            surface->Release();
    }
    OverlayRenderer renderer;
    CFakeDirectDrawSurface* primary;
    CFakeDirectDrawSurface* overlay;
    CFakeDirectDrawSurface* back;
};
}

TEST(OverlayRendererTest, FixedPointPairsInBothFourCCOrders)
{
    struct Case
    {
        const char* name;
        DWORD p0, p1;
        bool bShaderConverted;
        Bytes uyvy;   // U, Y0, V, Y1
    };
    // For white, Y is (32·255>>7) + (65·255>>7) + (13·255>>7) + 16 = 63 + 129 + 25 + 16 = 233,
    // where one shift of the whole sum would give 235. For red and blue, U is (91 + 239) / 2 = 165
    // and V is (239 + 111) / 2 = 175, while each pixel keeps its own Y. The shader-converted rows
    // average in the same way, and the odd sum (1 + 2) / 2 is cut to 1.
    const Case cases[] = {
        {"white", Pixel(255, 255, 255), Pixel(255, 255, 255), false, {129, 233, 129, 233}},
        {"black", 0, 0, false, {128, 16, 128, 16}},
        // Red: Y 63+16, U 128-37, V 111+128; blue: Y 25+16, U 111+128, V 128-17; pair averages.
        {"red and blue", Pixel(255, 0, 0), Pixel(0, 0, 255), false, {165, 79, 175, 41}},
        // Every product is shifted on its own: 32·1>>7, 65·1>>7 and 13·1>>7 are all 0.
        {"nearly black", Pixel(1, 1, 1), Pixel(1, 1, 1), false, {128, 16, 128, 16}},
        // The pixels already hold Y in red, V in green and U in blue.
        {"shader converted", Pixel(0xA0, 0xB0, 0xC0), Pixel(0x10, 0x20, 0x30), true, {0x78, 0xA0, 0x68, 0x10}},
        {"shader converted, odd sums", Pixel(1, 1, 1), Pixel(2, 2, 2), true, {1, 1, 1, 2}},
    };
    for (const Case& c : cases)
    {
        const DWORD pixels[2] = {c.p0, c.p1};
        // The filler 0xCD makes a byte that was never written stand out in the comparison.
        Bytes uyvy(4, 0xCD), yuy2(4, 0xCD);
        OverlayRenderer::ConvertToPixelPairs(uyvy.data(), 4, pixels, 2, 1, OverlayRenderer::ORDER_UYVY,
                                             c.bShaderConverted);
        OverlayRenderer::ConvertToPixelPairs(yuy2.data(), 4, pixels, 2, 1, OverlayRenderer::ORDER_YUY2,
                                             c.bShaderConverted);
        // One expected list serves both orders, because YUY2 holds the same four values with the
        // two bytes of each half swapped: {165, 79, 175, 41} becomes {79, 165, 41, 175}.
        EXPECT_EQ(c.uyvy, uyvy) << c.name;
        EXPECT_EQ((Bytes{c.uyvy[1], c.uyvy[0], c.uyvy[3], c.uyvy[2]}), yuy2) << c.name << ": Y0, U, Y1, V";
    }
}

TEST(OverlayRendererTest, PairsFollowThePitchAndLeaveAnOddLastPixel)
{
    // Width 1: no pair at all.
    const DWORD one = Pixel(255, 255, 255);
    // Room for two rows of four bytes, all of which must keep the filler. The width is halved to
    // count pairs, and 1 / 2 leaves none.
    Bytes single(8, 0xCD);
    OverlayRenderer::ConvertToPixelPairs(single.data(), 4, &one, 1, 2, OverlayRenderer::ORDER_UYVY, false);
    EXPECT_EQ(Bytes(8, 0xCD), single);

    // Width 3 in rows 12 bytes apart: one pair a row, the third pixel and the rest untouched.
    const DWORD pixels[6] = {0, 0, Pixel(255, 255, 255), Pixel(255, 255, 255), Pixel(255, 255, 255), 0};
    // Each 12-byte row receives one pair of 4 bytes, so bytes 4 to 11 and 16 to 23 must still hold
    // the filler. A conversion that packed the rows without regard to the pitch would write the
    // second pair at byte 4 instead of byte 12.
    Bytes rows(24, 0xCD);
    OverlayRenderer::ConvertToPixelPairs(rows.data(), 12, pixels, 3, 2, OverlayRenderer::ORDER_YUY2, false);
    Bytes expected(24, 0xCD);
    // Luma comes first in YUY2, so these are the fixed-point results {128, 16, 128, 16} and {129,
    // 233, 129, 233} with their bytes swapped.
    const BYTE black[4] = {16, 128, 16, 128};
    const BYTE white[4] = {233, 129, 233, 129};
    std::copy(black, black + 4, expected.begin());
    // The second row starts at pixel 3: white and white.
    std::copy(white, white + 4, expected.begin() + 12);
    EXPECT_EQ(expected, rows);
}

TEST(OverlayRendererTest, FloatingPointPairsGoBottomUp)
{
    // Y = 0.257 R + 0.504 G + 0.098 B + 16 per pixel; U and V sum the pair's halves of the
    // BT.601 terms, plus 128; all truncated. Row 0 lands in the last destination row.
    const DWORD pixels[4] = {Pixel(200, 100, 50), Pixel(10, 20, 30), Pixel(0, 0, 255), Pixel(0, 255, 0)};
    Bytes out(8, 0xCD);
    // Truncation matters to the expected bytes: rounding to the nearest value would turn 146.87
    // into 147, 40.99 into 41 and 144.52 into 145. The pixels of source row 1 come out first.
    OverlayRenderer::ConvertToPixelPairsFloat(out.data(), 4, pixels, 2, 2, OverlayRenderer::ORDER_UYVY);
    // Blue and green: U 146.87, Y 40.99, V 72.03, Y 144.52; (200,100,50) and (10,20,30):
    // U 112.56, Y 122.70, V 149.18, Y 31.59.
    EXPECT_EQ((Bytes{146, 40, 72, 144, 112, 122, 149, 31}), out);
    Bytes yuy2(4, 0xCD);
    OverlayRenderer::ConvertToPixelPairsFloat(yuy2.data(), 4, pixels, 2, 1, OverlayRenderer::ORDER_YUY2);
    // A single row has nothing to turn over. These are the last four bytes of the result above,
    // {112, 122, 149, 31}, in the other order.
    EXPECT_EQ((Bytes{122, 112, 31, 149}), yuy2);
}

TEST(OverlayRendererTest, ShowPutsTheOverlayOverTheWholeScreenWithTheKey)
{
    RendererOverFakes fakes(320, 200);
    EXPECT_EQ(DD_OK, fakes.renderer.Show(0x100010));
    const CFakeDirectDrawSurface& overlay = *fakes.overlay;
    EXPECT_EQ(1, overlay.m_nUpdates);
    // An assertion that stops the test, because the recorded rectangle means something only if one
    // was passed.
    ASSERT_TRUE(overlay.m_bLastSourceGiven);
    EXPECT_EQ(0, overlay.m_LastSource.left);
    EXPECT_EQ(0, overlay.m_LastSource.top);
    EXPECT_EQ(320, overlay.m_LastSource.right);
    EXPECT_EQ(200, overlay.m_LastSource.bottom);
    EXPECT_EQ(static_cast<IDirectDrawSurface7*>(fakes.primary), overlay.m_pLastDestination);
    EXPECT_FALSE(overlay.m_bLastDestRectGiven) << "the whole screen";
    EXPECT_EQ(0x4800u, overlay.m_dwLastUpdateFlags) << "DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE";
    EXPECT_EQ(56u, overlay.m_LastFx.dwSize);
    // The low and high ends are equal, so the key is a single colour and not a range.
    EXPECT_EQ(0x100010u, overlay.m_LastFx.dckDestColorkey.dwColorSpaceLowValue);
    EXPECT_EQ(0x100010u, overlay.m_LastFx.dckDestColorkey.dwColorSpaceHighValue);
    // The key is kept because Render has to show the overlay again after a lost surface, and it
    // receives no key of its own.
    EXPECT_EQ(0x100010u, fakes.renderer.m_KeyColor);

    fakes.overlay->m_hrUpdateOverlay = DDERR_NOOVERLAYHW;
    EXPECT_EQ(DDERR_NOOVERLAYHW, fakes.renderer.Show(0x20)) << "the driver's answer is returned";
    // The new key is stored even though the driver refused the update, so a later Show from within
    // Render would use 0x20.
    EXPECT_EQ(0x20u, fakes.renderer.m_KeyColor);
}

TEST(OverlayRendererTest, RenderConvertsIntoTheBackBufferAndFlips)
{
    RendererOverFakes fakes(2, 2);
    // White is the top row and comes out first in the back buffer. Render keeps the row order,
    // unlike the floating-point conversion.
    const DWORD pixels[4] = {Pixel(255, 255, 255), Pixel(255, 255, 255), 0, 0};
    // Normally set when the overlay is created, which this test skips.
    fakes.renderer.m_Order = OverlayRenderer::ORDER_UYVY;
    EXPECT_EQ(S_OK, fakes.renderer.Render(pixels));
    const CFakeDirectDrawSurface& back = *fakes.back;
    EXPECT_EQ(static_cast<DWORD>(DDLOCK_WRITEONLY), back.m_dwLastLockFlags);
    EXPECT_EQ((Bytes{129, 233, 129, 233, 128, 16, 128, 16}), back.m_Pixels);
    EXPECT_EQ(1, back.m_nUnlocks);
    // The flip is called on the overlay, the front of the chain, although the pixels were written
    // to the back buffer.
    EXPECT_EQ(1, fakes.overlay->m_nFlips);
    EXPECT_EQ(static_cast<DWORD>(DDFLIP_WAIT), fakes.overlay->m_dwLastFlipFlags);
    EXPECT_EQ(0, fakes.overlay->m_nUpdates) << "nothing was lost: no second Show";

    // With the shader's conversion the bytes are only regrouped.
    fakes.renderer.SetShaderConverted(true);
    const DWORD converted[4] = {Pixel(0xA0, 0xB0, 0xC0), Pixel(0x10, 0x20, 0x30), 0, 0};
    EXPECT_EQ(S_OK, fakes.renderer.Render(converted));
    // The two zero pixels become four zero bytes here, where the conversion from RGB gave 128, 16,
    // 128, 16. With the flag set no offsets are added.
    EXPECT_EQ((Bytes{0x78, 0xA0, 0x68, 0x10, 0, 0, 0, 0}), back.m_Pixels);
}

TEST(OverlayRendererTest, LostSurfacesAreRestoredAndShownAgain)
{
    struct Case
    {
        const char* name;
        bool bPrimaryLost, bOverlayLost, bBackLost;
        // The same answer is given to all three surfaces, but each failing row loses just one of
        // them. This shows that every surface's restore result is checked.
        bool bRestoreFails;
        HRESULT expected;
        int shows;   // UpdateOverlay calls with the stored key
        // Also the expected number of flips, since any lock made in these cases succeeds and is
        // followed by one flip.
        int locks;
    };
    const Case cases[] = {
        {"nothing lost", false, false, false, false, S_OK, 0, 1},
        {"primary lost", true, false, false, false, S_OK, 1, 1},
        {"overlay lost", false, true, false, false, S_OK, 1, 1},
        {"back buffer lost", false, false, true, false, S_OK, 1, 1},
        {"all lost: shown once", true, true, true, false, S_OK, 1, 1},
        {"primary cannot be restored", true, false, false, true, E_FAIL, 0, 0},
        {"overlay cannot be restored", false, true, false, true, E_FAIL, 0, 0},
        {"back buffer cannot be restored", false, false, true, true, E_FAIL, 0, 0},
    };
    const DWORD pixels[4] = {};
    for (const Case& c : cases)
    {
        RendererOverFakes fakes(2, 2);
        // Set directly and not through Show, so the count of updates starts at zero and counts
        // only what Render does.
        fakes.renderer.m_KeyColor = 0x100010;
        fakes.primary->m_bLost = c.bPrimaryLost;
        fakes.overlay->m_bLost = c.bOverlayLost;
        fakes.back->m_bLost = c.bBackLost;
        for (CFakeDirectDrawSurface* surface : {fakes.primary, fakes.overlay, fakes.back})
            surface->m_hrRestore = c.bRestoreFails ? DDERR_WRONGMODE : DD_OK;
        EXPECT_EQ(c.expected, fakes.renderer.Render(pixels)) << c.name;
        // One update is enough however many surfaces were lost. A failed restore ends the frame
        // before the overlay is shown, locked or flipped.
        EXPECT_EQ(c.shows, fakes.overlay->m_nUpdates) << c.name;
        if (c.shows)
        {
            EXPECT_EQ(0x100010u, fakes.overlay->m_LastFx.dckDestColorkey.dwColorSpaceLowValue) << c.name;
        }
        EXPECT_EQ(c.locks, fakes.back->m_nLocks) << c.name;
        EXPECT_EQ(c.locks, fakes.overlay->m_nFlips) << c.name;
    }
}

TEST(OverlayRendererTest, RefusedLockFailsTheFrameWithoutAFlip)
{
    const DWORD pixels[4] = {};
    RendererOverFakes refused(2, 2);
    // The lock itself fails here, so Render has nothing to write to and must not flip a stale back
    // buffer to the front.
    refused.back->m_hrLock = DDERR_SURFACEBUSY;
    EXPECT_EQ(E_FAIL, refused.renderer.Render(pixels));
    EXPECT_EQ(0, refused.overlay->m_nFlips);

    RendererOverFakes nowhere(2, 2);
    // The lock succeeds but yields no address. Render must unlock before it fails, or the surface
    // would stay locked for the next frame.
    nowhere.back->m_bNullPointer = true;
    EXPECT_EQ(E_FAIL, nowhere.renderer.Render(pixels));
    EXPECT_EQ(1, nowhere.back->m_nUnlocks) << "a lock that succeeded is given back";
    EXPECT_EQ(0, nowhere.overlay->m_nFlips);

    // All its surfaces are still unset, and Render has to notice this before using them.
    OverlayRenderer empty;
    EXPECT_EQ(E_FAIL, empty.Render(pixels)) << "before Init";
}

TEST(OverlayRendererTest, FloatOutputWritesTheOverlaySurfaceWithoutFlipping)
{
    RendererOverFakes fakes(2, 1);
    const DWORD pixels[2] = {Pixel(200, 100, 50), Pixel(10, 20, 30)};
    EXPECT_EQ(S_OK, fakes.renderer.RenderToOverlaySurface(pixels));
    // The same bytes as the floating-point conversion gives for this pair. The fixed-point one is
    // not used on this path, and they land in the overlay itself.
    EXPECT_EQ((Bytes{112, 122, 149, 31}), fakes.overlay->m_Pixels);
    EXPECT_EQ(0, fakes.back->m_nLocks);
    EXPECT_EQ(0, fakes.overlay->m_nFlips);
    EXPECT_EQ(1, fakes.overlay->m_nUnlocks);
}

namespace
{
// The destination key is reported in a field of its own, dwCKeyCaps, while the other two are bits
// of dwCaps.
DDCAPS OverlayCaps(bool bOverlay, bool bStretch, bool bDestKey)
{
    DDCAPS caps = {};
    caps.dwCaps = (bOverlay ? DDCAPS_OVERLAY : 0) | (bStretch ? DDCAPS_OVERLAYSTRETCH : 0);
    caps.dwCKeyCaps = bDestKey ? DDCKEYCAPS_DESTOVERLAY : 0;
    return caps;
}

struct RendererOverFakeDriver
{
    RendererOverFakeDriver()
    {
        renderer.m_nWidth = 640;
        renderer.m_nHeight = 480;
        // The driver is a member and not a heap object. The extra reference is the one the
        // renderer gives back, so the object's own count is left alone.
        directDraw.AddRef();
        renderer.m_pDirectDraw = &directDraw;
    }
    // Declared before the renderer because members are destroyed in reverse order, and the
    // renderer still points to the driver when its destructor runs.
    CFakeDirectDraw directDraw;
    OverlayRenderer renderer;
};
}

TEST(OverlayRendererTest, OverlayCapsThatAreMissingAreNamed)
{
    struct Case
    {
        bool bOverlay, bStretch, bDestKey;
        const char* lines[3];
    };
    // Each row lacks exactly one capability, so each is shown to be required by itself. The log
    // still lists all three with their values.
    const Case cases[] = {
        {false, true, true, {"Overlay.Enabled (false).", "Overlay.Stretch(true).", "Overlay.DestCKey(true)."}},
        {true, false, true, {"Overlay.Enabled (true).", "Overlay.Stretch(false).", "Overlay.DestCKey(true)."}},
        {true, true, false, {"Overlay.Enabled (true).", "Overlay.Stretch(true).", "Overlay.DestCKey(false)."}},
    };
    for (const Case& c : cases)
    {
        RendererOverFakeDriver fakes;
        fakes.directDraw.m_Caps = OverlayCaps(c.bOverlay, c.bStretch, c.bDestKey);
        const CLogWatch log;
        EXPECT_EQ(E_FAIL, fakes.renderer.CreateOverlay());
        EXPECT_TRUE(log.InOrder({"Bad overlay caps.\n", c.lines[0], c.lines[1], c.lines[2]})) << log.Text();
        EXPECT_TRUE(fakes.directDraw.m_Created.empty()) << "no overlay is tried";
    }

    RendererOverFakeDriver noCaps;
    // When the query itself fails, the driver's code is returned as it is. Capabilities that were
    // read but are missing give E_FAIL.
    noCaps.directDraw.m_hrGetCaps = DDERR_GENERIC;
    const CLogWatch log;
    EXPECT_EQ(DDERR_GENERIC, noCaps.renderer.CreateOverlay());
    EXPECT_TRUE(log.Has("Failed to get overlay caps.\n"));
}

TEST(OverlayRendererTest, OverlayFormatIsUyvyElseYuy2)
{
    const DWORD UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
    const DWORD YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
    struct Case
    {
        const char* name;
        std::vector<DWORD> accepted;
        HRESULT expected;
        // Formats in the order they were asked for. UYVY comes first, and YUY2 is tried only after
        // UYVY was refused.
        std::vector<DWORD> tried;
        OverlayRenderer::PairOrder order;
    };
    // The order in the last row is only a filler, as it is compared only when the creation
    // succeeds.
    const Case cases[] = {
        {"both", {UYVY, YUY2}, S_OK, {UYVY}, OverlayRenderer::ORDER_UYVY},
        {"only YUY2", {YUY2}, S_OK, {UYVY, YUY2}, OverlayRenderer::ORDER_YUY2},
        {"neither", {}, E_FAIL, {UYVY, YUY2}, OverlayRenderer::ORDER_UYVY},
    };
    for (const Case& c : cases)
    {
        RendererOverFakeDriver fakes;
        fakes.directDraw.m_Caps = OverlayCaps(true, true, true);
        fakes.directDraw.m_AcceptedFourCC = c.accepted;
        const CLogWatch log;
        EXPECT_EQ(c.expected, fakes.renderer.CreateOverlay()) << c.name;
        // Stops the test on a mismatch, because the loop below indexes m_Created by the expected
        // count.
        ASSERT_EQ(c.tried.size(), fakes.directDraw.m_Created.size()) << c.name;
        for (size_t i = 0; i < c.tried.size(); ++i)
        {
            const DDSURFACEDESC2& desc = fakes.directDraw.m_Created[i];
            EXPECT_EQ(124u, desc.dwSize) << c.name;
            // 0x1027 is DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_BACKBUFFERCOUNT and
            // DDSD_PIXELFORMAT (0x1 + 0x2 + 0x4 + 0x20 + 0x1000). A field whose flag is missing
            // would be ignored by DirectDraw.
            EXPECT_EQ(0x1027u, desc.dwFlags) << c.name;
            // 0x4098 is DDSCAPS_COMPLEX, DDSCAPS_FLIP, DDSCAPS_OVERLAY and DDSCAPS_VIDEOMEMORY
            // (0x8 + 0x10 + 0x80 + 0x4000). Together with the one back buffer this makes a chain
            // that Render can flip.
            EXPECT_EQ(0x4098u, desc.ddsCaps.dwCaps) << c.name;
            EXPECT_EQ(640u, desc.dwWidth) << c.name;
            EXPECT_EQ(480u, desc.dwHeight) << c.name;
            EXPECT_EQ(1u, desc.dwBackBufferCount) << c.name;
            EXPECT_EQ(32u, desc.ddpfPixelFormat.dwSize) << c.name;
            EXPECT_EQ(static_cast<DWORD>(DDPF_FOURCC), desc.ddpfPixelFormat.dwFlags) << c.name;
            EXPECT_EQ(c.tried[i], desc.ddpfPixelFormat.dwFourCC) << c.name;
        }
        if (SUCCEEDED(c.expected))
        {
            EXPECT_EQ(c.order, fakes.renderer.m_Order) << c.name;
            // The search ends with the first accepted format, so the last one tried is the one
            // kept.
            EXPECT_EQ(c.tried.back(), fakes.renderer.m_OverlayFormat.dwFourCC) << c.name;
            ASSERT_NE(nullptr, fakes.renderer.m_pBackBuffer) << c.name;
            // The back buffer is the surface attached to the new overlay, and not one created
            // separately.
            EXPECT_EQ(static_cast<IDirectDrawSurface7*>(fakes.directDraw.m_pLastSurface->m_pAttached),
                      fakes.renderer.m_pBackBuffer)
                << c.name;
            EXPECT_EQ(1, fakes.directDraw.m_pLastSurface->m_nColorFills) << c.name << ": cleared";
            EXPECT_EQ(0u, fakes.directDraw.m_pLastSurface->m_dwLastFill) << c.name;
        }
        else
            EXPECT_TRUE(log.InOrder({"Error while creating overlay no overlay formats support.\n",
                                     "Failed to create overaly.\n"}))
                << log.Text();
    }
}

TEST(OverlayRendererTest, WineHasNoOverlaysAndSaysWhich)
{
    OverlayRenderer renderer;
    const CLogWatch log;
    // Runs against the system's real DirectDraw and stops at the capability check, after the
    // primary surface exists.
    const HRESULT hr = renderer.Init(640, 480);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_FALSE(renderer.IsReady());
    EXPECT_TRUE(log.InOrder({"Initializing overlay desktop renderer.\n", "Direct draw initialized correctly.\n",
                             "Bad overlay caps.\n", "Overlay.Enabled (false).\n"}))
        << log.Text();
    EXPECT_FALSE(log.Has("Overlay initialized correctly."));
    // The primary surface was made and described before the caps were read.
    EXPECT_NE(nullptr, renderer.m_pPrimary);
    EXPECT_GT(renderer.m_PrimaryLayout.dwBytesPerPixel, 0u);
    // SM_CXFULLSCREEN is the client width of a maximized window on the primary monitor, which need
    // not equal the screen width.
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), renderer.m_nFullScreenWidth);
    // Release has to cope with a start-up that got only halfway. It frees what was made and clears
    // the pointers, so nothing can be released twice.
    renderer.Release();
    EXPECT_EQ(nullptr, renderer.m_pPrimary);
    EXPECT_EQ(nullptr, renderer.m_pDirectDraw);
}
