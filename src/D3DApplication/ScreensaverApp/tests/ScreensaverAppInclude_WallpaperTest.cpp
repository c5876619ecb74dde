// The animated wallpaper as a child window behind fixture desktop windows (Wine has no shell):
// the search for the layer behind the icons on each system, Stop, Start, the pause while a
// screen saver runs, a changed desktop picture, the composition change, the restart on a new
// display mode, and the Windows start-up entry that follows the menu.
#include "ScreensaverTestRegistry.h"
#include "TestDesktopState.h"
#include "TestDesktopWindows.h"
#include "TestLog.h"
#include "WallpaperTestApp.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/MusicTrack.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <memory>

using namespace ScreensaverTestRegistry;

namespace
{
const UINT LAYER_MESSAGE = 0x052C;

std::string StartupCommand()
{
    return CScreensaverApp::GetStartupCommandLine();
}

// The desktop searches, on an application that is only constructed.
class WallpaperParentTest : public testing::Test
{
protected:
    void SetUp() override { m_pApp.reset(new CWallpaperTestApp("/w")); }
    std::unique_ptr<CWallpaperTestApp> m_pApp;
};
}

TEST_F(WallpaperParentTest, Windows8JoinsTheLayerBehindTheIcons)
{
    CTestDesktopWindows desktop(CTestDesktopWindows::ICONS_IN_WORKERW);
    m_pApp->FindWallpaperParent();
    EXPECT_FALSE(m_pApp->IsLayeredChildWindow());
    ASSERT_NE(nullptr, desktop.m_hLayer) << "Progman was asked for the layer";
    EXPECT_EQ(desktop.m_hLayer, m_pApp->GetDesktopParent());
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), desktop.m_LayerRequests);
}

TEST_F(WallpaperParentTest, Windows7HidesTheLayerAndJoinsProgman)
{
    CTestDesktopWindows desktop(CTestDesktopWindows::ICONS_IN_WORKERW);
    desktop.m_bVisibleLayer = true;
    m_pApp->m_bWindows8 = false;
    m_pApp->FindWallpaperParent();
    ASSERT_NE(nullptr, desktop.m_hLayer);
    EXPECT_EQ(desktop.m_hProgman, m_pApp->GetDesktopParent());
    EXPECT_FALSE(IsWindowVisible(desktop.m_hLayer));
}

TEST_F(WallpaperParentTest, LayeredSystemsJoinProgmanWithoutASearch)
{
    // No WorkerW holds the icons: a search would take its five seconds and find nothing.
    CTestDesktopWindows desktop(CTestDesktopWindows::ICONS_UNDER_PROGMAN);
    m_pApp->m_dwBuild = 26100;
    const DWORD start = GetTickCount();
    m_pApp->FindWallpaperParent();
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_TRUE(m_pApp->IsLayeredChildWindow());
    EXPECT_EQ(desktop.m_hProgman, m_pApp->GetDesktopParent());
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), desktop.m_LayerRequests);
}

TEST_F(WallpaperParentTest, SearchGivesUpAfterFiveSeconds)
{
    struct Case
    {
        CTestDesktopWindows::Layout layout;
        bool bHolderIsParent;
    };
    // Without an answer the WorkerW holding the icons serves; without any such WorkerW there
    // is no parent, and the window creation then fails.
    for (const Case& c : {Case{CTestDesktopWindows::PROGMAN_DOES_NOT_ANSWER, true},
                          Case{CTestDesktopWindows::ICONS_UNDER_PROGMAN, false}})
    {
        CTestDesktopWindows desktop(c.layout);
        m_pApp->SetDesktopParentForTest(nullptr);
        const DWORD start = GetTickCount();
        m_pApp->FindWallpaperParent();
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_GE(elapsed, 5000u);
        EXPECT_LT(elapsed, 6500u);
        EXPECT_EQ(c.bHolderIsParent ? desktop.m_hIconHolder : nullptr, m_pApp->GetDesktopParent());
    }
}

TEST(WallpaperSwitchTest, AutostartSwitchWritesTheStartupEntry)
{
    // "/a" with "/w" writes the entry at construction; without "/w" it does nothing. (Before the
    // suite's own wallpaper: a framework object takes the process-wide clock with it.)
    CTestDesktopState desktop;
    desktop.m_RunValue.Delete();
    {
        CWallpaperTestApp autostart("/w /a");
        EXPECT_FALSE(autostart.m_bStartupEntryWanted);
        EXPECT_FALSE(autostart.m_bStartupEntryChanged);
    }
    EXPECT_EQ(StartupCommand(), desktop.m_RunValue.GetText());
    desktop.m_RunValue.Delete();
    {
        CWallpaperTestApp screenSaver("/a");
    }
    EXPECT_EQ("<missing>", desktop.m_RunValue.GetText());
}

namespace
{
// One wallpaper for the suite, a child of the fixture desktop, with one sound that plays in
// the wallpaper.
class WallpaperTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pDesktopState = new CTestDesktopState;
        s_pDesktop = new CTestDesktopWindows(CTestDesktopWindows::ICONS_IN_WORKERW);
        DeleteProductKey();
        SetValue(ProductKey(), "SoundsInWallpaper", "2: 1");
        SetValue(ProductKey(), "MusicInWallpaper", "2: 1");
        DeleteValue(QUARRYDYNE_KEY, "CustomFPSLimit");
        s_pDesktopState->m_RunValue.Delete();
        s_pApp = new CWallpaperTestApp("/w /loadsteps=2 /sounds=mono22050.wav");
        ASSERT_TRUE(SUCCEEDED(s_pApp->Create(GetModuleHandleA(nullptr))));
        // One music track, which plays in the wallpaper too.
        ASSERT_NE(nullptr, s_pApp->m_pMusicPlayer);
        ASSERT_TRUE(s_pApp->m_pMusicPlayer->AddTrack("mono22050.ogg", 0, CMusicPlayer::KIND_OGG_STREAM, 0, 100));
    }

    static void TearDownTestSuite()
    {
        if (s_pApp)
        {
            s_pApp->ReleaseSounds();
            if (s_pApp->GetMainWindow())
                DestroyWindow(s_pApp->GetMainWindow());
            s_pApp->ReleaseWindow();
            if (s_pApp->m_hMutex)
            {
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
        if (!App().IsActive())
            Command(1002);
        App().m_TrayCalls.clear();
        App().m_Started.clear();
        s_pDesktop->m_LayerRequests.clear();
    }

    static CWallpaperTestApp& App() { return *s_pApp; }
    static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return SendMessageA(App().GetMainWindow(), message, wParam, lParam);
    }
    static void Command(WORD command) { Send(WM_COMMAND, MAKEWPARAM(command, 0)); }
    static bool SoundMuted() { return App().GetSounds().front()->m_bMuted; }
    // The Ogg track's stream holds its mute.
    static bool MusicMuted() { return App().m_pMusicPlayer->GetFirstTrack()->m_pOgg->m_pStream->m_bMuted; }
    // The window's own visibility (its fixture parent is never shown).
    static bool IsShown() { return (GetWindowLongA(App().GetMainWindow(), GWL_STYLE) & WS_VISIBLE) != 0; }
    // Whether a close was asked for; the request is taken out of the queue.
    static bool TakeClose()
    {
        MSG message;
        bool closed = false;
        while (PeekMessageA(&message, App().GetMainWindow(), WM_CLOSE, WM_CLOSE, PM_REMOVE))
            closed = true;
        return closed;
    }
    static void SetWallPaper(const std::string& value) { s_pDesktopState->m_WallPaper.SetText(value); }
    // The balloons shown since the tray calls were cleared.
    static std::vector<std::string> Balloons()
    {
        std::vector<std::string> texts;
        for (const CWallpaperTestApp::CTrayCall& call : App().m_TrayCalls)
            if (call.dwMessage == NIM_MODIFY && call.data.uFlags == NIF_INFO)
                texts.push_back(call.data.szInfo);
        return texts;
    }

    static CWallpaperTestApp* s_pApp;
    static CTestDesktopWindows* s_pDesktop;
    static CTestDesktopState* s_pDesktopState;
};

CWallpaperTestApp* WallpaperTest::s_pApp = nullptr;
CTestDesktopWindows* WallpaperTest::s_pDesktop = nullptr;
CTestDesktopState* WallpaperTest::s_pDesktopState = nullptr;
}

TEST_F(WallpaperTest, ChildWindowOfTheLayerBehindTheIcons)
{
    EXPECT_TRUE(App().IsDesktopChildWindow());
    EXPECT_TRUE(App().HasDesktopBackBuffer());
    EXPECT_EQ(nullptr, App().GetDesktopOutput().GetBackground()) << "no desktop output";
    ASSERT_NE(nullptr, s_pDesktop->m_hLayer);
    EXPECT_EQ(s_pDesktop->m_hLayer, App().GetDesktopParent());
    EXPECT_EQ(s_pDesktop->m_hLayer, GetAncestor(App().GetMainWindow(), GA_PARENT));
    const LONG style = GetWindowLongA(App().GetMainWindow(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(GetWindowLongA(App().GetMainWindow(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(App().IsActive());
    EXPECT_FALSE(SoundMuted()) << "\"SoundsInWallpaper\" is on";
    // The change watch started from the value as it was.
    EXPECT_NE(nullptr, App().m_hWallpaperChangedEvent);
    EXPECT_NE(nullptr, App().m_hDesktopSettingsKey);
}

TEST_F(WallpaperTest, StopAndStartHideAndShowTheWindowAndMuteTheSounds)
{
    ASSERT_TRUE(IsShown());
    App().GetFrameClock()->Update();
    const double before = App().GetFrameClock()->GetTime();

    EXPECT_EQ(0, Send(WM_COMMAND, MAKEWPARAM(1003, 0)));
    EXPECT_FALSE(App().IsActive());
    EXPECT_TRUE(App().IsWallpaperStopped());
    EXPECT_FALSE(IsShown());
    EXPECT_EQ(std::vector<LPARAM>{1}, s_pDesktop->m_LayerRequests) << "the layer is rebuilt";
    EXPECT_TRUE(SoundMuted());
    EXPECT_TRUE(App().m_bSoundsMutedInWallpaper);
    EXPECT_TRUE(MusicMuted());
    EXPECT_TRUE(App().m_bMusicMutedInWallpaper);

    Sleep(400);
    const CLogWatch log;
    EXPECT_EQ(0, Send(WM_COMMAND, MAKEWPARAM(1002, 0)));
    EXPECT_TRUE(log.Has("Start wallpaper: composition Enabled\n"));
    EXPECT_TRUE(App().IsActive());
    EXPECT_TRUE(IsShown());
    EXPECT_EQ((std::vector<LPARAM>{1, 1}), s_pDesktop->m_LayerRequests);
    EXPECT_FALSE(SoundMuted());
    EXPECT_FALSE(App().m_bSoundsMutedInWallpaper);
    EXPECT_FALSE(MusicMuted());
    EXPECT_FALSE(App().m_bMusicMutedInWallpaper);
    EXPECT_TRUE(App().m_Started.empty()) << "nothing changed: no restart";
    // The stopped time is not counted.
    App().GetFrameClock()->Update();
    EXPECT_LT(App().GetFrameClock()->GetTime() - before, 0.3);

    // Sounds turned on while stopped come back with Start; turned off they stay quiet.
    Command(1003);
    Command(1008);
    EXPECT_TRUE(SoundMuted()) << "the switch changes nothing while stopped";
    Command(1002);
    EXPECT_TRUE(SoundMuted()) << "switched off";
    Command(1003);
    Command(1008);
    Command(1002);
    EXPECT_FALSE(SoundMuted()) << "switched on again";
    // The same for the music.
    Command(1003);
    Command(1009);
    Command(1002);
    EXPECT_TRUE(MusicMuted()) << "switched off";
    Command(1003);
    Command(1009);
    Command(1002);
    EXPECT_FALSE(MusicMuted()) << "switched on again";

    // Unknown commands and commands with a notification code are left alone.
    EXPECT_EQ(0, Send(WM_COMMAND, MAKEWPARAM(1005, 0)));
    Send(WM_COMMAND, MAKEWPARAM(1003, 1));
    EXPECT_TRUE(App().IsActive());
}

TEST_F(WallpaperTest, PausesWhileAScreenSaverRuns)
{
    const HANDLE hPause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quarrydyne Animated Wallpaper pause event");
    ASSERT_NE(nullptr, hPause);
    const HANDLE hScreenSaver = CreateMutexA(nullptr, FALSE, "Quarrydyne Screensaver mutex");
    ASSERT_NE(nullptr, hScreenSaver);

    App().OnIdle();
    Sleep(1100);
    SetEvent(hPause);
    App().OnIdle();
    EXPECT_FALSE(App().IsActive());
    EXPECT_EQ(1, App().m_bWallpaperPaused);
    EXPECT_TRUE(SoundMuted());
    EXPECT_TRUE(MusicMuted());
    EXPECT_TRUE(IsShown()) << "a pause only stops the frames";

    // At most one check a second; while the screen saver's mutex exists it stays paused.
    CloseHandle(hScreenSaver);
    App().OnIdle();
    EXPECT_FALSE(App().IsActive()) << "checked less than a second ago";
    const HANDLE hAgain = CreateMutexA(nullptr, FALSE, "Quarrydyne Screensaver mutex");
    Sleep(1100);
    App().OnIdle();
    EXPECT_FALSE(App().IsActive());
    CloseHandle(hAgain);
    Sleep(1100);
    App().OnIdle();
    EXPECT_TRUE(App().IsActive()) << "the screen saver has ended";
    EXPECT_EQ(0, App().m_bWallpaperPaused);
    EXPECT_FALSE(SoundMuted());
    EXPECT_FALSE(MusicMuted());

    // A pause while stopped changes nothing, then or after the next Start.
    Command(1003);
    SetEvent(hPause);
    Sleep(1100);
    App().OnIdle();
    EXPECT_FALSE(App().IsActive());
    EXPECT_EQ(0, App().m_bWallpaperPaused);
    Command(1002);
    Sleep(1100);
    App().OnIdle();
    EXPECT_TRUE(App().IsActive());

    // Started by hand while paused, then stopped: the screen saver's end changes nothing.
    SetEvent(hPause);
    Sleep(1100);
    App().OnIdle();
    ASSERT_EQ(1, App().m_bWallpaperPaused);
    Command(1002);
    EXPECT_EQ(0, App().m_bWallpaperPaused);
    Command(1003);
    Sleep(1100);
    App().OnIdle();
    EXPECT_FALSE(App().IsActive());
    CloseHandle(hPause);
}

// Paused, nothing may be heard or keep the system's mixer running: the sounds and the music
// let go of their buffers and the sound device goes, and the main loop waits for the next
// pause check (a message ends the wait at once). The resume brings every sound back where it
// was, muted as it was (here by the M key before the pause). Start from the tray while paused
// brings them back too.
TEST_F(WallpaperTest, PauseLetsTheSoundDeviceGoAndTheResumeBringsItAllBack)
{
    SoundObject& sound = *App().GetSounds().front();
    COggStream& music = *App().m_pMusicPlayer->GetFirstTrack()->m_pOgg;
    ASSERT_EQ(S_OK, sound.PlayBuffer(true));
    App().m_pMusicPlayer->Play(true, false);
    ASSERT_TRUE(music.IsPlaying());
    ASSERT_TRUE(App().OnHotKey('M'));
    ASSERT_TRUE(SoundMuted());
    ASSERT_TRUE(MusicMuted());

    const HANDLE hPause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quarrydyne Animated Wallpaper pause event");
    ASSERT_NE(nullptr, hPause);
    const HANDLE hScreenSaver = CreateMutexA(nullptr, FALSE, "Quarrydyne Screensaver mutex");
    App().OnIdle();
    Sleep(1100);
    SetEvent(hPause);
    const DWORD checked = timeGetTime();
    App().OnIdle();
    ASSERT_EQ(1, App().m_bWallpaperPaused);
    EXPECT_TRUE(IsDirectSoundFrozen());
    EXPECT_EQ(nullptr, GetDirectSound());
    EXPECT_TRUE(sound.IsFrozen());
    EXPECT_EQ(nullptr, sound.m_pDSBuffer);
    EXPECT_TRUE(music.IsFrozen());
    EXPECT_EQ(nullptr, music.m_pStream->m_pSoundBuffer);
    EXPECT_TRUE(sound.IsPlaying()) << "time stands still";
    EXPECT_TRUE(music.IsPlaying());

    // The loop's wait: a waiting message ends it at once, else it lasts until the next check.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    PostMessageA(App().GetMainWindow(), WM_NULL, 0, 0);
    DWORD start = timeGetTime();
    App().WaitWhileInactive();
    EXPECT_LT(timeGetTime() - start, 500u);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    App().WaitWhileInactive();
    EXPECT_GE(timeGetTime() - checked, 990u) << "the wait ends when the next check is due, not before";
    EXPECT_LT(timeGetTime() - checked, 3000u);
    App().OnIdle();
    EXPECT_FALSE(App().IsActive()) << "the screen saver runs on";

    // A newer wallpaper's quit event ends the wait, and the paused wallpaper closes.
    const HANDLE hQuit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quarrydyne Animated Wallpaper event");
    ASSERT_NE(nullptr, hQuit);
    SetEvent(hQuit);
    CloseHandle(hQuit);
    start = timeGetTime();
    App().WaitWhileInactive();
    EXPECT_LT(timeGetTime() - start, 500u);
    App().OnIdle();
    EXPECT_TRUE(PeekMessageA(&message, App().GetMainWindow(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "the wallpaper is told to close";

    // The screen saver ends.
    CloseHandle(hScreenSaver);
    Sleep(1100);
    App().OnIdle();
    ASSERT_TRUE(App().IsActive());
    EXPECT_FALSE(IsDirectSoundFrozen());
    EXPECT_NE(nullptr, GetDirectSound());
    EXPECT_FALSE(sound.IsFrozen());
    ASSERT_NE(nullptr, sound.m_pDSBuffer);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_TRUE(SoundMuted());
    EXPECT_EQ(0, sound.GetVolume()) << "the buffer is silent";
    EXPECT_FALSE(music.IsFrozen());
    EXPECT_TRUE(music.IsPlaying());
    EXPECT_TRUE(MusicMuted());
    EXPECT_EQ(0, music.GetVolume());

    // Paused again and started from the tray: everything comes back.
    const HANDLE hAgain = CreateMutexA(nullptr, FALSE, "Quarrydyne Screensaver mutex");
    SetEvent(hPause);
    Sleep(1100);
    App().OnIdle();
    ASSERT_EQ(1, App().m_bWallpaperPaused);
    ASSERT_TRUE(sound.IsFrozen());
    Command(1002);
    EXPECT_TRUE(App().IsActive());
    EXPECT_FALSE(IsDirectSoundFrozen());
    EXPECT_FALSE(sound.IsFrozen());
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_FALSE(music.IsFrozen());
    CloseHandle(hAgain);
    CloseHandle(hPause);

    ASSERT_TRUE(App().OnHotKey('M'));
    EXPECT_FALSE(SoundMuted());
    sound.Stop();
}

TEST_F(WallpaperTest, ChangedDesktopPictureStopsTheWallpaperWithABalloon)
{
    // Another value of the key changes: nothing happens.
    CTestUserRegistryValue tile(CTestDesktopState::DESKTOP_KEY, "TileWallpaper");
    tile.SetText("1");
    EXPECT_EQ(0, Send(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER));
    EXPECT_TRUE(App().IsActive());

    SetWallPaper("C:\\windows\\Other Picture.bmp");
    EXPECT_EQ(0, Send(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER));
    EXPECT_FALSE(App().IsActive());
    EXPECT_FALSE(IsShown());
    EXPECT_EQ("C:\\windows\\Other Picture.bmp", App().m_strDesktopWallpaper);
    ASSERT_EQ(std::vector<std::string>{"Wallpaper has been stopped."}, Balloons());
    const NOTIFYICONDATAA& balloon = App().m_TrayCalls.back().data;
    EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), balloon.dwInfoFlags);
    EXPECT_EQ(3000u, balloon.uTimeout);
    EXPECT_EQ(App().m_strWallpaperTitle, balloon.szInfoTitle);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), App().GetTrayIcon().GetData().uFlags)
        << "the icon's own data stays";

    // Stopped: the message is answered without reading the value.
    SetWallPaper("C:\\windows\\Third.bmp");
    EXPECT_EQ(0, Send(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER));
    EXPECT_EQ("C:\\windows\\Other Picture.bmp", App().m_strDesktopWallpaper);
    EXPECT_EQ(1u, Balloons().size());

    // Another setting's change goes on to the framework.
    Send(WM_SETTINGCHANGE, SPI_SETDESKPATTERN);
    EXPECT_EQ(1u, Balloons().size());

    // The frame sees a change too.
    Command(1002);
    App().IsDesktopWallpaperChanged();
    SetWallPaper("C:\\windows\\Fourth.bmp");
    ASSERT_TRUE(SUCCEEDED(App().FrameStep()));
    EXPECT_FALSE(App().IsActive());
    EXPECT_EQ(2u, Balloons().size());
}

TEST_F(WallpaperTest, CompositionChangeStopsTheWallpaperAndStartRestarts)
{
    const CLogWatch log;
    Send(WM_DWMCOMPOSITIONCHANGED, 0);
    EXPECT_TRUE(log.Has("WM_DWMCOMPOSITIONCHANGED\n"));
    EXPECT_FALSE(App().IsActive());
    EXPECT_FALSE(IsShown());
    EXPECT_EQ(std::vector<LPARAM>{1}, s_pDesktop->m_LayerRequests);
    EXPECT_EQ(std::vector<std::string>{"Wallpaper has been stopped."}, Balloons());

    // A child window needs composition: without it Start restarts the program.
    App().m_bComposition = false;
    Command(1002);
    App().m_bComposition = true;
    EXPECT_TRUE(log.Has("Start wallpaper: composition Disabled\n"));
    ASSERT_EQ(std::vector<std::string>{StartupCommand()}, App().m_Started);
    EXPECT_TRUE(log.Has("Restarting " + StartupCommand() + " ... succeeded\n"));
    EXPECT_TRUE(TakeClose());
    EXPECT_FALSE(App().IsActive());
}

TEST_F(WallpaperTest, NewDisplayModeRestartsOnStart)
{
    Command(1003);
    D3DDISPLAYMODE& desktop = App().m_Adapters[0].d3ddmDesktop;
    const UINT width = desktop.Width;
    desktop.Width = width - 16;
    App().m_bStartSucceeds = false;
    const CLogWatch log;
    Command(1002);
    desktop.Width = width;
    App().m_bStartSucceeds = true;
    ASSERT_EQ(std::vector<std::string>{StartupCommand()}, App().m_Started);
    // The new instance could not start: the shell is asked, and this one closes anyway.
    EXPECT_TRUE(log.Has("Restarting " + StartupCommand() + " ... failed (2)\n"));
    EXPECT_EQ(std::vector<std::string>{StartupCommand()}, App().m_ShellOpened);
    EXPECT_TRUE(TakeClose());
    EXPECT_FALSE(App().IsActive());

    // The tray's Restart does the same.
    Command(1007);
    EXPECT_EQ(2u, App().m_Started.size());
    EXPECT_TRUE(TakeClose());
}

TEST_F(WallpaperTest, StartupEntryFollowsTheMenu)
{
    CTestUserRegistryValue& run = s_pDesktopState->m_RunValue;
    const char* const quoted = "\"";
    ASSERT_EQ(quoted, StartupCommand().substr(0, 1));
    EXPECT_EQ(" /w", StartupCommand().substr(StartupCommand().size() - 3));

    App().m_bStartupEntryWanted = false;
    Command(1006);
    EXPECT_TRUE(App().IsStartupEntryWanted());
    EXPECT_EQ(StartupCommand(), run.GetText());
    Command(1006);
    EXPECT_FALSE(App().IsStartupEntryWanted());
    EXPECT_EQ("", run.GetText()) << "an empty value, not a deleted one";

    // The entry is this program's when it differs only in case.
    std::string upper = StartupCommand();
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const struct
    {
        const char* name;
        std::string value;
        bool bWanted;
    } cases[] = {
        {"other case", upper, true},
        {"another program", "\"C:\\Other.exe\" /w", false},
        {"without the switch", StartupCommand().substr(0, StartupCommand().size() - 3), false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
    {
        App().m_bStartupEntryWanted = !c.bWanted;
        run.SetText(c.value);
        App().ReadStartupEntry();
        EXPECT_EQ(c.bWanted, App().m_bStartupEntryWanted) << c.name;
    }
    // A missing value changes nothing; the settings program's message reads it again.
    run.Delete();
    App().m_bStartupEntryWanted = true;
    App().ReadStartupEntry();
    EXPECT_TRUE(App().m_bStartupEntryWanted);
    run.SetText(upper);
    App().m_bStartupEntryWanted = false;
    Send(App().m_uSettingsMessage, 0);
    EXPECT_TRUE(App().m_bStartupEntryWanted);
}

TEST_F(WallpaperTest, AdapterMonitorAndCompositionHelpers)
{
    EXPECT_EQ(0, App().FindAdapterByDescription(App().m_Adapters[0].d3dAdapterIdentifier.Description));
    EXPECT_EQ(-1, App().FindAdapterByDescription("No such adapter"));
    ASSERT_GT(App().m_dwNumMonitors, 0u);
    EXPECT_EQ(0, App().FindMonitorOfAdapter(App().m_Monitors[0].nAdapter));
    EXPECT_EQ(-1, App().FindMonitorOfAdapter(99));

    EXPECT_EQ(0, App().IsDisplayModeChanged(0));
    D3DDISPLAYMODE& desktop = App().m_Adapters[0].d3ddmDesktop;
    desktop.Height += 1;
    EXPECT_EQ(1, App().IsDisplayModeChanged(0));
    desktop.Height -= 1;

    // Composition is only asked for when it differs from the wish.
    App().SetCompositionEnabled(true);
    EXPECT_TRUE(App().m_CompositionRequests.empty());
    App().SetCompositionEnabled(false);
    EXPECT_EQ(std::vector<UINT>{0}, App().m_CompositionRequests);
    App().m_CompositionRequests.clear();
}

TEST_F(WallpaperTest, ExitRemovesTheTrayIconAndWritesTheStartupEntry)
{
    s_pDesktopState->m_RunValue.Delete();
    App().m_bStartupEntryWanted = false;
    App().m_bStartupEntryChanged = false;
    Command(1006);
    s_pDesktopState->m_RunValue.Delete();
    // The tray's Exit ends the loop; the start-up entry is written once more and the icon goes.
    PostMessageA(App().GetMainWindow(), WM_COMMAND, MAKEWPARAM(1001, 0), 0);
    EXPECT_EQ(0, App().Run());
    EXPECT_EQ(StartupCommand(), s_pDesktopState->m_RunValue.GetText());
    ASSERT_FALSE(App().m_TrayCalls.empty());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), App().m_TrayCalls.back().dwMessage);
    EXPECT_EQ(15u, App().m_TrayCalls.back().data.uID);
}
