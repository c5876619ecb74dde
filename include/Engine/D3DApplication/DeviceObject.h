// Base of every object that holds default-pool Direct3D resources. It enters
// the device-state cache's device-object list on construction and leaves it on
// destruction; before a device reset the cache calls OnLostDevice on each one.
#pragma once

class CDeviceObject
{
public:
    // Makes the device-state cache when it does not exist yet (often before any device).
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Release every default-pool resource; make them again lazily at the next use.
    // Called on the main thread before IDirect3DDevice9::Reset and at shut-down.
    virtual void OnLostDevice() = 0;
};
