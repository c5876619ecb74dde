// Create under Wine on the test display: the window, the device and its chain of
// fallbacks (made to happen by failing the earlier attempts through the device
// creation seam), the power set-up, the fade quad, and the tear-down log lines.
#include "TestApplication.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// The framework names its own source file in its fatal-error lines.
const std::string SOURCE_DIR_D3DAPP =
    std::string(TEST_DATA_DIR).substr(0, std::string(TEST_DATA_DIR).size() - std::string("tests/data").size()) +
    "d3dapp.cpp";

// The message boxes the player shows; none waits for a user here.
struct ShownBox
{
    std::string text, caption;
    UINT type;
};
// Every box of the test program lands in this one list, and nothing empties it on its own, so a
// test that counts boxes clears it before Create.
std::vector<ShownBox> g_ShownBoxes;

// Has the signature of MessageBoxA, so GetMessageBoxFunction can hand it to the framework. It
// answers IDOK at once, as if the user had closed the box.
int WINAPI RecordMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    // Both strings are built from the pointers, so neither may be null. The copies stay readable
    // after the caller's buffers are gone.
    g_ShownBoxes.push_back({text, caption, type});
    return IDOK;
}

struct CreateCall
{
    UINT adapter;
    D3DDEVTYPE type;
    DWORD behavior;
    // A copy taken before the real call, because Direct3D may write to the caller's structure. The
    // tests therefore see what was asked for, not what was granted.
    D3DPRESENT_PARAMETERS params;
};

// Fails the first device creations with a chosen code and never ends the process.
class CSeamApp : public CTestApplication
{
public:
    explicit CSeamApp(const char* commandLine) : CTestApplication(commandLine) {}

    // The base runs first, so the forced adapter group flag overrides whatever it decided. A
    // failure code in m_hrOneTimeInit replaces the result, while S_OK lets the base's own result
    // through.
    HRESULT OneTimeInit() override
    {
        const HRESULT hr = CTestApplication::OneTimeInit();
        if (m_bForceAdapterGroup)
            m_bAdapterGroup = true;
        return FAILED(m_hrOneTimeInit) ? m_hrOneTimeInit : hr;
    }
    // Counts the call in either case. With a failure code set the base is skipped, so no real
    // device objects exist when the framework starts to clean up.
    HRESULT InitDeviceObjects() override
    {
        ++m_nInitCalls;
        return FAILED(m_hrInitDeviceObjects) ? m_hrInitDeviceObjects : CTestApplication::InitDeviceObjects();
    }
    // Notes its name and then does the real work. DeleteResources does the same in the same list,
    // so m_Calls shows the order of the two.
    HRESULT ReleaseDeviceObjects() override
    {
        m_Calls.push_back("ReleaseDeviceObjects");
        return CTestApplication::ReleaseDeviceObjects();
    }
    HRESULT DeleteResources() override
    {
        m_Calls.push_back("DeleteResources");
        return CTestApplication::DeleteResources();
    }

    // One entry for each attempt, failed ones included. Its size is also the attempt counter that
    // CreateD3DDevice compares with m_nFailures.
    std::vector<CreateCall> m_Creates;
    std::vector<std::string> m_Calls;
    bool m_bNoDirect3D = false;
    // How many attempts fail, counted from the first. Like the other switches here, it has to be
    // set before Create.
    unsigned m_nFailures = 0;
    HRESULT m_hrFailure = E_FAIL;
    HRESULT m_hrOneTimeInit = S_OK;
    HRESULT m_hrInitDeviceObjects = S_OK;
    unsigned m_nInitCalls = 0;
    bool m_bForceAdapterGroup = false;
    // Stays empty as long as the framework has not asked to end the process.
    std::vector<UINT> m_EndedWith;

protected:
    // The attempt is recorded before it is counted. With m_nFailures = 2 the list has sizes 1 and
    // 2 at the first two attempts, which fail, and size 3 at the next, which goes to the real
    // device.
    HRESULT CreateD3DDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow, DWORD dwBehavior,
                            D3DPRESENT_PARAMETERS* pParams, IDirect3DDevice9** ppDevice) override
    {
        m_Creates.push_back({adapter, deviceType, dwBehavior, *pParams});
        if (m_Creates.size() <= m_nFailures)
            return m_hrFailure;
        // Wine has no adapter groups: the flag stands for the attempt only.
        return CTestApplication::CreateD3DDevice(adapter, deviceType, hFocusWindow,
                                                 dwBehavior & ~D3DCREATE_ADAPTERGROUP_DEVICE, pParams, ppDevice);
    }
    // Returns to the caller, so Create carries on after a fatal error and the test can look at its
    // result and at the state left behind.
    void EndProcess(UINT exitCode) override { m_EndedWith.push_back(exitCode); }
    MessageBoxFunction GetMessageBoxFunction() override { return RecordMessageBox; }
    // A null pointer plays the part of a system where Direct3D cannot be started.
    IDirect3D9* CreateDirect3D() override { return m_bNoDirect3D ? nullptr : CTestApplication::CreateDirect3D(); }
};

// Releases what Create made, as the entry point does.
struct CAppRun
{
    // Keeps only a reference, so it must be declared after the application. It is then destroyed
    // first, while the application still exists.
    explicit CAppRun(CD3DApplication& app) : m_App(app) {}
    // Being a destructor, it also runs when a failed ASSERT leaves the test early, so one test's
    // window and device do not stay around for the next.
    ~CAppRun()
    {
        // Create may have failed, or the device may already be gone. The window is released in
        // either case.
        if (m_App.IsReady())
            m_App.ShutdownDevice();
        m_App.ReleaseWindow();
        // What the window's close would have put back.
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    }
    CD3DApplication& m_App;
};

// Gives 0xDEADBEEF when the pixel cannot be read. If GetBackBuffer fails, the description stays
// zeroed, so every x counts as outside and the same marker comes back.
DWORD ReadBackBufferPixel(IDirect3DDevice9* pDevice, UINT x, UINT y)
{
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface9* pBack = nullptr;
    if (SUCCEEDED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack)))
    {
        pBack->GetDesc(&desc);
        // GetBackBuffer added a reference. Only the size is needed here, and a kept reference
        // would hold on to the back buffer.
        pBack->Release();
    }
    const std::vector<DWORD> pixels = ReadBackBufferPixels(pDevice);
    // Rows follow each other without gaps: in a 400 pixel wide buffer the point (200, 150) is
    // entry 150 * 400 + 200 = 60200.
    return pixels.empty() || x >= desc.Width || y >= desc.Height ? 0xDEADBEEF : pixels[y * desc.Width + x];
}
}

TEST(D3DAppDevice, WindowedCreateOpensTheWindowAndTheDevice)
{
    CSeamApp app("/windowed");
    CAppRun run(app);
    // Marks the end of the log before Create, so lines of earlier tests cannot satisfy the
    // searches below.
    const size_t start = LogLength();
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    const std::string log = LogSince(start);

    EXPECT_TRUE(app.IsReady());
    EXPECT_TRUE(app.IsActive());
    ASSERT_NE(nullptr, app.GetDevice());
    ASSERT_NE(nullptr, app.GetMainWindow());
    EXPECT_TRUE(IsWindowVisible(app.GetMainWindow()));
    EXPECT_EQ(app.GetMainWindow(), app.GetFocusWindow());
    char className[64] = {};
    GetClassNameA(app.GetMainWindow(), className, sizeof(className));
    EXPECT_STREQ("Direct3D Window", className);
    RECT client;
    // The client area is compared and not the whole window, since the frame and title bar come on
    // top of the 400x300 picture.
    GetClientRect(app.GetMainWindow(), &client);
    EXPECT_EQ(400, client.right);
    EXPECT_EQ(300, client.bottom);
    EXPECT_EQ(400u, app.GetBackBufferDesc().Width);
    EXPECT_EQ(300u, app.GetBackBufferDesc().Height);
    // The scale is relative to a 1024x768 screen, and here both axes give 0.390625.
    EXPECT_FLOAT_EQ(400.0f / 1024.0f, app.GetScreenScaleX());
    EXPECT_FLOAT_EQ(300.0f / 768.0f, app.GetScreenScaleY());
    EXPECT_EQ(1u, app.m_nInitCalls);

    // One attempt: the first choice works under Wine.
    ASSERT_EQ(1u, app.m_Creates.size());
    EXPECT_TRUE(app.m_Creates[0].params.Windowed);
    EXPECT_EQ(D3DDEVTYPE_HAL, app.m_Creates[0].type);
    EXPECT_NE(0u, app.m_Creates[0].behavior & D3DCREATE_FPU_PRESERVE);
    EXPECT_EQ(std::string::npos, log.find("ERROR: Failed to create device"));

    const std::string usingDevice = std::string("Using device: HAL (hw vp): ") +
                                    app.m_Adapters[0].d3dAdapterIdentifier.Description + "\n";
    EXPECT_NE(std::string::npos, log.find(usingDevice)) << log;
    // The device text is the log line without its lead and its line end. "Using device: " has 14
    // characters, and the newline is the fifteenth one taken off.
    EXPECT_STREQ(usingDevice.substr(14, usingDevice.size() - 15).c_str(), app.GetDeviceStats());
    EXPECT_NE(std::string::npos, log.find("Available texture memory: "));
    EXPECT_NE(std::string::npos, log.find("Test application: device objects for 400x300\n"));
    EXPECT_NE(std::string::npos, log.find("PM: current idle timeout: "));
    EXPECT_NE(std::string::npos, log.find("PM: MonitorPowerOffTimeOut: "));

    // The global clock stands at 0 until the first frame step resumes it.
    EXPECT_EQ(0.0, app.GetFrameClock()->GetTime());
    // An update on the stopped clock must not move it. Otherwise the time spent in Create would
    // count as scene time.
    app.GetFrameClock()->Update();
    EXPECT_EQ(0.0, app.GetFrameClock()->GetTime());
}

// Follows the refresh rate from the monitor list to the frame limit. The expected values are
// worked out from the monitor found, so the test holds for any rate the display has.
TEST(D3DAppDevice, FrameLimitComesFromTheMainMonitor)
{
    CSeamApp app("/windowed");
    CAppRun run(app);
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    ASSERT_GT(app.m_dwNumMonitors, 0u);
    const MonitorInfo* pMain = nullptr;
    for (DWORD i = 0; i < app.m_dwNumMonitors && !pMain; ++i)
    {
        // The first monitor on the adapter in use counts as the main one. The cast lets the signed
        // adapter number be compared with the unsigned index.
        if (app.m_Monitors[i].nAdapter == static_cast<int>(app.GetAdapterIndex()))
            pMain = &app.m_Monitors[i];
    }
    // Must stop the test here, as the pointer is used in the next lines.
    ASSERT_NE(nullptr, pMain);
    EXPECT_EQ(app.GetMainWindow(), pMain->hWnd);
    EXPECT_FLOAT_EQ(static_cast<float>(pMain->dwRefreshRate), app.GetRefreshRate());
    EXPECT_FLOAT_EQ(CD3DApplication::GetFrameRateLimitForRefreshRate(pMain->dwRefreshRate), app.GetFrameRateLimit());
    // The rate depends on the display, so it is printed to help read a failure elsewhere.
    std::printf("Main monitor: %u Hz, frame limit %.0f\n", static_cast<unsigned>(pMain->dwRefreshRate),
                app.GetFrameRateLimit());
}

// Makes the first attempts fail and checks which choice comes next. Starting fullscreen, the order
// is fullscreen, windowed, 640x480x16. Starting windowed, the middle step has nothing to change
// and is left out.
TEST(D3DAppDevice, FallbacksRunInOrderWhenTheEarlierChoicesFail)
{
    const char* const windowedLine = "ERROR: Failed to create device E_FAIL\n"
                                     "       Trying to create device in windowed mode\n";
    const char* const smallModeLine = "ERROR: Failed to create device E_FAIL\n"
                                      "       Trying to create device in 640x480x16 mode\n";
    // The attempts are the failures plus the one that succeeds. With "/windowed" and one failure
    // there are two attempts, and only the small mode line is logged.
    struct Case
    {
        const char* commandLine;
        unsigned failures;
        size_t attempts;
        bool bWindowedLine, bSmallModeLine;
    };
    const Case cases[] = {
        {"", 0, 1, false, false},
        {"", 1, 2, true, false},
        {"", 2, 3, true, true},
        {"/windowed", 1, 2, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.commandLine) + " failing " + std::to_string(c.failures));
        CSeamApp app(c.commandLine);
        CAppRun run(app);
        app.m_nFailures = c.failures;
        const size_t start = LogLength();
        ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
        // The expected texts run over a line break, so the stamps between the lines have to go
        // before such a text can be found in one piece.
        const std::string log = RemoveLogStamps(LogSince(start));

        // Stops the case on a wrong count, because the entries are picked by position below.
        ASSERT_EQ(c.attempts, app.m_Creates.size());
        EXPECT_EQ(c.bWindowedLine, log.find(windowedLine) != std::string::npos) << log;
        EXPECT_EQ(c.bSmallModeLine, log.find(smallModeLine) != std::string::npos) << log;
        if (c.bWindowedLine && c.bSmallModeLine)
        {
            // Both lines are present in this case, so their positions also show that windowed mode
            // was tried before the small mode.
            EXPECT_LT(log.find(windowedLine), log.find(smallModeLine));
        }

        const CreateCall& first = app.m_Creates.front();
        // Only the empty command line starts fullscreen, so both sides must be true together or
        // false together.
        EXPECT_EQ(c.commandLine[0] == 0, first.params.Windowed == FALSE);
        if (c.bWindowedLine)
        {
            // The same back buffer, now windowed, with the same adapter and behaviour.
            const CreateCall& windowed = app.m_Creates[1];
            EXPECT_TRUE(windowed.params.Windowed);
            EXPECT_EQ(first.params.BackBufferWidth, windowed.params.BackBufferWidth);
            EXPECT_EQ(first.params.BackBufferFormat, windowed.params.BackBufferFormat);
            EXPECT_EQ(first.behavior, windowed.behavior);
            EXPECT_EQ(first.adapter, windowed.adapter);
        }
        if (c.bSmallModeLine)
        {
            const CreateCall& last = app.m_Creates.back();
            EXPECT_EQ(640u, last.params.BackBufferWidth);
            EXPECT_EQ(480u, last.params.BackBufferHeight);
            // R5G6B5 is the 16 bit format that the log line calls 640x480x16.
            EXPECT_EQ(D3DFMT_R5G6B5, last.params.BackBufferFormat);
            EXPECT_EQ(D3DSWAPEFFECT_COPY, last.params.SwapEffect);
            // The last choice gives up the FPU flag that the first windowed attempt carries.
            EXPECT_EQ(0u, last.behavior & D3DCREATE_FPU_PRESERVE);
            // The mode chosen by the fallback must also be noted in the device's own table, or
            // later code that reads dwCurrentMode would work with the mode that failed.
            EXPECT_EQ(app.FindModeIndex(app.GetAdapterIndex(), 640, 480, D3DFMT_R5G6B5),
                      app.m_Adapters[app.GetAdapterIndex()].devices[0].dwCurrentMode);
        }
        EXPECT_NE(std::string::npos, log.find("Using device: HAL"));
        // A chain that ends in a working device must not ask to end the process.
        EXPECT_TRUE(app.m_EndedWith.empty());
    }
}

// With one failure the group attempt fails and the next one, without the group flag, works, while
// the group mode itself stays on. With two failures that attempt fails as well, the mode is
// switched off and a third attempt makes the device.
TEST(D3DAppDevice, AdapterGroupFallbacksComeFirst)
{
    for (const unsigned failures : {1u, 2u})
    {
        SCOPED_TRACE(failures);
        CSeamApp app("/windowed");
        CAppRun run(app);
        // Create calls OneTimeInit, which turns this into the real flag, so it has to be set
        // first.
        app.m_bForceAdapterGroup = true;
        app.m_nFailures = failures;
        const size_t start = LogLength();
        ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
        const std::string log = RemoveLogStamps(LogSince(start));

        // Entry 1 is read below and exists only if the first failure was followed by another
        // attempt.
        ASSERT_EQ(failures + 1, app.m_Creates.size());
        EXPECT_NE(0u, app.m_Creates[0].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
        EXPECT_FALSE(app.IsVSync());
        EXPECT_NE(std::string::npos, log.find("ERROR: Failed to create multihead device E_FAIL\n"));
        EXPECT_EQ(0u, app.m_Creates[1].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
        EXPECT_TRUE(app.m_Creates[1].params.Windowed);
        EXPECT_EQ(D3DPRESENT_INTERVAL_ONE, app.m_Creates[1].params.PresentationInterval);
        const bool bSecond = failures == 2;
        EXPECT_EQ(bSecond, log.find("ERROR: Failed to create device in multi head mode: E_FAIL\n"
                                    "       Trying to create device when multi head mode is disabled\n") !=
                               std::string::npos)
            << log;
        // This tells the two rounds apart: the mode survives the first failure and is given up
        // after the second.
        EXPECT_EQ(!bSecond, app.IsAdapterGroup());
        EXPECT_EQ(std::string::npos, log.find("Trying to create device in windowed mode"));
    }
}

// The chain has three choices when it starts fullscreen. With 100 failures set it runs out of them
// and has to report a fatal error.
TEST(D3DAppDevice, EveryChoiceFailingEndsThePlayer)
{
    CSeamApp app("");
    CAppRun run(app);
    app.m_nFailures = 100;
    const size_t start = LogLength();
    EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));
    const std::string log = RemoveLogStamps(LogSince(start));

    EXPECT_EQ(3u, app.m_Creates.size());
    EXPECT_NE(std::string::npos, log.find("Can't CreateDevice: E_FAIL!\n"));
    // The file and line are part of the message. When the framework reports another line number,
    // this text has to follow, as do the two similar checks further down.
    EXPECT_NE(std::string::npos, log.find("Error in " + SOURCE_DIR_D3DAPP + ", line 1571\n")) << log;
    // The braces make a list holding one exit code 0, not an empty list, so the process was asked
    // to end exactly once.
    EXPECT_EQ(std::vector<UINT>{0}, app.m_EndedWith);
    EXPECT_FALSE(app.IsReady());
    EXPECT_TRUE(IsIconic(app.GetMainWindow()));
}

// A lost device is no reason to try a lesser mode, so the chain ends after the first attempt with
// the code unchanged.
TEST(D3DAppDevice, LostDeviceWhileCreatingStopsTheChain)
{
    CSeamApp app("");
    CAppRun run(app);
    // Only one failure is set, so a second attempt would have worked. A count of 1 below therefore
    // shows that the error code itself stopped the chain.
    app.m_nFailures = 1;
    app.m_hrFailure = D3DERR_DEVICELOST;
    const size_t start = LogLength();
    EXPECT_EQ(D3DERR_DEVICELOST, app.Create(GetModuleHandleA(nullptr)));
    const std::string log = RemoveLogStamps(LogSince(start));

    EXPECT_EQ(1u, app.m_Creates.size());
    EXPECT_NE(std::string::npos, log.find("Can't CreateDevice: D3DERR_DEVICELOST!\n"));
    EXPECT_EQ(std::string::npos, log.find("ERROR: Failed to create device"));
    // Unlike the other failures of creation, this one logs no source line, although the process is
    // still asked to end.
    EXPECT_EQ(std::string::npos, log.find("Error in "));
    EXPECT_EQ(std::vector<UINT>{0}, app.m_EndedWith);
}

// The device itself is made here and the failure comes one step later, so the framework has to
// undo a creation that worked.
TEST(D3DAppDevice, FailedDeviceObjectsAreReleasedWithTheDevice)
{
    CSeamApp app("/windowed");
    CAppRun run(app);
    app.m_hrInitDeviceObjects = E_FAIL;
    const size_t start = LogLength();
    EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));
    const std::string log = RemoveLogStamps(LogSince(start));

    EXPECT_NE(std::string::npos, log.find("Error: InitDeviceObjects FAILED!\n"));
    // Both release steps run although the objects were never made, so they must cope with that.
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{"ReleaseDeviceObjects", "DeleteResources"}), app.m_Calls);
    EXPECT_EQ(nullptr, app.GetDevice());
    EXPECT_FALSE(app.IsActive());
    EXPECT_NE(std::string::npos, log.find(", line 1571\n"));
    EXPECT_EQ(std::vector<UINT>{0}, app.m_EndedWith);
}

TEST(D3DAppDevice, FailedOneTimeInitIsAFatalError)
{
    // Static, so the handler can count without capturing anything. It is set to 0 again below
    // because it keeps its value when the test is repeated in one process.
    static unsigned s_nHandlerCalls = 0;
    s_nHandlerCalls = 0;
    g_pfnFatalErrorHandler = [] { ++s_nHandlerCalls; };
    CSeamApp app("/windowed");
    CAppRun run(app);
    app.m_hrOneTimeInit = E_OUTOFMEMORY;
    const size_t start = LogLength();
    EXPECT_EQ(E_OUTOFMEMORY, app.Create(GetModuleHandleA(nullptr)));
    // The handler is global, so it is taken out before the checks and cannot be called by a later
    // test.
    g_pfnFatalErrorHandler = nullptr;

    EXPECT_NE(std::string::npos, LogSince(start).find(SOURCE_DIR_D3DAPP + ", line 1555\n"));
    EXPECT_EQ(1u, s_nHandlerCalls);
    EXPECT_EQ(nullptr, app.m_pD3D);
    // The failure came before any attempt to make a device.
    EXPECT_TRUE(app.m_Creates.empty());
}

// Uses no CAppRun, since the test goes through the two tear-down steps itself and looks at the
// state between them.
TEST(D3DAppDevice, ShutdownReleasesInOrderAndReleaseWindowOnlyWhatIsLeft)
{
    CSeamApp app("/windowed");
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    // Kept in a local because the handle is still needed after ReleaseWindow, to ask whether the
    // window exists.
    const HWND hWnd = app.GetMainWindow();
    size_t start = LogLength();
    EXPECT_EQ(S_OK, app.ShutdownDevice());
    const std::string log = RemoveLogStamps(LogSince(start));
    // One search text over five lines proves the order and also that no other line comes between
    // them.
    EXPECT_NE(std::string::npos, log.find("Test application: releasing device objects\n"
                                          "Test application: deleting resources\n"
                                          "Release m_pd3dDevice\n"
                                          "Release m_pD3D\n"
                                          "FinalCleanup\n"))
        << log;
    EXPECT_FALSE(app.IsActive());
    EXPECT_FALSE(app.IsReady());
    EXPECT_EQ(nullptr, app.GetDevice());
    EXPECT_EQ(nullptr, app.m_pD3D);
    // At this point the window is only hidden. It is destroyed by ReleaseWindow below.
    EXPECT_FALSE(IsWindowVisible(hWnd));

    start = LogLength();
    app.ReleaseWindow();
    // The device and Direct3D are already gone, so the second step must not report releasing them
    // again.
    EXPECT_EQ(std::string::npos, LogSince(start).find("Release m_"));
    EXPECT_FALSE(IsWindow(hWnd));
}

TEST(D3DAppDevice, FadeQuadBlendsTheColourOverTheFrame)
{
    CSeamApp app("/windowed");
    CAppRun run(app);
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    IDirect3DDevice9* pDevice = app.GetDevice();

    // Over white, each channel becomes colour * alpha + 255 * (1 - alpha). Black at alpha 0.5
    // gives 127.5, which is 0x80 within the tolerance. Alpha 1 hides the frame and alpha 0 leaves
    // it white.
    const struct
    {
        D3DCOLORVALUE colour;
        DWORD expected;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.5f}, 0x808080},
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0x000000},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFF},
        {{2.0f, -1.0f, 0.0f, 1.0f}, 0xFF0000}, // channels clamped to 0..1
    };
    for (const auto& c : cases)
    {
        // Every case starts from a white frame again, or the quad would blend over the result of
        // the one before.
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
        app.DrawFadeQuad(pDevice, c.colour, app.GetBackBufferDesc().Width, app.GetBackBufferDesc().Height);
        // Two opposite corners and the centre. (399, 299) is the last pixel of the 400x300 buffer
        // and would show a quad that ends one pixel short.
        for (const POINT point : {POINT{0, 0}, POINT{399, 299}, POINT{200, 150}})
        {
            const DWORD pixel = ReadBackBufferPixel(pDevice, point.x, point.y);
            // Compares blue, green and red in turn. The top byte is left out, as it holds no
            // colour.
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int>((c.expected >> shift) & 0xFF), static_cast<int>((pixel >> shift) & 0xFF),
                            2)
                    << std::hex << pixel << " at " << std::dec << point.x << "," << point.y;
        }
    }
    // The quad leaves the cached states as it found them.
    EXPECT_EQ(0u, CDeviceStateManager::Instance().GetSaveLevel());
    EXPECT_EQ(static_cast<DWORD>(D3DZB_TRUE), CDeviceStateManager::Instance().GetRenderState(D3DRS_ZENABLE));
}

// Checks the failures that are explained to the user in a box. Each case changes the application
// between its construction and Create, then expects one box, the result code and the requests to
// end the process.
TEST(D3DAppDevice, StartFailuresShowTheirMessage)
{
    const std::string exitLine = "\n\nThis screensaver will now exit.";
    struct Case
    {
        const char* name;
        std::function<void(CSeamApp&)> setUp;
        HRESULT result;
        std::string message;
        // Empty when Create only returns its error, as it does without Direct3D. The other two
        // cases also ask to end the process, with code 0.
        std::vector<UINT> ended;
    };
    const Case cases[] = {
        {"no Direct3D", [](CSeamApp& app) { app.m_bNoDirect3D = true; }, E_FAIL,
         "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
         "installed on your\nsystem",
         {}},
        {"no device good enough", [](CSeamApp& app) { app.m_dwMinPixelShaderVersion = 99; },
         D3DAPPERR_NOHARDWAREDEVICE, "No hardware-accelerated Direct3D devices were found.\nPlease refer to ", {0}},
        {"out of video memory",
         [](CSeamApp& app) {
             app.m_nFailures = 100;
             app.m_hrFailure = D3DERR_OUTOFVIDEOMEMORY;
         },
         D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_ShownBoxes.clear();
        CSeamApp app("/windowed");
        CAppRun run(app);
        c.setUp(app);
        const size_t start = LogLength();
        EXPECT_EQ(c.result, app.Create(GetModuleHandleA(nullptr)));
        const std::string log = RemoveLogStamps(LogSince(start));

        ASSERT_EQ(1u, g_ShownBoxes.size());
        // A position of 0 means that the box begins with the message. The text may go on after it,
        // as it does behind "Please refer to ".
        EXPECT_EQ(0u, g_ShownBoxes[0].text.find(c.message)) << g_ShownBoxes[0].text;
        EXPECT_EQ(exitLine, g_ShownBoxes[0].text.substr(g_ShownBoxes[0].text.size() - exitLine.size()));
        EXPECT_EQ("Test Player", g_ShownBoxes[0].caption);
        EXPECT_EQ(c.ended, app.m_EndedWith);
        // The box takes the place of the fatal error line, so that line must not be logged as
        // well.
        EXPECT_EQ(std::string::npos, log.find("Error in ")) << log;
        if (c.result == D3DAPPERR_NOHARDWAREDEVICE)
        {
            const std::string expected = "\nNo hardware-accelerated Direct3D devices\n\nDevice 0:\nAdapter description: " +
                                         std::string(app.m_Adapters[0].d3dAdapterIdentifier.Description) + "\n";
            // The log lists each device that was turned down, so the adapter's description must
            // still be there after the failure.
            EXPECT_NE(std::string::npos, log.find(expected)) << log;
            EXPECT_EQ(nullptr, app.m_pD3D);
        }
    }
}

TEST(D3DAppDevice, WallpaperWithoutItsDesktopOutputStopsWithAMessage)
{
    g_ShownBoxes.clear();
    CSeamApp app("/windowed");
    CAppRun run(app);
    // Create reads the mode, so it has to be set before.
    app.SetWallpaperModeForTest(true);
    EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));
    // Which way Create fails depends on the desktop the test runs on, so both ways are accepted,
    // each with its own message.
    if (app.IsDesktopChildWindow())
    {
        // With desktop composition the window needs the desktop's layer window,
        // which only the wallpaper code finds.
        ASSERT_EQ(1u, g_ShownBoxes.size());
        EXPECT_EQ(0u, g_ShownBoxes[0].text.find("Could not initialize wallpaper mode."));
        return;
    }
    // Wallpaper mode runs on a single output, so both multi-monitor modes must be off by now.
    EXPECT_FALSE(app.IsMultiMonitor());
    EXPECT_FALSE(app.IsAdapterGroup());
    ASSERT_EQ(1u, g_ShownBoxes.size());
    EXPECT_EQ("Failed to setup wallpaper", g_ShownBoxes[0].text);
    EXPECT_EQ("Error", g_ShownBoxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONSTOP), g_ShownBoxes[0].type);
    EXPECT_EQ(std::vector<UINT>{0}, app.m_EndedWith);
    // The wallpaper window stays hidden until its output is ready.
    EXPECT_FALSE(IsWindowVisible(app.GetMainWindow()));
}

// Runs Create twice, with the four events present and with them gone. The second run shows that
// the lines come from finding the events and are not always written.
TEST(D3DAppDevice, ManagerEventsFoundAreLogged)
{
    const char* const names[4] = {"Quarrydyne screensaver manager event stop timer",
                                  "Quarrydyne screensaver manager event start timer",
                                  "Quarrydyne screensaver manager event restart timer",
                                  "Quarrydyne screensaver manager event monitor power off"};
    HANDLE events[4];
    // The events must exist before Create, since a named event can only be found while someone
    // holds it open.
    for (int i = 0; i < 4; ++i)
        events[i] = CreateEventA(nullptr, FALSE, FALSE, names[i]);
    {
        CSeamApp app("/windowed");
        CAppRun run(app);
        const size_t start = LogLength();
        ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
        // Searching for the four lines as one text also fixes their order.
        EXPECT_NE(std::string::npos, RemoveLogStamps(LogSince(start)).find("PM: Found m_hMonitorPowerTimerStopEvent\n"
                                                                   "PM: Found m_hMonitorPowerTimerStartEvent\n"
                                                                   "PM: Found m_hMonitorPowerTimerRestartEvent\n"
                                                                   "PM: Found m_hMonitorPowerOffEvent\n"));
    }
    // A named event lives until its last handle is closed. The first application has been torn
    // down by now, so the second run also shows that it kept none of the handles.
    for (HANDLE hEvent : events)
        CloseHandle(hEvent);

    CSeamApp app("/windowed");
    CAppRun run(app);
    const size_t start = LogLength();
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    EXPECT_EQ(std::string::npos, LogSince(start).find("PM: Found"));
}
