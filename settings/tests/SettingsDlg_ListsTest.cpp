// The adapter, mode and monitor lists on made-up hardware: which modes are collected and in
// what order, which formats are confirmed and how, the sizes the lists keep to, the stored
// monitor index, the monitor names; then lists 1002, 1001 and box 1012 in the dialog, with
// an adapter group, separate adapters and the per-monitor settings.
#include "SettingsDlg.h"

#include "TestSettingsDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const D3DFORMAT X8 = D3DFMT_X8R8G8B8;
const D3DFORMAT R5 = D3DFMT_R5G6B5;

struct Size
{
    UINT width, height;
    D3DFORMAT format;
    bool operator==(const Size& other) const
    {
        return width == other.width && height == other.height && format == other.format;
    }
};

std::ostream& operator<<(std::ostream& stream, const Size& size)
{
    return stream << size.width << "x" << size.height << "/" << size.format;
}

std::vector<Size> DeviceModes(const CSettingsDlg& dlg, DWORD adapter)
{
    std::vector<Size> sizes;
    const DeviceRecord& device = dlg.m_Adapters[adapter].devices[0];
    for (DWORD i = 0; i < device.dwNumModes; ++i)
        sizes.push_back({device.modes[i].Width, device.modes[i].Height, device.modes[i].Format});
    return sizes;
}

// The store's defaults and the stored values come first, as when the dialog opens.
class DeviceList : public testing::Test
{
protected:
    DeviceList()
    {
        DeleteProductKey();
        m_Dlg.m_pDirect3D = &m_Direct3D;
        // References handed out by Add stay valid.
        m_Direct3D.m_Adapters.reserve(16);
    }
    ~DeviceList() override { DeleteProductKey(); }

    FakeAdapter& Add(const char* deviceName, const RECT& rect, const std::string& deviceString = "Generic PnP Monitor")
    {
        m_Direct3D.m_Adapters.push_back(MakeAdapter(m_Dlg, deviceName, rect, deviceString));
        return m_Direct3D.m_Adapters.back();
    }
    HRESULT Build()
    {
        m_Dlg.LoadSettings();
        return m_Dlg.BuildDeviceList();
    }

    FakeDirect3D m_Direct3D;
    CTestSettingsDlg m_Dlg;
};

TEST_F(DeviceList, ModesAreCollectedOncePerSizeLargestFirst)
{
    FakeAdapter& adapter = Add("\\\\.\\DISPLAY1", {0, 0, 1920, 1080});
    adapter.modes = {{1280, 720, 60, X8},  {1920, 1080, 60, X8}, {1920, 1080, 75, X8}, {640, 480, 60, X8},
                     {1600, 1200, 60, X8}, {320, 240, 60, X8},   {640, 400, 70, X8},   {1280, 1024, 60, X8},
                     {1280, 1024, 75, X8}, {800, 600, 56, X8},   {1024, 768, 60, R5}};
    ASSERT_EQ(S_OK, Build());
    ASSERT_EQ(1u, m_Dlg.m_dwNumAdapters);
    // Refresh rates are not kept, nothing below 640 by 480, no R5G6B5 beside X8R8G8B8 modes.
    const std::vector<Size> expected = {{1920, 1080, X8}, {1600, 1200, X8}, {1280, 1024, X8},
                                        {1280, 720, X8},  {800, 600, X8},   {640, 480, X8}};
    EXPECT_EQ(expected, DeviceModes(m_Dlg, 0));

    const AdapterRecord& record = m_Dlg.m_Adapters[0];
    EXPECT_EQ(1920u, record.d3ddmDesktop.Width);
    EXPECT_EQ(60u, record.d3ddmDesktop.RefreshRate);
    EXPECT_STREQ("\\\\.\\DISPLAY1", record.d3dAdapterIdentifier.DeviceName);
    EXPECT_EQ(1u, record.dwNumDevices);
    EXPECT_EQ(0u, record.dwCurrentDevice);
    const DeviceRecord& device = record.devices[0];
    EXPECT_EQ(D3DDEVTYPE_HAL, device.DeviceType);
    EXPECT_STREQ("HAL", device.strDesc);
    EXPECT_TRUE(device.bCanDoWindowed);
    EXPECT_TRUE(device.bWindowed);
    EXPECT_EQ(D3DMULTISAMPLE_NONE, device.MultiSampleType);
    // Hardware vertex processing and the first depth format the fake has of the list.
    for (DWORD i = 0; i < device.dwNumModes; ++i)
    {
        EXPECT_EQ(static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING), device.modes[i].dwBehavior);
        EXPECT_EQ(D3DFMT_D24X8, device.modes[i].DepthStencilFormat);
    }
    // The stored default mode (800 x 600) of the weak adapter is the current one.
    EXPECT_EQ(4u, device.dwCurrentMode);

    EXPECT_LT(CompareDisplayModes({1920, 1080, 0, X8}, {1600, 1200, 0, X8}), 0);
    EXPECT_LT(CompareDisplayModes({1280, 1024, 0, X8}, {1280, 720, 0, X8}), 0);
    EXPECT_LT(CompareDisplayModes({800, 600, 0, X8}, {800, 600, 0, R5}), 0);
    EXPECT_EQ(0, CompareDisplayModes({800, 600, 60, X8}, {800, 600, 75, X8}));
    EXPECT_GT(CompareDisplayModes({800, 600, 0, R5}, {1024, 768, 0, X8}), 0);
}

TEST_F(DeviceList, R5G6B5ModesOnlyWithoutALargeEnoughX8R8G8B8Mode)
{
    FakeAdapter& adapter = Add("\\\\.\\DISPLAY1", {0, 0, 800, 600});
    adapter.desktop.Format = R5;
    adapter.modes = {{320, 240, 60, X8}, {800, 600, 60, R5}, {640, 480, 60, R5}};
    ASSERT_EQ(S_OK, Build());
    EXPECT_EQ((std::vector<Size>{{800, 600, R5}, {640, 480, R5}}), DeviceModes(m_Dlg, 0));
}

TEST_F(DeviceList, FormatsAreConfirmedByDeviceTypeBehaviourAndDepthFormat)
{
    struct Case
    {
        const char* what;
        DWORD devCaps;
        std::vector<std::pair<D3DFORMAT, DWORD>> refused;
        std::vector<D3DFORMAT> deviceFormats;
        std::vector<D3DFORMAT> depthFormats;
        std::vector<D3DFORMAT> depthMismatches;
        // Expected: modes listed, their behaviour and depth format, windowed flags.
        size_t modes;
        DWORD behavior;
        D3DFORMAT depth;
        BOOL bWindowed;
    };
    const DWORD HW = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    const DWORD SW = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    const Case cases[] = {
        {"hardware processing", D3DDEVCAPS_HWTRANSFORMANDLIGHT, {}, {X8}, {D3DFMT_D32, D3DFMT_D16}, {}, 2, HW,
         D3DFMT_D32, TRUE},
        {"hardware refused: software", D3DDEVCAPS_HWTRANSFORMANDLIGHT, {{X8, HW}}, {X8}, {D3DFMT_D16}, {}, 2, SW,
         D3DFMT_D16, TRUE},
        {"no hardware transform: software", 0, {}, {X8}, {D3DFMT_D24S8}, {}, 2, SW, D3DFMT_D24S8, TRUE},
        {"both refused", D3DDEVCAPS_HWTRANSFORMANDLIGHT, {{X8, HW}, {X8, SW}}, {X8}, {D3DFMT_D16}, {}, 0, 0,
         D3DFMT_UNKNOWN, FALSE},
        {"no full-screen device of the format", D3DDEVCAPS_HWTRANSFORMANDLIGHT, {}, {R5}, {D3DFMT_D16}, {}, 0, 0,
         D3DFMT_UNKNOWN, FALSE},
        {"a depth format that does not match is passed over", D3DDEVCAPS_HWTRANSFORMANDLIGHT, {}, {X8},
         {D3DFMT_D24X8, D3DFMT_D24X4S4}, {D3DFMT_D24X8}, 2, HW, D3DFMT_D24X4S4, TRUE},
        {"no depth format", D3DDEVCAPS_HWTRANSFORMANDLIGHT, {}, {X8}, {}, {}, 0, 0, D3DFMT_UNKNOWN, FALSE},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        FakeDirect3D direct3D;
        CTestSettingsDlg dlg;
        dlg.m_pDirect3D = &direct3D;
        direct3D.m_Adapters.push_back(MakeAdapter(dlg, "\\\\.\\DISPLAY1", {0, 0, 1024, 768}));
        FakeAdapter& adapter = direct3D.m_Adapters[0];
        adapter.modes = {{1024, 768, 60, X8}, {800, 600, 60, X8}};
        adapter.dwDevCaps = test.devCaps;
        adapter.deviceFormats = test.deviceFormats;
        adapter.depthFormats = test.depthFormats;
        adapter.depthMismatches = test.depthMismatches;
        dlg.m_Refused = test.refused;
        EXPECT_EQ(test.modes ? S_OK : E_FAIL, dlg.BuildDeviceList());
        const DeviceRecord& device = dlg.m_Adapters[0].devices[0];
        ASSERT_EQ(test.modes, device.dwNumModes);
        EXPECT_EQ(test.modes ? 1u : 0u, dlg.m_dwNumAdapters);
        if (test.modes)
        {
            EXPECT_EQ(test.behavior, device.modes[0].dwBehavior);
            EXPECT_EQ(test.depth, device.modes[0].DepthStencilFormat);
            EXPECT_EQ(test.bWindowed, device.bWindowed);
        }
    }
    // The depth formats are asked in their order of preference.
    FakeDirect3D direct3D;
    CTestSettingsDlg dlg;
    dlg.m_pDirect3D = &direct3D;
    direct3D.m_Adapters.push_back(MakeAdapter(dlg, "\\\\.\\DISPLAY1", {0, 0, 1024, 768}));
    direct3D.m_Adapters[0].depthFormats = {};
    dlg.BuildDeviceList();
    const std::vector<D3DFORMAT> order = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    ASSERT_GE(direct3D.m_DepthChecks.size(), order.size());
    EXPECT_EQ(order, std::vector<D3DFORMAT>(direct3D.m_DepthChecks.begin(), direct3D.m_DepthChecks.begin() + 5));
}

TEST_F(DeviceList, ADesktopFormatTheDeviceCannotShowLeavesItFullScreenOnly)
{
    FakeAdapter& adapter = Add("\\\\.\\DISPLAY1", {0, 0, 1024, 768});
    adapter.desktop.Format = R5;
    adapter.deviceFormats = {X8};
    ASSERT_EQ(S_OK, Build());
    EXPECT_EQ(4u, m_Dlg.m_Adapters[0].devices[0].dwNumModes);
    EXPECT_FALSE(m_Dlg.m_Adapters[0].devices[0].bCanDoWindowed);
    EXPECT_FALSE(m_Dlg.m_Adapters[0].devices[0].bWindowed);
}

TEST_F(DeviceList, TheListsKeepTheFirstOnesAndNeverWritePastTheirEnds)
{
    // Twelve adapters: nine monitors and nine adapters are listed.
    for (int i = 0; i < 12; ++i)
        Add(("\\\\.\\DISPLAY" + std::to_string(i + 1)).c_str(), {i * 1024, 0, i * 1024 + 1024, 768});
    // 130 distinct sizes on the first: the first 100 asked for are collected.
    FakeAdapter& many = m_Direct3D.m_Adapters[0];
    many.modes.clear();
    for (UINT i = 0; i < 130; ++i)
        many.modes.push_back({640 + i, 480, 60, X8});
    // A description longer than the monitor record's field.
    many.description = std::string(300, 'd');
    ASSERT_EQ(S_OK, Build());
    EXPECT_EQ(9u, m_Dlg.m_dwNumAdapters);
    EXPECT_EQ(9u, m_Dlg.m_dwNumMonitors);
    const std::vector<Size> modes = DeviceModes(m_Dlg, 0);
    ASSERT_EQ(100u, modes.size());
    EXPECT_EQ(739u, modes.front().width);
    EXPECT_EQ(640u, modes.back().width);
    EXPECT_EQ(std::string(127, 'd'), m_Dlg.m_Monitors[0].strDesc);
    EXPECT_STREQ("\\\\.\\DISPLAY9", m_Dlg.m_Adapters[8].d3dAdapterIdentifier.DeviceName);
}

TEST_F(DeviceList, TheStoredMonitorIsCheckedBeforeAndAfterTheEnumeration)
{
    Add("\\\\.\\DISPLAY1", {0, 0, 1280, 1024});
    FakeAdapter& second = Add("\\\\.\\DISPLAY2", {1280, 0, 2560, 1024});
    second.modes = {{1920, 1080, 60, X8}, {800, 600, 60, X8}};
    // Any stored index, however far out, names no record while the adapters are examined,
    // and one that names no monitor becomes 0.
    for (const char* stored : {"2: 3", "2: 1000000", "2: -5", "2: 2147483647", "2: 9"})
    {
        SCOPED_TRACE(stored);
        StoreSetting("CurMonitor", stored);
        ASSERT_EQ(S_OK, Build());
        EXPECT_EQ(0, m_Dlg.m_Settings.Get("CurMonitor").GetInt());
        EXPECT_EQ(0u, m_Dlg.m_Adapters[0].devices[0].dwCurrentMode);
        EXPECT_EQ(0u, m_Dlg.m_Adapters[1].devices[0].dwCurrentMode);
    }

    // Monitor 1 with the stored 800 x 600: its own position there; the adapter examined
    // before it is not listed yet when its device is counted.
    StoreSetting("CurMonitor", "2: 1");
    ASSERT_EQ(S_OK, Build());
    EXPECT_EQ(1, m_Dlg.m_Settings.Get("CurMonitor").GetInt());
    EXPECT_EQ(0u, m_Dlg.m_Adapters[0].devices[0].dwCurrentMode);
    EXPECT_EQ(1u, m_Dlg.m_Adapters[1].devices[0].dwCurrentMode);
    EXPECT_EQ(1u, m_Dlg.FindModeIndex(1, {800, 600, 85, X8}));
    EXPECT_EQ(0u, m_Dlg.FindModeIndex(1, {800, 600, 0, R5}));
    EXPECT_EQ(0u, m_Dlg.FindModeIndex(5, {800, 600, 0, X8}));
    EXPECT_EQ(0u, m_Dlg.FindModeIndex(-1, {800, 600, 0, X8}));
    EXPECT_EQ(0u, m_Dlg.FindModeIndex(12, {800, 600, 0, X8}));
}

TEST_F(DeviceList, AnAdapterWithoutADeviceTakesNoRecord)
{
    FakeAdapter& unusable = Add("\\\\.\\DISPLAY1", {0, 0, 1024, 768}, "First Monitor");
    unusable.modes.clear();
    Add("\\\\.\\DISPLAY2", {1024, 0, 2304, 1024}, "Second Monitor");
    ASSERT_EQ(S_OK, Build());
    ASSERT_EQ(1u, m_Dlg.m_dwNumAdapters);
    EXPECT_STREQ("\\\\.\\DISPLAY2", m_Dlg.m_Adapters[0].d3dAdapterIdentifier.DeviceName);
    // The record describes the second adapter's own monitor.
    EXPECT_STREQ("Second Monitor", m_Dlg.m_Monitors[0].strName);
    EXPECT_EQ(1024, m_Dlg.m_Monitors[0].rcMonitor.left);
    EXPECT_EQ(m_Direct3D.m_Adapters[1].hMonitor, m_Dlg.m_Monitors[0].hMonitor);

    // Nothing usable at all, or no Direct3D: no lists.
    m_Direct3D.m_Adapters[1].modes.clear();
    EXPECT_EQ(E_FAIL, Build());
    EXPECT_EQ(0u, m_Dlg.m_dwNumMonitors);
    m_Dlg.m_pDirect3D = nullptr;
    EXPECT_EQ(E_FAIL, m_Dlg.BuildDeviceList());
}

TEST_F(DeviceList, MonitorsAreNamedByModelElseByDevice)
{
    FakeAdapter& first = Add("\\\\.\\DISPLAY1", {0, 0, 1280, 1024}, "Generic PnP Monitor");
    Add("\\\\.\\DISPLAY2", {1280, 0, 2560, 1024}, "Generic PnP Monitor");
    Add("\\\\.\\DISPLAY3", {-1024, 0, 0, 768});
    m_Dlg.m_Displays.m_Monitors[0].friendlyName = "DELL U2412M";
    m_Dlg.m_Displays.m_Monitors[1].friendlyName = "DELL U2412M";
    m_Dlg.m_Displays.m_Monitors[2].bActive = false;
    first.description = "Radeon";
    ASSERT_EQ(S_OK, Build());
    ASSERT_EQ(3u, m_Dlg.m_dwNumMonitors);
    // Two monitors of one model share its name; without an active device the name stays
    // the monitor's device name.
    EXPECT_STREQ("DELL U2412M", m_Dlg.m_Monitors[0].strName);
    EXPECT_STREQ("DELL U2412M", m_Dlg.m_Monitors[1].strName);
    EXPECT_STREQ("\\\\.\\DISPLAY3", m_Dlg.m_Monitors[2].strName);
    EXPECT_STREQ("Radeon", m_Dlg.m_Monitors[0].strDesc);
    EXPECT_EQ(-1, m_Dlg.m_Monitors[2].iAdapter);
    EXPECT_EQ(-1024, m_Dlg.m_Monitors[2].rcMonitor.left);
    EXPECT_EQ(768, m_Dlg.m_Monitors[2].rcMonitor.bottom);
    // A model name of WMI stands back for the device's own string when it is empty.
    m_Dlg.m_Displays.m_Monitors[0].friendlyName.clear();
    ASSERT_EQ(S_OK, Build());
    EXPECT_STREQ("Generic PnP Monitor", m_Dlg.m_Monitors[0].strName);
}

// The lists in the dialog.
class MonitorLists : public SettingsDialogFixture
{
protected:
    MonitorLists()
    {
        m_Direct3D.m_Adapters[0].modes = {{1920, 1080, 60, X8}, {1920, 1080, 75, X8}, {1280, 1024, 60, X8},
                                          {800, 600, 60, X8}};
        m_Direct3D.m_Adapters[0].desktop = {1280, 1024, 60, X8};
        m_pDlg->m_Displays.m_Monitors[0].friendlyName = "Left Monitor";
        FakeAdapter second = MakeAdapter(*m_pDlg, "\\\\.\\DISPLAY2", {1280, 0, 2304, 768});
        second.modes = {{1024, 768, 60, X8}, {800, 600, 60, X8}, {640, 480, 60, X8}};
        m_pDlg->m_Displays.m_Monitors[1].friendlyName = "Right Monitor";
        m_Direct3D.m_Adapters.push_back(second);
    }
    // Adapter 0 drives both heads as one group.
    void MakeGroup()
    {
        m_Direct3D.m_Adapters[0].nAdaptersInGroup = 2;
        m_Direct3D.m_Adapters[1].nAdaptersInGroup = 0;
        m_Direct3D.m_Adapters[1].nOrdinalInGroup = 1;
    }
};

TEST_F(MonitorLists, AnAdapterGroupOffersEachMonitorAsMaster)
{
    MakeGroup();
    StoreSetting("EnableMultiMonitorMode", "2: 0");
    Open();
    const std::vector<std::string> items = {"Left Monitor", "Right Monitor", "Multi-monitor: Left Monitor master",
                                            "Multi-monitor: Right Monitor master"};
    EXPECT_EQ(items, m_Run.Items(1002));
    EXPECT_EQ((std::vector<LRESULT>{0, 1, 1000, 1001}), m_Run.ItemData(1002));
    EXPECT_EQ(0, m_Run.Selected(1002));
    EXPECT_TRUE(m_Run.Enabled(1002));
    EXPECT_TRUE(m_Run.Enabled(1013));

    m_Run.Choose(1002, 3);
    EXPECT_EQ(1, Setting("EnableMultiMonitorMode"));
    EXPECT_EQ(1, Setting("CurMonitor"));
    EXPECT_FALSE(m_Run.Enabled(1013));
    // The mode list is the second monitor's now.
    EXPECT_EQ((std::vector<std::string>{"1024 x 768", "800 x 600", "640 x 480"}), m_Run.Items(1001));
    m_Run.Choose(1002, 0);
    EXPECT_EQ(0, Setting("EnableMultiMonitorMode"));
    EXPECT_EQ(0, Setting("CurMonitor"));
    EXPECT_TRUE(m_Run.Enabled(1013));
    EXPECT_EQ(0, Press(IDOK));
    EXPECT_EQ("2: 0", StoredSetting("EnableMultiMonitorMode"));

    // Opened again on the stored master item of the second monitor; a fresh registry
    // (multi-monitor mode on, monitor 0) opens on the first master item.
    StoreSetting("EnableMultiMonitorMode", "2: 1");
    StoreSetting("CurMonitor", "2: 1");
    Open();
    EXPECT_EQ(3, m_Run.Selected(1002));
    EXPECT_FALSE(m_Run.Enabled(1013));
    EXPECT_EQ(0, Press(IDCANCEL));
    DeleteProductKey();
    Renew();
    Open();
    EXPECT_EQ(2, m_Run.Selected(1002));
    EXPECT_FALSE(m_Run.Enabled(1013));
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(MonitorLists, SeparateAdaptersOfferNoMasterItem)
{
    Open();
    EXPECT_EQ((std::vector<std::string>{"Left Monitor", "Right Monitor"}), m_Run.Items(1002));
    EXPECT_TRUE(m_Run.Enabled(1002));
    // Multi-monitor mode is on by default but no item stands for it.
    EXPECT_TRUE(m_Run.Enabled(1013));
    EXPECT_EQ(0, Press(IDCANCEL));
}

TEST_F(MonitorLists, ModesAreChosenAndStoredPerMonitor)
{
    Open();
    // Monitor 0: one item per size, the stored 800 x 600 chosen.
    EXPECT_EQ((std::vector<std::string>{"1920 x 1080", "1280 x 1024", "800 x 600"}), m_Run.Items(1001));
    EXPECT_EQ((std::vector<LRESULT>{0, 1, 2}), m_Run.ItemData(1001));
    EXPECT_EQ(2, m_Run.Selected(1001));
    m_Run.Choose(1001, 0);
    EXPECT_EQ(1920, Setting("ModeWidth"));
    EXPECT_EQ(1080, Setting("ModeHeight"));
    EXPECT_EQ(22, Setting("ModeFormat"));
    EXPECT_EQ(0u, m_pDlg->m_Adapters[0].devices[0].dwCurrentMode);

    // Monitor 1 without entries of its own shows monitor 0's mode (not in its list: the
    // first item), then gets its own keys.
    m_Run.Choose(1002, 1);
    EXPECT_EQ(0, m_Run.Selected(1001));
    m_Run.Choose(1002, 0);
    m_Run.Choose(1001, 2);
    m_Run.Choose(1002, 1);
    EXPECT_EQ(1, m_Run.Selected(1001));
    m_Run.Choose(1001, 2);
    EXPECT_EQ(640, Setting("ModeWidth1"));
    EXPECT_EQ(480, Setting("ModeHeight1"));
    EXPECT_EQ(22, Setting("ModeFormat1"));
    EXPECT_EQ(800, Setting("ModeWidth"));
    EXPECT_EQ(2u, m_pDlg->m_Adapters[1].devices[0].dwCurrentMode);
    EXPECT_EQ(0, Press(IDOK));
    EXPECT_EQ("2: 640", StoredSetting("ModeWidth1"));
    EXPECT_EQ("2: 800", StoredSetting("ModeWidth"));
    EXPECT_EQ("2: 1", StoredSetting("CurMonitor"));
}

TEST_F(MonitorLists, UseDesktopSettingsSelectsTheDesktopMode)
{
    Open();
    m_Run.Choose(1001, 0);
    m_Run.Click(1012);
    EXPECT_EQ(1, Setting("UseDesktopRes"));
    EXPECT_TRUE(m_Run.Checked(1012));
    EXPECT_FALSE(m_Run.Enabled(1001));
    // The desktop's 1280 x 1024.
    EXPECT_EQ(1, m_Run.Selected(1001));
    m_Run.Click(1012);
    EXPECT_EQ(0, Setting("UseDesktopRes"));
    EXPECT_TRUE(m_Run.Enabled(1001));
    // Back to the mode chosen before.
    EXPECT_EQ(0, m_Run.Selected(1001));

    // On monitor 1 the box has its own key; monitor 0's flag is what it shows until then.
    m_Run.Click(1012);
    m_Run.Choose(1002, 1);
    EXPECT_TRUE(m_Run.Checked(1012));
    EXPECT_FALSE(m_Run.Enabled(1001));
    // Monitor 1's desktop is its 1024 x 768.
    EXPECT_EQ(0, m_Run.Selected(1001));
    m_Run.Click(1012);
    EXPECT_EQ(0, Setting("UseDesktopRes1"));
    EXPECT_EQ(1, Setting("UseDesktopRes"));
    EXPECT_TRUE(m_Run.Enabled(1001));
    EXPECT_EQ(0, Press(IDCANCEL));
}
}
