// The animated wallpaper: the desktop window behind the icons that the child window joins,
// Start, Stop, the pause while a screen saver runs, the restart, the desktop-picture watch,
// the Windows start-up entry, and the tear-down after the loop.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/DesktopBackgroundState.h>
#include <Engine/D3DApplication/StartupDiagnostics.h>
#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/Timer.h>

#include <dwmapi.h>
#include <mmsystem.h>

#include <cctype>
#include <cstdio>

namespace
{
const char* const STARTUP_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const DESKTOP_KEY = "Control Panel\\Desktop";
// The message that asks the desktop program to make, or to rebuild, the layer behind the icons.
const UINT DESKTOP_LAYER_MESSAGE = 0x052C;
const WPARAM DESKTOP_LAYER_WPARAM = 0x0D;
// From this Windows build on, FindWallpaperParent joins Progman directly and skips the "WorkerW"
// search.
const DWORD LAYERED_CHILD_BUILD = 26100;
const DWORD PARENT_SEARCH_MILLISECONDS = 5000;
const DWORD PAUSE_CHECK_MILLISECONDS = 1000;

// Null when the desktop shell isn't running; the callers then leave the desktop alone.
HWND FindProgman()
{
    return FindWindowA("Progman", "Program Manager");
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}

// The name of the Windows start-up entry of the wallpaper.
const char* const CScreensaverApp::STARTUP_ENTRY_NAME = "QuarrydyneAnimatedWallpaper";

// Picks the window the wallpaper becomes a child of and stores it in m_hWndDesktopParent. The
// choice is Progman on newer builds and on Windows 7, and a "WorkerW" window in between. Without
// Progman, or without a window that holds the icons, the member keeps its value.
void CScreensaverApp::FindWallpaperParent()
{
    DWORD build = 0;
    // If the build number can't be read, the older search is used.
    m_bLayeredChildWindow = GetSystemBuildNumber(build) && build >= LAYERED_CHILD_BUILD;

    const HWND hProgman = FindProgman();
    if (!hProgman)
        return;
    DWORD_PTR result = 0;
    // Sent before the search, since they make the layer it looks for. Each waits at most one
    // second, so a hanging shell can't block the start for good.
    SendMessageTimeoutA(hProgman, DESKTOP_LAYER_MESSAGE, DESKTOP_LAYER_WPARAM, 0, SMTO_NORMAL, 1000, &result);
    SendMessageTimeoutA(hProgman, DESKTOP_LAYER_MESSAGE, DESKTOP_LAYER_WPARAM, 1, SMTO_NORMAL, 1000, &result);

    if (m_bLayeredChildWindow)
    {
        m_hWndDesktopParent = hProgman;
        return;
    }

    // The icon view lives in a top-level "WorkerW"; the layer behind it is the next "WorkerW".
    HWND hPrevious = nullptr;
    HWND hIconHolder = nullptr;
    HWND hTarget = nullptr;
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero.
    while (GetTickCount() - start < PARENT_SEARCH_MILLISECONDS)
    {
        PreciseSleep(10);
        // Each pass moves one "WorkerW" further and starts again at the first after the last. With
        // windows A, B and C, where B holds the icons, pass one sees A, and pass two sees B, takes
        // C as the target and leaves the loop.
        HWND hWorker = hPrevious ? FindWindowExA(nullptr, hPrevious, "WorkerW", nullptr) : nullptr;
        if (!hWorker)
            hWorker = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr);
        hPrevious = hWorker;
        if (!hWorker || !FindWindowExA(hWorker, nullptr, "SHELLDLL_DefView", nullptr))
            continue;
        // Remembered even when no "WorkerW" follows yet. The search then runs on until the layer
        // appears or the 5 seconds are over.
        hIconHolder = hWorker;
        if (const HWND hNext = FindWindowExA(nullptr, hWorker, "WorkerW", nullptr))
        {
            hTarget = hNext;
            break;
        }
    }
    if (!hIconHolder)
        return;
    // No layer turned up in time, so the window with the icons has to serve.
    if (!hTarget)
        hTarget = hIconHolder;

    if (IsSystemWindows8OrLater())
        m_hWndDesktopParent = hTarget;
    else
    {
        // Windows 7 draws the layer over Progman's own background: hide it and join Progman.
        ShowWindow(hTarget, SW_HIDE);
        m_hWndDesktopParent = hProgman;
    }
}

// SendMessageA returns after Progman has handled the message. StartWallpaper and StopWallpaper
// call this after the window is shown or hidden, so the layer is rebuilt for the new state.
void CScreensaverApp::RefreshDesktopWallpaperLayer()
{
    if (const HWND hProgman = FindProgman())
        SendMessageA(hProgman, DESKTOP_LAYER_MESSAGE, DESKTOP_LAYER_WPARAM, 1);
}

bool CScreensaverApp::HasDesktopOutput() const
{
    return m_DesktopOutput.IsEnabled();
}

void CScreensaverApp::RestartGlobalClockMeasuring()
{
    // The stopped interval is not counted.
    m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
}

// Muting is a toggle, so the two flags record that the wallpaper did it. UnmuteWallpaperAudio
// checks them and so doesn't silence sound that was never muted here.
void CScreensaverApp::MuteWallpaperAudio()
{
    if (m_bSoundOn && IsSoundsInWallpaper())
    {
        ToggleMuteAllSounds();
        m_bSoundsMutedInWallpaper = true;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper())
    {
        ToggleWallpaperMusicMute();
        m_bMusicMutedInWallpaper = true;
    }
}

void CScreensaverApp::UnmuteWallpaperAudio()
{
    if (m_bSoundOn && IsSoundsInWallpaper() && m_bSoundsMutedInWallpaper)
    {
        ToggleMuteAllSounds();
        m_bSoundsMutedInWallpaper = false;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMusicMutedInWallpaper)
    {
        ToggleWallpaperMusicMute();
        m_bMusicMutedInWallpaper = false;
    }
}

// Goes further than muting: sounds and music let go of their buffers first, then the sound device
// is released. A second call does nothing until ThawWallpaperAudio has run.
void CScreensaverApp::FreezeWallpaperAudio()
{
    if (m_bWallpaperAudioFrozen)
        return;
    m_bWallpaperAudioFrozen = true;
    // The music is frozen even if a sound failed, because Freeze stands before the && below. One
    // failure of either is enough to keep the device.
    bool bLetGo = SUCCEEDED(FreezeAllSounds());
    if (m_pMusicPlayer)
        bLetGo = m_pMusicPlayer->Freeze() && bLetGo;
    // The device would take the buffers that could not let go with it.
    if (bLetGo)
        FreezeDirectSound();
    else
        LogPrintf(g_Log, "Wallpaper paused: a sound kept its buffer, the sound device stays\n");
}

void CScreensaverApp::ThawWallpaperAudio()
{
    if (!m_bWallpaperAudioFrozen)
        return;
    // The reverse of freezing: the device must be back before sounds and music can get buffers
    // from it.
    m_bWallpaperAudioFrozen = false;
    // What does not come back stays frozen and silent; the next pause and resume try again.
    ThawDirectSound();
    ThawAllSounds();
    if (m_pMusicPlayer)
        m_pMusicPlayer->Thaw();
}

// While paused, sleeps until the next pause check is due, input arrives or the quit event fires.
// Without a quit event the wait has no handles, and WAIT_OBJECT_0 then means input; the test of
// m_hQuitEvent after the wait keeps that from closing the application.
void CScreensaverApp::WaitWhileInactive()
{
    if (!m_bWallpaperMode || !m_bWallpaperPaused)
    {
        CD3DApplication::WaitWhileInactive();
        return;
    }
    // Nothing is drawn or heard until the screen saver ends, which the pause check sees.
    const DWORD sinceCheck = timeGetTime() - m_dwLastPauseCheck;
    // CheckWallpaperPause acts after more than 1000 ms, hence the extra one: 300 ms after the last
    // check the wait is 701, which wakes at 1001. An overdue check waits 1 ms.
    const DWORD wait = sinceCheck < PAUSE_CHECK_MILLISECONDS ? PAUSE_CHECK_MILLISECONDS - sinceCheck + 1 : 1;
    // The wait takes the quit event's signal (it resets itself), so the wait answers it as OnIdle would.
    if (MsgWaitForMultipleObjectsEx(m_hQuitEvent ? 1 : 0, m_hQuitEvent ? &m_hQuitEvent : nullptr, wait, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0 &&
        m_hQuitEvent)
        CloseApplication(m_hWnd);
}

void CScreensaverApp::ToggleWallpaperMusicMute()
{
    // Every track's mute (MusicTrack::ToggleMute through the player).
    m_pMusicPlayer->ToggleMute();
}

// Shows the wallpaper again, or starts a new process when the present device no longer fits the
// desktop. With a desktop output it draws through an overlay with composition off; otherwise its
// child window is shown.
void CScreensaverApp::StartWallpaper()
{
    // Starts as FALSE, so a query that doesn't fill it in counts as composition off.
    BOOL composition = FALSE;
    CallDwmIsCompositionEnabled(&composition);
    LogPrintf(g_Log, "Start wallpaper: composition %s\n", composition > 0 ? "Enabled" : "Disabled");

    bool bModeChanged = false;
    D3DDISPLAYMODE mode = {};
    // An adapter number out of range falls back to the first adapter.
    const AdapterInfo& adapter = m_Adapters[m_dwAdapter < m_dwNumAdapters ? m_dwAdapter : 0];
    // Compares the present desktop size with the one stored for the adapter: 1920x1080 stored and
    // 2560x1440 now means a restart. A failed query counts as unchanged.
    if (m_pD3D && m_dwNumAdapters && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(adapter.nAdapterOrdinal, &mode)))
        bModeChanged = mode.Width != adapter.d3ddmDesktop.Width || mode.Height != adapter.d3ddmDesktop.Height;
    // A desktop child window needs composition, so having it switched off also calls for a
    // restart.
    if (bModeChanged || (m_bDesktopChildWindow && composition <= 0))
        RestartSelf();
    else
    {
        RestartGlobalClockMeasuring();
        m_bActive = true;
        // Started by hand while paused: the end of the screen saver must not start it again
        // after a later Stop.
        m_bWallpaperPaused = 0;
        if (HasDesktopOutput())
        {
            // The user may have picked another desktop while the wallpaper was stopped: that
            // is the desktop the next Stop puts back.
            m_DesktopOutput.GetBackground()->Save();
            m_DesktopOutput.GetBackground()->ApplyBackgroundImage();
            m_DesktopOutput.GetBackground()->ShowOverlayWithKey();
            if (composition > 0)
                CallDwmEnableComposition(DWM_EC_DISABLECOMPOSITION);
        }
        else
        {
            // Shows the window without activating it, so the user's program keeps the focus.
            ShowWindow(m_hWnd, SW_SHOWNA);
            RefreshDesktopWallpaperLayer();
        }
    }
    // Thawing comes first, so the sounds have their buffers again when the mute is lifted. Both
    // calls do nothing if there was no freeze or mute before.
    ThawWallpaperAudio();
    UnmuteWallpaperAudio();
}

// Undoes StartWallpaper: the desktop picture and composition return, or the child window is
// hidden. The sound is muted but not frozen, so the device stays; freezing belongs to the pause.
void CScreensaverApp::StopWallpaper()
{
    m_bActive = false;
    if (HasDesktopOutput())
    {
        m_DesktopOutput.GetBackground()->Restore();
        BOOL composition = FALSE;
        CallDwmIsCompositionEnabled(&composition);
        if (composition != TRUE)
            CallDwmEnableComposition(DWM_EC_ENABLECOMPOSITION);
    }
    else
    {
        ShowWindow(m_hWnd, SW_HIDE);
        RefreshDesktopWallpaperLayer();
    }
    MuteWallpaperAudio();
}

// Polls for a screen saver about once a second. A signalled pause event stops drawing, mutes,
// freezes and sets m_bWallpaperPaused; later checks look for the screen saver's mutex and undo all
// this when it is gone. StartWallpaper clears the paused mark, which takes the wallpaper out of
// this cycle.
void CScreensaverApp::CheckWallpaperPause()
{
    if (!m_bWallpaperMode)
        return;
    const DWORD now = timeGetTime();
    // The first call just starts the clock, so the first real check comes more than a second
    // later.
    if (!m_bPauseCheckTimeKnown)
    {
        m_dwLastPauseCheck = now;
        m_bPauseCheckTimeKnown = true;
    }
    if (now - m_dwLastPauseCheck <= PAUSE_CHECK_MILLISECONDS)
        return;

    if (m_bWallpaperPaused && !m_bActive)
    {
        // Opened just to see whether it exists and closed at once: a handle kept here would hold
        // the mutex alive and make the screen saver seem to run forever.
        const HANDLE hScreenSaver = OpenMutexA(SYNCHRONIZE, FALSE, SCREENSAVER_MUTEX);
        if (hScreenSaver)
            CloseHandle(hScreenSaver);
        else
        {
            // The screen saver has ended.
            RestartGlobalClockMeasuring();
            m_bActive = true;
            ThawWallpaperAudio();
            UnmuteWallpaperAudio();
            m_bWallpaperPaused = 0;
        }
    }
    // The event is taken whether or not the wallpaper renders: a pause asked for while it is
    // stopped changes nothing, now or later.
    if (m_hPauseEvent && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0 && m_bActive)
    {
        // Muting goes before freezing, and the resume above thaws before it unmutes, so the
        // toggles meet sounds that still have, or again have, their buffers.
        m_bActive = false;
        MuteWallpaperAudio();
        FreezeWallpaperAudio();
        m_bWallpaperPaused = 1;
    }
    m_dwLastPauseCheck = now;
}

// The one form of the command line, quoted path plus "/w". RestartSelf runs it,
// WriteStartupRunValue stores it and ReadStartupEntry compares with it, so a change here makes
// existing start-up entries count as foreign.
std::string CScreensaverApp::GetStartupCommandLine()
{
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, 1023);
    char command[1100];
    std::snprintf(command, sizeof(command), "\"%s\" /w", path);
    return command;
}

// The new process starts while this one still runs and claims the instance by itself through
// ClaimSingleInstance.
void CScreensaverApp::RestartSelf()
{
    const std::string command = GetStartupCommandLine();
    LogPrintf(g_Log, "Restarting %s ... ", command.c_str());
    DWORD error = 0;
    if (StartProcess(command, error))
        LogPrintf(g_Log, "succeeded\n");
    else
    {
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(error));
        ShellOpen(command);
    }
    // The new process logs to the same path, so this one lets go of the file before it asks its
    // window to close.
    g_Log.Close();
    CloseApp();
}

bool CScreensaverApp::StartProcess(const std::string& commandLine, DWORD& error)
{
    // CreateProcessA may write into the command line, so it gets a copy that can be changed.
    std::string line = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        // Read right after the failure, before another call can replace it; error is not touched
        // on success.
        error = GetLastError();
        return false;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

void CScreensaverApp::ShellOpen(const std::string& command)
{
    ShellExecuteA(GetDesktopWindow(), "open", command.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Posted, not sent: the current handler finishes first. The desktop is put back later, when the
// loop has ended and Run calls TearDownWallpaper.
void CScreensaverApp::CloseApp()
{
    m_bActive = false;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

bool CScreensaverApp::IsDesktopWallpaperChanged()
{
    // A wait of zero just looks, and a signalled event resets itself, so one notice is answered
    // once. Without the event the answer is false.
    if (!m_hWallpaperChangedEvent || WaitForSingleObject(m_hWallpaperChangedEvent, 0) != WAIT_OBJECT_0)
        return false;
    // A registry notice fires once and must be asked for again. This is done before the value is
    // read, so a change that comes in between signals the event anew and isn't lost.
    if (m_hDesktopSettingsKey)
        RegNotifyChangeKeyValue(m_hDesktopSettingsKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangedEvent,
                                TRUE);
    std::string wallpaper;
    ReadRegistryString(HKEY_CURRENT_USER, DESKTOP_KEY, "WallPaper", wallpaper, false);
    // The notice covers the whole key, so another desktop setting can raise it as well. The path
    // comparison sorts those out, and the new path becomes the basis for the next one.
    const bool bChanged = wallpaper != m_strDesktopWallpaper;
    m_strDesktopWallpaper = wallpaper;
    return bChanged;
}

void CScreensaverApp::ReadStartupEntry()
{
    std::string value;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, STARTUP_KEY, STARTUP_ENTRY_NAME, value, true)))
        return;
    // An entry counts only if it starts this very file; one that points to another folder shows as
    // off in the menu. Case is ignored, as in Windows paths. If the read fails, the flag keeps its
    // value.
    m_bStartupEntryWanted = !value.empty() && Lowered(value) == Lowered(GetStartupCommandLine());
}

// Writes only after the user has used the menu item. Switching off stores an empty text and
// doesn't delete the value; ReadStartupEntry reads an empty text as not wanted.
void CScreensaverApp::WriteStartupRunValue()
{
    if (!m_bStartupEntryChanged)
        return;
    const std::string value = m_bStartupEntryWanted ? GetStartupCommandLine() : std::string();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, STARTUP_KEY, 0, nullptr, 0, KEY_SET_VALUE | RegistryViewFlag(true),
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, STARTUP_ENTRY_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size()));
    RegFlushKey(key);
    RegCloseKey(key);
}

// Prepares the desktop picture, the tray icon and the watch on the picture path. The path is read
// now as the basis for IsDesktopWallpaperChanged.
void CScreensaverApp::SetupWallpaper()
{
    if (HasDesktopOutput())
        m_DesktopOutput.GetBackground()->ApplyBackgroundImage();
    ReadStartupEntry();
    AddTrayIcon();

    m_strDesktopWallpaper.clear();
    ReadRegistryString(HKEY_CURRENT_USER, DESKTOP_KEY, "WallPaper", m_strDesktopWallpaper, false);
    m_hWallpaperChangedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Without the key no notice is armed, the event stays unsignalled and changes of the picture
    // go unnoticed; the wallpaper runs all the same.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, KEY_NOTIFY, &m_hDesktopSettingsKey) != ERROR_SUCCESS)
        m_hDesktopSettingsKey = nullptr;
    if (m_hDesktopSettingsKey && m_hWallpaperChangedEvent)
        RegNotifyChangeKeyValue(m_hDesktopSettingsKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangedEvent,
                                TRUE);
}

// Acts only on a background that is marked as saved, since otherwise there is nothing to put back.
void CScreensaverApp::RestoreDesktopBackground()
{
    if (m_DesktopOutput.GetBackground() && m_DesktopOutput.GetBackground()->m_bSaved)
        m_DesktopOutput.GetBackground()->Restore();
}

// Called from Run after the message loop. With a desktop output the picture is restored before the
// renderers are released, and composition is switched on again if it is off.
void CScreensaverApp::TearDownWallpaper()
{
    WriteStartupRunValue();
    RemoveTrayIcon();
    if (HasDesktopOutput())
    {
        m_DesktopOutput.GetBackground()->Restore();
        m_DesktopOutput.GetBackground()->ReleaseRenderers();
        if (!IsDesktopCompositionOn())
            CallDwmEnableComposition(DWM_EC_ENABLECOMPOSITION);
    }
}

// On failure build is left unchanged, so callers must look at the return value first.
bool CScreensaverApp::GetSystemBuildNumber(DWORD& build)
{
    OSVERSIONINFOEXW version;
    if (!GetRtlVersion(version))
        return false;
    build = version.dwBuildNumber;
    return true;
}

// Windows 8 is version 6.2. The parts are compared from the major number down: 6.1 (Windows 7)
// fails on the minor number, while 10.0 passes because 10 is above 6 and its minor 0 no longer
// counts.
bool CScreensaverApp::IsSystemWindows8OrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

// Switches composition only when the present state differs from the wanted one.
void CScreensaverApp::SetCompositionEnabled(bool bEnabled)
{
    BOOL composition = FALSE;
    CallDwmIsCompositionEnabled(&composition);
    if ((composition != FALSE) != bEnabled)
        CallDwmEnableComposition(bEnabled ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
}

// The text must match exactly. Two equal graphics cards share a description, and the first one is
// then returned; -1 means none.
int CScreensaverApp::FindAdapterByDescription(const std::string& description) const
{
    for (DWORD i = 0; i < m_dwNumAdapters; ++i)
        if (description == m_Adapters[i].d3dAdapterIdentifier.Description)
            return static_cast<int>(i);
    return -1;
}

// Gives the first monitor that belongs to the adapter index, or -1. An adapter with several
// monitors yields the lowest index.
int CScreensaverApp::FindMonitorOfAdapter(int adapter) const
{
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].nAdapter == adapter)
            return static_cast<int>(i);
    return -1;
}

// Returns 1 for a changed size and also when the mode can't be read: no Direct3D object, an
// adapter out of range or a failed query. StartWallpaper's own test treats a failed query the
// other way, as unchanged.
int CScreensaverApp::IsDisplayModeChanged(DWORD adapter)
{
    D3DDISPLAYMODE mode = {};
    if (!m_pD3D || adapter >= m_dwNumAdapters ||
        FAILED(m_pD3D->GetAdapterDisplayMode(m_Adapters[adapter].nAdapterOrdinal, &mode)))
        return 1;
    const D3DDISPLAYMODE& desktop = m_Adapters[adapter].d3ddmDesktop;
    return mode.Width == desktop.Width && mode.Height == desktop.Height ? 0 : 1;
}
