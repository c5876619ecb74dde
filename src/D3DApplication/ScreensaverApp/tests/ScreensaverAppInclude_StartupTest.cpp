// Start-up rules of the screen saver between real processes of the test screen saver: one
// instance per run mode (the newer wins), the wallpaper's pause event, "/SHOWNORES", the log
// file's folder and its switch, and a close while loading.
#include "ScreensaverTestRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace ScreensaverTestRegistry;

namespace
{
const char* const PLAYER = "..\\ScreensaverTestPlayer.exe";
const char* const LOG_NAME = "Veskarond Test.log";
// A run's start, load and end on a busy machine (beside a parallel build a start alone took 26 s).
const DWORD RUN_MILLISECONDS = 120000;

class ScreensaverStartupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_strFolder = folder;
        DeleteProductKey();
        SetValue(QUARRYDYNE_KEY, "LogsRootDir", m_strFolder);
        DeleteValue(QUARRYDYNE_KEY, "DisableLogging");
        DeleteFileA(LOG_NAME);
    }

    void TearDown() override
    {
        for (PROCESS_INFORMATION& process : m_Processes)
        {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        DeleteValue(QUARRYDYNE_KEY, "LogsRootDir");
        DeleteValue(QUARRYDYNE_KEY, "DisableLogging");
        DeleteProductKey();
    }

    // Index of the started player in m_Processes.
    size_t Start(const std::string& switches)
    {
        std::string commandLine = std::string("\"") + PLAYER + "\" " + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
            << commandLine;
        m_Processes.push_back(process);
        return m_Processes.size() - 1;
    }

    // The exit code, or STILL_ACTIVE when the process has not ended in time.
    DWORD WaitForExit(size_t index, DWORD milliseconds)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(m_Processes[index].hProcess, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_Processes[index].hProcess, &code);
        return code;
    }

    // Waits until the text shows in the log file (the players write it as they go).
    bool WaitForLog(const std::string& path, const std::string& text, DWORD milliseconds)
    {
        for (DWORD waited = 0; waited < milliseconds; waited += 100)
        {
            if (ReadTestFile(path).find(text) != std::string::npos)
                return true;
            Sleep(100);
        }
        return false;
    }

    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::string m_strFolder;
    std::vector<PROCESS_INFORMATION> m_Processes;
};

TEST_F(ScreensaverStartupTest, SecondScreenSaverMakesTheFirstQuit)
{
    const size_t first = Start("/inwindow /loadsteps=2");
    ASSERT_TRUE(WaitForLog(LOG_NAME, "Test screen saver: scene loaded", RUN_MILLISECONDS));
    const size_t second = Start("/inwindow /loadsteps=2");
    // The first ends on its quit event, or, when it takes longer than a second to close on a
    // loaded machine, the second ends it with exit code 9.
    const DWORD firstExit = WaitForExit(first, RUN_MILLISECONDS);
    EXPECT_TRUE(firstExit == 0 || firstExit == 9) << firstExit;
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), WaitForExit(second, 2000));

    // The quit event of the screen-saver mode ends the survivor too.
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quarrydyne Screensaver event");
    ASSERT_NE(nullptr, quit);
    SetEvent(quit);
    CloseHandle(quit);
    EXPECT_EQ(0u, WaitForExit(second, RUN_MILLISECONDS));
}

TEST_F(ScreensaverStartupTest, PlayerThatDoesNotQuitIsEndedButNoOtherProgram)
{
    // Another program whose name also holds " Screensaver.exe" (a copy of Notepad).
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string decoy = m_strFolder + "\\Decoy Screensaver.exe";
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\notepad.exe").c_str(), decoy.c_str(), FALSE));
    std::string commandLine = "\"" + decoy + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION decoyProcess = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &decoyProcess));
    m_Processes.push_back(decoyProcess);

    const size_t deaf = Start("/inwindow /loadsteps=2 /deaf");
    ASSERT_TRUE(WaitForLog(LOG_NAME, "Test screen saver: scene loaded", RUN_MILLISECONDS));
    const size_t second = Start("/inwindow /loadsteps=2 /quitafter=20");
    EXPECT_EQ(9u, WaitForExit(deaf, RUN_MILLISECONDS));
    EXPECT_EQ(0u, WaitForExit(second, RUN_MILLISECONDS));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), WaitForExit(m_Processes.size() - 3, 0));
    TerminateProcess(decoyProcess.hProcess, 1);
    WaitForSingleObject(decoyProcess.hProcess, 10000);
    DeleteFileA(decoy.c_str());
}

TEST_F(ScreensaverStartupTest, ScreenSaverSignalsTheWallpapersPauseEventAndKeepsItsMutex)
{
    // What a running wallpaper holds: its own mutex and its pause event.
    HANDLE wallpaperMutex = CreateMutexA(nullptr, TRUE, "Quarrydyne Animated Wallpaper mutex");
    ASSERT_NE(ERROR_ALREADY_EXISTS, GetLastError());
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, "Quarrydyne Animated Wallpaper pause event");
    ASSERT_NE(nullptr, pause);

    const size_t saver = Start("/inwindow /loadsteps=2 /quitafter=50");
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(pause, RUN_MILLISECONDS));
    EXPECT_EQ(0u, WaitForExit(saver, RUN_MILLISECONDS));
    // The screen saver did not make the "wallpaper" quit: its quit event was never opened.
    EXPECT_EQ(nullptr, OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quarrydyne Animated Wallpaper event"));
    CloseHandle(pause);
    ReleaseMutex(wallpaperMutex);
    CloseHandle(wallpaperMutex);
}

TEST_F(ScreensaverStartupTest, MissingResourceMessageComesBeforeAnyMutex)
{
    const size_t player = Start("/realboxes /SHOWNORES");
    HWND box = nullptr;
    for (int attempt = 0; attempt < 300 && !box; ++attempt)
    {
        box = FindWindowA("#32770", "Error!");
        if (!box)
            Sleep(100);
    }
    ASSERT_NE(nullptr, box);
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    EXPECT_STREQ("Can't find the resource file! Please reinstall screensaver.", text);
    EXPECT_EQ(nullptr, OpenMutexA(SYNCHRONIZE, FALSE, "Quarrydyne Screensaver mutex"));
    EXPECT_EQ(nullptr, OpenEventA(SYNCHRONIZE, FALSE, "Quarrydyne Screensaver event"));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForExit(player, RUN_MILLISECONDS));
    EXPECT_FALSE(Exists(LOG_NAME));
}

TEST_F(ScreensaverStartupTest, LogFileFolderAndSwitch)
{
    const struct
    {
        const char* folderSuffix;   // appended to the test folder
        const char* disableLogging; // null: value missing
        bool logged;
    } cases[] = {
        {"", nullptr, true}, {"\\", nullptr, true}, {"", "true", true}, {"", "1", false},
    };
    for (const auto& row : cases)
    {
        DeleteFileA(LOG_NAME);
        SetValue(QUARRYDYNE_KEY, "LogsRootDir", m_strFolder + row.folderSuffix);
        if (row.disableLogging)
            SetValue(QUARRYDYNE_KEY, "DisableLogging", row.disableLogging);
        else
            DeleteValue(QUARRYDYNE_KEY, "DisableLogging");
        const size_t player = Start("/inwindow /loadsteps=1 /quitafter=3");
        EXPECT_EQ(0u, WaitForExit(player, RUN_MILLISECONDS));
        EXPECT_EQ(row.logged, Exists(LOG_NAME)) << row.folderSuffix << " " << (row.disableLogging ? row.disableLogging : "");
        if (row.logged)
        {
            const std::string log = ReadTestFile(LOG_NAME);
            EXPECT_NE(std::string::npos, log.find("Architecture: x86"));
            EXPECT_NE(std::string::npos, log.find("Veskarond Test 3D Screensaver 1 ("));
            EXPECT_NE(std::string::npos, log.find("Deleting resources completed"));
        }
    }
}

TEST_F(ScreensaverStartupTest, CloseWhileLoadingEndsAtOnce)
{
    SetValue(ProductKey(), "GammaControl", "2: 60");
    const size_t player = Start("/inwindow /loadsteps=400 /loadstepms=50");
    HWND window = nullptr;
    for (int attempt = 0; attempt < 300 && !window; ++attempt)
    {
        window = FindWindowA("Direct3D Window", nullptr);
        if (!window)
            Sleep(100);
    }
    ASSERT_NE(nullptr, window);
    Sleep(500);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, WaitForExit(player, RUN_MILLISECONDS));
    const std::string log = ReadTestFile(LOG_NAME);
    EXPECT_NE(std::string::npos, log.find("Closed while loading"));
    EXPECT_EQ(std::string::npos, log.find("Test screen saver: scene loaded"));
}
}
