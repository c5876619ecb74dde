/*
 * Sends a strip of four flat grey levels through CBrillianceSelector and reads back which of them
 * survive. SetColour supplies a colour to add and a threshold, which the selector turns into a
 * pixel of a small texture to subtract; Render then draws source into destination. The tests check
 * that pixel, the surviving columns and how the selector shuts itself down when a device call
 * fails. Both textures belong to the fixture and are released before the state cache goes.
 */
#include <Engine/Graphics/BrillianceSelector.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "DrawRecordingDevice.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
// Four columns of 8 pixels: white, grey 0xA0, grey 0x60 and black.
const D3DCOLOR COLUMNS[4] = {0xFFFFFFFF, 0xFFA0A0A0, 0xFF606060, 0xFF000000};

class BrillianceSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new DrawRecordingDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        IDirect3DDevice9* pDevice = CTestDevice::Get();
        // The source is a render target too, because ColorFill does not accept an ordinary
        // texture's surface.
        ASSERT_EQ(D3D_OK, pDevice->CreateTexture(32, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                 &m_pSource, nullptr));
        ASSERT_EQ(D3D_OK, pDevice->CreateTexture(32, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                 &m_pDestination, nullptr));
        IDirect3DSurface9* pLevel = nullptr;
        m_pSource->GetSurfaceLevel(0, &pLevel);
        for (int column = 0; column < 4; ++column)
        {
            // Column 2 covers x from 16 up to, but not including, 24.
            const RECT part = {column * 8, 0, column * 8 + 8, 8};
            pDevice->ColorFill(pLevel, &part, COLUMNS[column]);
        }
        // GetSurfaceLevel added a reference; kept, it would hold the default-pool texture alive
        // and block the next reset.
        pLevel->Release();
    }
    void TearDown() override
    {
        // A pointer is still null if SetUp stopped before creating its texture.
        for (IDirect3DTexture9* pTexture : {m_pSource, m_pDestination})
            if (pTexture)
                pTexture->Release();
        CDeviceStateManager::DeleteInstance();
    }

    // The red channel of the destination's column.
    int Selected(int column)
    {
        IDirect3DSurface9* pCopy = ReadTexture(CTestDevice::Get(), m_pDestination);
        int red = -1;
        D3DLOCKED_RECT locked;
        if (pCopy && SUCCEEDED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            // Samples the middle of the column in the first row, clear of its borders: column 2
            // reads pixel 20. The shift brings red, bits 16 to 23, down to the low byte.
            red = (static_cast<const DWORD*>(locked.pBits)[column * 8 + 4] >> 16) & 0xFF;
            pCopy->UnlockRect();
        }
        if (pCopy)
            pCopy->Release();
        return red;
    }

    // Returns the texture's first pixel. 0xDEADBEEF reports a missing texture or a failed lock and
    // equals none of the expected pixels.
    DWORD ThresholdPixel(CBrillianceSelector& selector)
    {
        D3DLOCKED_RECT locked;
        IDirect3DTexture9* pThreshold = selector.GetThresholdTexture()->GetTexture();
        if (!pThreshold || FAILED(pThreshold->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        const DWORD pixel = *static_cast<const DWORD*>(locked.pBits);
        pThreshold->UnlockRect(0);
        return pixel;
    }

    std::unique_ptr<DrawRecordingDevice> m_pFake;
    IDirect3DTexture9* m_pSource = nullptr;
    IDirect3DTexture9* m_pDestination = nullptr;
};
}

TEST_F(BrillianceSelectorTest, ThresholdPixelHoldsWhatIsSubtracted)
{
    CBrillianceSelector selector(m_pFake.get(), m_pSource, m_pDestination);
    ASSERT_TRUE(selector.IsValid());
    // Each channel stores the threshold minus 0.5, not below 0, cut to a whole byte. For 0.75,
    // 0.5, 1.0 that is 0.25, 0 and 0.5, so 63.75 becomes 0x3F and 127.5 becomes 0x7F; the mean of
    // the three, 0.25, puts 0x3F in the X byte.
    const struct
    {
        D3DXVECTOR3 threshold;
        DWORD pixel;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0x00000000},
        {{0.2f, 0.0f, -1.0f}, 0x00000000},
        // (0.5, 0.5, 0.5); the X byte takes the mean.
        {{1.0f, 1.0f, 1.0f}, 0x7F7F7F7F},
        {{0.75f, 0.5f, 1.0f}, 0x3F3F007F},
    };
    for (const auto& c : cases)
    {
        selector.SetColour(D3DXCOLOR(0, 0, 0, 1), c.threshold);
        EXPECT_EQ(c.pixel, ThresholdPixel(selector)) << c.threshold.x << " " << c.threshold.y;
    }
    EXPECT_EQ(D3DFMT_X8R8G8B8, selector.GetThresholdTexture()->GetFormat()) << "the back buffer's format";
    // A managed texture keeps its content over a device reset.
    EXPECT_EQ(D3DPOOL_MANAGED, selector.GetThresholdTexture()->m_Pool);
}

TEST_F(BrillianceSelectorTest, KeepsOnlyPixelsWhoseChannelsSumAboveOneAndAHalf)
{
    CBrillianceSelector selector(m_pFake.get(), m_pSource, m_pDestination);
    ASSERT_TRUE(CBrillianceSelector::IsAvailable());
    // In the last case white keeps (255 - 127) / 255 = 0.502 a channel, a sum of 1.506, while 0xA0
    // keeps only 33 / 255 a channel, a sum of 0.39.
    const struct
    {
        D3DXCOLOR colour;
        D3DXVECTOR3 threshold;
        int expected[4];
    } cases[] = {
        // 0xA0 sums to 1.88 and passes with its own colour; 0x60 sums to 1.13 and goes black.
        {D3DXCOLOR(0, 0, 0, 1), {0.5f, 0.5f, 0.5f}, {0xFF, 0xA0, 0x00, 0x00}},
        // The vertex colour is added first: 0x60 + 0.5 red sums to 1.63.
        {D3DXCOLOR(0.5f, 0, 0, 1), {0.5f, 0.5f, 0.5f}, {0xFF, 0xA0, 0x60, 0x00}},
        // 0.5 a channel is subtracted, stored as 127 / 255: white keeps a sum just above 1.5
        // and passes (1/512 above is enough); 0xA0 falls far below.
        {D3DXCOLOR(0, 0, 0, 1), {1.0f, 1.0f, 1.0f}, {0xFF, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        selector.SetColour(c.colour, c.threshold);
        CTestDevice::Get()->BeginScene();
        ASSERT_EQ(S_OK, selector.Render());
        CTestDevice::Get()->EndScene();
        // A column that passes shows its source colour: in the second case 0x60 comes out as 0x60,
        // so the added red counts for the decision but does not reach the picture.
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(c.expected[column], Selected(column), 2) << "column " << column << ", colour " << c.colour.r
                                                                 << ", threshold " << c.threshold.x;
    }
    // Level 0 after three renders means that no saved state was left on the cache's stack.
    EXPECT_EQ(0u, CDeviceStateManager::Instance().GetSaveLevel());
}

TEST_F(BrillianceSelectorTest, AvailabilityIsAskedOnceAProcess)
{
    // Whether this call asks the device depends on the tests that ran before, so its calls are
    // dropped and the next two are counted.
    CBrillianceSelector::IsAvailable();
    m_pFake->ClearCalls();
    CBrillianceSelector::IsAvailable();
    CBrillianceSelector::IsAvailable();
    EXPECT_EQ(0u, m_pFake->Count("ValidateDevice"));
}

TEST_F(BrillianceSelectorTest, AFailedTargetChangeIsLoggedAndEndsTheSelector)
{
    CBrillianceSelector selector(m_pFake.get(), m_pSource, m_pDestination);
    selector.SetColour(D3DXCOLOR(0, 0, 0, 1), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    // Kept so that the test can bind it again after Render gives up halfway; the reference is
    // returned below.
    IDirect3DSurface9* pBackBuffer = nullptr;
    CTestDevice::Get()->GetRenderTarget(0, &pBackBuffer);
    m_pFake->Fail("SetDepthStencilSurface", D3DERR_INVALIDCALL);
    const CLogWatch log;
    EXPECT_EQ(D3DERR_INVALIDCALL, selector.Render());
    m_pFake->Heal("SetDepthStencilSurface");
    // The device keeps the target it had at the failure.
    CTestDevice::Get()->SetRenderTarget(0, pBackBuffer);
    pBackBuffer->Release();
    EXPECT_EQ("Failed to set render target in CBrillianceSelector::Render: D3DERR_INVALIDCALL\n", log.Lines());
    EXPECT_FALSE(selector.IsValid());
    // The device has been healed, yet the selector refuses: one failure is final for this object.
    EXPECT_EQ(E_FAIL, selector.Render());

    // Building a selector needs the back buffer, whose format the threshold texture takes. Failing
    // it leaves an object that exists but reports itself invalid.
    m_pFake->Fail("GetBackBuffer", D3DERR_INVALIDCALL);
    CBrillianceSelector blind(m_pFake.get(), m_pSource, m_pDestination);
    m_pFake->Heal("GetBackBuffer");
    EXPECT_FALSE(blind.IsValid());
    EXPECT_EQ(E_FAIL, blind.Render());
}
