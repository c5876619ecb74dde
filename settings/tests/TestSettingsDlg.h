// The settings dialog on made-up hardware for the dialog, list and analytics tests: a fake
// Direct3D object, fake monitors with their display devices and model names, and records
// of the message boxes and web pages the dialog would show.
#pragma once

#include "SettingsDlg.h"

#include <Engine/Utils/Registry.h>

#include <Engine/Utils/Localization.h>

#include "FakeDirect3D.h"
#include "TestModalDialog.h"
#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeMonitor
{
    // The monitor's device name (MONITORINFOEX's szDevice) and rectangle.
    std::string deviceName;
    RECT rect;
    // Its display device under that name: string, identifier and whether it is active.
    std::string deviceString = "Generic PnP Monitor";
    std::string deviceId = "MONITOR\\GEN0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
    bool bActive = true;
    // What WMI would call the model; empty: no name.
    std::string friendlyName;
};

// The display devices of the fake monitors, by the monitor's device name.
class CFakeDisplayDevices : public IDisplayDevices
{
public:
    BOOL GetDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA& out, DWORD) const override
    {
        if (!device || index != 0)
            return FALSE;
        for (const FakeMonitor& monitor : m_Monitors)
        {
            if (monitor.deviceName != device)
                continue;
            lstrcpynA(out.DeviceName, (monitor.deviceName + "\\Monitor0").c_str(), sizeof(out.DeviceName));
            lstrcpynA(out.DeviceString, monitor.deviceString.c_str(), sizeof(out.DeviceString));
            lstrcpynA(out.DeviceID, monitor.deviceId.c_str(), sizeof(out.DeviceID));
            out.StateFlags = monitor.bActive ? DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED : 0;
            return TRUE;
        }
        return FALSE;
    }
    BOOL GetDisplaySettings(const char*, DWORD, DEVMODEA&) const override { return FALSE; }
    HMONITOR GetMonitorFromRect(const RECT&, DWORD) const override { return nullptr; }
    bool EnumerateDirectDrawDevices(LPDDENUMCALLBACKEXA, void*, DWORD) const override { return false; }

    std::vector<FakeMonitor> m_Monitors;
};

struct RecordedMessageBox
{
    HWND hOwner;
    std::string text;
    std::string caption;
    UINT type;
};

class CTestSettingsDlg : public CSettingsDlg
{
public:
    // Null: no Direct3D.
    FakeDirect3D* m_pDirect3D = nullptr;
    unsigned m_nVideoMemory = 512u << 20;
    bool m_bWriteFails = false;
    CFakeDisplayDevices m_Displays;
    std::vector<std::string> m_WebPages;
    // Formats and behaviours refused by ConfirmDevice.
    std::vector<std::pair<D3DFORMAT, DWORD>> m_Refused;

    static std::vector<RecordedMessageBox>& MessageBoxes()
    {
        static std::vector<RecordedMessageBox> s_Boxes;
        return s_Boxes;
    }

    // Adapter i of the fake shows fake monitor i.
    void AddMonitor(FakeAdapter& adapter, const FakeMonitor& monitor)
    {
        adapter.hMonitor = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x5000 + m_Displays.m_Monitors.size()));
        m_Displays.m_Monitors.push_back(monitor);
    }

    HRESULT ConfirmDevice(D3DCAPS9* pCaps, DWORD dwBehavior, D3DFORMAT adapterFormat) override
    {
        for (const auto& refused : m_Refused)
            if (refused.first == adapterFormat && refused.second == dwBehavior)
                return E_FAIL;
        return CSettingsDlg::ConfirmDevice(pCaps, dwBehavior, adapterFormat);
    }

protected:
    IDirect3D9* CreateDirect3D() override { return m_pDirect3D; }
    unsigned QueryVideoMemory() override { return m_nVideoMemory; }
    bool WriteSettings() override { return !m_bWriteFails && CSettingsDlg::WriteSettings(); }
    MessageBoxFunction GetMessageBoxFunction() override { return RecordMessageBox; }
    BOOL QueryMonitorInfo(HMONITOR hMonitor, MONITORINFOEXA& info) override
    {
        const size_t index = reinterpret_cast<UINT_PTR>(hMonitor) - 0x5000;
        if (index >= m_Displays.m_Monitors.size())
            return FALSE;
        const FakeMonitor& monitor = m_Displays.m_Monitors[index];
        lstrcpynA(info.szDevice, monitor.deviceName.c_str(), sizeof(info.szDevice));
        info.rcMonitor = monitor.rect;
        info.rcWork = monitor.rect;
        return TRUE;
    }
    const IDisplayDevices& GetDisplayDevices() override { return m_Displays; }
    std::string QueryMonitorName(const DISPLAY_DEVICEA& device) override
    {
        for (const FakeMonitor& monitor : m_Displays.m_Monitors)
            if (monitor.deviceId == device.DeviceID)
                return monitor.friendlyName;
        return std::string();
    }
    void OpenWebPage(const std::string& address) override { m_WebPages.push_back(address); }

private:
    static int WINAPI RecordMessageBox(HWND hOwner, LPCSTR text, LPCSTR caption, UINT type)
    {
        MessageBoxes().push_back({hOwner, text, caption, type});
        return IDOK;
    }
};

// The modes of a common monitor: 640x480 to 1280x1024 in X8R8G8B8 at 60 Hz.
inline std::vector<D3DDISPLAYMODE> CommonModes()
{
    return {{640, 480, 60, D3DFMT_X8R8G8B8},
            {800, 600, 60, D3DFMT_X8R8G8B8},
            {1024, 768, 60, D3DFMT_X8R8G8B8},
            {1280, 1024, 60, D3DFMT_X8R8G8B8}};
}

// One adapter of the fake with its monitor at the given place of the desktop.
inline FakeAdapter MakeAdapter(CTestSettingsDlg& dlg, const char* deviceName, const RECT& rect,
                               const std::string& deviceString = "Generic PnP Monitor")
{
    FakeAdapter adapter;
    adapter.deviceName = deviceName;
    adapter.description = std::string("Fake Adapter on ") + deviceName;
    adapter.modes = CommonModes();
    adapter.desktop = {static_cast<UINT>(rect.right - rect.left), static_cast<UINT>(rect.bottom - rect.top), 60,
                       D3DFMT_X8R8G8B8};
    adapter.dwCaps2 = D3DCAPS2_FULLSCREENGAMMA;
    FakeMonitor monitor;
    monitor.deviceName = deviceName;
    // A model code of its own for each monitor.
    monitor.deviceId = "MONITOR\\GEN000" + std::to_string(dlg.m_Displays.m_Monitors.size()) +
                       "\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
    monitor.rect = rect;
    monitor.deviceString = deviceString;
    dlg.AddMonitor(adapter, monitor);
    return adapter;
}

// Removes the product key, what the tests of the settings write.
inline void DeleteProductKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quarrydyne", 0, KEY_ALL_ACCESS | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteTreeA(key, "Veskarond 3D Screensaver");
        RegCloseKey(key);
    }
}

inline void StoreSetting(const char* name, const std::string& text)
{
    WriteRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, name, text, true);
}

// The stored text, or "(missing)".
inline std::string StoredSetting(const char* name)
{
    std::string text = "(missing)";
    ReadRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, name, text, true);
    return text;
}

// A dialog on one adapter with a 1280 by 1024 monitor, run on a thread of its own, with
// analytics off and the product key removed before and after.
class SettingsDialogFixture : public testing::Test
{
protected:
    SettingsDialogFixture() : m_Disable("Software\\Quarrydyne", "DisableAnalytics")
    {
        DeleteProductKey();
        CTestSettingsDlg::MessageBoxes().clear();
        m_Disable.SetText("1");
        m_pDlg = std::make_unique<CTestSettingsDlg>();
        m_pDlg->m_pDirect3D = &m_Direct3D;
        m_Direct3D.m_Adapters.push_back(MakeAdapter(*m_pDlg, "\\\\.\\DISPLAY1", {0, 0, 1280, 1024}));
    }
    ~SettingsDialogFixture() override
    {
        m_Run.Close();
        DeleteProductKey();
        g_Localization.SelectLanguage("en");
    }

    void Open() { ASSERT_TRUE(m_Run.Start([this] { return m_pDlg->DoModal(nullptr); })); }
    // A new dialog object (an empty tree) on the same hardware.
    void Renew()
    {
        const CFakeDisplayDevices displays = m_pDlg->m_Displays;
        m_pDlg = std::make_unique<CTestSettingsDlg>();
        m_pDlg->m_pDirect3D = &m_Direct3D;
        m_pDlg->m_Displays = displays;
    }

    // An entry of the dialog's tree, read without creating it (MISSING when absent).
    static const int MISSING = -999;
    int Setting(const std::string& name) const
    {
        const auto found = m_pDlg->m_Settings.m_Entries.find(name);
        return found == m_pDlg->m_Settings.m_Entries.end() ? MISSING : found->second.GetInt();
    }

    // Ends the dialog with a button and returns its result.
    INT_PTR Press(int id)
    {
        m_Run.Click(id);
        return m_Run.Wait();
    }

    FakeDirect3D m_Direct3D;
    std::unique_ptr<CTestSettingsDlg> m_pDlg;
    CTestModalDialog m_Run;
    CTestRegistryValue m_Disable;
};
