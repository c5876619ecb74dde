/*
 * Passes display queries on to Win32 through one shared, stateless object, so that callers depend
 * on the interface alone. DirectDraw is bound at run time: ddraw.dll is loaded for a single
 * enumeration and released after it.
 */
#include <Engine/Utils/DisplayDevices.h>
#include <Engine/Utils/SystemLibrary.h>

namespace
{
class CSystemDisplayDevices : public IDisplayDevices
{
public:
    BOOL GetDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA& out,
                          DWORD flags) const override
    {
        return EnumDisplayDevicesA(device, index, &out, flags);
    }

    BOOL GetDisplaySettings(const char* device, DWORD mode, DEVMODEA& out) const override
    {
        return EnumDisplaySettingsA(device, mode, &out);
    }

    HMONITOR GetMonitorFromRect(const RECT& rect, DWORD flags) const override
    {
        return MonitorFromRect(&rect, flags);
    }

    bool EnumerateDirectDrawDevices(LPDDENUMCALLBACKEXA callback, void* context,
                                    DWORD flags) const override
    {
        const HMODULE ddraw = LoadSystemLibrary("ddraw.dll");
        if (!ddraw)
            return false;
        using EnumerateFunction = HRESULT(WINAPI*)(LPDDENUMCALLBACKEXA, LPVOID, DWORD);
        const auto enumerate = reinterpret_cast<EnumerateFunction>(
            reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
        if (enumerate)
            enumerate(callback, context, flags);
        // The function pointer is valid only while the library is loaded, so the release waits
        // until the callbacks have run.
        FreeLibrary(ddraw);
        // True means that the entry point was found and called; it does not report the
        // enumeration's own result.
        return enumerate != nullptr;
    }
};
}

const IDisplayDevices& IDisplayDevices::System()
{
    static const CSystemDisplayDevices devices;
    return devices;
}
