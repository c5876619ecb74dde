// The screen-saver application under real window messages: which input ends the screen
// saver in each run mode, the hot keys, the settings message; and the pictures of the
// loading screen and of the hot-key help in a testing-mode run.
#include "ScreensaverTestApp.h"
#include "ScreensaverTestRegistry.h"

#include "FakeDevice.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <Engine/D3DApplication/Screenshot.h>
#include <Engine/Graphics/RenderToTexture.h>
#include <Engine/ScreensaverApp/TimedMessageList.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include "TestPicture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ScreensaverTestRegistry;

namespace
{
// Saves pictures of the loading screen at the loading steps asked for.
class CPictureApp : public CScreensaverTestApp
{
public:
    using CScreensaverTestApp::CScreensaverTestApp;

    void DrawLoadingScreen(int increment) override
    {
        CScreensaverTestApp::DrawLoadingScreen(increment);
        if (m_nLoadingCount == m_nPictureAtStep)
            TakeScreenshot(m_dwAdapter, m_bAdapterGroup, m_pd3dDevice, m_strProductName, "LoadingHalfway.jpg");
    }

    unsigned m_nPictureAtStep = 0;
};

class ScreensaverInputTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        DeleteProductKey();
        SetValue(QUARRYDYNE_KEY, "EnableShowFPS", "1");
        SetValue(ProductKey(), "MonitorAspectRatio", "2: 1");
        // The texts of this run are German: the language is chosen at the first lookup.
        SetValue(ProductKey(), "Language", "3: de");
        DeleteValue(QUARRYDYNE_KEY, "CustomFPSLimit");
        s_pApp = new CPictureApp("/TESTINGMODE=1,1,1 /inwindow /loadsteps=10 /loadstepms=60");
        s_pApp->m_nPictureAtStep = 5;
        ASSERT_TRUE(SUCCEEDED(s_pApp->Create(GetModuleHandleA(nullptr))));
        DeleteValue(QUARRYDYNE_KEY, "EnableShowFPS");
        // The splash picture as start-up left it, before any frame fades from it.
        s_bSplashValid = s_pApp->GetSplash() && s_pApp->GetSplash()->IsValid();
        if (s_bSplashValid)
            s_pSplashPicture = ReadTexture(s_pApp->GetDevice(), s_pApp->GetSplash()->GetTexture());
    }

    static void TearDownTestSuite()
    {
        if (s_pSplashPicture)
            s_pSplashPicture->Release();
        s_pSplashPicture = nullptr;
        if (s_pApp)
        {
            if (s_pApp->GetMainWindow())
                DestroyWindow(s_pApp->GetMainWindow());
            s_pApp->ReleaseWindow();
            delete s_pApp;
            s_pApp = nullptr;
        }
        DeleteProductKey();
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_pApp);
        App().SetActiveForTest(true);
        App().SetWallpaperModeForTest(false);
        App().m_bFirstFrameDrawn = true;
        TakeClose();
    }

    static CPictureApp& App() { return *s_pApp; }

    // Whether the application asked its window to close (and no longer draws).
    static bool TakeClose()
    {
        MSG message;
        bool closed = false;
        while (PeekMessageA(&message, App().GetMainWindow(), WM_CLOSE, WM_CLOSE, PM_REMOVE))
            closed = true;
        const bool inactive = !App().IsActive();
        App().SetActiveForTest(true);
        return closed && inactive;
    }

    static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return SendMessageA(App().GetMainWindow(), message, wParam, lParam);
    }

    static CPictureApp* s_pApp;
    static bool s_bSplashValid;
    static IDirect3DSurface9* s_pSplashPicture;
};

CPictureApp* ScreensaverInputTest::s_pApp = nullptr;
bool ScreensaverInputTest::s_bSplashValid = false;
IDirect3DSurface9* ScreensaverInputTest::s_pSplashPicture = nullptr;

TEST_F(ScreensaverInputTest, TexturesFollowTheQualitySettingsAndTheMipMapCount)
{
    EXPECT_EQ(static_cast<Map::CTextureSizeModifier*>(&App()), Map::GetTextureSizeModifier());
    EXPECT_EQ(6, App().m_nMipLevels) << "the tuning default of MipMapNumber";
    for (int levels : {DiffuseMap::s_nMipLevels, DiffuseAlphaMap::s_nMipLevels, LightMap::s_nMipLevels,
                       AlphaMap::s_nMipLevels})
        EXPECT_EQ(6, levels);
}

TEST_F(ScreensaverInputTest, LastLoadingFrameIsTheSplashTheSceneFadesInFrom)
{
    ASSERT_TRUE(s_bSplashValid) << "the splash render target was made";
    ASSERT_NE(nullptr, s_pSplashPicture);
    D3DSURFACE_DESC desc;
    s_pSplashPicture->GetDesc(&desc);
    EXPECT_EQ(App().GetPresentParams().BackBufferWidth, desc.Width);
    EXPECT_EQ(App().GetPresentParams().BackBufferHeight, desc.Height);
    ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA("Splash.png", D3DXIFF_PNG, s_pSplashPicture, nullptr, nullptr));
    const ImageDifference difference =
        CompareWithGolden(App().GetDevice(), s_pSplashPicture, TestDataPath("Splash.png"), 24);
    ASSERT_TRUE(difference.bGoldenRead) << "no golden picture; the drawn one is in the working folder";
    EXPECT_TRUE(difference.bSameSize);
    EXPECT_LE(difference.nDifferingPixels, desc.Width * desc.Height / 1000)
        << "largest difference " << difference.nLargestDifference;

    // The first frames fade from it, then it goes.
    App().GetFrameClock()->SetSpeed(0.04f);
    for (int frame = 0; frame < 200 && App().GetSplash(); ++frame)
    {
        App().FrameStep();
        App().Present();
    }
    EXPECT_EQ(nullptr, App().GetSplash());
    EXPECT_NE(std::string::npos, g_Log.GetText().find("Deleting splash screen\n"));
}

TEST_F(ScreensaverInputTest, HotKeysAreBoundInOrder)
{
    std::string names;
    for (const CScreensaverApp::CKeyBinding& binding : App().m_KeyBindings)
        names += binding.m_strName + " ";
    EXPECT_EQ("F1 W F M P S ", names);
    std::string descriptions;
    for (const CScreensaverApp::CKeyBinding& binding : App().m_KeyBindings)
        descriptions += binding.m_strDescription + "|";
    EXPECT_EQ("- Hilfe|- Breitbild-Emulation|- FPS anzeigen|- Stummschalten|"
              "- Bildschirmfoto in \"Eigene Bilder\" speichern|- Einstellungen \xF6" "ffnen|",
              descriptions);
    EXPECT_EQ("Laden... %.1i%%", App().GetText("Loading... %.1i%%"));
}

TEST_F(ScreensaverInputTest, WhichInputEndsTheScreenSaver)
{
    const struct
    {
        const char* what;
        UINT message;
        WPARAM wParam;
        bool firstFrameDrawn;
        bool wallpaper;
        bool ends;
    } cases[] = {
        {"key before the first frame", WM_KEYDOWN, 'A', false, false, false},
        {"click before the first frame", WM_LBUTTONDOWN, MK_LBUTTON, false, false, false},
        {"key", WM_KEYDOWN, 'A', true, false, true},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, true, false, true},
        {"left click", WM_LBUTTONDOWN, MK_LBUTTON, true, false, true},
        {"right click", WM_RBUTTONDOWN, MK_RBUTTON, true, false, true},
        {"middle click", WM_MBUTTONDOWN, MK_MBUTTON, true, false, true},
        {"Print Screen", WM_KEYDOWN, VK_SNAPSHOT, true, false, false},
        {"M", WM_KEYDOWN, 'M', true, false, false},
        {"F9 (not bound)", WM_KEYDOWN, VK_F9, true, false, true},
        {"key in wallpaper mode", WM_KEYDOWN, 'A', true, true, false},
        {"click in wallpaper mode", WM_LBUTTONDOWN, MK_LBUTTON, true, true, false},
        {"key up", WM_KEYUP, 'A', true, false, false},
    };
    for (const auto& row : cases)
    {
        App().m_bFirstFrameDrawn = row.firstFrameDrawn;
        App().SetWallpaperModeForTest(row.wallpaper);
        Send(row.message, row.wParam);
        EXPECT_EQ(row.ends, TakeClose()) << row.what;
    }
}

TEST_F(ScreensaverInputTest, ScreenSaverRefusesToBeClosedOrReplacedBySystemCommands)
{
    EXPECT_EQ(0, Send(WM_SYSCOMMAND, SC_SCREENSAVE));
    EXPECT_EQ(0, Send(WM_SYSCOMMAND, SC_CLOSE));
    EXPECT_FALSE(TakeClose());
}

TEST_F(ScreensaverInputTest, LossOfActivationEnds)
{
    Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_TRUE(TakeClose());
    App().SetWallpaperModeForTest(true);
    App().SetDesktopBackBufferForTest(false);
    Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_TRUE(TakeClose());
}

TEST_F(ScreensaverInputTest, FrameRateKey)
{
    const int before = App().m_bShowFPS;
    Send(WM_KEYDOWN, 'F');
    EXPECT_FALSE(TakeClose());
    EXPECT_NE(before, App().m_bShowFPS);
    EXPECT_TRUE(App().m_bShowFPSChanged);

    // Held Ctrl: no hot key, so the key ends the screen saver.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_LCONTROL] = 0x80;
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    Send(WM_KEYDOWN, 'F');
    keys[VK_LCONTROL] = 0;
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(TakeClose());

    // Without "EnableShowFPS" the key is no hot key.
    App().m_bFPSKeyDisabled = true;
    const int shown = App().m_bShowFPS;
    Send(WM_KEYDOWN, 'F');
    EXPECT_TRUE(TakeClose());
    EXPECT_EQ(shown, App().m_bShowFPS);
    App().m_bFPSKeyDisabled = false;
}

TEST_F(ScreensaverInputTest, WidescreenKey)
{
    ASSERT_FALSE(App().m_bWidescreenKeyDisabled);
    const bool before = App().m_bWidescreen;
    Send(WM_KEYDOWN, 'W');
    EXPECT_FALSE(TakeClose());
    EXPECT_NE(before, App().m_bWidescreen);
    EXPECT_FLOAT_EQ(App().m_bWidescreen ? 1.6f : 1.3333334f, App().m_fAspectRatio);
    Send(WM_KEYDOWN, 'W');
    EXPECT_FALSE(TakeClose());
    EXPECT_EQ(before, App().m_bWidescreen);
    EXPECT_TRUE(App().m_bWidescreenChanged);

    // While the tuning overlay is shown, "W" ends the screen saver.
    float* pEnableDraw = App().m_Tuning.GetVariable("Tuning.EnableDraw", 0.0f);
    const float enableDraw = *pEnableDraw;
    *pEnableDraw = 1.0f;
    Send(WM_KEYDOWN, 'W');
    *pEnableDraw = enableDraw;
    EXPECT_TRUE(TakeClose());
    EXPECT_EQ(before, App().m_bWidescreen);
}

TEST_F(ScreensaverInputTest, ScreenshotKeyKeepsRunningAndStopsTheClock)
{
    CTimer* pClock = App().GetFrameClock();
    const double before = pClock->GetTime();
    Send(WM_KEYDOWN, 'P');
    EXPECT_FALSE(TakeClose());
    EXPECT_DOUBLE_EQ(before, pClock->GetTime());

    // A shot that fails (the front buffer cannot be read) is logged; the screen saver goes on
    // and its clock, paused for the shot, runs again.
    class CCountingClock : public CTimer
    {
    public:
        double GetTime() override { return 0.0; }
        void Pause() override { ++m_nPauses; }
        void Resume() override { ++m_nResumes; }
        int m_nPauses = 0, m_nResumes = 0;
    } clock;
    IDirect3DDevice9* const pDevice = App().GetDevice();
    CFakeDevice failing(pDevice);
    failing.Fail("GetFrontBufferData", D3DERR_INVALIDCALL);
    App().SetDeviceForTest(&failing);
    App().SetFrameClockForTest(&clock);
    CLogWatch log;
    Send(WM_KEYDOWN, 'P');
    App().SetDeviceForTest(pDevice);
    App().SetFrameClockForTest(pClock);
    EXPECT_EQ(1u, failing.Count("GetFrontBufferData"));
    EXPECT_EQ("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.\n", log.Lines());
    EXPECT_FALSE(TakeClose());
    EXPECT_EQ(1, clock.m_nPauses);
    EXPECT_EQ(1, clock.m_nResumes);
}

TEST_F(ScreensaverInputTest, SettingsKeyEndsAndAsksForTheSettingsProgram)
{
    Send(WM_KEYDOWN, 'S');
    EXPECT_TRUE(TakeClose());
    EXPECT_TRUE(App().m_bLaunchSettingsOnExit);
    EXPECT_TRUE(App().IsResetBeforeRelease());
    App().m_bLaunchSettingsOnExit = false;
    App().SetResetBeforeReleaseForTest(false);
}

TEST_F(ScreensaverInputTest, MouseMovement)
{
    // The default "DisableOnMouseActivate" of 1: movement never ends.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(50, 60));
    EXPECT_FALSE(TakeClose());

    App().m_Settings.Get("DisableOnMouseActivate") = NodeValue(0);
    App().m_LastMousePos = {-1, -1};
    App().m_bFirstFrameDrawn = false;
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));   // before the first frame: not recorded
    App().m_bFirstFrameDrawn = true;
    EXPECT_EQ(-1, App().m_LastMousePos.x);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 200));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 200));
    EXPECT_FALSE(TakeClose());
    EXPECT_EQ(100, App().m_LastMousePos.x);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(101, 200));
    EXPECT_TRUE(TakeClose());

    App().SetWallpaperModeForTest(true);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(300, 300));
    EXPECT_FALSE(TakeClose());
    App().m_Settings.Get("DisableOnMouseActivate") = NodeValue(1);
}

TEST_F(ScreensaverInputTest, SettingsMessageReadsTheSettingsAgain)
{
    SetValue(ProductKey(), "GammaControl", "2: 77");
    const std::string before = g_Log.GetText();
    Send(RegisterWindowMessageA("QuarrydyneReloadRegInfoMessage"), 0);
    EXPECT_EQ(77, App().GetIntSetting("GammaControl"));
    EXPECT_NE(std::string::npos, g_Log.GetText().find("Reading m_Settings\n", before.size()));
    EXPECT_FALSE(TakeClose());
    DeleteValue(ProductKey(), "GammaControl");
}

// A screenshot of the test display against its golden picture. Both are JPEG files of 1280 x 1024
// pixels: a channel may differ by up to 40 from the golden one, in at most 0.1 % of the pixels.
void ExpectScreenshotLikeGolden(IDirect3DDevice9* pDevice, const char* name)
{
    ExpectLikeGolden(CompareFileWithGolden(pDevice, name, TestDataPath(name), 40), name, 1280u * 1024u / 1000u);
}

TEST_F(ScreensaverInputTest, PicturesOfLoadingAndHelp)
{
    // Half way through loading: the logo, the translated progress text and bar, the hot keys.
    ExpectScreenshotLikeGolden(App().GetDevice(), "LoadingHalfway.jpg");
    TimedMessageList& messages = TimedMessageList::Instance();
    // The testing mode's clock: 0.04 s a frame, as the testing run steps it.
    App().GetFrameClock()->SetSpeed(0.04f);
    // The frame rate follows the machine's real time: it stays off these pictures.
    App().m_bShowFPS = 0;
    auto frames = [](int count) {
        for (int frame = 0; frame < count; ++frame)
        {
            App().FrameStep();
            App().Present();
        }
    };
    frames(2);
    // The help fades its lines in one after another; a second later all are shown.
    Send(WM_KEYDOWN, VK_F1);
    EXPECT_FALSE(TakeClose());
    ASSERT_EQ(12u, messages.m_Messages.size());
    frames(3);
    EXPECT_LT(messages.m_Messages.back().m_nAlpha, messages.m_Messages.front().m_nAlpha);
    frames(30);
    EXPECT_EQ(255, App().GetFirstMessageAlpha());
    EXPECT_EQ(255, messages.m_Messages.back().m_nAlpha);
    ASSERT_TRUE(SUCCEEDED(TakeScreenshot(App().GetAdapterIndex(), App().IsAdapterGroup(), App().GetDevice(),
                                         App().m_strProductName, "HelpShown.jpg")));
    ExpectScreenshotLikeGolden(App().GetDevice(), "HelpShown.jpg");
    // F1 while all lines are shown starts the fade-out of all lines at once.
    Send(WM_KEYDOWN, VK_F1);
    EXPECT_EQ(12u, messages.m_Messages.size());
    frames(40);
    EXPECT_EQ(0, App().GetFirstMessageAlpha());
    EXPECT_TRUE(messages.m_Messages.empty());
    EXPECT_FALSE(TakeClose());
}
}
