// The scene player as the desktop's wallpaper ("/w"), run as a user meets it: in a Wine session
// that reports a Windows 10 desktop with composition on (scripts/wine-desktop-session.sh) and
// with the desktop windows of DesktopShellStandIn.exe. Each step is checked in the log, the
// registry, the windows and the tray menu's picture: the window joins the layer behind the
// icons, the tray icon and its commands, the pause while a screen saver runs, "TaskbarCreated",
// Exit, a killed run, Restart, and the desktop each next start finds. It needs the player
// itself: only its program has the scene, the tray and the whole start-up and shut-down.
// Wine does not show the frames of a Direct3D child window on the screen: it keeps them in an X
// window of their own, which the session's picture tool (scripts/x11-window-picture.c) reads back.
#include "TestFiles.h"
#include "TestWindowPicture.h"
#include "WaitFor.h"

#include <Engine/Utils/Registry.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const PLAYER = "..\\Veskarond 3D Screensaver.exe";
const char* const SHELL = "..\\DesktopShellStandIn.exe";
const char* const SETTINGS_PROGRAM = "..\\..\\settings\\Veskarond 3D Screensaver.scr";
const char* const SETTINGS_IMAGE = "Veskarond 3D Screensaver.scr";
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const DESKTOP_KEY = "Control Panel\\Desktop";
const char* const STANDIN_KEY = "Software\\Desktop Stand-in";
const char* const VERSION_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char* const LOG_NAME = "Veskarond.log";
const UINT TRAY_MESSAGE = 2024;
const UINT TRAY_ICON_ID = 15;
const UINT SHELL_QUERY_MESSAGE = WM_USER + 1;
// The desktop colour of the shell stand-in's layer and Progman (0x00RRGGBB).
const DWORD DESKTOP_COLOR = 0x205070;
// Loading the harbour at the lowest quality under the software renderer, with a busy machine.
const DWORD LOADING_MILLISECONDS = 120000;
const DWORD STEP_MILLISECONDS = 15000;
// The pause is checked once a second.
const DWORD PAUSE_MILLISECONDS = 10000;
// The tray menu as the screen shows it, per channel (font smoothing aside, it is GDI's own).
const int MENU_TOLERANCE = 8;
const int MENU_ATTEMPTS = 3;
const POINT MENU_CORNER = {600, 60};
// The wallpaper's frame is judged in blocks of 16 x 16 pixels: per channel of a block's mean, and
// the share of blocks that may look like the layer behind it, or like black (a shot over the
// basin shows its dark sea in a quarter of the frame; a frame never drawn is black all over).
const UINT FRAME_BLOCK = 16;
const int FRAME_TOLERANCE = 24;
const double FRAME_ALLOWED_SHARE = 0.1;
const double FRAME_BLACK_SHARE = 0.5;
// The testing mode's frame against its golden: per channel as above, and the share of pixels
// allowed beyond, as the player's other goldens.
const double GOLDEN_ALLOWED_SHARE = 0.01;
// How long a paused wallpaper is watched for a frame (many frames of a rendering one).
const DWORD STILL_MILLISECONDS = 2000;
// How far apart two pictures of a window at rest are taken.
const DWORD SETTLE_MILLISECONDS = 300;

std::string WorkFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

std::string SystemFolder()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string FullPath(const char* relative)
{
    char path[MAX_PATH] = {};
    GetFullPathNameA(relative, MAX_PATH, path, nullptr);
    return path;
}

// A REG_SZ under HKEY_CURRENT_USER, or "<missing>".
std::string UserText(const char* key, const char* name)
{
    std::string text;
    return SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, key, name, text, false)) ? text : "<missing>";
}

std::string MachineText(const char* key, const char* name)
{
    std::string text;
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, text, true)) ? text : "<missing>";
}

void DeleteTree(HKEY root, const char* parent, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, parent, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS)
    {
        RegDeleteTreeA(key, name);
        RegCloseKey(key);
    }
}

void DeleteValue(HKEY root, const char* keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

bool TrayIconShown(HWND hWnd)
{
    // A change of nothing succeeds only for an icon the notification area holds.
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = hWnd;
    data.uID = TRAY_ICON_ID;
    return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

struct WindowSearch
{
    DWORD processId;
    const char* className;
    HWND hFound;
};

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    WindowSearch* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    char className[64] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    if (processId == pSearch->processId && std::string(className) == pSearch->className)
    {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK MatchTopOrChild(HWND hWnd, LPARAM lParam)
{
    if (!MatchWindow(hWnd, lParam))
        return FALSE;
    EnumChildWindows(hWnd, MatchWindow, lParam);
    return reinterpret_cast<WindowSearch*>(lParam)->hFound ? FALSE : TRUE;
}

// A window of that class of the process, top-level or a child of any top-level window.
HWND FindProcessWindow(DWORD processId, const char* className)
{
    WindowSearch search = {processId, className, nullptr};
    EnumWindows(MatchTopOrChild, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

// The id of a running process with that image name that the parent started, or 0.
DWORD FindChildProcess(DWORD parentId, const char* imageName)
{
    const HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD found = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore && !found; bMore = Process32Next(hSnapshot, &entry))
        if (entry.th32ParentProcessID == parentId && lstrcmpiA(entry.szExeFile, imageName) == 0)
            found = entry.th32ProcessID;
    CloseHandle(hSnapshot);
    return found;
}

// The picture that the Direct3D child window of that size holds (the session's tool finds its X
// window by the size), read back from the PPM file the tool writes.
bool ChildWindowPicture(SIZE size, CWindowPicture& picture)
{
    char tool[MAX_PATH] = {};
    const RECT client = {0, 0, size.cx, size.cy};
    if (!GetEnvironmentVariableA("WINDOW_PICTURE_TOOL", tool, MAX_PATH))
        return false;
    const char* const file = "ChildWindow.ppm";
    DeleteFileA(file);
    std::string line = "x11-window-picture " + std::to_string(client.right) + " " + std::to_string(client.bottom) +
                       " " + file;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // A Unix program: Wine gives no handle of it; its file appears whole when it is done.
    if (!CreateProcessA(tool, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    if (info.hProcess)
        CloseHandle(info.hProcess);
    if (info.hThread)
        CloseHandle(info.hThread);
    if (!WaitFor([&] { return GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES; }, STEP_MILLISECONDS))
        return false;
    std::istringstream ppm(ReadTestFile(file));
    std::string magic;
    int maximum = 0;
    ppm >> magic >> picture.nWidth >> picture.nHeight >> maximum;
    ppm.get();
    if (magic != "P6" || maximum != 255 || picture.nWidth != static_cast<UINT>(client.right) ||
        picture.nHeight != static_cast<UINT>(client.bottom))
        return false;
    picture.pixels.assign(picture.nWidth * picture.nHeight, 0);
    for (DWORD& pixel : picture.pixels)
    {
        unsigned char rgb[3] = {};
        ppm.read(reinterpret_cast<char*>(rgb), 3);
        pixel = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
    return static_cast<bool>(ppm);
}

// The mean of each block of FRAME_BLOCK x FRAME_BLOCK pixels (whole blocks only).
CWindowPicture Blocks(const CWindowPicture& picture)
{
    CWindowPicture blocks;
    blocks.nWidth = picture.nWidth / FRAME_BLOCK;
    blocks.nHeight = picture.nHeight / FRAME_BLOCK;
    for (UINT by = 0; by < blocks.nHeight; ++by)
        for (UINT bx = 0; bx < blocks.nWidth; ++bx)
        {
            DWORD sum[3] = {};
            for (UINT y = by * FRAME_BLOCK; y < (by + 1) * FRAME_BLOCK; ++y)
                for (UINT x = bx * FRAME_BLOCK; x < (bx + 1) * FRAME_BLOCK; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (picture.Pixel(x, y) >> (16 - 8 * c)) & 0xFF;
            DWORD mean = 0;
            for (int c = 0; c < 3; ++c)
                mean |= (sum[c] / (FRAME_BLOCK * FRAME_BLOCK)) << (16 - 8 * c);
            blocks.pixels.push_back(mean);
        }
    return blocks;
}

bool ChildWindowPicture(HWND hWnd, CWindowPicture& picture)
{
    RECT client = {};
    return GetClientRect(hWnd, &client) && ChildWindowPicture(SIZE{client.right, client.bottom}, picture);
}

struct CProcess
{
    PROCESS_INFORMATION info = {};

    bool Start(const std::string& commandLine)
    {
        std::string line = commandLine;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        return CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) !=
               FALSE;
    }
    bool Running() const { return info.hProcess && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD WaitForExit(DWORD milliseconds) const
    {
        DWORD code = STILL_ACTIVE;
        if (info.hProcess && WaitForSingleObject(info.hProcess, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    void End()
    {
        if (Running())
        {
            TerminateProcess(info.hProcess, 1);
            WaitForSingleObject(info.hProcess, 10000);
        }
        if (info.hProcess)
            CloseHandle(info.hProcess);
        if (info.hThread)
            CloseHandle(info.hThread);
        info = PROCESS_INFORMATION();
    }
};

// Ends the process when the scope ends, however the test leaves it (a failed assertion included):
// a program left running would keep ctest's output pipe open.
struct CEndsWithScope
{
    CProcess& process;
    ~CEndsWithScope() { process.End(); }
};

// The desktop as the user left it, which no run of the wallpaper may change.
struct CUserDesktop
{
    std::string strPicture;
    std::string strStyle;
    COLORREF color = 0;

    static CUserDesktop Now()
    {
        CUserDesktop desktop;
        char picture[MAX_PATH] = {};
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof(picture), picture, 0);
        desktop.strPicture = picture;
        desktop.strStyle = UserText(DESKTOP_KEY, "WallpaperStyle");
        desktop.color = GetSysColor(COLOR_BACKGROUND);
        return desktop;
    }
    bool operator==(const CUserDesktop& other) const
    {
        return strPicture == other.strPicture && strStyle == other.strStyle && color == other.color;
    }
    friend std::ostream& operator<<(std::ostream& out, const CUserDesktop& desktop)
    {
        return out << "picture \"" << desktop.strPicture << "\", style \"" << desktop.strStyle << "\", colour 0x"
                   << std::hex << desktop.color << std::dec;
    }
};

class WallpaperTest : public testing::Test
{
protected:
    // The shell's tree: Windows 10 ("WorkerW" layer) or 24H2 (layered child of Progman).
    void StartShell(bool bLayered)
    {
        ASSERT_TRUE(m_Shell.Start(std::string("\"") + SHELL + "\"" + (bLayered ? " /layered" : "")));
        ASSERT_TRUE(WaitFor([&] { return Progman() != nullptr; }, STEP_MILLISECONDS));
    }

    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        DeleteTree(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "Veskarond 3D Screensaver");
        WriteRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir", WorkFolder(), true);
        // The lowest quality: the cheapest frames; the tray and the desktop do not depend on it.
        WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "GraphicsQuality", "2: 0", true);
        DeleteValue(HKEY_CURRENT_USER, RUN_KEY, "QuarrydyneAnimatedWallpaper");
        DeleteTree(HKEY_CURRENT_USER, "Software", "Desktop Stand-in");
        // No earlier run's saved desktop for the first start to put back: the user's is this one.
        DeleteTree(HKEY_CURRENT_USER, "Software\\Quarrydyne", "Saved Desktop");
        m_UserDesktop = CUserDesktop::Now();
        PlaceCursor();
    }

    // The menu opens at the cursor, right-aligned: always at one place, with the cursor at its
    // corner, outside every item. The cursor is moved off and back, so that the screen's pointer
    // is put there too even where the program's idea of the cursor already is (a pointer left
    // elsewhere would move the cursor into the menu once it shows, and highlight an item).
    static void PlaceCursor()
    {
        SetCursorPos(MENU_CORNER.x - 1, MENU_CORNER.y - 1);
        SetCursorPos(MENU_CORNER.x, MENU_CORNER.y);
    }

    void TearDown() override
    {
        for (CProcess& player : m_Players)
            player.End();
        m_Settings.End();
        if (const HWND hProgman = Progman())
            PostMessageA(hProgman, WM_CLOSE, 0, 0);
        m_Shell.WaitForExit(10000);
        m_Shell.End();
        DeleteValue(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir");
        DeleteTree(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "Veskarond 3D Screensaver");
        DeleteValue(HKEY_CURRENT_USER, RUN_KEY, "QuarrydyneAnimatedWallpaper");
    }

    static HWND Progman() { return FindWindowA("Progman", "Program Manager"); }
    // The lParam of each 0x052C request that Progman received, in order.
    static std::vector<LPARAM> LayerRequests()
    {
        std::vector<LPARAM> requests;
        const LRESULT count = SendMessageA(Progman(), SHELL_QUERY_MESSAGE, static_cast<WPARAM>(-1), 0);
        for (LRESULT i = 0; i < count; ++i)
            requests.push_back(SendMessageA(Progman(), SHELL_QUERY_MESSAGE, static_cast<WPARAM>(i), 0));
        return requests;
    }
    // The top-level "WorkerW" right behind the one that holds the icon view.
    static HWND Layer()
    {
        for (HWND hWorker = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); hWorker;
             hWorker = FindWindowExA(nullptr, hWorker, "WorkerW", nullptr))
            if (!FindWindowExA(hWorker, nullptr, "SHELLDLL_DefView", nullptr))
                return hWorker;
        return nullptr;
    }

    static std::string Log() { return ReadTestFile(LOG_NAME); }
    static bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }

    // Starts "/w" and waits until the scene has loaded into the window behind the icons.
    size_t StartWallpaper()
    {
        DeleteFileA(LOG_NAME);
        m_Players.emplace_back();
        EXPECT_TRUE(m_Players.back().Start(std::string("\"") + PLAYER + "\" /w"));
        const size_t index = m_Players.size() - 1;
        EXPECT_TRUE(WaitFor([&] { return LogHas("Deleting splash screen"); }, LOADING_MILLISECONDS)) << Log();
        EXPECT_TRUE(WaitFor([&] { return Window(index) && TrayIconShown(Window(index)); }, STEP_MILLISECONDS));
        return index;
    }

    HWND Window(size_t player) const
    {
        return FindProcessWindow(m_Players[player].info.dwProcessId, "Direct3D Window");
    }

    // The tray menu that a right click on the icon opens, as the screen shows it; closed again
    // with Escape unless it is to stay open.
    bool OpenTrayMenu(size_t player, HWND& hMenu)
    {
        hMenu = nullptr;
        PostMessageA(Window(player), TRAY_MESSAGE, TRAY_ICON_ID, WM_RBUTTONUP);
        const DWORD processId = m_Players[player].info.dwProcessId;
        return WaitFor(
            [&] {
                hMenu = FindProcessWindow(processId, "#32768");
                return hMenu && IsWindowVisible(hMenu);
            },
            STEP_MILLISECONDS);
    }
    // The picture, and where the menu and the cursor were when it was taken.
    bool TrayMenuPicture(size_t player, CWindowPicture& picture, RECT& menuRect, POINT& cursor)
    {
        HWND hMenu = nullptr;
        PlaceCursor();
        if (!OpenTrayMenu(player, hMenu))
            return false;
        // The menu draws once it is shown: the picture is taken when two in a row agree.
        CWindowPicture previous;
        const bool bTaken = WaitFor(
            [&] {
                previous = picture;
                return CaptureWindowClient(hMenu, picture) && picture.pixels == previous.pixels;
            },
            STEP_MILLISECONDS);
        GetWindowRect(hMenu, &menuRect);
        GetCursorPos(&cursor);
        PostMessageA(hMenu, WM_KEYDOWN, VK_ESCAPE, 0);
        const DWORD processId = m_Players[player].info.dwProcessId;
        return WaitFor([&] { return !FindProcessWindow(processId, "#32768"); }, STEP_MILLISECONDS) && bTaken;
    }
    // The menu compared with its golden picture (saved beside the test for a new one). A busy
    // machine may catch a menu half drawn between two alike captures: it is opened again, a few
    // times (a menu of another state matches at none of them).
    ::testing::AssertionResult TrayMenuShows(size_t player, const std::string& golden)
    {
        ::testing::AssertionResult last = ::testing::AssertionFailure() << "no tray menu";
        for (int attempt = 0; attempt < MENU_ATTEMPTS && !last; ++attempt)
            last = TrayMenuShowsOnce(player, golden);
        return last;
    }
    ::testing::AssertionResult TrayMenuShowsOnce(size_t player, const std::string& golden)
    {
        CWindowPicture picture;
        RECT menuRect = {};
        POINT cursor = {};
        if (!TrayMenuPicture(player, picture, menuRect, cursor))
            return ::testing::AssertionFailure() << "no tray menu";
        SavePngPicture(picture, golden);
        const ImageDifference difference = CompareWithGoldenPng(picture, TestDataPath(golden), MENU_TOLERANCE);
        if (!difference.bGoldenRead || !difference.bSameSize || difference.nDifferingPixels > 0)
        {
            // Kept apart from the pictures that matched, for a look.
            const std::string unlike = "Unlike" + golden;
            return ::testing::AssertionFailure() << golden << ": " << difference.nDifferingPixels
                                                 << " pixels differ, largest " << difference.nLargestDifference
                                                 << (SavePngPicture(picture, unlike) ? ", saved as " : ", not saved as ")
                                                 << unlike << "; the menu was at " << menuRect.left << ","
                                                 << menuRect.top << "-" << menuRect.right << ","
                                                 << menuRect.bottom << ", the cursor at " << cursor.x << ","
                                                 << cursor.y;
        }
        return ::testing::AssertionSuccess();
    }
    // The child window's frame is the harbour's: not one colour, and not the layer behind it
    // (the shell's desktop colour) nor black in more than a share of its blocks. The first camera
    // shot is the camera selector's random choice (the street, the town from the water ...), so
    // no one golden picture holds it (the testing mode's run has one); the frame is saved beside
    // the test for a look.
    static ::testing::AssertionResult FrameShowsTheHarbour(const CWindowPicture& frame, const std::string& name)
    {
        SavePngPicture(frame, name);
        const CWindowPicture blocks = Blocks(frame);
        const auto alike = [](DWORD a, DWORD b) {
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
                    FRAME_TOLERANCE)
                    return false;
            return true;
        };
        size_t layer = 0, black = 0, likeFirst = 0;
        for (const DWORD block : blocks.pixels)
        {
            layer += alike(block, DESKTOP_COLOR);
            black += alike(block, 0);
            likeFirst += alike(block, blocks.pixels.front());
        }
        const size_t allowed = static_cast<size_t>(blocks.pixels.size() * FRAME_ALLOWED_SHARE);
        const size_t allowedBlack = static_cast<size_t>(blocks.pixels.size() * FRAME_BLACK_SHARE);
        if (blocks.pixels.empty() || layer > allowed || black > allowedBlack || likeFirst == blocks.pixels.size())
            return ::testing::AssertionFailure() << name << ": " << layer << " blocks of the layer, " << black
                                                 << " black, " << likeFirst << " like the first of "
                                                 << blocks.pixels.size();
        return ::testing::AssertionSuccess();
    }
    // Whether the child window shows a new frame within the time.
    static bool FrameChanges(HWND hWindow, DWORD milliseconds)
    {
        CWindowPicture first, next;
        if (!ChildWindowPicture(hWindow, first))
            return false;
        return WaitFor([&] { return ChildWindowPicture(hWindow, next) && next.pixels != first.pixels; },
                       milliseconds);
    }
    // Whether the window's picture comes to rest: Wine presents the frames a paused player had
    // already drawn after the pause, so two pictures a moment apart must agree first.
    static bool FrameSettles(HWND hWindow)
    {
        CWindowPicture first, next;
        return WaitFor(
            [&] {
                if (!ChildWindowPicture(hWindow, first))
                    return false;
                Sleep(SETTLE_MILLISECONDS);
                return ChildWindowPicture(hWindow, next) && next.pixels == first.pixels;
            },
            STEP_MILLISECONDS);
    }

    ::testing::AssertionResult TrayMenuComesToShow(size_t player, const std::string& golden)
    {
        ::testing::AssertionResult last = ::testing::AssertionFailure();
        WaitFor([&] { return static_cast<bool>(last = TrayMenuShowsOnce(player, golden)); }, PAUSE_MILLISECONDS);
        return last;
    }

    void Command(size_t player, UINT command)
    {
        PostMessageA(Window(player), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
    std::string ProductText(const char* name) const { return MachineText(PRODUCT_KEY, name); }

    // What every wallpaper run leaves behind when it is gone, whatever its end.
    void ExpectDesktopAsTheUserLeftIt(const char* when)
    {
        const CUserDesktop now = CUserDesktop::Now();
        EXPECT_TRUE(now == m_UserDesktop) << when << ": " << now << " where the user left " << m_UserDesktop;
        EXPECT_EQ("<missing>", UserText("Software\\Quarrydyne\\Saved Desktop", "WallPaper")) << when;
        EXPECT_EQ("<missing>", UserText(STANDIN_KEY, "DwmEnableComposition"))
            << when << ": the window behind the icons never switches composition";
        if (const HWND hLayer = Layer())
        {
            EXPECT_EQ(nullptr, FindWindowExA(hLayer, nullptr, "Direct3D Window", nullptr)) << when;
            EXPECT_TRUE(IsWindowVisible(hLayer)) << when;
        }
    }

    CProcess m_Shell;
    std::vector<CProcess> m_Players;
    // The settings program that "Settings..." started, once found.
    CProcess m_Settings;
    CUserDesktop m_UserDesktop;
};
}

TEST(WallpaperDesktopTest, TheSessionIsAWindows10DesktopWithComposition)
{
    // Windows 10, as winecfg sets it: the layer search of a Windows 8 and later system.
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    const auto getVersion = reinterpret_cast<GetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(nullptr, getVersion);
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_EQ(0, getVersion(&version));
    EXPECT_EQ(10u, version.dwMajorVersion);
    EXPECT_EQ(0u, version.dwMinorVersion);
    EXPECT_LT(version.dwBuildNumber, 26100u);

    // The system folder's dwmapi.dll, loaded as the player loads it, is the stand-in: composition
    // on, and its DwmEnableComposition (ordinal 102) leaves a record that the wallpaper tests read.
    DeleteTree(HKEY_CURRENT_USER, "Software", "Desktop Stand-in");
    const HMODULE dwmapi = LoadLibraryA((SystemFolder() + "\\dwmapi.dll").c_str());
    ASSERT_NE(nullptr, dwmapi);
    using IsEnabledFunction = HRESULT(WINAPI*)(BOOL*);
    using EnableFunction = HRESULT(WINAPI*)(UINT);
    const auto isEnabled = reinterpret_cast<IsEnabledFunction>(
        reinterpret_cast<void*>(GetProcAddress(dwmapi, "DwmIsCompositionEnabled")));
    const auto enable =
        reinterpret_cast<EnableFunction>(reinterpret_cast<void*>(GetProcAddress(dwmapi, MAKEINTRESOURCEA(102))));
    ASSERT_NE(nullptr, isEnabled);
    ASSERT_NE(nullptr, enable);
    BOOL bEnabled = FALSE;
    EXPECT_EQ(S_OK, isEnabled(&bEnabled));
    EXPECT_TRUE(bEnabled);
    EXPECT_EQ(S_OK, enable(0));
    EXPECT_EQ(S_OK, enable(1));
    EXPECT_EQ("01", UserText(STANDIN_KEY, "DwmEnableComposition"));
    FreeLibrary(dwmapi);
    DeleteTree(HKEY_CURRENT_USER, "Software", "Desktop Stand-in");
}

TEST_F(WallpaperTest, TheTrayDrivesTheWallpaperBehindTheIconsUntilExit)
{
    StartShell(false);
    char systemFolder[MAX_PATH] = {};
    GetSystemDirectoryA(systemFolder, MAX_PATH);
    const std::string settingsProgram = std::string(systemFolder) + "\\Veskarond 3D Screensaver.scr";
    ASSERT_TRUE(CopyFileA(SETTINGS_PROGRAM, settingsProgram.c_str(), FALSE));

    // Start: the window joins the layer that Progman made behind the icons, over the monitor.
    const size_t player = StartWallpaper();
    const HWND hWindow = Window(player);
    ASSERT_NE(nullptr, hWindow);
    EXPECT_EQ(Layer(), GetParent(hWindow));
    EXPECT_TRUE(GetWindowLongA(hWindow, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(hWindow));
    RECT rect = {};
    GetWindowRect(hWindow, &rect);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), rect.right);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), rect.bottom);
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), LayerRequests());
    EXPECT_TRUE(LogHas("Veskarond 3D Animated Wallpaper 1.2")) << Log();
    EXPECT_TRUE(TrayIconShown(hWindow));

    // Frames: the harbour in the window behind the icons, one after another (a camera shot may
    // begin or end in a fade through black, which the next frames leave).
    CWindowPicture frame;
    ::testing::AssertionResult harbour = ::testing::AssertionFailure() << "no frame";
    WaitFor(
        [&] {
            return ChildWindowPicture(hWindow, frame) &&
                   static_cast<bool>(harbour = FrameShowsTheHarbour(frame, "WallpaperFrame.png"));
        },
        STEP_MILLISECONDS);
    EXPECT_TRUE(harbour);
    EXPECT_TRUE(FrameChanges(hWindow, STEP_MILLISECONDS)) << "the wallpaper renders";

    // The menu while it renders: Start grayed, Stop offered; Escape changes nothing.
    EXPECT_TRUE(TrayMenuShows(player, "TrayMenuRendering.png"));

    // Stop (1003) hides the window and asks for the layer again; Start (1002) shows it again.
    Command(player, 1003);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(hWindow); }, STEP_MILLISECONDS));
    EXPECT_TRUE(WaitFor([&] { return LayerRequests().size() == 3; }, STEP_MILLISECONDS));
    EXPECT_TRUE(TrayMenuShows(player, "TrayMenuStopped.png"));
    Command(player, 1002);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(hWindow); }, STEP_MILLISECONDS));
    EXPECT_TRUE(WaitFor([&] { return LogHas("Start wallpaper: composition Enabled\r\n"); }, STEP_MILLISECONDS))
        << Log();
    // The layer is asked for once the window shows again.
    EXPECT_TRUE(WaitFor([&] { return LayerRequests().size() == 4; }, STEP_MILLISECONDS));
    EXPECT_EQ((std::vector<LPARAM>{0, 1, 1, 1}), LayerRequests());
    EXPECT_TRUE(TrayMenuShows(player, "TrayMenuRendering.png"));

    // Sounds (1008) and music (1009), off until chosen, each switch their value in the product's
    // key; "Run at Windows startup" (1006) writes the start-up entry. The menu ticks all three;
    // chosen again they go back, the entry to the empty text.
    struct Switch
    {
        UINT command;
        const char* value;
    };
    const Switch switches[] = {{1008, "SoundsInWallpaper"}, {1009, "MusicInWallpaper"}};
    const std::string startup = "\"" + FullPath(PLAYER) + "\" /w";
    for (const Switch& s : switches)
    {
        const std::string before = ProductText(s.value);
        Command(player, s.command);
        EXPECT_TRUE(WaitFor([&] { return ProductText(s.value) == "2: 1"; }, STEP_MILLISECONDS))
            << s.value << " was " << before << ", is " << ProductText(s.value);
    }
    Command(player, 1006);
    EXPECT_TRUE(WaitFor([&] { return UserText(RUN_KEY, "QuarrydyneAnimatedWallpaper") == startup; },
                        STEP_MILLISECONDS))
        << UserText(RUN_KEY, "QuarrydyneAnimatedWallpaper");
    EXPECT_TRUE(TrayMenuShows(player, "TrayMenuSwitchedOn.png"));
    for (const Switch& s : switches)
    {
        Command(player, s.command);
        EXPECT_TRUE(WaitFor([&] { return ProductText(s.value) == "2: 0"; }, STEP_MILLISECONDS)) << s.value;
    }
    Command(player, 1006);
    EXPECT_TRUE(WaitFor([&] { return UserText(RUN_KEY, "QuarrydyneAnimatedWallpaper").empty(); }, STEP_MILLISECONDS));

    // 1005 is no command: nothing changes.
    Command(player, 1005);
    EXPECT_TRUE(TrayMenuShows(player, "TrayMenuRendering.png"));
    EXPECT_TRUE(IsWindowVisible(hWindow));

    // "Settings..." (1004): the settings program of the system folder with "/c" shows its dialog.
    Command(player, 1004);
    EXPECT_TRUE(WaitFor([&] { return LogHas("\"" + settingsProgram + "\" /c ... succeeded\r\n"); },
                        STEP_MILLISECONDS))
        << Log();
    // The player lets its handles go; the test finds the program as the player's child, to wait
    // for its end here and to end it at the latest at tear-down (ctest waits for every process).
    DWORD settingsId = 0;
    EXPECT_TRUE(WaitFor([&] { return (settingsId = FindChildProcess(m_Players[player].info.dwProcessId,
                                                                     SETTINGS_IMAGE)) != 0; },
                        STEP_MILLISECONDS));
    m_Settings.info.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                           settingsId);
    m_Settings.info.dwProcessId = settingsId;
    // The settings program starts as a program does on a busy machine: in up to the loading's time.
    HWND hSettings = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] { return (hSettings = FindWindowA(nullptr, "Veskarond 3D Screensaver 1.2 Configuration")) != nullptr; },
        LOADING_MILLISECONDS));
    if (hSettings)
    {
        PostMessageA(hSettings, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(hSettings); }, STEP_MILLISECONDS));
    }
    EXPECT_EQ(0u, m_Settings.WaitForExit(LOADING_MILLISECONDS)) << "Cancel ends the settings program";

    // A screen saver that starts holds its mutex and sets the pause event: the frames stop (the
    // menu offers Start) while the window stays; when its mutex is gone the wallpaper renders.
    const HANDLE hScreenSaver = CreateMutexA(nullptr, TRUE, "Quarrydyne Screensaver mutex");
    ASSERT_NE(nullptr, hScreenSaver);
    const HANDLE hPause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quarrydyne Animated Wallpaper pause event");
    ASSERT_NE(nullptr, hPause);
    SetEvent(hPause);
    CloseHandle(hPause);
    EXPECT_TRUE(TrayMenuComesToShow(player, "TrayMenuStopped.png"));
    EXPECT_TRUE(IsWindowVisible(hWindow)) << "a pause leaves the output as it is";
    EXPECT_TRUE(FrameSettles(hWindow));
    EXPECT_FALSE(FrameChanges(hWindow, STILL_MILLISECONDS)) << "no frame while paused";
    EXPECT_EQ(4u, LayerRequests().size());
    ReleaseMutex(hScreenSaver);
    CloseHandle(hScreenSaver);
    EXPECT_TRUE(TrayMenuComesToShow(player, "TrayMenuRendering.png"));
    EXPECT_TRUE(FrameChanges(hWindow, STEP_MILLISECONDS)) << "frames again";

    // The taskbar made again (Explorer restarted): it has lost the icon and tells every
    // top-level window; the wallpaper adds its icon again.
    NOTIFYICONDATAA icon = {};
    icon.cbSize = sizeof(icon);
    icon.hWnd = hWindow;
    icon.uID = TRAY_ICON_ID;
    Shell_NotifyIconA(NIM_DELETE, &icon);
    EXPECT_TRUE(WaitFor([&] { return !TrayIconShown(hWindow); }, STEP_MILLISECONDS));
    SendNotifyMessageA(HWND_BROADCAST, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return TrayIconShown(hWindow); }, STEP_MILLISECONDS)) << "the icon is back";

    // Exit chosen in the menu (its last item): the program ends and gives the desktop back.
    HWND hMenu = nullptr;
    ASSERT_TRUE(OpenTrayMenu(player, hMenu));
    PostMessageA(hMenu, WM_KEYDOWN, VK_UP, 0);
    PostMessageA(hMenu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(0u, m_Players[player].WaitForExit(STEP_MILLISECONDS));
    EXPECT_FALSE(TrayIconShown(hWindow));
    EXPECT_FALSE(IsWindow(hWindow));
    EXPECT_TRUE(LogHas("Average FPS: ")) << "frames were drawn: " << Log();
    EXPECT_EQ("", UserText(RUN_KEY, "QuarrydyneAnimatedWallpaper"));
    ExpectDesktopAsTheUserLeftIt("after Exit");

    // The next start finds that desktop and joins the same layer; its Exit leaves it as well.
    const size_t next = StartWallpaper();
    EXPECT_EQ(Layer(), GetParent(Window(next)));
    EXPECT_FALSE(LogHas("Restoring the desktop left by an earlier run")) << Log();
    Command(next, 1001);
    EXPECT_EQ(0u, m_Players[next].WaitForExit(STEP_MILLISECONDS));
    ExpectDesktopAsTheUserLeftIt("after the next start's Exit");
    DeleteFileA(settingsProgram.c_str());
}

// The testing mode keeps the wallpaper and draws the same frames in every run: its fixed clock
// step and the random generator's start state choose the same camera. Held still (its thread
// suspended) once the first shot is saved, the frame in the window behind the icons is compared
// with its golden picture.
TEST_F(WallpaperTest, InTheTestingModeTheWindowBehindTheIconsShowsTheKnownFrame)
{
    StartShell(false);
    const char* const shot = "Veskarond01.jpg";
    DeleteFileA(shot);
    DeleteFileA(LOG_NAME);
    m_Players.emplace_back();
    CProcess& player = m_Players.back();
    ASSERT_TRUE(player.Start(std::string("\"") + PLAYER + "\" /w /TESTINGMODE=2,2,60"));
    // Woken by the folder's change as the shot's file is made, so that the player is held within
    // a frame of the shot: the camera moves a pixel or so in a frame.
    const HANDLE hChange = FindFirstChangeNotificationA(".", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(INVALID_HANDLE_VALUE, hChange);
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(shot) == INVALID_FILE_ATTRIBUTES && player.Running() &&
           GetTickCount() - start < LOADING_MILLISECONDS)
        if (WaitForSingleObject(hChange, 1000) == WAIT_OBJECT_0)
            FindNextChangeNotification(hChange);
    const bool bShot = player.Running() && SuspendThread(player.info.hThread) != static_cast<DWORD>(-1) &&
                       GetFileAttributesA(shot) != INVALID_FILE_ATTRIBUTES;
    FindCloseChangeNotification(hChange);
    ASSERT_TRUE(bShot) << Log();
    const HWND hWindow = FindProcessWindow(player.info.dwProcessId, "Direct3D Window");
    ASSERT_NE(nullptr, hWindow);
    EXPECT_EQ(Layer(), GetParent(hWindow));
    CWindowPicture frame;
    ASSERT_TRUE(ChildWindowPicture(hWindow, frame));
    const std::string golden = "WallpaperTestingFrame.png";
    SavePngPicture(frame, golden);
    const ImageDifference difference = CompareWithGoldenPng(frame, TestDataPath(golden), FRAME_TOLERANCE);
    EXPECT_TRUE(difference.bGoldenRead && difference.bSameSize) << golden;
    EXPECT_LE(difference.nDifferingPixels, static_cast<UINT>(frame.pixels.size() * GOLDEN_ALLOWED_SHARE))
        << golden << ": largest difference " << difference.nLargestDifference;
}

TEST_F(WallpaperTest, AKilledRunAndARestartLeaveTheDesktopToTheNextStart)
{
    StartShell(false);
    const size_t killed = StartWallpaper();
    const HWND hKilled = Window(killed);
    ASSERT_NE(nullptr, hKilled);
    TerminateProcess(m_Players[killed].info.hProcess, 1);
    EXPECT_EQ(1u, m_Players[killed].WaitForExit(STEP_MILLISECONDS));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(hKilled); }, STEP_MILLISECONDS));
    ExpectDesktopAsTheUserLeftIt("after the kill");

    // The next start joins the layer again; nothing was saved for it to put back.
    const size_t next = StartWallpaper();
    EXPECT_EQ(Layer(), GetParent(Window(next)));
    EXPECT_FALSE(LogHas("Restoring the desktop left by an earlier run")) << Log();

    // Restart (1007) starts the program again as the wallpaper and ends this one; the new one
    // takes the layer and the tray. (Its log replaces the old one's, with the line of the restart.)
    // The old one ends on the new one's quit event, or, when it takes longer than a second to
    // close on a loaded machine, the new one ends it with exit code 9.
    const HWND hOld = Window(next);
    Command(next, 1007);
    const DWORD oldExit = m_Players[next].WaitForExit(STEP_MILLISECONDS);
    EXPECT_TRUE(oldExit == 0 || oldExit == 9) << oldExit;
    HWND hNew = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] {
            hNew = FindWindowExA(Layer(), nullptr, "Direct3D Window", nullptr);
            return hNew && hNew != hOld && TrayIconShown(hNew) && LogHas("Deleting splash screen");
        },
        LOADING_MILLISECONDS))
        << Log();
    DWORD processId = 0;
    GetWindowThreadProcessId(hNew, &processId);
    CProcess restarted;
    restarted.info.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                          processId);
    ASSERT_NE(nullptr, restarted.info.hProcess);
    restarted.info.dwProcessId = processId;
    char image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    EXPECT_TRUE(QueryFullProcessImageNameA(restarted.info.hProcess, 0, image, &size));
    EXPECT_EQ(0, lstrcmpiA(FullPath(PLAYER).c_str(), image)) << image;
    EXPECT_TRUE(LogHas("Veskarond 3D Animated Wallpaper 1.2")) << "the new run is the wallpaper: " << Log();
    m_Players.push_back(restarted);
    const size_t last = m_Players.size() - 1;
    Command(last, 1001);
    EXPECT_EQ(0u, m_Players[last].WaitForExit(STEP_MILLISECONDS));
    EXPECT_FALSE(TrayIconShown(hNew));
    ExpectDesktopAsTheUserLeftIt("after the restarted run's Exit");
}

namespace
{
// Windows 11 24H2 by the system's own numbers, for the programs started while it lives (Wine's
// named versions stop before it): the session's Windows 10 comes back at its end.
struct CBuild26100
{
    std::string strVersion = UserText("Software\\Wine", "Version");
    std::string strBuild = MachineText(VERSION_KEY, "CurrentBuildNumber");
    std::string strRelease = MachineText(VERSION_KEY, "CurrentVersion");

    CBuild26100()
    {
        DeleteValue(HKEY_CURRENT_USER, "Software\\Wine", "Version");
        WriteRegistryString(HKEY_LOCAL_MACHINE, VERSION_KEY, "CurrentBuildNumber", "26100", true);
        WriteRegistryString(HKEY_LOCAL_MACHINE, VERSION_KEY, "CurrentVersion", "10.0", true);
    }
    ~CBuild26100()
    {
        WriteRegistryString(HKEY_LOCAL_MACHINE, VERSION_KEY, "CurrentBuildNumber", strBuild, true);
        WriteRegistryString(HKEY_LOCAL_MACHINE, VERSION_KEY, "CurrentVersion", strRelease, true);
        WriteRegistryString(HKEY_CURRENT_USER, "Software\\Wine", "Version", strVersion, false);
    }
};
}

TEST_F(WallpaperTest, OnBuild26100TheWindowIsALayeredChildOfProgmanBelowTheIcons)
{
    const CBuild26100 build;
    StartShell(true);

    const size_t player = StartWallpaper();
    const HWND hWindow = Window(player);
    ASSERT_NE(nullptr, hWindow);
    EXPECT_EQ(Progman(), GetParent(hWindow));
    EXPECT_TRUE(GetWindowLongA(hWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
    const HWND hIcons = FindWindowExA(Progman(), nullptr, "SHELLDLL_DefView", nullptr);
    EXPECT_EQ(hWindow, GetWindow(hIcons, GW_HWNDNEXT)) << "right below the icon view";
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), LayerRequests()) << "no search for a layer";
    Command(player, 1001);
    EXPECT_EQ(0u, m_Players[player].WaitForExit(STEP_MILLISECONDS));
    ExpectDesktopAsTheUserLeftIt("after Exit");
}

// Two screens under Xvfb's Xinerama: Wine reports two monitors, both at (0, 0), the second
// without a display mode (0 x 0: Wine's display settings without XRandR know the first monitor
// only), and Direct3D a second adapter in a group of two. The settings dialog offers both
// monitors and a master item for each, and the choice of the second goes into the settings; the
// player lists both monitors. A window on the second cannot be shown: Wine gives it no size.
// (Wine hands another process's combo-box texts over cut to their first letter: the items are
// told by their data.)
TEST(TwoScreensTest, TheSettingsOfferBothMonitorsAndThePlayerListsThem)
{
    ASSERT_EQ(2, GetSystemMetrics(SM_CMONITORS)) << "the session's second screen";
    DeleteTree(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "Veskarond 3D Screensaver");
    WriteRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir", WorkFolder(), true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "GraphicsQuality", "2: 0", true);

    CProcess settings;
    const CEndsWithScope endSettings{settings};
    ASSERT_TRUE(settings.Start(std::string("\"") + SETTINGS_PROGRAM + "\" /c"));
    HWND hDialog = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (hDialog = FindWindowA(nullptr, "Veskarond 3D Screensaver 1.2 Configuration")) != nullptr; },
        LOADING_MILLISECONDS));
    const HWND hMonitors = GetDlgItem(hDialog, 1002);
    const HWND hModes = GetDlgItem(hDialog, 1001);
    ASSERT_EQ(4, SendMessageA(hMonitors, CB_GETCOUNT, 0, 0));
    const LRESULT data[] = {0, 1, 1000, 1001};
    for (WPARAM item = 0; item < 4; ++item)
        EXPECT_EQ(data[item], SendMessageA(hMonitors, CB_GETITEMDATA, item, 0)) << item;
    EXPECT_TRUE(IsWindowEnabled(hMonitors));
    // The defaults: monitor 0 as the group's master, no blank screens to choose.
    EXPECT_EQ(2, SendMessageA(hMonitors, CB_GETCURSEL, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDialog, 1013)));
    // The second monitor: its one mode, "Show a blank screen" offered again.
    SendMessageA(hMonitors, CB_SETCURSEL, 1, 0);
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(1002, CBN_SELENDOK), reinterpret_cast<LPARAM>(hMonitors));
    EXPECT_EQ(1, SendMessageA(hModes, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(9, SendMessageA(hModes, CB_GETLBTEXTLEN, 0, 0)) << "\"640 x 480\"";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hDialog, 1013)));
    PostMessageA(hDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(0u, settings.WaitForExit(STEP_MILLISECONDS));
    settings.End();
    EXPECT_EQ("2: 1", MachineText(PRODUCT_KEY, "CurMonitor"));
    EXPECT_EQ("2: 0", MachineText(PRODUCT_KEY, "EnableMultiMonitorMode"));

    // The player's monitor list, with the first monitor's place and size.
    DeleteFileA(LOG_NAME);
    CProcess player;
    const CEndsWithScope endPlayer{player};
    ASSERT_TRUE(player.Start(std::string("\"") + PLAYER + "\" /TESTINGMODE=1,1,1"));
    EXPECT_EQ(0u, player.WaitForExit(LOADING_MILLISECONDS));
    player.End();
    const std::string log = ReadTestFile(LOG_NAME);
    EXPECT_NE(std::string::npos, log.find("Monitor 0 found. l: 0 r: 640 t: 0 b: 480 60 Hz\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Monitor 1 found. ")) << log;
    DeleteTree(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "Veskarond 3D Screensaver");
    DeleteValue(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir");
}
