/*
 * Drives CBrillianceBlur through a recording device that stands in front of the real one, so a
 * frame can be judged by the list of draws it issued or by the pixels it left. A frame runs Begin,
 * then the scene, then Render, between BeginScene and EndScene; the scene is cleared straight on
 * the real device, so it adds nothing to the recorded draws. The fixture binds the state cache to
 * the recorder before a glow is built and can swap in a small render target, which must be given
 * back before the next device reset.
 */
#include <Engine/Graphics/BrillianceBlur.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EngineGraphicsServices.h>

#include "DrawRecordingDevice.h"
#include "FakeDirect3D.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
const UINT TARGET_SIZE = 128;

// The glow over a 128 × 128 render target of its own with a depth surface, the scene
// a dark background with a white and a grey square.
class BrillianceBlurTest : public ::testing::Test
{
protected:
    // The real device is reset first, then wrapped, and the cache gets the wrapper, so state
    // changes and draws pass through the recorder. A failed reset ends SetUp here.
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new DrawRecordingDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        CEngineGraphicsServices::Install();
    }
    // Undoes SetUp in reverse. The recorder is a member and dies after this method, so the cache
    // does not outlive the device it was given.
    void TearDown() override
    {
        LeaveTarget();
        CEngineGraphicsServices::Uninstall();
        CDeviceStateManager::DeleteInstance();
    }

    // The two getters add a reference, which the members keep until LeaveTarget. A failing ASSERT
    // here leaves this helper but not the test that called it.
    void UseTarget()
    {
        IDirect3DDevice9* pDevice = CTestDevice::Get();
        pDevice->GetRenderTarget(0, &m_pBackBuffer);
        pDevice->GetDepthStencilSurface(&m_pBackDepth);
        ASSERT_EQ(D3D_OK, pDevice->CreateRenderTarget(TARGET_SIZE, TARGET_SIZE, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &m_pTarget, nullptr));
        ASSERT_EQ(D3D_OK, pDevice->CreateDepthStencilSurface(TARGET_SIZE, TARGET_SIZE, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                             &m_pDepth, nullptr));
        pDevice->SetRenderTarget(0, m_pTarget);
        pDevice->SetDepthStencilSurface(m_pDepth);
    }
    // Does nothing to the device when UseTarget was not called, since m_pBackBuffer is then null.
    // The old surfaces are bound again before the references go; default-pool surfaces still held
    // would make the next device reset fail.
    void LeaveTarget()
    {
        IDirect3DDevice9* pDevice = CTestDevice::Get();
        if (m_pBackBuffer)
        {
            pDevice->SetRenderTarget(0, m_pBackBuffer);
            pDevice->SetDepthStencilSurface(m_pBackDepth);
        }
        for (IDirect3DSurface9** ppSurface : {&m_pBackBuffer, &m_pBackDepth, &m_pTarget, &m_pDepth})
        {
            if (*ppSurface)
                (*ppSurface)->Release();
            *ppSurface = nullptr;
        }
    }

    // Dark grey, a white square at (16, 16) and a grey one (0x60) at (72, 72), 40 wide.
    static void DrawScene()
    {
        IDirect3DDevice9* pDevice = CTestDevice::Get();
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
        // Right and bottom are exclusive: 56 - 16 gives the 40 pixels.
        const D3DRECT white = {16, 16, 56, 56};
        pDevice->Clear(1, &white, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
        const D3DRECT grey = {72, 72, 112, 112};
        pDevice->Clear(1, &grey, D3DCLEAR_TARGET, 0xFF606060, 1.0f, 0);
    }

    // The target is not lockable, so its pixels are copied to a system memory surface of the same
    // size and format. The caller releases the result, which is null when the creation or the copy
    // failed.
    IDirect3DSurface9* ReadTarget()
    {
        IDirect3DSurface9* pCopy = nullptr;
        CTestDevice::Get()->CreateOffscreenPlainSurface(TARGET_SIZE, TARGET_SIZE, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
        if (pCopy && FAILED(CTestDevice::Get()->GetRenderTargetData(m_pTarget, pCopy)))
        {
            pCopy->Release();
            pCopy = nullptr;
        }
        return pCopy;
    }

    // One frame: Begin, the scene, Render.
    HRESULT Frame(CBrillianceBlur& glow)
    {
        CTestDevice::Get()->BeginScene();
        // The first failure is what the caller gets. EndScene follows either way, so a failed
        // frame does not leave the scene open for the next one.
        HRESULT hr = glow.Begin();
        if (SUCCEEDED(hr))
        {
            DrawScene();
            hr = glow.Render(1.0f, 1.0f, 1.0f, 1.0f);
        }
        CTestDevice::Get()->EndScene();
        return hr;
    }

    std::unique_ptr<DrawRecordingDevice> m_pFake;
    IDirect3DSurface9* m_pBackBuffer = nullptr;
    IDirect3DSurface9* m_pBackDepth = nullptr;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
};
}

TEST_F(BrillianceBlurTest, EachPassDrawsARampOfShiftedCopies)
{
    UseTarget();
    CBrillianceBlur glow(m_pFake.get(), false, false, 0);
    ASSERT_TRUE(glow.IsValid());
    // The alpha climbs from 5 to 50 over 5 steps, 9 a step: step 5 gives 5, step 1 gives 5 + 4 × 9
    // = 41, and the unshifted copy gets 50.
    EXPECT_EQ(5, glow.GetPassAlpha(5));
    EXPECT_EQ(41, glow.GetPassAlpha(1));
    m_pFake->m_Draws.clear();
    ASSERT_EQ(S_OK, Frame(glow));
    // Down-scaling, two passes of 2 × 5 + 1 copies, two composite draws.
    ASSERT_EQ(1u + 11u + 11u + 2u, m_pFake->m_Draws.size());
    // Copies come in pairs from the outermost inwards, 2 pixels a step: 5 × 2 = 10 first, the
    // unshifted copy last.
    const int offsets[11] = {10, -10, 8, -8, 6, -6, 4, -4, 2, -2, 0};
    const int alphas[11] = {5, 5, 14, 14, 23, 23, 32, 32, 41, 41, 50};
    for (int i = 0; i < 11; ++i)
    {
        // Draw 0 is the down-scaling, 1 to 11 the horizontal pass, 12 to 22 the vertical one, 23
        // and 24 the composite.
        const DrawRecordingDevice::Draw& horizontal = m_pFake->m_Draws[1 + i];
        const DrawRecordingDevice::Draw& vertical = m_pFake->m_Draws[12 + i];
        // The half pixel lines texels up with pixel centres in Direct3D 9. For i = 0 the left edge
        // is 10 - 0.5 = 9.5 and the right edge 511 + 10 - 0.5 = 520.5.
        EXPECT_EQ(offsets[i] - 0.5f, horizontal.X(0)) << i;
        EXPECT_EQ(-0.5f, horizontal.Y(0)) << i;
        EXPECT_EQ(511 + offsets[i] - 0.5f, horizontal.X(2)) << i;
        EXPECT_EQ(offsets[i] - 0.5f, vertical.Y(0)) << i;
        EXPECT_EQ(-0.5f, vertical.X(0)) << i;
        EXPECT_EQ(static_cast<DWORD>(alphas[i]) << 24, horizontal.textureFactor) << i;
        // With ONE as destination blend the copies add up instead of replacing each other.
        EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), horizontal.destinationBlend) << i;
    }
    // Without a selector the passes read the down-scaled scene itself.
    EXPECT_EQ(glow.m_pSelectionSource->GetTexture(), m_pFake->m_Draws[1].textures[0]);
    EXPECT_EQ(glow.m_pHorizontalTexture->GetTexture(), m_pFake->m_Draws[12].textures[0]);
    EXPECT_EQ(glow.GetSceneTexture(), m_pFake->m_Draws[0].textures[0]);
    EXPECT_EQ(510.5f, m_pFake->m_Draws[0].X(2)) << "511, not 512";

    // The third value is the step count; -3 is taken as 1, which leaves 2 × 1 + 1 = 3 copies a
    // pass.
    glow.SetParams(5, 50, -3, 2, 100);
    m_pFake->m_Draws.clear();
    ASSERT_EQ(S_OK, Frame(glow));
    EXPECT_EQ(1u + 3u + 3u + 2u, m_pFake->m_Draws.size()) << "steps of 0 or less become 1";
}

TEST_F(BrillianceBlurTest, CompositesCopyOrAddTheScene)
{
    UseTarget();
    for (bool additive : {false, true})
    {
        CBrillianceBlur glow(m_pFake.get(), additive, false, 0);
        m_pFake->m_Draws.clear();
        ASSERT_EQ(S_OK, Frame(glow));
        // The composite is the end of the frame: the scene first, the glow over it.
        const DrawRecordingDevice::Draw& scene = m_pFake->m_Draws[m_pFake->m_Draws.size() - 2];
        const DrawRecordingDevice::Draw& result = m_pFake->m_Draws.back();
        EXPECT_EQ(glow.GetSceneTexture(), scene.textures[0]);
        EXPECT_EQ(glow.GetResultTexture(), result.textures[0]);
        EXPECT_EQ(static_cast<float>(TARGET_SIZE) - 0.5f, result.X(2)) << "the whole target";
        EXPECT_EQ(255u << 24, scene.textureFactor);
        EXPECT_EQ(100u << 24, result.textureFactor);
        // Without blending the scene overwrites the target; in additive mode it is added to what
        // the target already holds.
        EXPECT_EQ(additive ? TRUE : FALSE, static_cast<BOOL>(scene.alphaBlend)) << additive;
        // INVSRCALPHA fades the scene by the glow's alpha before the glow goes on top; ONE keeps
        // the scene at full strength.
        EXPECT_EQ(static_cast<DWORD>(additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA), result.destinationBlend);
        EXPECT_EQ(static_cast<DWORD>(TRUE), result.alphaBlend);
    }
}

TEST_F(BrillianceBlurTest, GlowFormatIsTheFirstRenderableOrTheTargets)
{
    FakeDirect3D direct3D;
    direct3D.m_Adapters.resize(1);
    m_pFake->m_pDirect3D = &direct3D;
    // R5G6B5 stands first in the lists, yet another format wins where there is one, so the glow's
    // own order of preference decides. With nothing renderable it falls back to the format of the
    // target.
    const struct
    {
        std::vector<D3DFORMAT> renderable;
        D3DFORMAT glow;
    } cases[] = {
        {{D3DFMT_R5G6B5, D3DFMT_A8R8G8B8}, D3DFMT_A8R8G8B8},
        {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, D3DFMT_X1R5G5B5},
        {{D3DFMT_R5G6B5}, D3DFMT_R5G6B5},
        {{}, D3DFMT_X8R8G8B8},
    };
    for (const auto& c : cases)
    {
        direct3D.m_Adapters[0].renderTargetFormats = c.renderable;
        CBrillianceBlur glow(m_pFake.get(), false, false, 256);
        EXPECT_EQ(c.glow, glow.GetGlowFormat()) << c.renderable.size();
        EXPECT_EQ(256u, glow.m_pSceneTexture->GetWidth());
        EXPECT_EQ(D3DFMT_X8R8G8B8, glow.m_pSelectionSource->GetFormat());
    }
    // The fake lives on this test's stack, so the recorder must let go of it before the test
    // returns.
    m_pFake->m_pDirect3D = nullptr;
}

TEST_F(BrillianceBlurTest, AFailedTargetChangeEndsTheGlowForGood)
{
    UseTarget();
    CBrillianceBlur glow(m_pFake.get(), false, true, 0);
    CTestDevice::Get()->BeginScene();
    ASSERT_EQ(S_OK, glow.Begin());
    DrawScene();
    // Armed between Begin and Render, so that Render is the call that meets the failure.
    m_pFake->Fail("SetRenderTarget", D3DERR_INVALIDCALL);
    {
        const CLogWatch log;
        EXPECT_EQ(D3DERR_INVALIDCALL, glow.Render(1, 1, 1, 1));
        EXPECT_NE(std::string::npos, log.Lines().find("BrillianceBlur.cpp, line ")) << log.Lines();
    }
    // The device works again from here on, so the E_FAIL results below come from the glow's own
    // remembered state.
    m_pFake->Heal("SetRenderTarget");
    CTestDevice::Get()->EndScene();
    const CLogWatch quiet;
    EXPECT_EQ(E_FAIL, glow.Begin());
    EXPECT_EQ(E_FAIL, glow.Render(1, 1, 1, 1));
    glow.SetParams(1, 2, 3, 4, 5);
    EXPECT_EQ(5, glow.m_nStartAlpha) << "ignored while not valid";
    EXPECT_EQ("", quiet.Lines());

    // Fails during construction only; healing right after shows that the object stays unusable
    // without a further device error.
    m_pFake->Fail("GetRenderTarget", D3DERR_INVALIDCALL);
    CBrillianceBlur blind(m_pFake.get(), false, true, 0);
    m_pFake->Heal("GetRenderTarget");
    EXPECT_FALSE(blind.IsValid());
    EXPECT_EQ(nullptr, blind.m_pSceneTexture.get()) << "no texture is made";
    EXPECT_EQ(nullptr, blind.GetSelector());
}

TEST_F(BrillianceBlurTest, TargetsAreMadeAgainAfterAReset)
{
    // UseTarget is left out on purpose: default-pool surfaces held by the fixture would stop the
    // device from resetting.
    CBrillianceBlur glow(m_pFake.get(), true, true, 0);
    CTestDevice::Get()->BeginScene();
    ASSERT_EQ(S_OK, glow.Begin());
    ASSERT_EQ(S_OK, glow.Render(1, 1, 1, 1));
    CTestDevice::Get()->EndScene();
    IDirect3DTexture9* pThreshold = glow.GetSelector()->GetThresholdTexture()->GetTexture();
    D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
    ASSERT_TRUE(CDeviceStateManager::Instance().ResetDevice(parameters));
    // The reset releases the default-pool texture and does not make it again by itself; that is
    // left to the next frame.
    EXPECT_EQ(nullptr, glow.m_pGlowTexture->m_pTexture);
    EXPECT_EQ(pThreshold, glow.GetSelector()->GetThresholdTexture()->GetTexture()) << "managed: kept";
    CTestDevice::Get()->BeginScene();
    EXPECT_EQ(S_OK, glow.Begin());
    EXPECT_EQ(S_OK, glow.Render(1, 1, 1, 1));
    CTestDevice::Get()->EndScene();
}

TEST_F(BrillianceBlurTest, OnlyTheBrightSquareGlows)
{
    UseTarget();
    {
        CBrillianceBlur glow(m_pFake.get(), false, true, 0);
        ASSERT_NE(nullptr, glow.GetSelector());
        // Copies 8 pixels apart in the 512 × 512 glow, strongly composited: a halo that shows.
        glow.SetParams(5, 50, 5, 8, 200);
        ASSERT_EQ(S_OK, Frame(glow));
        IDirect3DSurface9* pPicture = ReadTarget();
        ExpectPictureMatches(CTestDevice::Get(), pPicture, "GlowSelected.png", 3, 20);
        if (pPicture)
            pPicture->Release();
    }
    {
        CBrillianceBlur glow(m_pFake.get(), true, false, 0);
        // The additive composite adds to the target, so the picture of the first glow has to be
        // wiped to black first.
        CTestDevice::Get()->ColorFill(m_pTarget, nullptr, 0xFF000000);
        ASSERT_EQ(S_OK, Frame(glow));
        IDirect3DSurface9* pPicture = ReadTarget();
        ExpectPictureMatches(CTestDevice::Get(), pPicture, "GlowAdditive.png", 3, 20);
        if (pPicture)
            pPicture->Release();
    }
}
