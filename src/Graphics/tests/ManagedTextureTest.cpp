/*
 * Follows textures through creation, device resets, failures and release, with the device-state
 * cache working on a fake device that records calls and can be told to fail them. The fixture
 * sends resets through the cache, which is how a texture learns of them. Call counts then tell a
 * texture that was kept from one that was made again.
 */
#include <Engine/Graphics/ManagedTexture.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "FakeDevice.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ManagedTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new CFakeDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
    }
    // The cache is deleted here, while the fake device it points to still exists; the fixture's
    // members go later.
    void TearDown() override { CDeviceStateManager::DeleteInstance(); }

    bool Reset()
    {
        D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
        return CDeviceStateManager::Instance().ResetDevice(parameters);
    }

    std::unique_ptr<CFakeDevice> m_pFake;
};
}

TEST_F(ManagedTextureTest, RenderTargetIsMadeOnFirstUseAndAgainAfterAReset)
{
    CManagedTexturePtr target(new CManagedTexture(32, 16, 0, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    EXPECT_FALSE(target->m_bKeepOnLostDevice);
    EXPECT_EQ(0u, m_pFake->Count("CreateTexture")) << "described only";
    EXPECT_EQ(0, target->GetLastResult());
    IDirect3DTexture9* pFirst = target->GetTexture();
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ(pFirst, target->GetTexture());
    // The arguments are width, height, one level, usage 0x1 for a render target, format 22 for
    // X8R8G8B8 and pool 0 for the default pool.
    EXPECT_EQ(std::vector<std::string>{"CreateTexture(32, 16, 1, 0x1, 22, 0)"}, m_pFake->CallsOf("CreateTexture"));
    EXPECT_EQ(D3D_OK, target->GetLastResult());

    // A reset succeeds only when no default-pool texture is left.
    ASSERT_TRUE(Reset());
    // Reads the member directly, because GetTexture would make a new texture.
    EXPECT_EQ(nullptr, target->m_pTexture);
    ASSERT_NE(nullptr, target->GetTexture());
    EXPECT_EQ(2u, m_pFake->Count("CreateTexture"));
}

TEST_F(ManagedTextureTest, ManagedTextureKeepsItsTextureAcrossResets)
{
    CManagedTexturePtr texture(new CManagedTexture(1, 1, 0, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
    EXPECT_TRUE(texture->m_bKeepOnLostDevice);
    IDirect3DTexture9* pTexture = texture->GetTexture();
    ASSERT_NE(nullptr, pTexture);
    ASSERT_TRUE(Reset());
    EXPECT_EQ(pTexture, texture->GetTexture());
    EXPECT_EQ(1u, m_pFake->Count("CreateTexture"));
}

TEST_F(ManagedTextureTest, FailedCreationIsTriedAgainAndReported)
{
    CManagedTexturePtr texture(new CManagedTexture(8, 8, 0, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
    m_pFake->Fail("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(nullptr, texture->GetTexture());
    EXPECT_EQ(nullptr, texture->GetTexture());
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, texture->GetLastResult());
    // A failure is not remembered: both GetTexture calls reached the device.
    EXPECT_EQ(2u, m_pFake->Count("CreateTexture"));
    m_pFake->Heal("CreateTexture");
    EXPECT_NE(nullptr, texture->GetTexture());
    EXPECT_EQ(D3D_OK, texture->GetLastResult());
}

TEST_F(ManagedTextureTest, LastHolderDestroysItAndLeavesTheDeviceObjects)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Counted against a starting value, since the cache may hold other objects.
    const size_t objects = cache.GetDeviceObjectCount();
    CManagedTexturePtr first(new CManagedTexture(4, 4, 0, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    EXPECT_EQ(objects + 1, cache.GetDeviceObjectCount());
    first->GetTexture();
    {
        const CManagedTexturePtr second = first;
        EXPECT_EQ(2, first->GetRefCount());
        // Dropping one of two holders leaves the texture registered with the cache; the end of the
        // block drops the last.
        first.reset();
        EXPECT_EQ(1, second->GetRefCount());
        EXPECT_EQ(objects + 1, cache.GetDeviceObjectCount());
    }
    EXPECT_EQ(objects, cache.GetDeviceObjectCount());
    EXPECT_TRUE(Reset()) << "its texture went with it";
}
