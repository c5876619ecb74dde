// The settings dialog: its message map, its opening, the labels and enabling rules of its
// controls and the handlers of its check boxes, track bars and buttons. The store is in
// SettingsDlg_Store.cpp, the lists in SettingsDlg_Lists.cpp, the analytics in
// SettingsDlg_Analytics.cpp.
#include "SettingsDlg.h"

#include "AppModule.h"
#include "DialogControls.h"
#include "MakerWebsite.h"
#include "PlayerReload.h"
#include "PlaylistDlg.h"
#include "SettingsAnalytics.h"
#include "TranslatedFormat.h"

#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/Utils/Localization.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

namespace
{
// Selected in OnInitDialog before the dialog is translated and the labels are formatted.
const char* const SETTINGS_TEXT_BLOCK = "Screensaver Settings Dialog";
const char* const CAPTION_FORMAT = "%s %s Configuration";
const char* const PRODUCT_VERSION = "1.2";
const char* const VISIT_EVENT = "VisitWebsiteClicked";

// The names of "GraphicsQuality" 0 to 4.
const char* const QUALITY_NAMES[] = {"Minimal", "Low", "Middle", "High", "Maximal"};
// Must stay the last index of QUALITY_NAMES: it is both the upper end of the quality track bar and
// the limit that keeps the label's index inside the array.
const int MAX_QUALITY = 4;

// Desktops narrower than this (width by height) may emulate a wide screen.
const float WIDESCREEN_RATIO = 1.59f;
}

// The kind of entry decides which handler signature fits, and so which of the two OnCancel
// overloads is taken. The aspect ratio list has two entries on purpose: CBN_SELCHANGE only updates
// the widescreen box, while CBN_SELENDOK stores the choice.
const MessageMapEntry<CSettingsDlg> CSettingsDlg::MESSAGE_MAP[] = {
    MessageEntry<CSettingsDlg>(WM_DESTROY, &CSettingsDlg::OnDestroy),
    MessageEntry<CSettingsDlg>(WM_CLOSE, &CSettingsDlg::OnCancel),
    MessageEntry<CSettingsDlg>(WM_INITDIALOG, &CSettingsDlg::OnInitDialog),
    CommandEntry<CSettingsDlg>(IDCANCEL, BN_CLICKED, &CSettingsDlg::OnCancel),
    CommandEntry<CSettingsDlg>(IDOK, BN_CLICKED, &CSettingsDlg::OnOK),
    CommandEntry<CSettingsDlg>(IDC_USE_DESKTOP_RES, BN_CLICKED, &CSettingsDlg::OnUseDesktopRes),
    CommandEntry<CSettingsDlg>(IDC_ENABLE_SOUNDS, BN_CLICKED, &CSettingsDlg::OnEnableSounds),
    CommandEntry<CSettingsDlg>(IDC_ENABLE_MUSIC, BN_CLICKED, &CSettingsDlg::OnEnableMusic),
    CommandEntry<CSettingsDlg>(IDC_EXIT_ON_MOUSE_MOVE, BN_CLICKED, &CSettingsDlg::OnExitOnMouseMove),
    CommandEntry<CSettingsDlg>(IDC_MODE_LIST, CBN_SELENDOK, &CSettingsDlg::OnModeSelected),
    CommandEntry<CSettingsDlg>(IDC_VISIT_WEBSITE, BN_CLICKED, &CSettingsDlg::OnVisitWebsite),
    CommandEntry<CSettingsDlg>(IDC_MONITOR_LIST, CBN_SELENDOK, &CSettingsDlg::OnMonitorSelected),
    CommandEntry<CSettingsDlg>(IDC_SHOW_BLACK_SCREENS, BN_CLICKED, &CSettingsDlg::OnShowBlackScreens),
    CommandEntry<CSettingsDlg>(IDC_WIDESCREEN_MODE, BN_CLICKED, &CSettingsDlg::OnWidescreenMode),
    CommandEntry<CSettingsDlg>(IDC_ASPECT_RATIO_LIST, CBN_SELENDOK, &CSettingsDlg::OnAspectRatioSelected),
    CommandEntry<CSettingsDlg>(IDC_ASPECT_RATIO_LIST, CBN_SELCHANGE, &CSettingsDlg::OnAspectRatioChanged),
    CommandEntry<CSettingsDlg>(IDC_USE_PLAYLIST, BN_CLICKED, &CSettingsDlg::OnUsePlaylist),
    CommandEntry<CSettingsDlg>(IDC_EDIT_PLAYLIST, BN_CLICKED, &CSettingsDlg::OnEditPlaylist),
    MessageEntry<CSettingsDlg>(WM_HSCROLL, &CSettingsDlg::OnHScroll),
};

CSettingsDlg::CSettingsDlg() : m_dwNumAdapters(0), m_dwAdapter(0), m_dwNumMonitors(0)
{
    // Plain records: the lists start empty and a record reads as zero until it is filled.
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));
    // Zeroed capabilities have no gamma bit, so the gamma controls are disabled if the record is
    // never filled.
    std::memset(&m_d3dCaps, 0, sizeof(m_d3dCaps));
}

// The tree frees its sub-trees itself.
CSettingsDlg::~CSettingsDlg() = default;

// A single map serves the dialog, so dwMsgMapID plays no part in the dispatch.
BOOL CSettingsDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID)
{
    return DispatchMessageMap(*this, MESSAGE_MAP, uMsg, wParam, lParam, lResult);
}

HRESULT CSettingsDlg::ConfirmDevice(D3DCAPS9* pCaps, DWORD dwBehavior, D3DFORMAT adapterFormat)
{
    return S_OK;
}

// Reads the tree in memory, not the registry, so LoadSettings has to run before the first call.
int CSettingsDlg::GetSetting(const std::string& name)
{
    return m_Settings.Get(name).GetInt();
}

// Changes only the tree in memory. The handlers here call it at once on each click or scroll, and
// the values are written out by SaveSettings on OK; that is why Cancel needs no undo.
void CSettingsDlg::SetSetting(const std::string& name, int value)
{
    m_Settings.Get(name) = NodeValue(value);
}

// Takes the item data of the aspect ratio list, not the position in it. Emulating a wide screen
// makes sense only on a narrow one, so the wide ratios fall through to false.
bool CSettingsDlg::IsWidescreenAllowed(int nAspectRatio)
{
    switch (nAspectRatio)
    {
    case 0: // 5:4
    case 1: // 4:3
        return true;
    case 4: // autodetect, from the desktop of the chosen monitor
    {
        const AdapterRecord* pAdapter = CurrentAdapter();
        // Without an adapter record there is no desktop to measure, and a record that was never
        // filled has height 0, which must not reach the division.
        if (!pAdapter || pAdapter->d3ddmDesktop.Height == 0)
            return false;
        const float ratio =
            static_cast<float>(pAdapter->d3ddmDesktop.Width) / static_cast<float>(pAdapter->d3ddmDesktop.Height);
        // 1280x1024 gives 1.25 and is allowed; 1920x1200 gives 1.6 and 1920x1080 about 1.78, and
        // both are refused.
        return ratio < WIDESCREEN_RATIO;
    }
    default:
        return false;
    }
}

void CSettingsDlg::UpdateGammaLabel()
{
    // The bar's 0 to 100 maps to a gamma of 0.5 to 1.5: 0 shows 0.50, 50 shows 1.00 and 100 shows
    // 1.50.
    const float gamma = static_cast<float>(GetSetting("GammaControl")) / 100.0f + 0.5f;
    SetWindowTextA(m_hGammaLabel, FormatTranslated("Gamma control: %.2f", static_cast<double>(gamma)).c_str());
}

void CSettingsDlg::UpdateSoundsLabel()
{
    // "%.01i" prints at least one digit, so silence reads as 0, and the doubled percent sign
    // prints one: 75 ends in "75%".
    SetWindowTextA(m_hSoundsLabel,
                   FormatTranslated("Sounds volume: %.01i%%", GetSetting("SoundsVolumePercentage")).c_str());
}

void CSettingsDlg::UpdateMusicLabel()
{
    SetWindowTextA(m_hMusicLabel,
                   FormatTranslated("Music volume: %.01i%%", GetSetting("MusicVolumePercentage")).c_str());
}

void CSettingsDlg::UpdateQualityLabel()
{
    // A stored value outside the range is named as the track bar shows it: at the nearer end.
    const int quality = std::min(std::max(GetSetting("GraphicsQuality"), 0), MAX_QUALITY);
    // The quality name is translated by itself and then put into the translated format, so both
    // texts need an entry in the language data to appear translated.
    SetWindowTextA(m_hQualityLabel,
                   FormatTranslated("Graphics quality: %s", Translate(QUALITY_NAMES[quality]).c_str()).c_str());
}

// The setting is stored as a "disable" flag, so 0 means the controls are usable. The check box
// itself is left alone; otherwise sound could not be switched back on.
void CSettingsDlg::EnableSoundControls()
{
    const BOOL bEnabled = GetSetting("DisableSound") == 0;
    EnableWindow(m_hSoundsBar, bEnabled);
    EnableWindow(m_hSoundsLabel, bEnabled);
}

void CSettingsDlg::EnableMusicControls()
{
    const BOOL bEnabled = GetSetting("DisableMusic") == 0;
    EnableWindow(m_hMusicBar, bEnabled);
    EnableWindow(m_hMusicLabel, bEnabled);
    EnableWindow(m_hUsePlaylist, bEnabled);
    // The edit button needs both music and the playlist switched on, so turning music back on must
    // not enable it by itself.
    EnableWindow(m_hEditPlaylist, bEnabled && GetSetting("UsePlaylist") != 0);
}

// Works in a fixed order: language, control handles, settings, lists, then the state of each
// control. The label and enabling helpers use the cached handles and the settings tree, so neither
// may be filled later than their first call.
LRESULT CSettingsDlg::OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    g_Localization.SelectLanguage(GetLanguageCode());
    g_Localization.SelectTextBlock(SETTINGS_TEXT_BLOCK);
    g_Localization.TranslateDialog(m_hWnd);

    m_hModeList = GetDlgItem(IDC_MODE_LIST);
    m_hMonitorList = GetDlgItem(IDC_MONITOR_LIST);
    m_hUseDesktopRes = GetDlgItem(IDC_USE_DESKTOP_RES);
    m_hShowBlackScreens = GetDlgItem(IDC_SHOW_BLACK_SCREENS);
    m_hEnableSounds = GetDlgItem(IDC_ENABLE_SOUNDS);
    m_hExitOnMouseMove = GetDlgItem(IDC_EXIT_ON_MOUSE_MOVE);
    m_hEnableMusic = GetDlgItem(IDC_ENABLE_MUSIC);
    m_hGammaLabel = GetDlgItem(IDC_GAMMA_LABEL);
    m_hGammaBar = GetDlgItem(IDC_GAMMA_BAR);
    m_hMusicBar = GetDlgItem(IDC_MUSIC_BAR);
    m_hMusicLabel = GetDlgItem(IDC_MUSIC_LABEL);
    m_hSoundsLabel = GetDlgItem(IDC_SOUNDS_LABEL);
    m_hSoundsBar = GetDlgItem(IDC_SOUNDS_BAR);
    m_hAspectRatioList = GetDlgItem(IDC_ASPECT_RATIO_LIST);
    m_hWidescreenMode = GetDlgItem(IDC_WIDESCREEN_MODE);
    m_hUsePlaylist = GetDlgItem(IDC_USE_PLAYLIST);
    m_hQualityBar = GetDlgItem(IDC_QUALITY_BAR);
    m_hQualityLabel = GetDlgItem(IDC_QUALITY_LABEL);
    m_hEditPlaylist = GetDlgItem(IDC_EDIT_PLAYLIST);

    // Fills the tree that every GetSetting below reads. The result of the list building that
    // follows is not examined, so the dialog opens even without a usable adapter; CurrentAdapter
    // is then null and the autodetected ratio refuses the widescreen box.
    LoadSettings();
    // The lists come first: the rules below read the adapters and monitors.
    CollectAnalyticsParams();

    // The box says "exit" while the setting says "disable", so the sense is turned round here and
    // again in OnExitOnMouseMove. The sound and music boxes work the same way.
    SetChecked(m_hExitOnMouseMove, GetSetting("DisableOnMouseActivate") == 0);

    // Full-screen gamma depends on the hardware. Without it the bar is greyed but still shows the
    // stored value, which is saved unchanged.
    const BOOL bGamma = (m_d3dCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    EnableWindow(m_hGammaBar, bGamma);
    EnableWindow(m_hGammaLabel, bGamma);
    SetTrackBar(m_hGammaBar, 0, 100, GetSetting("GammaControl"));
    UpdateGammaLabel();

    SetChecked(m_hWidescreenMode, GetSetting("WidescreenMode") != 0);
    // Only the enabling depends on the ratio: a stored widescreen choice stays ticked while the
    // box is greyed.
    EnableWindow(m_hWidescreenMode, IsWidescreenAllowed(GetSetting("MonitorAspectRatio")));
    FillAspectRatioCombo(m_hAspectRatioList);

    SetChecked(m_hEnableSounds, GetSetting("DisableSound") == 0);
    SetTrackBar(m_hSoundsBar, 0, 100, GetSetting("SoundsVolumePercentage"));
    UpdateSoundsLabel();
    // Called only to switch the controls off; with sound on they keep the state given by the
    // dialog template.
    if (GetSetting("DisableSound") != 0)
        EnableSoundControls();

    SetChecked(m_hEnableMusic, GetSetting("DisableMusic") == 0);
    SetChecked(m_hUsePlaylist, GetSetting("UsePlaylist") != 0);
    SetTrackBar(m_hMusicBar, 0, 100, GetSetting("MusicVolumePercentage"));
    UpdateMusicLabel();
    // Covers the case of music on and playlist off, where only the edit button is greyed. With
    // music off, the call below greys the whole group, this button included.
    if (GetSetting("UsePlaylist") == 0)
        EnableWindow(m_hEditPlaylist, FALSE);
    if (GetSetting("DisableMusic") != 0)
        EnableMusicControls();

    SetTrackBar(m_hQualityBar, 0, MAX_QUALITY, GetSetting("GraphicsQuality"));
    UpdateQualityLabel();

    FillMonitorList();
    FillDisplayModes();

    SetWindowTextA(m_hWnd, FormatTranslated(CAPTION_FORMAT, PRODUCT_NAME, PRODUCT_VERSION).c_str());
    ShowWindow(SW_SHOWNORMAL);
    // Loaded without LR_SHARED, so the dialog owns the icon and must destroy it, which OnDestroy
    // does. The handle has to live as long as the window shows it.
    m_hIcon = static_cast<HICON>(LoadImageA(g_AppModule.GetModuleInstance(), MAKEINTRESOURCEA(IDI_PROGRAM),
                                            IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                            LR_DEFAULTCOLOR));
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    // The system puts the focus on the first tab stop.
    return TRUE;
}

// Frees the icon and clears the handle so that it cannot be destroyed twice, then posts the quit
// message that ends the thread's message loop.
LRESULT CSettingsDlg::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    m_hIcon = nullptr;
    PostQuitMessage(0);
    return 0;
}

// Closes without saving; changes made in the tree since opening are dropped with the dialog.
LRESULT CSettingsDlg::OnCancel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    EndDialog(0);
    return 0;
}

LRESULT CSettingsDlg::OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    EndDialog(0);
    return 0;
}

LRESULT CSettingsDlg::OnOK(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    // A failed save has been shown to the user; the player is told and the dialog closes anyway.
    SaveSettings();
    // Comes after the save, so that a player that reloads on this notice finds the new values.
    NotifyPlayerReload();
    EndDialog(0);
    return 0;
}

// A ticked box stores 0 in the "disable" flag. The setting is changed first because
// EnableSoundControls reads it back from the tree.
LRESULT CSettingsDlg::OnEnableSounds(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    SetSetting("DisableSound", IsChecked(m_hEnableSounds) ? 0 : 1);
    EnableSoundControls();
    return 0;
}

LRESULT CSettingsDlg::OnEnableMusic(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    SetSetting("DisableMusic", IsChecked(m_hEnableMusic) ? 0 : 1);
    // Also decides the edit button anew from the stored playlist choice, which is kept while music
    // is off.
    EnableMusicControls();
    return 0;
}

LRESULT CSettingsDlg::OnExitOnMouseMove(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    SetSetting("DisableOnMouseActivate", IsChecked(m_hExitOnMouseMove) ? 0 : 1);
    return 0;
}

LRESULT CSettingsDlg::OnShowBlackScreens(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    SetSetting("ShowBlackScreens", IsChecked(m_hShowBlackScreens) ? 1 : 0);
    return 0;
}

LRESULT CSettingsDlg::OnWidescreenMode(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    SetSetting("WidescreenMode", IsChecked(m_hWidescreenMode) ? 1 : 0);
    return 0;
}

LRESULT CSettingsDlg::OnUsePlaylist(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    SetSetting("UsePlaylist", IsChecked(m_hUsePlaylist) ? 1 : 0);
    // Music need not be tested here: the playlist box is greyed while music is off, so a click
    // means that it is on.
    EnableWindow(m_hEditPlaylist, GetSetting("UsePlaylist") != 0);
    return 0;
}

LRESULT CSettingsDlg::OnAspectRatioSelected(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    // The item's data is stored, not its position, so the setting does not depend on the order of
    // the list. CB_ERR means that nothing is selected, and the old value then stays.
    const LRESULT selected = SendMessageA(m_hAspectRatioList, CB_GETCURSEL, 0, 0);
    if (selected != CB_ERR)
        SetSetting("MonitorAspectRatio",
                   static_cast<int>(SendMessageA(m_hAspectRatioList, CB_GETITEMDATA, selected, 0)));
    return 0;
}

// Follows the highlighted item to show whether widescreen mode would be available. Nothing is
// stored here, because the choice may still be abandoned; OnAspectRatioSelected stores it.
LRESULT CSettingsDlg::OnAspectRatioChanged(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    const LRESULT selected = SendMessageA(m_hAspectRatioList, CB_GETCURSEL, 0, 0);
    if (selected != CB_ERR)
        EnableWindow(m_hWidescreenMode, IsWidescreenAllowed(static_cast<int>(
                                            SendMessageA(m_hAspectRatioList, CB_GETITEMDATA, selected, 0))));
    return 0;
}

LRESULT CSettingsDlg::OnHScroll(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Every scroll code: the value follows the thumb while it is dragged.
    const HWND hBar = reinterpret_cast<HWND>(lParam);
    // All four bars report through this one message, and lParam tells which one moved. The
    // position is asked of the bar, because wParam carries one only for some scroll codes. A null
    // lParam comes from a scroll bar of the window itself and sends no query.
    const int position = hBar ? static_cast<int>(SendMessageA(hBar, TBM_GETPOS, 0, 0)) : 0;
    if (hBar == m_hSoundsBar)
    {
        SetSetting("SoundsVolumePercentage", position);
        UpdateSoundsLabel();
    }
    else if (hBar == m_hMusicBar)
    {
        SetSetting("MusicVolumePercentage", position);
        UpdateMusicLabel();
    }
    else if (hBar == m_hGammaBar)
    {
        SetSetting("GammaControl", position);
        UpdateGammaLabel();
    }
    else if (hBar == m_hQualityBar)
    {
        // The bar's range is 0 to MAX_QUALITY, so its position is stored directly as the quality,
        // with no scaling.
        SetSetting("GraphicsQuality", position);
        UpdateQualityLabel();
    }
    return 0;
}

LRESULT CSettingsDlg::OnEditPlaylist(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    // The playlist dialog is modal and gets the active window as its parent, which is this dialog
    // when its button is clicked. Its result is not used, and this handler changes nothing in the
    // settings tree.
    CPlaylistDlg playlist(PRODUCT_NAME);
    playlist.DoModal(GetActiveWindow());
    return 0;
}

LRESULT CSettingsDlg::OnVisitWebsite(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    // The client is null when analytics is not allowed; the page is opened either way.
    if (AnalyticsClient)
        AnalyticsClient->SendEvent(VISIT_EVENT);
    OpenWebPage(GetMakerWebPage(g_Localization.GetLanguageTag()));
    return 0;
}

BOOL CSettingsDlg::QueryMonitorInfo(HMONITOR hMonitor, MONITORINFOEXA& info)
{
    // The size must be set before the call: GetMonitorInfoA uses it to tell the extended record,
    // with its device name, from the plain one.
    info.cbSize = sizeof(info);
    return GetMonitorInfoA(hMonitor, &info);
}

const IDisplayDevices& CSettingsDlg::GetDisplayDevices()
{
    return IDisplayDevices::System();
}

// May block the dialog's thread while WMI answers. Every call starts a deadline of its own, so the
// waits for several monitors add up.
std::string CSettingsDlg::QueryMonitorName(const DISPLAY_DEVICEA& device)
{
    return GetMonitorFriendlyName(device);
}

void CSettingsDlg::OpenWebPage(const std::string& address)
{
    // The outcome is not looked at: a missing browser is the shell's to report.
    ShellExecuteA(m_hWnd, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
