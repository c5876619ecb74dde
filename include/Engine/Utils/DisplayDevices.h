// The display-device list, the display settings, monitors and DirectDraw's
// device enumeration, as the adapter lookups read them. System() answers from
// Windows; tests hand in made-up devices through their own implementation.
#pragma once

#include <windows.h>
#include <ddraw.h>

class IDisplayDevices
{
public:
    virtual ~IDisplayDevices() = default;

    // EnumDisplayDevicesA: device null for the adapters, a device name for its monitors.
    virtual BOOL GetDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA& out,
                                  DWORD flags) const = 0;
    // EnumDisplaySettingsA.
    virtual BOOL GetDisplaySettings(const char* device, DWORD mode, DEVMODEA& out) const = 0;
    // MonitorFromRect.
    virtual HMONITOR GetMonitorFromRect(const RECT& rect, DWORD flags) const = 0;
    // Loads ddraw.dll for the call and runs DirectDrawEnumerateExA; false when the
    // library or the function is missing.
    virtual bool EnumerateDirectDrawDevices(LPDDENUMCALLBACKEXA callback, void* context,
                                            DWORD flags) const = 0;

    static const IDisplayDevices& System();
};
