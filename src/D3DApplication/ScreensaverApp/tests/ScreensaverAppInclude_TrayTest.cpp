// The wallpaper's tray: the icon's record and balloons (through the recording seam, and once
// through Wine's real Shell_NotifyIconA), the menu's items, the real menu on its own thread
// (chosen and dismissed with keys), the other tray messages, and the settings program started
// from the system folder.
#include "ScreensaverTestRegistry.h"
#include "TestDesktopState.h"
#include "TestDesktopWindows.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "WaitFor.h"
#include "WallpaperTestApp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ScreensaverTestRegistry;

namespace
{
// The icon's record carries this number in uCallbackMessage. The cases send it with the mouse
// message in lParam, the form in which the shell reports clicks on the icon.
const UINT TRAY_MESSAGE = 2024;

// All cases share one app, one window and one test desktop, so a case that changes the title, the
// settings or the active state has to put it back. Only the list of recorded tray calls starts
// empty for each case.
class TrayTest : public testing::Test
{
protected:
    // Order matters: the registry values are written before the app is created, so that start-up
    // finds the German language. The desktop state is created first and deleted last, around
    // everything else.
    static void SetUpTestSuite()
    {
        s_pDesktopState = new CTestDesktopState;
        s_pDesktop = new CTestDesktopWindows(CTestDesktopWindows::ICONS_IN_WORKERW);
        DeleteProductKey();
        // The menu and the balloon are German: translated on the main thread.
        SetValue(ProductKey(), "Language", "3: de");
        DeleteValue(QUARRYDYNE_KEY, "CustomFPSLimit");
        s_pApp = new CWallpaperTestApp("/w /loadsteps=2");
        ASSERT_TRUE(SUCCEEDED(s_pApp->Create(GetModuleHandleA(nullptr))));
    }

    static void TearDownTestSuite()
    {
        if (s_pApp)
        {
            // DestroyWindow sends its messages to the window procedure before it returns, and that
            // procedure works on the app, so the window has to go before the object is deleted.
            if (s_pApp->GetMainWindow())
                DestroyWindow(s_pApp->GetMainWindow());
            s_pApp->ReleaseWindow();
            if (s_pApp->m_hMutex)
            {
                // Only the thread that owns a mutex can release it; set-up and teardown of the
                // suite run on the same test thread.
                ReleaseMutex(s_pApp->m_hMutex);
                CloseHandle(s_pApp->m_hMutex);
            }
            delete s_pApp;
            s_pApp = nullptr;
        }
        delete s_pDesktop;
        s_pDesktop = nullptr;
        DeleteProductKey();
        delete s_pDesktopState;
        s_pDesktopState = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_pApp);
        // Creating the app already added the icon and other cases record calls too. Emptying the
        // list lets a case check exact counts and use index 0 for its own first call.
        App().m_TrayCalls.clear();
    }

    static CWallpaperTestApp& App() { return *s_pApp; }
    // The window belongs to the test's own thread, so SendMessageA calls its procedure directly
    // and the effects can be checked on the next line, without a message loop.
    static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return SendMessageA(App().GetMainWindow(), message, wParam, lParam);
    }

    // The tray menu's window once its thread shows it.
    static HWND WaitForMenu()
    {
        for (int i = 0; i < 100; ++i)
        {
            // "#32768" is the system's window class for menus. The window can exist shortly before
            // it is shown, so visibility is checked as well; 100 tries of 50 ms give the menu
            // thread about five seconds.
            const HWND hMenu = FindWindowA("#32768", nullptr);
            if (hMenu && IsWindowVisible(hMenu))
                return hMenu;
            Sleep(50);
        }
        return nullptr;
    }

    // The WM_COMMAND the menu thread posts to the window, taken before it is handled.
    static bool WaitForCommand(MSG& command)
    {
        for (int i = 0; i < 100; ++i)
        {
            // The filter takes WM_COMMAND alone and leaves other posted messages queued. The
            // command is removed but not dispatched, so the caller can look at the state before
            // and after it is handled.
            if (PeekMessageA(&command, App().GetMainWindow(), WM_COMMAND, WM_COMMAND, PM_REMOVE))
                return true;
            Sleep(50);
        }
        return false;
    }

    // Reads each item's text and state by position, because separators have no useful command to
    // look them up by. A separator leaves the zeroed buffer as it is and comes back as an empty
    // text.
    static std::vector<std::pair<std::string, UINT>> ReadMenu(HMENU hMenu)
    {
        std::vector<std::pair<std::string, UINT>> items;
        const int count = GetMenuItemCount(hMenu);
        for (int i = 0; i < count; ++i)
        {
            char text[256] = {};
            GetMenuStringA(hMenu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
            items.emplace_back(text, GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION));
        }
        return items;
    }

    static CWallpaperTestApp* s_pApp;
    static CTestDesktopWindows* s_pDesktop;
    static CTestDesktopState* s_pDesktopState;
};

CWallpaperTestApp* TrayTest::s_pApp = nullptr;
CTestDesktopWindows* TrayTest::s_pDesktop = nullptr;
CTestDesktopState* TrayTest::s_pDesktopState = nullptr;
}

TEST_F(TrayTest, IconIsAddedWithItsRecord)
{
    // Device initialisation added it; adding again gives the same record.
    App().AddTrayIcon();
    ASSERT_EQ(1u, App().m_TrayCalls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), App().m_TrayCalls[0].dwMessage);
    const NOTIFYICONDATAA& data = App().m_TrayCalls[0].data;
    // 508 is the size of the whole ANSI structure in a 32-bit build, up to and including
    // hBalloonIcon; a 64-bit build has wider handles and another size.
    EXPECT_EQ(508u, data.cbSize);
    EXPECT_EQ(App().GetMainWindow(), data.hWnd);
    EXPECT_EQ(15u, data.uID);
    // 7 is NIF_MESSAGE (1) + NIF_ICON (2) + NIF_TIP (4): the callback message, the icon and the
    // tip are valid, while the balloon fields are not.
    EXPECT_EQ(7u, data.uFlags);
    EXPECT_EQ(2024u, data.uCallbackMessage);
    EXPECT_NE(nullptr, data.hIcon) << "icon 100 at the small-icon size";
    EXPECT_EQ(App().m_strWallpaperTitle, data.szTip);
    EXPECT_EQ(3u, data.uVersion);
    EXPECT_EQ(0u, data.dwState);
    EXPECT_EQ('\0', data.szInfo[0]);
    EXPECT_EQ('\0', data.szInfoTitle[0]);
    EXPECT_EQ(0u, data.dwInfoFlags);
    EXPECT_EQ(RegisterWindowMessageA("TaskbarCreated"), App().GetTrayIcon().GetTaskbarCreatedMessage());

    // A title longer than the tip field is cut to 127 characters.
    const std::string title = App().m_strWallpaperTitle;
    App().m_strWallpaperTitle.assign(300, 'x');
    App().AddTrayIcon();
    EXPECT_EQ(std::string(127, 'x'), App().GetTrayIcon().GetData().szTip);
    App().ShowTrayBalloon("Restart", 1.0f);
    // The balloon's title field is shorter than the tip: 64 characters with the ending zero, so 63
    // of the 300 remain.
    EXPECT_EQ(std::string(63, 'x'), App().m_TrayCalls.back().data.szInfoTitle);
    App().m_strWallpaperTitle = title;
    // Restoring the title alone is not enough: the stored record keeps the cut tip until
    // AddTrayIcon fills it again.
    App().AddTrayIcon();
}

TEST_F(TrayTest, BalloonIsACopyWithTheTranslatedText)
{
    App().ShowTrayBalloon("Wallpaper has been stopped.", 2.5f);
    ASSERT_EQ(1u, App().m_TrayCalls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), App().m_TrayCalls[0].dwMessage);
    const NOTIFYICONDATAA& balloon = App().m_TrayCalls[0].data;
    EXPECT_EQ(static_cast<UINT>(NIF_INFO), balloon.uFlags);
    EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), balloon.dwInfoFlags);
    // The 2.5 seconds become 2500 milliseconds. uTimeout shares its memory with uVersion, so
    // writing it into the stored record would replace the version 3 there; the last check of this
    // case guards against that.
    EXPECT_EQ(2500u, balloon.uTimeout);
    EXPECT_EQ(App().m_strWallpaperTitle, balloon.szInfoTitle);
    EXPECT_STREQ("Das Hintergrundbild wurde angehalten.", balloon.szInfo);
    EXPECT_EQ(15u, balloon.uID);
    EXPECT_EQ(7u, App().GetTrayIcon().GetData().uFlags) << "the stored record is unchanged";
    EXPECT_EQ(3u, App().GetTrayIcon().GetData().uVersion);
}

TEST_F(TrayTest, TaskbarCreatedBringsTheIconBack)
{
    // Makes the recording seam answer NIM_MODIFY with failure, as the shell does when it no longer
    // knows the icon. The app must then follow with NIM_ADD, which gives the two recorded calls.
    App().m_bModifyResult = FALSE;
    Send(App().GetTrayIcon().GetTaskbarCreatedMessage(), 0);
    App().m_bModifyResult = TRUE;
    ASSERT_EQ(2u, App().m_TrayCalls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), App().m_TrayCalls[0].dwMessage);
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), App().m_TrayCalls[1].dwMessage);
    EXPECT_EQ(0, std::memcmp(&App().GetTrayIcon().GetData(), &App().m_TrayCalls[1].data, sizeof(NOTIFYICONDATAA)));

    // NIM_MODIFY now succeeds, so this message adds a single call to the two before it and no
    // second NIM_ADD.
    Send(App().GetTrayIcon().GetTaskbarCreatedMessage(), 0);
    EXPECT_EQ(3u, App().m_TrayCalls.size()) << "a working NIM_MODIFY is enough";
}

TEST_F(TrayTest, OtherTrayMessages)
{
    const struct
    {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } cases[] = {
        {"display change", WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024), -1},
        {"left click", TRAY_MESSAGE, 0, WM_LBUTTONUP, 0},
        {"mouse move over the icon", TRAY_MESSAGE, 0, WM_MOUSEMOVE, 0},
        {"another setting", WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0, -1},
        {"any other message", WM_TIMER, 1, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, App().OnTrayNotify(App().GetMainWindow(), c.message, c.wParam, c.lParam)) << c.name;
    // The menu opens on a thread of its own, after OnTrayNotify has returned. Without this pause
    // the check could pass before a wrongly opened menu appears.
    Sleep(200);
    EXPECT_EQ(nullptr, FindWindowA("#32768", nullptr)) << "only a right click opens the menu";
}

TEST_F(TrayTest, MenuItemsFollowTheState)
{
    const UINT grayed = MF_GRAYED | MF_DISABLED;
    struct Case
    {
        const char* name;
        bool bActive, bSoundsItem, bMusicItem, bSounds, bStartup;
        std::vector<std::pair<UINT, UINT>> items;   // command (0 separator) and flags
    };
    // Start (1002) and Stop (1003) are grayed in turn. The sound and music items, 1008 and 1009,
    // are left out when not offered, but their separators stay: 13 entries become 11, with two
    // separators in a row. MF_STRING is 0, so a plain item has no flags set.
    const Case cases[] = {
        {"rendering, sounds on, start-up entry",
         true,
         true,
         true,
         true,
         true,
         {{1002, MF_STRING | grayed},
          {1003, MF_STRING},
          {0, MF_SEPARATOR},
          {1007, MF_STRING},
          {0, MF_SEPARATOR},
          {1008, MF_STRING | MF_CHECKED},
          {1009, MF_STRING},
          {0, MF_SEPARATOR},
          {1004, MF_STRING},
          {0, MF_SEPARATOR},
          {1006, MF_STRING | MF_CHECKED},
          {0, MF_SEPARATOR},
          {1001, MF_STRING}}},
        {"stopped, no switches offered",
         false,
         false,
         false,
         false,
         false,
         {{1002, MF_STRING},
          {1003, MF_STRING | grayed},
          {0, MF_SEPARATOR},
          {1007, MF_STRING},
          {0, MF_SEPARATOR},
          {0, MF_SEPARATOR},
          {1004, MF_STRING},
          {0, MF_SEPARATOR},
          {1006, MF_STRING},
          {0, MF_SEPARATOR},
          {1001, MF_STRING}}},
    };
    for (const Case& c : cases)
    {
        App().SetActiveForTest(c.bActive);
        App().m_bShowSoundsMenuItem = c.bSoundsItem;
        App().m_bShowMusicMenuItem = c.bMusicItem;
        App().m_Settings.Get("SoundsInWallpaper") = NodeValue(c.bSounds ? 1 : 0);
        App().m_bStartupEntryWanted = c.bStartup;
        const std::vector<CScreensaverApp::CTrayMenuItem> items = App().BuildTrayMenuItems();
        // Must be an ASSERT: with differing sizes the loop below would index past the end of the
        // shorter list.
        ASSERT_EQ(c.items.size(), items.size()) << c.name;
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(c.items[i].first, items[i].uId) << c.name << " #" << i;
            EXPECT_EQ(c.items[i].second, items[i].uFlags) << c.name << " #" << i;
        }
    }
    // Puts the shared app back for the cases that follow; the right-click case counts 13 menu
    // entries, which needs both switches offered.
    App().SetActiveForTest(true);
    App().m_bShowSoundsMenuItem = App().m_bShowMusicMenuItem = true;
    App().m_bStartupEntryWanted = false;
    App().m_Settings.Get("SoundsInWallpaper") = NodeValue(0);
}

TEST_F(TrayTest, RightClickShowsTheMenuOnItsOwnThread)
{
    // Stopped: Start is the first item and can be chosen with the keys.
    Send(WM_COMMAND, MAKEWPARAM(1003, 0));
    ASSERT_FALSE(App().IsActive());
    // The call returns while the menu is still open. If the menu ran on this thread, its modal
    // loop would hold the test here and no key could be posted to it.
    EXPECT_EQ(0, Send(TRAY_MESSAGE, 0, WM_RBUTTONUP));
    EXPECT_EQ(App().GetMainWindow(), App().GetTrayMenuTarget());
    HWND hMenuWindow = WaitForMenu();
    ASSERT_NE(nullptr, hMenuWindow);
    // MN_GETHMENU asks the menu window for its menu handle; the menu thread answers from within
    // its modal loop.
    const HMENU hMenu = reinterpret_cast<HMENU>(SendMessageA(hMenuWindow, MN_GETHMENU, 0, 0));
    ASSERT_NE(nullptr, hMenu);
    const auto items = ReadMenu(hMenu);
    ASSERT_EQ(13u, items.size());
    const char* const german[13] = {"Starten", "Anhalten", "", "Neu starten", "", nullptr, "Musik einschalten", "",
                                    "Einstellungen...", "", "Mit Windows starten", "", "Beenden"};
    // The null entry, index 5, stands for the sounds item, whose expected text comes from the
    // app's own translation.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(german[i] ? german[i] : App().GetText("Enable sounds"), items[i].first) << i;
    EXPECT_FALSE(items[0].second & MF_GRAYED);
    EXPECT_TRUE(items[1].second & MF_GRAYED);
    EXPECT_TRUE(items[2].second & MF_SEPARATOR);
    EXPECT_EQ(1002u, GetMenuItemID(hMenu, 0));
    EXPECT_EQ(1001u, GetMenuItemID(hMenu, 12));

    // A freshly opened menu has nothing selected, so one Down lands on item 0 and Return chooses
    // it, giving command 1002.
    PostMessageA(hMenuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(hMenuWindow, WM_KEYDOWN, VK_RETURN, 0);
    MSG command = {};
    ASSERT_TRUE(WaitForCommand(command));
    EXPECT_EQ(MAKEWPARAM(1002, 0), command.wParam);
    EXPECT_EQ(0, command.lParam);
    EXPECT_FALSE(App().IsActive()) << "the command waits for the window's own handling";
    DispatchMessageA(&command);
    EXPECT_TRUE(App().IsActive());

    // Rendering: Stop is offered; Escape dismisses the menu with command 0, which changes nothing.
    Send(TRAY_MESSAGE, 0, WM_RBUTTONUP);
    // The first menu's window may stay visible for a moment after the choice. Waiting up to two
    // seconds for it to vanish keeps WaitForMenu from returning the old window.
    for (int i = 0; i < 40 && hMenuWindow && IsWindowVisible(hMenuWindow); ++i)
        Sleep(50);
    hMenuWindow = WaitForMenu();
    ASSERT_NE(nullptr, hMenuWindow);
    const auto active = ReadMenu(reinterpret_cast<HMENU>(SendMessageA(hMenuWindow, MN_GETHMENU, 0, 0)));
    ASSERT_EQ(13u, active.size());
    EXPECT_TRUE(active[0].second & MF_GRAYED);
    EXPECT_FALSE(active[1].second & MF_GRAYED);
    PostMessageA(hMenuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitForCommand(command));
    EXPECT_EQ(0u, command.wParam);
    DispatchMessageA(&command);
    EXPECT_TRUE(App().IsActive());
}

TEST_F(TrayTest, WinesShellTakesTheIcon)
{
    // The real notification area: the icon is added, changed, given a balloon and removed.
    NOTIFYICONDATAA data = App().GetTrayIcon().GetData();
    // The shell tells icons apart by window and uID, so 99 keeps this icon separate from the app's
    // own, 15, and the NIM_DELETE below leaves that one alone.
    data.uID = 99;
    EXPECT_TRUE(App().CallShellNotifyIcon(NIM_ADD, &data));
    EXPECT_TRUE(App().CallShellNotifyIcon(NIM_MODIFY, &data));
    NOTIFYICONDATAA balloon = data;
    balloon.uFlags = NIF_INFO;
    std::strcpy(balloon.szInfo, "Wallpaper has been stopped.");
    EXPECT_TRUE(App().CallShellNotifyIcon(NIM_MODIFY, &balloon));
    EXPECT_TRUE(App().CallShellNotifyIcon(NIM_DELETE, &data));
    EXPECT_FALSE(App().CallShellNotifyIcon(NIM_MODIFY, &data)) << "gone";
}

namespace
{
// The file gone: a stub that an earlier case started may still run from it (or not yet have let
// go of its record), so the delete is tried until it succeeds or there is no file; false when
// the file is still there after the time.
bool RemoveFile(const std::string& path)
{
    // GetLastError is read only when the delete has just failed, so it belongs to that call.
    // Errors other than a missing file, such as a program still running from it, lead to another
    // try.
    return WaitFor([&] { return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }, 10000, 20);
}
}

TEST_F(TrayTest, SettingsProgramStartsFromTheSystemFolderWithTheSwitch)
{
    char systemFolder[MAX_PATH] = {};
    GetSystemDirectoryA(systemFolder, MAX_PATH);
    const std::string folder = std::string(systemFolder) + "\\";
    const std::string spaced = folder + "Veskarond 3D Screensaver.scr";
    const std::string underscored = folder + "Veskarond_3D_Screensaver.scr";
    const char* const STUB = "..\\SettingsProgramStub.exe";
    const char* const RECORD = "SettingsProgramStub.txt";
    struct Case
    {
        const char* name;
        const char* fileSystem;
        bool bSpaced, bUnderscored;
        std::string started;   // empty: the start fails
    };
    // On NTFS, in either letter case, the underscored name is preferred and the spaced one is the
    // fallback. On any other file system in the table only the spaced name is tried, so an
    // underscored copy alone makes the start fail.
    const Case cases[] = {
        {"NTFS with both", "NTFS", true, true, underscored},
        {"NTFS in small letters", "ntfs", true, true, underscored},
        {"NTFS with the spaced name only", "NTFS", true, false, spaced},
        {"FAT32 with both", "FAT32", true, true, spaced},
        {"FAT32 with the underscored name only", "FAT32", false, true, ""},
        {"no file system known", "", false, true, ""},
    };
    for (const Case& c : cases)
    {
        // Each row starts without copies or a record; an old record would otherwise satisfy the
        // wait below with an earlier row's text.
        for (const std::string& path : {spaced, underscored, std::string(RECORD)})
            ASSERT_TRUE(RemoveFile(path)) << c.name << ": " << path << " stays";
        if (c.bSpaced)
        {
            ASSERT_TRUE(CopyFileA(STUB, spaced.c_str(), FALSE)) << c.name;
        }
        if (c.bUnderscored)
        {
            ASSERT_TRUE(CopyFileA(STUB, underscored.c_str(), FALSE)) << c.name;
        }
        App().m_strFileSystem = c.fileSystem;
        // Created before the command is sent, so that the start's log line falls within what it
        // watches.
        const CLogWatch log;
        Send(WM_COMMAND, MAKEWPARAM(1004, 0));
        // A failing row is expected to log the spaced path, the last name tried. The quotes keep a
        // path with spaces together as one program name. The logged error 2 is
        // ERROR_FILE_NOT_FOUND.
        const std::string attempted = "\"" + (c.started.empty() ? spaced : c.started) + "\" /c";
        if (c.started.empty())
        {
            EXPECT_TRUE(log.Has(attempted + " ... failed (2)\n")) << c.name << ": " << log.Text();
            continue;
        }
        EXPECT_TRUE(log.Has(attempted + " ... succeeded\n")) << c.name << ": " << log.Text();
        // The stub writes its record in one piece as it closes it.
        std::string record;
        WaitFor([&] { return !(record = ReadTestFile(RECORD)).empty(); }, 5000, 20);
        // The record equals the whole command line, so this proves which copy ran and that it
        // received the /c switch, beyond what the app's log claims.
        EXPECT_EQ(attempted, record) << c.name;
    }
    for (const std::string& path : {spaced, underscored, std::string(RECORD)})
        EXPECT_TRUE(RemoveFile(path)) << path << " stays";
    App().m_strFileSystem = "NTFS";
}
