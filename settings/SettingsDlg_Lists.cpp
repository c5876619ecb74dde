// The settings dialog's adapter, display-mode and monitor lists: built from Direct3D when
// the dialog opens, shown in lists 1002 (monitor), 1001 (display mode) and 1058 (aspect
// ratio), and written back to the per-monitor settings when the user chooses.
#include "SettingsDlg.h"

#include "DialogControls.h"
#include "TranslatedFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Collect drops a mode when either side is too small, so 640 by 400 is refused for its height
// alone.
const UINT MIN_MODE_WIDTH = 640;
const UINT MIN_MODE_HEIGHT = 480;

// Tried in this order for every confirmed format.
const D3DFORMAT DEPTH_STENCIL_FORMATS[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};

// The items of list 1058: the text (a key of the languages document) and the setting's value.
struct AspectRatioItem
{
    const char* text;
    int nData;
};
const AspectRatioItem ASPECT_RATIO_ITEMS[] = {
    {"5:4 (most LCDs 17-19\")", 0},
    {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
    {"16:9 (widescreen LCDs)", 2},
    {"16:10 (most widescreen LCDs)", 3},
    {"21:9 (ultra widescreen LCDs)", 5},
    {"Autodetect", 4},
};

// Display devices looked at under one monitor's device name.
const DWORD MAX_DISPLAY_DEVICES = 64;

// Cut at the target's size, always terminated; a source array need not be terminated.
template <size_t N>
void CopyText(char (&target)[N], const char* source, size_t sourceSize)
{
    // N - 1 keeps a place for the terminator, and sourceSize stops the scan inside a source that
    // has none. An unterminated 32-byte source copied to an 8-byte target gives 7 characters and
    // the terminator.
    const size_t length = strnlen(source, std::min(N - 1, sourceSize));
    std::memcpy(target, source, length);
    target[length] = '\0';
}

// Takes the bound from the source array's own type, so fixed-size fields from Windows or Direct3D
// can be passed directly.
template <size_t N, size_t M>
void CopyText(char (&target)[N], const char (&source)[M])
{
    CopyText(target, source, M);
}

template <size_t N>
void CopyText(char (&target)[N], const std::string& source)
{
    CopyText(target, source.c_str(), source.size());
}

// A drop-down list's selected item data, or false when nothing is selected.
bool GetSelectedData(HWND hList, LRESULT& data)
{
    const LRESULT selected = SendMessageA(hList, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR)
        return false;
    data = SendMessageA(hList, CB_GETITEMDATA, selected, 0);
    // CB_ERR is -1, so an item whose data is -1 would look like a failure. Item data in these
    // lists must therefore never be -1.
    return data != CB_ERR;
}

// Returns the item's position, or a negative value when the list refuses it. The data is attached
// at the position the list reports, because a sorted list may not put a new item at the end.
LRESULT AddItem(HWND hList, const std::string& text, LPARAM data)
{
    const LRESULT index = SendMessageA(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index >= 0)
        SendMessageA(hList, CB_SETITEMDATA, index, data);
    return index;
}

// What one adapter's modes and formats come to while it is examined.
struct CollectedModes
{
    // Left uninitialised: only the first dwNumModes entries hold a mode, and the same goes for
    // formats and dwNumFormats.
    D3DDISPLAYMODE modes[CSettingsDlg::COLLECTED_MODE_LIST_SIZE];
    DWORD dwNumModes = 0;
    D3DFORMAT formats[CSettingsDlg::FORMAT_LIST_SIZE];
    DWORD dwNumFormats = 0;
    // bConfirmed, dwBehavior and depthFormats run parallel to formats: index f means the same
    // format in all four. ExamineAdapter fills them once the formats are collected.
    bool bConfirmed[CSettingsDlg::FORMAT_LIST_SIZE] = {};
    DWORD dwBehavior[CSettingsDlg::FORMAT_LIST_SIZE] = {};
    D3DFORMAT depthFormats[CSettingsDlg::FORMAT_LIST_SIZE] = {};

    void AddFormat(D3DFORMAT format)
    {
        // A format already held, or one that finds the list full, is ignored. Modes whose format
        // did not get in match nothing later and so never reach the device's mode list.
        if (std::find(formats, formats + dwNumFormats, format) == formats + dwNumFormats &&
            dwNumFormats < CSettingsDlg::FORMAT_LIST_SIZE)
            formats[dwNumFormats++] = format;
    }

    // Modes of at least 640 by 480, once per size and format (refresh rates are not kept).
    void Collect(IDirect3D9* pD3D, UINT nOrdinal, D3DFORMAT format)
    {
        const UINT count = pD3D->GetAdapterModeCount(nOrdinal, format);
        for (UINT i = 0; i < count && dwNumModes < CSettingsDlg::COLLECTED_MODE_LIST_SIZE; ++i)
        {
            D3DDISPLAYMODE mode;
            if (FAILED(pD3D->EnumAdapterModes(nOrdinal, format, i, &mode)))
                continue;
            if (mode.Width < MIN_MODE_WIDTH || mode.Height < MIN_MODE_HEIGHT)
                continue;
            // The refresh rate is left out of the comparison, so 1920 by 1080 at 60 Hz and at 75
            // Hz become one entry.
            const bool bKnown = std::any_of(modes, modes + dwNumModes, [&](const D3DDISPLAYMODE& known) {
                return known.Width == mode.Width && known.Height == mode.Height && known.Format == mode.Format;
            });
            if (bKnown)
                continue;
            mode.RefreshRate = 0;
            modes[dwNumModes++] = mode;
            AddFormat(mode.Format);
        }
    }
};
}

// Orders larger modes first: by width, then by height, both descending, then by ascending format
// number. 1920x1080 comes before 1280x1024, which comes before 1280x720. Zero means that all three
// fields are equal; the refresh rate plays no part.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width > b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height > b.Height ? -1 : 1;
    const int formatA = static_cast<int>(a.Format);
    const int formatB = static_cast<int>(b.Format);
    if (formatA != formatB)
        return formatA < formatB ? -1 : 1;
    return 0;
}

// Monitor 0, like a negative number, uses the plain name and later monitors append their index:
// "ModeWidth" for monitor 0, "ModeWidth1" for monitor 1. Readers and writers of per-monitor
// settings must both go through this, or they would use different keys.
std::string CSettingsDlg::MonitorKey(const char* name, int nMonitor)
{
    return nMonitor <= 0 ? std::string(name) : std::string(name) + std::to_string(nMonitor);
}

// CurMonitor doubles as an index into m_Adapters, which works because AddMonitor advances the
// adapter and monitor counts together. The result points into the member array, so the next
// BuildDeviceList overwrites what it refers to.
AdapterRecord* CSettingsDlg::CurrentAdapter()
{
    const int nMonitor = GetSetting("CurMonitor");
    if (nMonitor < 0 || static_cast<DWORD>(nMonitor) >= m_dwNumAdapters)
        return nullptr;
    return &m_Adapters[nMonitor];
}

// Index 0 is enough because ExamineAdapter fills at most one device, the hardware one. Null when
// there is no current adapter or it has no device.
DeviceRecord* CSettingsDlg::CurrentDevice()
{
    AdapterRecord* pAdapter = CurrentAdapter();
    return pAdapter && pAdapter->dwNumDevices > 0 ? &pAdapter->devices[0] : nullptr;
}

// Fails when Direct3D cannot be created or when no adapter yields a usable device. On success at
// least one adapter and one monitor are recorded and CurMonitor is a valid index.
HRESULT CSettingsDlg::BuildDeviceList()
{
    IDirect3D9* pD3D = CreateDirect3D();
    if (!pD3D)
        return E_FAIL;
    D3DCAPS9 caps;
    // Queried into a local so that a failed call leaves the earlier m_d3dCaps alone.
    // FillMonitorList later reads the adapter group size from it.
    if (SUCCEEDED(pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
        m_d3dCaps = caps;

    // The lists of one opening start empty.
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));
    m_dwNumAdapters = 0;
    m_dwNumMonitors = 0;
    // The count is asked again before each adapter; both lists end at their sizes.
    for (UINT ordinal = 0; ordinal < pD3D->GetAdapterCount(); ++ordinal)
    {
        if (m_dwNumMonitors >= MONITOR_LIST_SIZE || m_dwNumAdapters >= ADAPTER_LIST_SIZE)
            break;
        ExamineAdapter(pD3D, ordinal);
    }
    pD3D->Release();
    if (m_dwNumAdapters == 0)
        return E_FAIL;
    // The cast turns a negative setting into a huge number, -1 becoming 4294967295, so one
    // comparison catches both ends. At least one monitor exists by now, which makes 0 a valid
    // replacement.
    if (static_cast<DWORD>(GetSetting("CurMonitor")) >= m_dwNumMonitors)
        SetSetting("CurMonitor", 0);
    return S_OK;
}

// Gathers the adapter's modes and formats, tests each format with the hardware device, then keeps
// the modes whose format passed. The record at m_dwNumAdapters is filled in place and becomes part
// of the list only when AddMonitor raises the counts.
void CSettingsDlg::ExamineAdapter(IDirect3D9* pD3D, UINT nOrdinal)
{
    // An adapter that gets no device takes no record: the next one overwrites it.
    AdapterRecord& adapter = m_Adapters[m_dwNumAdapters];
    // Clears whatever a skipped adapter left here, so the device and mode counts below start at
    // zero.
    std::memset(&adapter, 0, sizeof(adapter));
    pD3D->GetAdapterIdentifier(nOrdinal, 0, &adapter.d3dAdapterIdentifier);
    pD3D->GetAdapterDisplayMode(nOrdinal, &adapter.d3ddmDesktop);

    CollectedModes collected;
    // The desktop format goes in first, even if no collected mode uses it, so index 0 stands for
    // the desktop in the windowed check further down.
    collected.formats[collected.dwNumFormats++] = adapter.d3ddmDesktop.Format;
    collected.Collect(pD3D, nOrdinal, D3DFMT_X8R8G8B8);
    // The 16-bit format is tried only when the 32-bit one gave no mode of sufficient size.
    if (collected.dwNumModes == 0)
        collected.Collect(pD3D, nOrdinal, D3DFMT_R5G6B5);
    // The sorted order is the order of the device's mode list. With the largest first, a full list
    // drops the smallest modes, and index 0 is the largest mode kept.
    std::sort(collected.modes, collected.modes + collected.dwNumModes,
              [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return CompareDisplayModes(a, b) < 0; });

    // Only the hardware device is examined.
    DeviceRecord& device = adapter.devices[adapter.dwNumDevices];
    device.DeviceType = D3DDEVTYPE_HAL;
    pD3D->GetDeviceCaps(nOrdinal, D3DDEVTYPE_HAL, &device.d3dCaps);
    device.strDesc = "HAL";
    device.MultiSampleType = D3DMULTISAMPLE_NONE;

    for (DWORD f = 0; f < collected.dwNumFormats; ++f)
    {
        const D3DFORMAT format = collected.formats[f];
        if (FAILED(pD3D->CheckDeviceType(nOrdinal, D3DDEVTYPE_HAL, format, format, FALSE)))
            continue;
        bool bAccepted = false;
        // Hardware vertex processing is tried first where the device offers it. If it is not
        // offered or ConfirmDevice refuses it, software processing gets its turn, and the behavior
        // that was tried last stays in dwBehavior[f].
        if (device.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
        {
            collected.dwBehavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            bAccepted = SUCCEEDED(ConfirmDevice(&device.d3dCaps, collected.dwBehavior[f], format));
        }
        if (!bAccepted)
        {
            collected.dwBehavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            bAccepted = SUCCEEDED(ConfirmDevice(&device.d3dCaps, collected.dwBehavior[f], format));
        }
        // A format counts as confirmed only when the device accepts it and a matching depth format
        // exists; an accepted format without one still loses its modes.
        if (bAccepted)
            collected.bConfirmed[f] =
                FindDepthStencilFormat(pD3D, nOrdinal, D3DDEVTYPE_HAL, format, &collected.depthFormats[f]);
    }

    for (DWORD m = 0; m < collected.dwNumModes; ++m)
    {
        for (DWORD f = 0; f < collected.dwNumFormats && device.dwNumModes < DEVICE_MODE_LIST_SIZE; ++f)
        {
            // Formats are unique in the list, so a mode matches at most one f and is copied at
            // most once.
            if (collected.modes[m].Format != collected.formats[f] || !collected.bConfirmed[f])
                continue;
            ModeRecord& mode = device.modes[device.dwNumModes++];
            mode.Width = collected.modes[m].Width;
            mode.Height = collected.modes[m].Height;
            mode.Format = collected.modes[m].Format;
            mode.dwBehavior = collected.dwBehavior[f];
            mode.DepthStencilFormat = collected.depthFormats[f];
        }
    }
    // Index 0 is the desktop format, the one a window has to share with the desktop; the other
    // formats do not affect windowed support.
    if (collected.bConfirmed[0])
    {
        device.bCanDoWindowed = TRUE;
        device.bWindowed = TRUE;
    }
    if (device.dwNumModes > 0)
    {
        // Must come before the lookup below: FindModeIndex walks only counted devices and would
        // otherwise find nothing in this very record.
        ++adapter.dwNumDevices;
        // The stored mode of the chosen monitor, looked up while this adapter is examined.
        D3DDISPLAYMODE stored = {};
        stored.Width = static_cast<UINT>(GetSetting("ModeWidth"));
        stored.Height = static_cast<UINT>(GetSetting("ModeHeight"));
        stored.Format = static_cast<D3DFORMAT>(GetSetting("ModeFormat"));
        device.dwCurrentMode = FindModeIndex(GetSetting("CurMonitor"), stored);
    }
    // Without a device the counts stay as they are, and the next adapter reuses this record.
    if (adapter.dwNumDevices > 0)
        AddMonitor(pD3D, nOrdinal);
}

// Completes the record that ExamineAdapter has just filled. Raising both counts at the end keeps
// m_Monitors[i] and m_Adapters[i] describing the same display, which the list and selection code
// depends on.
void CSettingsDlg::AddMonitor(IDirect3D9* pD3D, UINT nOrdinal)
{
    const AdapterRecord& adapter = m_Adapters[m_dwNumAdapters];
    // The monitor of this adapter's own ordinal: after a skipped adapter the record's
    // index is smaller than the ordinal.
    const HMONITOR hMonitor = pD3D->GetAdapterMonitor(nOrdinal);
    MONITORINFOEXA info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    const bool bInfo = QueryMonitorInfo(hMonitor, info) != FALSE;
    // The name is handed on as a C string below, so its terminator is forced here.
    info.szDevice[sizeof(info.szDevice) - 1] = '\0';

    MonitorRecord& monitor = m_Monitors[m_dwNumMonitors];
    std::memset(&monitor, 0, sizeof(monitor));
    CopyText(monitor.strDesc, adapter.d3dAdapterIdentifier.Description);
    // The device name is only the starting value: the first active display device replaces it with
    // its monitor name, or with its device string if that name is empty.
    CopyText(monitor.strName, info.szDevice);
    // Without the monitor's device name there is no display device to ask.
    for (DWORD index = 0; bInfo && info.szDevice[0] && index < MAX_DISPLAY_DEVICES; ++index)
    {
        DISPLAY_DEVICEA device;
        std::memset(&device, 0, sizeof(device));
        device.cb = sizeof(device);
        if (!GetDisplayDevices().GetDisplayDevice(info.szDevice, index, device, 0))
            break;
        if (!(device.StateFlags & DISPLAY_DEVICE_ACTIVE))
            continue;
        device.DeviceString[sizeof(device.DeviceString) - 1] = '\0';
        const std::string name = QueryMonitorName(device);
        if (name.empty())
            CopyText(monitor.strName, device.DeviceString);
        else
            CopyText(monitor.strName, name);
        // The first active device decides; later ones under the same name are not looked at.
        break;
    }
    monitor.hMonitor = hMonitor;
    // If the query failed, the rectangle stays all zero from the memset above.
    if (bInfo)
        monitor.rcMonitor = info.rcMonitor;
    monitor.iAdapter = -1;
    ++m_dwNumMonitors;
    ++m_dwNumAdapters;
}

// Returns the first format of DEPTH_STENCIL_FORMATS that passes both tests, so if D32 is refused
// and D24X8 passes, D16 is never asked. When none passes, *pDepthStencilFormat is left untouched.
bool CSettingsDlg::FindDepthStencilFormat(IDirect3D9* pD3D, UINT nAdapter, D3DDEVTYPE deviceType,
                                          D3DFORMAT adapterFormat, D3DFORMAT* pDepthStencilFormat)
{
    for (const D3DFORMAT depth : DEPTH_STENCIL_FORMATS)
    {
        // The first call asks whether the format can serve as a depth surface at all, the second
        // whether it works with a render target of the adapter's format. Both are needed, as a
        // format can exist and still not match.
        if (SUCCEEDED(pD3D->CheckDeviceFormat(nAdapter, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, depth)) &&
            SUCCEEDED(pD3D->CheckDepthStencilMatch(nAdapter, deviceType, adapterFormat, adapterFormat, depth)))
        {
            *pDepthStencilFormat = depth;
            return true;
        }
    }
    return false;
}

// Finds the mode with the same width, height and format. A result of 0 means either a match at
// index 0 or no match, and callers cannot tell which. With 1920x1080 and 1280x720 listed in one
// format, 1280x720 gives 1 and an absent 800x600 gives 0.
DWORD CSettingsDlg::FindModeIndex(int nAdapter, const D3DDISPLAYMODE& mode) const
{
    // Any stored index is checked against the array: during the enumeration the record of
    // the adapter being examined is not counted yet, and records past it are empty.
    if (nAdapter < 0 || static_cast<DWORD>(nAdapter) >= ADAPTER_LIST_SIZE)
        return 0;
    const AdapterRecord& adapter = m_Adapters[nAdapter];
    for (DWORD d = 0; d < std::min(adapter.dwNumDevices, DEVICE_LIST_SIZE); ++d)
    {
        const DeviceRecord& device = adapter.devices[d];
        for (DWORD m = 0; m < std::min(device.dwNumModes, DEVICE_MODE_LIST_SIZE); ++m)
        {
            if (device.modes[m].Width == mode.Width && device.modes[m].Height == mode.Height &&
                device.modes[m].Format == mode.Format)
                return m;
        }
    }
    return 0;
}

// Each item carries its monitor index as data, since skipped monitors make positions and indexes
// differ: if monitor 0 is skipped, monitor 1 sits at position 0 of an unsorted list.
// OnMonitorSelected reads that data back.
void CSettingsDlg::FillMonitorList()
{
    SendMessageA(m_hMonitorList, CB_RESETCONTENT, 0, 0);
    SetChecked(m_hShowBlackScreens, GetSetting("ShowBlackScreens") != 0);
    // With a single monitor there is nothing to choose and no other screen to blacken, so both
    // controls are disabled.
    const bool bSeveral = m_dwNumMonitors > 1;
    EnableWindow(m_hShowBlackScreens, bSeveral);
    EnableWindow(m_hMonitorList, bSeveral);

    const int nCurrent = GetSetting("CurMonitor");
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        if (m_Adapters[i].dwNumDevices == 0 || m_Adapters[i].devices[0].dwNumModes == 0)
            continue;
        const LRESULT index = AddItem(m_hMonitorList, m_Monitors[i].strName, static_cast<LPARAM>(i));
        if (index >= 0 && static_cast<int>(i) == nCurrent)
            SendMessageA(m_hMonitorList, CB_SETCURSEL, index, 0);
    }

    // A group of heads on adapter 0 can run as one: each monitor may be its master.
    if (!bSeveral || m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        return;
    const bool bMultiMonitor = GetSetting("EnableMultiMonitorMode") != 0;
    // Counted once before the loop, so the master items added below do not lengthen it.
    const LRESULT count = SendMessageA(m_hMonitorList, CB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item)
    {
        const LRESULT nMonitor = SendMessageA(m_hMonitorList, CB_GETITEMDATA, item, 0);
        if (nMonitor < 0 || static_cast<DWORD>(nMonitor) >= m_dwNumMonitors)
            continue;
        // The offset marks the item as a multi-monitor choice while keeping its monitor index.
        // Plain indexes must stay below MULTI_MONITOR_ITEM for OnMonitorSelected to tell the two
        // kinds apart.
        const LRESULT index = AddItem(m_hMonitorList,
                                      FormatTranslated("Multi-monitor: %s master", m_Monitors[nMonitor].strName),
                                      nMonitor + MULTI_MONITOR_ITEM);
        // Replaces the plain selection made in the first loop. The black-screens box is disabled
        // because it does not apply when the heads run as one.
        if (index >= 0 && bMultiMonitor && nCurrent == nMonitor)
        {
            SendMessageA(m_hMonitorList, CB_SETCURSEL, index, 0);
            EnableWindow(m_hShowBlackScreens, FALSE);
        }
    }
}

// Refills the mode list for the monitor in CurMonitor, so that setting has to be stored before the
// call, as OnMonitorSelected does.
void CSettingsDlg::FillDisplayModes()
{
    SendMessageA(m_hModeList, CB_RESETCONTENT, 0, 0);
    const int nMonitor = GetSetting("CurMonitor");
    // Reads the monitor's own value with the plain name as fallback: for monitor 2, "ModeWidth2"
    // and then "ModeWidth". A monitor that was never configured thus takes the shared value.
    const auto read = [&](const char* name) {
        return m_Settings.GetWithFallback(MonitorKey(name, nMonitor), name).GetInt();
    };
    const int bDesktop = read("UseDesktopRes");

    D3DDISPLAYMODE mode = {};
    if (bDesktop)
    {
        if (IDirect3D9* pD3D = CreateDirect3D())
        {
            // A negative index would turn into a huge ordinal in the cast, so it is refused first.
            // The emptied mode matches no listed mode, which makes FindModeIndex return 0.
            if (nMonitor < 0 || FAILED(pD3D->GetAdapterDisplayMode(static_cast<UINT>(nMonitor), &mode)))
                mode = {};
            pD3D->Release();
        }
    }
    else
    {
        mode.Width = static_cast<UINT>(read("ModeWidth"));
        mode.Height = static_cast<UINT>(read("ModeHeight"));
        mode.Format = static_cast<D3DFORMAT>(read("ModeFormat"));
    }
    const DWORD selected = FindModeIndex(nMonitor, mode);

    // Set before the device check, so the box and the list's enabled state are right even when no
    // device exists and the list stays empty.
    SetChecked(m_hUseDesktopRes, bDesktop != 0);
    EnableWindow(m_hModeList, bDesktop == 0);
    const DeviceRecord* pDevice = CurrentDevice();
    if (!pDevice)
        return;
    for (DWORD i = 0; i < std::min(pDevice->dwNumModes, DEVICE_MODE_LIST_SIZE); ++i)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%ld x %ld", static_cast<long>(pDevice->modes[i].Width),
                      static_cast<long>(pDevice->modes[i].Height));
        // The data is the index into the device's modes, which OnModeSelected uses to find the
        // record again. The selection below uses the position the list returned.
        const LRESULT index = AddItem(m_hModeList, text, static_cast<LPARAM>(i));
        if (index >= 0 && i == selected)
            SendMessageA(m_hModeList, CB_SETCURSEL, index, 0);
    }
}

// Setting values do not follow list order: in an unsorted list "Autodetect" has value 4 but
// position 5, and 21:9 has value 5 but position 4. The map from value to position bridges this,
// and a stored value without an item selects position 0.
void CSettingsDlg::FillAspectRatioCombo(HWND hList)
{
    m_AspectRatioPositions.clear();
    for (const AspectRatioItem& item : ASPECT_RATIO_ITEMS)
    {
        const LRESULT index = AddItem(hList, Translate(item.text), item.nData);
        if (index >= 0)
            m_AspectRatioPositions[item.nData] = static_cast<int>(index);
    }
    const auto found = m_AspectRatioPositions.find(GetSetting("MonitorAspectRatio"));
    SendMessageA(hList, CB_SETCURSEL, found == m_AspectRatioPositions.end() ? 0 : found->second, 0);
}

// Splits the item data into mode and monitor: MULTI_MONITOR_ITEM + 1 stores monitor 1 with
// multi-monitor mode on, while plain 1 stores monitor 1 with it off. With nothing selected, the
// settings stay as they are.
LRESULT CSettingsDlg::OnMonitorSelected(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    LRESULT data = 0;
    if (!GetSelectedData(m_hMonitorList, data))
        return 0;
    const bool bMultiMonitor = data >= MULTI_MONITOR_ITEM;
    SetSetting("EnableMultiMonitorMode", bMultiMonitor ? 1 : 0);
    SetSetting("CurMonitor", static_cast<int>(bMultiMonitor ? data - MULTI_MONITOR_ITEM : data));
    // Reads the CurMonitor just stored, so it has to follow the two SetSetting calls.
    FillDisplayModes();
    EnableWindow(m_hShowBlackScreens, !bMultiMonitor);
    return 0;
}

// Stores the chosen mode under the current monitor's keys, so other monitors keep theirs.
LRESULT CSettingsDlg::OnModeSelected(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    LRESULT data = 0;
    DeviceRecord* pDevice = CurrentDevice();
    // The sign is tested before the cast, and the index must lie within the filled part of the
    // mode array, as it is used to address it below.
    if (!GetSelectedData(m_hModeList, data) || !pDevice || data < 0 ||
        static_cast<DWORD>(data) >= std::min(pDevice->dwNumModes, DEVICE_MODE_LIST_SIZE))
        return 0;
    // Remembered in the device as well, so OnUseDesktopRes can select this mode again when the
    // desktop resolution is switched off.
    pDevice->dwCurrentMode = static_cast<DWORD>(data);
    const ModeRecord& mode = pDevice->modes[data];
    const int nMonitor = GetSetting("CurMonitor");
    SetSetting(MonitorKey("ModeWidth", nMonitor), static_cast<int>(mode.Width));
    SetSetting(MonitorKey("ModeHeight", nMonitor), static_cast<int>(mode.Height));
    SetSetting(MonitorKey("ModeFormat", nMonitor), static_cast<int>(mode.Format));
    return 0;
}

// Saves the choice for the current monitor and moves the selection to match: to the desktop's mode
// when ticked, back to the device's current mode when not. The ModeWidth, ModeHeight and
// ModeFormat settings are not changed here.
LRESULT CSettingsDlg::OnUseDesktopRes(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    const bool bDesktop = IsChecked(m_hUseDesktopRes);
    const int nMonitor = GetSetting("CurMonitor");
    SetSetting(MonitorKey("UseDesktopRes", nMonitor), bDesktop ? 1 : 0);
    SetChecked(m_hUseDesktopRes, bDesktop);
    EnableWindow(m_hModeList, !bDesktop);
    const AdapterRecord* pAdapter = CurrentAdapter();
    const DeviceRecord* pDevice = CurrentDevice();
    DWORD position = 0;
    // Without an adapter an empty mode is looked up; it matches nothing and gives position 0.
    if (bDesktop)
        position = FindModeIndex(nMonitor, pAdapter ? pAdapter->d3ddmDesktop : D3DDISPLAYMODE{});
    else if (pDevice)
        position = pDevice->dwCurrentMode;
    // A mode index serves as a list position here, which relies on the list keeping the order in
    // which FillDisplayModes added the modes.
    SendMessageA(m_hModeList, CB_SETCURSEL, position, 0);
    return 0;
}
