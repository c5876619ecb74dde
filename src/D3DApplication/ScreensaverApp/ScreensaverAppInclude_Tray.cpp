// The wallpaper's tray icon: the icon and its balloons, the tray part of the window messages,
// the tray menu on a thread of its own, and the settings program started with "/c".
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
const int TRAY_ICON_RESOURCE = 100;
// A fixed name, unlike OpenSettingsWindow, which builds its file name from m_strTitle.
const char* const SETTINGS_PROGRAM = "Veskarond 3D Screensaver.scr";
const char* const TASKBAR_WATCH_CLASS = "Direct3D Window Taskbar Watch";

// The hidden top-level window of a wallpaper that is a child window: it passes the taskbar's
// "TaskbarCreated" (sent to top-level windows only) on to the window in GWLP_USERDATA.
LRESULT CALLBACK TaskbarWatchProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Registered once, on the first message; the number stays the same for the whole Windows
    // session.
    static const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    if (uMsg == taskbarCreated)
    {
        // The user data is zero until AddTrayIcon fills it in after creating the window, so an
        // earlier message is dropped. Posting keeps this window from waiting for the target.
        if (const HWND hTarget = reinterpret_cast<HWND>(GetWindowLongPtrA(hWnd, GWLP_USERDATA)))
            PostMessageA(hTarget, uMsg, wParam, lParam);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// What a tray-menu thread gets: the window its command goes to and the items, translated on
// the main thread.
struct CTrayMenuRequest
{
    HWND hTarget = nullptr;
    std::vector<CScreensaverApp::CTrayMenuItem> items;
};

std::string SystemFolder()
{
    char folder[2048] = {};
    GetSystemDirectoryA(folder, sizeof(folder));
    return folder;
}
}

// Builds the menu anew for each click, so the grey and checked states match the moment. The ids
// must agree with the cases in HandleWallpaperMessage.
std::vector<CScreensaverApp::CTrayMenuItem> CScreensaverApp::BuildTrayMenuItems()
{
    const UINT grayed = MF_GRAYED | MF_DISABLED;
    std::vector<CTrayMenuItem> items;
    auto text = [&](UINT id, const char* english, UINT state) {
        items.push_back({id, MF_STRING | state, GetText(english)});
    };
    auto separator = [&] { items.push_back({0, MF_SEPARATOR, std::string()}); };

    // Start and Stop exclude each other: while the wallpaper is active, Start gets MF_GRAYED |
    // MF_DISABLED (3) and Stop gets 0.
    text(1002, "Start", m_bActive ? grayed : 0);
    text(1003, "Stop", m_bActive ? 0 : grayed);
    separator();
    text(1007, "Restart", 0);
    separator();
    if (m_bShowSoundsMenuItem)
        text(1008, "Enable sounds", IsSoundsInWallpaper() ? MF_CHECKED : 0);
    if (m_bShowMusicMenuItem)
        text(1009, "Enable music", IsMusicInWallpaper() ? MF_CHECKED : 0);
    separator();
    text(1004, "Settings...", 0);
    separator();
    text(1006, "Run at Windows startup", m_bStartupEntryWanted ? MF_CHECKED : 0);
    separator();
    text(1001, "Exit", 0);
    return items;
}

// Needs m_hWnd, both as the icon's owner and to see whether the window is a child.
void CScreensaverApp::AddTrayIcon()
{
    const HICON hIcon =
        static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(TRAY_ICON_RESOURCE), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    NotifyTrayIcon(NIM_ADD, &m_TrayIcon.Create(m_hWnd, hIcon, m_strWallpaperTitle));

    // The taskbar tells only top-level windows that it was made again: a window behind the
    // desktop icons hears it through a hidden one.
    if (m_hWnd && (GetWindowLongA(m_hWnd, GWL_STYLE) & WS_CHILD) && !m_hWndTaskbarWatch)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = TaskbarWatchProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = TASKBAR_WATCH_CLASS;
        RegisterClassA(&windowClass);
        // No parent, so it is top-level and receives the broadcast; it has no size and isn't
        // shown.
        m_hWndTaskbarWatch = CreateWindowExA(WS_EX_TOOLWINDOW, TASKBAR_WATCH_CLASS, "", WS_POPUP, 0, 0, 0, 0,
                                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (m_hWndTaskbarWatch)
            SetWindowLongPtrA(m_hWndTaskbarWatch, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_hWnd));
    }
}

// Changing the icon fails when the taskbar no longer has it, as after Explorer was restarted. It
// is then added again from the same data.
void CScreensaverApp::RefreshTrayIcon()
{
    if (!NotifyTrayIcon(NIM_MODIFY, &m_TrayIcon.GetData()))
        NotifyTrayIcon(NIM_ADD, &m_TrayIcon.GetData());
}

void CScreensaverApp::RemoveTrayIcon()
{
    NotifyTrayIcon(NIM_DELETE, &m_TrayIcon.GetData());
    if (m_hWndTaskbarWatch)
        DestroyWindow(m_hWndTaskbarWatch);
    // Cleared so that a later AddTrayIcon can create the watch window again.
    m_hWndTaskbarWatch = nullptr;
}

// Takes the English text and translates it here. NIM_MODIFY attaches the balloon to the icon
// already shown, so AddTrayIcon must have come first.
void CScreensaverApp::ShowTrayBalloon(const std::string& textKey, float seconds)
{
    NOTIFYICONDATAA balloon = m_TrayIcon.MakeBalloon(m_strWallpaperTitle, GetText(textKey), seconds);
    NotifyTrayIcon(NIM_MODIFY, &balloon);
}

BOOL CScreensaverApp::NotifyTrayIcon(DWORD message, NOTIFYICONDATAA* pData)
{
    return Shell_NotifyIconA(message, pData);
}

// Returns 0 for a message that is dealt with and -1 for one that others should still see.
// HandleWallpaperMessage relies on this difference.
LRESULT CScreensaverApp::OnTrayNotify(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The notice is used up either way, but the wallpaper stops only if it is active and the
    // stored picture path really differs.
    if (uMsg == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
    {
        if (m_bActive && IsDesktopWallpaperChanged())
        {
            StopWallpaper();
            ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
        }
        return 0;
    }
    if (uMsg == WM_DISPLAYCHANGE)
        return -1;
    if (uMsg == CTrayIcon::CALLBACK_MESSAGE)
    {
        if (lParam == WM_RBUTTONUP)
        {
            m_TrayIcon.SetMenuTarget(hWnd);
            // The texts are looked up here: the localisation belongs to the main thread.
            CTrayMenuRequest* pRequest = new CTrayMenuRequest;
            pRequest->hTarget = hWnd;
            pRequest->items = BuildTrayMenuItems();
            // TrackPopupMenu blocks until the menu closes; on its own thread it leaves this
            // window's message loop running. The request now belongs to that thread, which deletes
            // it; if no thread starts, it is deleted here. Closing the handle doesn't end the
            // thread.
            const HANDLE hThread = CreateThread(nullptr, 0, TrayMenuThread, pRequest, 0, nullptr);
            if (hThread)
                CloseHandle(hThread);
            else
                delete pRequest;
        }
        return 0;
    }
    // A new taskbar has lost the icon. The -1 lets the message travel on after the icon is back.
    if (m_TrayIcon.IsTaskbarCreated(uMsg))
    {
        RefreshTrayIcon();
        return -1;
    }
    return -1;
}

// Shows the menu and posts the choice to the wallpaper window, so the command runs on that
// window's thread. Each way out deletes the request. Picking Stop posts WM_COMMAND with 1003 in
// the low word and 0 in the high word, which HandleWallpaperMessage turns into StopWallpaper.
DWORD WINAPI CScreensaverApp::TrayMenuThread(void* pParameter)
{
    CTrayMenuRequest* pRequest = static_cast<CTrayMenuRequest*>(pParameter);
    // The menu's owner must belong to the thread that calls TrackPopupMenu, so the wallpaper
    // window can't serve here.
    const HWND hOwner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    const HMENU hMenu = CreatePopupMenu();
    if (!hMenu)
    {
        if (hOwner)
            DestroyWindow(hOwner);
        delete pRequest;
        return 0;
    }
    for (const CTrayMenuItem& item : pRequest->items)
        AppendMenuA(hMenu, item.uFlags, item.uId, item.uFlags & MF_SEPARATOR ? nullptr : item.strText.c_str());

    POINT cursor = {};
    // The owner in the foreground lets the menu close when the user clicks elsewhere.
    if (GetCursorPos(&cursor) && SetForegroundWindow(hOwner))
    {
        // With TPM_RETURNCMD the chosen id is the return value, and TPM_NONOTIFY keeps the owner
        // from being told as well.
        const UINT command = static_cast<UINT>(
            TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x, cursor.y, 0, hOwner,
                           nullptr));
        // An empty message to the owner makes the menu close properly, so that the next one
        // doesn't vanish as soon as it opens.
        PostMessageA(hOwner, WM_NULL, 0, 0);
        // A dismissed menu posts command 0, which the window ignores.
        PostMessageA(pRequest->hTarget, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
    DestroyMenu(hMenu);
    if (hOwner)
        DestroyWindow(hOwner);
    delete pRequest;
    return 0;
}

// Asks about the volume at the fixed path C:\. An empty result means the query failed, and
// IsSystemDriveNtfs then answers false.
std::string CScreensaverApp::QuerySystemDriveFileSystem()
{
    char fileSystem[2048] = {};
    if (!GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem)))
        return std::string();
    return fileSystem;
}

bool CScreensaverApp::IsSystemDriveNtfs()
{
    std::string name = QuerySystemDriveFileSystem();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name == "NTFS";
}

// Prefers the name with underscores in the way OpenSettingsWindow does, but passes "/c" and
// doesn't wait, because the wallpaper goes on running meanwhile.
void CScreensaverApp::LaunchSettingsProgram()
{
    const bool bNtfs = IsSystemDriveNtfs();
    const std::string folder = SystemFolder() + "\\";
    std::string underscored = SETTINGS_PROGRAM;
    std::replace(underscored.begin(), underscored.end(), ' ', '_');
    std::string path = folder + SETTINGS_PROGRAM;
    if (bNtfs && GetFileAttributesA((folder + underscored).c_str()) != INVALID_FILE_ATTRIBUTES)
        path = folder + underscored;

    // CreateProcessA gets no separate program name below, so the quotes mark where the path ends
    // and "/c" begins.
    std::string commandLine = "\"" + path + "\" /c";
    LogPrintf(g_Log, "%s ... ", commandLine.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        LogPrintf(g_Log, "succeeded\n");
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    else
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
}

// Returns true with result set to 0 when the message is finished here; otherwise result is left
// alone. Menu commands are answered directly, and everything else is offered to OnTrayNotify.
bool CScreensaverApp::HandleWallpaperMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // This branch doesn't return: the message still goes through OnTrayNotify, which passes it on,
    // so the method ends with false.
    if (uMsg == WM_DWMCOMPOSITIONCHANGED)
    {
        LogPrintf(g_Log, "WM_DWMCOMPOSITIONCHANGED\n");
        ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
        m_bActive = false;
        ShowWindow(hWnd, SW_HIDE);
        RefreshDesktopWallpaperLayer();
    }
    else if (uMsg == WM_COMMAND && HIWORD(wParam) == 0)
    {
        switch (LOWORD(wParam))
        {
        case 1001:
            CloseApp();
            break;
        case 1002:
            StartWallpaper();
            break;
        case 1003:
            StopWallpaper();
            break;
        case 1004:
            LaunchSettingsProgram();
            break;
        case 1006:
            m_bStartupEntryWanted = !m_bStartupEntryWanted;
            // Set before the call, because WriteStartupRunValue does nothing while this flag is
            // false.
            m_bStartupEntryChanged = true;
            WriteStartupRunValue();
            break;
        case 1007:
            RestartSelf();
            break;
        case 1008:
            ToggleSoundsInWallpaper();
            break;
        case 1009:
            ToggleMusicInWallpaper();
            break;
        // Unknown ids count as handled too, among them the 0 of a dismissed menu.
        default:
            break;
        }
        result = 0;
        return true;
    }
    if (OnTrayNotify(hWnd, uMsg, wParam, lParam) == 0)
    {
        result = 0;
        return true;
    }
    return false;
}
