/*
 * Draws a textured rectangle through the DXUtil helper and checks that the pixel arrives and that
 * the shared vertex and index buffer pools hold buffers. The device-state cache is bound before
 * Install, which takes no device itself, and the services are then expected to report that same
 * device. At the end the texture is released and the services are uninstalled, after which
 * GetGraphicsServices gives null.
 */
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Utils/DXUtil.h>

#include "TestDevice.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

namespace
{
// The caller owns the returned texture; null means that creation failed.
IDirect3DTexture9* MakeSolidTexture(IDirect3DDevice9* pDevice, D3DCOLOR colour)
{
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(D3DXCreateTexture(pDevice, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Pitch is in bytes and may exceed the 16 bytes of a row, so rows are stepped by Pitch / 4
        // DWORDs: with a pitch of 32, x 1 and y 2 give index 17.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] = colour;
        pTexture->UnlockRect(0);
    }
    return pTexture;
}
}

TEST(EngineGraphicsServices, FoundationHelpersDrawThroughTheCacheAndThePools)
{
    ASSERT_TRUE(CTestDevice::Reset());
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    CDeviceStateManager::Instance().Initialize(pDevice);
    CEngineGraphicsServices::Install();
    ASSERT_NE(nullptr, GetGraphicsServices());
    EXPECT_EQ(pDevice, GetGraphicsServices()->GetDevice());

    IDirect3DTexture9* pTexture = MakeSolidTexture(pDevice, 0xFFFF0000);
    ASSERT_NE(nullptr, pTexture);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(SUCCEEDED(pDevice->BeginScene()));
    DXUtil::DrwaRect(pDevice, CTestDevice::SIZE, CTestDevice::SIZE, pTexture);
    pDevice->EndScene();
    EXPECT_EQ(0xFF0000u, CTestDevice::ReadPixel(CTestDevice::SIZE / 2, CTestDevice::SIZE / 2));

    // The helper's buffers live in the process-wide pools.
    ASSERT_NE(nullptr, CVertexBufferManager::PeekInstance());
    ASSERT_NE(nullptr, CIndexBufferManager::PeekInstance());
    EXPECT_GE(CVertexBufferManager::Instance().GetSharedBufferCount(), 1u);
    EXPECT_GE(CIndexBufferManager::Instance().GetSharedBufferCount(), 1u);

    pTexture->Release();
    CEngineGraphicsServices::Uninstall();
    EXPECT_EQ(nullptr, GetGraphicsServices());
}
