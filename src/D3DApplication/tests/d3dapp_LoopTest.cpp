// The main loop under Wine on the test display: the limited loop, a real device
// loss and its reset, a failing device, the monitor power-off and input that turns
// it on again, and the test player started as its own process, in its normal run,
// through a device loss and in the testing mode with its pictures.
#include "TestApplication.h"
#include "TestFiles.h"
#include "TestLog.h"

#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include <d3dx9tex.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The manager program's events; the power-off event resets when it is polled.
class CManagerEvents
{
public:
    // All four are auto-reset events that start unsignalled. A signal stays until one wait takes
    // it, and that wait clears it.
    CManagerEvents()
    {
        m_hStop = CreateEventA(nullptr, FALSE, FALSE, "Quarrydyne screensaver manager event stop timer");
        m_hStart = CreateEventA(nullptr, FALSE, FALSE, "Quarrydyne screensaver manager event start timer");
        m_hRestart = CreateEventA(nullptr, FALSE, FALSE, "Quarrydyne screensaver manager event restart timer");
        m_hPowerOff = CreateEventA(nullptr, FALSE, FALSE, "Quarrydyne screensaver manager event monitor power off");
    }
    // Closing the handles removes the names again, so a later test without this object runs as if
    // no manager were there.
    ~CManagerEvents()
    {
        for (HANDLE hEvent : {m_hStop, m_hStart, m_hRestart, m_hPowerOff})
            CloseHandle(hEvent);
    }
    // Only polls, with no waiting time. A true result uses the signal up, so asking again about
    // the same event gives false.
    static bool IsSignalled(HANDLE hEvent) { return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

    HANDLE m_hStop, m_hStart, m_hRestart, m_hPowerOff;
};

class CLoopApp : public CTestApplication
{
public:
    explicit CLoopApp(const char* commandLine) : CTestApplication(commandLine) {}

    // Notes the wParam of each WM_USER message in order and then passes every message on, so the
    // handling itself is unchanged.
    LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_USER)
            m_UserMessages.push_back(wParam);
        return CTestApplication::MsgProc(hWnd, uMsg, wParam, lParam);
    }
    void OnIdle() override
    {
        // The base goes first, so a monitor switched off in this very call is already seen by the
        // check below.
        CTestApplication::OnIdle();
        if (m_bMonitorOffByPlayer && m_bPressKeyWhenOff && !m_bKeyPressed)
        {
            // Set before posting, so later idle calls do not send a second key.
            m_bKeyPressed = true;
            // Posted rather than handled directly, so the key reaches the player through its
            // message loop as real input would.
            PostMessageA(m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
        }
    }
    // Only records the change, without calling the base.
    void OnMonitorPower(bool bOn) override { m_MonitorPower.push_back(bOn); }

    std::vector<WPARAM> m_UserMessages;
    std::vector<bool> m_MonitorPower;
    bool m_bPressKeyWhenOff = false;
    bool m_bKeyPressed = false;
    // The frame count from which the device check fails. 0 means that it does not fail at all.
    DWORD m_dwFailCooperativeAt = 0;

protected:
    HRESULT TestCooperativeLevel() override
    {
        // Uses >= and not ==, so the failure lasts once it has begun and the device does not seem
        // to recover.
        if (m_dwFailCooperativeAt && m_dwFrameCount >= m_dwFailCooperativeAt)
            return D3DERR_DRIVERINTERNALERROR;
        return CTestApplication::TestCooperativeLevel();
    }
    // None of the tests that use this class expects a fatal error, so a request to end the process
    // is a failure in itself. The process goes on, so the remaining tests can still run.
    void EndProcess(UINT exitCode) override { ADD_FAILURE() << "the player ended the process with " << exitCode; }
};

// Gives -1 when Create failed, which no test here accepts, and otherwise the code of the main
// loop. The window is released in either case.
int RunApp(CD3DApplication& app)
{
    int exitCode = -1;
    if (SUCCEEDED(app.Create(GetModuleHandleA(nullptr))))
        exitCode = app.Run();
    app.ReleaseWindow();
    return exitCode;
}

// At most one present per period on the limiter's grid, plus the first.
void ExpectLimitedRate(DWORD presents, double span, float limit)
{
    // Two presents are the least that make a span. The ASSERT leaves only this function, so the
    // calling test goes on.
    ASSERT_GT(presents, 1u);
    std::printf("%u presents in %.3f s: %.1f a second (limit %.0f)\n", static_cast<unsigned>(presents), span,
                (presents - 1) / span, limit);
    // The first present can come late in its period and the last one early in its own, so n
    // presents may span little more than n - 2 periods. At a limit of 30, 45 presents need more
    // than 43 / 30 = 1.43 s.
    EXPECT_LE(static_cast<double>(presents), span * limit + 2.0);
}

// One line for each shown top-level window of the display: class, title, process, and whether
// it is minimised or in the foreground.
BOOL CALLBACK AddShownWindow(HWND hWnd, LPARAM lParam)
{
    // A minimised or foreground window is listed even when it is not visible, since it could be
    // what holds the player up. TRUE keeps the enumeration going.
    if (!IsWindowVisible(hWnd) && !IsIconic(hWnd) && hWnd != GetForegroundWindow())
        return TRUE;
    char className[128] = {}, title[128] = {}, line[400];
    GetClassNameA(hWnd, className, sizeof(className));
    GetWindowTextA(hWnd, title, sizeof(title));
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    std::snprintf(line, sizeof(line), "  %s \"%s\" process %u%s%s\n", className, title,
                  static_cast<unsigned>(processId), IsIconic(hWnd) ? " minimised" : "",
                  hWnd == GetForegroundWindow() ? " foreground" : "");
    *reinterpret_cast<std::string*>(lParam) += line;
    return TRUE;
}

std::string TopWindows()
{
    std::string text;
    // EnumWindows returns only after the last callback, so the address of the local string stays
    // valid all the while.
    EnumWindows(AddShownWindow, reinterpret_cast<LPARAM>(&text));
    return text;
}

// The test player, started as a process of its own in a fresh folder.
class CPlayerRun
{
public:
    // The whole run takes place in here: start, wait, exit code and log. Errors use ADD_FAILURE
    // because an ASSERT cannot return from a constructor. After a failed start m_ExitCode stays -1
    // and the log stays empty.
    CPlayerRun(const std::string& folder, const std::string& arguments)
    {
        char module[MAX_PATH];
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        std::string program = module;
        // The player is expected beside the test program. The + 1 keeps the backslash at the end
        // of the folder.
        program = program.substr(0, program.find_last_of('\\') + 1) + "TestPlayer.exe";

        // Fails when the folder is left from an earlier run, which does no harm, as the old files
        // are deleted next.
        CreateDirectoryA(folder.c_str(), nullptr);
        m_Folder = folder + "\\";
        // A file found after the run must come from this run, so what an earlier one may have left
        // is removed first.
        for (const char* name : {"player.log", "TestPlayer01.jpg", "TestPlayer02.jpg", "TestPlayer03.jpg"})
            DeleteFileA((m_Folder + name).c_str());

        // The quotes keep a program path with spaces in one piece. The log name has no folder, so
        // it lands in the current folder given to the process.
        std::string commandLine = "\"" + program + "\" " + arguments + " /log=player.log";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // CreateProcess takes the command line as a writable buffer, hence the address of the
        // string's own characters.
        if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                            &startup, &process))
        {
            ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
            return;
        }
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
        {
            // The windows are listed before the process is ended, while a box that blocks it is
            // still on the display.
            ADD_FAILURE() << "the player did not end within 2 minutes; the display's windows:\n" << TopWindows();
            TerminateProcess(process.hProcess, 99);
            // TerminateProcess only starts the end of the process, so its exit code of 99 is final
            // only after this wait.
            WaitForSingleObject(process.hProcess, 10000);
        }
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        m_ExitCode = static_cast<int>(exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        // The log file is written in text mode: its lines end with CR LF.
        for (const char c : ReadRunFile("player.log"))
        {
            if (c != '\r')
                m_Log += c;
        }
    }

    std::string ReadRunFile(const std::string& name) const { return ReadTestFile(m_Folder + name); }
    bool Logged(const std::string& text) const { return m_Log.find(text) != std::string::npos; }
    // A search that starts from an earlier npos finds nothing either. Searches can therefore be
    // chained, and one missing text makes the ones after it fail too.
    size_t Find(const std::string& text, size_t from = 0) const { return m_Log.find(text, from); }

    std::string m_Folder;
    int m_ExitCode = -1;
    std::string m_Log;
};

// A small device of the test program, to read pictures back.
class CPictureReader
{
public:
    CPictureReader()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "PictureReader";
        RegisterClassA(&windowClass);
        // The window is never shown. It is there only because the device needs one.
        m_hWnd = CreateWindowA("PictureReader", "", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = {};
        params.Windowed = TRUE;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.BackBufferWidth = 16;
        params.BackBufferHeight = 16;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = m_hWnd;
        // The result is not checked here: after a failure m_pDevice stays null and Read returns
        // false.
        m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, m_hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &m_pDevice);
    }
    ~CPictureReader()
    {
        if (m_pDevice)
            m_pDevice->Release();
        // Goes from the device to Direct3D and then to the window, the reverse of the order in
        // which they were made.
        m_pD3D->Release();
        DestroyWindow(m_hWnd);
    }

    // The colour at (x, y) of a picture file, with its size; false when unreadable.
    bool Read(const std::string& path, UINT x, UINT y, DWORD& colour, D3DXIMAGE_INFO& info)
    {
        if (!m_pDevice || FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
            return false;
        IDirect3DSurface9* pSurface = nullptr;
        // The scratch pool is not bound by the limits of the device and can be locked, so a
        // picture of screen size can be read through a 16x16 device.
        if (FAILED(m_pDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                          &pSurface, nullptr)))
            return false;
        bool bRead = false;
        // No filter and no colour key, so the pixels arrive as they are in the file.
        if (SUCCEEDED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE,
                                               0, nullptr)))
        {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            {
                // The pitch is in bytes and may be wider than the picture, so it is divided by the
                // 4 bytes of a pixel to step by rows. The mask drops the unused top byte.
                colour = static_cast<const DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
                pSurface->UnlockRect();
                bRead = true;
            }
        }
        pSurface->Release();
        return bRead;
    }

private:
    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
};

// Compares channel by channel, so a small error in one colour is not mistaken for a large one in
// the packed number.
void ExpectColourNear(DWORD expected, DWORD actual, int tolerance, const std::string& what)
{
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((expected >> shift) & 0xFF), static_cast<int>((actual >> shift) & 0xFF),
                    tolerance)
            << what << ": expected " << std::hex << expected << ", got " << actual;
}
}

TEST(D3DAppLoop, LimitedLoopStepsAndPresentsAtTheLimit)
{
    CLoopApp app("/windowed /quitafter=45");
    const size_t start = LogLength();
    EXPECT_EQ(0, RunApp(app));
    const std::string log = LogSince(start);

    EXPECT_EQ(45u, app.GetFrameCount());
    // Each frame is stepped right after a present: the steps follow the presents.
    EXPECT_GE(app.m_dwPresentsLetThrough + 1, app.GetFrameCount());
    // Together with the line above this allows one present either way: 44 to 46 presents for 45
    // frames.
    EXPECT_LE(app.m_dwPresentsLetThrough, app.GetFrameCount() + 1);
    ExpectLimitedRate(app.m_dwPresentsLetThrough, app.m_fLastPresentTime - app.m_fFirstPresentTime,
                      app.GetFrameRateLimit());
    // More than a second of frames: the rate was measured at least once.
    EXPECT_GT(app.GetFPS(), 0.0f);
    EXPECT_LE(app.GetFPS(), app.GetFrameRateLimit() + 1.0f);
    EXPECT_NE(std::string::npos, log.find("Release m_pd3dDevice\n"));
    EXPECT_NE(std::string::npos, log.find("FinalCleanup\n"));
    EXPECT_EQ(nullptr, app.GetDevice());
}

// Runs fullscreen and loses the device at frame 10. Each search begins where the one before it
// matched, so the log has to show the loss, the reset and the clean end in that order.
TEST(D3DAppLoop, LostFullscreenDeviceIsResetAndTheLoopGoesOn)
{
    CLoopApp app("/quitafter=40 /loseat=10");
    const size_t start = LogLength();
    EXPECT_EQ(0, RunApp(app));
    const std::string log = LogSince(start);

    EXPECT_GE(app.m_nSuccessfulResets, 1u) << log;
    // The frames lost with the device do not count, so the run still reaches its full number.
    EXPECT_EQ(40u, app.GetFrameCount());
    const size_t lost = log.find("Test application: deactivating in frame 10\n");
    ASSERT_NE(std::string::npos, lost) << log;
    const size_t reset = log.find("Test application: device reset after 10 frames\n", lost);
    EXPECT_NE(std::string::npos, reset) << log;
    // The application is told that it is active again before the reset is reported.
    EXPECT_LT(log.find("Test application: activating again\n", lost), reset);
    EXPECT_NE(std::string::npos, log.find("FinalCleanup\n", reset));
}

// The limit of 1000 frames is far away, so an end after 5 frames can only come from the failure.
TEST(D3DAppLoop, FailingFrameStepClosesTheWindow)
{
    CLoopApp app("/windowed /quitafter=1000");
    app.m_dwFailCooperativeAt = 5;
    const size_t start = LogLength();
    EXPECT_EQ(0, RunApp(app));
    const std::string log = LogSince(start);

    // The count reaches 5, the next check fails, and no further frame is stepped.
    EXPECT_EQ(5u, app.GetFrameCount());
    const size_t failed =
        log.find(std::string("TestCooperativeLevel FAILED: ") + GetDirectXErrorText(D3DERR_DRIVERINTERNALERROR) + "\n");
    ASSERT_NE(std::string::npos, failed) << log;
    EXPECT_NE(std::string::npos, log.find("FinalCleanup\n", failed));
}

// With a manager present the player leaves the power-off to it. Its own countdown has run out
// here, and still nothing may happen.
TEST(D3DAppLoop, UnsignalledManagerEventKeepsTheMonitorOn)
{
    CManagerEvents manager;
    CLoopApp app("/windowed /quitafter=20");
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    app.SetMonitorPowerOffTimeOutForTest(1);
    // Set after Create, whose power set-up would otherwise replace it. This is why the test does
    // not use RunApp.
    app.SetMonitorPowerOffRemainingForTest(-5.0f);
    const size_t start = LogLength();
    EXPECT_EQ(0, app.Run());
    app.ReleaseWindow();

    EXPECT_EQ(std::string::npos, LogSince(start).find("PM: sending SC_MONITORPOWER"));
    EXPECT_FALSE(app.IsMonitorOffByPlayer());
    EXPECT_EQ(0u, app.m_nMonitorOffBroadcasts);
    EXPECT_FALSE(CManagerEvents::IsSignalled(manager.m_hStop));
}

TEST(D3DAppLoop, SignalledManagerEventSwitchesTheMonitorOffUntilInput)
{
    CManagerEvents manager;
    CLoopApp app("/windowed /quitafter=20");
    app.m_bPressKeyWhenOff = true;
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    // Ten minutes are far more than 20 frames take, so only the event can switch the monitor off.
    app.SetMonitorPowerOffTimeOutForTest(600);
    // The event keeps its signal until the loop polls it, so it can be set before Run.
    SetEvent(manager.m_hPowerOff);
    const size_t start = LogLength();
    EXPECT_EQ(0, app.Run());
    app.ReleaseWindow();
    const std::string log = LogSince(start);

    const size_t signalled = log.find("PM: m_hMonitorPowerOffEvent is signaling\n");
    ASSERT_NE(std::string::npos, signalled) << log;
    const size_t off = log.find("PM: sending SC_MONITORPOWER\n", signalled);
    ASSERT_NE(std::string::npos, off);
    EXPECT_NE(std::string::npos, log.find("PM: monitor power on\n", off));
    // Starting one character behind the first match looks for a second one: the polled event is
    // used up and must not switch the monitor off again.
    EXPECT_EQ(std::string::npos, log.find("PM: sending SC_MONITORPOWER\n", off + 1));
    EXPECT_EQ(1u, app.m_nMonitorOffBroadcasts);
    // The two messages mark the two changes, 1 for switching off and 0 for the return after the
    // key.
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), app.m_UserMessages);
    EXPECT_EQ(std::vector<bool>{false}, app.m_MonitorPower);
    // Both signals are still there after the run because nobody else waits on these events.
    EXPECT_TRUE(CManagerEvents::IsSignalled(manager.m_hStop));
    EXPECT_TRUE(CManagerEvents::IsSignalled(manager.m_hStart));
    // Frames went on after the key.
    EXPECT_EQ(20u, app.GetFrameCount());
}

// No manager events exist in this test, so the player keeps the countdown itself. The system
// command switches the monitor off while the countdown still has its full time.
TEST(D3DAppLoop, OwnPowerOffCountdownAndTheMonitorPowerCommand)
{
    CLoopApp app("/windowed /quitafter=20");
    app.m_bPressKeyWhenOff = true;
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    app.SetMonitorPowerOffTimeOutForTest(600);
    app.SetMonitorPowerOffRemainingForTest(600.0f);
    // The value 2 in lParam asks for power off. The message waits in the queue until Run handles
    // it, so its log lines come after the start mark below.
    PostMessageA(app.GetMainWindow(), WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    const size_t start = LogLength();
    EXPECT_EQ(0, app.Run());
    app.ReleaseWindow();
    const std::string log = LogSince(start);

    const size_t command = log.find("SC_MONITORPOWER received.\n");
    ASSERT_NE(std::string::npos, command) << log;
    const size_t off = log.find("PM: sending SC_MONITORPOWER\n", command);
    ASSERT_NE(std::string::npos, off) << log;
    EXPECT_NE(std::string::npos, log.find("PM: monitor power on\n", off));
    EXPECT_EQ(1u, app.m_nMonitorOffBroadcasts);
    // The key started the 600-second countdown again.
    EXPECT_GT(app.GetMonitorPowerOffRemaining(), 590.0f);
}

// The same loop as in the limited test, but in a separate process, so all that can be checked is
// the exit code and the log.
TEST(D3DAppLoop, PlayerRunsLimitedAndEndsCleanly)
{
    const CPlayerRun run("normal", "/windowed /quitafter=45");
    EXPECT_EQ(0, run.m_ExitCode);
    const size_t device = run.Find("Using device: HAL");
    ASSERT_NE(std::string::npos, device) << run.m_Log;
    const size_t release = run.Find("Test application: releasing device objects\n", device);
    ASSERT_NE(std::string::npos, release) << run.m_Log;
    const size_t releaseDevice = run.Find("Release m_pd3dDevice\n", release);
    const size_t releaseD3D = run.Find("Release m_pD3D\n", releaseDevice);
    const size_t cleanup = run.Find("FinalCleanup\n", releaseD3D);
    EXPECT_NE(std::string::npos, releaseDevice);
    EXPECT_NE(std::string::npos, releaseD3D);
    EXPECT_NE(std::string::npos, cleanup);

    unsigned frames = 0, presents = 0, resets = 0, attempts = 0;
    double span = 0.0;
    const size_t stepped = run.Find(" frames stepped, ");
    ASSERT_NE(std::string::npos, stepped) << run.m_Log;
    // Searches backwards from the middle of the summary to the beginning of its line, since other
    // lines open with the same words.
    const size_t summary = run.m_Log.rfind("Test application: ", stepped);
    // The count is 5 only when every number was read, so a changed wording of the line fails here
    // and not with zeros further down.
    ASSERT_EQ(5, std::sscanf(run.m_Log.c_str() + summary,
                             "Test application: %u frames stepped, %u presents let through in %lf s, %u of %u",
                             &frames, &presents, &span, &resets, &attempts))
        << run.m_Log.substr(summary, 120);
    EXPECT_EQ(45u, frames);
    ExpectLimitedRate(presents, span, 30.0f);
}

TEST(D3DAppLoop, PlayerAnswersDeviceLoss)
{
    const CPlayerRun run("lost", "/quitafter=40 /loseat=10");
    EXPECT_EQ(0, run.m_ExitCode);
    EXPECT_TRUE(run.Logged("Using device: HAL")) << run.m_Log;
    const size_t reset = run.Find("Test application: device reset after 10 frames\n");
    EXPECT_NE(std::string::npos, reset) << run.m_Log;
    // The summary must come after the reset, so the 40 frames include those stepped on the new
    // device.
    EXPECT_NE(std::string::npos, run.Find("Test application: 40 frames stepped", reset));
    EXPECT_NE(std::string::npos, run.Find("FinalCleanup\n", reset));
}

// Two runs with the same arguments must give the same two pictures, byte for byte. That works only
// if nothing in them depends on the real time or date.
TEST(D3DAppLoop, TestingModeWritesTheSamePicturesEveryRun)
{
    const CPlayerRun first("testing1", "/TESTINGMODE=2,3,1");
    const CPlayerRun second("testing2", "/TESTINGMODE=2,3,1");
    for (const CPlayerRun* pRun : {&first, &second})
    {
        EXPECT_EQ(0, pRun->m_ExitCode);
        // The date is a fixed one in this mode, so the clock of the computer cannot change the
        // pictures.
        EXPECT_TRUE(pRun->Logged("Local date/time: 01.08.2022 01 01:35:25\n")) << pRun->m_Log;
        EXPECT_TRUE(pRun->Logged("FinalCleanup\n"));
        // Only two shots were asked for, so there must be no third picture.
        EXPECT_TRUE(pRun->ReadRunFile("TestPlayer03.jpg").empty());
    }

    CPictureReader reader;
    // 75 frames of 0.04 s before the first shot (3 s), 25 more before the second.
    const struct
    {
        const char* name;
        double sceneTime;
        // The frame being shot is not counted: the first shot is frame 75, at 75 * 0.04 = 3 s,
        // with 74 before it, and the second is frame 100 with 99 before it.
        DWORD framesBefore;
    } shots[] = {{"TestPlayer01.jpg", 3.0, 74}, {"TestPlayer02.jpg", 4.0, 99}};
    for (const auto& shot : shots)
    {
        const std::string picture = first.ReadRunFile(shot.name);
        ASSERT_FALSE(picture.empty()) << shot.name;
        // Compared inside EXPECT_TRUE, so a difference does not print two whole pictures into the
        // test output.
        EXPECT_TRUE(picture == second.ReadRunFile(shot.name)) << shot.name << " differs between two runs";

        DWORD colour = 0;
        D3DXIMAGE_INFO info = {};
        ASSERT_TRUE(reader.Read(first.m_Folder + shot.name, 8, 8, colour, info)) << shot.name;
        EXPECT_EQ(D3DXIFF_JPG, info.ImageFileFormat);
        EXPECT_EQ(static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)), info.Width);
        EXPECT_EQ(static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)), info.Height);
        // JPEG changes colours slightly, so each channel may be off by 3.
        ExpectColourNear(CTestApplication::FrameColour(shot.sceneTime, shot.framesBefore), colour, 3, shot.name);
    }
    // Guards against a scene that stands still, which would pass the comparison between the two
    // runs.
    EXPECT_FALSE(first.ReadRunFile("TestPlayer01.jpg") == first.ReadRunFile("TestPlayer02.jpg"));
}
