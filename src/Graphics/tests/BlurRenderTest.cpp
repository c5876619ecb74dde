#include <Engine/Graphics/BlurRender.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "DrawRecordingDevice.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// A size × size managed texture of the format: the colour inside the square from..to (in
// both axes, the end excluded), the background outside.
IDirect3DTexture9* SquareTexture(UINT size, UINT from, UINT to, D3DFORMAT format = D3DFMT_X8R8G8B8,
                                 DWORD colour = 0xFFFFFFFF, DWORD background = 0xFF000000)
{
    IDirect3DTexture9* pTexture = nullptr;
    D3DLOCKED_RECT locked;
    if (FAILED(CTestDevice::Get()->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &pTexture, nullptr)) ||
        FAILED(pTexture->LockRect(0, &locked, nullptr, 0)))
        return pTexture;
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                x >= from && x < to && y >= from && y < to ? colour : background;
    pTexture->UnlockRect(0);
    return pTexture;
}

// A size × size picture of texels of a fixed pseudo-random sequence; within the square from..to
// of both axes only when from < to, with the colour outside.
IDirect3DTexture9* NoiseTexture(UINT size, UINT from = 0, UINT to = 0, DWORD outside = 0xFFFF00FF)
{
    IDirect3DTexture9* pTexture = SquareTexture(size, from, to, D3DFMT_X8R8G8B8, 0, outside);
    D3DLOCKED_RECT locked;
    if (!pTexture || FAILED(pTexture->LockRect(0, &locked, nullptr, 0)))
        return pTexture;
    uint32_t state = 12345;
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
        {
            state = state * 1664525u + 1013904223u;
            if (from >= to || (x >= from && x < to && y >= from && y < to))
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    0xFF000000 | (state >> 8);
        }
    pTexture->UnlockRect(0);
    return pTexture;
}

// The pixels of level 0 of a render-target texture, row by row.
std::vector<DWORD> TexturePixels(IDirect3DTexture9* pTexture)
{
    std::vector<DWORD> pixels;
    IDirect3DSurface9* pPicture = ReadTexture(CTestDevice::Get(), pTexture);
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (pPicture && SUCCEEDED(pPicture->GetDesc(&desc)) &&
        SUCCEEDED(pPicture->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                pixels.push_back(reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                                y * locked.Pitch)[x] & 0xFFFFFF);
        pPicture->UnlockRect();
    }
    if (pPicture)
        pPicture->Release();
    return pixels;
}

// The blur on the real device behind a recording one, with a 64 × 64 source: a white
// square of 16 × 16 in the middle of black.
class BlurRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new DrawRecordingDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        m_pSource = SquareTexture(64, 24, 40);
        ASSERT_NE(nullptr, m_pSource);
        std::srand(7);
    }
    void TearDown() override
    {
        if (m_pSource)
            m_pSource->Release();
        CDeviceStateManager::DeleteInstance();
    }

    // Draws counted by their texture-coordinate sets.
    unsigned DrawsWithSets(int sets) const
    {
        unsigned count = 0;
        for (const auto& draw : m_pFake->m_Draws)
            if (((draw.fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) == static_cast<DWORD>(sets))
                ++count;
        return count;
    }

    std::unique_ptr<DrawRecordingDevice> m_pFake;
    IDirect3DTexture9* m_pSource = nullptr;
};

// What a blurred spot weighs and how far it spreads, read from the picture: the brightness
// summed over the green channel, and the variance about its centre in both axes together.
struct Spot
{
    double weight = 0.0;
    double spread = 0.0;
};

Spot MeasureSpot(IDirect3DTexture9* pTexture)
{
    Spot spot;
    IDirect3DSurface9* pPicture = ReadTexture(CTestDevice::Get(), pTexture);
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (!pPicture || FAILED(pPicture->GetDesc(&desc)) || FAILED(pPicture->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        if (pPicture)
            pPicture->Release();
        return spot;
    }
    double sum = 0, x = 0, y = 0, xx = 0, yy = 0;
    for (UINT row = 0; row < desc.Height; ++row)
        for (UINT column = 0; column < desc.Width; ++column)
        {
            const DWORD pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                               row * locked.Pitch)[column];
            const double value = static_cast<double>((pixel >> 8) & 0xFF);
            sum += value;
            x += value * column;
            y += value * row;
            xx += value * column * column;
            yy += value * row * row;
        }
    pPicture->UnlockRect();
    pPicture->Release();
    if (sum > 0)
    {
        spot.weight = sum / 255.0;
        spot.spread = xx / sum - (x / sum) * (x / sum) + yy / sum - (y / sum) * (y / sum);
    }
    return spot;
}
}

TEST_F(BlurRenderTest, LevelsGrowPassesAndTapsThenTheRadius)
{
    CRandomBlur blur(m_pFake.get(), m_pSource, 0, 0, false);
    const struct
    {
        int level;
        int passes, taps;
        float radius;
    } cases[] = {
        {-2, 0, 0, 0.0f}, {0, 0, 0, 0.0f}, {1, 1, 0, 0.000001f}, {2, 2, 1, 0.000001f}, {3, 3, 2, 0.000001f},
        {4, 4, 3, 0.000001f}, {5, 5, 4, 0.000001f}, {7, 5, 4, 0.000201f},
    };
    for (const auto& c : cases)
    {
        blur.SetLevel(c.level);
        EXPECT_EQ(c.passes, blur.GetPasses()) << c.level;
        EXPECT_EQ(c.taps, blur.GetTaps()) << c.level;
        EXPECT_NEAR(c.radius, blur.GetRadius(), 1e-9f) << c.level;
    }
    blur.SetParams(-3, 2, 0.5f);
    EXPECT_EQ(0, blur.GetPasses());
    EXPECT_EQ(2, blur.GetTaps());
    EXPECT_EQ(m_pSource, blur.Render()) << "no passes: the blur is off";
}

TEST_F(BlurRenderTest, OffGivesTheSourceAndLeavesTheDeviceAlone)
{
    CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
    ASSERT_TRUE(blur.IsValid());
    for (int level : {0, 1})
    {
        blur.SetLevel(level);
        m_pFake->m_Draws.clear();
        EXPECT_EQ(m_pSource, blur.Render()) << level;
        EXPECT_TRUE(m_pFake->m_Draws.empty());
    }
    EXPECT_EQ(0u, m_pFake->Count("CreateTexture")) << "its targets are made on first use";

    CRandomBlur sourceless(m_pFake.get(), nullptr, 64, false);
    EXPECT_FALSE(sourceless.IsValid());
    EXPECT_EQ(nullptr, sourceless.Render());
}

TEST_F(BlurRenderTest, PassesPingPongBetweenTheTwoTargets)
{
    IDirect3DSurface9* pBackBuffer = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pBackBuffer);
    CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
    blur.SetLevel(2);
    m_pFake->m_Draws.clear();
    IDirect3DTexture9* pResult = blur.Render();
    ASSERT_NE(nullptr, pResult);
    EXPECT_EQ(blur.GetTarget(1)->GetTexture(), pResult) << "2 passes end in target 1";
    ASSERT_EQ(2u, m_pFake->m_Draws.size()) << "2 passes of 1 tap";
    EXPECT_EQ(m_pSource, m_pFake->m_Draws[0].textures[0]);
    EXPECT_EQ(blur.GetTarget(0)->GetTexture(), m_pFake->m_Draws[1].textures[0]);
    EXPECT_TRUE(blur.IsResultCurrent());
    blur.Invalidate();
    EXPECT_FALSE(blur.IsResultCurrent());

    blur.SetParams(5, 4, 0.000201f);
    EXPECT_EQ(blur.GetTarget(0)->GetTexture(), blur.Render()) << "5 passes end in target 0";
    IDirect3DSurface9* pCurrent = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pCurrent);
    EXPECT_EQ(pBackBuffer, pCurrent) << "the render target is put back";
    pCurrent->Release();
    pBackBuffer->Release();
}

TEST_F(BlurRenderTest, TapsAreDrawnAsManyAsTheStagesAllowAtOnce)
{
    const struct
    {
        DWORD stages;
        unsigned multi, single;
        int sets;
    } cases[] = {{3, 1, 1, 3}, {1, 0, 4, 0}, {4, 1, 0, 4}, {8, 1, 0, 8}};
    for (const auto& c : cases)
    {
        m_pFake->m_nTextureStages = c.stages;
        CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
        blur.SetParams(1, 4, 0.01f);
        m_pFake->m_Draws.clear();
        ASSERT_NE(nullptr, blur.Render());
        if (c.multi)
        {
            EXPECT_EQ(c.multi, DrawsWithSets(c.sets)) << c.stages << " stages";
        }
        EXPECT_EQ(c.single, DrawsWithSets(1) - (c.sets == 1 ? c.multi : 0)) << c.stages << " stages";
        EXPECT_EQ(c.multi + c.single, m_pFake->m_Draws.size()) << c.stages << " stages";
    }

    m_pFake->m_nTextureStages = 9;
    CRandomBlur wide(m_pFake.get(), m_pSource, 64, false);
    wide.SetParams(2, 4, 0.01f);
    const CLogWatch log;
    wide.Render();
    EXPECT_EQ("CRandomBlur::GetTextureFVF bad texture count 9.\nCRandomBlur::GetTextureFVF bad texture count 9.\n",
              log.Lines())
        << "once a multi-tap draw";
}

TEST_F(BlurRenderTest, ALevelsKernelIsDrawnInFewerPassesOfMoreTaps)
{
    // From the threshold on, a level's 5 passes of 4 taps are drawn in as many draws of as many
    // taps as the stages sum (8 at most), never with more taps in all; below it, and for
    // explicit passes, the passes are drawn as they are.
    const struct
    {
        DWORD stages;
        int level;
        int passes, taps;
    } cases[] = {
        {8, 10, 2, 8}, {8, 7, 2, 8}, {6, 10, 3, 6}, {4, 10, 5, 4}, {2, 10, 5, 4}, {8, 3, 3, 2}, {8, 4, 4, 3},
    };
    for (const auto& c : cases)
    {
        m_pFake->m_nTextureStages = c.stages;
        CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
        blur.SetLevel(c.level);
        EXPECT_EQ(5 * (c.level >= 5) + c.level * (c.level < 5), blur.GetPasses()) << "the level's own passes";
        const CRandomBlur::DrawPlan plan = blur.GetDrawPlan();
        EXPECT_EQ(c.passes, plan.passes) << c.stages << " stages, level " << c.level;
        EXPECT_EQ(c.taps, plan.taps) << c.stages << " stages, level " << c.level;
        m_pFake->m_Draws.clear();
        IDirect3DTexture9* pResult = blur.Render();
        EXPECT_EQ(blur.GetTarget((c.passes + 1) % 2)->GetTexture(), pResult) << "the last pass's target";
        const int drawsPerPass = (c.taps + static_cast<int>(c.stages) - 1) / static_cast<int>(c.stages);
        EXPECT_EQ(static_cast<size_t>(c.passes * drawsPerPass), m_pFake->m_Draws.size())
            << c.stages << " stages, level " << c.level;
    }

    m_pFake->m_nTextureStages = 8;
    CRandomBlur given(m_pFake.get(), m_pSource, 64, false);
    given.SetLevel(10);
    given.SetParams(5, 4, given.GetRadius());
    EXPECT_EQ(5, given.GetDrawPlan().passes) << "explicit passes are drawn as given";
    EXPECT_EQ(given.GetRadius(), given.GetDrawPlan().radius);
}

TEST_F(BlurRenderTest, FewerPassesSpreadASpotAsFarAsTheLevelsPasses)
{
    // A 4 x 4 white block in a 128 x 128 picture, blurred at level 105 (1.3 texels a tap): once
    // as the level's 5 passes of 4 taps (a device of 4 stages), once in 2 passes of 8 taps. The
    // spot's variance is the block's plus the kernel's, so the two must spread alike; unscaled
    // taps would spread it half as far.
    IDirect3DTexture9* pBlock = SquareTexture(128, 62, 66);
    ASSERT_NE(nullptr, pBlock);
    // The linear filtering the player sets for every stage; the taps fall between texels.
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        cache.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        cache.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }

    Spot spots[2];
    for (int merged = 0; merged < 2; ++merged)
    {
        m_pFake->m_nTextureStages = merged ? 8 : 4;
        std::srand(3);
        CRandomBlur blur(m_pFake.get(), pBlock, 128, false);
        blur.SetLevel(105);
        ASSERT_EQ(merged ? 2 : 5, blur.GetDrawPlan().passes);
        spots[merged] = MeasureSpot(blur.Render());
    }
    pBlock->Release();
    const double blockSpread = 2.0 * (16.0 - 1.0) / 12.0;
    const double levelKernel = spots[0].spread - blockSpread;
    const double mergedKernel = spots[1].spread - blockSpread;
    EXPECT_GT(levelKernel, 8.0) << "the level blurs by some texels";
    EXPECT_NEAR(levelKernel, mergedKernel, 0.08 * levelKernel);
    // The taps' weights round up to 64/255 and 32/255: the level's passes brighten by 2 %, the
    // merged ones by 1 %.
    EXPECT_NEAR(16.0 * 1.0197, spots[0].weight, 0.25);
    EXPECT_NEAR(16.0 * 1.0078, spots[1].weight, 0.25);
}

TEST_F(BlurRenderTest, APassOfOneDrawIsClearedAndAddedOnlyWhereTheTargetKeepsAlpha)
{
    // Into a target without alpha, black plus one draw is that draw: no clear and no adding.
    // Into one with alpha the clear's opaque alpha must stay under the draws, and a pass of
    // several draws adds them up wherever it goes.
    IDirect3DTexture9* pAlphaSource = SquareTexture(64, 0, 64, D3DFMT_A8R8G8B8, 0x40808080);
    ASSERT_NE(nullptr, pAlphaSource);
    const struct
    {
        bool alpha;
        DWORD stages;
        int taps;
        size_t clears;
    } cases[] = {
        {false, 8, 4, 0}, {false, 8, 8, 0}, {false, 8, 1, 0}, {false, 3, 4, 2}, {true, 8, 4, 2}, {true, 8, 1, 2},
    };
    for (const auto& c : cases)
    {
        m_pFake->m_nTextureStages = c.stages;
        CRandomBlur blur(m_pFake.get(), c.alpha ? pAlphaSource : m_pSource, 64, false);
        blur.SetParams(2, c.taps, 0.01f);
        m_pFake->ClearCalls();
        m_pFake->m_Draws.clear();
        IDirect3DTexture9* pResult = blur.Render();
        ASSERT_NE(nullptr, pResult);
        EXPECT_EQ(c.clears, m_pFake->Count("Clear")) << (c.alpha ? "alpha, " : "") << c.taps << " taps";
        for (const auto& draw : m_pFake->m_Draws)
            EXPECT_EQ(c.clears ? TRUE : FALSE, draw.alphaBlend) << (c.alpha ? "alpha, " : "") << c.taps << " taps";
        if (c.alpha)
        {
            IDirect3DSurface9* pPicture = ReadTexture(CTestDevice::Get(), pResult);
            ASSERT_NE(nullptr, pPicture);
            D3DLOCKED_RECT picture;
            ASSERT_EQ(D3D_OK, pPicture->LockRect(&picture, nullptr, D3DLOCK_READONLY));
            EXPECT_EQ(0xFFu, static_cast<const DWORD*>(picture.pBits)[32 * picture.Pitch / 4 + 32] >> 24)
                << "the blurred picture stays opaque";
            pPicture->UnlockRect();
            pPicture->Release();
        }
    }
    pAlphaSource->Release();
}

TEST_F(BlurRenderTest, AUsedRectangleIsBlurredAsTheWholePictureWouldBe)
{
    // The used part of a blur of noise equals that part of the whole blur, though the source
    // outside the read rectangle is another colour: the passes read nothing beyond it, and draw
    // only inside the scissor rectangle each needs. Level 205 reaches about 2.6 texels a tap.
    const CRandomBlur::UvRect used = {0.25f, 0.3f, 0.6f, 0.55f};
    const UINT size = 128;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        cache.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        cache.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    IDirect3DTexture9* pNoise = NoiseTexture(size);
    ASSERT_NE(nullptr, pNoise);
    std::srand(5);
    CRandomBlur whole(m_pFake.get(), pNoise, size, false);
    whole.SetLevel(205);
    const std::vector<DWORD> expected = TexturePixels(whole.Render());

    std::srand(5);
    CRandomBlur part(m_pFake.get(), pNoise, size, false);
    part.SetLevel(205);
    part.SetUsedRect(&used);
    const CRandomBlur::UvRect read = part.GetReadRect();
    EXPECT_LT(read.left, used.left - 2.0f / size) << "the taps reach outside the used part";
    EXPECT_GT(read.bottom, used.bottom + 2.0f / size);
    EXPECT_GE(read.left, 0.0f);
    EXPECT_LE(read.right, 1.0f);
    // The same noise within the read rectangle (widened to whole texels), magenta around it.
    const UINT from = static_cast<UINT>(std::floor(std::min(read.left, read.top) * size));
    const UINT to = static_cast<UINT>(std::ceil(std::max(read.right, read.bottom) * size));
    IDirect3DTexture9* pFramed = NoiseTexture(size, from, to);
    part.SetSource(pFramed);
    m_pFake->ClearCalls();
    const std::vector<DWORD> drawn = TexturePixels(part.Render());
    EXPECT_EQ(2u, m_pFake->Count("SetScissorRect")) << "each of the 2 passes keeps to its rectangle";
    ASSERT_EQ(expected.size(), drawn.size());
    unsigned differing = 0;
    for (UINT y = static_cast<UINT>(used.top * size); y < static_cast<UINT>(used.bottom * size); ++y)
        for (UINT x = static_cast<UINT>(used.left * size); x < static_cast<UINT>(used.right * size); ++x)
            differing += expected[y * size + x] != drawn[y * size + x];
    EXPECT_EQ(0u, differing) << "pixels of the used part that differ from the whole blur";

    // Nothing used, nothing drawn: the last result stays.
    const CRandomBlur::UvRect none = {0.5f, 0.5f, 0.5f, 0.9f};
    part.SetUsedRect(&none);
    m_pFake->m_Draws.clear();
    EXPECT_EQ(part.GetTarget(1)->GetTexture(), part.Render());
    EXPECT_TRUE(m_pFake->m_Draws.empty());
    pFramed->Release();
    pNoise->Release();
}

TEST_F(BlurRenderTest, TheOffsetTableIsGaussian)
{
    CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
    const auto& table = CRandomBlur::GetSampleTable();
    ASSERT_EQ(10000u, table.size());
    double sum = 0, squares = 0;
    for (const auto& sample : table)
    {
        ASSERT_TRUE(std::isfinite(sample.first) && std::isfinite(sample.second));
        sum += sample.first + sample.second;
        squares += sample.first * sample.first + sample.second * sample.second;
    }
    const double mean = sum / 20000.0;
    EXPECT_NEAR(0.0, mean, 0.05);
    EXPECT_NEAR(1.0, squares / 20000.0 - mean * mean, 0.1);
    const auto first = table.front();
    CRandomBlur another(m_pFake.get(), m_pSource, 64, false);
    EXPECT_NE(first, CRandomBlur::GetSampleTable().front()) << "every blur draws the table again";
}

TEST_F(BlurRenderTest, AFailedPassMakesTheBlurInvalidForGood)
{
    CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
    blur.SetLevel(3);
    m_pFake->Fail("SetRenderTarget", D3DERR_INVALIDCALL);
    const CLogWatch log;
    EXPECT_EQ(nullptr, blur.Render());
    m_pFake->Heal("SetRenderTarget");
    EXPECT_NE(std::string::npos, log.Lines().find("BlurRender.cpp, line ")) << log.Lines();
    EXPECT_FALSE(blur.IsValid());
    EXPECT_EQ(nullptr, blur.Render());

    // A pass viewport the device refuses is logged with both sizes and reported, though
    // the device takes the viewport put back afterwards.
    CRandomBlur other(m_pFake.get(), m_pSource, 32, false);
    other.SetLevel(3);
    m_pFake->m_nRefusedViewportWidth = 32;
    const CLogWatch viewportLog;
    EXPECT_EQ(nullptr, other.Render());
    m_pFake->m_nRefusedViewportWidth = 0;
    EXPECT_NE(std::string::npos, viewportLog.Lines().find("ViewPort.W = 32, ViewPort.H = 32 \n Texture.W = 64,  "
                                                         "Texture.H = 64 \n"))
        << viewportLog.Lines();
    EXPECT_FALSE(other.IsValid());
    D3DVIEWPORT9 viewport;
    CTestDevice::Get()->GetViewport(&viewport);
    EXPECT_EQ(64u, viewport.Width) << "the device's viewport is put back";
    EXPECT_EQ(nullptr, other.Render());
}

TEST_F(BlurRenderTest, TargetsAreGivenBackBeforeAResetAndMadeAgain)
{
    CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
    blur.SetLevel(3);
    ASSERT_NE(nullptr, blur.Render());
    D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
    ASSERT_TRUE(CDeviceStateManager::Instance().ResetDevice(parameters));
    EXPECT_EQ(nullptr, blur.GetTarget(0)->m_pTexture);
    EXPECT_NE(nullptr, blur.Render());
}

TEST_F(BlurRenderTest, ASquareBlursIntoASoftSpot)
{
    CRandomBlur blur(m_pFake.get(), m_pSource, 64, false);
    blur.SetParams(3, 8, 0.03f);
    IDirect3DTexture9* pResult = blur.Render();
    ASSERT_NE(nullptr, pResult);
    IDirect3DSurface9* pPicture = ReadTexture(CTestDevice::Get(), pResult);
    // Rounding of many added draws may differ by a step or two on another rasteriser.
    ExpectPictureMatches(CTestDevice::Get(), pPicture, "BlurredSquare.png", 3, 40);
    if (pPicture)
        pPicture->Release();
}
