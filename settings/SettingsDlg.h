// The settings dialog of the screen-saver file (dialog 2003): the user's settings tree
// with its defaults from the graphics hardware, the Direct3D adapter, device, mode and
// monitor records its lists are built from, the store that loads and saves the tree, and
// the page view reported when the dialog opens.
#pragma once

#include "DialogImpl.h"
#include "ErrorMessage.h"
#include "MessageMap.h"
#include "Product.h"
#include "SettingsResources.h"

#include <Engine/Utils/DisplayDevices.h>
#include <Engine/Utils/Node.h>

#include <d3d9.h>

#include <map>
#include <string>

// One display mode a device can run full screen.
struct ModeRecord
{
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    // D3DCREATE_HARDWARE_VERTEXPROCESSING (0x40) or D3DCREATE_SOFTWARE_VERTEXPROCESSING (0x20).
    DWORD dwBehavior;
    D3DFORMAT DepthStencilFormat;
};

struct DeviceRecord
{
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    // "HAL" or "REF".
    const char* strDesc;
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    ModeRecord modes[150];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterRecord
{
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceRecord devices[5];
    DWORD dwCurrentDevice;
};

struct MonitorRecord
{
    char strDesc[128];
    char strName[128];
    HMONITOR hMonitor;
    RECT rcMonitor;
    // Always -1.
    int iAdapter;
};

// How CompareDisplayModes orders the collected modes: wider first, then higher first,
// then by format number (as signed numbers); negative when a comes first.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

class CSettingsDlg : public CDialogImpl<CSettingsDlg>
{
public:
    enum
    {
        IDD = IDD_SETTINGS
    };

    // Fixed sizes of the lists; the first ones found are kept.
    static const DWORD ADAPTER_LIST_SIZE = 10;
    static const DWORD MONITOR_LIST_SIZE = 9;
    static const DWORD DEVICE_LIST_SIZE = 5;
    static const DWORD DEVICE_MODE_LIST_SIZE = 150;
    static const DWORD COLLECTED_MODE_LIST_SIZE = 100;
    static const DWORD FORMAT_LIST_SIZE = 20;
    // Item data of a multi-monitor master item: the monitor index plus this.
    static const int MULTI_MONITOR_ITEM = 1000;

    CSettingsDlg();
    virtual ~CSettingsDlg();
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    // Every device and format suits this program.
    virtual HRESULT ConfirmDevice(D3DCAPS9* pCaps, DWORD dwBehavior, D3DFORMAT adapterFormat);

    // The settings store (SettingsDlg_Store.cpp).
    // Reads adapter 0's capabilities and identifier, builds the defaults and puts the
    // stored values over them (a key that cannot be opened leaves the defaults).
    void LoadSettings();
    // The entries of the settings the dialog edits, the display ones chosen from adapter
    // 0's pixel-shader version and vendor and the video memory.
    void InitSettingsDefaults();
    // Writes the whole tree under SETTINGS_KEY; a failure is shown to the user.
    void SaveSettings();

    // The analytics of an opening (SettingsDlg_Analytics.cpp): builds the lists first;
    // E_FAIL when that failed, S_OK otherwise (sent or not).
    HRESULT CollectAnalyticsParams();

    // The adapter, mode and monitor lists (SettingsDlg_Lists.cpp).
    // E_FAIL without Direct3D or when no adapter has a usable mode.
    HRESULT BuildDeviceList();
    bool FindDepthStencilFormat(IDirect3D9* pD3D, UINT nAdapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                D3DFORMAT* pDepthStencilFormat);
    // The position of the first mode of that size and format in the mode lists of adapter
    // nAdapter; 0 when none matches or the adapter has no device.
    DWORD FindModeIndex(int nAdapter, const D3DDISPLAYMODE& mode) const;
    void FillMonitorList();
    void FillDisplayModes();
    void FillAspectRatioCombo(HWND hList);

    AdapterRecord m_Adapters[ADAPTER_LIST_SIZE];
    DWORD m_dwNumAdapters;
    DWORD m_dwAdapter;
    MonitorRecord m_Monitors[MONITOR_LIST_SIZE];
    DWORD m_dwNumMonitors;
    D3DCAPS9 m_d3dCaps;
    Node m_Settings;

    HWND m_hModeList = nullptr;
    HWND m_hMonitorList = nullptr;
    HWND m_hUseDesktopRes = nullptr;
    HWND m_hShowBlackScreens = nullptr;
    HWND m_hEnableSounds = nullptr;
    HWND m_hExitOnMouseMove = nullptr;
    HWND m_hEnableMusic = nullptr;
    HWND m_hGammaLabel = nullptr;
    HWND m_hGammaBar = nullptr;
    HWND m_hMusicBar = nullptr;
    HWND m_hMusicLabel = nullptr;
    HWND m_hSoundsLabel = nullptr;
    HWND m_hSoundsBar = nullptr;
    HWND m_hAspectRatioList = nullptr;
    HWND m_hWidescreenMode = nullptr;
    HWND m_hUsePlaylist = nullptr;
    HWND m_hQualityBar = nullptr;
    HWND m_hQualityLabel = nullptr;
    HWND m_hEditPlaylist = nullptr;
    HICON m_hIcon = nullptr;
    // Item data of list 1058 to the item's position.
    std::map<int, int> m_AspectRatioPositions;

    // The handlers of the message map (SettingsDlg.cpp; the lists' in SettingsDlg_Lists.cpp).
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The window's close and the Cancel button.
    LRESULT OnCancel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnOK(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnUseDesktopRes(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnEnableSounds(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnEnableMusic(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnExitOnMouseMove(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnModeSelected(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnVisitWebsite(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnMonitorSelected(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnShowBlackScreens(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnWidescreenMode(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnAspectRatioSelected(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnAspectRatioChanged(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnUsePlaylist(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnEditPlaylist(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnHScroll(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

protected:
    // Seams around the calls that reach the machine; tests override them to choose the
    // hardware and monitors, to make the registry fail and to keep the browser shut.
    virtual IDirect3D9* CreateDirect3D();
    // Video memory in bytes (QueryAdapterInfo).
    virtual unsigned QueryVideoMemory();
    virtual bool WriteSettings();
    virtual MessageBoxFunction GetMessageBoxFunction() { return MessageBoxA; }
    // GetMonitorInfoA.
    virtual BOOL QueryMonitorInfo(HMONITOR hMonitor, MONITORINFOEXA& info);
    // The system's display-device list (EnumDisplayDevicesA).
    virtual const IDisplayDevices& GetDisplayDevices();
    // GetMonitorFriendlyName.
    virtual std::string QueryMonitorName(const DISPLAY_DEVICEA& device);
    // ShellExecuteA with the default verb, shown normally.
    virtual void OpenWebPage(const std::string& address);

private:
    static const MessageMapEntry<CSettingsDlg> MESSAGE_MAP[];

    int GetSetting(const std::string& name);
    void SetSetting(const std::string& name, int value);
    // name for monitor 0 (or a negative index), name followed by the index for the others.
    static std::string MonitorKey(const char* name, int nMonitor);
    // The adapter record at CurMonitor with its first device, or null when there is none.
    AdapterRecord* CurrentAdapter();
    DeviceRecord* CurrentDevice();
    bool IsWidescreenAllowed(int nAspectRatio);
    void UpdateGammaLabel();
    void UpdateSoundsLabel();
    void UpdateMusicLabel();
    void UpdateQualityLabel();
    void EnableSoundControls();
    void EnableMusicControls();
    void ExamineAdapter(IDirect3D9* pD3D, UINT nOrdinal);
    void AddMonitor(IDirect3D9* pD3D, UINT nOrdinal);
};
