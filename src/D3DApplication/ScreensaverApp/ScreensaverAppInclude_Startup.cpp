// Start-up and shut-down of the screen-saver application: the restart switches, one
// instance per run mode (the newer one wins), the log, the settings, and after the loop
// the launch of the settings program.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/CrashReport.h>
#include <Engine/D3DApplication/DesktopBackgroundState.h>
#include <Engine/Utils/Localization.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>

#include <mmsystem.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
std::string GetSystemFolder()
{
    // The zeroed buffer turns a failed call into an empty string. The folder comes back without a
    // closing backslash, so the callers add one before a file name.
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string LowerCase(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 127 would give.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The full image path of a process, or empty when it cannot be queried.
std::string GetProcessImagePath(DWORD processId)
{
    // The limited right is enough for the path query and is granted for more processes than the
    // full query right. A process that still refuses gives the empty result.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return std::string();
    char path[MAX_PATH * 2] = {};
    // In: the buffer size. Out: the length without the closing zero, which is why the string is
    // built from path and size.
    DWORD size = sizeof(path);
    const BOOL ok = QueryFullProcessImageNameA(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::string(path, size) : std::string();
}
}

// Returns false when the start must end here. Create calls this before ClaimSingleInstance, so a
// run that just shows the missing-resource message doesn't ask a running instance to quit. The
// switches are matched with their case, anywhere in the command line.
bool CScreensaverApp::HandleRestartSwitches()
{
    const std::string commandLine = GetCommandLineA();
    if (commandLine.find("/SHOWNORES") != std::string::npos)
    {
        ShowMessageBox(Translate("Can't find the resource file! Please reinstall screensaver."), Translate("Error!"),
                       MB_ICONERROR);
        EndProcess(0);
        return false;
    }
    // After the crash report the start goes on as usual, unlike the branch above.
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos)
        ShowCrashReport();
    return true;
}

// Makes the named mutex that marks a running instance. If it exists, the older run is signalled
// through its quit event and given up to one second; if the name is still taken after that,
// TakeMutexFromEndedPlayers ends the other processes. On success m_hMutex stays open, and the open
// handle is what later runs detect.
bool CScreensaverApp::ClaimSingleInstance(const char* mutexName, const char* quitEventName)
{
    m_hMutex = CreateMutexA(nullptr, TRUE, mutexName);
    // CreateMutexA also returns a handle when the mutex exists already, so the last error tells
    // the two cases apart. It must be read before another API call changes it.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return true;

    HANDLE olderQuitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, quitEventName);
    if (olderQuitEvent)
    {
        SetEvent(olderQuitEvent);
        CloseHandle(olderQuitEvent);
    }
    if (m_hMutex)
    {
        // The wait ends early when the older run releases the mutex or ends. This handle must then
        // be closed: a named mutex lives as long as one handle to it is open, so our own would
        // make the next CreateMutexA report that it exists.
        WaitForSingleObject(m_hMutex, 1000);
        CloseHandle(m_hMutex);
    }
    m_hMutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return true;

    if (m_hMutex)
        CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    return TakeMutexFromEndedPlayers(mutexName);
}

// Ended processes don't vanish at once, so the mutex is tried up to 10 times with 500 ms between
// tries, about 5 seconds in all. Each failed try closes its handle, or that handle would keep the
// name alive for the next one.
bool CScreensaverApp::TakeMutexFromEndedPlayers(const char* mutexName)
{
    TerminateOtherPlayers();
    bool exists = true;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        m_hMutex = CreateMutexA(nullptr, TRUE, mutexName);
        exists = GetLastError() == ERROR_ALREADY_EXISTS;
        if (m_hMutex && !exists)
            break;
        if (m_hMutex)
            CloseHandle(m_hMutex);
        m_hMutex = nullptr;
        PreciseSleep(500);
    }
    return !exists;
}

// Both events reset themselves and start unsignalled. They are made after the instance is claimed
// because a newer run signals the older one through the same quit event name; a handle opened
// earlier would share that signal.
void CScreensaverApp::CreateRunEvents(const char* quitEventName)
{
    m_hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, quitEventName);
    if (m_bWallpaperMode)
        m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, WALLPAPER_PAUSE_EVENT);
    else
    {
        // A screen saver asks a running wallpaper to pause; without one the event can't be opened
        // and nothing happens. The screen saver already holds its mutex here, and
        // CheckWallpaperPause resumes the wallpaper once that mutex is gone.
        HANDLE pauseEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, WALLPAPER_PAUSE_EVENT);
        if (pauseEvent)
        {
            SetEvent(pauseEvent);
            CloseHandle(pauseEvent);
        }
    }
}

void CScreensaverApp::MakeWindowTitle(const std::string& runTitle)
{
    // GetSystemTime gives UTC, so the year in the title changes at midnight UTC, not local time.
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    char notice[64];
    std::snprintf(notice, sizeof(notice), " (c) %u Quarrydyne", static_cast<unsigned>(now.wYear));
    m_strWindowTitle = runTitle + notice;
}

void CScreensaverApp::OpenLog(const std::string& runTitle)
{
    std::string disableLogging;
    ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "DisableLogging", disableLogging, true);
    // Just the exact text "1" keeps the log file from being opened.
    if (disableLogging != "1")
        CLogFile::OpenFile(GetLogFilePath().c_str());

    LogPrintf(g_Log, "%s %s (%s %s)\n", runTitle.c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
    LogPrintf(g_Log, "Architecture: x86\n");
    LogPrintf(g_Log, "Build Hash: %s\n", GetBuildHash().c_str());
}

// Copies settings into the members of the device code. Follow the assignments, not the names:
// "EnableMultiMonitorMode" goes to m_bAdapterGroup, while m_bMultiMonitor takes
// "ShowBlackScreens".
void CScreensaverApp::ReadDisplaySettings()
{
    m_dwAdapter = static_cast<DWORD>(GetIntSetting("CurMonitor"));
    m_bAdapterGroup = GetIntSetting("EnableMultiMonitorMode") != 0;
    m_bMultiMonitor = GetIntSetting("ShowBlackScreens") != 0;
    m_bMultisample = GetIntSetting("EnableAntialiasing") != 0;
    m_dwMultisampleQuality = static_cast<DWORD>(GetIntSetting("AntialiasingQualityLevel"));
}

// The order carries the start: crash report title and hook first, since a restart switch may show
// the report; then the instance claim, the events, the log and the settings; the base class's
// Create comes last. An early failure returns before the later steps have run.
HRESULT CScreensaverApp::Create(HINSTANCE hInstance)
{
    SetCrashReportTitle(m_strTitle);
    g_pfnErrorReportSentHook = RecordErrorReportTime;

    if (!HandleRestartSwitches())
        return E_FAIL;

    const char* quitEventName = m_bWallpaperMode ? WALLPAPER_QUIT_EVENT : SCREENSAVER_QUIT_EVENT;
    if (!ClaimSingleInstance(m_bWallpaperMode ? WALLPAPER_MUTEX : SCREENSAVER_MUTEX, quitEventName))
        return E_FAIL;
    CreateRunEvents(quitEventName);

    // In testing mode rand keeps its default seed, so each run draws the same sequence.
    if (!m_bTestingMode)
        std::srand(static_cast<unsigned>(std::time(nullptr)));

    const std::string& runTitle = m_bWallpaperMode ? m_strWallpaperTitle : m_strTitle;
    MakeWindowTitle(runTitle);
    OpenLog(runTitle);

    InstallCrashHandling();

    m_Tuning.LoadControlFileResource();

    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(), "AppPath", appPath, true);
    LogPrintf(g_Log, "Installation directory: %s\n", appPath.c_str());

    m_Tuning.SetChangeHandler(this);
    ReadSettings();
    ReadDisplaySettings();

    // Windows gives the same number to every process that registers the same text, so another
    // program can send this message.
    m_uSettingsMessage = RegisterWindowMessageA(SETTINGS_MESSAGE);

    // The setting can only switch the flag on; zero leaves it as it was.
    if (GetIntSetting("DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = true;

    // Explorer as the parent means a start from the desktop shell, such as a start-up entry. The 5
    // second wait comes before anything below touches the desktop.
    if (m_bWallpaperMode && IsStartedByExplorer())
    {
        LogPrintf(g_Log, "Autorun\n");
        PreciseSleep(5000);
    }

    // A wallpaper that was killed while the desktop showed its key colour left the user's
    // desktop saved: it comes back before this run saves the desktop again.
    if (m_bWallpaperMode)
        DesktopBackgroundState::RestoreLeftDesktop();

    const HRESULT hr = CD3DApplication::Create(hInstance);
    if (FAILED(hr))
        return hr;
    return S_OK;
}

// The configured folder may end with a backslash or not: "D:\Logs" and "D:\Logs\" both give
// "D:\Logs\" before the name is added. An empty setting falls back to the system folder.
std::string CScreensaverApp::GetLogFilePath() const
{
    std::string logsRootDir;
    ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir", logsRootDir, true);
    std::string path;
    if (!logsRootDir.empty())
    {
        path = logsRootDir;
        if (path.back() != '\\')
            path += '\\';
    }
    else
        path = GetSystemFolder() + "\\";
    return path + m_strProductName + ".log";
}

// Ends the processes whose full image path equals this one's, ignoring case. A process whose path
// can't be read yields an empty text and is passed over.
void CScreensaverApp::TerminateOtherPlayers()
{
    // Only this program's own file: a match on part of a name would end unrelated programs.
    char ownPath[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, ownPath, sizeof(ownPath));
    const std::string own = LowerCase(ownPath);
    const DWORD ownId = GetCurrentProcessId();

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == ownId || LowerCase(GetProcessImagePath(entry.th32ProcessID)) != own)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (process)
        {
            LogPrintf(g_Log, "Ending player process %u\n", static_cast<unsigned>(entry.th32ProcessID));
            // The process gets no chance to put the desktop back. Create makes up for that with
            // RestoreLeftDesktop.
            TerminateProcess(process, 9);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

// One pass over the process list collects this process's parent id and the id of the first
// explorer.exe, in whichever order they turn up. With parent 4120 and Explorer 4120 the result is
// true. If either is not found, it stays false.
bool CScreensaverApp::IsStartedByExplorer()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD ownId = GetCurrentProcessId();
    bool parentKnown = false;
    bool explorerKnown = false;
    DWORD parentId = 0;
    DWORD explorerId = 0;
    bool result = false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == ownId)
        {
            parentId = entry.th32ParentProcessID;
            parentKnown = true;
        }
        if (!explorerKnown && _stricmp(entry.szExeFile, "explorer.exe") == 0)
        {
            explorerId = entry.th32ProcessID;
            explorerKnown = true;
        }
        if (parentKnown && explorerKnown)
        {
            result = parentId == explorerId;
            break;
        }
    }
    CloseHandle(snapshot);
    return result;
}

int CScreensaverApp::Run()
{
    // The base call returns when the message loop has ended. The tear-down comes before the
    // settings program because OpenSettingsWindow can wait up to a minute, and the desktop would
    // stay changed meanwhile.
    const int result = CD3DApplication::Run();
    if (m_bWallpaperMode && m_bDesktopBackBuffer)
        TearDownWallpaper();
    if (m_bLaunchSettingsOnExit)
        OpenSettingsWindow();
    return result;
}

// Starts the screen saver file from the system folder without arguments. On NTFS a name with
// underscores is preferred when that file exists: "My Saver.scr" becomes "My_Saver.scr". If the
// start fails, an HTML page from the Windows folder is opened instead.
void CScreensaverApp::OpenSettingsWindow()
{
    const bool ntfs = IsSystemDriveNtfs();
    const std::string name = m_strTitle + ".scr";
    std::string underscored = name;
    std::replace(underscored.begin(), underscored.end(), ' ', '_');
    const std::string folder = GetSystemFolder() + "\\";
    std::string path = folder + name;
    if (ntfs && GetFileAttributesA((folder + underscored).c_str()) != INVALID_FILE_ATTRIBUTES)
        path = folder + underscored;

    LogPrintf(g_Log, "Opening settings window: %s ... ", path.c_str());
    // Quoted: the path holds blanks, and unquoted CreateProcess would try its pieces.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process))
    {
        LogPrintf(g_Log, "succeeded\n");
        // A thread handle is signalled when its thread ends, so this waits until the program's
        // first thread is done or 60 seconds have passed.
        WaitForSingleObject(process.hThread, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    else
    {
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        const std::string page = std::string(windows) + "\\" + m_strTitle + ".html";
        ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}
