// The framework object: construction from the command line, destruction, the
// window procedure and the seams around calls that reach the machine.
#include <Engine/D3DApplication/d3dapp.h>

#include <Engine/D3DApplication/StartupDiagnostics.h>
#include <Engine/Utils/HardwareQueries.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MultimediaTimer.h>
#include <Engine/Utils/PreciseSleep.h>
#include <Engine/Utils/SystemLibrary.h>
#include <Engine/Utils/Timer.h>

#include <powrprof.h>

#include <climits>
#include <cstdlib>
#include <cstring>

// Ties one application object to the Win32 and Direct3D calls it depends on. The constructor
// publishes the object through g_pD3DApp, reads the testing switch, then obtains the timers and
// opens the named events; the destructor gives these back and withdraws the pointer as its last
// step. Between those two points D3DAppWndProc forwards window messages to the object's MsgProc.
// The remaining methods are mostly thin wrappers that pass results back unchanged, with small
// policies added for video memory, the frame rate limit and desktop composition.
CD3DApplication* g_pD3DApp = nullptr;
HINSTANCE g_hInstance = nullptr;
void (*g_pfnFatalErrorHandler)() = nullptr;

namespace
{
const char* const STOP_TIMER_EVENT = "Quarrydyne screensaver manager event stop timer";
const char* const START_TIMER_EVENT = "Quarrydyne screensaver manager event start timer";
const char* const RESTART_TIMER_EVENT = "Quarrydyne screensaver manager event restart timer";
const char* const MONITOR_POWER_OFF_EVENT = "Quarrydyne screensaver manager event monitor power off";

// The first "/TESTINGMODE=<digits>,<digits>,<digits>" anywhere in the command line, as a
// search for that regular expression would find it. Matched by hand: the command line may
// hold 32767 characters, far more than the regular-expression matcher's stack allows.
bool FindTestingSwitch(const std::string& line, std::string (&numbers)[3])
{
    static const char SWITCH[] = "/TESTINGMODE=";
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t at = line.find(SWITCH); at != std::string::npos; at = line.find(SWITCH, at + 1))
    {
        // sizeof counts the terminating zero, so one is taken off to land on the first character
        // after the equals sign.
        size_t pos = at + sizeof(SWITCH) - 1;
        bool complete = true;
        for (int i = 0; i < 3 && complete; ++i)
        {
            if (i > 0)
            {
                complete = pos < line.size() && line[pos] == ',';
                // This steps on even when the comma was missing, so pos can end up one past the
                // end of the line. That is harmless because each later read first compares pos
                // with the size.
                ++pos;
            }
            const size_t start = pos;
            while (pos < line.size() && isDigit(line[pos]))
                ++pos;
            // An empty run of digits leaves pos equal to start and rejects the candidate.
            complete = complete && pos > start;
            if (complete)
                numbers[i] = line.substr(start, pos - start);
        }
        if (complete)
            return true;
    }
    return false;
}

// A decimal number of the testing switch; numbers beyond the 32-bit range stand
// at its largest value.
int ParseSwitchNumber(const std::string& digits)
{
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // otherwise turn a small number into INT_MAX.
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
    // Two limits are covered: ERANGE for values beyond 64 bits, and the comparison for those that
    // fit there but not in an int. For example, 4294967296 parses without error and still becomes
    // 2147483647.
    if (errno == ERANGE || value > static_cast<unsigned long long>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}
}

LRESULT CALLBACK D3DAppWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Windows may still send messages while the framework object is gone.
    if (!g_pD3DApp)
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    return g_pD3DApp->MsgProc(hWnd, uMsg, wParam, lParam);
}

// Null and empty text count as not numeric, and so does text with a sign, a space or a decimal
// point. The length is not limited, so a true result does not mean that the value fits an integer
// type.
bool IsDigitString(const char* text)
{
    if (!text || !*text)
        return false;
    for (; *text; ++text)
    {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

// A null command line is treated as an empty one. m_pPresentParams starts out pointing at this
// object's own m_PresentParams, so a memberwise copy would still refer to the original object.
CD3DApplication::CD3DApplication(const char* commandLine)
    : m_bDesktopErrorLogged(false),
      m_bWallpaperMode(false),
      m_bDesktopBackBuffer(false),
      m_bDesktopChildWindow(false),
      m_bLayeredChildWindow(false),
      m_pDesktopTarget(nullptr),
      m_pDesktopReadback(nullptr),
      m_bDesktopBackgroundSwitched(false),
      m_pDesktopBackground(nullptr),
      m_pDesktopShaderTarget(nullptr),
      m_pOverlayShader(nullptr),
      m_hWndDesktopParent(nullptr),
      m_dwFrameCount(0),
      m_fRefreshRate(30.0f),
      m_fFrameRateLimit(100000.0f),
      m_bVSync(true),
      m_bMultisample(false),
      m_dwMultisampleQuality(1),
      m_pGlobalTimer(nullptr),
      m_pAppTimer(nullptr),
      m_bActive(false),
      m_bReady(false),
      m_dwAdapter(0),
      m_bMultiMonitor(true),
      m_bAdapterGroup(false),
      m_nVideoMemory(-1),
      m_bDirectDrawMemoryKnown(false),
      m_uDirectDrawMemory(0),
      m_nMonitorPowerOffTimeOut(0),
      m_fMonitorPowerOffRemaining(0.0f),
      m_bMonitorOffByPlayer(false),
      m_hMonitorPowerTimerStopEvent(nullptr),
      m_hMonitorPowerTimerStartEvent(nullptr),
      m_hMonitorPowerTimerRestartEvent(nullptr),
      m_hMonitorPowerOffEvent(nullptr),
      m_hPowerNotify(nullptr),
      m_hMonitorDevice(nullptr),
      m_bMonitorOn(true),
      m_nIdleTimeOut(0),
      m_fIdleRemaining(0.0f),
      m_bResetBeforeRelease(false),
      m_rcWindowCreate(),
      m_uTimerResolution(0),
      m_bTestingMode(false),
      m_nTestShots(0),
      m_nTestFirstDelay(0),
      m_nTestInterval(0),
      m_PresentParams(),
      m_pPresentParams(&m_PresentParams),
      m_hWnd(nullptr),
      m_hWndFocus(nullptr),
      m_pd3dDevice(nullptr),
      m_d3dCaps(),
      m_BackBufferDesc(),
      m_dwCreateFlags(0),
      m_dwWindowStyle(0),
      m_rcWindowBounds(),
      m_rcWindowClient(),
      m_wNumSwapChains(0),
      m_SwapChains(),
      m_fFPS(0.0f),
      m_strDeviceStats(),
      m_fScreenScaleX(1.0f),
      m_fScreenScaleY(1.0f),
      m_dwCreationWidth(400),
      m_dwCreationHeight(300),
      m_strWindowTitle("D3D9 Application"),
      m_bShowCursorWhenFullscreen(false),
      m_bDisableMonitorSleep(false),
      m_pSplash(nullptr),
      m_FadeColor(),
      m_fFadeLevel(1.0f),
      m_fLastAnalyticsTime(0.0f)
{
    g_pD3DApp = this;

    std::string testNumbers[3];
    if (FindTestingSwitch(commandLine ? commandLine : "", testNumbers))
    {
        m_bTestingMode = true;
        m_nTestShots = ParseSwitchNumber(testNumbers[0]);
        m_nTestFirstDelay = ParseSwitchNumber(testNumbers[1]);
        m_nTestInterval = ParseSwitchNumber(testNumbers[2]);
    }
    // Before the global clock exists, so that it is the fixed-step debug clock.
    if (m_bTestingMode)
        SetDebugTimerMode();

    std::memset(m_Monitors, 0, sizeof(m_Monitors));
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    m_dwNumMonitors = 0;
    m_dwNumAdapters = 0;

    m_pGlobalTimer = GetGlobalTimer();
    m_pAppTimer = new CMultimediaTimer();

    // The screen-saver manager program owns these; the player only opens them.
    m_hMonitorPowerTimerStopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, STOP_TIMER_EVENT);
    m_hMonitorPowerTimerStartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, START_TIMER_EVENT);
    m_hMonitorPowerTimerRestartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, RESTART_TIMER_EVENT);
    m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, MONITOR_POWER_OFF_EVENT);

    m_hPowerNotify = nullptr;
    m_bMonitorOn = true;
    m_nVideoMemory = -1;
    m_dwFrameCount = 0;
}

CD3DApplication::~CD3DApplication()
{
    for (HANDLE* pEvent : {&m_hMonitorPowerTimerStopEvent, &m_hMonitorPowerTimerStartEvent,
                           &m_hMonitorPowerTimerRestartEvent, &m_hMonitorPowerOffEvent})
    {
        if (*pEvent)
        {
            CloseHandle(*pEvent);
            *pEvent = nullptr;
        }
    }
    // The handle is cleared only if unregistering succeeds.
    if (m_hPowerNotify && UnregisterPowerSettingNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    // Both null and INVALID_HANDLE_VALUE mean that no device is open, since the constructor starts
    // with the former and closing leaves the latter.
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_hMonitorDevice);
        m_hMonitorDevice = INVALID_HANDLE_VALUE;
    }

    m_strAnalyticsScreen.clear();
    m_pAnalytics.reset();

    delete m_pAppTimer;
    m_pAppTimer = nullptr;
    m_pFrameLimiterTimer.reset();
    m_pFrameRateTimer.reset();
    // Balances the GetGlobalTimer call in the constructor.
    ReleaseGlobalTimer(m_pGlobalTimer);
    m_pGlobalTimer = nullptr;

    // The comparison keeps a newer object's registration intact if one was constructed before this
    // one was destroyed.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// Rates divisible by 25, such as 50, 75 and 100 Hz, give 25 frames per second; others, such as 60
// or 72 Hz, give 30. A rate of 0 also gives 25, because 0 % 25 is 0.
float CD3DApplication::GetFrameRateLimitForRefreshRate(DWORD dwRefreshRate)
{
    return dwRefreshRate % 25 == 0 ? 25.0f : 30.0f;
}

void CD3DApplication::LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier)
{
    ::LogAdapterIdentifier(identifier, GetTotalVideoMemory());
}

// A known m_nVideoMemory wins; both -1 and 0 send the request to DirectDraw instead. That answer
// is kept with a separate flag, so even a result of 0 is not queried again.
unsigned CD3DApplication::GetTotalVideoMemory()
{
    if (m_nVideoMemory != -1 && m_nVideoMemory != 0)
        return static_cast<unsigned>(m_nVideoMemory);
    if (!m_bDirectDrawMemoryKnown)
    {
        m_uDirectDrawMemory = QueryDirectDrawVideoMemory();
        m_bDirectDrawMemoryKnown = true;
    }
    return m_uDirectDrawMemory;
}

unsigned CD3DApplication::QueryDirectDrawVideoMemory()
{
    // A cache of -1 ("not known") sends the query to DirectDraw.
    return ::GetTotalVideoMemory(-1);
}

// Supplies the free function of the same name with this object's title, window and active state.
// The lambda captures this so that message texts go through the object's GetText.
HRESULT CD3DApplication::DisplayErrorMsg(HRESULT hr)
{
    return ::DisplayErrorMsg(
        hr, m_strWindowTitle.c_str(), [this](const char* english) { return GetText(english); }, m_hWnd, m_bActive,
        GetMessageBoxFunction());
}

void CD3DApplication::FatalError(unsigned line)
{
    // Logged before the handler runs, so the entry is made even if the handler does not return.
    LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, line);
    if (g_pfnFatalErrorHandler)
        g_pfnFatalErrorHandler();
}

void CD3DApplication::PreciseSleep(DWORD milliseconds)
{
    ::PreciseSleep(milliseconds, m_uTimerResolution);
}

// Returns null if Direct3D cannot be created; otherwise the caller receives a reference that has
// to be released.
IDirect3D9* CD3DApplication::CreateDirect3D()
{
    return Direct3DCreate9(D3D_SDK_VERSION);
}

// m_pD3D must already be set. Direct3D may write to pParams, for instance filling in back buffer
// dimensions that were passed as zero, so the structure can differ after the call.
HRESULT CD3DApplication::CreateD3DDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                                         DWORD dwBehavior, D3DPRESENT_PARAMETERS* pParams,
                                         IDirect3DDevice9** ppDevice)
{
    return m_pD3D->CreateDevice(adapter, deviceType, hFocusWindow, dwBehavior, pParams, ppDevice);
}

// Needs an existing device. The result separates a device that is lost and cannot be reset yet
// from one that is ready for Reset.
HRESULT CD3DApplication::TestCooperativeLevel()
{
    return m_pd3dDevice->TestCooperativeLevel();
}

BOOL CD3DApplication::CallSetSuspendState()
{
    // The first FALSE selects sleep rather than hibernation, and the last leaves wake events
    // enabled.
    return SetSuspendState(FALSE, FALSE, FALSE);
}

BOOL CD3DApplication::CallSetSystemPowerState()
{
    // Here the first FALSE means hibernate, the opposite sense to the first argument of
    // SetSuspendState, so the two calls are not interchangeable.
    return SetSystemPowerState(FALSE, FALSE);
}

void CD3DApplication::BroadcastMonitorPowerOff()
{
    // The value 2 asks for the display to be switched off. SendNotifyMessageA does not wait for
    // windows of other threads, so a hung program cannot block the broadcast; windows of the
    // calling thread handle the message before it returns.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

bool CD3DApplication::IsSystemWindows7OrLater()
{
    return IsWindows7OrLater();
}

// The output is set to FALSE before anything can fail, so with a valid pointer the caller can read
// it even after an error. A missing library or export gives E_NOTIMPL.
HRESULT CD3DApplication::CallDwmIsCompositionEnabled(BOOL* pbEnabled)
{
    if (!pbEnabled)
        return E_POINTER;
    *pbEnabled = FALSE;
    const HMODULE dwmapi = LoadSystemLibrary("dwmapi.dll");
    if (!dwmapi)
        return E_NOTIMPL;
    using IsEnabledFunction = HRESULT(WINAPI*)(BOOL*);
    const auto isEnabled = reinterpret_cast<IsEnabledFunction>(
        reinterpret_cast<void*>(GetProcAddress(dwmapi, "DwmIsCompositionEnabled")));
    const HRESULT hr = isEnabled ? isEnabled(pbEnabled) : E_NOTIMPL;
    // The library is released only after the call, because the function pointer may be invalid
    // from here on.
    FreeLibrary(dwmapi);
    return hr;
}

HRESULT CD3DApplication::CallDwmEnableComposition(UINT uCompositionAction)
{
    const HMODULE dwmapi = LoadSystemLibrary("dwmapi.dll");
    if (!dwmapi)
        return E_NOTIMPL;
    using EnableFunction = HRESULT(WINAPI*)(UINT);
    // DwmEnableComposition is exported by ordinal 102.
    const auto enable = reinterpret_cast<EnableFunction>(
        reinterpret_cast<void*>(GetProcAddress(dwmapi, MAKEINTRESOURCEA(102))));
    const HRESULT hr = enable ? enable(uCompositionAction) : E_NOTIMPL;
    FreeLibrary(dwmapi);
    return hr;
}

// A failed query counts as composition being off.
bool CD3DApplication::IsDesktopCompositionOn()
{
    BOOL bEnabled = FALSE;
    return SUCCEEDED(CallDwmIsCompositionEnabled(&bEnabled)) && bEnabled;
}

void CD3DApplication::EndProcessNow(UINT exitCode)
{
    // Set before EndProcess, since ExitProcess does not return and code running during shutdown
    // can then see the flag.
    m_bProcessEnding = true;
    EndProcess(exitCode);
}

void CD3DApplication::EndProcess(UINT exitCode)
{
    ExitProcess(exitCode);
}
