// The screen-saver application's sounds and music in the test screen saver, on the real
// DirectSound of the test scripts seen through the recording fake: the start after the scene
// with its log lines and the metre's scale, the music player, the reader by name, the first
// sound's priming, the volume of the settings, the mute key and the monitor for sounds and
// music, the frame's update with the listener at the camera, the wallpaper's switches, the
// music's own DirectSound start and the release; and, as separate processes, the release
// order at shut-down with the music playing, and "DisableSound" with and without
// "DisableMusic".
#include "FakeDirectSound.h"
#include "ScreensaverTestApp.h"
#include "ScreensaverTestRegistry.h"
#include "TestFiles.h"
#include "TestLog.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Sound/WaveSoundRead.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace ScreensaverTestRegistry;

namespace
{
D3DVECTOR Vector(float x, float y, float z)
{
    D3DVECTOR v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

class CTestSource : public ISoundSourceObject
{
public:
    D3DVECTOR GetPosition() const override { return m_Position; }
    D3DVECTOR m_Position = {};
};

class ScreensaverSoundTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        DeleteProductKey();
        SetValue(ProductKey(), "SoundsVolumePercentage", "2: 80");
        SetValue(ProductKey(), "MusicVolumePercentage", "2: 60");
        DeleteValue(QUARRYDYNE_KEY, "CustomFPSLimit");
        FakeSound().Reset();
        SetDirectSoundCreateFunction(FakeDirectSoundCreate8);
        s_pStartLog = new CLogWatch;
        s_pApp = new CScreensaverTestApp(
            "/inwindow /loadsteps=2 /sounds=mono22050.wav,3d:mono22050.ogg,stereo44100.ogg,truncated.wav "
            "/music=stereo44100.ogg");
        // One metre of the scene is 2.5 units.
        s_pApp->m_SceneObjects["Dummy_meter01"] = Vector(1, 1, 0);
        s_pApp->m_SceneObjects["Dummy_meter02"] = Vector(1, 1, 2.5f);
        ASSERT_TRUE(SUCCEEDED(s_pApp->Create(GetModuleHandleA(nullptr))));
        s_StartCalls = FakeSound().m_Calls;
    }

    static void TearDownTestSuite()
    {
        if (s_pApp)
        {
            s_pApp->ReleaseSounds();
            ReleaseDirectSound();
            if (s_pApp->GetMainWindow())
                DestroyWindow(s_pApp->GetMainWindow());
            s_pApp->ReleaseWindow();
            // The single-instance mutex goes with the process; the players started later
            // by this program must get it.
            if (s_pApp->m_hMutex)
            {
                ReleaseMutex(s_pApp->m_hMutex);
                CloseHandle(s_pApp->m_hMutex);
                s_pApp->m_hMutex = nullptr;
            }
            delete s_pApp;
            s_pApp = nullptr;
        }
        delete s_pStartLog;
        s_pStartLog = nullptr;
        SetDirectSoundCreateFunction(nullptr);
        DeleteProductKey();
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_pApp);
        App().SetActiveForTest(true);
        App().SetWallpaperModeForTest(false);
        App().m_bFirstFrameDrawn = true;
    }

    static CScreensaverTestApp& App() { return *s_pApp; }
    static SoundObject& Sound(size_t index) { return **std::next(App().GetSounds().begin(), index); }
    // The volume in percent that the application last gave each loaded sound's buffer (the
    // sound without a buffer left out). Read from the calls, not from the buffers: Wine
    // reports a 3D buffer's volume with its distance attenuation in it.
    static std::vector<int> Volumes()
    {
        std::vector<int> volumes;
        for (SoundObject* pSound : App().GetSounds())
        {
            if (!pSound || !pSound->m_pDSBuffer)
                continue;
            const std::string prefix = "SetVolume(" + FakeBufferOf(pSound->m_pDSBuffer)->m_strName + ", ";
            long volume = 1;
            for (const std::string& call : FakeSound().CallsOf("SetVolume"))
                if (call.compare(0, prefix.size(), prefix) == 0)
                    volume = std::stol(call.substr(prefix.size()));
            volumes.push_back(volume > 0 ? -1 : DirectSoundToVolumePercent(volume));
        }
        return volumes;
    }
    // The streamed music track's ring buffer, and the volume in percent last sent to it.
    static std::string MusicBuffer()
    {
        const MusicTrack* pTrack = App().m_pMusicPlayer ? App().m_pMusicPlayer->GetFirstTrack() : nullptr;
        if (!pTrack || !pTrack->m_pOgg || !pTrack->m_pOgg->m_pStream)
            return std::string();
        return FakeBufferOf(pTrack->m_pOgg->m_pStream->m_pSoundBuffer)->m_strName;
    }
    static int MusicVolume()
    {
        const std::string prefix = "SetVolume(" + MusicBuffer() + ", ";
        long volume = 1;
        for (const std::string& call : FakeSound().CallsOf("SetVolume"))
            if (call.compare(0, prefix.size(), prefix) == 0)
                volume = std::stol(call.substr(prefix.size()));
        return volume > 0 ? -1 : DirectSoundToVolumePercent(volume);
    }
    static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return SendMessageA(App().GetMainWindow(), message, wParam, lParam);
    }

    static CScreensaverTestApp* s_pApp;
    static CLogWatch* s_pStartLog;
    static std::vector<std::string> s_StartCalls;
};

CScreensaverTestApp* ScreensaverSoundTest::s_pApp = nullptr;
CLogWatch* ScreensaverSoundTest::s_pStartLog = nullptr;
std::vector<std::string> ScreensaverSoundTest::s_StartCalls;

TEST_F(ScreensaverSoundTest, SoundsStartAfterTheScene)
{
    EXPECT_TRUE(App().m_bSoundOn);
    EXPECT_FALSE(App().m_bSoundInitPending);
    EXPECT_NE(nullptr, g_pDS);
    EXPECT_TRUE(s_pStartLog->InOrder({"Test screen saver: scene loaded in 2 steps\n", "Sound initialization...\n",
                                      " Sound device: Primary Sound Driver\n", " SetDistanceFactor: 0.400000\n",
                                      "Loading sound mono22050.wav\n", "Loading sound mono22050.ogg\n",
                                      "Loading sound stereo44100.ogg\n", "Loading sound truncated.wav\n",
                                      "ScreensaverAppInclude_Sound.cpp, line 2831\n",
                                      "Sound initialization completed\n"}))
        << s_pStartLog->Text();
    EXPECT_EQ(1u, s_pStartLog->Count("Error in "));
    EXPECT_FLOAT_EQ(0.4f, GetDistanceFactor());

    ASSERT_EQ(4u, App().GetSounds().size());
    EXPECT_FALSE(Sound(0).Is3D());
    EXPECT_TRUE(Sound(1).Is3D());
    EXPECT_EQ(264600u, Sound(2).m_nBufferBytes);
    // The sound whose data ends early stays listed, without buffer.
    EXPECT_EQ(nullptr, Sound(3).m_pDSBuffer);

    // Sound loading advanced the loading screen past the scene's two steps: one step for
    // each 100000-byte fill step of the wave and about two for the Ogg sounds (the final
    // loading frame adds its 100000).
    const unsigned steps = App().m_nLoadingCount - 100000;
    EXPECT_GE(steps, 2u + 1 + 1 + 5);
    EXPECT_LE(steps, 2u + 1 + 1 + 6);
    EXPECT_TRUE(s_pStartLog->Has("Loading index: " + std::to_string(steps) + " of 2 (diff. "));
}

TEST_F(ScreensaverSoundTest, MusicPlayerMadeWithTheSounds)
{
    ASSERT_NE(nullptr, App().m_pMusicPlayer);
    EXPECT_TRUE(App().m_bMusicOn);
    EXPECT_FALSE(App().m_bMusicInitPending);
    // No BASS beside the test program: the music streams itself.
    EXPECT_FALSE(App().m_pMusicPlayer->m_bUseBass);
    EXPECT_TRUE(s_pStartLog->InOrder({"Sound initialization...\n", " Sound device: ", "Loading bass library FAILED!\n",
                                      "Sound initialization completed\n"}))
        << s_pStartLog->Text();
    ASSERT_EQ(1, App().m_pMusicPlayer->GetTrackCount());
    EXPECT_NE(nullptr, App().m_pMusicPlayer->GetFirstTrack()->m_pOgg);
    EXPECT_FALSE(MusicBuffer().empty());
}

TEST_F(ScreensaverSoundTest, MetreDummiesSetTheListenerScale)
{
    // The start runs once a process; here it is run again with other metres.
    auto start = [](const char* first, const char* second) {
        App().m_SceneObjects.clear();
        if (first)
            App().m_SceneObjects["Dummy_meter01"] = Vector(0, 0, 0);
        if (second)
            App().m_SceneObjects["Dummy_meter02"] = Vector(second[0] - '0', 0, 0);
        App().m_bSoundInitPending = true;
        App().LoadSounds();
        EXPECT_FALSE(App().m_bSoundInitPending);
    };
    // At one spot, or one of them missing: the factor stays.
    {
        const CLogWatch log;
        start("x", "0");
        EXPECT_TRUE(log.Has("Warning: Dummy_meter01 and Dummy_meter02 are at one spot; the distance factor stays "
                            "0.400000\n"))
            << log.Text();
        EXPECT_FLOAT_EQ(0.4f, GetDistanceFactor());
    }
    {
        const CLogWatch log;
        start(nullptr, "4");
        EXPECT_FALSE(log.Has("SetDistanceFactor"));
        EXPECT_FLOAT_EQ(0.4f, GetDistanceFactor());
    }
    {
        FakeSound().Fail("SetDistanceFactor", DSERR_INVALIDPARAM, 1);
        const CLogWatch log;
        start("x", "4");
        EXPECT_TRUE(log.Has("  SetDistanceFactor error: SetDistanceFactor returned E_INVALIDARG\n"));
        EXPECT_TRUE(log.Has("ScreensaverAppInclude_Sound.cpp, line 2688\n"));
    }
    {
        const CLogWatch log;
        start("x", "4");
        EXPECT_TRUE(log.Has(" SetDistanceFactor: 0.250000\n"));
        EXPECT_FLOAT_EQ(0.25f, GetDistanceFactor());
    }
    // The same device all the way.
    EXPECT_EQ(1u, FakeSound().Count("DirectSoundCreate8"));
    App().m_SceneObjects["Dummy_meter02"] = Vector(2.5f, 0, 0);
    App().m_bSoundInitPending = true;
    App().LoadSounds();
    EXPECT_FLOAT_EQ(0.4f, GetDistanceFactor());
}

TEST_F(ScreensaverSoundTest, FirstSoundAloneIsPrimed)
{
    // Played once at silence and rewound, then back at its volume; no other sound plays.
    std::vector<std::string> first;
    for (const std::string& call : s_StartCalls)
        if (call.find("(buffer1") != std::string::npos &&
            (call.compare(0, 4, "Play") == 0 || call.compare(0, 4, "Stop") == 0 ||
             call.compare(0, 9, "SetVolume") == 0 || call.compare(0, 18, "SetCurrentPosition") == 0))
            first.push_back(call);
    EXPECT_EQ((std::vector<std::string>{"SetVolume(buffer1, -485)", "SetVolume(buffer1, -10000)", "Play(buffer1, 0x0)",
                                        "Stop(buffer1)", "SetCurrentPosition(buffer1, 0)", "SetVolume(buffer1, -485)"}),
              first);
    size_t plays = 0;
    for (const std::string& call : s_StartCalls)
        plays += call.compare(0, 5, "Play(") == 0;
    EXPECT_EQ(1u, plays);
}

TEST_F(ScreensaverSoundTest, ReaderFollowsTheName)
{
    const struct
    {
        const char* name;
        bool wave;
    } cases[] = {
        {"a.wav", true}, {"a.WAV", true}, {"a.Wav", false}, {".wav", false}, {"a.ogg", false}, {"wav", false},
    };
    const size_t playsBefore = FakeSound().Count("Play");
    for (const auto& row : cases)
    {
        const CLogWatch log;
        SoundObject* pSound = App().AddSound(row.name, false, false);
        ASSERT_NE(nullptr, pSound);
        EXPECT_EQ(row.wave, log.Has("  WaveOpenFile error: mmioOpen returned NULL\n")) << row.name;
        EXPECT_EQ(!row.wave, log.Has("  CCOggSoundRead::Open error: fopen call failed\n")) << row.name;
        EXPECT_TRUE(log.Has(std::string("Loading sound ") + row.name + "\n"));
        EXPECT_EQ(pSound, App().GetSounds().back());
    }
    // The same name as a string object, here a sound that loads.
    const CLogWatch log;
    SoundObject* pSound = App().AddSound(std::string("mono22050.wav"), true, true);
    EXPECT_NE(nullptr, pSound->m_pDSBuffer);
    EXPECT_TRUE(pSound->Is3D());
    EXPECT_EQ(80, pSound->GetVolume());
    EXPECT_FALSE(log.Has("Error in "));
    // Only the first sound of the application is primed.
    EXPECT_EQ(playsBefore, FakeSound().Count("Play"));
    while (App().GetSounds().size() > 4)
    {
        App().GetSoundSet().DeleteLastForTest();
    }
}

TEST_F(ScreensaverSoundTest, VolumesFollowTheSettingsTheMuteKeyAndTheMonitor)
{
    // "SoundsVolumePercentage" is 80.
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());

    App().SetSoundsVolume(50, false);
    EXPECT_EQ((std::vector<int>{40, 40, 40}), Volumes());
    App().SetSoundsVolume(100, true);
    EXPECT_EQ((std::vector<int>{40, 80, 40}), Volumes());
    App().SetSoundsVolume(100, false);

    // "M" mutes every sound and gives each its volume back; it is no key that ends.
    Send(WM_KEYDOWN, 'M');
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Volumes());
    EXPECT_TRUE(Sound(3).m_bMuted);
    EXPECT_TRUE(App().IsActive());
    Send(WM_KEYDOWN, 'M');
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());

    // The monitor goes off and comes back on.
    Send(WM_USER, 1);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Volumes());
    Send(WM_USER, 0);
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());
    EXPECT_TRUE(App().IsActive());
}

TEST_F(ScreensaverSoundTest, MuteKeyAndMonitorReachTheMusic)
{
    CMusicPlayer& player = *App().m_pMusicPlayer;
    player.SetVolume(100);
    player.Play(true, false);
    ASSERT_EQ(0, player.m_nCurrentTrack);
    EXPECT_EQ(100, MusicVolume());

    Send(WM_KEYDOWN, 'M');
    EXPECT_EQ(0, MusicVolume());
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Volumes());
    Send(WM_KEYDOWN, 'M');
    EXPECT_EQ(100, MusicVolume());
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());

    // The monitor goes off: silence; back on: "MusicVolumePercentage" (60).
    Send(WM_USER, 1);
    EXPECT_EQ(0, MusicVolume());
    EXPECT_EQ(0, player.m_nVolume);
    Send(WM_USER, 0);
    EXPECT_EQ(60, MusicVolume());
    EXPECT_EQ(60, player.m_nVolume);
    EXPECT_TRUE(player.GetFirstTrack()->IsPlaying());
}

TEST_F(ScreensaverSoundTest, FrameMovesTheSoundsAndTheListener)
{
    CTestSource source;
    source.m_Position = Vector(4, 5, 6);
    Sound(1).SetSourceObject(&source);
    App().m_bHasCamera = true;
    App().m_CameraPosition = Vector(1, 2, 3);
    App().m_CameraFront = Vector(0, 1, 0);
    App().m_CameraUp = Vector(0, 0, 1);
    auto frame = [] {
        App().FrameStep();
        App().Present();
    };

    source.m_Position = Vector(7, 8, 9);
    frame();
    EXPECT_FLOAT_EQ(9.0f, Sound(1).GetPosition().z);
    DS3DLISTENER listener = {};
    listener.dwSize = sizeof(listener);
    ASSERT_EQ(DS_OK, g_pDSListener->GetAllParameters(&listener));
    // Scene (1, 2, 3) is DirectSound (1, 3, 2); front and up exchange their y and z too.
    EXPECT_FLOAT_EQ(3.0f, listener.vPosition.y);
    EXPECT_FLOAT_EQ(2.0f, listener.vPosition.z);
    EXPECT_FLOAT_EQ(1.0f, listener.vOrientFront.z);
    EXPECT_FLOAT_EQ(1.0f, listener.vOrientTop.y);
    EXPECT_FLOAT_EQ(0.0f, listener.vVelocity.x);
    EXPECT_FLOAT_EQ(0.0f, listener.flDopplerFactor);
    EXPECT_FLOAT_EQ(0.4f, listener.flDistanceFactor);

    // Without a camera the listener stays, the sounds still follow.
    App().m_bHasCamera = false;
    source.m_Position = Vector(-1, -2, -3);
    frame();
    EXPECT_FLOAT_EQ(-3.0f, Sound(1).GetPosition().z);
    ASSERT_EQ(DS_OK, g_pDSListener->GetAllParameters(&listener));
    EXPECT_FLOAT_EQ(3.0f, listener.vPosition.y);

    // With the sounds off the frame leaves them alone.
    App().m_bSoundOn = false;
    source.m_Position = Vector(0, 0, 42);
    frame();
    App().m_bSoundOn = true;
    EXPECT_FLOAT_EQ(-3.0f, Sound(1).GetPosition().z);
    Sound(1).ClearSourceObject();
}

TEST_F(ScreensaverSoundTest, WallpaperSoundSwitch)
{
    App().SetWallpaperModeForTest(true);
    std::string stored;

    // The wallpaper is not being drawn: only the wish for its next start changes.
    App().SetActiveForTest(false);
    App().ToggleSoundsInWallpaper();
    EXPECT_TRUE(App().IsSoundsInWallpaper());
    EXPECT_TRUE(App().m_bSoundsMutedInWallpaper) << "muted while stopped, back at the next start";
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());
    ASSERT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), "SoundsInWallpaper", stored, true));
    EXPECT_EQ("2: 1", stored);
    App().ToggleSoundsInWallpaper();
    EXPECT_FALSE(App().IsSoundsInWallpaper());
    EXPECT_FALSE(App().m_bSoundsMutedInWallpaper) << "stays muted at the next start";
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());
    ASSERT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), "SoundsInWallpaper", stored, true));
    EXPECT_EQ("2: 0", stored);

    // Being drawn: the sounds go quiet and come back at once.
    App().SetActiveForTest(true);
    App().ToggleSoundsInWallpaper();
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Volumes());
    App().ToggleSoundsInWallpaper();
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());
    EXPECT_FALSE(App().IsMusicInWallpaper());

    // A wallpaper that starts without sounds mutes them after loading; with them it does not.
    App().m_bMusicInitPending = false;
    App().m_Settings.Get("SoundsInWallpaper") = NodeValue(0);
    const CLogWatch log;
    App().InitializeSounds();
    EXPECT_FALSE(log.Has("Sound initialization...\n"));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Volumes());
    App().m_Settings.Get("SoundsInWallpaper") = NodeValue(1);
    App().InitializeSounds();
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Volumes());
    ToggleMuteAllSounds();
    App().m_bMusicInitPending = true;
}

TEST_F(ScreensaverSoundTest, WallpaperMusicSwitch)
{
    App().SetWallpaperModeForTest(true);
    CMusicPlayer& player = *App().m_pMusicPlayer;
    player.Play(true, false);
    const int volume = MusicVolume();
    std::string stored;

    // Stopped: only the wish for the next start and the registry change.
    App().SetActiveForTest(false);
    App().ToggleMusicInWallpaper();
    EXPECT_TRUE(App().IsMusicInWallpaper());
    EXPECT_TRUE(App().m_bMusicMutedInWallpaper) << "muted while stopped, back at the next start";
    ASSERT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), "MusicInWallpaper", stored, true));
    EXPECT_EQ("2: 1", stored);
    App().ToggleMusicInWallpaper();
    EXPECT_FALSE(App().IsMusicInWallpaper());
    EXPECT_FALSE(App().m_bMusicMutedInWallpaper) << "stays muted at the next start";
    ASSERT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), "MusicInWallpaper", stored, true));
    EXPECT_EQ("2: 0", stored);
    EXPECT_EQ(volume, MusicVolume());

    // Being drawn: the music goes quiet and comes back at once; the sounds stay.
    App().SetActiveForTest(true);
    App().ToggleMusicInWallpaper();
    EXPECT_EQ(0, MusicVolume());
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());
    App().ToggleMusicInWallpaper();
    EXPECT_EQ(volume, MusicVolume());

    // Without a music player the switch does nothing at all.
    CMusicPlayer* pPlayer = App().m_pMusicPlayer;
    App().m_pMusicPlayer = nullptr;
    App().ToggleMusicInWallpaper();
    App().m_pMusicPlayer = pPlayer;
    EXPECT_FALSE(App().IsMusicInWallpaper());
    ASSERT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), "MusicInWallpaper", stored, true));
    EXPECT_EQ("2: 0", stored);

    // A wallpaper that starts without music mutes it after loading; the sounds stay.
    App().m_bSoundInitPending = false;
    App().m_bMusicInitPending = false;
    App().m_Settings.Get("SoundsInWallpaper") = NodeValue(1);
    App().InitializeSounds();
    EXPECT_EQ(0, MusicVolume());
    EXPECT_EQ((std::vector<int>{80, 80, 80}), Volumes());
    App().m_Settings.Get("MusicInWallpaper") = NodeValue(1);
    App().InitializeSounds();
    EXPECT_EQ(0, MusicVolume());
    player.ToggleMute();
    EXPECT_EQ(volume, MusicVolume());
}

// Runs last of this suite: it takes the sounds and the device down.
TEST_F(ScreensaverSoundTest, MusicStartsItsOwnDirectSoundAndGoesWithTheSounds)
{
    // The release deletes the sounds, then the player with its track's ring.
    const std::string ring = MusicBuffer();
    ASSERT_FALSE(ring.empty());
    App().ReleaseSounds();
    EXPECT_EQ(nullptr, App().m_pMusicPlayer);
    const std::vector<std::string> releases = FakeSound().CallsOf("ReleaseBuffer");
    EXPECT_NE(releases.end(), std::find(releases.begin(), releases.end(), "ReleaseBuffer(" + ring + ")"));
    ReleaseDirectSound();

    // Without the sounds' start the music starts DirectSound itself; a failure turns the
    // music off for the run, and "DisableMusic" keeps it from trying.
    const struct
    {
        int disableMusic;
        bool deviceFails;
        bool musicOn;
        bool tried;
        bool warned;
        int disableMusicAfter;
    } cases[] = {
        {0, true, false, true, true, 1},
        {1, false, false, false, false, 1},
        {0, false, true, true, false, 0},
    };
    for (const auto& row : cases)
    {
        App().m_Settings.Get("DisableSound") = NodeValue(1);
        App().m_Settings.Get("DisableMusic") = NodeValue(row.disableMusic);
        App().m_bSoundOn = false;
        App().m_bMusicOn = false;
        App().m_bSoundInitPending = true;
        App().m_bMusicInitPending = true;
        FakeSound().Reset();
        if (row.deviceFails)
            FakeSound().Fail("DirectSoundCreate8", DSERR_NODRIVER, 1);
        const CLogWatch log;
        App().CScreensaverApp::LoadSounds();
        EXPECT_FALSE(App().m_bSoundOn);
        EXPECT_NE(nullptr, App().m_pMusicPlayer);
        EXPECT_EQ(row.musicOn, App().m_bMusicOn) << row.disableMusic << row.deviceFails;
        EXPECT_EQ(row.tried, FakeSound().Count("DirectSoundCreate8") == 1) << row.disableMusic << row.deviceFails;
        EXPECT_EQ(row.warned, log.Has("Warning: DirectSound init failed!\n")) << log.Text();
        EXPECT_EQ(row.disableMusicAfter, App().GetIntSetting("DisableMusic"));
        EXPECT_FALSE(App().m_bMusicInitPending);
        DestroyMusicPlayer(App().m_pMusicPlayer);
        App().m_pMusicPlayer = nullptr;
    }
    EXPECT_NE(nullptr, g_pDS);
    App().m_Settings.Get("DisableSound") = NodeValue(0);
    App().m_Settings.Get("DisableMusic") = NodeValue(0);
}

// The test screen saver as a program of its own, with its log file in the test's folder.
class ScreensaverSoundProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        DeleteProductKey();
        SetValue(QUARRYDYNE_KEY, "LogsRootDir", folder);
        DeleteValue(QUARRYDYNE_KEY, "DisableLogging");
        DeleteFileA(LOG_NAME);
    }
    void TearDown() override
    {
        DeleteValue(QUARRYDYNE_KEY, "LogsRootDir");
        DeleteProductKey();
    }

    // Runs the player to its end; its exit code, or STILL_ACTIVE when it did not end in time.
    static DWORD RunPlayer(const std::string& switches)
    {
        std::string commandLine = std::string("\"..\\ScreensaverTestPlayer.exe\" ") + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return static_cast<DWORD>(-1);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return code;
    }

    // The log file's text with its line ends as the log writes them in memory (the file is
    // written in text mode).
    static std::string ReadLog() { return ReadTestTextFile(LOG_NAME); }

    static constexpr const char* LOG_NAME = "Veskarond Test.log";
};

TEST_F(ScreensaverSoundProcessTest, ReleasesSoundsThenDirectSoundAtShutdown)
{
    // The music plays from the first frame: its decode thread runs when the player quits.
    ASSERT_EQ(0u, RunPlayer("/inwindow /loadsteps=2 /quitafter=3 /sounds=mono22050.wav,3d:mono22050.ogg "
                            "/music=stereo44100.ogg"));
    const std::string log = ReadLog();
    EXPECT_TRUE(InOrderIn(log, {"Sound initialization...\n", " Sound device: ", "Loading bass library FAILED!\n",
                                "Loading sound mono22050.wav\n", "Loading sound mono22050.ogg\n",
                                "Sound initialization completed\n",
                                "Deleting resources...\n", "Delete m_pMainScene\n", "Delete sounds\n",
                                "Releasing DirectSound\n", " Release g_pDSBPrimary\n", " Release g_pDSListener\n",
                                " Release g_pDS\n", "Releasing managers\n", "Deleting resources completed\n"}))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Error in "));
}

TEST_F(ScreensaverSoundProcessTest, DisableSoundKeepsTheSoundsOff)
{
    // The music still starts DirectSound unless "DisableMusic" is set too.
    const struct
    {
        const char* disableMusic;
        bool device;
    } cases[] = {{"2: 0", true}, {"2: 1", false}};
    for (const auto& row : cases)
    {
        DeleteFileA(LOG_NAME);
        SetValue(ProductKey(), "DisableSound", "2: 1");
        SetValue(ProductKey(), "DisableMusic", row.disableMusic);
        ASSERT_EQ(0u, RunPlayer("/inwindow /loadsteps=2 /quitafter=3 /sounds=mono22050.wav"));
        const std::string log = ReadLog();
        EXPECT_TRUE(InOrderIn(log, {"Sound initialization...\n", "Loading bass library FAILED!\n",
                                    "Sound initialization completed\n", "Delete sounds\n", " Release g_pDS\n"}))
            << log;
        EXPECT_EQ(row.device, log.find(" Sound device: ") != std::string::npos) << row.disableMusic << "\n" << log;
        EXPECT_EQ(std::string::npos, log.find("Loading sound"));
        EXPECT_EQ(std::string::npos, log.find("Warning: DirectSound init failed!"));
        EXPECT_EQ(std::string::npos, log.find("Error in "));
    }
}
}
