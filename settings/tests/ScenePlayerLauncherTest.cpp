// The run mode's search for the scene player and its start: a stub player in each place the
// search knows, the working folder it gets, and the messages when it is missing or cannot start.
#include "ScenePlayerLauncher.h"

#include <Engine/Utils/Registry.h>

#include <gtest/gtest.h>

#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// DeleteValue opens this key with RegistryViewFlag(true), and the tests write to it with true as
// the last argument. The two must agree, or a value left by one test would survive into the next.
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const UNINSTALL_ROOT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const UNINSTALL_NAME = "Veskarond 3D Screensaver_is1";
const char* const UNINSTALL_WALLPAPER_NAME = "Veskarond 3D Screensaver and Animated Wallpaper_is1";
const char* const NOT_FOUND = "Can't find the main file! Please reinstall screensaver.";

// Turns a Unix path into one under drive Z:, which Wine maps to the Unix root by default:
// "/opt/stub.exe" becomes "Z:\opt\stub.exe".
std::string WindowsPath(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The strings are copies, because the pointers handed to the callback need not outlive the call.
struct MessageBoxCall
{
    HWND hOwner;
    std::string text;
    std::string caption;
    UINT type;
};
// The callback has no context argument, so its calls are collected here. SetUp empties the list
// for each test.
std::vector<MessageBoxCall> g_MessageBoxes;

// Passed to LaunchScenePlayer in place of the real message box. It answers at once, so no test
// waits for a click. Text and caption must not be null, since they become std::string.
int WINAPI RecordMessageBox(HWND hOwner, LPCSTR text, LPCSTR caption, UINT type)
{
    g_MessageBoxes.push_back({hOwner, text, caption, type});
    return IDOK;
}

std::string UninstallKey(const char* name)
{
    return std::string(UNINSTALL_ROOT) + "\\" + name;
}

// Results are ignored, so a key that does not exist is no error and this can run before as well as
// after a test.
void DeleteKey(const std::string& path)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

// Removes the one value and leaves the key with its other values in place. A missing key or value
// is passed over.
void DeleteValue(const char* keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

// The result has no trailing backslash, so callers add their own. If the folder cannot be read,
// the buffer stays zeroed and the result is empty.
std::string ProgramFilesFolder()
{
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

// What the stub player noted: its command line and working folder.
struct StubRun
{
    bool bRan = false;
    std::string commandLine;
    std::string folder;
};

// The tests use the product's real places: keys under HKEY_LOCAL_MACHINE and a folder in Program
// Files. They need the rights to write there, and must not run beside another test that uses the
// same keys.
class ScenePlayerLauncher : public testing::Test
{
protected:
    void SetUp() override
    {
        g_MessageBoxes.clear();
        ClearRegistry();
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its result with a backslash, so the name is appended directly. The
        // process id keeps the folders of parallel runs apart.
        m_Root = std::string(temp) + "VeskarondLauncher" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_Root.c_str(), nullptr);
        m_Record = m_Root + "\\record.txt";
        // A child process inherits this environment by default, so the path of the record reaches
        // the stub without a command-line argument that would change what is compared.
        SetEnvironmentVariableA("STUB_PLAYER_RECORD", m_Record.c_str());
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        m_Current = current;
        m_ProgramFilesProduct = ProgramFilesFolder() + "\\" + PRODUCT_NAME;
    }

    void TearDown() override
    {
        // This comes first because Windows does not remove a folder that is still a process's
        // current one.
        SetCurrentDirectoryA(m_Current.c_str());
        SetEnvironmentVariableA("STUB_PLAYER_RECORD", nullptr);
        ClearRegistry();
        // Later places go first, and the root goes after them all, because RemoveDirectoryA
        // removes only empty folders.
        for (auto place = m_Places.rbegin(); place != m_Places.rend(); ++place)
        {
            DeleteFileA((*place + "\\" + SCENE_PLAYER_FILE).c_str());
            // For the test that makes a folder under the player's name. Whichever of the two calls
            // does not fit the entry simply fails.
            RemoveDirectoryA((*place + "\\" + SCENE_PLAYER_FILE).c_str());
            RemoveDirectoryA(place->c_str());
        }
        DeleteFileA(m_Record.c_str());
        RemoveDirectoryA(m_Root.c_str());
    }

    static void ClearRegistry()
    {
        DeleteValue(PRODUCT_KEY, "AppPath");
        DeleteKey(UninstallKey(UNINSTALL_NAME));
        DeleteKey(UninstallKey(UNINSTALL_WALLPAPER_NAME));
    }

    // A folder of the test with the stub player in it under the player's name.
    std::string PlaceStub(const std::string& folder)
    {
        CreateDirectoryA(folder.c_str(), nullptr);
        m_Places.push_back(folder);
        // An EXPECT, since gtest's ASSERT macros work only in functions that return void. FALSE
        // lets the copy replace a stub already there.
        EXPECT_TRUE(CopyFileA(WindowsPath(STUB_PLAYER_PATH).c_str(), (folder + "\\" + SCENE_PLAYER_FILE).c_str(),
                              FALSE))
            << folder;
        return folder;
    }

    std::string Folder(const char* name) const { return m_Root + "\\" + name; }

    // Reads the record once, without waiting, so the stub must have written it by the time
    // LaunchScenePlayer returns. A missing file gives bRan false and empty strings. In binary mode
    // a carriage return would stay in the line and break the comparison.
    StubRun ReadRun() const
    {
        StubRun run;
        std::ifstream file(m_Record, std::ios::binary);
        run.bRan = file.good();
        std::getline(file, run.commandLine);
        std::getline(file, run.folder);
        return run;
    }

    static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

    std::string m_Root, m_Record, m_Current, m_ProgramFilesProduct;
    std::vector<std::string> m_Places;
};

TEST_F(ScenePlayerLauncher, CandidatesInOrderWithoutTheCurrentFolder)
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    // GetFolderOfPath keeps the final backslash, so the file name follows directly.
    const std::string own = GetFolderOfPath(module) + "x.exe";
    const std::string programFiles = m_ProgramFilesProduct + "\\x.exe";
    EXPECT_EQ((std::vector<std::string>{own, programFiles}), GetProductFileCandidates("x.exe"));

    // None of these folders is created here: the list is expected to hold candidates whether or
    // not the file exists.
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "AppPath", "C:\\App", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, UninstallKey(UNINSTALL_NAME), "InstallLocation", "C:\\Setup\\", false);
    WriteRegistryString(HKEY_LOCAL_MACHINE, UninstallKey(UNINSTALL_WALLPAPER_NAME), "InstallLocation", "D:\\Both",
                        false);
    // Values are taken as they are: a trailing backslash doubles.
    EXPECT_EQ((std::vector<std::string>{own, "C:\\App\\x.exe", "C:\\Setup\\\\x.exe", "D:\\Both\\x.exe", programFiles}),
              GetProductFileCandidates("x.exe"));
}

TEST_F(ScenePlayerLauncher, FolderOfPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Games\\Veskarond\\player.exe", "C:\\Games\\Veskarond\\"},
        {"C:\\player.exe", "C:\\"},
        {"\\\\server\\share\\player.exe", "\\\\server\\share\\"},
        {"C:\\Games\\", "C:\\Games\\"},
        {"player.exe", ""},
        {"", ""},
    };
    // The folder runs up to and including the last backslash, and is empty when there is none.
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(folder, GetFolderOfPath(path)) << path;
}

TEST_F(ScenePlayerLauncher, EachRegisteredPlaceStartsThePlayerInTheRightFolder)
{
    struct PlaceCase
    {
        const char* what;
        // Which registry values name the folder "place" (the stub is there).
        bool bAppPath, bInstall, bWallpaperInstall, bProgramFiles;
    };
    const PlaceCase cases[] = {
        {"AppPath", true, false, false, false},
        {"uninstall key", false, true, false, false},
        {"wallpaper uninstall key", false, false, true, false},
        {"Program Files", false, false, false, true},
    };
    for (const PlaceCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClearRegistry();
        // A record left by the previous case would otherwise pass for a run of this one.
        DeleteFileA(m_Record.c_str());
        const std::string place = c.bProgramFiles ? PlaceStub(m_ProgramFilesProduct) : PlaceStub(Folder(c.what));
        if (c.bAppPath)
            WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "AppPath", place, true);
        if (c.bInstall)
            WriteRegistryString(HKEY_LOCAL_MACHINE, UninstallKey(UNINSTALL_NAME), "InstallLocation", place, false);
        if (c.bWallpaperInstall)
            WriteRegistryString(HKEY_LOCAL_MACHINE, UninstallKey(UNINSTALL_WALLPAPER_NAME), "InstallLocation", place,
                                false);

        LaunchScenePlayer(RecordMessageBox);
        const StubRun run = ReadRun();
        ASSERT_TRUE(run.bRan);
        EXPECT_EQ(Quoted(place + "\\" + SCENE_PLAYER_FILE), run.commandLine);
        EXPECT_EQ(0, _stricmp(place.c_str(), run.folder.c_str())) << run.folder;
        EXPECT_TRUE(g_MessageBoxes.empty());
        DeleteFileA((place + "\\" + SCENE_PLAYER_FILE).c_str());
    }
}

TEST_F(ScenePlayerLauncher, AppPathIsTheWorkingFolderWhereverThePlayerIs)
{
    const std::string first = PlaceStub(Folder("first"));
    const std::string second = PlaceStub(Folder("second"));
    const std::string work = Folder("work");
    CreateDirectoryA(work.c_str(), nullptr);
    // Registered by hand, as PlaceStub would also put a player in it.
    m_Places.push_back(work);
    // The earlier place wins; AppPath with a trailing backslash names no player here and
    // is the working folder as it is.
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "AppPath", work + "\\", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, UninstallKey(UNINSTALL_NAME), "InstallLocation", first, false);
    WriteRegistryString(HKEY_LOCAL_MACHINE, UninstallKey(UNINSTALL_WALLPAPER_NAME), "InstallLocation", second, false);
    LaunchScenePlayer(RecordMessageBox);
    StubRun run = ReadRun();
    ASSERT_TRUE(run.bRan);
    EXPECT_EQ(Quoted(first + "\\" + SCENE_PLAYER_FILE), run.commandLine);
    EXPECT_EQ(0, _stricmp(work.c_str(), run.folder.c_str())) << run.folder;

    // Without AppPath the first uninstall key's location is the working folder, even for
    // a player found through the second.
    DeleteValue(PRODUCT_KEY, "AppPath");
    // The uninstall key still names this folder, so it stays the working folder while the search
    // moves on to the second.
    DeleteFileA((first + "\\" + SCENE_PLAYER_FILE).c_str());
    DeleteFileA(m_Record.c_str());
    LaunchScenePlayer(RecordMessageBox);
    run = ReadRun();
    ASSERT_TRUE(run.bRan);
    EXPECT_EQ(Quoted(second + "\\" + SCENE_PLAYER_FILE), run.commandLine);
    EXPECT_EQ(0, _stricmp(first.c_str(), run.folder.c_str())) << run.folder;
    EXPECT_TRUE(g_MessageBoxes.empty());
}

TEST_F(ScenePlayerLauncher, APlayerInTheCurrentFolderIsNotStarted)
{
    const std::string current = PlaceStub(Folder("current"));
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    LaunchScenePlayer(RecordMessageBox);
    EXPECT_FALSE(ReadRun().bRan);
    ASSERT_EQ(1u, g_MessageBoxes.size());
    EXPECT_EQ(nullptr, g_MessageBoxes[0].hOwner);
    EXPECT_EQ(NOT_FOUND, g_MessageBoxes[0].text);
    EXPECT_EQ("Error!", g_MessageBoxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), g_MessageBoxes[0].type);
}

TEST_F(ScenePlayerLauncher, AFolderNamedLikeThePlayerFailsToStartWithItsCode)
{
    const std::string place = Folder("folder");
    CreateDirectoryA(place.c_str(), nullptr);
    m_Places.push_back(place);
    // The search takes this entry for the player, so the failure comes from the start and not from
    // the search.
    ASSERT_TRUE(CreateDirectoryA((place + "\\" + SCENE_PLAYER_FILE).c_str(), nullptr));
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "AppPath", place, true);
    LaunchScenePlayer(RecordMessageBox);

    ASSERT_EQ(1u, g_MessageBoxes.size());
    const std::string& text = g_MessageBoxes[0].text;
    const std::string head = "Can't start the screensaver! Error code: ";
    const std::string tail = ". Please try to restart your computer.";
    // Guards the subtractions below, which would wrap on a shorter text, and leaves at least one
    // character for the code.
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(head, text.substr(0, head.size()));
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
    // With code 5 the text has 80 characters: 41 of head, 38 of tail, and the one between them.
    const std::string code = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(std::string::npos, code.find_first_not_of("0123456789")) << code;
    EXPECT_NE("0", code);
    EXPECT_EQ("Error!", g_MessageBoxes[0].caption);
    EXPECT_EQ(nullptr, g_MessageBoxes[0].hOwner);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), g_MessageBoxes[0].type);
}
}
