// How much video memory the display adapter behind a monitor has: the adapter's
// Plug-and-Play id from DirectDraw and the display-device list, looked up in WMI's
// video controllers or in the DxDiag provider, with DirectDraw's total as fallback.
#pragma once

#include <Engine/Utils/DisplayDevices.h>

#include <windows.h>

// Characters of a device id buffer, terminator included.
constexpr unsigned DISPLAY_DEVICE_ID_LENGTH = 512;

// What DirectDrawMonitorCallback looks for and what it found.
struct DirectDrawMonitorSearch
{
    GUID guid;
    HMONITOR hMonitor;
    char szDriverName[DISPLAY_DEVICE_ID_LENGTH];
    BOOL bFound;
};

// Fills deviceId with the Plug-and-Play id (such as PCI\VEN_10DE&DEV_06CD&...) of
// the attached, non-mirroring display device that drives the monitor; E_FAIL when
// there is none.
HRESULT FindDisplayDeviceId(HMONITOR hMonitor, WCHAR (&deviceId)[DISPLAY_DEVICE_ID_LENGTH],
                            const IDisplayDevices& devices = IDisplayDevices::System());

// DirectDraw enumeration callback over a DirectDrawMonitorSearch: the last device
// on the monitor wins. Always TRUE.
BOOL WINAPI DirectDrawMonitorCallback(GUID* pGuid, LPSTR description, LPSTR driverName,
                                      LPVOID context, HMONITOR hMonitor);

// "AdapterRAM" of the WMI video controller whose "PNPDeviceID" contains the monitor's
// device id. nAdapterRam is 0 on failure.
HRESULT GetVideoControllerInfo(HMONITOR hMonitor, int& nAdapterRam,
                               const IDisplayDevices& devices = IDisplayDevices::System());

// The DxDiag provider's "szDisplayMemoryEnglish" of the display device whose
// "szKeyDeviceID" contains the monitor's device id, in bytes (the last match wins;
// 4 GB and more give 0xFFFFFFFF). dwVideoMemory is 0 on failure.
HRESULT GetVideoMemoryFromDxDiag(HMONITOR hMonitor, DWORD& dwVideoMemory,
                                 const IDisplayDevices& devices = IDisplayDevices::System());

// The leading decimal number of a text such as "2048 MB", as megabytes in bytes,
// saturated at 0xFFFFFFFF; false when the text starts with no digit.
bool DisplayMemoryTextToBytes(const wchar_t* text, DWORD& bytes);

// The framework's video memory: the cached WMI answer when it is neither -1 (not
// asked) nor 0 (failed), else DirectDraw's total video memory; 0 when that fails too.
unsigned GetTotalVideoMemory(int nVideoMemoryCache);
