#include <Engine/D3DApplication/DeviceObject.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

CDeviceObject::CDeviceObject()
{
    CDeviceStateManager::Instance().AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    // At process exit the cache may already be gone; then there is no list to leave.
    if (CDeviceStateManager* pManager = CDeviceStateManager::PeekInstance())
        pManager->RemoveDeviceObject(this);
}
