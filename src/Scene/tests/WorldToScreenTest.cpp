/*
 * Checks how a world point becomes a pixel: the view and projection go in through the device state
 * cache and the viewport through the device, and the results are compared with positions worked
 * out by hand.
 */
#include <Engine/Scene/WorldToScreen.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "TestDevice.h"

#include <gtest/gtest.h>

TEST(WorldToScreen, ProjectsOntoTheViewport)
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    CDeviceStateManager::DeleteInstance();
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.Initialize(pDevice);
    const D3DXVECTOR3 eye(0, -100, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1, 1, 1000);
    cache.SetTransform(D3DTS_VIEW, view);
    cache.SetTransform(D3DTS_PROJECTION, projection);
    // The viewport's corner is not added.
    D3DVIEWPORT9 viewport = {8, 4, 48, 32, 0, 1};
    ASSERT_EQ(D3D_OK, pDevice->SetViewport(&viewport));

    const D3DXVECTOR3 centre = WorldToScreen(D3DXVECTOR3(0, 0, 0));
    EXPECT_NEAR(24, centre.x, 1e-4f);
    EXPECT_NEAR(16, centre.y, 1e-4f);
    EXPECT_GT(centre.z, 0);
    // Right of and above the centre; z is the clip depth before the divide.
    const D3DXVECTOR3 upRight = WorldToScreen(D3DXVECTOR3(-50, 0, 50));
    // The camera looks along +y with z up, so -x is to its right. The point is (50, 50, 100) in
    // view space and (0.5, 0.5) after the divide: 1.5 * 24 = 36 and 0.5 * 16 = 8.
    EXPECT_NEAR(36, upRight.x, 1e-3f);
    EXPECT_NEAR(8, upRight.y, 1e-3f);
    EXPECT_NEAR(centre.z, upRight.z, 1e-4f);
    EXPECT_LT(WorldToScreen(D3DXVECTOR3(0, -200, 0)).z, 0);

    CTestDevice::Reset();
    CDeviceStateManager::DeleteInstance();
}
