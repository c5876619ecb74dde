// The framework object without a device: switches, defaults, the manager's events,
// the window messages' rules, the frame limiter on the fixed-step clock and the
// loop's analytics and sleep ticks. The testing switch of the first test turns on
// the debug clock for the whole program, so every clock here steps when told.
#include "TestApplication.h"
#include "TestLog.h"

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The order is an index shared with CManagerEvents: 0 stop, 1 start, 2 restart, 3 monitor power
// off.
const char* const EVENT_NAMES[4] = {"Quarrydyne screensaver manager event stop timer",
                                    "Quarrydyne screensaver manager event start timer",
                                    "Quarrydyne screensaver manager event restart timer",
                                    "Quarrydyne screensaver manager event monitor power off"};

// The screen-saver manager program: it owns the four events.
class CManagerEvents
{
public:
    CManagerEvents()
    {
        // The events are auto-reset and start unsignalled. An application opens them in its
        // constructor, so a test must create this object before the application.
        for (int i = 0; i < 4; ++i)
            m_hEvents[i] = CreateEventA(nullptr, FALSE, FALSE, EVENT_NAMES[i]);
    }
    ~CManagerEvents()
    {
        // A named event disappears with its last handle, so closing them here keeps one test's
        // events from being found by the next.
        for (HANDLE hEvent : m_hEvents)
            CloseHandle(hEvent);
    }
    // The zero timeout makes this a poll, but a successful wait also resets the event. Each call
    // therefore tells whether it was set since the previous call, and asking twice about one
    // signal gives true, then false.
    bool IsSignalled(int index) const { return WaitForSingleObject(m_hEvents[index], 0) == WAIT_OBJECT_0; }

    HANDLE m_hEvents[4];
};

// Records what the framework tells the product.
class CProbeApp : public CTestApplication
{
public:
    explicit CProbeApp(const char* commandLine = "") : CTestApplication(commandLine) {}

    void OnMonitorPower(bool bOn) override { m_MonitorPower.push_back(bOn); }
    // Stands in for CTestApplication::OnIdle, so no planned activation happens here. Pass n moves
    // the global clock to the nth entry of m_IdleTimes; passes beyond the list leave the clock
    // alone. The quit code 7 is what Run hands back, which lets a test recognise its own ending.
    void OnIdle() override
    {
        ++m_nIdlePasses;
        if (m_nIdlePasses <= m_IdleTimes.size())
            m_pGlobalTimer->SetTime(m_IdleTimes[m_nIdlePasses - 1]);
        if (m_nIdlePasses >= m_nQuitAfterPasses)
            PostQuitMessage(7);
    }
    void SendAnalyticsEvent(const char* eventName) override { m_Sent.push_back(eventName); }
    // The prefix keeps screen views apart from events in the one list, so a test can check the
    // order of both kinds together.
    void SendAnalyticsScreenView(const std::string& screen) override { m_Sent.push_back("screen:" + screen); }

    using CD3DApplication::OnUserActivity;

    std::vector<bool> m_MonitorPower;
    std::vector<float> m_IdleTimes;
    std::vector<std::string> m_Sent;
    size_t m_nIdlePasses = 0;
    size_t m_nQuitAfterPasses = 1;
};

LPARAM Position(int x, int y)
{
    // Going through short and WORD keeps the low 16 bits of a negative coordinate: -5 becomes
    // 0xFFFB, and its sign bits do not spill into the other half.
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}
}

TEST(D3DApp, TestingSwitchAnywhereInTheCommandLine)
{
    struct Case
    {
        const char* commandLine;
        bool bOn;
        int shots, firstDelay, interval;
    };
    // The switch is case-sensitive and needs three unsigned numbers with commas between them, but
    // no blanks around it. Numbers too large stop at INT_MAX: 4294967296 must not wrap to 0. An
    // incomplete switch is passed over and the search goes on, so the line with two of them yields
    // 3,4,5.
    const Case cases[] = {
        {"player.exe /s /TESTINGMODE=3,10,5 /x", true, 3, 10, 5},
        {"/TESTINGMODE=2,3,1", true, 2, 3, 1},
        {"xx/TESTINGMODE=007,0,12yy", true, 7, 0, 12},
        {"/TESTINGMODE=3,10", false, 0, 0, 0},
        {"/testingmode=3,10,5", false, 0, 0, 0},
        {"/TESTINGMODE=3,-1,5", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"/TESTINGMODE=99999999999,4294967296,1", true, INT_MAX, INT_MAX, 1},
        {"/TESTINGMODE=1,2 /TESTINGMODE=3,4,5", true, 3, 4, 5},
        {"/TESTINGMODE=,1,2", false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        CD3DApplication app(c.commandLine);
        EXPECT_EQ(c.bOn, app.m_bTestingMode) << c.commandLine;
        EXPECT_EQ(c.shots, app.m_nTestShots) << c.commandLine;
        EXPECT_EQ(c.firstDelay, app.m_nTestFirstDelay) << c.commandLine;
        EXPECT_EQ(c.interval, app.m_nTestInterval) << c.commandLine;
    }
    // The applications of the loop are gone by now, so this shows that the debug clock outlives
    // the object that turned it on.
    EXPECT_EQ(1, IsDebugTimerMode());

    // The longest command lines: 8000 digits, and the switch at the end of 32767 characters.
    const std::string digits = "/TESTINGMODE=" + std::string(8000, '7') + ",1,2";
    // 32748 fillers and the 18 characters of the switch make 32766, and the terminating zero
    // brings the buffer to 32767.
    const std::string longLine = std::string(32767 - 19, 'x') + "/TESTINGMODE=4,5,6";
    for (const std::string& line : {digits, longLine})
    {
        CD3DApplication app(line.c_str());
        EXPECT_TRUE(app.m_bTestingMode);
        EXPECT_EQ(line == digits ? INT_MAX : 4, app.m_nTestShots);
        EXPECT_EQ(line == digits ? 1 : 5, app.m_nTestFirstDelay);
        EXPECT_EQ(line == digits ? 2 : 6, app.m_nTestInterval);
    }
}

TEST(D3DApp, TestingModeClockStepsByAFixedAmount)
{
    CD3DApplication app("/TESTINGMODE=1,1,1");
    app.m_pGlobalTimer->SetTime(0.0f);
    app.m_pGlobalTimer->Update();
    EXPECT_FLOAT_EQ(0.01f, static_cast<float>(app.m_pGlobalTimer->GetTime()));
    // What the testing mode sets: 25 frames are one second.
    app.m_pGlobalTimer->SetSpeed(0.04f);
    // 25 steps of 0.04 s add 1 s to the 0.01 s already on the clock. The tolerance allows for
    // rounding that builds up over the additions.
    for (int i = 0; i < 25; ++i)
        app.m_pGlobalTimer->Update();
    EXPECT_NEAR(1.01, app.m_pGlobalTimer->GetTime(), 1e-5);
}

TEST(D3DApp, ConstructionDefaultsAndHookDefaults)
{
    CD3DApplication app("");
    // The constructor publishes the object in the global pointer, without waiting for Create.
    EXPECT_EQ(&app, g_pD3DApp);
    EXPECT_FLOAT_EQ(30.0f, app.m_fRefreshRate);
    EXPECT_FLOAT_EQ(100000.0f, app.m_fFrameRateLimit);
    EXPECT_TRUE(app.m_bVSync);
    EXPECT_EQ(1u, app.m_dwMultisampleQuality);
    EXPECT_TRUE(app.m_bMultiMonitor);
    // -1 means that the video memory has not been asked for yet, as opposed to 0 for a failed
    // query.
    EXPECT_EQ(-1, app.m_nVideoMemory);
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_EQ(400u, app.m_dwCreationWidth);
    EXPECT_EQ(300u, app.m_dwCreationHeight);
    EXPECT_EQ("D3D9 Application", app.m_strWindowTitle);
    EXPECT_TRUE(app.m_bUseDepthBuffer);
    EXPECT_EQ(16u, app.m_dwMinDepthBits);
    EXPECT_TRUE(app.m_bHWVertexProcessingNeedsShaders);
    EXPECT_FLOAT_EQ(1.0f, app.m_fFadeLevel);
    EXPECT_EQ(0u, app.m_dwNumMonitors);
    EXPECT_EQ(0u, app.m_dwNumAdapters);
    EXPECT_NE(nullptr, app.m_pGlobalTimer);
    EXPECT_NE(nullptr, app.m_pAppTimer);
    EXPECT_EQ("Undefined", app.GetProductName());
    EXPECT_EQ("Undefined", app.GetResourceName());
    EXPECT_EQ("0.0.0", app.GetVersion());
    EXPECT_EQ("en", app.DetectLanguage());
    EXPECT_EQ("", app.GetBuildHash());
    EXPECT_EQ("Not enough memory.", app.GetText("Not enough memory."));
}

TEST(D3DApp, WithoutTheManagerProgramNoEventIsOpenedOrMade)
{
    {
        // The inner block destroys the application before the names are looked up, so a handle it
        // still held cannot keep an event alive. The test needs a machine on which no manager
        // program is running.
        CD3DApplication app("");
        EXPECT_EQ(nullptr, app.m_hMonitorPowerTimerStopEvent);
        EXPECT_EQ(nullptr, app.m_hMonitorPowerTimerStartEvent);
        EXPECT_EQ(nullptr, app.m_hMonitorPowerTimerRestartEvent);
        EXPECT_EQ(nullptr, app.m_hMonitorPowerOffEvent);
        // Activity with no events sets nothing and must not fail.
        app.MsgProc(nullptr, WM_KEYDOWN, 'A', 0);
    }
    for (const char* name : EVENT_NAMES)
    {
        // OpenEventA never creates anything, so a handle here can only mean that the event already
        // existed.
        const HANDLE hEvent = OpenEventA(SYNCHRONIZE, FALSE, name);
        EXPECT_EQ(nullptr, hEvent) << name << " exists after the player ran";
        if (hEvent)
            CloseHandle(hEvent);
    }
}

TEST(D3DApp, TheManagersEventsAreOpenedWithTheirOwnRights)
{
    CManagerEvents manager;
    CD3DApplication app("");
    ASSERT_NE(nullptr, app.m_hMonitorPowerTimerStopEvent);
    ASSERT_NE(nullptr, app.m_hMonitorPowerTimerStartEvent);
    ASSERT_NE(nullptr, app.m_hMonitorPowerTimerRestartEvent);
    ASSERT_NE(nullptr, app.m_hMonitorPowerOffEvent);

    EXPECT_TRUE(SetEvent(app.m_hMonitorPowerTimerStopEvent));
    EXPECT_TRUE(manager.IsSignalled(0));
    // The power-off event is only polled: it may be waited on but not set.
    EXPECT_FALSE(SetEvent(app.m_hMonitorPowerOffEvent));
    // Set through the manager's own handle, which has full rights; the application's handle then
    // only has to see it.
    SetEvent(manager.m_hEvents[3]);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(app.m_hMonitorPowerOffEvent, 0));
}

TEST(D3DApp, VideoMemoryIsTheControllersAnswerElseDirectDrawsAskedOnce)
{
    class CMemoryApp : public CTestApplication
    {
    public:
        CMemoryApp() : CTestApplication("") {}
        unsigned m_uDirectDraw = 0;
        unsigned m_nQueries = 0;

    protected:
        // Replaces the DirectDraw query with a chosen answer and counts the calls, so the test can
        // tell a remembered value from a repeated query.
        unsigned QueryDirectDrawVideoMemory() override
        {
            ++m_nQueries;
            return m_uDirectDraw;
        }
    };
    struct Case
    {
        const char* what;
        int controller;   // the window creation's cache: -1 not asked, 0 its query failed
        unsigned directDraw, expected, queries;
    };
    // Only -1 and 0 lead to DirectDraw. 0x80000000 is negative as an int, so a check for values
    // below zero would wrongly drop the controller's answer. In the last row the answer 0 must be
    // remembered too: three calls, one query.
    const Case cases[] = {
        {"no controller query yet", -1, 256u << 20, 256u << 20, 1},
        {"the controller query failed", 0, 256u << 20, 256u << 20, 1},
        {"the controller answered", 12345, 256u << 20, 12345, 0},
        {"4 GB and more read as the controller's 32 bits", static_cast<int>(0x80000000u), 5, 0x80000000u, 0},
        {"DirectDraw cannot tell either", -1, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        CMemoryApp app;
        app.m_nVideoMemory = c.controller;
        app.m_uDirectDraw = c.directDraw;
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(c.expected, app.GetTotalVideoMemory()) << c.what;
        EXPECT_EQ(c.queries, app.m_nQueries) << c.what;
    }

    // DirectDraw's total stands in until the controller answers, then the controller's counts.
    CMemoryApp app;
    app.m_uDirectDraw = 64u << 20;
    EXPECT_EQ(64u << 20, app.GetTotalVideoMemory());
    app.m_nVideoMemory = 128 << 20;
    EXPECT_EQ(128u << 20, app.GetTotalVideoMemory());
    // Going back to a failed controller query brings up the 64 MB remembered from the first call,
    // without a second query.
    app.m_nVideoMemory = 0;
    EXPECT_EQ(64u << 20, app.GetTotalVideoMemory());
    EXPECT_EQ(1u, app.m_nQueries);
}

TEST(D3DApp, IsDigitString)
{
    const struct
    {
        const char* text;
        bool bDigits;
    } cases[] = {{"0", true}, {"1234567890", true}, {"", false}, {nullptr, false},
                 {"12a", false}, {" 12", false}, {"-1", false}, {"1.5", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bDigits, IsDigitString(c.text)) << (c.text ? c.text : "(null)");
}

TEST(D3DApp, FrameRateLimitFollowsTheRefreshRate)
{
    const struct
    {
        // In this table the rates divisible by 25, with 0 among them, give 25 frames a second and
        // the others 30. 144 and 59 show that the limit need not divide the refresh rate.
        DWORD refresh;
        float limit;
    } cases[] = {{50, 25}, {75, 25}, {100, 25}, {25, 25}, {0, 25}, {60, 30}, {144, 30}, {30, 30}, {59, 30}, {120, 30}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.limit, CD3DApplication::GetFrameRateLimitForRefreshRate(c.refresh)) << c.refresh << " Hz";
}

TEST(D3DApp, FrameLimiterKeepsItsGridWhenAFrameIsLate)
{
    CD3DApplication app("/TESTINGMODE=1,1,1");
    CTimer* pClock = app.m_pGlobalTimer;
    // The interval of 0.0625 s is exact in binary, so rounding does not blur the grid points.
    app.m_fFrameRateLimit = 16.0f; // one frame every 62.5 ms
    pClock->SetTime(0.0f);
    // The first call finds no frame due; the grid starts at 0 with points at 62.5, 125, 187.5 ms
    // and so on.
    EXPECT_FALSE(app.IsFrameDue());

    const struct
    {
        float time;
        bool bDue;
    } steps[] = {
        {0.050f, false},
        {0.100f, true},  // 37.5 ms late
        {0.120f, false},
        {0.130f, true},  // on the grid again (125 ms), not 62.5 ms after the late frame
        {0.180f, false},
        {0.190f, true},  // 187.5 ms
        {0.520f, true},  // far behind: one frame, not the missed ones
        {0.521f, false},
        {0.560f, false},
        {0.566f, true},  // the next grid point after 0.52 s is 562.5 ms
    };
    for (const auto& step : steps)
    {
        // The answer at 0.520 s uses up the points from 250 to 500 ms at once. Repaying them one
        // by one would make 0.521 s due as well.
        pClock->SetTime(step.time);
        EXPECT_EQ(step.bDue, app.IsFrameDue()) << "at " << step.time << " s";
    }
}

TEST(D3DApp, FrameLimitOfZeroOrLessNeverFreezesTheLoop)
{
    // NaN fails every comparison, so a plain test for zero or less would let it through; infinity
    // would make the interval 0.
    const float limits[] = {0.0f, -25.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (const float limit : limits)
    {
        CD3DApplication app("/TESTINGMODE=1,1,1");
        app.m_fFrameRateLimit = limit;
        app.m_fRefreshRate = 60.0f; // the rule gives 30 frames a second
        // At 30 frames a second the interval is 33.3 ms: 20 ms after the start is too early, 40 ms
        // is past the first point and 80 ms past the second.
        app.m_pGlobalTimer->SetTime(10.0f);
        EXPECT_FALSE(app.IsFrameDue()) << limit;
        app.m_pGlobalTimer->SetTime(10.020f);
        EXPECT_FALSE(app.IsFrameDue()) << limit;
        app.m_pGlobalTimer->SetTime(10.040f);
        EXPECT_TRUE(app.IsFrameDue()) << limit;
        app.m_pGlobalTimer->SetTime(10.080f);
        EXPECT_TRUE(app.IsFrameDue()) << limit;
    }
}

TEST(D3DApp, MouseMoveAtTheSamePlaceAndTheFirstMoveAreNoActivity)
{
    CManagerEvents manager;
    CD3DApplication app("");
    app.m_nIdleTimeOut = 600;
    app.m_nMonitorPowerOffTimeOut = 300;
    // Tells whether both countdowns were put back to their full timeouts, then overwrites them
    // with 1 and 2 so that the next message starts from values no restart would leave. It must be
    // called exactly once after each message.
    auto countdownsRestarted = [&app]() {
        const bool bRestarted = app.m_fIdleRemaining == 600.0f && app.m_fMonitorPowerOffRemaining == 300.0f;
        app.m_fIdleRemaining = 1.0f;
        app.m_fMonitorPowerOffRemaining = 2.0f;
        return bRestarted;
    };
    // Called only to put the marker values in place before the first move; the result does not
    // matter.
    countdownsRestarted();

    const struct
    {
        int x, y;
        bool bActivity;
    } moves[] = {
        {100, 200, false}, // the first one only records
        {100, 200, false}, // same place
        {101, 200, true},
        {101, 200, false},
        {101, 199, true},
        {-5, -7, true},    // signed coordinates of a second monitor left of the first
        {-5, -7, false},
    };
    for (const auto& move : moves)
    {
        app.MsgProc(nullptr, WM_MOUSEMOVE, 0, Position(move.x, move.y));
        EXPECT_EQ(move.bActivity, countdownsRestarted()) << move.x << "," << move.y;
        // The poll also resets the event, so a signal from one move cannot be taken for the next.
        EXPECT_EQ(move.bActivity, manager.IsSignalled(2)) << "restart event at " << move.x << "," << move.y;
    }

    for (const UINT message : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
    {
        app.MsgProc(nullptr, message, 0, 0);
        EXPECT_TRUE(countdownsRestarted()) << message;
        EXPECT_TRUE(manager.IsSignalled(2)) << message;
    }
    // Nothing above polled the start event, and an auto-reset event stays set until a wait takes
    // it, so this one check covers every message sent before.
    EXPECT_FALSE(manager.IsSignalled(1));
}

TEST(D3DApp, InputAfterThePlayerSwitchedTheMonitorOffTurnsItOn)
{
    CManagerEvents manager;
    CD3DApplication app("");
    app.m_bMonitorOffByPlayer = true;
    app.m_bActive = false;
    const size_t start = LogLength();

    app.MsgProc(nullptr, WM_RBUTTONDOWN, 0, 0);

    EXPECT_NE(std::string::npos, LogSince(start).find("PM: monitor power on\n"));
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(app.m_bMonitorOffByPlayer);
    // Input that wakes the monitor starts the manager's timer; the restart event is for activity
    // while the monitor is on.
    EXPECT_TRUE(manager.IsSignalled(1));
    EXPECT_FALSE(manager.IsSignalled(2));
}

TEST(D3DApp, MonitorPowerCommandEndsThePowerOffCountdown)
{
    CD3DApplication app("");
    app.m_fMonitorPowerOffRemaining = 500.0f;
    const size_t start = LogLength();
    app.MsgProc(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    // Cuts the log line's prefix up to the first " - " and compares all the rest, so a second
    // message after this one would fail the test too.
    EXPECT_EQ("SC_MONITORPOWER received.\n", LogSince(start).substr(LogSince(start).find(" - ") + 3));
    // -1 marks a countdown that is not running; 0 would be one that has just run out.
    EXPECT_FLOAT_EQ(-1.0f, app.m_fMonitorPowerOffRemaining);
}

TEST(D3DApp, PowerBroadcasts)
{
    CProbeApp app;
    // TRUE grants the request to suspend; the framework does not block it.
    EXPECT_EQ(TRUE, app.MsgProc(nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));

    struct
    {
        // The header declares a single byte of Data, while the setting carries a DWORD. The bytes
        // after it give the copy below room.
        POWERBROADCAST_SETTING header;
        BYTE rest[3];
    } setting = {};
    setting.header.PowerSetting = GUID_MONITOR_POWER_ON;
    setting.header.DataLength = sizeof(DWORD);
    auto send = [&](DWORD data) {
        std::memcpy(setting.header.Data, &data, sizeof(data));
        app.MsgProc(nullptr, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    };

    app.m_bActive = true;
    const size_t start = LogLength();
    send(0);
    send(0); // already off: nothing more
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bActive);
    send(1);
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bActive);
    // Three messages but two calls of the hook: the repeated off message changes nothing and is
    // not reported.
    EXPECT_EQ((std::vector<bool>{false, true}), app.m_MonitorPower);
    const std::string log = LogSince(start);
    const size_t off = log.find("PBT_POWERSETTINGCHANGE received: Monitor Off\n");
    ASSERT_NE(std::string::npos, off);
    // The search begins behind the first match, so it finds only a second off message.
    EXPECT_EQ(std::string::npos, log.find("Monitor Off", off + std::strlen("PBT_POWERSETTINGCHANGE received: Monitor Off")));
    EXPECT_NE(std::string::npos, log.find("PBT_POWERSETTINGCHANGE received: Monitor On\n", off));
}

TEST(D3DApp, FullscreenWindowKeepsItsPlaceAndSize)
{
    CD3DApplication app("");
    app.m_bWindowed = false;
    // The answer 1 says that the command was dealt with, so default handling cannot move or resize
    // the window or open its menu.
    EXPECT_EQ(1, app.MsgProc(nullptr, WM_SYSCOMMAND, SC_MOVE, 0));
    EXPECT_EQ(1, app.MsgProc(nullptr, WM_SYSCOMMAND, SC_SIZE, 0));
    EXPECT_EQ(1, app.MsgProc(nullptr, WM_SYSCOMMAND, SC_KEYMENU, 0));
    // Every point counts as client area, which leaves no caption or border to drag.
    EXPECT_EQ(HTCLIENT, app.MsgProc(nullptr, WM_NCHITTEST, 0, 0));
}

TEST(D3DApp, AnalyticsEventEveryFiveMinutesAndAScreenViewAfterAGap)
{
    CProbeApp app("/TESTINGMODE=1,1,1");
    app.m_bTestingMode = false; // the normal loop on the fixed-step clock
    // The loop only asks whether a client exists and hands the sends to the hooks.
    app.m_pAnalytics = std::shared_ptr<GoogleAnalytics4>(reinterpret_cast<GoogleAnalytics4*>(&app),
                                                         [](GoogleAnalytics4*) {});
    app.m_strAnalyticsScreen = "Veskarond/Screensaver";
    // 299 s is still too early; 301 s sends the first event and 602 s, another 301 s on, the
    // second. The jump of 1898 s to 2500 s counts as a gap and sends the screen view instead of an
    // event. 2700 s adds nothing.
    app.m_IdleTimes = {0.0f, 299.0f, 301.0f, 400.0f, 602.0f, 2500.0f, 2700.0f};
    app.m_nQuitAfterPasses = app.m_IdleTimes.size();
    app.m_pGlobalTimer->SetTime(0.0f);
    app.m_pAppTimer->SetTime(0.0f);

    EXPECT_EQ(7, app.Run());
    EXPECT_EQ((std::vector<std::string>{"supportSession", "supportSession", "screen:Veskarond/Screensaver"}),
              app.m_Sent);
}

TEST(D3DApp, SleepCountdownClosesThePlayerAndNeverReachesTheMachine)
{
    // The power overrides inherited from CTestApplication matter here: they answer the sleep calls
    // in place of the system.
    CProbeApp app;
    app.m_nIdleTimeOut = 1;
    // Nearly run out, so that the countdown ends within the four passes.
    app.m_fIdleRemaining = 0.05f;
    app.m_nQuitAfterPasses = 4; // each pass without a device waits 100 ms
    const size_t start = LogLength();

    app.Run();

    const std::string log = LogSince(start);
    const size_t suspend = log.find("PM: executing SetSuspendState\n");
    ASSERT_NE(std::string::npos, suspend);
    // Each search starts at the previous match, which proves the order: the suspend call is tried
    // first, and its refusal leads to the second call. Code 50 is ERROR_NOT_SUPPORTED, set by the
    // overrides.
    const size_t suspendFailed = log.find("PM: SetSuspendState call failed! Error code: 50\n", suspend);
    ASSERT_NE(std::string::npos, suspendFailed);
    EXPECT_NE(std::string::npos, log.find("PM: SetSystemPowerState call failed! Error code: 50\n", suspendFailed));
    // The passes left after the countdown must not ask again; the idle timeout is 0 by then, so no
    // new countdown follows.
    EXPECT_EQ(1u, app.m_nSuspendRequests);
    EXPECT_EQ(0, app.m_nIdleTimeOut);
    EXPECT_FALSE(app.m_bActive);
}
