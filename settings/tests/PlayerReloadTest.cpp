// The reload message reaches the scene player's window wherever it runs: top-level, or
// inside the desktop's windows as the wallpaper; with no player it goes to every window.
#include "PlayerReload.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <vector>

namespace
{
struct Received
{
    HWND hWnd;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> g_Received;
// The number of a registered message is assigned at run time, so SetUp fills this in before it
// makes any window.
UINT g_uReloadMessage = 0;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == g_uReloadMessage)
        g_Received.push_back({hWnd, wParam, lParam});
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Messages posted to the test's windows wait in this thread's queue until they are taken out here.
// Five rounds with pauses of 10 ms, about 50 ms in all, let late ones arrive before the result is
// read.
void Pump()
{
    for (int i = 0; i < 5; ++i)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

class PlayerReload : public testing::Test
{
protected:
    void SetUp() override
    {
        g_uReloadMessage = RegisterWindowMessageA("QuarrydyneReloadRegInfoMessage");
        g_Received.clear();
        // The classes share RecordingProc, so windows posing as the player, the desktop or neither
        // are recorded alike. They stay registered after a test; registering them again then fails
        // and the first registration serves on, which is why the result is not looked at.
        for (const char* name : {"Direct3D Window", "Progman", "SHELLDLL_DefView", "PlayerReloadTestOther"})
        {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = RecordingProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = name;
            RegisterClassA(&wc);
        }
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        // Any window of this test takes the broadcast.
        m_hOther = Make("PlayerReloadTestOther", nullptr);
        // A desktop found before the fixture's would not be the fixture's.
        m_hSystemProgman = FindWindowA("Progman", nullptr);
    }
    void TearDown() override
    {
        // Newest first: a child is made after its parent, and destroying the parent first would
        // take the child along and leave a dead handle in the list.
        for (auto window = m_Windows.rbegin(); window != m_Windows.rend(); ++window)
            DestroyWindow(*window);
        Pump();
    }

    HWND Make(const char* className, HWND hParent)
    {
        // Without a parent the window is a popup and so top-level, which a broadcast reaches; with
        // one it is a child, which a broadcast passes over.
        const HWND hWnd = CreateWindowExA(0, className, "", hParent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, hParent,
                                          nullptr, GetModuleHandleA(nullptr), nullptr);
        EXPECT_TRUE(hWnd) << className;
        m_Windows.push_back(hWnd);
        return hWnd;
    }

    // Which of the test's windows got the message, and with what.
    static std::vector<HWND> Receivers()
    {
        // In order of arrival with one entry per message, so a window reached twice would be
        // listed twice.
        std::vector<HWND> windows;
        for (const Received& r : g_Received)
        {
            EXPECT_EQ(0u, r.wParam);
            EXPECT_EQ(0, r.lParam);
            windows.push_back(r.hWnd);
        }
        return windows;
    }

    std::vector<HWND> m_Windows;
    HWND m_hOther = nullptr;
    HWND m_hSystemProgman = nullptr;
};

TEST_F(PlayerReload, ATopLevelPlayerGetsTheMessageAlone)
{
    const HWND hPlayer = Make("Direct3D Window", nullptr);
    HWND hProgman, hView, hList, hFound;
    FindPlayerWindow(hProgman, hView, hList, hFound);
    EXPECT_EQ(hPlayer, hFound);

    NotifyPlayerReload();
    Pump();
    // m_hOther is top-level too and would be listed here had the message been broadcast.
    EXPECT_EQ((std::vector<HWND>{hPlayer}), Receivers());
}

TEST_F(PlayerReload, TheWallpaperPlayerIsFoundAmongTheDesktopsWindows)
{
    if (m_hSystemProgman)
        GTEST_SKIP() << "the session has a desktop of its own";
    const HWND hProgman = Make("Progman", nullptr);
    const HWND hView = Make("SHELLDLL_DefView", hProgman);
    const HWND hList = Make(WC_LISTVIEWA, hView);
    // A list view elsewhere is no desktop icon list.
    Make(WC_LISTVIEWA, m_hOther);
    // The wallpaper's window, behind the icons in a window of its own.
    const HWND hBehind = Make("PlayerReloadTestOther", nullptr);
    // A child window of a parent that is not part of the desktop classes, so a search among
    // top-level windows alone would miss it.
    const HWND hPlayer = Make("Direct3D Window", hBehind);

    HWND hFoundProgman, hFoundView, hFoundList, hFoundPlayer;
    FindPlayerWindow(hFoundProgman, hFoundView, hFoundList, hFoundPlayer);
    EXPECT_EQ(hProgman, hFoundProgman);
    EXPECT_EQ(hView, hFoundView);
    EXPECT_EQ(hList, hFoundList);
    EXPECT_EQ(hPlayer, hFoundPlayer);

    NotifyPlayerReload();
    Pump();
    EXPECT_EQ((std::vector<HWND>{hPlayer}), Receivers());
}

TEST_F(PlayerReload, WithoutAPlayerEveryTopLevelWindowGetsIt)
{
    const HWND hSecond = Make("PlayerReloadTestOther", nullptr);
    const HWND hChild = Make("PlayerReloadTestOther", hSecond);
    HWND hProgman, hView, hList, hPlayer;
    FindPlayerWindow(hProgman, hView, hList, hPlayer);
    EXPECT_EQ(nullptr, hPlayer);
    // Both are null when the session has no desktop window.
    EXPECT_EQ(m_hSystemProgman, hProgman);

    NotifyPlayerReload();
    Pump();
    const std::vector<HWND> receivers = Receivers();
    // The two are m_hOther from SetUp and hSecond.
    EXPECT_EQ(2u, receivers.size());
    EXPECT_NE(receivers.end(), std::find(receivers.begin(), receivers.end(), m_hOther));
    EXPECT_NE(receivers.end(), std::find(receivers.begin(), receivers.end(), hSecond));
    EXPECT_EQ(receivers.end(), std::find(receivers.begin(), receivers.end(), hChild));
}
}
