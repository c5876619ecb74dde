// The settings mode of the real screen-saver file: dialog 2003 in the stored language, with
// Wine's own Direct3D adapter and monitor, compared with a golden picture for each of the
// four languages, the playlist dialog over it the same way, the page view it reports to a
// collector on 127.0.0.1, and its exit code. The Russian pictures need the Russian code
// page, which a program takes from the locale it starts in: a ctest entry of their own
// runs them with LC_ALL=ru_RU.UTF-8 (the others run with en_US.UTF-8).
// Winsock's header before the engine's, which bring windows.h.
#include "TestHttpCollector.h"

#include <Engine/Utils/Registry.h>

#include "TestModalDialog.h"
#include "TestRegistryValue.h"
#include "TestWindowPicture.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const MUSIC_FOLDER = "C:\\Music";

// Each channel may differ by this much; text drawn by another font version would differ
// in far more pixels than the count allows.
const int PICTURE_TOLERANCE = 16;
const unsigned MAX_DIFFERING_PIXELS = 40;
// How long a dialog may take to paint on a busy machine.
const DWORD PICTURE_MILLISECONDS = 20000;

std::string WindowsPath(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void DeleteProductKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, 0, KEY_ALL_ACCESS | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteTreeA(key, "Veskarond 3D Screensaver");
        RegCloseKey(key);
    }
}

void Store(const char* name, const std::string& text)
{
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, name, text, true));
}

// Handles this thread's messages for a while: the program under test sends messages to an
// owner window of this test and waits for the answers.
void Pump(DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    do
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

struct DialogSearch
{
    DWORD processId;
    HWND hExcept;
    HWND hFound;
};

BOOL CALLBACK FindProcessDialog(HWND hWnd, LPARAM lParam)
{
    auto& search = *reinterpret_cast<DialogSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    char className[16] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    if (processId != search.processId || hWnd == search.hExcept || std::string(className) != "#32770" ||
        !IsWindowVisible(hWnd))
        return TRUE;
    search.hFound = hWnd;
    return FALSE;
}

class SettingsMode : public testing::Test
{
protected:
    SettingsMode()
        : m_Disable(QUARRYDYNE_KEY, "DisableAnalytics"), m_Host(QUARRYDYNE_KEY, "AnalyticsHost"),
          m_Scheme(QUARRYDYNE_KEY, "AnalyticsScheme"), m_Port(QUARRYDYNE_KEY, "AnalyticsPort"),
          m_Guid(QUARRYDYNE_KEY, "ClientGuid"), m_Count(QUARRYDYNE_KEY, "SessionCount")
    {
        // The pictures are read and written through COM's imaging codecs.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        DeleteProductKey();
        m_Disable.SetText("1");
        // The same settings each time, so that the pictures show the same values.
        Store("GraphicsQuality", "2: 3");
        Store("UseDesktopRes", "2: 0");
        Store("ModeWidth", "2: 1024");
        Store("ModeHeight", "2: 768");
        Store("ModeFormat", "2: 22");
        Store("UsePlaylist", "2: 1");
        Store("GammaControl", "2: 60");
        Store("SoundsVolumePercentage", "2: 70");
        CreateDirectoryA(MUSIC_FOLDER, nullptr);
        CreateDirectoryA((std::string(MUSIC_FOLDER) + "\\Lute").c_str(), nullptr);
        for (const std::string& name : Tracks())
            std::ofstream(name, std::ios::binary) << "x";
        std::string playlist;
        for (const std::string& name : Tracks())
            playlist += name + "\n";
        Store("PlayList", playlist);
    }
    ~SettingsMode() override
    {
        if (m_Process.hProcess)
        {
            if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_Process.hProcess, 1);
            CloseHandle(m_Process.hProcess);
            CloseHandle(m_Process.hThread);
        }
        for (const std::string& name : Tracks())
            DeleteFileA(name.c_str());
        RemoveDirectoryA((std::string(MUSIC_FOLDER) + "\\Lute").c_str());
        RemoveDirectoryA(MUSIC_FOLDER);
        DeleteProductKey();
        CoUninitialize();
    }

    static std::vector<std::string> Tracks()
    {
        return {std::string(MUSIC_FOLDER) + "\\Harbour at Dusk.ogg", std::string(MUSIC_FOLDER) + "\\Sea Shanty.mp3",
                std::string(MUSIC_FOLDER) + "\\Lute\\Minstrel.wav"};
    }

    // Starts the program in settings mode; its settings dialog, or null.
    HWND Start(const char* switches)
    {
        std::string commandLine = "\"" + WindowsPath(SCREEN_SAVER_FILE_PATH) + "\" " + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &m_Process))
            return nullptr;
        return WaitForDialog(nullptr, 20000);
    }

    HWND WaitForDialog(HWND hExcept, DWORD milliseconds)
    {
        for (DWORD waited = 0; waited <= milliseconds; waited += 50)
        {
            DialogSearch search = {m_Process.dwProcessId, hExcept, nullptr};
            EnumWindows(FindProcessDialog, reinterpret_cast<LPARAM>(&search));
            if (search.hFound)
                return search.hFound;
            if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_OBJECT_0)
                return nullptr;
            Pump(50);
        }
        return nullptr;
    }

    DWORD WaitForExit(DWORD milliseconds)
    {
        for (DWORD waited = 0; waited < milliseconds; waited += 50)
        {
            DWORD code = STILL_ACTIVE;
            if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(m_Process.hProcess, &code))
                return code;
            Pump(50);
        }
        return STILL_ACTIVE;
    }

    // The dialog's client area, once it has been painted and stays the same.
    // The dialog once it has painted: not one colour, and two captures a moment apart agree.
    static CWindowPicture Picture(HWND hDialog)
    {
        CWindowPicture picture, again;
        WaitFor(
            [&] {
                RedrawWindow(hDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                CTestModalDialog::Sync(hDialog);
                Sleep(150);
                if (!CaptureWindowClient(hDialog, picture) || IsOneColour(picture))
                    return false;
                Sleep(150);
                return CaptureWindowClient(hDialog, again) && again.pixels == picture.pixels;
            },
            PICTURE_MILLISECONDS);
        return picture;
    }

    static void ExpectLooksLike(const CWindowPicture& picture, const std::string& golden)
    {
        // Kept beside the test's work folder to be looked at when it differs.
        SavePngPicture(picture, golden);
        const ImageDifference difference = CompareWithGoldenPng(picture, TestDataPath(golden), PICTURE_TOLERANCE);
        EXPECT_TRUE(difference.bGoldenRead) << golden;
        EXPECT_TRUE(difference.bSameSize) << golden << ": " << picture.nWidth << "x" << picture.nHeight;
        EXPECT_LE(difference.nDifferingPixels, MAX_DIFFERING_PIXELS)
            << golden << ", largest difference " << difference.nLargestDifference;
    }

    // Both dialogs in the stored language, their pictures, and the end with Cancel.
    void LooksRightIn(const char* language, const char* captionText, unsigned codePage)
    {
        ASSERT_EQ(codePage, GetACP()) << "the test's locale decides the code page of the program it starts";
        Store("Language", std::string("3: ") + language);
        const HWND hSettings = Start("/c");
        ASSERT_NE(nullptr, hSettings);
        EXPECT_EQ(captionText, CTestModalDialog::WindowText(hSettings));
        ExpectLooksLike(Picture(hSettings), std::string("SettingsDialog_") + language + ".png");

        PostMessageA(GetDlgItem(hSettings, 4), BM_CLICK, 0, 0);
        const HWND hPlaylist = WaitForDialog(hSettings, 10000);
        ASSERT_NE(nullptr, hPlaylist);
        EXPECT_EQ(hSettings, GetWindow(hPlaylist, GW_OWNER));
        ExpectLooksLike(Picture(hPlaylist), std::string("PlaylistDialog_") + language + ".png");
        CTestModalDialog::Click(hPlaylist, IDCANCEL);

        CTestModalDialog::Click(hSettings, IDCANCEL);
        EXPECT_EQ(0u, WaitForExit(15000));
    }

    // The settings dialog shows without an owner; Cancel ends the program with 0.
    void ExpectDialogWithoutOwner(const char* switches)
    {
        const HWND hSettings = Start(switches);
        ASSERT_NE(nullptr, hSettings);
        EXPECT_EQ(nullptr, GetWindow(hSettings, GW_OWNER));
        CTestModalDialog::Click(hSettings, IDCANCEL);
        EXPECT_EQ(0u, WaitForExit(15000));
        CloseHandle(m_Process.hProcess);
        CloseHandle(m_Process.hThread);
        m_Process = {};
    }

    // A text of this file (UTF-8) in a code page.
    static std::string Encoded(const char* utf8, unsigned codePage)
    {
        const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], length);
        char narrow[512] = {};
        WideCharToMultiByte(codePage, 0, wide.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
        return narrow;
    }

    PROCESS_INFORMATION m_Process = {};
    CTestRegistryValue m_Disable, m_Host, m_Scheme, m_Port, m_Guid, m_Count;
};

TEST_F(SettingsMode, EnglishDialogsAndTheirPageView)
{
    // This run reports, to the collector.
    CTestHttpCollector collector;
    m_Disable.Delete();
    m_Host.SetText("127.0.0.1");
    m_Scheme.SetText("http");
    m_Port.SetText(collector.GetPortText());
    m_Guid.SetText("0C0FFEE0-1234-5678-9ABC-DEF012345678");
    m_Count.SetText("20");
    LooksRightIn("en", "Veskarond 3D Screensaver 1.2 Configuration", 1252);

    // The page view's two hits when the dialog opened, and the client's "end" at the exit.
    ASSERT_TRUE(collector.WaitForRequests(3, 10000));
    std::vector<std::string> events;
    for (const CTestHttpRequest& hit : collector.GetRequests())
    {
        events.push_back(hit.QueryValue("en"));
        EXPECT_EQ("Veskarond", hit.QueryValue("up.app_name"));
        EXPECT_EQ("1", hit.QueryValue("upn.screen_count"));
        EXPECT_EQ("21", hit.QueryValue("sct"));
    }
    std::sort(events.begin(), events.end());
    EXPECT_EQ((std::vector<std::string>{"ScreenView", "end", "page_view"}), events);
    EXPECT_EQ("21", m_Count.GetText());
}

TEST_F(SettingsMode, GermanDialogs)
{
    LooksRightIn("de", Encoded("Veskarond 3D Screensaver 1.2 – Konfiguration", 1252).c_str(), 1252);
}

TEST_F(SettingsMode, FrenchDialogs)
{
    LooksRightIn("fr", "Configuration de Veskarond 3D Screensaver 1.2", 1252);
}

TEST_F(SettingsMode, RussianDialogs)
{
    LooksRightIn("ru", Encoded("Настройка Veskarond 3D Screensaver 1.2", 1251).c_str(), 1251);
}

TEST_F(SettingsMode, WithoutASwitchAndWithAnOwnerWindow)
{
    // No switch: the same dialog without an owner; "/c:<window>": owned by that window.
    ExpectDialogWithoutOwner("");

    const HWND hOwner = CreateWindowExA(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    const HWND hOwned = Start(("/c:" + std::to_string(reinterpret_cast<UINT_PTR>(hOwner))).c_str());
    ASSERT_NE(nullptr, hOwned);
    EXPECT_EQ(hOwner, GetWindow(hOwned, GW_OWNER));
    // The dialog disabled its owner while it ran; the window's close ends it too.
    EXPECT_FALSE(IsWindowEnabled(hOwner));
    PostMessageA(hOwned, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, WaitForExit(15000));
    EXPECT_TRUE(IsWindowEnabled(hOwner));
    DestroyWindow(hOwner);
}

TEST_F(SettingsMode, ANumberThatIsNoWindowMeansNoOwner)
{
    // Windows refuses an owner that is not a window: the dialog shows without one.
    ASSERT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<UINT_PTR>(1234))));
    for (const char* switches : {"/c:1234", "/C1234", "-c=1234"})
    {
        SCOPED_TRACE(switches);
        ExpectDialogWithoutOwner(switches);
    }
}
}
