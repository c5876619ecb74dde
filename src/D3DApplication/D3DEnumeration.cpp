/*
 * Collects the display adapters, their HAL device and modes from Direct3D 9, and the monitors
 * Windows reports, into the fixed arrays m_Adapters and m_Monitors. BuildDeviceList gathers and
 * sorts an adapter's modes, then hands them to BuildDevice, which picks vertex processing and a
 * depth-stencil format per pixel format and keeps the modes that can be used. FindModeIndex and
 * FindLargestMode search those stored results without asking Direct3D again. EnumerateMonitors
 * links a monitor to its adapter by device name, so it has to run after BuildDeviceList for the
 * link to be found.
 */
#include <Engine/D3DApplication/D3DEnumeration.h>

#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Packs major and minor into one decimal number so that versions compare as integers: 2.0 gives 20
// and 1.4 gives 14. m_dwMinPixelShaderVersion has to be given in the same form.
DWORD ShaderVersion(DWORD version)
{
    return D3DSHADER_VERSION_MAJOR(version) * 10 + D3DSHADER_VERSION_MINOR(version);
}

void CopyText(char (&destination)[128], const char* source)
{
    // At most 127 characters are copied, which leaves room for the zero written below; source must
    // itself be terminated, as strlen runs first.
    const size_t length = std::min(std::strlen(source), sizeof(destination) - 1);
    std::memcpy(destination, source, length);
    destination[length] = 0;
}
}

// Orders by width, then height, both ascending, then by format with the higher enum value first:
// at 800x600, R5G6B5 (23) comes before X8R8G8B8 (22). Refresh rate takes no part, so modes
// differing only there compare equal.
int CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width < b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height < b.Height ? -1 : 1;
    if (a.Format != b.Format)
        return a.Format > b.Format ? -1 : 1;
    return 0;
}

// The default of 16 depth bits rules out D15S1 in FindDepthStencilFormat, and no stencil bits are
// asked for. m_pD3D starts null, which BuildDeviceList treats as having no adapters.
CD3DEnumeration::CD3DEnumeration()
    : m_pD3D(nullptr), m_dwNumAdapters(0), m_dwNumMonitors(0), m_dwMinPixelShaderVersion(0),
      m_bHWVertexProcessingNeedsShaders(true), m_bUseDepthBuffer(true), m_dwMinDepthBits(16),
      m_dwMinStencilBits(0), m_bWindowed(false)
{
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));
}

// Accepts every combination. BuildDevice asks it per format, for hardware vertex processing first
// and for software only if hardware was not accepted; a failure code would reject the combination.
HRESULT CD3DEnumeration::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

HRESULT CD3DEnumeration::BuildDeviceList()
{
    static const D3DFORMAT modeFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
    m_dwNumAdapters = 0;
    const UINT adapterCount = m_pD3D ? m_pD3D->GetAdapterCount() : 0;
    for (UINT ordinal = 0; ordinal < adapterCount && m_dwNumAdapters < D3DAPP_MAX_ADAPTERS; ++ordinal)
    {
        // The slot follows the count of accepted adapters, not the ordinal, so a rejected
        // adapter's slot is cleared and used again. If adapter 0 is rejected, adapter 1 lands in
        // slot 0 with nAdapterOrdinal 1.
        AdapterInfo& adapter = m_Adapters[m_dwNumAdapters];
        std::memset(&adapter, 0, sizeof(adapter));
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);
        adapter.nAdapterOrdinal = ordinal;

        // Modes by size and format; refresh rates are not kept.
        std::vector<D3DFORMAT> formats = {adapter.d3ddmDesktop.Format};
        std::vector<D3DDISPLAYMODE> modes;
        for (const D3DFORMAT format : modeFormats)
        {
            const UINT count = m_pD3D->GetAdapterModeCount(ordinal, format);
            for (UINT i = 0; i < count; ++i)
            {
                D3DDISPLAYMODE mode;
                if (FAILED(m_pD3D->EnumAdapterModes(ordinal, format, i, &mode)) ||
                    mode.Width < 640 || mode.Height < 480)
                    continue;
                // Direct3D lists a mode once per refresh rate, so 1024x768 at 60 and 75 Hz would
                // otherwise appear twice.
                const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
                    return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
                });
                if (listed)
                    continue;
                modes.push_back(mode);
                // The desktop format stays at index 0, which BuildDevice relies on for windowed
                // support; another format is added once, when a mode uses it.
                if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                    formats.push_back(mode.Format);
            }
        }
        // Sorted before BuildDevice, which keeps this order and stops at D3DAPP_MAX_MODES, so what
        // is dropped beyond that limit is the end of the order.
        std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
            return CompareModes(a, b) < 0;
        });

        if (BuildDevice(ordinal, formats.data(), static_cast<DWORD>(formats.size()), modes.data(),
                        static_cast<DWORD>(modes.size()), adapter.devices[0]))
            adapter.dwNumDevices = 1;
        if (adapter.dwNumDevices > 0)
            ++m_dwNumAdapters;
    }

    if (m_dwNumAdapters == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    AdapterInfo& first = m_Adapters[0];
    first.dwCurrentDevice = 0;
    DeviceInfo& device = first.devices[0];
    device.dwCurrentMode = FindModeIndex(0, first.d3ddmDesktop.Width, first.d3ddmDesktop.Height,
                                         first.d3ddmDesktop.Format);
    if (device.dwCurrentMode > device.dwNumModes)
        device.dwCurrentMode = 0;
    m_bWindowed = true;
    return S_OK;
}

// Fills device for one adapter and returns true only if at least one mode is usable. Formats are
// judged first, since vertex processing and depth format are chosen per pixel format and not per
// size; the results sit in arrays parallel to formats and are then copied into the matching modes.
bool CD3DEnumeration::BuildDevice(UINT ordinal, const D3DFORMAT* formats, DWORD numFormats,
                                  const D3DDISPLAYMODE* modes, DWORD numModes, DeviceInfo& device)
{
    std::memset(&device, 0, sizeof(device));
    device.DeviceType = D3DDEVTYPE_HAL;
    device.strDesc = "HAL";
    // An adapter without a HAL device has nothing to offer.
    if (FAILED(m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.d3dCaps)))
        return false;
    if (ShaderVersion(device.d3dCaps.PixelShaderVersion) < m_dwMinPixelShaderVersion)
        return false;

    std::vector<bool> confirmed(numFormats, false);
    std::vector<DWORD> behavior(numFormats, 0);
    std::vector<D3DFORMAT> depth(numFormats, D3DFMT_UNKNOWN);
    const D3DCAPS9& caps = device.d3dCaps;
    for (DWORD f = 0; f < numFormats; ++f)
    {
        if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, formats[f], formats[f], FALSE)))
            continue;
        bool accepted = false;
        if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
            (!m_bHWVertexProcessingNeedsShaders || D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) != 0) &&
            SUCCEEDED(ConfirmDevice(caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, formats[f])))
        {
            behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            accepted = true;
        }
        if (!accepted && SUCCEEDED(ConfirmDevice(caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, formats[f])))
        {
            behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            accepted = true;
        }
        // Without a depth buffer the entry stays D3DFMT_UNKNOWN; with one, a pixel format that has
        // no matching depth-stencil format is refused altogether.
        if (accepted && m_bUseDepthBuffer &&
            !FindDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, formats[f], depth[f]))
            accepted = false;
        confirmed[f] = accepted;
    }

    for (DWORD m = 0; m < numModes; ++m)
        for (DWORD f = 0; f < numFormats; ++f)
        {
            if (!confirmed[f] || formats[f] != modes[m].Format ||
                device.dwNumModes >= D3DAPP_MAX_MODES)
                continue;
            ModeInfo& mode = device.modes[device.dwNumModes++];
            mode.Width = modes[m].Width;
            mode.Height = modes[m].Height;
            mode.Format = modes[m].Format;
            mode.dwBehavior = behavior[f];
            mode.DepthStencilFormat = depth[f];
        }

    // The desktop format is the first of the list.
    if (numFormats > 0 && confirmed[0])
    {
        device.bCanDoWindowed = true;
        device.bWindowed = true;
    }
    return device.dwNumModes > 0;
}

// Tries the candidates in table order and takes the first that meets both minimums and that the
// device accepts. With minimums 24 and 8 only D24S8 is asked about; with 16 and 0, D32 is asked
// about first. On false, depthStencilFormat is left unchanged.
bool CD3DEnumeration::FindDepthStencilFormat(UINT adapterOrdinal, D3DDEVTYPE deviceType,
                                             D3DFORMAT adapterFormat,
                                             D3DFORMAT& depthStencilFormat) const
{
    struct Candidate
    {
        D3DFORMAT format;
        DWORD depthBits;
        DWORD stencilBits;
    };
    static const Candidate candidates[] = {
        {D3DFMT_D32, 32, 0},    {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
        {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
    };
    if (!m_pD3D)
        return false;
    for (const Candidate& candidate : candidates)
    {
        if (m_dwMinDepthBits > candidate.depthBits || m_dwMinStencilBits > candidate.stencilBits)
            continue;
        // The format must exist as a depth surface and also work together with a render target of
        // adapterFormat; the first check does not imply the second.
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapterOrdinal, deviceType, adapterFormat,
                                                D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                candidate.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapterOrdinal, deviceType, adapterFormat,
                                                     adapterFormat, candidate.format)))
        {
            depthStencilFormat = candidate.format;
            return true;
        }
    }
    return false;
}

// The index counts within the device that holds the mode. 0 is returned for no match too, so the
// result alone does not tell that from a match on the first mode.
DWORD CD3DEnumeration::FindModeIndex(DWORD adapter, DWORD width, DWORD height,
                                     D3DFORMAT format) const
{
    if (adapter >= D3DAPP_MAX_ADAPTERS)
        return 0;
    const AdapterInfo& info = m_Adapters[adapter];
    for (DWORD d = 0; d < info.dwNumDevices && d < D3DAPP_MAX_DEVICES; ++d)
        for (DWORD m = 0; m < info.devices[d].dwNumModes; ++m)
        {
            const ModeInfo& mode = info.devices[d].modes[m];
            if (mode.Width == width && mode.Height == height && mode.Format == format)
                return m;
        }
    return 0;
}

DWORD CD3DEnumeration::FindLargestMode(DWORD adapter) const
{
    if (adapter >= D3DAPP_MAX_ADAPTERS)
        return 0;
    const AdapterInfo& info = m_Adapters[adapter];
    DWORD largest = 0, width = 0, height = 0;
    for (DWORD d = 0; d < info.dwNumDevices && d < D3DAPP_MAX_DEVICES; ++d)
        for (DWORD m = 0; m < info.devices[d].dwNumModes; ++m)
        {
            const ModeInfo& mode = info.devices[d].modes[m];
            if (mode.Width > width && mode.Height > height)
            {
                largest = m;
                width = mode.Width;
                height = mode.Height;
            }
        }
    return largest;
}

// A slot counts only once m_dwNumMonitors is raised at the end of the loop body. Each earlier
// continue leaves the count alone, so the next display device clears and refills the same slot.
void CD3DEnumeration::EnumerateMonitors(const IDisplayDevices& devices)
{
    m_dwNumMonitors = 0;
    for (DWORD index = 0; m_dwNumMonitors < D3DAPP_MAX_MONITORS; ++index)
    {
        DISPLAY_DEVICEA device;
        std::memset(&device, 0, sizeof(device));
        device.cb = sizeof(device);
        if (!devices.GetDisplayDevice(nullptr, index, device, 0))
            break;
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        device.DeviceName[sizeof(device.DeviceName) - 1] = 0;
        device.DeviceString[sizeof(device.DeviceString) - 1] = 0;

        MonitorInfo& monitor = m_Monitors[m_dwNumMonitors];
        std::memset(&monitor, 0, sizeof(monitor));
        CopyText(monitor.strAdapterDescription, device.DeviceString);
        DISPLAY_DEVICEA screen;
        std::memset(&screen, 0, sizeof(screen));
        screen.cb = sizeof(screen);
        if (devices.GetDisplayDevice(device.DeviceName, 0, screen, 0))
        {
            screen.DeviceString[sizeof(screen.DeviceString) - 1] = 0;
            CopyText(monitor.strMonitorDescription, screen.DeviceString);
        }
        // -1 marks a monitor whose device name matches no adapter kept by BuildDeviceList.
        monitor.nAdapter = -1;
        for (DWORD a = 0; a < m_dwNumAdapters; ++a)
            if (std::strcmp(m_Adapters[a].d3dAdapterIdentifier.DeviceName, device.DeviceName) == 0)
            {
                monitor.nAdapter = static_cast<int>(a);
                break;
            }

        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        DEVMODEA settings;
        std::memset(&settings, 0, sizeof(settings));
        settings.dmSize = sizeof(settings);
        // Without its current settings there is no rectangle to record.
        if (!devices.GetDisplaySettings(device.DeviceName, ENUM_CURRENT_SETTINGS, settings))
            continue;
        RECT& rect = monitor.rcMonitor;
        // The primary monitor is the origin of the virtual desktop; others are placed relative to
        // it and may have negative coordinates. A 1280 wide one directly to its left has left
        // -1280 and right 0.
        if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
            rect.left = rect.top = 0;
        else
        {
            rect.left = settings.dmPosition.x;
            rect.top = settings.dmPosition.y;
        }
        rect.right = rect.left + static_cast<LONG>(settings.dmPelsWidth);
        rect.bottom = rect.top + static_cast<LONG>(settings.dmPelsHeight);
        monitor.hMonitor = devices.GetMonitorFromRect(rect, MONITOR_DEFAULTTONULL);
        monitor.dwRefreshRate = settings.dmDisplayFrequency;
        LogPrintf(g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n",
                  static_cast<unsigned>(m_dwNumMonitors), static_cast<int>(rect.left),
                  static_cast<int>(rect.right), static_cast<int>(rect.top),
                  static_cast<int>(rect.bottom), static_cast<unsigned>(monitor.dwRefreshRate));
        ++m_dwNumMonitors;
    }
}
