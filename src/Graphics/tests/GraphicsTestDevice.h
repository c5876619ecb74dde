// The shared test device handed to the device-state cache, as the graphics code expects it.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "TestDevice.h"
#include "TestPicture.h"

// The device, bound to the device-state cache; null (with a test failure) when none can be made.
inline IDirect3DDevice9* GetBoundTestDevice()
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    if (pDevice && CDeviceStateManager::Instance().GetDevice() != pDevice)
        CDeviceStateManager::Instance().Initialize(pDevice);
    return pDevice;
}
