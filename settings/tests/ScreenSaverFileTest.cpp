// The screen-saver file as Windows runs it: a copy of the real program in a folder of its
// own, started with each switch, with a stub scene player beside it or nowhere, and with a
// window of this test as the preview's parent.
#include "ScreenSaverFile.h"

#include "PreviewWnd.h"

#include <Engine/Utils/Registry.h>
#include <Engine/Utils/SystemLibrary.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const UNINSTALL_ROOT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char* const PLAYER_NAME = "Veskarond 3D Screensaver.exe";
const char* const SCREEN_SAVER_NAME = "Veskarond 3D Screensaver.scr";

std::string WindowsPath(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void DeleteAppPath()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteValueA(key, "AppPath");
        RegCloseKey(key);
    }
}

void DeleteUninstallKeys()
{
    for (const char* name : {"Veskarond 3D Screensaver_is1", "Veskarond 3D Screensaver and Animated Wallpaper_is1"})
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(UNINSTALL_ROOT) + name).c_str());
}

// Handles this thread's messages until the object is signalled or the time is up; the
// programs under test send messages to the test's windows and wait for the answers.
bool WaitPumping(HANDLE hObject, DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    for (;;)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const DWORD now = GetTickCount();
        if (static_cast<int>(end - now) <= 0)
            return hObject && WaitForSingleObject(hObject, 0) == WAIT_OBJECT_0;
        const DWORD count = hObject ? 1 : 0;
        const DWORD result = MsgWaitForMultipleObjects(count, &hObject, FALSE, end - now, QS_ALLINPUT);
        if (hObject && result == WAIT_OBJECT_0)
            return true;
    }
}

void Pump(DWORD milliseconds)
{
    WaitPumping(nullptr, milliseconds);
}

struct MessageBoxSearch
{
    DWORD processId;
    HWND hFound;
};

BOOL CALLBACK FindProcessMessageBox(HWND hWnd, LPARAM lParam)
{
    auto& search = *reinterpret_cast<MessageBoxSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    char className[64] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    if (processId != search.processId || std::string(className) != "#32770" || !IsWindowVisible(hWnd))
        return TRUE;
    search.hFound = hWnd;
    return FALSE;
}

BOOL CALLBACK CollectStaticText(HWND hWnd, LPARAM lParam)
{
    char className[64] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    if (_stricmp(className, "Static") == 0)
    {
        char text[512] = {};
        GetWindowTextA(hWnd, text, sizeof(text));
        if (text[0])
            *reinterpret_cast<std::string*>(lParam) += text;
    }
    return TRUE;
}

class ScreenSaverFile : public testing::Test
{
protected:
    void SetUp() override
    {
        DeleteAppPath();
        DeleteUninstallKeys();
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        m_Root = std::string(temp) + "VeskarondScreenSaverFile" + std::to_string(GetCurrentProcessId());
        m_Folder = m_Root + "\\installed";
        m_Other = m_Root + "\\other";
        CreateDirectoryA(m_Root.c_str(), nullptr);
        CreateDirectoryA(m_Folder.c_str(), nullptr);
        CreateDirectoryA(m_Other.c_str(), nullptr);
        m_ScreenSaver = m_Folder + "\\" + SCREEN_SAVER_NAME;
        ASSERT_TRUE(CopyFileA(WindowsPath(SCREEN_SAVER_FILE_PATH).c_str(), m_ScreenSaver.c_str(), FALSE));
        m_Record = m_Root + "\\record.txt";
        SetEnvironmentVariableA("STUB_PLAYER_RECORD", m_Record.c_str());
    }

    void TearDown() override
    {
        if (m_Process.hProcess)
        {
            if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_Process.hProcess, 1);
            CloseHandle(m_Process.hProcess);
            CloseHandle(m_Process.hThread);
        }
        if (m_hParent)
            DestroyWindow(m_hParent);
        SetEnvironmentVariableA("STUB_PLAYER_RECORD", nullptr);
        SetEnvironmentVariableA("STUB_PLAYER_HOLD", nullptr);
        DeleteAppPath();
        for (const std::string& folder : {m_Folder, m_Other})
        {
            DeleteFileA((folder + "\\" + PLAYER_NAME).c_str());
            RemoveDirectoryA(folder.c_str());
        }
        DeleteFileA(m_ScreenSaver.c_str());
        RemoveDirectoryA(m_Folder.c_str());
        DeleteFileA(m_Record.c_str());
        RemoveDirectoryA(m_Root.c_str());
    }

    void Start(const std::string& switches)
    {
        std::string commandLine = "\"" + m_ScreenSaver + "\" " + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, m_Root.c_str(),
                                   &startup, &m_Process))
            << commandLine;
    }

    // The exit code, or STILL_ACTIVE when the program has not ended in time.
    DWORD WaitForExit(DWORD milliseconds)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitPumping(m_Process.hProcess, milliseconds))
            GetExitCodeProcess(m_Process.hProcess, &code);
        return code;
    }

    void PlaceStub(const std::string& folder)
    {
        ASSERT_TRUE(CopyFileA(WindowsPath(STUB_PLAYER_PATH).c_str(), (folder + "\\" + PLAYER_NAME).c_str(), FALSE));
    }

    // The lines the stub player wrote, once it has written them (empty when it never did).
    std::vector<std::string> WaitForRecord(DWORD milliseconds)
    {
        std::vector<std::string> lines;
        const DWORD end = GetTickCount() + milliseconds;
        do
        {
            std::ifstream file(m_Record, std::ios::binary);
            std::string line;
            lines.clear();
            while (std::getline(file, line))
                lines.push_back(line);
            if (lines.size() >= 2)
                return lines;
            Pump(50);
        } while (static_cast<int>(end - GetTickCount()) > 0);
        return lines;
    }

    // A top-level window of this thread; its own background is black.
    HWND CreateParent(int width, int height)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "ScreenSaverFileTestParent";
        RegisterClassA(&wc);
        m_hParent = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "Preview parent", WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, wc.hInstance, nullptr);
        // Shown without activation, so that no window manager is waited for when it goes.
        SetWindowPos(m_hParent, HWND_TOPMOST, 1000, 800, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        Pump(100);
        return m_hParent;
    }

    std::string m_Root, m_Folder, m_Other, m_ScreenSaver, m_Record;
    PROCESS_INFORMATION m_Process = {};
    HWND m_hParent = nullptr;
};

TEST_F(ScreenSaverFile, ModesWithNothingToShowEndAtOnceWithZero)
{
    const char* const switches[] = {"/t", "-T 1234", "/a 1234", "/p 0", "/p 123456789", "/p"};
    for (const char* s : switches)
    {
        SCOPED_TRACE(s);
        Start(s);
        EXPECT_EQ(0u, WaitForExit(15000));
        CloseHandle(m_Process.hProcess);
        CloseHandle(m_Process.hThread);
        m_Process = {};
    }
}

TEST_F(ScreenSaverFile, RunStartsThePlayerBesideItAndWaitsForIt)
{
    // Another installation in the registry does not win over the player beside the program,
    // but its folder is where the player runs.
    PlaceStub(m_Folder);
    PlaceStub(m_Other);
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "AppPath", m_Other, true);
    const std::string holdName = "VeskarondStubHold" + std::to_string(GetCurrentProcessId());
    const HANDLE hHold = CreateEventA(nullptr, TRUE, FALSE, holdName.c_str());
    SetEnvironmentVariableA("STUB_PLAYER_HOLD", holdName.c_str());

    Start("/s");
    const std::vector<std::string> lines = WaitForRecord(15000);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("\"" + m_Folder + "\\" + PLAYER_NAME + "\"", lines[0]);
    EXPECT_EQ(0, _stricmp(m_Other.c_str(), lines[1].c_str())) << lines[1];
    // The screen-saver file waits while the player runs, and ends right after it.
    EXPECT_EQ(STILL_ACTIVE, WaitForExit(500));
    SetEvent(hHold);
    EXPECT_EQ(0u, WaitForExit(15000));
    CloseHandle(hHold);
}

TEST_F(ScreenSaverFile, RunWithoutAPlayerShowsItsMessageAndEndsWithZero)
{
    // A player in the current folder is no candidate.
    PlaceStub(m_Root);
    Start("-S");
    MessageBoxSearch search = {m_Process.dwProcessId, nullptr};
    for (int i = 0; i < 300 && !search.hFound; ++i)
    {
        Pump(50);
        EnumWindows(FindProcessMessageBox, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_TRUE(search.hFound);
    char caption[64] = {};
    GetWindowTextA(search.hFound, caption, sizeof(caption));
    EXPECT_STREQ("Error!", caption);
    std::string text;
    EnumChildWindows(search.hFound, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    EXPECT_NE(std::string::npos, text.find("Can't find the main file! Please reinstall screensaver.")) << text;
    PostMessageA(search.hFound, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForExit(15000));
    EXPECT_TRUE(WaitForRecord(0).empty());
    DeleteFileA((m_Root + "\\" + PLAYER_NAME).c_str());
}

// Wine draws no child window of another process on the screen, so the picture itself is
// compared in the preview window's own tests; here the window and its end are checked.
TEST_F(ScreenSaverFile, PreviewLivesInItsParentUntilTheParentIsDestroyed)
{
    const HWND hParent = CreateParent(152, 112);
    ASSERT_TRUE(hParent);
    Start("/p " + std::to_string(reinterpret_cast<UINT_PTR>(hParent)));
    // Made, and shown once creation is over.
    HWND hPreview = nullptr;
    for (int i = 0; i < 300 && !(hPreview && IsWindowVisible(hPreview)); ++i)
    {
        Pump(50);
        hPreview = GetWindow(hParent, GW_CHILD);
    }
    ASSERT_TRUE(hPreview);
    DWORD processId = 0;
    GetWindowThreadProcessId(hPreview, &processId);
    EXPECT_EQ(m_Process.dwProcessId, processId);
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE), GetWindowLongA(hPreview, GWL_STYLE));
    EXPECT_EQ(0, GetWindowLongA(hPreview, GWL_EXSTYLE));
    EXPECT_EQ(0, GetWindowLongA(hPreview, GWL_ID));
    RECT rect = {};
    GetWindowRect(hPreview, &rect);
    MapWindowPoints(nullptr, hParent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(152, rect.right);
    EXPECT_EQ(112, rect.bottom);
    // A larger parent leaves the preview as it was made.
    SetWindowPos(hParent, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump(200);
    GetWindowRect(hPreview, &rect);
    EXPECT_EQ(152, rect.right - rect.left);
    EXPECT_EQ(STILL_ACTIVE, WaitForExit(0));

    DestroyWindow(hParent);
    m_hParent = nullptr;
    EXPECT_EQ(0u, WaitForExit(15000));
}

TEST_F(ScreenSaverFile, CarriesItsIconLanguagesPictureVersionAndManifest)
{
    const HMODULE hFile = LoadLibraryExA(m_ScreenSaver.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(hFile);
    EXPECT_TRUE(FindResourceA(hFile, MAKEINTRESOURCEA(100), reinterpret_cast<LPCSTR>(RT_GROUP_ICON)));

    // The languages document, as the player's text.
    const HRSRC hLanguages = FindResourceA(hFile, MAKEINTRESOURCEA(11), reinterpret_cast<LPCSTR>(RT_RCDATA));
    ASSERT_TRUE(hLanguages);
    const std::string languages(static_cast<const char*>(LockResource(LoadResource(hFile, hLanguages))),
                                SizeofResource(hFile, hLanguages));
    std::ifstream source(WindowsPath(LANGUAGES_XML_PATH), std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, languages);

    // The preview picture: a JPEG of 640 x 480 pixels (HIMETRIC at 96 dots per inch).
    const HRSRC hPicture = FindResourceA(hFile, MAKEINTRESOURCEA(150), "JPEGFILE");
    ASSERT_TRUE(hPicture);
    const auto* pBytes = static_cast<const unsigned char*>(LockResource(LoadResource(hFile, hPicture)));
    ASSERT_GE(SizeofResource(hFile, hPicture), 4u);
    EXPECT_EQ(0xFF, pBytes[0]);
    EXPECT_EQ(0xD8, pBytes[1]);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CPreviewWnd preview;
        EXPECT_TRUE(preview.LoadPicture(hFile));
        EXPECT_EQ(16933, preview.m_nWidth);
        EXPECT_EQ(12700, preview.m_nHeight);
    }
    CoUninitialize();

    // The version, and the execution level that keeps the machine-wide writes where they belong.
    const HRSRC hManifest = FindResourceA(hFile, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_TRUE(hManifest);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(hFile, hManifest))),
                               SizeofResource(hFile, hManifest));
    EXPECT_NE(std::string::npos, manifest.find("<requestedExecutionLevel level=\"asInvoker\""));
    FreeLibrary(hFile);

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(m_ScreenSaver.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(m_ScreenSaver.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&pInfo), &length));
    EXPECT_EQ(0x00010002u, pInfo->dwFileVersionMS);
    char* pDescription = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileDescription",
                               reinterpret_cast<void**>(&pDescription), &length));
    EXPECT_STREQ("Veskarond 3D Screensaver", pDescription);
}

// The password change in this process, with a stand-in library in place of the system's.
std::string g_RequestedLibrary;

HMODULE LoadFakeMpr(const char* fileName)
{
    g_RequestedLibrary = fileName;
    return LoadLibraryA(WindowsPath(FAKE_MPR_PATH).c_str());
}

HMODULE LoadNothing(const char* fileName)
{
    g_RequestedLibrary = fileName;
    return nullptr;
}

// A library without the export.
HMODULE LoadKernel(const char*)
{
    return LoadSystemLibrary("kernel32.dll");
}

TEST(ScreenSaverPassword, ChangedForTheScreenSaverProviderWithoutAParent)
{
    // The test holds the library too, so what it noted outlives the call's own unload.
    const std::string fakePath = WindowsPath(FAKE_MPR_PATH);
    const HMODULE hFake = LoadLibraryA(fakePath.c_str());
    ASSERT_TRUE(hFake);
    using LastCallFunction = int(__cdecl*)(char*, int, HWND*, UINT*, UINT*);
    const auto lastCall =
        reinterpret_cast<LastCallFunction>(reinterpret_cast<void (*)()>(GetProcAddress(hFake, "FakeMprLastCall")));
    ASSERT_TRUE(lastCall);

    ChangeScreenSaverPassword(LoadFakeMpr);
    EXPECT_EQ("MPR.DLL", g_RequestedLibrary);
    char provider[64] = {};
    HWND hParent = reinterpret_cast<HWND>(1);
    UINT reserved1 = 1, reserved2 = 1;
    EXPECT_EQ(1, lastCall(provider, sizeof(provider), &hParent, &reserved1, &reserved2));
    EXPECT_STREQ("SCRSAVE", provider);
    EXPECT_EQ(nullptr, hParent);
    EXPECT_EQ(0u, reserved1);
    EXPECT_EQ(0u, reserved2);
    // The call let its own load go: with the test's gone too, the library is unloaded.
    FreeLibrary(hFake);
    EXPECT_EQ(nullptr, GetModuleHandleA(fakePath.c_str()));

    // A missing library or export: nothing happens.
    g_RequestedLibrary.clear();
    ChangeScreenSaverPassword(LoadNothing);
    EXPECT_EQ("MPR.DLL", g_RequestedLibrary);
    ChangeScreenSaverPassword(LoadKernel);
}
}
