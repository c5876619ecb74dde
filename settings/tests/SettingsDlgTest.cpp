// The settings dialog driven by control id on made-up hardware: what it shows on a fresh
// registry and where, the enabling rules of the sound, music and playlist controls and of
// the widescreen box, the track bars (written while a thumb is dragged), OK and Cancel,
// the playlist button, the web page and the German texts.
#include "SettingsDlg.h"

#include "PlayerReload.h"
#include "SettingsAnalytics.h"

#include <Engine/Utils/Localization.h>

#include "TestSettingsDlg.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A text of this file (UTF-8) as the dialog shows it in a language of code page 1252.
std::string Cp1252(const char* utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], length);
    char narrow[512] = {};
    WideCharToMultiByte(1252, 0, wide.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
    return narrow;
}

using SettingsDialog = SettingsDialogFixture;

struct ControlRow
{
    int id;
    const char* className;
    const char* text;
    int x, y, cx, cy;
    // Style bits that must be set, and the extended style.
    DWORD style;
    DWORD exStyle;
};

// The controls in the template's (tab) order, with their texts on a fresh registry: a weak
// adapter with 512 MiB gives quality 1 and 800 x 600.
const DWORD CHECK = BS_AUTOCHECKBOX | WS_TABSTOP;
const DWORD GROUP = BS_GROUPBOX;
// The scroll bar of a drop-down list goes to its list part.
const DWORD LIST = CBS_DROPDOWNLIST | WS_TABSTOP;
const DWORD THUMB = TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;
const ControlRow CONTROLS[] = {
    {1012, "Button", "Use desktop settings", 10, 16, 114, 10, CHECK, 0},
    {1014, "Button", "Video mode selection", 7, 7, 119, 39, GROUP, 0},
    {1, "Button", "OK", 296, 11, 53, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {2, "Button", "Cancel", 296, 30, 53, 14, WS_TABSTOP, 0},
    {1001, "ComboBox", "800 x 600", 10, 28, 114, 100, LIST, 0},
    {-1, "Button", "Products", 7, 187, 342, 22, GROUP, 0},
    {1027, "Static", "Please take a look at our web site for more great 3D screensavers", 12, 197, 240, 10, 0, 0},
    {-1, "Button", "Options", 7, 45, 342, 54, GROUP, 0},
    {1023, "Button", "Exit on mouse move", 10, 56, 110, 10, CHECK, 0},
    {6, "Button", "Visit...", 268, 193, 77, 14, WS_TABSTOP, WS_EX_STATICEDGE},
    {1042, "Static", "Gamma control: 1.00", 125, 57, 87, 9, 0, 0},
    {1043, "msctls_trackbar32", "Slider3", 216, 56, 131, 12, THUMB, 0},
    {1013, "Button", "Show a blank screen on all monitors", 132, 16, 154, 10, CHECK, 0},
    {1002, "ComboBox", "Generic PnP Monitor", 132, 28, 156, 60, LIST, 0},
    {1015, "Button", "Monitor selection", 129, 7, 162, 39, GROUP, 0},
    {1058, "ComboBox", "Autodetect", 220, 82, 123, 30, LIST, 0},
    {-1, "Static", "Monitor aspect ratio:", 125, 84, 88, 8, 0, 0},
    {1059, "Button", "Widescreen emulation", 125, 70, 104, 8, CHECK, 0},
    {-1, "Button", "Sound options", 7, 131, 342, 55, GROUP, 0},
    {1045, "Static", "Music volume: 50%", 125, 157, 90, 8, 0, 0},
    {1032, "Button", "Enable music", 10, 156, 87, 9, CHECK, 0},
    {1044, "msctls_trackbar32", "", 216, 156, 131, 12, THUMB, 0},
    {-1, "Button", "Video options", 7, 99, 341, 30, GROUP, 0},
    {4, "Button", "Edit Playlist...", 125, 169, 116, 14, WS_TABSTOP, WS_EX_STATICEDGE},
    {1069, "Button", "Play my music", 10, 171, 102, 10, CHECK, 0},
    {1022, "Button", "Enable sounds", 10, 142, 85, 10, CHECK, 0},
    {1046, "Static", "Sounds volume: 80%", 125, 143, 90, 8, 0, 0},
    {1047, "msctls_trackbar32", "", 216, 142, 131, 12, THUMB, 0},
    {1070, "msctls_trackbar32", "", 121, 105, 226, 22, TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP, 0},
    {1071, "Static", "Graphics quality: Low", 10, 113, 110, 10, 0, 0},
};

TEST_F(SettingsDialog, AFreshRegistryShowsTheDefaultsInTheTemplatesPlaces)
{
    Open();
    const HWND hDialog = m_Run.Window();
    EXPECT_EQ("Veskarond 3D Screensaver 1.2 Configuration", CTestModalDialog::WindowText(hDialog));
    const DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(dialogStyle, static_cast<DWORD>(GetWindowLongA(hDialog, GWL_STYLE)) & dialogStyle);
    RECT size = {0, 0, 356, 240};
    MapDialogRect(hDialog, &size);
    RECT client = {};
    GetClientRect(hDialog, &client);
    EXPECT_EQ(size.right, client.right);
    EXPECT_EQ(size.bottom, client.bottom);
    // Centred on the work area.
    RECT window = {}, work = {};
    GetWindowRect(hDialog, &window);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((work.left + work.right) / 2, (window.left + window.right) / 2, 1);
    EXPECT_NEAR((work.top + work.bottom) / 2, (window.top + window.bottom) / 2, 1);
    EXPECT_NE(0, SendMessageA(hDialog, WM_GETICON, ICON_BIG, 0));

    size_t row = 0;
    for (HWND hControl = GetWindow(hDialog, GW_CHILD); hControl; hControl = GetWindow(hControl, GW_HWNDNEXT), ++row)
    {
        ASSERT_LT(row, std::size(CONTROLS));
        const ControlRow& expected = CONTROLS[row];
        SCOPED_TRACE("control " + std::to_string(row) + ", id " + std::to_string(expected.id));
        char className[64] = {};
        GetClassNameA(hControl, className, sizeof(className));
        EXPECT_STREQ(expected.className, className);
        EXPECT_EQ(expected.id, static_cast<int>(static_cast<short>(GetDlgCtrlID(hControl))));
        EXPECT_EQ(expected.text, CTestModalDialog::WindowText(hControl));
        EXPECT_EQ(expected.style, static_cast<DWORD>(GetWindowLongA(hControl, GWL_STYLE)) & expected.style);
        EXPECT_EQ(expected.exStyle, static_cast<DWORD>(GetWindowLongA(hControl, GWL_EXSTYLE)) & WS_EX_STATICEDGE);
        // Place and size are mapped apart, as the dialog manager does.
        RECT place = {expected.x, expected.y, expected.cx, expected.cy};
        MapDialogRect(hDialog, &place);
        place.right += place.left;
        place.bottom += place.top;
        RECT actual = {};
        GetWindowRect(hControl, &actual);
        MapWindowPoints(nullptr, hDialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(place.left, actual.left);
        EXPECT_EQ(place.top, actual.top);
        EXPECT_EQ(place.right, actual.right);
        // A drop-down list's template height is that of its open list.
        if (std::string(className) != "ComboBox")
        {
            EXPECT_EQ(place.bottom, actual.bottom);
        }
    }
    EXPECT_EQ(std::size(CONTROLS), row);

    // The first tab stop has the focus; the states of a fresh registry.
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof(thread);
    GetGUIThreadInfo(m_Run.ThreadId(), &thread);
    EXPECT_EQ(m_Run.Item(1012), thread.hwndFocus);
    EXPECT_FALSE(m_Run.Checked(1012));
    EXPECT_TRUE(m_Run.Enabled(1001));
    EXPECT_FALSE(m_Run.Checked(1023));
    EXPECT_TRUE(m_Run.Checked(1022));
    EXPECT_TRUE(m_Run.Checked(1032));
    EXPECT_FALSE(m_Run.Checked(1069));
    EXPECT_FALSE(m_Run.Checked(1059));
    EXPECT_TRUE(m_Run.Checked(1013));
    EXPECT_FALSE(m_Run.Enabled(1013));
    EXPECT_FALSE(m_Run.Enabled(1002));
    EXPECT_FALSE(m_Run.Enabled(4));
    EXPECT_TRUE(m_Run.Enabled(1043) && m_Run.Enabled(1042));
    EXPECT_EQ(50, m_Run.TrackBarPosition(1043));
    EXPECT_EQ(80, m_Run.TrackBarPosition(1047));
    EXPECT_EQ(50, m_Run.TrackBarPosition(1044));
    EXPECT_EQ(1, m_Run.TrackBarPosition(1070));
    EXPECT_EQ(4, static_cast<int>(SendMessageA(m_Run.Item(1070), TBM_GETRANGEMAX, 0, 0)));
    EXPECT_EQ(100, static_cast<int>(SendMessageA(m_Run.Item(1047), TBM_GETRANGEMAX, 0, 0)));

    EXPECT_EQ(0, Press(IDCANCEL));
    // The dialog's end is the program's: a quit message with 0 follows it.
    EXPECT_TRUE(m_Run.QuitPosted());
    EXPECT_EQ(0, m_Run.QuitCode());
}

TEST_F(SettingsDialog, SoundMusicAndPlaylistControlsFollowTheirBoxes)
{
    Open();
    // Music off: its volume, "Play my music" and "Edit Playlist..." go.
    m_Run.Click(1032);
    EXPECT_EQ(1, Setting("DisableMusic"));
    for (int id : {1044, 1045, 1069, 4})
        EXPECT_FALSE(m_Run.Enabled(id)) << id;
    // Back on: "Edit Playlist..." only with "Play my music" ticked.
    m_Run.Click(1032);
    EXPECT_EQ(0, Setting("DisableMusic"));
    for (int id : {1044, 1045, 1069})
        EXPECT_TRUE(m_Run.Enabled(id)) << id;
    EXPECT_FALSE(m_Run.Enabled(4));
    m_Run.Click(1069);
    EXPECT_EQ(1, Setting("UsePlaylist"));
    EXPECT_TRUE(m_Run.Enabled(4));
    m_Run.Click(1032);
    EXPECT_FALSE(m_Run.Enabled(4));
    m_Run.Click(1032);
    EXPECT_TRUE(m_Run.Enabled(4));
    m_Run.Click(1069);
    EXPECT_EQ(0, Setting("UsePlaylist"));
    EXPECT_FALSE(m_Run.Enabled(4));

    // Sounds: the box writes the inverted value and carries its volume along.
    m_Run.Click(1022);
    EXPECT_EQ(1, Setting("DisableSound"));
    EXPECT_FALSE(m_Run.Enabled(1047));
    EXPECT_FALSE(m_Run.Enabled(1046));
    m_Run.Click(1022);
    EXPECT_EQ(0, Setting("DisableSound"));
    EXPECT_TRUE(m_Run.Enabled(1047) && m_Run.Enabled(1046));

    // The plain boxes write at each click.
    m_Run.Click(1023);
    EXPECT_EQ(0, Setting("DisableOnMouseActivate"));
    m_Run.Click(1023);
    EXPECT_EQ(1, Setting("DisableOnMouseActivate"));
    m_Run.Click(1059);
    EXPECT_EQ(1, Setting("WidescreenMode"));
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(SettingsDialog, StoredSwitchesChooseTheStatesOnOpening)
{
    struct Case
    {
        const char* disableSound;
        const char* disableMusic;
        const char* usePlaylist;
        bool bSounds, bMusic, bPlaylistBox, bEditButton;
    };
    const Case cases[] = {
        {"2: 0", "2: 0", "2: 1", true, true, true, true},
        {"2: 1", "2: 0", "2: 0", false, true, true, false},
        {"2: 0", "2: 1", "2: 1", true, false, false, false},
        {"2: 1", "2: 1", "2: 0", false, false, false, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.disableSound) + " " + test.disableMusic + " " + test.usePlaylist);
        StoreSetting("DisableSound", test.disableSound);
        StoreSetting("DisableMusic", test.disableMusic);
        StoreSetting("UsePlaylist", test.usePlaylist);
        Open();
        EXPECT_EQ(test.bSounds, m_Run.Checked(1022));
        EXPECT_EQ(test.bSounds, m_Run.Enabled(1047));
        EXPECT_EQ(test.bSounds, m_Run.Enabled(1046));
        EXPECT_EQ(test.bMusic, m_Run.Checked(1032));
        EXPECT_EQ(test.bMusic, m_Run.Enabled(1044));
        EXPECT_EQ(test.bMusic, m_Run.Enabled(1045));
        EXPECT_EQ(test.bPlaylistBox, m_Run.Enabled(1069));
        EXPECT_EQ(test.bEditButton, m_Run.Enabled(4));
        EXPECT_EQ(0, Press(IDCANCEL));
    }
}

TEST_F(SettingsDialog, WidescreenEmulationOnlyForNarrowScreens)
{
    struct Case
    {
        int aspectRatio;
        UINT width, height;
        bool bEnabled;
    };
    // 1920 by 1080 is 1.78, 1280 by 1024 is 1.25, 1680 by 1050 is 1.6.
    const Case cases[] = {
        {4, 1920, 1080, false}, {4, 1280, 1024, true}, {4, 1680, 1050, false}, {4, 1400, 900, true},
        {0, 1920, 1080, true},  {1, 1920, 1080, true}, {2, 1280, 1024, false}, {3, 1280, 1024, false},
        {5, 1280, 1024, false}, {9, 1280, 1024, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.aspectRatio) + " at " + std::to_string(test.width));
        StoreSetting("MonitorAspectRatio", "2: " + std::to_string(test.aspectRatio));
        m_Direct3D.m_Adapters[0].desktop = {test.width, test.height, 60, D3DFMT_X8R8G8B8};
        Open();
        EXPECT_EQ(test.bEnabled, m_Run.Enabled(1059));
        EXPECT_EQ(0, Press(IDCANCEL));
    }

    // The list: its items, and the rule applied while browsing, written only when confirmed.
    StoreSetting("MonitorAspectRatio", "2: 4");
    m_Direct3D.m_Adapters[0].desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    Open();
    const std::vector<std::string> items = {"5:4 (most LCDs 17-19\")",       "4:3 (CRT, most LCDs 15, 20-21\")",
                                            "16:9 (widescreen LCDs)",        "16:10 (most widescreen LCDs)",
                                            "21:9 (ultra widescreen LCDs)", "Autodetect"};
    EXPECT_EQ(items, m_Run.Items(1058));
    EXPECT_EQ((std::vector<LRESULT>{0, 1, 2, 3, 5, 4}), m_Run.ItemData(1058));
    EXPECT_EQ(5, m_Run.Selected(1058));
    m_Run.Browse(1058, 1);
    EXPECT_TRUE(m_Run.Enabled(1059));
    EXPECT_EQ(4, Setting("MonitorAspectRatio"));
    m_Run.Choose(1058, 2);
    EXPECT_FALSE(m_Run.Enabled(1059));
    EXPECT_EQ(2, Setting("MonitorAspectRatio"));
    m_Run.Choose(1058, 4);
    EXPECT_EQ(5, Setting("MonitorAspectRatio"));
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(SettingsDialog, TrackBarsWriteTheirSettingsWhileTheThumbMoves)
{
    Open();
    // Each step of the drag is in the tree and on the label before the button is let go.
    std::vector<int> positions;
    m_Run.DragThumb(1047, {-20, -60, -200, -30}, [&](size_t) {
        const int position = m_Run.TrackBarPosition(1047);
        EXPECT_EQ(position, Setting("SoundsVolumePercentage"));
        EXPECT_EQ("Sounds volume: " + std::to_string(position) + "%", m_Run.Text(1046));
        positions.push_back(position);
    });
    // The thumb went left, to the end and back a little.
    ASSERT_EQ(4u, positions.size());
    EXPECT_GT(80, positions[0]);
    EXPECT_GT(positions[0], positions[1]);
    EXPECT_EQ(0, positions[2]);
    EXPECT_LT(positions[2], positions[3]);
    EXPECT_EQ(0, Setting("SoundsVolumePercentage") - m_Run.TrackBarPosition(1047));
    EXPECT_LT(Setting("SoundsVolumePercentage"), 80);

    m_Run.DragThumb(1044, {100}, [&](size_t) {
        EXPECT_EQ(m_Run.TrackBarPosition(1044), Setting("MusicVolumePercentage"));
    });
    EXPECT_GT(Setting("MusicVolumePercentage"), 50);
    EXPECT_EQ("Music volume: " + std::to_string(Setting("MusicVolumePercentage")) + "%", m_Run.Text(1045));

    // Gamma: a position shows as position / 100 + 0.5; the quality by name.
    const auto scrollTo = [&](int id, int position) {
        SendMessageA(m_Run.Item(id), TBM_SETPOS, TRUE, position);
        SendMessageA(m_Run.Window(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                     reinterpret_cast<LPARAM>(m_Run.Item(id)));
    };
    const struct
    {
        int position;
        const char* label;
    } gammas[] = {{0, "Gamma control: 0.50"}, {50, "Gamma control: 1.00"}, {100, "Gamma control: 1.50"},
                  {37, "Gamma control: 0.87"}};
    for (const auto& gamma : gammas)
    {
        scrollTo(1043, gamma.position);
        EXPECT_EQ(gamma.position, Setting("GammaControl"));
        EXPECT_EQ(gamma.label, m_Run.Text(1042));
    }
    const char* const qualities[] = {"Minimal", "Low", "Middle", "High", "Maximal"};
    for (int quality = 0; quality <= 4; ++quality)
    {
        scrollTo(1070, quality);
        EXPECT_EQ(quality, Setting("GraphicsQuality"));
        EXPECT_EQ(std::string("Graphics quality: ") + qualities[quality], m_Run.Text(1071));
    }
    // A scroll message from any other window changes nothing.
    SendMessageA(m_Run.Window(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 3),
                 reinterpret_cast<LPARAM>(m_Run.Item(1001)));
    EXPECT_EQ(4, Setting("GraphicsQuality"));
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(SettingsDialog, OddStoredValuesShowSafely)
{
    // A quality beyond the range is named as the track bar shows it.
    const struct
    {
        const char* stored;
        const char* label;
    } cases[] = {{"2: 7", "Graphics quality: Maximal"}, {"2: -3", "Graphics quality: Minimal"}};
    for (const auto& test : cases)
    {
        StoreSetting("GraphicsQuality", test.stored);
        Open();
        EXPECT_EQ(test.label, m_Run.Text(1071));
        EXPECT_EQ(0, Press(IDCANCEL));
    }

    // An adapter without full-screen gamma: the bar and label are off, at the stored place.
    StoreSetting("GammaControl", "2: 80");
    m_Direct3D.m_Adapters[0].dwCaps2 = 0;
    Open();
    EXPECT_FALSE(m_Run.Enabled(1043));
    EXPECT_FALSE(m_Run.Enabled(1042));
    EXPECT_EQ(80, m_Run.TrackBarPosition(1043));
    EXPECT_EQ("Gamma control: 1.30", m_Run.Text(1042));
    EXPECT_EQ(0, Press(IDCANCEL));
}

// A stand-in for a running scene player: a top-level "Direct3D Window" of the test.
class CPlayerWindow
{
public:
    CPlayerWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = PLAYER_WINDOW_CLASS;
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, PLAYER_WINDOW_CLASS, "player", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    }
    ~CPlayerWindow() { DestroyWindow(m_hWnd); }

    // How often the reload message reached the window.
    int ReloadMessages()
    {
        const UINT reload = RegisterWindowMessageA(RELOAD_MESSAGE_NAME);
        int count = 0;
        MSG msg;
        while (PeekMessageA(&msg, m_hWnd, reload, reload, PM_REMOVE))
            count += msg.wParam == 0 && msg.lParam == 0;
        return count;
    }

    HWND m_hWnd;
};

TEST_F(SettingsDialog, OKSavesAndTellsThePlayerCancelLeavesTheRegistry)
{
    CPlayerWindow player;
    // Cancel and the window's close after changes: nothing reaches the registry.
    for (const bool bClose : {false, true})
    {
        Open();
        m_Run.Click(1032);
        m_Run.Click(1023);
        if (bClose)
        {
            PostMessageA(m_Run.Window(), WM_CLOSE, 0, 0);
            EXPECT_EQ(0, m_Run.Wait());
        }
        else
            EXPECT_EQ(0, Press(IDCANCEL));
        EXPECT_EQ("(missing)", StoredSetting("DisableMusic"));
        EXPECT_EQ(0, player.ReloadMessages());
    }

    Open();
    m_Run.Click(1032);
    m_Run.Click(1069);
    EXPECT_EQ(0, Press(IDOK));
    EXPECT_EQ("2: 1", StoredSetting("DisableMusic"));
    EXPECT_EQ("2: 1", StoredSetting("UsePlaylist"));
    EXPECT_EQ("2: 80", StoredSetting("SoundsVolumePercentage"));
    // A monitor index that needed no correction is not an entry of the tree.
    EXPECT_EQ("(missing)", StoredSetting("CurMonitor"));
    EXPECT_EQ(1, player.ReloadMessages());
    EXPECT_TRUE(CTestSettingsDlg::MessageBoxes().empty());

    // A refused write is shown over the dialog; the player is told and the dialog closes.
    m_pDlg->m_bWriteFails = true;
    Open();
    const HWND hDialog = m_Run.Window();
    EXPECT_EQ(0, Press(IDOK));
    ASSERT_EQ(1u, CTestSettingsDlg::MessageBoxes().size());
    EXPECT_EQ(hDialog, CTestSettingsDlg::MessageBoxes()[0].hOwner);
    EXPECT_EQ("Error!", CTestSettingsDlg::MessageBoxes()[0].caption);
    EXPECT_EQ(1, player.ReloadMessages());
}

TEST_F(SettingsDialog, EditPlaylistOpensThePlaylistDialogOverIt)
{
    StoreSetting("UsePlaylist", "2: 1");
    Open();
    m_Run.ClickWithoutWaiting(4);
    const HWND hPlaylist = m_Run.WaitForDialog(m_Run.Window(), 5000);
    ASSERT_NE(nullptr, hPlaylist);
    EXPECT_EQ("Playlist", CTestModalDialog::WindowText(hPlaylist));
    EXPECT_EQ(m_Run.Window(), GetWindow(hPlaylist, GW_OWNER));
    EXPECT_NE(nullptr, GetDlgItem(hPlaylist, 1053));
    CTestModalDialog::Click(hPlaylist, IDCANCEL);
    // The settings dialog's loop runs again once the playlist dialog has gone (a sent
    // message may still be answered by the playlist's own loop before it ends).
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(hPlaylist); }, 5000));
    m_Run.Sync();
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(SettingsDialog, VisitOpensTheMakersPageOfTheLanguage)
{
    const struct
    {
        const char* stored;
        const char* page;
    } cases[] = {
        {nullptr, "https://www.quarrydyne.com/?source=veskarond&url=settings_more"},
        {"3: de", "https://www.quarrydyne.com/de/?source=veskarond&url=settings_more"},
        {"3: fr", "https://www.quarrydyne.com/fr/?source=veskarond&url=settings_more"},
        {"3: ru", "https://www.quarrydyne.com/ru/?source=veskarond&url=settings_more"},
        {"3: es", "https://www.quarrydyne.com/?source=veskarond&url=settings_more"},
    };
    for (const auto& test : cases)
    {
        if (test.stored)
            StoreSetting("Language", test.stored);
        m_pDlg->m_WebPages.clear();
        Open();
        m_Run.Click(6);
        EXPECT_EQ(std::vector<std::string>{test.page}, m_pDlg->m_WebPages);
        EXPECT_EQ(0, Press(IDCANCEL));
    }
}

TEST_F(SettingsDialog, TheStoredLanguageTranslatesEveryText)
{
    StoreSetting("Language", "3: de");
    StoreSetting("GraphicsQuality", "2: 2");
    Open();
    EXPECT_EQ(Cp1252("Veskarond 3D Screensaver 1.2 – Konfiguration"), CTestModalDialog::WindowText(m_Run.Window()));
    const struct
    {
        int id;
        const char* text;
    } texts[] = {
        {1012, "Desktop-Modus verwenden"}, {1, "OK"},
        {2, "Abbrechen"},                  {1023, "Bei Mausbewegung beenden"},
        {6, "Besuchen..."},                {1042, "Gamma: 1.00"},
        {1046, "Klanglautstärke: 80%"},   {1045, "Musiklautstärke: 50%"},
        {1071, "Grafikqualität: Mittel"}, {4, "Wiedergabeliste bearbeiten..."},
        {1058, "Automatisch"},
    };
    for (const auto& text : texts)
        EXPECT_EQ(Cp1252(text.text), m_Run.Text(text.id)) << text.id;
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(SettingsDialog, WithoutDirect3DTheListsStayEmpty)
{
    m_pDlg->m_pDirect3D = nullptr;
    Open();
    EXPECT_FALSE(m_Run.Enabled(1043));
    EXPECT_TRUE(m_Run.Items(1002).empty());
    EXPECT_TRUE(m_Run.Items(1001).empty());
    EXPECT_FALSE(m_Run.Enabled(1002));
    EXPECT_FALSE(m_Run.Enabled(1013));
    // Autodetect without a desktop mode leaves the widescreen box off.
    EXPECT_FALSE(m_Run.Enabled(1059));
    EXPECT_EQ(0, Press(IDCANCEL));
}
}
