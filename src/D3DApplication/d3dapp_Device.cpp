// The framework's start: Create with its windows and power set-up, the Direct3D
// device with its chain of fallbacks, and the two tear-down operations.
#include <Engine/D3DApplication/d3dapp.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/D3DApplication/DirectInputMouse.h>
#include <Engine/D3DApplication/StartupDiagnostics.h>
#include <Engine/Utils/CpuSpeed.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/HardwareQueries.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include <powrprof.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Both CreateMainWindow and CreateOtherMonitorWindows pass this name to CreateWindowExA, so the
// windows of all monitors share the one class registered in CreateMainWindow and its window
// procedure.
const char* const WINDOW_CLASS = "Direct3D Window";
const int ICON_RESOURCE = 100;

// With these flags SetWindowPos changes nothing but the size: the position 0, 0 passed beside them
// is ignored, and the window is neither activated, restacked nor redrawn.
const DWORD FALLBACK_WINDOW_FLAGS = SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE |
                                    SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;

// Empties the calling thread's message queue and returns at once when nothing is waiting, because
// PeekMessageA, unlike GetMessageA, does not block on an empty queue.
void DispatchWaitingMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Divides by 1024 * 1024, so 268435456 bytes print as 256.00 MB.
float ToMegabytes(UINT bytes)
{
    return static_cast<float>(bytes) / 1048576.0f;
}
}

// The order of the steps matters: the device list needs the Direct3D object, the window needs the
// monitor list, and the device needs the window's handle and client size. m_bReady is set last,
// after the device and the power set-up are in place.
HRESULT CD3DApplication::Create(HINSTANCE hInstance)
{
    g_hInstance = hInstance;
    // Measured before the set-up work and handed to SetupPowerManagement near the end, so the
    // countdowns start from the idle time as it was on entry.
    const float fIdleSeconds = ReadIdleSeconds();

    TIMECAPS timeCaps;
    if (timeGetDevCaps(&timeCaps, sizeof(timeCaps)) == MMSYSERR_NOERROR)
    {
        // The smallest period the timer hardware supports, in milliseconds; 0 records that the
        // capabilities could not be read.
        m_uTimerResolution = timeCaps.wPeriodMin;
        LogPrintf(g_Log, "Multimedia timer resolution: %u\n", m_uTimerResolution);
    }
    else
        m_uTimerResolution = 0;

    LogSystemInfo(SystemInfoSources([] { return CpuSpeed().m_iMHz; }));

    m_pD3D = CreateDirect3D();
    if (!m_pD3D)
    {
        DisplayErrorMsg(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }

    HRESULT hr = BuildDeviceList();
    if (hr == D3DAPPERR_NOCOMPATIBLEDEVICES)
        return EndWithoutHardwareDevice();
    if (FAILED(hr))
        FatalError(1399);

    EnumerateMonitors();

    // Provisional caps from the first device of adapter 0, needed for the group decision below
    // while no device exists. SetUpCreatedDevice replaces them with the created device's own.
    m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

    if (m_bWallpaperMode)
    {
        // Wallpaper mode has two forms. With Windows 7 or later and desktop composition the
        // player's window becomes a child of a desktop window; otherwise the output goes through
        // SetupDesktopRendering, and adapter 0 is used. Both forms run on a single head.
        m_bDesktopChildWindow = IsSystemWindows7OrLater() && IsDesktopCompositionOn();
        if (!m_bDesktopChildWindow)
            m_dwAdapter = 0;
        m_bAdapterGroup = false;
        m_bMultiMonitor = false;
    }

    // Direct3D reports 1 for an ordinary adapter and 0 for a subordinate head of a group, so
    // neither can be the master that an adapter-group device needs.
    if (m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        m_bAdapterGroup = false;
    // The adapter index is held below the monitor count: with two monitors, index 2 falls back to
    // 0.
    if (m_dwAdapter >= m_dwNumMonitors)
        m_dwAdapter = 0;

    // A window handle that is already set is kept, and no window of the framework's own is made.
    if (!m_hWnd)
    {
        hr = CreateMainWindow();
        if (FAILED(hr))
            return hr;
    }

    LogDeviceCaps(m_pD3D, m_Adapters[0].d3dAdapterIdentifier, GetTotalVideoMemory(), m_d3dCaps);

    // A focus window chosen earlier is kept; the main window is just the default. Device creation
    // takes this handle as its focus window.
    if (!m_hWndFocus)
        m_hWndFocus = m_hWnd;
    // CreateMainWindow returns S_OK even when no monitor matched the adapter or CreateWindowExA
    // gave back null, so the handle itself has to be tested.
    if (!m_hWnd)
    {
        LogPrintf(g_Log, "Failed to create window.\n");
        EndProcessNow(0);
        return E_FAIL;
    }

    // Style and rectangles are read back from the real window, which also covers a window that was
    // not created here. FillPresentParams takes the windowed back buffer size from
    // m_rcWindowClient, so this must come before CreateDevice.
    m_dwWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    // Runs with the Direct3D object and the window in place but before the device exists; work
    // that needs the device belongs in InitDeviceObjects.
    hr = OneTimeInit();
    if (FAILED(hr))
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
        FatalError(1555);
        // Without Direct3D nothing below can run.
        return hr;
    }

    hr = CreateDevice();
    if (FAILED(hr))
        return EndAfterFailedDevice(hr);

    if (!IsAnalyticsDisabled())
        AnalyticsSystemParameters();

    // Comes after the window exists because, in wallpaper mode, m_hWnd is registered as the
    // receiver of power notifications.
    SetupPowerManagement(fIdleSeconds);

    DxTimer(DXTIMER_START);

    m_bReady = true;
    return S_OK;
}

// Seconds since the last user input, for the power-off countdowns.
float CD3DApplication::ReadIdleSeconds()
{
    LASTINPUTINFO lastInput = {};
    lastInput.cbSize = sizeof(lastInput);
    // The subtraction is done in unsigned 32-bit arithmetic, so it stays right when the tick count
    // wraps after about 49.7 days: now 0x00000100 and last input 0xFFFFFF00 give 0x200, that is
    // 512 ms or 0.512 s.
    if (GetLastInputInfo(&lastInput))
        return static_cast<float>(static_cast<DWORD>(GetTickCount() - lastInput.dwTime)) * 0.001f;
    LogPrintf(g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));
    // Without a reading the user counts as just active, and the countdowns start at their full
    // length.
    return 0.0f;
}

// No adapter has a hardware device: every adapter is logged, the player says so and ends.
HRESULT CD3DApplication::EndWithoutHardwareDevice()
{
    LogPrintf(g_Log, "\nNo hardware-accelerated Direct3D devices");
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal)
    {
        // Zeroed for each adapter, so a failed query logs empty fields instead of the previous
        // adapter's data.
        D3DADAPTER_IDENTIFIER9 identifier = {};
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &identifier);
        LogPrintf(g_Log, "\n");
        LogPrintf(g_Log, "\nDevice %u:", ordinal);
        LogPrintf(g_Log, "\n");
        LogAdapterIdentifier(identifier);
    }
    m_pD3D->Release();
    // Cleared after the release so that the null tests in the tear-down methods do not release the
    // object a second time.
    m_pD3D = nullptr;
    DisplayErrorMsg(D3DAPPERR_NOHARDWAREDEVICE);
    EndProcessNow(0);
    return D3DAPPERR_NOHARDWAREDEVICE;
}

// Every rung of the device ladder failed (or a part of the set-up did): back to a window,
// a message for what the user can act on, and the end of the player.
HRESULT CD3DApplication::EndAfterFailedDevice(HRESULT hr)
{
    // An end already under way (a failed depth buffer or wallpaper output) was handled there.
    if (m_bProcessEnding)
        return hr;
    // A reset to windowed mode gives the desktop back before any message box appears. When
    // SetUpCreatedDevice has already released the device after a failed InitDeviceObjects, the
    // pointer is null and this is skipped.
    m_PresentParams.Windowed = TRUE;
    if (m_pd3dDevice)
        m_pd3dDevice->Reset(&m_PresentParams);
    // CloseWindow minimises the window; it does not destroy it.
    CloseWindow(m_hWnd);
    // Lack of memory is explained to the user, a lost device ends without a message, and other
    // codes go to FatalError.
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
        DisplayErrorMsg(hr);
    else if (hr != D3DERR_DEVICELOST)
        FatalError(1571);
    EndProcessNow(0);
    return hr;
}

// Creates the window on the monitor that belongs to m_dwAdapter and leaves its handle in both
// m_hWnd and that monitor's entry. The remaining monitors get theirs later, from
// CreateOtherMonitorWindows.
HRESULT CD3DApplication::CreateMainWindow()
{
    const HICON hIcon = LoadIconA(g_hInstance, MAKEINTRESOURCEA(ICON_RESOURCE));
    WNDCLASSA windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = D3DAppWndProc;
    windowClass.hInstance = g_hInstance;
    windowClass.hIcon = hIcon;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = WINDOW_CLASS;
    // A second framework object in one process finds the class already there.
    RegisterClassA(&windowClass);

    // Wallpaper output that does not go through a child window keeps its own window hidden, so
    // WS_VISIBLE is left out. The child form replaces this style with WS_CHILD further down.
    m_dwWindowStyle = (m_bWallpaperMode && !m_bDesktopChildWindow) ? WS_POPUP : WS_POPUP | WS_VISIBLE;

    RECT rcAdjusted = {0, 0, static_cast<LONG>(m_dwCreationWidth), static_cast<LONG>(m_dwCreationHeight)};
    // A plain popup has no border or caption, so the rectangle comes back unchanged and the client
    // area has exactly the creation size.
    AdjustWindowRect(&rcAdjusted, m_dwWindowStyle, FALSE);

    POINT origin = {0, 0};
    // Finds the top left corner of the whole desktop, which is negative when a monitor lies left
    // of or above the primary one. Child windows are placed relative to their parent, so monitor
    // coordinates must be shifted by it. With a monitor at x = -1920, origin.x is -1920 and the
    // later offset of +1920 moves that monitor's rectangle to x = 0.
    if (m_bDesktopChildWindow)
    {
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        {
            if (!m_Monitors[i].hMonitor)
                continue;
            origin.x = std::min(origin.x, std::min(m_Monitors[i].rcMonitor.left, 0L));
            origin.y = std::min(origin.y, std::min(m_Monitors[i].rcMonitor.top, 0L));
        }
    }

    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        MonitorInfo& monitor = m_Monitors[i];
        if (!monitor.hMonitor)
            continue;

        RECT rect = monitor.rcMonitor;
        // The requested creation size is used just for an ordinary window on adapter 0, placed at
        // that monitor's top left corner. In full screen, wallpaper mode or on another adapter the
        // window covers the monitor.
        if (monitor.nAdapter == static_cast<int>(m_dwAdapter) && monitor.nAdapter == 0 && m_bWindowed &&
            !m_bWallpaperMode)
        {
            rect = rcAdjusted;
            OffsetRect(&rect, monitor.rcMonitor.left, monitor.rcMonitor.top);
        }
        if (monitor.nAdapter != static_cast<int>(m_dwAdapter))
            continue;

        // The frame limit and refresh rate follow the monitor that shows the picture, not the
        // primary one.
        m_fFrameRateLimit = GetFrameRateLimitForRefreshRate(monitor.dwRefreshRate);
        m_fRefreshRate = static_cast<float>(monitor.dwRefreshRate);

        DWORD dwExStyle = 0;
        HWND hParent = nullptr;
        if (!m_bWindowed)
            dwExStyle = WS_EX_TOPMOST;
        else if (m_bDesktopChildWindow)
        {
            // The parent is looked up before the window is created, since CreateWindowExA needs it
            // for WS_CHILD. Without a parent there is nowhere to draw the wallpaper, and Create
            // ends with this error.
            FindWallpaperParent();
            if (!m_hWndDesktopParent)
            {
                DisplayErrorMsg(D3DAPPERR_WALLPAPERMODE);
                return E_FAIL;
            }
            m_dwWindowStyle = WS_CHILD | WS_VISIBLE;
            dwExStyle = m_bLayeredChildWindow ? WS_EX_LAYERED : 0;
            hParent = m_hWndDesktopParent;
            // Translates screen coordinates into the parent's, using the desktop corner found
            // above.
            OffsetRect(&rect, -origin.x, -origin.y);
        }

        const HWND hWnd = CreateWindowExA(dwExStyle, WINDOW_CLASS, m_strWindowTitle.c_str(), m_dwWindowStyle,
                                          rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                          hParent, nullptr, g_hInstance, nullptr);
        // GetMonitorWindow reads this entry later to find the focus window and the device window
        // of a head.
        monitor.hWnd = hWnd;
        m_hWnd = hWnd;
        m_rcWindowCreate = rect;

        if (m_bLayeredChildWindow)
        {
            // A layered window stays invisible until its attributes are set. Alpha 255 makes it
            // fully opaque; the colour key of 0 has no effect because LWA_ALPHA alone is given.
            SetLayeredWindowAttributes(hWnd, 0, 255, LWA_ALPHA);
            const HWND hIconView = FindWindowExA(m_hWndDesktopParent, nullptr, "SHELLDLL_DefView", nullptr);
            // Places the window directly behind the view that holds the desktop icons, so the
            // icons stay visible over the picture. If the view is not found, the null handle
            // equals HWND_TOP and the window goes to the top of its siblings.
            SetWindowPos(hWnd, hIconView, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            // A null window means the desktop, so everything on screen is repainted at once and
            // nothing stale remains around the new child.
            RedrawWindow(nullptr, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW |
                             RDW_FRAME);
        }

        SendMessageA(hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
        GetVideoControllerInfo(monitor.hMonitor, m_nVideoMemory);
    }
    return S_OK;
}

// Wallpaper mode merely listens for the monitor being switched on or off. Otherwise the system's
// timeouts are read and turned into countdowns in seconds, each later source overriding the one
// before: system parameter, power policy, then the option that disables monitor sleep.
void CD3DApplication::SetupPowerManagement(float fIdleSeconds)
{
    if (m_bWallpaperMode)
    {
        // Changes of monitor power arrive at m_hWnd as WM_POWERBROADCAST messages. The
        // registration handle is kept because unregistering needs it.
        m_hPowerNotify = RegisterPowerSettingNotification(m_hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_hPowerNotify)
            LogPrintf(g_Log, "Register power setting notifications SUCCESSFUL\n");
        else
        {
            LogPrintf(g_Log, "Register power setting notifications FAILED\n");
            // Fallback when the notification cannot be registered: a handle to the display device
            // itself. CreateFileA reports failure with INVALID_HANDLE_VALUE, not null, so a null
            // test on this member would not detect it.
            m_hMonitorDevice =
                CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (m_hMonitorDevice == INVALID_HANDLE_VALUE)
                LogPrintf(g_Log, "Get monitor device handle FAILED\n");
            else
                LogPrintf(g_Log, "Get monitor device handle SUCCESSFUL\n");
        }
        return;
    }

    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    // Starts at 0 so that a failed query reads as no timeout. The result is a first value,
    // replaced below when the power policy can be read.
    int nPowerOffTimeOut = 0;
    SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &nPowerOffTimeOut, 0);
    m_nMonitorPowerOffTimeOut = nPowerOffTimeOut;
    m_fMonitorPowerOffRemaining = static_cast<float>(m_nMonitorPowerOffTimeOut);
    // A timeout of 0 means the monitor is never switched off, so the countdown must stay at
    // exactly 0. Otherwise the idle time already passed is taken off: 600 s with 45 s idle leaves
    // 555 s.
    if (m_nMonitorPowerOffTimeOut != 0)
        m_fMonitorPowerOffRemaining -= fIdleSeconds;
    LogPrintf(g_Log, "PM: current idle timeout: %f\n", fIdleSeconds);
    LogPrintf(g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorPowerOffTimeOut);

    // These tests just log which of the events already exist; none is created here.
    if (m_hMonitorPowerTimerStopEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY globalPolicy;
    POWER_POLICY policy;
    if (GetCurrentPowerPolicies(&globalPolicy, &policy))
    {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf(g_Log, "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        LogPrintf(g_Log, "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        LogPrintf(g_Log, "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        LogPrintf(g_Log, "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        LogPrintf(g_Log, "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        LogPrintf(g_Log, "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        LogPrintf(g_Log, "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        LogPrintf(g_Log, "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        LogPrintf(g_Log, "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        LogPrintf(g_Log, "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        // The mains values are taken first and stand unless the power status below reports battery
        // operation.
        m_nMonitorPowerOffTimeOut = static_cast<int>(user.VideoTimeoutAc);
        m_nIdleTimeOut = static_cast<int>(user.IdleTimeoutAc);

        SYSTEM_POWER_STATUS status;
        if (GetSystemPowerStatus(&status))
        {
            LogPrintf(g_Log, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            // 0 means running on battery. The other values, 1 for mains and 255 for unknown, keep
            // the mains timeouts, as does a failed status call.
            if (status.ACLineStatus == 0)
            {
                m_nMonitorPowerOffTimeOut = static_cast<int>(user.VideoTimeoutDc);
                m_nIdleTimeOut = static_cast<int>(user.IdleTimeoutDc);
            }
        }
        else
            LogPrintf(g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n",
                      static_cast<unsigned>(GetLastError()));

        // Both countdowns are worked out again from the policy's timeouts. They can start below
        // zero: a timeout of 300 s after 400 s without input gives -100.
        m_fMonitorPowerOffRemaining = static_cast<float>(m_nMonitorPowerOffTimeOut);
        if (m_nMonitorPowerOffTimeOut != 0)
            m_fMonitorPowerOffRemaining -= fIdleSeconds;
        m_fIdleRemaining = static_cast<float>(m_nIdleTimeOut);
        if (m_nIdleTimeOut != 0)
            m_fIdleRemaining -= fIdleSeconds;
    }
    else
        LogPrintf(g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n",
                  static_cast<unsigned>(GetLastError()));

    // Comes last so that it wins over both sources above. It affects the monitor alone;
    // m_nIdleTimeOut and its countdown keep their values.
    if (m_bDisableMonitorSleep)
    {
        m_nMonitorPowerOffTimeOut = 0;
        m_fMonitorPowerOffRemaining = 0.0f;
        LogPrintf(g_Log, "PM: Disabling monitor sleep mode\n");
    }
}

// Chooses adapter, device and mode, fills the present parameters, prepares the windows and
// parameter blocks for further heads, then runs the ladder of attempts and, on success, the set-up
// that needs a live device.
HRESULT CD3DApplication::CreateDevice()
{
    // This and the two std::min calls keep the stored indices inside the fixed arrays.
    if (m_dwAdapter >= D3DAPP_MAX_ADAPTERS)
        m_dwAdapter = 0;
    AdapterInfo& adapterInfo = m_Adapters[m_dwAdapter];
    DeviceInfo& device = adapterInfo.devices[std::min(adapterInfo.dwCurrentDevice, D3DAPP_MAX_DEVICES - 1)];
    ModeInfo& mode = device.modes[std::min(device.dwCurrentMode, D3DAPP_MAX_MODES - 1)];

    // Called before the parameters are filled, so settings it changes still reach the device.
    BeforeCreateDevice();
    // Must precede FillPresentParams, which derives the presentation interval from m_bVSync.
    if (m_bAdapterGroup)
        m_bVSync = false;
    FillPresentParams(adapterInfo, device, mode);

    // A PerfHUD adapter, when there is one, takes the device as a reference device.
    UINT adapter = adapterInfo.nAdapterOrdinal;
    D3DDEVTYPE deviceType = device.DeviceType;
    DWORD dwBehavior = mode.dwBehavior;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal)
    {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &identifier);
        if (std::strstr(identifier.Description, "PerfHUD"))
        {
            // The first matching adapter replaces adapter, type and behaviour flags together.
            // Since usedType is copied from deviceType, the log then names the device REF.
            adapter = ordinal;
            deviceType = D3DDEVTYPE_REF;
            dwBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    // The windows must exist before PrepareAdapterGroupParams, which looks up one window per head.
    if (m_bMultiMonitor || m_bAdapterGroup)
        CreateOtherMonitorWindows();
    if (m_bAdapterGroup)
    {
        // With this flag Direct3D reads an array of present parameters, one entry per head,
        // instead of a single structure. The flag and the pointer therefore have to change
        // together.
        dwBehavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        PrepareAdapterGroupParams();
    }
    else
        m_pPresentParams = &m_PresentParams;
    // Without this flag Direct3D 9 switches the calling thread's floating-point unit to single
    // precision, and calculations in double elsewhere on the thread lose accuracy.
    dwBehavior |= D3DCREATE_FPU_PRESERVE;

    D3DDEVTYPE usedType = deviceType;
    const HRESULT hr = CreateDeviceWithFallbacks(adapter, deviceType, dwBehavior, device, mode, usedType);
    if (FAILED(hr))
        return hr;
    return SetUpCreatedDevice(adapterInfo, mode, usedType);
}

// Fills m_PresentParams from nothing, so no value of an earlier device survives. The back buffer
// size comes from one of three places: the desktop, the window's client area or the chosen display
// mode.
void CD3DApplication::FillPresentParams(const AdapterInfo& adapterInfo, const DeviceInfo& device, const ModeInfo& mode)
{
    std::memset(&m_PresentParams, 0, sizeof(m_PresentParams));
    m_PresentParams.BackBufferCount = 1;
    m_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_PresentParams.Windowed = m_bWindowed;
    // An adapter-group device cannot have an automatic depth buffer; SetUpAdapterGroupTargets
    // creates one for it by hand.
    m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer && !m_bAdapterGroup;
    m_PresentParams.AutoDepthStencilFormat = mode.DepthStencilFormat;
    m_PresentParams.hDeviceWindow = m_hWnd;
    if (m_bMultisample)
    {
        DWORD levels = 0;
        // A type the device cannot do at all (no levels) leaves the device without
        // multisampling instead of asking for a quality that cannot exist.
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(adapterInfo.nAdapterOrdinal, device.DeviceType,
                                                         adapterInfo.d3ddmDesktop.Format, m_bWindowed,
                                                         D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
            levels > 0)
        {
            m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            // Quality values start at 0, so the highest is levels - 1: with 4 levels a wish for 7
            // becomes 3. The test for levels > 0 also keeps the unsigned subtraction from
            // wrapping.
            m_PresentParams.MultiSampleQuality = std::min(m_dwMultisampleQuality, levels - 1);
        }
    }
    m_PresentParams.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // Tested before m_bWindowed, so wallpaper output with a desktop back buffer gets the desktop's
    // size whatever the window measures.
    if (m_bWallpaperMode && m_bDesktopBackBuffer)
    {
        m_PresentParams.BackBufferWidth = adapterInfo.d3ddmDesktop.Width;
        m_PresentParams.BackBufferHeight = adapterInfo.d3ddmDesktop.Height;
        m_PresentParams.BackBufferFormat = adapterInfo.d3ddmDesktop.Format;
    }
    else if (m_bWindowed)
    {
        m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_PresentParams.BackBufferFormat = adapterInfo.d3ddmDesktop.Format;
    }
    else
    {
        m_PresentParams.BackBufferWidth = mode.Width;
        m_PresentParams.BackBufferHeight = mode.Height;
        m_PresentParams.BackBufferFormat = mode.Format;
        // A refresh rate is allowed for full screen only; in the windowed branches it keeps the 0
        // from the memset, as Direct3D requires.
        m_PresentParams.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
    }
}

// Gives each monitor except the main one a topmost window covering it. The main one is the first
// whose adapter is m_dwAdapter; if none matches, mainMonitor stays -1 and no monitor is left out.
void CD3DApplication::CreateOtherMonitorWindows()
{
    int mainMonitor = -1;
    for (DWORD i = 0; i < m_dwNumMonitors && mainMonitor < 0; ++i)
    {
        if (m_Monitors[i].nAdapter == static_cast<int>(m_dwAdapter))
            mainMonitor = static_cast<int>(i);
    }
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        MonitorInfo& monitor = m_Monitors[i];
        if (!monitor.hMonitor || static_cast<int>(i) == mainMonitor)
            continue;
        const RECT& rect = monitor.rcMonitor;
        monitor.hWnd = CreateWindowExA(WS_EX_TOPMOST, WINDOW_CLASS, m_strWindowTitle.c_str(), m_dwWindowStyle,
                                       rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                       nullptr, g_hInstance, nullptr);
    }
}

// Null means either that no monitor belongs to the adapter or that its monitor has no window. The
// callers test for it and then keep the window they already had.
HWND CD3DApplication::GetMonitorWindow(int adapterIndex) const
{
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        if (m_Monitors[i].nAdapter == adapterIndex)
            return m_Monitors[i].hWnd;
    }
    return nullptr;
}

// Holds the count between 1 and the size of m_Adapters: a reported 0 becomes 1, and a larger group
// than the array can hold is cut off.
UINT CD3DApplication::GetGroupHeadCount() const
{
    return std::min<UINT>(std::max<UINT>(m_d3dCaps.NumberOfAdaptersInGroup, 1), D3DAPP_MAX_ADAPTERS);
}

// Builds one parameter block per head. Each starts as a copy of the main parameters, so swap
// effect, interval and multisampling agree; the other heads then get their own window and mode.
void CD3DApplication::PrepareAdapterGroupParams()
{
    const UINT heads = GetGroupHeadCount();
    m_GroupPresentParams.assign(heads, m_PresentParams);
    for (UINT head = 0; head < heads; ++head)
    {
        if (head == m_dwAdapter)
            continue;
        // Comes before the head's current device and mode are read, so that a new selection is the
        // one used.
        SelectDisplayModes(head);
        D3DPRESENT_PARAMETERS& params = m_GroupPresentParams[head];
        if (const HWND hWnd = GetMonitorWindow(static_cast<int>(head)))
            params.hDeviceWindow = hWnd;
        const DeviceInfo& headDevice = m_Adapters[head].devices[m_Adapters[head].dwCurrentDevice];
        const ModeInfo& headMode = headDevice.modes[headDevice.dwCurrentMode];
        params.BackBufferWidth = headMode.Width;
        params.BackBufferHeight = headMode.Height;
        params.BackBufferFormat = headMode.Format;
    }
    // The focus moves to the window of adapter 0, the first head of the group. The later attempts
    // move it back to the main adapter's window.
    if (const HWND hFocus = GetMonitorWindow(0))
        m_hWndFocus = hFocus;
    // Points into the vector's storage, so assigning or resizing m_GroupPresentParams calls for
    // setting this pointer again.
    m_pPresentParams = m_GroupPresentParams.data();
}

// The ladder of attempts, each rung only after the one before failed: the device as asked;
// for an adapter group, one windowed device with a swap chain per head, then a single-head
// device; a windowed device; finally 640 x 480 in 16 bits. A lost device stops the ladder.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE deviceType, DWORD dwBehavior,
                                                   DeviceInfo& device, ModeInfo& mode, D3DDEVTYPE& usedType)
{
    AdapterInfo& adapterInfo = m_Adapters[m_dwAdapter];
    // Logs the error and hands it back unchanged, so each early return stays a single statement.
    const auto deviceLost = [](HRESULT result) {
        LogPrintf(g_Log, "Can't CreateDevice: %s!\n", GetDirectXErrorText(result));
        return result;
    };
    usedType = deviceType;
    HRESULT hr = CreateD3DDevice(adapter, deviceType, m_hWndFocus, dwBehavior, m_pPresentParams, &m_pd3dDevice);
    if (hr == D3DERR_DEVICELOST)
        return deviceLost(hr);

    const HWND hMainWindow = GetMonitorWindow(static_cast<int>(m_dwAdapter));
    if (FAILED(hr) && m_bAdapterGroup)
    {
        LogPrintf(g_Log, "ERROR: Failed to create multihead device %s\n", GetDirectXErrorText(hr));
        // The next attempt passes a single parameter structure, which does not fit the group flag.
        dwBehavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
        // If this succeeds, m_bAdapterGroup stays true, so SetUpCreatedDevice still sets up the
        // group's targets.
        hr = CreateWindowedHeads(deviceType, dwBehavior, hMainWindow);
        if (hr == D3DERR_DEVICELOST)
            return deviceLost(hr);
    }

    if (FAILED(hr) && m_bAdapterGroup)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device in multi head mode: %s\n", GetDirectXErrorText(hr));
        LogPrintf(g_Log, "       Trying to create device when multi head mode is disabled\n");
        dwBehavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
        // A single-head device can have its depth buffer made automatically again, which
        // FillPresentParams had switched off for the group.
        m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
        m_bAdapterGroup = false;
        if (hMainWindow)
            m_hWndFocus = hMainWindow;
        m_pPresentParams = &m_PresentParams;
        hr = CreateD3DDevice(adapterInfo.nAdapterOrdinal, deviceType, m_hWndFocus, dwBehavior, &m_PresentParams,
                             &m_pd3dDevice);
        if (hr == D3DERR_DEVICELOST)
            return deviceLost(hr);
    }

    // For a device first asked for in full screen. After a failed group attempt Windowed is
    // already TRUE, set by CreateWindowedHeads, and this rung is passed over.
    if (FAILED(hr) && !m_PresentParams.Windowed)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", GetDirectXErrorText(hr));
        LogPrintf(g_Log, "       Trying to create device in windowed mode\n");
        m_PresentParams.Windowed = TRUE;
        // A windowed device must have a refresh rate of 0, or the call fails as invalid.
        m_PresentParams.FullScreen_RefreshRateInHz = 0;
        hr = CreateD3DDevice(adapter, deviceType, m_hWndFocus, dwBehavior, &m_PresentParams, &m_pd3dDevice);
        if (hr == D3DERR_DEVICELOST)
            return deviceLost(hr);
    }

    if (FAILED(hr))
    {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", GetDirectXErrorText(hr));
        LogPrintf(g_Log, "       Trying to create device in 640x480x16 mode\n");
        m_PresentParams.BackBufferWidth = 640;
        m_PresentParams.BackBufferHeight = 480;
        m_PresentParams.BackBufferFormat = D3DFMT_R5G6B5;
        m_PresentParams.SwapEffect = D3DSWAPEFFECT_COPY;
        // Direct3D takes multisampling only with the discard swap effect.
        m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_PresentParams.MultiSampleQuality = 0;
        m_pPresentParams = &m_PresentParams;
        // The last attempt goes back to the listed adapter, device type and behaviour flags,
        // dropping a PerfHUD replacement. usedType is updated with it so that the log names the
        // device really in use.
        usedType = device.DeviceType;
        hr = CreateD3DDevice(adapterInfo.nAdapterOrdinal, device.DeviceType, m_hWndFocus, mode.dwBehavior,
                             &m_PresentParams, &m_pd3dDevice);
        if (FAILED(hr))
            return deviceLost(hr);
        adapterInfo.devices[0].dwCurrentMode = FindModeIndex(m_dwAdapter, 640, 480, D3DFMT_R5G6B5);
    }
    return hr;
}

// The adapter group's second rung: every head windowed at its mode's size, one device on the
// main head and an additional swap chain for each other head. A device whose swap chains
// could not all be made is released, so that the next rung starts clean.
HRESULT CD3DApplication::CreateWindowedHeads(D3DDEVTYPE deviceType, DWORD dwBehavior, HWND hMainWindow)
{
    AdapterInfo& adapterInfo = m_Adapters[m_dwAdapter];
    const UINT heads = GetGroupHeadCount();
    // Stays set after this method, so the cursor set-up in SetUpCreatedDevice also treats the
    // player as windowed.
    m_bWindowed = true;
    // Waiting messages are handled before the windows are resized and a new device is attempted.
    DispatchWaitingMessages();
    for (UINT head = 0; head < heads; ++head)
    {
        const DeviceInfo& headDevice = m_Adapters[head].devices[m_Adapters[head].dwCurrentDevice];
        const ModeInfo& headMode = headDevice.modes[headDevice.dwCurrentMode];
        D3DPRESENT_PARAMETERS& params = m_GroupPresentParams[head];
        // Resizes each head's window to the back buffer size set just below, leaving its position
        // alone.
        SetWindowPos(params.hDeviceWindow, nullptr, 0, 0, static_cast<int>(headMode.Width),
                     static_cast<int>(headMode.Height), FALLBACK_WINDOW_FLAGS);
        params.Windowed = TRUE;
        params.BackBufferWidth = headMode.Width;
        params.BackBufferHeight = headMode.Height;
        params.BackBufferFormat = headMode.Format;
        params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    // The device itself is made from m_PresentParams, not from a group entry. It has one head, so
    // the automatic depth buffer is possible again, and its back buffer follows the main window's
    // client area.
    m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
    m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_PresentParams.Windowed = TRUE;
    m_PresentParams.BackBufferFormat = adapterInfo.d3ddmDesktop.Format;
    m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_PresentParams.MultiSampleQuality = 0;
    if (hMainWindow)
        m_hWndFocus = hMainWindow;
    HRESULT hr = CreateD3DDevice(adapterInfo.nAdapterOrdinal, deviceType, m_hWndFocus, dwBehavior, &m_PresentParams,
                                 &m_pd3dDevice);
    if (FAILED(hr))
        return hr;

    // Starts as success, so with no other head to serve the device alone counts as a complete
    // result.
    HRESULT hrLast = S_OK;
    for (UINT head = 0; head < heads; ++head)
    {
        // The main head needs no additional chain because the device brings its own, number 0. The
        // second test keeps the index within m_SwapChains.
        if (head == m_dwAdapter || m_wNumSwapChains >= MAX_SWAP_CHAINS)
            continue;
        hrLast = m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupPresentParams[head], &m_SwapChains[m_wNumSwapChains]);
        if (SUCCEEDED(hrLast))
            ++m_wNumSwapChains;
        else
        {
            LogPrintf(g_Log, "ERROR: Failed to create additional swap chain\n");
            ReleaseSwapChains();
        }
    }
    if (FAILED(hrLast))
    {
        // The device without its swap chains is of no use to the next attempt.
        ReleaseDevice();
        hr = hrLast;
    }
    return hr;
}

// After the device exists: the other monitors' windows, the state cache, the mouse, the
// device's own caps and its log lines, the adapter group's targets, the wallpaper output,
// the cursor and the application's device objects.
HRESULT CD3DApplication::SetUpCreatedDevice(AdapterInfo& adapterInfo, const ModeInfo& mode, D3DDEVTYPE usedType)
{
    // Windows of the other monitors are shown now that a device can draw in them; the main window
    // is left as it is.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != m_hWnd)
            ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);
    }

    CDeviceStateManager::Instance().Initialize(m_pd3dDevice);

    CDirectInputMouse& mouse = CreateDirectInputMouse();
    mouse.SetMouseFormat();
    mouse.Acquire();

    // From here on m_d3dCaps describes the device actually created, which a fallback may have made
    // different from the one Create looked at.
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_dwCreateFlags = mode.dwBehavior;
    // Scale factors against a 1024 x 768 layout: a 1920 x 1080 back buffer gives 1.875 across and
    // 1.40625 down.
    m_fScreenScaleX = static_cast<float>(m_PresentParams.BackBufferWidth) / 1024.0f;
    m_fScreenScaleY = static_cast<float>(m_PresentParams.BackBufferHeight) / 768.0f;
    LogDeviceInUse(adapterInfo, mode, usedType);

    // The back buffer's description is copied into m_BackBufferDesc. Both Get calls add a
    // reference, and one left unreleased would make a later Reset fail and keep the device alive.
    IDirect3DSwapChain9* pSwapChain = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &pSwapChain)))
    {
        IDirect3DSurface9* pBackBuffer = nullptr;
        if (SUCCEEDED(pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)))
        {
            pBackBuffer->GetDesc(&m_BackBufferDesc);
            pBackBuffer->Release();
        }
        pSwapChain->Release();
    }

    if (m_bAdapterGroup)
    {
        const HRESULT hr = SetUpAdapterGroupTargets(mode);
        if (FAILED(hr))
            return hr;
    }

    if (m_bWallpaperMode)
    {
        // Only the form without a child window needs the separate desktop output; the child window
        // is presented to directly. That form instead sets m_bDesktopBackBuffer, so that a later
        // FillPresentParams uses the desktop's size.
        if (!m_bDesktopChildWindow)
        {
            if (FAILED(SetupDesktopRendering()))
            {
                GetMessageBoxFunction()(nullptr, "Failed to setup wallpaper", "Error", MB_ICONSTOP);
                EndProcessNow(0);
                return E_FAIL;
            }
        }
        else
            m_bDesktopBackBuffer = true;
    }

    if (m_bShowCursorWhenFullscreen && !m_bWindowed)
    {
        // In full screen Direct3D draws the cursor itself, so it is given the arrow from the
        // window class.
        SetDeviceCursor(reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR)));
        m_pd3dDevice->ShowCursor(TRUE);
    }

    // The result is checked further down, since the timer is brought to a paused zero and the
    // memory logged in either case.
    const HRESULT hr = InitDeviceObjects();
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n", ToMegabytes(m_pd3dDevice->GetAvailableTextureMem()));

    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error: InitDeviceObjects FAILED!\n");
        // The same order as in ShutdownDevice: objects and resources that belong to the device go
        // before the device. ReleaseDevice also clears the pointer, which tells
        // EndAfterFailedDevice that nothing is left to reset.
        ReleaseDeviceObjects();
        DeleteResources();
        ReleaseDevice();
        return hr;
    }
    m_bActive = true;
    return S_OK;
}

// Builds a line such as "HAL (hw vp): " followed by the adapter's description. Other device types
// get no description, and their hardware processing is called simulated, as in "REF (simulated hw
// vp)".
void CD3DApplication::LogDeviceInUse(const AdapterInfo& adapterInfo, const ModeInfo& mode, D3DDEVTYPE usedType)
{
    const bool bHal = usedType == D3DDEVTYPE_HAL;
    const char* typeName = usedType == D3DDEVTYPE_REF ? "REF" : bHal ? "HAL" : "SW";
    const char* processing = "";
    // The pure device is tested first because it comes with the hardware flag as well, and the
    // plain hardware branch would otherwise take it.
    if ((mode.dwBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (mode.dwBehavior & D3DCREATE_PUREDEVICE))
        processing = bHal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (mode.dwBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        processing = bHal ? " (hw vp)" : " (simulated hw vp)";
    else if (mode.dwBehavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        processing = bHal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (mode.dwBehavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        processing = " (sw vp)";
    // Text that does not fit is cut off, and the buffer stays terminated.
    std::snprintf(m_strDeviceStats, sizeof(m_strDeviceStats), "%s%s%s%s", typeName, processing, bHal ? ": " : "",
                  bHal ? adapterInfo.d3dAdapterIdentifier.Description : "");
    LogPrintf(g_Log, "Using device: %s\n", m_strDeviceStats);
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n", ToMegabytes(m_pd3dDevice->GetAvailableTextureMem()));
    LogPrintf(g_Log, "\n");
}

// An adapter-group device has no automatic depth buffer: one the size of the main monitor;
// and when the main head is not head 0, its swap chain's back buffer as render target.
HRESULT CD3DApplication::SetUpAdapterGroupTargets(const ModeInfo& mode)
{
    if (m_bUseDepthBuffer)
    {
        // The back buffer's size serves if no monitor matches the adapter. Direct3D needs a depth
        // surface at least as large as the render target and with the same multisampling, hence
        // the type and quality passed below.
        RECT rect = {0, 0, static_cast<LONG>(m_PresentParams.BackBufferWidth),
                     static_cast<LONG>(m_PresentParams.BackBufferHeight)};
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        {
            if (m_Monitors[i].nAdapter == static_cast<int>(m_dwAdapter))
            {
                rect = m_Monitors[i].rcMonitor;
                break;
            }
        }
        IDirect3DSurface9* pDepth = nullptr;
        const HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(
            static_cast<UINT>(rect.right - rect.left), static_cast<UINT>(rect.bottom - rect.top),
            mode.DepthStencilFormat, m_PresentParams.MultiSampleType, m_PresentParams.MultiSampleQuality, TRUE, &pDepth,
            nullptr);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "ERROR: Failed to create depth stencil surface: %s\n", GetDirectXErrorText(hr));
            EndProcessNow(0);
            return hr;
        }
        m_pd3dDevice->SetDepthStencilSurface(pDepth);
        // The device holds its own reference to the surface it uses, so the local one is given up
        // at once.
        pDepth->Release();
    }
    // For head 0 the device's default render target is already the right back buffer.
    if (m_dwAdapter == 0)
        return S_OK;

    IDirect3DSwapChain9* pMainChain = nullptr;
    // Additional chains exist only after CreateWindowedHeads, where the main head owns the
    // device's chain 0. In a true group device the chain number equals the head: main head 1
    // without additional chains gives chain 1.
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_wNumSwapChains ? 0 : m_dwAdapter, &pMainChain);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "ERROR: Failed to get main swap chain: %s\n", GetDirectXErrorText(hr));
        // Failures from here on are logged but not passed on, so the device continues with its
        // default render target.
        return S_OK;
    }
    IDirect3DSurface9* pBackBuffer = nullptr;
    hr = pMainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer);
    if (FAILED(hr))
        LogPrintf(g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", GetDirectXErrorText(hr));
    else
    {
        hr = m_pd3dDevice->SetRenderTarget(0, pBackBuffer);
        if (FAILED(hr))
            LogPrintf(g_Log, "ERROR: Failed to set render target for main chain: %s\n", GetDirectXErrorText(hr));
        pBackBuffer->Release();
    }
    pMainChain->Release();
    return S_OK;
}

// Resets the count as well as the pointers, so a second call does nothing and new chains are
// stored from index 0 again.
void CD3DApplication::ReleaseSwapChains()
{
    for (WORD i = 0; i < m_wNumSwapChains; ++i)
    {
        if (m_SwapChains[i])
            m_SwapChains[i]->Release();
        m_SwapChains[i] = nullptr;
    }
    m_wNumSwapChains = 0;
}

// Swap chains hold references to the device, so they go first; otherwise the device would outlive
// its Release. Calling this without a device is harmless.
void CD3DApplication::ReleaseDevice()
{
    ReleaseSwapChains();
    if (m_pd3dDevice)
    {
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
    }
}

// Takes down the device and its contents but leaves the window merely hidden; ReleaseWindow is
// what destroys it. The flags are cleared first, so the player counts as neither active nor ready
// during the tear-down.
HRESULT CD3DApplication::ShutdownDevice()
{
    g_Log.SetMaxLines(-1);
    m_bActive = false;
    m_bReady = false;
    if (m_pd3dDevice)
    {
        ReleaseDeviceObjects();
        DeleteResources();
        // Reset succeeds only once the resources in the default pool are gone, so it follows the
        // two release calls.
        if (m_bResetBeforeRelease)
            m_pd3dDevice->Reset(&m_PresentParams);
        if (m_hWnd)
        {
            ShowWindow(m_hWnd, SW_HIDE);
            UpdateWindow(m_hWnd);
        }
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        ReleaseDevice();
        LogPrintf(g_Log, "Release m_pD3D\n");
        if (m_pD3D)
        {
            m_pD3D->Release();
            m_pD3D = nullptr;
        }
    }
    LogPrintf(g_Log, "FinalCleanup\n");
    return FinalCleanup();
}

// Each step tests its own handle or pointer, so this works after ShutdownDevice, after a partly
// completed start, or twice in a row.
void CD3DApplication::ReleaseWindow()
{
    // Uses m_pPresentParams because a group device needs its whole array of parameters, not just
    // the main structure.
    if (m_pd3dDevice && m_bResetBeforeRelease)
        m_pd3dDevice->Reset(m_pPresentParams);
    if (m_hWnd)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    // For a window that lived inside the desktop, Program Manager is sent a message once that
    // window is hidden. If its window is not found, the step is skipped.
    if (m_bDesktopChildWindow)
    {
        if (const HWND hProgman = FindWindowA("Progman", "Program Manager"))
            SendMessageA(hProgman, 0x052C, 0x0D, 1);
    }
    if (m_pd3dDevice)
    {
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        ReleaseDevice();
    }
    if (m_pD3D)
    {
        LogPrintf(g_Log, "Release m_pD3D\n");
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    // The window goes last because the device was presenting to it. DestroyWindow works only on
    // the thread that created the window, so this method must be called there.
    if (m_hWnd)
    {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}
