/*
 * Drives TextureMixer through a recording device laid over the real test device, so a test can
 * check the draw calls and validated states as well as the finished picture. The fixture makes two
 * source textures and a render target, and gives the recording device to the state manager. A test
 * then sets mode, offsets or speed, calls Render and looks at the recorded draws, the mixer's
 * vertices or the log. The global timer and the state manager are shared by all tests, so the
 * fixture sets the first and creates and deletes the second around each one.
 */
#include <Engine/Graphics/TextureMixer.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/Timer.h>

#include "DrawRecordingDevice.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The global clock steps only when told: every Render moves the mixer by one step.
const int s_DebugClock = (g_nDebugTimerMode = 1, 0);

// Fills a one-level texture by asking pColourOf for the A8R8G8B8 value of each texel. Returns null
// if the texture can't be created; otherwise the caller owns the reference and must release it.
IDirect3DTexture9* MakeTexture(UINT width, UINT height, DWORD (*pColourOf)(UINT x, UINT y))
{
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(CTestDevice::Get()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                                 nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Pitch counts bytes and may be larger than width * 4, so the row is found by byte
        // arithmetic and cast to DWORD afterwards.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = pColourOf(x, y);
        pTexture->UnlockRect(0);
    }
    return pTexture;
}

// Texture 1: a red ramp left to right with alpha rising the same way; texture 2: white
// and blue bands of 8 rows.
class TextureMixerTest : public ::testing::Test
{
protected:
    // The order matters: the device is reset before the recorder wraps it, and the recorder exists
    // before the state manager is given its pointer.
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new DrawRecordingDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        GetGlobalTimer()->SetSpeed(0.04f);
        // Alpha and red are x * 4, from 0 up to 252 at x = 63; green and blue stay at 0x20.
        m_pTexture1 = MakeTexture(64, 64, [](UINT x, UINT) -> DWORD { return (x * 4) << 24 | (x * 4) << 16 | 0x2020; });
        // y / 8 numbers the bands: rows 0 to 7 are band 0 and blue, rows 8 to 15 are band 1 and
        // white.
        m_pTexture2 = MakeTexture(64, 64, [](UINT, UINT y) -> DWORD { return (y / 8) % 2 ? 0xFFFFFFFFu : 0xFF0000FFu; });
        // A render target has to live in the default pool, and Direct3D 9 can't reset a device
        // while such a texture is still held, hence the release in TearDown.
        ASSERT_EQ(D3D_OK, CTestDevice::Get()->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                            D3DPOOL_DEFAULT, &m_pTarget, nullptr));
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stops SetUp early, so some of the pointers may
        // still be null.
        for (IDirect3DTexture9* pTexture : {m_pTexture1, m_pTexture2, m_pTarget})
            if (pTexture)
                pTexture->Release();
        // Deleted while m_pFake is still alive, as the manager was given its raw pointer; the
        // recorder goes later, with the fixture's members.
        CDeviceStateManager::DeleteInstance();
    }

    std::unique_ptr<DrawRecordingDevice> m_pFake;
    IDirect3DTexture9* m_pTexture1 = nullptr;
    IDirect3DTexture9* m_pTexture2 = nullptr;
    IDirect3DTexture9* m_pTarget = nullptr;
};
}

TEST_F(TextureMixerTest, ModeZeroModulatesBothTexturesInOnePass)
{
    TextureMixer mixer(m_pTexture1, m_pTexture2, m_pTarget);
    // Validation waits for the first Render, which also settles the technique.
    EXPECT_TRUE(mixer.NeedsValidation());
    ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    EXPECT_EQ(1u, mixer.GetTechnique());
    EXPECT_FALSE(mixer.NeedsValidation());
    ASSERT_EQ(1u, m_pFake->m_Draws.size());
    const DrawRecordingDevice::Draw& draw = m_pFake->m_Draws[0];
    EXPECT_EQ(static_cast<DWORD>(TextureMixer::FVF), draw.fvf);
    EXPECT_EQ(40u, draw.stride);
    EXPECT_EQ(m_pTexture1, draw.textures[0]);
    EXPECT_EQ(m_pTexture2, draw.textures[1]);
    ASSERT_EQ(1u, m_pFake->m_ValidatedStates.size());
    // ValidateDevice judges the states set at that moment, so its answer counts for the draw only
    // if both see the same states.
    EXPECT_EQ(m_pFake->m_ValidatedStates[0], draw.states) << "validated exactly as drawn";

    IDirect3DSurface9* pPicture = ReadTexture(CTestDevice::Get(), m_pTarget);
    ExpectPictureMatches(CTestDevice::Get(), pPicture, "MixerModulate.png", 2, 0);
    if (pPicture)
        pPicture->Release();

    // Just the draws are cleared. The list of validations keeps its one entry, so a size of 1
    // after the second Render means that none was added.
    m_pFake->m_Draws.clear();
    ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    EXPECT_EQ(1u, m_pFake->m_ValidatedStates.size()) << "validated once";
}

// With technique 1 refused, mode 0 falls back to technique 2, which draws texture 1 and then
// texture 2 in passes of their own, both bound to stage 0.
TEST_F(TextureMixerTest, ADeviceThatRefusesTheFirstTechniqueGetsTheTwoPassBlend)
{
    m_pFake->m_nRefusedValidations = 1;
    TextureMixer mixer(m_pTexture1, m_pTexture2, m_pTarget);
    {
        const CLogWatch log;
        ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
        EXPECT_EQ("TextureMixer: ValidateDevice on tech 1 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n",
                  log.Lines());
    }
    EXPECT_EQ(2u, mixer.GetTechnique());
    ASSERT_EQ(2u, m_pFake->m_Draws.size());
    // Validations: technique 1, then technique 2's two passes as they are drawn.
    ASSERT_EQ(3u, m_pFake->m_ValidatedStates.size());
    // Entry 0 belongs to the refused technique 1, so draw n is compared with validation n + 1.
    EXPECT_EQ(m_pFake->m_ValidatedStates[1], m_pFake->m_Draws[0].states);
    EXPECT_EQ(m_pFake->m_ValidatedStates[2], m_pFake->m_Draws[1].states);
    EXPECT_EQ(m_pTexture1, m_pFake->m_Draws[0].textures[0]);
    EXPECT_EQ(m_pTexture2, m_pFake->m_Draws[1].textures[0]);

    IDirect3DSurface9* pPicture = ReadTexture(CTestDevice::Get(), m_pTarget);
    ExpectPictureMatches(CTestDevice::Get(), pPicture, "MixerBlend.png", 2, 0);
    if (pPicture)
        pPicture->Release();

    // The fallback is remembered: the next frame doesn't try technique 1 again, so nothing more is
    // logged.
    const CLogWatch quiet;
    m_pFake->m_Draws.clear();
    ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    EXPECT_EQ(2u, m_pFake->m_Draws.size()) << "the blend on every frame";
    EXPECT_EQ("", quiet.Lines());
}

TEST_F(TextureMixerTest, ModesChooseTheirTechniques)
{
    const struct
    {
        unsigned mode;
        unsigned technique;
        size_t draws;
        // Compared only for cases with two draws; the zeros of mode 7, which ends up with
        // technique 1, are not used.
        DWORD sourceBlend, destinationBlend;
    } cases[] = {
        {1, 4, 2, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {2, 5, 2, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA},
        {7, 1, 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        TextureMixer mixer(m_pTexture1, m_pTexture2, m_pTarget);
        mixer.SetMode(c.mode);
        m_pFake->m_Draws.clear();
        ASSERT_EQ(S_OK, mixer.Render(m_pFake.get())) << c.mode;
        EXPECT_EQ(c.technique, mixer.GetTechnique()) << c.mode;
        ASSERT_EQ(c.draws, m_pFake->m_Draws.size()) << c.mode;
        if (c.draws == 2)
        {
            // The second pass blends texture 2 over texture 1 by the mix factor.
            const std::vector<DWORD>& states = m_pFake->m_Draws[1].states;
            // The blend states are read from the end of the recorded list: switch, source and
            // destination in the fourth, third and second last places. A state added at the end of
            // that list would shift them.
            const size_t blend = states.size() - 4;
            EXPECT_EQ(TRUE, states[blend]) << c.mode;
            EXPECT_EQ(c.sourceBlend, states[blend + 1]) << c.mode;
            EXPECT_EQ(c.destinationBlend, states[blend + 2]) << c.mode;
        }
    }

    // A mode whose technique is refused fails, and validates (and logs) again next time.
    m_pFake->m_nRefusedValidations = 10;
    // Ten refusals are more than two frames use up. Mode 1 has no fallback: the log names
    // technique 4 alone, and Render returns E_FAIL.
    TextureMixer refused(m_pTexture1, m_pTexture2, m_pTarget);
    refused.SetMode(1);
    for (int frame = 0; frame < 2; ++frame)
    {
        const CLogWatch log;
        EXPECT_EQ(E_FAIL, refused.Render(m_pFake.get()));
        EXPECT_EQ("TextureMixer: ValidateDevice on tech 4 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n",
                  log.Lines());
    }
}

// Without a target there are no vertices, yet setting an offset at that point must do no harm.
// Setting the target later is enough to make Render work, even with texture 2 still null.
TEST_F(TextureMixerTest, WithoutATargetThereIsNothingToDraw)
{
    TextureMixer mixer(m_pTexture1, nullptr, nullptr);
    EXPECT_EQ(E_FAIL, mixer.Render(m_pFake.get()));
    EXPECT_TRUE(mixer.GetVertices().empty());
    mixer.SetOffset1(0.25f, 0.0f);
    mixer.SetTarget(m_pTarget);
    ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    EXPECT_EQ(0u, m_pFake->Count("ValidateDevice")) << "without texture 2 every technique counts as valid";
    EXPECT_TRUE(mixer.ValidateTechnique3());
}

TEST_F(TextureMixerTest, CoordinatesScrollAndWrapBackByFive)
{
    TextureMixer mixer(m_pTexture1, m_pTexture2, m_pTarget);
    mixer.SetMoveSpeed1(D3DXVECTOR2(0.013f, 0.02f));
    // Ten seconds a frame move u by 10 * 0.013 = 0.13, so 31 frames are enough to pass 5.
    GetGlobalTimer()->SetSpeed(10.0f);
    for (int frame = 0; frame < 31; ++frame)
        ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    const float before = mixer.GetVertices()[1].u1;
    // Vertex 1 starts at u = 1 and reaches 1 + 4.03 = 5.03. The wrap comes with the next Render:
    // 5.03 + 0.13 - 5 = 0.16.
    EXPECT_NEAR(1.0f + 310 * 0.013f, before, 1e-3f) << "past 5 after 310 seconds";
    ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(mixer.GetVertices()[i].u1, 5.0f);
    EXPECT_NEAR(before + 0.13f - 5.0f, mixer.GetVertices()[1].u1, 1e-3f);
    EXPECT_NEAR(1.0f, mixer.GetVertices()[1].u2, 1e-6f) << "set 2 does not move";
    GetGlobalTimer()->SetSpeed(0.04f);

    // An offset puts set 1 back to 0 … 1 plus the offset; set 2 keeps its values.
    mixer.SetOffset2(0.5f, 0.5f);
    mixer.SetOffset1(0.25f, 0.0f);
    EXPECT_EQ(0.25f, mixer.GetVertices()[0].u1);
    EXPECT_EQ(1.25f, mixer.GetVertices()[1].u1);
    EXPECT_EQ(1.0f, mixer.GetVertices()[2].v1);
    EXPECT_EQ(1.5f, mixer.GetVertices()[2].u2);

    // A target of the same size keeps the coordinates; another size starts them again.
    mixer.SetTarget(m_pTarget);
    EXPECT_EQ(0.25f, mixer.GetVertices()[0].u1);
    IDirect3DTexture9* pSmaller = nullptr;
    ASSERT_EQ(D3D_OK, CTestDevice::Get()->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                        D3DPOOL_DEFAULT, &pSmaller, nullptr));
    // A new size rebuilds the vertices from the target's measures, which also drops the offset of
    // 0.25. Vertex 2 is the bottom right corner, so it holds the full width and height.
    mixer.SetTarget(pSmaller);
    EXPECT_EQ(0.0f, mixer.GetVertices()[0].u1);
    EXPECT_EQ(32.0f, mixer.GetVertices()[2].x);
    EXPECT_EQ(16.0f, mixer.GetVertices()[2].y);
    EXPECT_EQ(16u, mixer.m_Viewport.Height);
    pSmaller->Release();
}

// Reads the real device beneath the recorder after a Render. GetRenderTarget adds a reference at
// each call, so both pointers are released even though they are the same surface.
TEST_F(TextureMixerTest, RenderPutsTheDeviceBack)
{
    IDirect3DSurface9* pBackBuffer = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pBackBuffer);
    TextureMixer mixer(m_pTexture1, m_pTexture2, m_pTarget);
    ASSERT_EQ(S_OK, mixer.Render(m_pFake.get()));
    IDirect3DSurface9* pCurrent = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pCurrent);
    EXPECT_EQ(pBackBuffer, pCurrent);
    D3DVIEWPORT9 viewport;
    CTestDevice::Get()->GetViewport(&viewport);
    EXPECT_EQ(64u, viewport.Width);
    pCurrent->Release();
    pBackBuffer->Release();
    // Level 0 means that each save of the states during Render was matched by a restore.
    EXPECT_EQ(0u, CDeviceStateManager::Instance().GetSaveLevel());
}

TEST_F(TextureMixerTest, PreviewIsTwiceTheTargetRightOf600)
{
    IDirect3DTexture9* pWide = nullptr;
    ASSERT_EQ(D3D_OK, CTestDevice::Get()->CreateTexture(256, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                        D3DPOOL_DEFAULT, &pWide, nullptr));
    TextureMixer mixer(m_pTexture1, m_pTexture2, pWide);
    // Needs no Render beforehand. The target of 256 by 128 is shown at 512 by 256, so x runs from
    // 600 to 1112 and y ends at 256.
    mixer.DrawPreview(m_pFake.get());
    ASSERT_EQ(1u, m_pFake->m_Draws.size());
    const DrawRecordingDevice::Draw& draw = m_pFake->m_Draws[0];
    EXPECT_EQ(600.0f, draw.X(0));
    EXPECT_EQ(1112.0f, draw.X(1));
    EXPECT_EQ(256.0f, draw.Y(2));
    EXPECT_EQ(pWide, draw.textures[0]);
    EXPECT_EQ(2u, draw.primitives);
    pWide->Release();

    // The further blends draw one pass each.
    m_pFake->m_Draws.clear();
    // These two are called directly, without a mode or Render, and leave one recorded draw each;
    // the second must have texture 2 on stage 1.
    mixer.DrawTechnique3(m_pFake.get());
    mixer.DrawModulate2X(m_pFake.get());
    EXPECT_EQ(2u, m_pFake->m_Draws.size());
    EXPECT_EQ(m_pTexture2, m_pFake->m_Draws[1].textures[1]);
}
