// The wallpaper's desktop output on the Wine device: the set-up that Wine's DirectDraw fails,
// the frames a recording overlay receives with the key on the second one, render errors
// logged once, the colour-conversion shader against its formula and as a picture, Stop and
// Start with the user's desktop put back; and as separate processes of the test screen
// saver, the desktop after an exit, after a kill (at the next start) and after a close while
// loading.
#include "ScreensaverTestRegistry.h"
#include "TestDesktopState.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "TestWindowPicture.h"
#include "WaitFor.h"
#include "WallpaperTestApp.h"

#include <Engine/D3DApplication/DesktopBackgroundState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace ScreensaverTestRegistry;

namespace
{
// Drives the wallpaper's desktop output in two ways: through one application object inside the
// test process, shared by a suite, and through separate player processes watched by their log,
// window, exit code and registry values. Both ways begin by setting a known user desktop, then
// check when the desktop turns to the key and when the user's picture, style and colour come back.
// The in-process tests share their state, so a test must leave the application active and switched
// for the next one. The exit test comes last in that suite because it releases the renderers that
// the fixture's set-up asks for.
const COLORREF USER_COLOR = 0x00405060;
// A COLORREF holds blue, green and red from the high byte down, so this is red 16, green 0, blue
// 16 and reads the same in either order. The process tests look for the same value as "key 100010"
// in the player's log.
const COLORREF KEY = 0x100010;

// The eight bars of a test card, left to right.
const D3DCOLOR BARS[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                          0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};

// Lets a test replace the scene by known colours and fake the device's state, so that frame
// contents and error paths can be checked without a device that is really lost.
class CDesktopTestApp : public CWallpaperTestApp
{
public:
    using CWallpaperTestApp::CWallpaperTestApp;

    HRESULT RenderScene() override
    {
        if (!m_bBars)
            return CWallpaperTestApp::RenderScene();
        const LONG width = static_cast<LONG>(m_BackBufferDesc.Width);
        const LONG height = static_cast<LONG>(m_BackBufferDesc.Height);
        for (LONG bar = 0; bar < 8; ++bar)
        {
            // Multiplying before dividing makes neighbouring bars share an edge and the last one
            // end at the full width. With a width of 1366, bar 0 covers 0 to 170, bar 1 covers 170
            // to 341 and bar 7 ends at 1366.
            const D3DRECT rect = {bar * width / 8, 0, (bar + 1) * width / 8, height};
            // Clearing a rectangle writes the plain colour with no lighting, texture or blending,
            // so the test knows the exact input of the conversion. With the target flag alone, the
            // depth and stencil arguments have no effect.
            m_pd3dDevice->Clear(1, &rect, D3DCLEAR_TARGET, BARS[bar], 1.0f, 0);
        }
        return S_OK;
    }
    HRESULT TestCooperativeLevel() override
    {
        // A faked failure hides the real state; a success code in the member lets the real check
        // through.
        return FAILED(m_hrCooperative) ? m_hrCooperative : CWallpaperTestApp::TestCooperativeLevel();
    }
    CTestOverlayRenderer* Overlay()
    {
        DesktopBackgroundState* pBackground = GetDesktopOutput().GetBackground();
        // The cast gives null when the active renderer is missing or is of another type, so a
        // non-null result also shows that the recording overlay is the one in use.
        return pBackground ? dynamic_cast<CTestOverlayRenderer*>(pBackground->m_pActiveRenderer) : nullptr;
    }

    // Set back to false before each test by the fixture's SetUp.
    bool m_bBars = false;
    // SetUp does not reset this one: a test that sets a failure has to put S_OK back itself, or
    // the later tests of the suite would see it too.
    HRESULT m_hrCooperative = S_OK;
};

// The user's own desktop, which every run must give back.
void SetUserDesktop(CTestDesktopState& state, const std::string& picture)
{
    // The switch writes style "2", so starting from "0" makes a style that was not given back
    // visible.
    state.m_Style.SetText("0");
    CTestDesktopState::SetPicture(picture);
    CTestDesktopState::SetColor(USER_COLOR);
}

std::string UserPicture()
{
    const std::string picture = CTestDesktopState::BesideProgram("UserPicture.bmp");
    // The tests compare paths, so a copy of the same image under another name is enough to tell
    // the user's picture from the wallpaper's. Passing FALSE overwrites the copy of an earlier
    // call.
    CopyFileA(CTestDesktopState::BesideProgram("Background.bmp").c_str(), picture.c_str(), FALSE);
    return picture;
}

// Takes the application apart in a fixed order: window, window resources, mutex, object. Null is
// accepted, and the caller's pointer is cleared so that a second call does nothing.
void ReleaseApp(CWallpaperTestApp*& pApp)
{
    if (!pApp)
        return;
    // The window can be gone already, as after a test that ran the application to its exit.
    if (pApp->GetMainWindow())
        DestroyWindow(pApp->GetMainWindow());
    pApp->ReleaseWindow();
    if (pApp->m_hMutex)
    {
        // Closing a handle does not give up ownership of a mutex, so it is released first, by the
        // thread that owns it.
        ReleaseMutex(pApp->m_hMutex);
        CloseHandle(pApp->m_hMutex);
        pApp->m_hMutex = nullptr;
    }
    delete pApp;
    pApp = nullptr;
}
}

TEST(DesktopSetupTest, WinesDirectDrawCannotShowTheWallpaper)
{
    CTestDesktopState desktop;
    const std::string picture = UserPicture();
    SetUserDesktop(desktop, picture);
    DeleteProductKey();
    // The watch begins before the application is constructed, so that it covers the messages of
    // the whole start.
    const CLogWatch log;
    CWallpaperTestApp* pApp = new CWallpaperTestApp("/w /loadsteps=2");
    // Has to be set before Create, which chooses between a child window of the desktop and the
    // desktop output by it.
    pApp->m_bComposition = false;
    EXPECT_FALSE(SUCCEEDED(pApp->Create(GetModuleHandleA(nullptr))));
    EXPECT_FALSE(pApp->IsDesktopChildWindow()) << "no composition: the desktop output";
    EXPECT_TRUE(log.InOrder({"Initializing overlay desktop renderer.\n", "Bad overlay caps.\n",
                             "Overlay.Enabled (false).\n", "Failed to initialize RenderToDesktop object: E_FAIL\n",
                             "Message box: Error: Failed to setup wallpaper\n"}))
        << log.Text();
    EXPECT_EQ(1, pApp->m_nEndProcessCalls);
    EXPECT_FALSE(pApp->HasDesktopBackBuffer());
    // An assertion that stops the test, because the next lines go through this pointer.
    ASSERT_NE(nullptr, pApp->GetDesktopOutput().GetBackground());
    EXPECT_EQ(nullptr, pApp->GetDesktopOutput().GetBackground()->m_pOverlayRenderer);
    EXPECT_TRUE(pApp->GetDesktopOutput().GetBackground()->m_bColorSwitchArmed);
    // Nothing was switched.
    EXPECT_EQ(picture, CTestDesktopState::Picture());
    EXPECT_EQ(USER_COLOR, GetSysColor(COLOR_BACKGROUND));
    EXPECT_EQ("0", desktop.m_Style.GetText());
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop()) << "nothing is left for the next start to put back";
    ReleaseApp(pApp);
    DeleteProductKey();
}

namespace
{
// Start-up with its loading frames is costly and is itself under test, so it runs once per suite.
// The tests then work on the same application, and the log of that start is kept for them.
class DesktopOutputTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Made before the first change to the desktop and deleted after the application is gone,
        // so that it spans all the changes of the suite.
        s_pDesktopState = new CTestDesktopState;
        s_strUserPicture = UserPicture();
        SetUserDesktop(*s_pDesktopState, s_strUserPicture);
        DeleteProductKey();
        s_pStartLog = new CLogWatch;
        s_pApp = new CDesktopTestApp("/w /loadsteps=3 /fakeoverlay");
        s_pApp->m_bComposition = false;
        // A failure here leaves this function but not the process; SetUp then reports it in each
        // test through its checks of the application and its overlay.
        ASSERT_TRUE(SUCCEEDED(s_pApp->Create(GetModuleHandleA(nullptr))));
    }

    static void TearDownTestSuite()
    {
        // ReleaseApp takes a reference to a base-class pointer, to which the derived static
        // pointer cannot bind. It therefore clears this copy, and the static one is cleared by
        // hand.
        CWallpaperTestApp* pApp = s_pApp;
        ReleaseApp(pApp);
        s_pApp = nullptr;
        delete s_pStartLog;
        s_pStartLog = nullptr;
        DeleteProductKey();
        delete s_pDesktopState;
        s_pDesktopState = nullptr;
        // Balances the CoInitializeEx of the suite's set-up and comes after the objects made under
        // it are deleted.
        CoUninitialize();
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_pApp);
        ASSERT_NE(nullptr, App().Overlay());
        App().m_bBars = false;
        // Requests add up over the suite, so they are dropped here to let a test compare the whole
        // list with its own.
        App().m_CompositionRequests.clear();
    }

    static CDesktopTestApp& App() { return *s_pApp; }
    // Sending instead of posting runs the window's handler before the call returns, so the tests
    // can check the effect at once. The tests use 1001 for exit, 1002 for start and 1003 for stop.
    static void Command(WORD command) { SendMessageA(App().GetMainWindow(), WM_COMMAND, MAKEWPARAM(command, 0), 0); }
    static void Frame()
    {
        // A failed assertion in a helper returns from the helper alone; the calling test goes on
        // and is marked as failed.
        ASSERT_TRUE(SUCCEEDED(App().FrameStep()));
        App().Present();
    }
    static bool ShowsTheSwitch()
    {
        // Picture, style and colour must all have changed; a half-done switch counts as none.
        return CTestDesktopState::Picture() == App().GetDesktopOutput().GetBackground()->m_strBackgroundPicture &&
               s_pDesktopState->m_Style.GetText() == "2" && GetSysColor(COLOR_BACKGROUND) == KEY;
    }
    // The picture is a parameter because the user may choose another one while the wallpaper is
    // stopped.
    static bool ShowsTheUserDesktop(const std::string& picture)
    {
        return CTestDesktopState::Picture() == picture && s_pDesktopState->m_Style.GetText() == "0" &&
               GetSysColor(COLOR_BACKGROUND) == USER_COLOR;
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, not per
    // test.
    static CDesktopTestApp* s_pApp;
    static CTestDesktopState* s_pDesktopState;
    static CLogWatch* s_pStartLog;
    static std::string s_strUserPicture;
};

CDesktopTestApp* DesktopOutputTest::s_pApp = nullptr;
CTestDesktopState* DesktopOutputTest::s_pDesktopState = nullptr;
CLogWatch* DesktopOutputTest::s_pStartLog = nullptr;
std::string DesktopOutputTest::s_strUserPicture;
}

TEST_F(DesktopOutputTest, LoadingFramesReachTheOverlayAndTheKeyFollowsTheSecond)
{
    EXPECT_FALSE(App().IsDesktopChildWindow());
    EXPECT_TRUE(App().HasDesktopBackBuffer());
    CTestOverlayRenderer& overlay = *App().Overlay();
    EXPECT_EQ(App().GetBackBufferDesc().Width, overlay.m_nWidth);
    EXPECT_EQ(App().GetBackBufferDesc().Height, overlay.m_nHeight);
    EXPECT_TRUE(App().GetDesktopOutput().GetBackground()->IsEnabled());
    EXPECT_TRUE(App().GetDesktopOutput().GetBackground()->m_bColorSwitchArmed);
    EXPECT_NE(nullptr, App().GetDesktopOutput().GetOverlayShader()) << "assembled from the program's resource";
    EXPECT_TRUE(overlay.m_bShaderConverted);
    EXPECT_FALSE(s_pStartLog->Has("Failed to assemble overlay shader.")) << s_pStartLog->Text();

    // The loading frames went to the overlay; the desktop turned to the key after the second.
    EXPECT_GE(overlay.m_nFrames, 2u);
    // Guards the reads of the first entry below. An entry pairs the key with the number of frames
    // the overlay had received when the key was shown.
    ASSERT_FALSE(overlay.m_Shown.empty());
    EXPECT_EQ(KEY, overlay.m_Shown[0].first);
    EXPECT_EQ(2u, overlay.m_Shown[0].second);
    EXPECT_EQ(1u, overlay.m_Shown.size()) << "switched once";
    EXPECT_TRUE(ShowsTheSwitch());
    // The user's picture must be saved before the switch replaces it; otherwise the wallpaper's
    // own picture would be given back later.
    EXPECT_EQ(s_strUserPicture, App().GetDesktopOutput().GetBackground()->m_strSavedWallpaper);
    EXPECT_TRUE(CTestDesktopState::HasSavedDesktop());

    // Two more frames must raise the frame count by two and add no entry to the list of switches,
    // which shows that the switch is not repeated per frame.
    const unsigned before = overlay.m_nFrames;
    Frame();
    Frame();
    EXPECT_EQ(before + 2, overlay.m_nFrames);
    EXPECT_EQ(1u, overlay.m_Shown.size());
}

TEST_F(DesktopOutputTest, ShaderConvertsTheFrameToYuv)
{
    App().m_bBars = true;
    Frame();
    Frame();
    const CTestOverlayRenderer& overlay = *App().Overlay();
    const UINT width = overlay.m_nWidth;
    const UINT height = overlay.m_nHeight;
    // The pixel reads below index this buffer by width and height, so a wrong size has to stop the
    // test here.
    ASSERT_EQ(static_cast<size_t>(width) * height, overlay.m_LastFrame.size());
    // Each bar's centre against the shader's formula (Y in red, V in green, U in blue), within
    // 2 of 255 for the shader's precision.
    for (int bar = 0; bar < 8; ++bar)
    {
        // A D3DCOLOR holds alpha, red, green and blue from the high byte down; the channels are
        // scaled to 0..1 as a shader sees them.
        const float r = ((BARS[bar] >> 16) & 0xFF) / 255.0f;
        const float g = ((BARS[bar] >> 8) & 0xFF) / 255.0f;
        const float b = (BARS[bar] & 0xFF) / 255.0f;
        // White gives Y = 0.257 + 0.504 + 0.098 + 0.062 = 0.921, about 235 of 255, with V and U at
        // 0.5. Black gives Y = 0.062, about 16. Pure red gives about 81, 239 and 90 for Y, V and
        // U.
        const float expected[3] = {0.257f * r + 0.504f * g + 0.098f * b + 0.062f,
                                   0.439f * r - 0.368f * g - 0.071f * b + 0.5f,
                                   -0.148f * r - 0.291f * g + 0.439f * b + 0.5f};
        // The middle row at the bar's centre, far from edges where neighbouring colours could mix.
        // With a width of 1280, bar 0 is read at column 80 and bar 7 at 15 * 1280 / 16 = 1200.
        const DWORD pixel = overlay.m_LastFrame[static_cast<size_t>(height / 2) * width + (2 * bar + 1) * width / 16];
        const int got[3] = {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                            static_cast<int>(pixel & 0xFF)};
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(expected[channel] * 255.0f, got[channel], 2.0f)
                << "bar " << bar << " channel " << channel << " of " << std::hex << BARS[bar];
    }

    // The converted frame as a picture (Y as red, V as green, U as blue), a quarter of the size.
    CWindowPicture picture;
    // The division rounds down, so the largest column and row read, four times the picture's last
    // ones, stay inside the frame. Taking one pixel in four without averaging keeps the converted
    // values as they are.
    picture.nWidth = width / 4;
    picture.nHeight = height / 4;
    for (UINT y = 0; y < picture.nHeight; ++y)
        for (UINT x = 0; x < picture.nWidth; ++x)
            picture.pixels.push_back(overlay.m_LastFrame[static_cast<size_t>(y * 4) * width + x * 4] & 0xFFFFFF);
    // Saved before the comparison, so that the drawn picture is there to look at when the golden
    // one is missing or differs.
    ASSERT_TRUE(SavePngPicture(picture, "ConvertedFrame.png"));
    const ImageDifference difference =
        CompareWithGoldenPng(picture, std::string(TEST_DATA_DIR) + "/ConvertedFrame.png", 3);
    // The count of differing pixels means something only once the golden picture was read and has
    // the same size.
    ASSERT_TRUE(difference.bGoldenRead);
    ASSERT_TRUE(difference.bSameSize);
    EXPECT_EQ(0u, difference.nDifferingPixels) << "largest difference " << difference.nLargestDifference;
}

TEST_F(DesktopOutputTest, WithoutTheShaderTheFrameIsReadAsDrawn)
{
    // Kept so that the end of the test can put it back: the application is shared, and the shader
    // test needs it whatever the order of the two.
    IDirect3DPixelShader9* pShader = App().GetDesktopOutput().GetOverlayShader();
    App().GetDesktopOutput().SetOverlayShaderForTest(nullptr);
    // The overlay has to be told as well, since it holds its own flag for whether the frames reach
    // it converted.
    App().Overlay()->SetShaderConverted(false);
    App().m_bBars = true;
    Frame();
    const CTestOverlayRenderer& overlay = *App().Overlay();
    const UINT width = overlay.m_nWidth;
    // The top row is enough because the bars fill the full height. No tolerance is allowed, as no
    // shader arithmetic has touched the colours; the mask leaves alpha out.
    for (int bar = 0; bar < 8; ++bar)
        EXPECT_EQ(BARS[bar] & 0xFFFFFF, overlay.m_LastFrame[(2 * bar + 1) * width / 16] & 0xFFFFFF) << bar;
    App().GetDesktopOutput().SetOverlayShaderForTest(pShader);
    App().Overlay()->SetShaderConverted(true);
}

TEST_F(DesktopOutputTest, RenderErrorsAreLoggedOnceAndReturned)
{
    // One earlier error would use up the single log entry, so the test arms it again before it
    // counts.
    App().GetDesktopOutput().RearmErrorLogForTest();
    App().m_hrCooperative = D3DERR_DEVICELOST;
    const CLogWatch log;
    EXPECT_EQ(D3DERR_DEVICELOST, App().PresentToDesktop());
    EXPECT_EQ(D3DERR_DEVICELOST, App().PresentToDesktop());
    App().m_hrCooperative = S_OK;
    // A second kind of error after the first: it is returned as E_FAIL but not logged, because one
    // latch covers the different errors. That is why the count below is 1 after three failures.
    App().GetDesktopOutput().GetBackground()->m_bEnabled = false;
    EXPECT_EQ(E_FAIL, App().PresentToDesktop());
    EXPECT_EQ(1u, log.Count("Wallpaper render error: ")) << log.Text();
    EXPECT_TRUE(log.Has("Wallpaper render error: failed to test cooperative level.\n"));

    // Arming again lets the same failure through to the log with its own text.
    App().GetDesktopOutput().RearmErrorLogForTest();
    EXPECT_EQ(E_FAIL, App().PresentToDesktop());
    EXPECT_TRUE(log.Has("Wallpaper render error: render to desktop is not initialized.\n"));
    App().GetDesktopOutput().GetBackground()->m_bEnabled = true;
    const unsigned frames = App().Overlay()->m_nFrames;
    // With both faked causes removed, a present must succeed and reach the overlay, so the errors
    // left no lasting state behind.
    EXPECT_EQ(S_OK, App().PresentToDesktop());
    EXPECT_EQ(frames + 1, App().Overlay()->m_nFrames);
}

TEST_F(DesktopOutputTest, StopGivesTheDesktopBackAndStartSwitchesAgain)
{
    Command(1003);
    EXPECT_FALSE(App().IsActive());
    EXPECT_TRUE(ShowsTheUserDesktop(s_strUserPicture));
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
    // In this list 1 stands for a request to turn composition on and 0 for one to turn it off.
    EXPECT_EQ(std::vector<UINT>{1}, App().m_CompositionRequests) << "composition back on while stopped";

    // The user picks another picture while stopped; Start switches again, and the next Stop
    // gives that picture back.
    const std::string other = CTestDesktopState::BesideProgram("OtherPicture.bmp");
    CopyFileA(s_strUserPicture.c_str(), other.c_str(), FALSE);
    CTestDesktopState::SetPicture(other);
    // The list of switches grows over the suite, so the test compares with the length before
    // Start, not with a fixed number.
    const size_t shown = App().Overlay()->m_Shown.size();
    App().m_CompositionRequests.clear();
    // Composition counts when the application is created. Turning it on for the restart shows that
    // Start keeps the desktop output chosen then.
    App().m_bComposition = true;
    Command(1002);
    App().m_bComposition = false;
    EXPECT_TRUE(App().IsActive());
    EXPECT_TRUE(App().m_Started.empty()) << "composition does not matter to the desktop output";
    EXPECT_EQ(std::vector<UINT>{0}, App().m_CompositionRequests) << "and is turned off again";
    EXPECT_EQ(shown + 1, App().Overlay()->m_Shown.size());
    EXPECT_TRUE(ShowsTheSwitch());
    // Getting the other picture back, and not the first one, proves that Start saved the desktop
    // anew.
    Command(1003);
    EXPECT_TRUE(ShowsTheUserDesktop(other));
    // Chosen while stopped, so that the following Start saves it and the later exit test finds the
    // suite's own picture given back.
    CTestDesktopState::SetPicture(s_strUserPicture);
    Command(1002);
    EXPECT_TRUE(ShowsTheSwitch());
}

TEST_F(DesktopOutputTest, ExitGivesTheDesktopBack)
{
    // Posted, not sent, so that the message loop inside Run picks the command up and ends by it.
    PostMessageA(App().GetMainWindow(), WM_COMMAND, MAKEWPARAM(1001, 0), 0);
    EXPECT_EQ(0, App().Run());
    EXPECT_TRUE(ShowsTheUserDesktop(s_strUserPicture));
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
    // From here on Overlay() has no renderer to return, and SetUp would fail for a further test of
    // this suite.
    EXPECT_EQ(nullptr, App().GetDesktopOutput().GetBackground()->m_pOverlayRenderer) << "renderers released";
    EXPECT_EQ(nullptr, App().GetDesktopOutput().GetOverlayShader());
    EXPECT_EQ(nullptr, App().GetDesktopOutput().GetReadback());
}

namespace
{
const char* const PLAYER = "..\\ScreensaverTestPlayer.exe";
// A relative name: SetUp points the player's log folder at the working folder of the tests.
const char* const LOG_NAME = "Veskarond Test.log";

// The test screen saver as its own process, drawing the wallpaper on the recording overlay.
class DesktopProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_strUserPicture = UserPicture();
        SetUserDesktop(m_Desktop, m_strUserPicture);
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        DeleteProductKey();
        SetValue(QUARRYDYNE_KEY, "LogsRootDir", folder);
        // The process tests follow the player by its log, so a leftover switch that turns logging
        // off would make the waits run out.
        DeleteValue(QUARRYDYNE_KEY, "DisableLogging");
    }

    void TearDown() override
    {
        for (PROCESS_INFORMATION& process : m_Processes)
        {
            // A wait of zero only asks whether the process still runs, which is the case after a
            // test that stopped half way.
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 1);
            // TerminateProcess returns before the process is gone. Waiting for its end keeps it
            // from writing to the registry after the clean-up below.
            WaitForSingleObject(process.hProcess, 5000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        DeleteValue(QUARRYDYNE_KEY, "LogsRootDir");
        DeleteProductKey();
    }

    size_t Start(const std::string& switches)
    {
        // Without this, WaitForLog could find the line of the run before and report a player that
        // has not got that far.
        DeleteFileA(LOG_NAME);
        std::string commandLine = std::string("\"") + PLAYER + "\" " + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        m_Processes.push_back(process);
        // An index stays valid when a later start makes the vector grow; a reference or pointer
        // might not.
        return m_Processes.size() - 1;
    }

    DWORD WaitForExit(size_t index, DWORD milliseconds)
    {
        // When the time runs out the result stays STILL_ACTIVE, which is 259, so a comparison with
        // 0 or with the 1 of a kill fails.
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(m_Processes[index].hProcess, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_Processes[index].hProcess, &code);
        return code;
    }

    static std::string ReadLog() { return ReadTestFile(LOG_NAME); }

    static bool WaitForLog(const std::string& text, DWORD milliseconds)
    {
        // Counts the sleeps alone; reading the file adds to it, so the real wait can be somewhat
        // longer than asked for.
        for (DWORD waited = 0; waited < milliseconds; waited += 100)
        {
            if (ReadLog().find(text) != std::string::npos)
                return true;
            Sleep(100);
        }
        return false;
    }

    // The player's window ("Direct3D Window" of that process).
    struct WindowSearch
    {
        DWORD processId;
        HWND hFound;
    };
    static BOOL CALLBACK MatchPlayerWindow(HWND hWnd, LPARAM lParam)
    {
        WindowSearch* pSearch = reinterpret_cast<WindowSearch*>(lParam);
        DWORD processId = 0;
        GetWindowThreadProcessId(hWnd, &processId);
        char className[64] = {};
        GetClassNameA(hWnd, className, sizeof(className));
        // Both tests are needed: other processes may have a window of this class, and the player
        // may have windows of other classes. Returning TRUE goes on with the enumeration, FALSE
        // ends it.
        if (processId != pSearch->processId || std::string(className) != "Direct3D Window")
            return TRUE;
        pSearch->hFound = hWnd;
        return FALSE;
    }
    HWND FindPlayerWindow(size_t index)
    {
        WindowSearch search = {m_Processes[index].dwProcessId, nullptr};
        EnumWindows(MatchPlayerWindow, reinterpret_cast<LPARAM>(&search));
        // Stays null when no window matched, which the tests check before they post to it.
        return search.hFound;
    }

    // The desktop picture and the background colour as another process set them last. Wine
    // keeps each process's desktop parameters from their first use on; a change made without
    // writing the user's profile goes to its temporary parameters key, which a new process
    // reads first.
    static std::string TemporaryParameter(const char* key, const char* name)
    {
        CTestUserRegistryValue temporary(std::string("Software\\Wine\\Temporary System Parameters\\") + key, name);
        CTestUserRegistryValue profile(key, name);
        const std::string text = temporary.GetText();
        return text != "<missing>" ? text : profile.GetText();
    }
    static std::string DesktopPicture() { return TemporaryParameter("Control Panel\\Desktop", "Wallpaper"); }
    static COLORREF BackgroundColor()
    {
        unsigned red = 0, green = 0, blue = 0;
        // The registry holds the colour as three decimal numbers: USER_COLOR is "96 80 64". Text
        // that does not give three numbers falls back to this process's own view of the colour.
        if (std::sscanf(TemporaryParameter("Control Panel\\Colors", "Background").c_str(), "%u %u %u", &red, &green,
                        &blue) != 3)
            return GetSysColor(COLOR_BACKGROUND);
        return RGB(red, green, blue);
    }
    std::string Describe() const
    {
        char color[16];
        // Printed as the COLORREF's number, blue first, so USER_COLOR appears as 405060.
        std::snprintf(color, sizeof(color), "%06lX", static_cast<unsigned long>(BackgroundColor()));
        return "picture " + DesktopPicture() + ", colour " + color + ", style " + m_Desktop.m_Style.GetText();
    }
    bool ShowsTheSwitch() const
    {
        return DesktopPicture() == CTestDesktopState::BesideProgram("Background.bmp") &&
               BackgroundColor() == KEY && m_Desktop.m_Style.GetText() == "2";
    }
    bool ShowsTheUserDesktop() const
    {
        return DesktopPicture() == m_strUserPicture && BackgroundColor() == USER_COLOR &&
               m_Desktop.m_Style.GetText() == "0";
    }
    // The player logs the key as shown before it switches the background colour to it.
    bool SwitchComes() const
    {
        // The log line alone is no proof of the switch, so the registry is polled for up to ten
        // seconds.
        return WaitFor([this] { return ShowsTheSwitch(); }, 10000);
    }

    CTestDesktopState m_Desktop;
    std::string m_strUserPicture;
    // Owns both handles of each started process; TearDown closes them.
    std::vector<PROCESS_INFORMATION> m_Processes;
};
}

TEST_F(DesktopProcessTest, KilledWallpaperLeavesTheDesktopForTheNextStartToRestore)
{
    const size_t first = Start("/w /fakeoverlay /loadsteps=2");
    ASSERT_TRUE(WaitForLog("Test overlay renderer: key 100010 shown", 30000)) << ReadLog();
    ASSERT_TRUE(SwitchComes()) << Describe();
    // A terminated process runs no clean-up code, which leaves the key on the desktop and the
    // saved values in the registry.
    TerminateProcess(m_Processes[first].hProcess, 1);
    ASSERT_EQ(1u, WaitForExit(first, 10000));
    EXPECT_TRUE(ShowsTheSwitch()) << "nobody gave the desktop back: " << Describe();
    EXPECT_TRUE(CTestDesktopState::HasSavedDesktop());

    // The next start puts the user's desktop back before it saves the desktop again, so that
    // the tray's Exit gives back the user's desktop, not the key.
    const size_t second = Start("/w /fakeoverlay /loadsteps=2");
    ASSERT_TRUE(WaitForLog("Test overlay renderer: key 100010 shown", 30000)) << ReadLog();
    const std::string log = ReadLog();
    // This line, with a size such as 1280x1024, marks the overlay's creation in the log and serves
    // as the point the restore must come before.
    const std::string size = "Test overlay renderer: " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                             std::to_string(GetSystemMetrics(SM_CYSCREEN));
    ASSERT_NE(std::string::npos, log.find(size)) << log;
    // A missing restore line fails as well: find then gives npos, the largest value, which is not
    // less than the position of the size.
    EXPECT_LT(log.find("Restoring the desktop left by an earlier run"), log.find(size)) << log;
    EXPECT_TRUE(SwitchComes()) << Describe();
    const HWND hPlayer = FindPlayerWindow(second);
    ASSERT_NE(nullptr, hPlayer);
    PostMessageA(hPlayer, WM_COMMAND, MAKEWPARAM(1001, 0), 0);
    EXPECT_EQ(0u, WaitForExit(second, 30000));
    EXPECT_TRUE(ShowsTheUserDesktop()) << Describe();
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
}

TEST_F(DesktopProcessTest, AFailedStartLeavesTheUsersLaterDesktopAlone)
{
    // Wine's DirectDraw has no overlays: the real desktop output fails after the desktop was saved.
    const size_t failed = Start("/w /loadsteps=2");
    // A set-up that fails still ends with code 0, so the log line below is what tells the failure.
    EXPECT_EQ(0u, WaitForExit(failed, 30000));
    ASSERT_NE(std::string::npos, ReadLog().find("Message box: Error: Failed to setup wallpaper")) << ReadLog();
    // A saved desktop left here would be put back by a later start, over what the user picks next.
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());

    // The user then picks a stretched picture of their own.
    const std::string stretched = CTestDesktopState::BesideProgram("StretchedPicture.bmp");
    CopyFileA(m_strUserPicture.c_str(), stretched.c_str(), FALSE);
    // Different from the "0" of SetUp, so stale values saved by the failed start would show up in
    // the final checks.
    m_Desktop.m_Style.SetText("2");
    CTestDesktopState::SetPicture(stretched);

    // A run that is killed, and the next start, which puts back what the killed run saved.
    const size_t killed = Start("/w /fakeoverlay /loadsteps=2");
    ASSERT_TRUE(WaitForLog("Test overlay renderer: key 100010 shown", 30000)) << ReadLog();
    TerminateProcess(m_Processes[killed].hProcess, 1);
    ASSERT_EQ(1u, WaitForExit(killed, 10000));
    const size_t next = Start("/w /fakeoverlay /loadsteps=2");
    ASSERT_TRUE(WaitForLog("Test overlay renderer: key 100010 shown", 30000)) << ReadLog();
    const HWND hPlayer = FindPlayerWindow(next);
    ASSERT_NE(nullptr, hPlayer);
    PostMessageA(hPlayer, WM_COMMAND, MAKEWPARAM(1001, 0), 0);
    EXPECT_EQ(0u, WaitForExit(next, 30000));
    // Checked one by one, because ShowsTheUserDesktop expects the style and picture set by SetUp,
    // not the later choice.
    EXPECT_EQ("2", m_Desktop.m_Style.GetText()) << Describe();
    EXPECT_EQ(stretched, DesktopPicture()) << Describe();
    EXPECT_EQ(USER_COLOR, BackgroundColor()) << Describe();
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
    DeleteFileA(stretched.c_str());
}

TEST_F(DesktopProcessTest, CloseWhileLoadingGivesTheDesktopBack)
{
    // Sixty steps of 100 ms make loading last about six seconds, long enough for the key to be
    // shown and the close to arrive before it ends.
    const size_t player = Start("/w /fakeoverlay /loadsteps=60 /loadstepms=100");
    ASSERT_TRUE(WaitForLog("Test overlay renderer: key 100010 shown", 30000)) << ReadLog();
    ASSERT_TRUE(SwitchComes()) << Describe();
    const HWND hPlayer = FindPlayerWindow(player);
    ASSERT_NE(nullptr, hPlayer);
    PostMessageA(hPlayer, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, WaitForExit(player, 30000));
    // Confirms that the close took the loading path; a close after loading would make the desktop
    // checks pass without testing it.
    EXPECT_TRUE(ReadLog().find("Closed while loading") != std::string::npos) << ReadLog();
    EXPECT_TRUE(ShowsTheUserDesktop()) << Describe();
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
}
