/*
 * Checks the life of CRenderToTexture: creation with size and format fallbacks, sharing of depth
 * surfaces, device resets, the Begin and End bracket, and failures. A target talks to a recording
 * fake device, which forwards to a real test device; the tests provoke faults and count calls on
 * the fake and read the resulting state from the real one. Resets go through CDeviceStateManager,
 * after which a target stays valid without its surfaces until the next Begin makes them again.
 * Surfaces fetched by a test must be released before a reset, because Direct3D 9 refuses to reset
 * while such references are held.
 */
#include <Engine/Graphics/RenderToTexture.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ResourceManager.h>

#include "FakeDevice.h"
#include "FakeDirect3D.h"
#include "TestDevice.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A recording device whose caps may ask for powers of two, whose driver may hand out
// a texture of another size than asked, that refuses a depth format when told, and
// that records the flags of every Clear.
class TargetFakeDevice : public CFakeDevice
{
public:
    explicit TargetFakeDevice(IDirect3DDevice9* pInner) : CFakeDevice(pInner) {}

    STDMETHOD(GetDeviceCaps)(D3DCAPS9* pCaps) override
    {
        const HRESULT hr = CFakeDevice::GetDeviceCaps(pCaps);
        if (SUCCEEDED(hr) && m_bPowerOfTwo)
        {
            // Both bits matter: POW2 together with NONPOW2CONDITIONAL would mean that other sizes
            // are allowed with restrictions, so the second is cleared to demand powers of two
            // without exception.
            pCaps->TextureCaps |= D3DPTEXTURECAPS_POW2;
            pCaps->TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
        }
        return hr;
    }
    STDMETHOD(CreateTexture)(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DTexture9** ppTexture, HANDLE* pShared) override
    {
        // Matches on the width alone and replaces both dimensions. A second request with another
        // width passes unchanged, which lets the retry at powers of two succeed. The default of 0
        // matches no ordinary request.
        if (width == m_nOddWidth)
        {
            width = m_nGivenWidth;
            height = m_nGivenHeight;
        }
        return CFakeDevice::CreateTexture(width, height, levels, usage, format, pool, ppTexture, pShared);
    }
    STDMETHOD(CreateDepthStencilSurface)(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                         DWORD quality, WINBOOL discard, IDirect3DSurface9** ppSurface,
                                         HANDLE* pShared) override
    {
        // Refuses one format and lets others through, unlike Fail, which makes the call fail for
        // all formats. That is how the fallback from D24S8 to D16 can be followed.
        if (format == m_RefusedDepth)
        {
            Record("CreateDepthStencilSurface() refused");
            *ppSurface = nullptr;
            return D3DERR_NOTAVAILABLE;
        }
        return CFakeDevice::CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, ppSurface,
                                                      pShared);
    }
    STDMETHOD(Clear)(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override
    {
        // Noted before the call is forwarded, so a Clear that then fails is recorded too.
        m_ClearFlags.push_back(flags);
        m_ClearColours.push_back(colour);
        return CFakeDevice::Clear(count, pRects, flags, colour, z, stencil);
    }

    bool m_bPowerOfTwo = false;
    UINT m_nOddWidth = 0, m_nGivenWidth = 0, m_nGivenHeight = 0;
    D3DFORMAT m_RefusedDepth = D3DFMT_UNKNOWN;
    std::vector<DWORD> m_ClearFlags;
    std::vector<D3DCOLOR> m_ClearColours;
};

class RenderToTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test runs on a device that could not be
        // reset.
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new TargetFakeDevice(CTestDevice::Get()));
        // The manager gets the fake rather than the real device, so that resets and state changes
        // pass through the same object the targets were created on.
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
    }
    // Runs before the fixture's members are destroyed, so the manager is gone before the fake
    // device it points to.
    void TearDown() override { CDeviceStateManager::DeleteInstance(); }

    // Doubles as a leak check: Direct3D 9 fails a reset while default-pool resources exist, so
    // true means that the targets let go of theirs.
    bool ResetDevice()
    {
        // Works on a copy, as a reset may write back into the parameters.
        D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
        return CDeviceStateManager::Instance().ResetDevice(parameters);
    }

    // The colour of the target's first pixel, read back through system memory.
    DWORD FirstPixel(CRenderToTexture& target)
    {
        IDirect3DSurface9* pLevel = nullptr;
        IDirect3DSurface9* pCopy = nullptr;
        // Stays in place if a step fails. The value cannot be mistaken for a pixel, as those are
        // masked to 24 bits.
        DWORD colour = 0xDEADBEEF;
        IDirect3DDevice9* pDevice = CTestDevice::Get();
        // A default-pool render target cannot be locked, so its pixels are copied to a
        // system-memory surface of the same size and format, as GetRenderTargetData demands. The
        // calls go to the real device and leave the fake's records alone.
        if (SUCCEEDED(target.GetTexture()->GetSurfaceLevel(0, &pLevel)) &&
            SUCCEEDED(pDevice->CreateOffscreenPlainSurface(target.GetWidth(), target.GetHeight(), target.GetFormat(),
                                                           D3DPOOL_SYSTEMMEM, &pCopy, nullptr)) &&
            SUCCEEDED(pDevice->GetRenderTargetData(pLevel, pCopy)))
        {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            {
                // The top byte is dropped because its content is undefined in X8R8G8B8. Reading a
                // DWORD assumes a 32-bit target format.
                colour = *static_cast<const DWORD*>(locked.pBits) & 0xFFFFFF;
                pCopy->UnlockRect();
            }
        }
        if (pCopy)
            pCopy->Release();
        if (pLevel)
            pLevel->Release();
        return colour;
    }

    std::unique_ptr<TargetFakeDevice> m_pFake;
};
}

TEST_F(RenderToTextureTest, ZeroSizeAndFormatTakeTheCurrentRenderTargets)
{
    // Taken before the target exists, so that the difference below is this texture alone: 64 × 64
    // × 4 = 16384 bytes.
    const UINT tallied = CResourceManager::Instance().GetTotalBytes();
    CRenderToTexture target;
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(1.0f, target.m_ClearColor[3]);
    const CLogWatch log;
    // Zero width and height and an unknown format ask for those of the render target bound at that
    // moment.
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), false, 0, 0, D3DFMT_UNKNOWN, nullptr));
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(64u, target.GetWidth()) << "the test device's back buffer";
    EXPECT_EQ(64u, target.GetHeight());
    EXPECT_EQ(D3DFMT_X8R8G8B8, target.GetFormat());
    EXPECT_EQ(" RenderToTexture: Creating render target 64 x 64 x D3DFMT_X8R8G8B8... real params 64 x 64\n",
              log.Lines());
    const D3DVIEWPORT9& viewport = *target.GetViewport();
    EXPECT_EQ(0u, viewport.X);
    EXPECT_EQ(64u, viewport.Width);
    EXPECT_EQ(1.0f, viewport.MaxZ);
    EXPECT_FALSE(target.IsNonPowerOfTwo());
    EXPECT_FALSE(target.UsesCurrentDepth());
    EXPECT_EQ(64u * 64u * 4u, CResourceManager::Instance().GetTotalBytes() - tallied);
    EXPECT_EQ(nullptr, target.m_pDepthSurface);
}

TEST_F(RenderToTextureTest, DevicesThatNeedPowersOfTwoGetTheNearestInLogScale)
{
    const struct
    {
        bool powerOfTwo;
        UINT width, height;
        // The exponent is rounded, not the size. log2(700) = 9.45 gives 512 and log2(725) = 9.50
        // gives 1024, with the switch at 512 × √2, about 724.1. By plain distance 725 would still
        // go to 512, so this pair tells the two rules apart. The last case shows that the size is
        // kept when the caps do not demand powers of two.
        UINT expectedWidth, expectedHeight;
    } cases[] = {
        {true, 700, 300, 512, 256},  {true, 725, 300, 1024, 256}, {true, 512, 128, 512, 128},
        {true, 64, 100, 64, 128},    {false, 700, 300, 700, 300},
    };
    for (const auto& c : cases)
    {
        m_pFake->m_bPowerOfTwo = c.powerOfTwo;
        CRenderToTexture target;
        ASSERT_EQ(S_OK, target.Create(m_pFake.get(), false, c.width, c.height, D3DFMT_X8R8G8B8, nullptr))
            << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedWidth, target.GetWidth()) << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedHeight, target.GetHeight()) << c.width << " x " << c.height;
        // Asks the texture itself, because the target's getters could report a size that was never
        // created.
        D3DSURFACE_DESC desc;
        target.GetTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(c.expectedWidth, desc.Width);
    }
}

TEST_F(RenderToTextureTest, ATextureOfAnotherSizeIsMadeAgainAtPowersOfTwo)
{
    // The caps still allow any size here, so the target learns of the problem just from the
    // description of the texture it got.
    m_pFake->m_nOddWidth = 700;
    m_pFake->m_nGivenWidth = 1024;
    m_pFake->m_nGivenHeight = 512;
    CRenderToTexture target;
    const CLogWatch log;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), false, 700, 300, D3DFMT_X8R8G8B8, nullptr));
    EXPECT_EQ(" RenderToTexture: Creating render target 700 x 300 x D3DFMT_X8R8G8B8... real params 1024 x 512\n"
              " RenderToTexture:  adjusting params to 512 x 256 x D3DFMT_X8R8G8B8... real params 512 x 256\n",
              log.Lines());
    // The new size comes from the 700 x 300 that was asked for, not from the 1024 x 512 that was
    // given: log2(300) = 8.2 leads to 256.
    EXPECT_EQ(512u, target.GetWidth());
    EXPECT_EQ(256u, target.GetHeight());
}

TEST_F(RenderToTextureTest, TargetsOfOneSizeShareTheirDepthSurface)
{
    {
        // The block ends the life of all three targets, so the counts after it show what remains
        // once the last user is gone.
        CRenderToTexture first, second;
        ASSERT_EQ(S_OK, first.Create(m_pFake.get(), true, 32, 32, D3DFMT_X8R8G8B8, nullptr));
        const CLogWatch log;
        ASSERT_EQ(S_OK, second.Create(m_pFake.get(), true, 32, 32, D3DFMT_X8R8G8B8, nullptr));
        EXPECT_NE(std::string::npos,
                  log.Lines().find(" RenderToTexture:  creating depth buffer 32 x 32 x D3DFMT_D24S8..."
                                   " found in cache\n"))
            << log.Lines();
        ASSERT_NE(nullptr, first.m_pDepthSurface);
        EXPECT_EQ(first.m_pDepthSurface, second.m_pDepthSurface);
        EXPECT_EQ(first.GetDepthBuffer(), second.GetDepthBuffer());
        EXPECT_TRUE(first.m_bDepthHasStencil);
        // One creation for two targets: the second took the surface from the cache. This has to be
        // checked before the third target, whose other size needs a surface of its own.
        EXPECT_EQ(1u, m_pFake->Count("CreateDepthStencilSurface"));
        EXPECT_EQ(1u, CRenderToTexture::GetSharedDepthSurfaceCount());

        CRenderToTexture other;
        ASSERT_EQ(S_OK, other.Create(m_pFake.get(), true, 16, 16, D3DFMT_X8R8G8B8, nullptr));
        EXPECT_NE(first.m_pDepthSurface, other.m_pDepthSurface);
        EXPECT_EQ(2u, CRenderToTexture::GetSharedDepthSurfaceCount());
    }
    EXPECT_EQ(0u, CRenderToTexture::GetSharedDepthSurfaceCount()) << "the last target took its surface along";
    EXPECT_TRUE(ResetDevice()) << "no default-pool surface is left behind";
}

TEST_F(RenderToTextureTest, DepthFallsBackToD16AndIsMadeAgainAfterALostDevice)
{
    // Stays set for the whole test, so another attempt at D24S8 after the reset would be refused
    // and recorded as well.
    m_pFake->m_RefusedDepth = D3DFMT_D24S8;
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), true, 32, 32, D3DFMT_X8R8G8B8, nullptr));
    ASSERT_NE(nullptr, target.m_pDepthSurface);
    D3DSURFACE_DESC desc;
    target.m_pDepthSurface->GetDesc(&desc);
    EXPECT_EQ(D3DFMT_D16, desc.Format);
    EXPECT_FALSE(target.m_bDepthHasStencil);

    IDirect3DTexture9* pBefore = target.GetTexture();
    ASSERT_TRUE(ResetDevice());
    // The reset takes both surfaces away but leaves the target valid; IsValid therefore does not
    // promise that a texture exists at that moment.
    EXPECT_EQ(nullptr, target.m_pTexture);
    EXPECT_EQ(nullptr, target.m_pDepthSurface);
    EXPECT_EQ(0u, CRenderToTexture::GetSharedDepthSurfaceCount());
    EXPECT_TRUE(target.IsValid());
    (void)pBefore;

    // Forgets the calls made by Create, so what follows counts just those with which Begin
    // rebuilds the surfaces.
    m_pFake->ClearCalls();
    ASSERT_EQ(S_OK, target.Begin(true));
    ASSERT_EQ(S_OK, target.End());
    // The arguments are width, height, format, multisampling, quality and discard; 80 is
    // D3DFMT_D16. The target remembers the format that worked and does not start again with D24S8.
    EXPECT_EQ(std::vector<std::string>{"CreateDepthStencilSurface(32, 32, 80, 0, 0, 1)"},
              m_pFake->CallsOf("CreateDepthStencilSurface"))
        << "straight to D16";
    EXPECT_EQ(1u, m_pFake->Count("CreateTexture"));
    EXPECT_EQ(32u, target.GetWidth());
}

TEST_F(RenderToTextureTest, BeginDrawsIntoTheTextureAndEndPutsTheDeviceBack)
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    // Kept to compare pointers after End. GetRenderTarget adds a reference, hence the Release
    // further down.
    IDirect3DSurface9* pBackBuffer = nullptr;
    pDevice->GetRenderTarget(0, &pBackBuffer);
    D3DVIEWPORT9 before;
    pDevice->GetViewport(&before);

    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), true, 32, 16, D3DFMT_X8R8G8B8, nullptr));
    target.SetClearColor(D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f));
    m_pFake->m_ClearFlags.clear();
    ASSERT_EQ(S_OK, target.Begin(true));
    // Read between Begin and End from the real device: the viewport must have the target's 32 x
    // 16, not the size of the back buffer.
    D3DVIEWPORT9 inside;
    pDevice->GetViewport(&inside);
    EXPECT_EQ(32u, inside.Width);
    EXPECT_EQ(16u, inside.Height);
    ASSERT_EQ(S_OK, target.End());
    EXPECT_EQ(std::vector<DWORD>{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL}, m_pFake->m_ClearFlags);
    // D3DXCOLOR rounds when it is packed, so 0.5 becomes 128 = 0x80. The exact match with a single
    // entry also shows that Create cleared nothing.
    EXPECT_EQ(std::vector<D3DCOLOR>{0xFFFF8000}, m_pFake->m_ClearColours);
    EXPECT_EQ(0xFF8000u, FirstPixel(target));

    IDirect3DSurface9* pAfter = nullptr;
    pDevice->GetRenderTarget(0, &pAfter);
    EXPECT_EQ(pBackBuffer, pAfter);
    D3DVIEWPORT9 after;
    pDevice->GetViewport(&after);
    EXPECT_EQ(before.Width, after.Width);
    EXPECT_EQ(nullptr, target.m_pSavedTarget) << "the references Begin took are given back";
    pAfter->Release();
    pBackBuffer->Release();

    // Just the flags are emptied, not the colours, which is why the colour check below looks at
    // the last entry.
    m_pFake->m_ClearFlags.clear();
    ASSERT_EQ(S_OK, target.Begin(false));
    // Clear uses colour 0 and not the one given to SetClearColor, so the orange from before turns
    // black. It is called inside the bracket, while the target is bound.
    EXPECT_EQ(S_OK, target.Clear());
    target.End();
    EXPECT_EQ(std::vector<DWORD>{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER}, m_pFake->m_ClearFlags)
        << "no clear by Begin; Clear itself never clears the stencil";
    EXPECT_EQ(0u, m_pFake->m_ClearColours.back());
    EXPECT_EQ(0x000000u, FirstPixel(target));
}

TEST_F(RenderToTextureTest, AnExternalDepthSurfaceIsUsedButNotCleared)
{
    // Made on the real device and owned by the test, so that its reference count can be checked at
    // the end.
    IDirect3DSurface9* pExternal = nullptr;
    ASSERT_EQ(D3D_OK, CTestDevice::Get()->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                                    TRUE, &pExternal, nullptr));
    {
        CRenderToTexture target;
        const CLogWatch log;
        ASSERT_EQ(S_OK, target.Create(m_pFake.get(), true, 32, 32, D3DFMT_X8R8G8B8, pExternal));
        EXPECT_NE(std::string::npos,
                  log.Lines().find(" RenderToTexture: using external depth buffer  32 x 32 x D3DFMT_D24S8\n"));
        EXPECT_EQ(pExternal, target.m_pDepthSurface);
        EXPECT_TRUE(target.m_bExternalDepth);
        m_pFake->m_ClearFlags.clear();
        ASSERT_EQ(S_OK, target.Begin(true));
        target.End();
        // No D3DCLEAR_ZBUFFER: depths that others drew into the surface survive Begin, while its
        // stencil is cleared all the same.
        EXPECT_EQ(std::vector<DWORD>{D3DCLEAR_TARGET | D3DCLEAR_STENCIL}, m_pFake->m_ClearFlags);

        // Another size: an own surface instead.
        CRenderToTexture other;
        ASSERT_EQ(S_OK, other.Create(m_pFake.get(), true, 16, 16, D3DFMT_X8R8G8B8, pExternal));
        EXPECT_FALSE(other.m_bExternalDepth);
        EXPECT_NE(pExternal, other.m_pDepthSurface);
    }
    // Zero means the test held the last reference, so the target gave back the one it took. This
    // needs the block above to have ended.
    EXPECT_EQ(0u, pExternal->Release());
}

TEST_F(RenderToTextureTest, TheScreensDepthIsTakenAgainAfterAReset)
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    IDirect3DSurface9* pScreenDepth = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->GetDepthStencilSurface(&pScreenDepth));
    D3DSURFACE_DESC screen;
    pScreenDepth->GetDesc(&screen);
    ASSERT_EQ(D3DFMT_D24S8, screen.Format) << "a depth with stencil, which Begin clears";
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), true, screen.Width, screen.Height, D3DFMT_X8R8G8B8, pScreenDepth));
    // The target holds its own reference from here on. If the test kept this one, the reset below
    // would fail.
    pScreenDepth->Release();
    EXPECT_TRUE(target.m_bExternalDepth);
    // The surface passed in was the one bound to the device, so the target notes that it follows
    // the screen's depth instead of one fixed surface.
    EXPECT_TRUE(target.UsesCurrentDepth());

    // The reset takes the screen's depth away; the next Begin binds the new one and clears.
    ASSERT_TRUE(ResetDevice());
    // The old pointer must be dropped, since the reset replaces the screen's depth surface with a
    // new one.
    EXPECT_EQ(nullptr, target.m_pDepthSurface);
    target.SetClearColor(D3DXCOLOR(0.0f, 1.0f, 0.0f, 1.0f));
    m_pFake->m_ClearFlags.clear();
    ASSERT_EQ(S_OK, target.Begin(true));
    IDirect3DSurface9* pBound = nullptr;
    // Asked inside the bracket, to see what Begin really bound; the comparison waits until End has
    // brought the screen's own depth back.
    pDevice->GetDepthStencilSurface(&pBound);
    ASSERT_EQ(S_OK, target.End());
    IDirect3DSurface9* pNewScreenDepth = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->GetDepthStencilSurface(&pNewScreenDepth));
    EXPECT_EQ(pNewScreenDepth, pBound);
    EXPECT_EQ(pNewScreenDepth, target.m_pDepthSurface);
    EXPECT_EQ(std::vector<DWORD>{D3DCLEAR_TARGET | D3DCLEAR_STENCIL}, m_pFake->m_ClearFlags)
        << "the screen's depth keeps its depths";
    EXPECT_EQ(0x00FF00u, FirstPixel(target));
    if (pBound)
        pBound->Release();
    // The test's references to the new surface go before the last reset, so if that fails, the
    // reference left over is the target's.
    pNewScreenDepth->Release();
    ASSERT_TRUE(ResetDevice()) << "the target gave the screen's depth back before the reset";
}

TEST_F(RenderToTextureTest, BeginClearsOnlyTheDepthItBinds)
{
    // A depth surface that cannot be made again after a reset: Begin draws without one and
    // clears the colour alone.
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), true, 32, 32, D3DFMT_X8R8G8B8, nullptr));
    // The target was made with a stencil, so the flags Begin uses later cannot come from this
    // member alone; they must depend on the surface that is there.
    ASSERT_TRUE(target.m_bDepthHasStencil);
    ASSERT_TRUE(ResetDevice());
    // Set after the reset and before Begin, because it is Begin that tries to make the lost
    // surface again.
    m_pFake->Fail("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    target.SetClearColor(D3DXCOLOR(0.0f, 0.0f, 1.0f, 1.0f));
    m_pFake->m_ClearFlags.clear();
    ASSERT_EQ(S_OK, target.Begin(true));
    target.End();
    m_pFake->Heal("CreateDepthStencilSurface");
    EXPECT_EQ(nullptr, target.m_pDepthSurface);
    // Direct3D 9 rejects a clear of depth or stencil when no depth surface is bound, so asking for
    // them here would fail the whole Clear and leave the colour uncleared.
    EXPECT_EQ(std::vector<DWORD>{D3DCLEAR_TARGET}, m_pFake->m_ClearFlags);
    EXPECT_EQ(0x0000FFu, FirstPixel(target));
}

TEST_F(RenderToTextureTest, FailuresMakeTheTargetInvalid)
{
    // End without Begin.
    CRenderToTexture unbegun;
    ASSERT_EQ(S_OK, unbegun.Create(m_pFake.get(), false, 8, 8, D3DFMT_X8R8G8B8, nullptr));
    // A wrong call order costs the target its validity: from here on Begin, End and Clear return
    // E_FAIL, and Create is the way to start anew.
    EXPECT_TRUE(FAILED(unbegun.End()));
    EXPECT_FALSE(unbegun.IsValid());
    {
        const CLogWatch log;
        EXPECT_EQ(E_FAIL, unbegun.Begin(true));
        EXPECT_NE(std::string::npos, log.Lines().find("RenderToTexture.cpp, line ")) << log.Lines();
    }
    EXPECT_EQ(E_FAIL, unbegun.End()) << "silently";
    EXPECT_EQ(E_FAIL, unbegun.Clear());

    // A texture the device refuses.
    m_pFake->Fail("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    CRenderToTexture refused;
    {
        const CLogWatch log;
        EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, refused.Create(m_pFake.get(), false, 8, 8, D3DFMT_X8R8G8B8, nullptr));
        // The creation line is already begun when the call fails, so the error code and its name
        // complete that line before the general error message follows.
        EXPECT_NE(std::string::npos, log.Lines().find("... error 8876017c - D3DERR_OUTOFVIDEOMEMORY\nError in "))
            << log.Lines();
    }
    EXPECT_FALSE(refused.IsValid());
    m_pFake->Heal("CreateTexture");

    // A viewport the device refuses: the device gets its target back.
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), false, 8, 8, D3DFMT_X8R8G8B8, nullptr));
    IDirect3DSurface9* pBackBuffer = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pBackBuffer);
    // Fails after Begin has already changed the render target. As End refuses to work on an
    // invalid target, Begin must undo its own changes before it returns.
    m_pFake->Fail("SetViewport", D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DERR_INVALIDCALL, target.Begin(true));
    m_pFake->Heal("SetViewport");
    EXPECT_FALSE(target.IsValid());
    IDirect3DSurface9* pCurrent = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pCurrent);
    EXPECT_EQ(pBackBuffer, pCurrent);
    pCurrent->Release();

    // A clear the device refuses: Begin passes it on, and the device gets its target back.
    {
        CRenderToTexture uncleared;
        ASSERT_EQ(S_OK, uncleared.Create(m_pFake.get(), true, 8, 8, D3DFMT_X8R8G8B8, nullptr));
        m_pFake->Fail("Clear", D3DERR_INVALIDCALL);
        EXPECT_EQ(D3DERR_INVALIDCALL, uncleared.Begin(true));
        m_pFake->Heal("Clear");
        EXPECT_FALSE(uncleared.IsValid());
        // The saved surface must be released on this path too, or the reference would block the
        // reset at the end.
        EXPECT_EQ(nullptr, uncleared.m_pSavedTarget);
        CTestDevice::Get()->GetRenderTarget(0, &pCurrent);
        EXPECT_EQ(pBackBuffer, pCurrent);
        pCurrent->Release();
    }
    pBackBuffer->Release();

    // Both depth formats refused.
    m_pFake->Fail("CreateDepthStencilSurface", D3DERR_NOTAVAILABLE);
    CRenderToTexture depthless;
    // Fail hits D24S8 and the D16 fallback alike. The texture had no fault of its own, but a
    // target without the depth it was asked for gives it up as well.
    EXPECT_EQ(D3DERR_NOTAVAILABLE, depthless.Create(m_pFake.get(), true, 8, 8, D3DFMT_X8R8G8B8, nullptr));
    EXPECT_FALSE(depthless.IsValid());
    EXPECT_EQ(nullptr, depthless.m_pTexture);
    m_pFake->Heal("CreateDepthStencilSurface");
    // The back buffer was released above for this reset. The failed targets are still alive at
    // this point, so they must have let go of their surfaces on failure, not in their destructors.
    EXPECT_TRUE(ResetDevice()) << "nothing of the failed targets is left in the default pool";
}

TEST_F(RenderToTextureTest, OwnViewportUntilTheNextCreate)
{
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), false, 32, 32, D3DFMT_X8R8G8B8, nullptr));
    // Starts at (8, 4) and covers 16 x 8, well inside the 32 x 32 target.
    const D3DVIEWPORT9 part = {8, 4, 16, 8, 0.0f, 1.0f};
    target.SetViewport(part);
    ASSERT_EQ(S_OK, target.Begin(false));
    D3DVIEWPORT9 inside;
    CTestDevice::Get()->GetViewport(&inside);
    target.End();
    EXPECT_EQ(8u, inside.X);
    EXPECT_EQ(16u, inside.Width);
    // Creating again at the same size still puts the viewport back to the full target, so a caller
    // with its own viewport has to set it after each Create.
    ASSERT_EQ(S_OK, target.Create(m_pFake.get(), false, 32, 32, D3DFMT_X8R8G8B8, nullptr));
    EXPECT_EQ(0u, target.GetViewport()->X);
    EXPECT_EQ(32u, target.GetViewport()->Width);
}

TEST_F(RenderToTextureTest, SamplerRestrictionOnlyForNonPowerOfTwoTextures)
{
    CRenderToTexture target;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    const DWORD before = cache.GetSamplerState(2, D3DSAMP_ADDRESSU);
    // A target that was never created does here, as the call depends on the flag for odd sizes,
    // which starts out false.
    target.RestrictSampler(2);
    EXPECT_EQ(before, cache.GetSamplerState(2, D3DSAMP_ADDRESSU));
    // Set to something other than 0 first, so that the zero found at the end must come from
    // RestrictSampler. Wrap state 2 belongs to sampler 2.
    cache.SetRenderState(D3DRS_WRAP2, D3DWRAP_U);
    // Set by hand, which spares the test a device that accepts odd sizes. Textures with
    // conditional support for such sizes need clamped addressing, no mipmaps and no texture
    // wrapping, and the checks below follow that.
    target.m_bNonPowerOfTwo = true;
    target.RestrictSampler(2);
    for (D3DSAMPLERSTATETYPE state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
        EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), cache.GetSamplerState(2, state));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_NONE), cache.GetSamplerState(2, D3DSAMP_MINFILTER));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_NONE), cache.GetSamplerState(2, D3DSAMP_MIPFILTER));
    EXPECT_EQ(0u, cache.GetRenderState(D3DRS_WRAP2));
}

TEST(RenderTargetFormat, NamesAndTheFirstFormatTheDeviceRendersInto)
{
    const struct
    {
        D3DFORMAT format;
        const char* name;
    } names[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},   {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"}, {D3DFMT_V16U16, "D3DFMT_V16U16"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},       {D3DFMT_D16, "D3DFMT_D16"},         {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
        {D3DFMT_DXT3, "D3DFMT_DXT3"},         {D3DFMT_YUY2, "D3DFMT_YUY2"},       {D3DFMT_A2B10G10R10, "UNKNOWN FORMAT"},
        {D3DFMT_D24FS8, "UNKNOWN FORMAT"},
    };
    for (const auto& n : names)
        EXPECT_STREQ(n.name, GetD3DFormatName(n.format)) << n.format;

    FakeDirect3D direct3D;
    direct3D.m_Adapters.resize(1);
    // The adapter accepts just these two formats, so X8R8G8B8 is refused although it is the
    // display format in the same query.
    direct3D.m_Adapters[0].renderTargetFormats = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    EXPECT_TRUE(CanRenderToFormat(&direct3D, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5));
    EXPECT_FALSE(CanRenderToFormat(&direct3D, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8));
    EXPECT_FALSE(CanRenderToFormat(nullptr, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5));
    // Asks the real test device, so the two formats listed for the fake adapter have no part in
    // this result.
    EXPECT_EQ(D3DFMT_X8R8G8B8, ChooseRenderTargetFormat(CTestDevice::Get()));
}
