// Figures of the scene player for scripts/bench-player.sh, on the display's own mode (the script
// gives its Wine session a 1024 x 768 screen). It prints; it judges nothing.
//   PlayerBench.exe [/marks=<folder>]        the screen saver's run: the time from the process's
//       start to the first scene frame and the start-up phases of the log, the cost of 300 frames
//       with the frame limiter out of the way (the bench drives the product's own frame step and
//       presentation), draws and triangles, the committed private peak, our own CPU time a frame
//       (the main thread's, over 100 frames each finished before the next, so that it does not
//       wait for the renderer), then the time of every pass over 40 frames with the device
//       finished at each pass
//   PlayerBench.exe /pause [/sounds] [/marks=<folder>]    the wallpaper's run: 100 frames, then
//       the pause a starting screen saver asks for, through the main loop's own pause path,
//       held for 20 s between two marks (the script measures the CPU time between them); with
//       /sounds the sounds and the music play in the wallpaper
// At each mark (BenchMarks.h) the script reads the process's CPU time and resident peak.
#include "BenchMarks.h"
#include "CommittedMemoryWatch.h"
#include "PassSplit.h"
#include "VeskarondApp.h"

#include <Engine/D3DApplication/D3DEnumeration.h>
#include <Engine/Utils/SystemLibrary.h>

#include <CpuTime.h>
#include <TestDesktopWindows.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const int FRAMES = 300;
const int TIMED_FRAMES = 40;
const int CPU_FRAMES = 100;
const int WALLPAPER_FRAMES = 100;
const DWORD PAUSE_MILLISECONDS = 20000;
// The pause check runs once a second; a loaded machine may take a few more to get there.
const DWORD PAUSE_DEADLINE_MILLISECONDS = 15000;
const DWORD MEMORY_SAMPLE_MILLISECONDS = 200;

long long Counter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double Seconds(long long from, long long to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to - from) / static_cast<double>(frequency.QuadPart);
}

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

std::string SwitchValue(const std::string& line, const char* name)
{
    const size_t at = line.find(name);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + std::strlen(name);
    return line.substr(from, line.find(' ', from) - from);
}

// The process's creation as the log's local time of day, in milliseconds.
double ProcessStartOfDayMilliseconds()
{
    FILETIME created, exited, kernel, user, local;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    FileTimeToLocalFileTime(&created, &local);
    SYSTEMTIME time;
    FileTimeToSystemTime(&local, &time);
    return ((time.wHour * 60.0 + time.wMinute) * 60.0 + time.wSecond) * 1000.0 + time.wMilliseconds;
}

// The phases of the start-up as the player's log stamps them: the line that begins each one.
// A line met again starts its phase again (the adapter is asked twice today), unless the phase
// is made of many such lines.
const struct
{
    const char* line;
    const char* phase;
    bool bOnce;
} PHASE_LINES[] = {
    {"Reading m_Settings", "settings and the graphics quality", false},
    {"Multimedia timer resolution", "system facts", false},
    {"Monitor 0 found", "monitors and adapters", false},
    {"Adapter description", "adapter identifier and caps", false},
    {"Setting graphics quality", "video mode and formats", false},
    {"Using device:", "device made, loading screen", false},
    {"Loading scene...", "main pack", false},
    {"Init skybox", "sky box", false},
    {"Init cameras", "cameras and fog", false},
    {"Init units", "units", false},
    {"Init water", "water, flock, ships, materials, shadow volumes", false},
    {"Loading sound ", "sounds and music", true},
    {"Total video memory used", "loading's end", false},
};

void PrintPhases(const std::string& logPath, double firstFrameSeconds)
{
    std::ifstream log(logPath);
    if (!log)
    {
        std::printf("start-up phases: the log \"%s\" cannot be read\n", logPath.c_str());
        return;
    }
    const double start = ProcessStartOfDayMilliseconds();
    struct Phase
    {
        std::string name;
        double at;
    };
    std::vector<Phase> phases = {{"Wine's start of the process", 0.0}};
    std::vector<int> seen(sizeof(PHASE_LINES) / sizeof(PHASE_LINES[0]), 0);
    std::string line;
    bool bLogOpened = false;
    while (std::getline(log, line))
    {
        unsigned h, m, s, ms;
        if (line.size() < 16 || std::sscanf(line.c_str(), "%2u:%2u:%2u:%4u - ", &h, &m, &s, &ms) != 4)
            continue;
        double at = (((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms - start) / 1000.0;
        if (at < -43200.0)
            at += 86400.0;  // the run passed midnight
        // An older run's lines, should the log be kept.
        if (at < -1.0)
            continue;
        const std::string text = line.substr(16);
        bool bPhase = false;
        for (size_t i = 0; i < seen.size(); ++i)
        {
            if (text.compare(0, std::strlen(PHASE_LINES[i].line), PHASE_LINES[i].line) != 0 ||
                (seen[i] && PHASE_LINES[i].bOnce))
                continue;
            phases.push_back({std::string(PHASE_LINES[i].phase) + (seen[i]++ ? " (again)" : ""), at});
            bPhase = true;
        }
        if (!bLogOpened && !bPhase)
            phases.push_back({"the log opened", at});
        bLogOpened = true;
    }
    phases.push_back({"first scene frame", firstFrameSeconds});
    std::printf("start-up phases (seconds from the process's start, and each phase's length):\n");
    for (size_t i = 0; i + 1 < phases.size(); ++i)
        std::printf("  %6.2f %6.2f  %s\n", phases[i].at, phases[i + 1].at - phases[i].at, phases[i].name.c_str());
}

class CBenchApp : public CVeskarondApp
{
public:
    CBenchApp(bool bWallpaper, bool bWallpaperSounds)
        : CVeskarondApp(bWallpaper ? "/w" : ""), m_bWallpaperSounds(bWallpaperSounds)
    {
    }

    // The display's own mode, whatever the machine's settings say; the wallpaper's sounds as asked.
    HRESULT ReadSettings() override
    {
        const HRESULT hr = CVeskarondApp::ReadSettings();
        m_Settings.Get("UseDesktopRes") = NodeValue(1);
        m_Settings.Get("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_X8R8G8B8));
        m_Settings.Get("SoundsInWallpaper") = NodeValue(m_bWallpaperSounds ? 1 : 0);
        m_Settings.Get("MusicInWallpaper") = NodeValue(m_bWallpaperSounds ? 1 : 0);
        return hr;
    }

    // Wine answers that composition is off, which would send the wallpaper to the desktop
    // output's overlay, and Wine's DirectDraw has none: the child-window output of Windows 7 and
    // later serves. The pause path is the same for both.
    HRESULT CallDwmIsCompositionEnabled(BOOL* pbEnabled) override
    {
        *pbEnabled = m_bWallpaperMode ? TRUE : FALSE;
        return S_OK;
    }

    // Read from the watching thread while the main loop sets it.
    bool IsPausedNow() const { return __atomic_load_n(&m_bWallpaperPaused, __ATOMIC_ACQUIRE) != 0; }

    // The frame step and presentation of the main loop, without its limiter.
    void Frame()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        FrameStep();
        Present();
    }

    std::string LogFilePath() const { return GetLogFilePath(); }

    bool m_bWallpaperSounds;
};

// Frame costs in milliseconds, each frame's draws and triangles counted by the split.
struct FrameRun
{
    std::vector<double> ms;
    std::vector<double> draws, triangles;
};

FrameRun RunFrames(CBenchApp& app, CPassSplit& split, int frames)
{
    FrameRun run;
    for (int frame = 0; frame < frames; ++frame)
    {
        split.BeginFrame();
        const long long before = Counter();
        app.Frame();
        const long long after = Counter();
        split.EndFrame();
        run.ms.push_back(Seconds(before, after) * 1000.0);
        run.draws.push_back(split.GetFrameDraws());
        run.triangles.push_back(split.GetFrameTriangles());
    }
    return run;
}

// The main thread's CPU time a frame when it never waits for the renderer: each frame is
// finished, with a wait that sleeps, before the next begins.
double OwnCpuMilliseconds(CBenchApp& app, CPassSplit& split, int frames)
{
    split.FinishQuietly();
    const double before = ThreadCpuMilliseconds();
    for (int frame = 0; frame < frames; ++frame)
    {
        app.Frame();
        split.FinishQuietly();
    }
    return (ThreadCpuMilliseconds() - before) / frames;
}

// Creates the player; false (after saying so) when it did not start.
bool Start(CBenchApp& app, HINSTANCE hInstance)
{
    if (SUCCEEDED(app.Create(hInstance)) && app.GetDevice())
        return true;
    std::printf("the %s did not start\n", app.IsWallpaperMode() ? "wallpaper" : "player");
    app.ReleaseWindow();
    return false;
}

void PrintDevice(CBenchApp& app)
{
    std::printf("back buffer: %u x %u %s, graphics quality %d, water level %d%s\n",
                app.GetPresentParams().BackBufferWidth, app.GetPresentParams().BackBufferHeight,
                app.GetPresentParams().BackBufferFormat == D3DFMT_X8R8G8B8 ? "X8R8G8B8" : "(another format)",
                app.GetIntSetting("GraphicsQuality"), app.m_WaterLevel, app.IsWallpaperMode() ? ", wallpaper" : "");
}

int RunScreenSaver(HINSTANCE hInstance, const CBenchMarks& marks)
{
    CCommittedMemoryWatch memory(MEMORY_SAMPLE_MILLISECONDS);
    CBenchApp app(false, false);
    if (!Start(app, hInstance))
        return 1;
    CPassSplit& split = CPassSplit::Install(app.GetDevice());
    // The same shots at every run: the camera choice starts from the library's start state.
    std::srand(1);
    app.Frame();
    split.Finish();
    // From Windows's creation of the process: Wine's own start-up from the loader on is in it.
    const double firstFrame = MillisecondsSinceProcessStart() / 1000.0;

    marks.Mark("frames-begin");
    const FrameRun run = RunFrames(app, split, FRAMES);
    marks.Mark("frames-end");
    const SIZE_T peak = memory.GetPeak();

    // The key figures first, each with its figure first after the label.
    PrintDevice(app);
    std::printf("first scene frame: %.2f s\n", firstFrame);
    std::printf("frame median: %.1f ms (95th percentile %.1f ms, over %d frames)\n", Percentile(run.ms, 50),
                Percentile(run.ms, 95), FRAMES);
    std::printf("committed private peak: %.1f MB\n", static_cast<double>(peak) / 1048576.0);
    std::printf("\n");
    std::printf("draw calls per frame: median %.0f (fewest %.0f, most %.0f)\n", Percentile(run.draws, 50),
                Percentile(run.draws, 0), Percentile(run.draws, 100));
    std::printf("triangles per frame: median %.0f (fewest %.0f, most %.0f)\n", Percentile(run.triangles, 50),
                Percentile(run.triangles, 0), Percentile(run.triangles, 100));
    PrintPhases(app.LogFilePath(), firstFrame);
    std::printf("our own CPU per frame: %.1f ms (the main thread over %d frames, each finished before the next; "
                "Wine's Direct3D calls on it included)\n",
                OwnCpuMilliseconds(app, split, CPU_FRAMES), CPU_FRAMES);
    std::fflush(stdout);

    split.SetTimed(true);
    RunFrames(app, split, TIMED_FRAMES);
    split.SetTimed(false);
    split.PrintTimedFrames(stdout);
    memory.Stop();
    std::printf("committed private peak over the whole run: %.1f MB\n",
                static_cast<double>(memory.GetPeak()) / 1048576.0);
    std::fflush(stdout);
    marks.Mark("end");
    app.ReleaseWindow();
    return 0;
}

struct PauseWatch
{
    CBenchApp* pApp;
    const CBenchMarks* pMarks;
    bool bPaused = false;
    bool bMarked = false;
};

// While the main loop runs: waits for the pause to be taken, holds it between the two marks,
// then ends the wallpaper as a newer instance would, through its quit event.
DWORD WINAPI WatchPause(void* pData)
{
    PauseWatch& watch = *static_cast<PauseWatch*>(pData);
    const DWORD start = GetTickCount();
    while (!watch.pApp->IsPausedNow() &&
           GetTickCount() - start < PAUSE_DEADLINE_MILLISECONDS)
        Sleep(10);
    watch.bPaused = watch.pApp->IsPausedNow();
    if (watch.bPaused)
    {
        watch.bMarked = watch.pMarks->Mark("pause-begin");
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, PAUSE_MILLISECONDS);
        CloseHandle(never);
        watch.bMarked = watch.pMarks->Mark("pause-end") && watch.bMarked;
    }
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, CScreensaverApp::WALLPAPER_QUIT_EVENT);
    if (quit)
    {
        SetEvent(quit);
        CloseHandle(quit);
    }
    return 0;
}

int RunWallpaperPause(HINSTANCE hInstance, bool bSounds, const CBenchMarks& marks)
{
    // Wine has no shell: the desktop's windows that the wallpaper joins are made here.
    CTestDesktopWindows desktop(CTestDesktopWindows::ICONS_IN_WORKERW);
    CBenchApp app(true, bSounds);
    if (!Start(app, hInstance))
        return 1;
    CPassSplit& split = CPassSplit::Install(app.GetDevice());
    std::srand(1);
    const FrameRun run = RunFrames(app, split, WALLPAPER_FRAMES);
    PrintDevice(app);
    std::printf("wallpaper frame median: %.1f ms (over %d frames)\n", Percentile(run.ms, 50), WALLPAPER_FRAMES);

    // A starting screen saver: its mutex, held while it runs, and the wallpaper's pause event.
    HANDLE screenSaver = CreateMutexA(nullptr, FALSE, CScreensaverApp::SCREENSAVER_MUTEX);
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, CScreensaverApp::WALLPAPER_PAUSE_EVENT);
    if (pause)
    {
        SetEvent(pause);
        CloseHandle(pause);
    }
    PauseWatch watch = {&app, &marks};
    HANDLE watcher = CreateThread(nullptr, 0, WatchPause, &watch, 0, nullptr);
    app.Run();
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    if (screenSaver)
        CloseHandle(screenSaver);
    if (!watch.bPaused)
        std::printf("the wallpaper did not pause within %u s\n", static_cast<unsigned>(PAUSE_DEADLINE_MILLISECONDS / 1000));
    else
        std::printf("paused for %u s%s\n", static_cast<unsigned>(PAUSE_MILLISECONDS / 1000),
                    watch.bMarked ? "" : " (the script did not answer at a mark)");
    std::fflush(stdout);
    app.ReleaseWindow();
    return watch.bPaused ? 0 : 1;
}
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    RestrictLibrarySearch();
    const std::string line = commandLine ? commandLine : "";
    const CBenchMarks marks(SwitchValue(line, "/marks="));
    if (line.find("/pause") != std::string::npos)
        return RunWallpaperPause(hInstance, line.find("/sounds") != std::string::npos, marks);
    return RunScreenSaver(hInstance, marks);
}
