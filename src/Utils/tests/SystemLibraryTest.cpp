/*
 * Checks that library names are turned into full paths in the system folder or beside the program,
 * and that loading by those paths ignores copies planted elsewhere. The path rules are tested in
 * this process. The search itself is tested in a child process, a probe started from a temporary
 * folder with a fake ddraw.dll beside it and another in its current folder. The fake notes its
 * loading in a record file named by an environment variable, so an empty record means that no
 * plant was loaded.
 */
#include <Engine/Utils/SystemLibrary.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
std::string SystemFolder()
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, length);
}

// A build path as Wine sees it from inside the prefix.
std::string WindowsPath(const char* unixPath)
{
    // For example, /build/probe.exe becomes Z:\build\probe.exe.
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Runs the probe copied into a folder of its own with a planted ddraw.dll beside it
// and another in the current folder; returns what it printed and what the plant noted.
struct ProbeRun
{
    std::string output;
    std::string planted;
    // Starts as a value that is not 0, so a probe that could not be started never looks like a
    // success.
    DWORD exitCode = 0xFFFFFFFF;
};

// The probe's copy has a name of its own, so the loader setting below reaches no
// other program.
#define PROBE_NAME "VeskarondLibrarySearchProbe.exe"
// The name is a macro because adjacent string literals are joined at compile time, which a
// variable would not allow.
const char* const PROBE_OVERRIDES = "Software\\Wine\\AppDefaults\\" PROBE_NAME "\\DllOverrides";

class LibrarySearch : public testing::Test
{
protected:
    void SetUp() override
    {
        // Wine prefers its own ddraw unless told otherwise; native first is what a
        // Windows machine does, so the plants are real candidates for the probe.
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, PROBE_OVERRIDES, 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &key, nullptr));
        const char order[] = "native,builtin";
        // The size includes the terminating null, which a REG_SZ value must contain.
        RegSetValueExA(key, "ddraw", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof(order));
        RegCloseKey(key);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time out of each other's
        // folders. GetTempPathA already ends its result with a backslash.
        m_Root = std::string(temp) + "VeskarondLibrarySearch" + std::to_string(GetCurrentProcessId());
        m_AppFolder = m_Root + "\\app";
        m_CurrentFolder = m_Root + "\\current";
        CreateDirectoryA(m_Root.c_str(), nullptr);
        CreateDirectoryA(m_AppFolder.c_str(), nullptr);
        CreateDirectoryA(m_CurrentFolder.c_str(), nullptr);
        const std::string fake = WindowsPath(FAKE_DDRAW_PATH);
        ASSERT_TRUE(CopyFileA(fake.c_str(), (m_AppFolder + "\\ddraw.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(fake.c_str(), (m_CurrentFolder + "\\ddraw.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(WindowsPath(PROBE_PATH).c_str(), (m_AppFolder + "\\" PROBE_NAME).c_str(), FALSE));
    }

    void TearDown() override
    {
        // RegDeleteKeyA does not delete a key that still has subkeys, so the inner key goes first.
        RegDeleteKeyA(HKEY_CURRENT_USER, PROBE_OVERRIDES);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\" PROBE_NAME);
        for (const char* file : {"\\app\\ddraw.dll", "\\app\\" PROBE_NAME, "\\current\\ddraw.dll",
                                 "\\record.txt", "\\output.txt"})
            DeleteFileA((m_Root + file).c_str());
        // RemoveDirectoryA needs an empty folder, hence files first, then the two inner folders,
        // then the root.
        RemoveDirectoryA(m_AppFolder.c_str());
        RemoveDirectoryA(m_CurrentFolder.c_str());
        RemoveDirectoryA(m_Root.c_str());
    }

    ProbeRun Run(const char* mode)
    {
        const std::string record = m_Root + "\\record.txt";
        const std::string outputPath = m_Root + "\\output.txt";
        // A record left by an earlier run would otherwise be read as the result of this one.
        DeleteFileA(record.c_str());
        SetEnvironmentVariableA("FAKE_DDRAW_RECORD", record.c_str());

        // The child can write to the output file only if the handle is inheritable and
        // CreateProcessA is told to inherit handles.
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        const HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION process = {};
        // The quotes keep the program path in one piece if the temporary folder's name contains
        // spaces.
        std::string commandLine = "\"" + m_AppFolder + "\\" PROBE_NAME "\" " + mode;
        ProbeRun run;
        if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                           m_CurrentFolder.c_str(), &startup, &process))
        {
            // If the probe still runs after a minute, the exit code read is STILL_ACTIVE, 259, so
            // the tests fail instead of hanging.
            WaitForSingleObject(process.hProcess, 60000);
            GetExitCodeProcess(process.hProcess, &run.exitCode);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // Closed before the file is read back, and because an open handle without delete sharing
        // would stop TearDown from deleting it.
        CloseHandle(output);
        SetEnvironmentVariableA("FAKE_DDRAW_RECORD", nullptr);
        run.output = ReadTestFile(outputPath);
        run.planted = ReadTestFile(record);
        return run;
    }

    std::string m_Root, m_AppFolder, m_CurrentFolder;
};
}

TEST(SystemLibrary, PathsAreTheSystemFolderAndPlainNamesOnly)
{
    const std::string system = SystemFolder();
    // Longer than MAX_PATH, which is 260. The string must outlive the table below, which keeps a
    // pointer into it.
    const std::string tooLong(300, 'a');
    struct Case
    {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"ddraw.dll", system + "\\ddraw.dll"},
        {"DBGHELP.DLL", system + "\\DBGHELP.DLL"},
        // Anything that could lead out of the system folder is refused.
        {"..\\ddraw.dll", ""},
        {"sub/ddraw.dll", ""},
        {"C:ddraw.dll", ""},
        {"\\\\server\\share\\ddraw.dll", ""},
        {"", ""},
        {nullptr, ""},
        {tooLong.c_str(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GetSystemLibraryPath(c.name)) << (c.name ? c.name : "null");
}

TEST(SystemLibrary, ProgramPathIsBesideTheProgram)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder(program);
    // Cuts from the last separator onwards, so the folder has no trailing backslash and one is
    // added below.
    folder.erase(folder.find_last_of("\\/"));
    EXPECT_EQ(folder + "\\bass.dll", GetProgramLibraryPath("bass.dll"));
    EXPECT_EQ("", GetProgramLibraryPath("..\\bass.dll"));
}

TEST(SystemLibrary, LoadsTheSystemCopyAndNothingElse)
{
    const HMODULE kernel = LoadSystemLibrary("kernel32.dll");
    ASSERT_NE(nullptr, kernel);
    // GetModuleHandleA adds no reference, so the single FreeLibrary below balances the load above.
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), kernel);
    FreeLibrary(kernel);
    EXPECT_EQ(nullptr, LoadSystemLibrary("no-such-library-here.dll"));
    EXPECT_EQ(nullptr, LoadProgramLibrary("no-such-library-here.dll"));
}

TEST_F(LibrarySearch, PlantedCopiesAreWhereABareNameWouldFindThem)
{
    // The control for the next test: it proves that the plants can be found and loaded. Without
    // it, an empty record there could simply mean that the fakes never work.
    const ProbeRun run = Run("bare");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("bare loaded")) << run.output;
    EXPECT_EQ("loaded\n", run.planted);
}

TEST_F(LibrarySearch, QueriesUseTheSystemDirectDraw)
{
    // Two of the checks below look for text that must be absent and would pass on empty output.
    // The exit code and the "enumerated 1" check rule that out.
    const ProbeRun run = Run("queries");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_EQ("", run.planted);
    // The real DirectDraw answers: video memory and at least the primary device.
    EXPECT_EQ(std::string::npos, run.output.find("video memory 0,")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("enumerated 1")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("devices 0")) << run.output;
}
