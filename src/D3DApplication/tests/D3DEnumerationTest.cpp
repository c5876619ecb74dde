/*
 * Runs CD3DEnumeration mostly against scripted fakes and compares the adapter, mode and monitor
 * tables it builds. A test first sets the adapters and the minimum requirements, then calls
 * BuildDeviceList, and only then reads the tables or searches them with FindModeIndex and
 * FindLargestMode. EnumerateMonitors works on top of that: it takes displays from an
 * IDisplayDevices and matches them with the adapter names already in the table. Two tests use the
 * real display and get their expected values by asking the system directly. Monitor lines are read
 * back from the shared log, starting at the length it had before the call.
 */
#include <Engine/D3DApplication/D3DEnumeration.h>
#include <Engine/Utils/LogFile.h>

#include "FakeDirect3D.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
const D3DFORMAT R5 = D3DFMT_R5G6B5;
const D3DFORMAT X8 = D3DFMT_X8R8G8B8;
const DWORD HW = D3DCREATE_HARDWARE_VERTEXPROCESSING;
const DWORD SW = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

// Records what ConfirmDevice is asked and answers by behaviour.
class TestEnumeration : public CD3DEnumeration
{
public:
    // The question is recorded before it is answered, so refused ones are listed too. Any
    // behaviour other than HW is answered as software.
    HRESULT ConfirmDevice(const D3DCAPS9&, DWORD dwBehavior, D3DFORMAT format) override
    {
        m_Asked.push_back({dwBehavior, format});
        if (dwBehavior == HW)
            return m_bAcceptHardware ? S_OK : E_FAIL;
        return m_bAcceptSoftware ? S_OK : E_FAIL;
    }
    // Both kinds are accepted unless a test says otherwise, so a plain test ends up with hardware
    // vertex processing.
    bool m_bAcceptHardware = true;
    bool m_bAcceptSoftware = true;
    std::vector<std::pair<DWORD, D3DFORMAT>> m_Asked;
};

using ModeTuple = std::tuple<DWORD, DWORD, D3DFORMAT, DWORD, D3DFORMAT>;
// Turns the used part of the mode table into a list that compares as a whole, in table order.
// Entries from dwNumModes on are not looked at.
std::vector<ModeTuple> Modes(const DeviceInfo& device)
{
    std::vector<ModeTuple> modes;
    for (DWORD i = 0; i < device.dwNumModes; ++i)
        modes.emplace_back(device.modes[i].Width, device.modes[i].Height, device.modes[i].Format,
                           device.modes[i].dwBehavior, device.modes[i].DepthStencilFormat);
    return modes;
}

// The one mode is the smallest size that gets listed and is also the desktop mode, so the adapter
// is usable both full screen and in a window.
FakeAdapter OneModeAdapter()
{
    FakeAdapter adapter;
    adapter.desktop = {640, 480, 60, X8};
    adapter.modes = {{640, 480, 60, X8}};
    return adapter;
}
}

TEST(D3DEnumeration, ModesAreSortedBySizeThenFormatDescendingWithoutDuplicates)
{
    FakeDirect3D d3d;
    FakeAdapter adapter;
    adapter.desktop = {1280, 1024, 60, X8};
    // Thirteen modes, of which seven remain. 320x240, 640x400 and 639x480 are below 640x480 in at
    // least one direction, the A8R8G8B8 mode has a format that is not listed, and the 75 and 85 Hz
    // entries repeat a size and format already there.
    adapter.modes = {
        {800, 600, 60, R5},  {800, 600, 75, R5},    {640, 480, 60, R5},  {320, 240, 60, R5},
        {1024, 768, 60, R5}, {800, 600, 60, X8},    {640, 400, 70, X8},  {1280, 1024, 60, X8},
        {1280, 1024, 85, X8}, {639, 480, 60, X8},   {1024, 768, 60, X8}, {640, 480, 60, X8},
        {1600, 1200, 60, D3DFMT_A8R8G8B8},
    };
    d3d.m_Adapters = {adapter};
    TestEnumeration enumeration;
    enumeration.m_pD3D = &d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());

    ASSERT_EQ(1u, enumeration.m_dwNumAdapters);
    const AdapterInfo& info = enumeration.m_Adapters[0];
    ASSERT_EQ(1u, info.dwNumDevices);
    const DeviceInfo& device = info.devices[0];
    EXPECT_EQ(D3DDEVTYPE_HAL, device.DeviceType);
    EXPECT_STREQ("HAL", device.strDesc);
    const D3DFORMAT D24 = D3DFMT_D24X8;
    // Within one size R5G6B5 comes before X8R8G8B8, because formats go by descending value: 23
    // before 22.
    EXPECT_EQ((std::vector<ModeTuple>{{640, 480, R5, HW, D24}, {640, 480, X8, HW, D24},
                                      {800, 600, R5, HW, D24}, {800, 600, X8, HW, D24},
                                      {1024, 768, R5, HW, D24}, {1024, 768, X8, HW, D24},
                                      {1280, 1024, X8, HW, D24}}),
              Modes(device));
    // The list is sorted after it is collected, so the index has to be that of the final order:
    // 1280x1024 is the last of seven.
    EXPECT_EQ(6u, device.dwCurrentMode) << "the desktop mode";
    EXPECT_TRUE(device.bCanDoWindowed);
    EXPECT_TRUE(device.bWindowed);
    EXPECT_TRUE(enumeration.m_bWindowed);
    EXPECT_STREQ("\\\\.\\DISPLAY1", info.d3dAdapterIdentifier.DeviceName);
    EXPECT_EQ(1280u, info.d3ddmDesktop.Width);
}

TEST(D3DEnumeration, CompareModesOrdersWidthHeightThenFormatDescending)
{
    struct Case
    {
        D3DDISPLAYMODE a, b;
        int sign;
    };
    // Width decides before height, so 800x480 comes after 640x600. The refresh rate is left out:
    // 60 and 85 Hz compare equal, which is what makes such modes duplicates.
    const Case cases[] = {
        {{640, 480, 60, X8}, {800, 600, 60, X8}, -1},
        {{800, 480, 60, X8}, {640, 600, 60, X8}, 1},
        {{800, 480, 60, X8}, {800, 600, 60, R5}, -1},
        {{800, 600, 60, R5}, {800, 600, 60, X8}, -1},
        {{800, 600, 60, X8}, {800, 600, 60, R5}, 1},
        {{800, 600, 60, X8}, {800, 600, 85, X8}, 0},
    };
    for (const Case& c : cases)
    {
        const int result = CompareModes(c.a, c.b);
        // Only the sign of the result has a meaning, so it is reduced to -1, 0 or 1 before it is
        // compared.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0))
            << c.a.Width << "x" << c.a.Height << "/" << c.a.Format << " vs " << c.b.Width << "x"
            << c.b.Height << "/" << c.b.Format;
    }
}

namespace
{
// One row of the table below: what the adapter can do, what the enumeration demands, and then the
// expected result with the questions asked on the way.
struct DeviceCase
{
    const char* name;
    DWORD pixelShader;
    // Written as major version times ten plus minor version, unlike the packed adapter version
    // above: 14 is met by pixel shader 1.4 and 15 is not.
    DWORD minPixelShader;
    DWORD devCaps;
    DWORD vertexShader;
    // When set, hardware vertex processing also requires vertex shaders in hardware. An adapter
    // with hardware transform but vertex shader version 0 then falls back to software.
    bool needsShaders;
    bool acceptHardware;
    bool acceptSoftware;
    std::vector<D3DFORMAT> depthFormats;
    // Formats that the adapter offers but that do not go with the display mode; they are passed
    // over like missing ones.
    std::vector<D3DFORMAT> depthMismatches;
    bool useDepth;
    DWORD minDepthBits;
    DWORD minStencilBits;
    HRESULT expected;
    // Behaviour and depth format are compared only when a device is expected; failing rows fill
    // them with 0 and D3DFMT_UNKNOWN.
    DWORD behavior;
    D3DFORMAT depth;
    // The behaviours put to ConfirmDevice, in order. More than one means that the first was
    // refused.
    std::vector<DWORD> asked;
    // The depth formats tried, in order, up to and including the one that was taken. A format with
    // too few bits does not appear, because it is ruled out before the adapter is asked.
    std::vector<D3DFORMAT> depthChecks;
};

class DeviceCaseTest : public ::testing::TestWithParam<DeviceCase> {};

const DWORD HWTL = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
const D3DFORMAT D32 = D3DFMT_D32, D24X8 = D3DFMT_D24X8, D24S8 = D3DFMT_D24S8,
                D24X4S4 = D3DFMT_D24X4S4, D16 = D3DFMT_D16, D15S1 = D3DFMT_D15S1;
// The whole search for 16 depth bits and no stencil. D15S1 is missing because 15 bits are too few,
// so a row with this list has tried everything or found D16 at the very end.
const std::vector<D3DFORMAT> DEFAULT_CHECKS = {D32, D24X8, D24S8, D24X4S4, D16};
}

// With a single mode on a single adapter, the recorded questions belong to that mode alone and can
// be compared as exact lists.
TEST_P(DeviceCaseTest, DeviceGetsModesByShaderVersionVertexProcessingAndDepthFormat)
{
    const DeviceCase& c = GetParam();
    FakeDirect3D d3d;
    FakeAdapter adapter = OneModeAdapter();
    adapter.dwPixelShaderVersion = c.pixelShader;
    adapter.dwVertexShaderVersion = c.vertexShader;
    adapter.dwDevCaps = c.devCaps;
    adapter.depthFormats = c.depthFormats;
    adapter.depthMismatches = c.depthMismatches;
    d3d.m_Adapters = {adapter};
    TestEnumeration enumeration;
    enumeration.m_pD3D = &d3d;
    enumeration.m_dwMinPixelShaderVersion = c.minPixelShader;
    enumeration.m_bHWVertexProcessingNeedsShaders = c.needsShaders;
    enumeration.m_bAcceptHardware = c.acceptHardware;
    enumeration.m_bAcceptSoftware = c.acceptSoftware;
    enumeration.m_bUseDepthBuffer = c.useDepth;
    enumeration.m_dwMinDepthBits = c.minDepthBits;
    enumeration.m_dwMinStencilBits = c.minStencilBits;

    EXPECT_EQ(c.expected, enumeration.BuildDeviceList()) << c.name;
    // The format has to be that of the mode in each question; the behaviours are gathered so that
    // their order can be checked as well.
    std::vector<DWORD> asked;
    for (const auto& question : enumeration.m_Asked)
    {
        EXPECT_EQ(X8, question.second) << c.name;
        asked.push_back(question.first);
    }
    EXPECT_EQ(c.asked, asked) << c.name;
    EXPECT_EQ(c.depthChecks, d3d.m_DepthChecks) << c.name;
    // After a failure there is no device entry to read, so only the empty adapter count and the
    // cleared windowed flag are checked.
    if (c.expected == S_OK)
    {
        ASSERT_EQ(1u, enumeration.m_dwNumAdapters) << c.name;
        EXPECT_EQ((std::vector<ModeTuple>{{640, 480, X8, c.behavior, c.depth}}),
                  Modes(enumeration.m_Adapters[0].devices[0])) << c.name;
    }
    else
    {
        EXPECT_EQ(0u, enumeration.m_dwNumAdapters) << c.name;
        EXPECT_FALSE(enumeration.m_bWindowed) << c.name;
    }
}

// The rows show the order of the steps. A shader version that is too low ends before any question;
// a product that refuses both behaviours ends before any depth check. With one stencil bit, D32
// and D24X8 are ruled out, D24S8 is tried and not offered, and D24X4S4 is taken. With five stencil
// bits D24X4S4, which has four, is not even tried.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceCaseTest, ::testing::Values(
    DeviceCase{"ps 1.4 with minimum 14", D3DPS_VERSION(1, 4), 14, HWTL, D3DVS_VERSION(1, 1), true, true, true,
               {D24X8}, {}, true, 16, 0, S_OK, HW, D24X8, {HW}, {D32, D24X8}},
    DeviceCase{"ps 1.4 below minimum 15", D3DPS_VERSION(1, 4), 15, HWTL, D3DVS_VERSION(1, 1), true, true, true,
               {D24X8}, {}, true, 16, 0, D3DAPPERR_NOCOMPATIBLEDEVICES, 0, D3DFMT_UNKNOWN, {}, {}},
    DeviceCase{"hw t&l without vertex shaders, shaders needed", D3DPS_VERSION(2, 0), 0, HWTL, 0, true, true,
               true, {D24X8}, {}, true, 16, 0, S_OK, SW, D24X8, {SW}, {D32, D24X8}},
    DeviceCase{"hw t&l without vertex shaders, shaders not needed", D3DPS_VERSION(2, 0), 0, HWTL, 0, false,
               true, true, {D24X8}, {}, true, 16, 0, S_OK, HW, D24X8, {HW}, {D32, D24X8}},
    DeviceCase{"no hw t&l", D3DPS_VERSION(2, 0), 0, 0, D3DVS_VERSION(3, 0), true, true, true, {D24X8}, {},
               true, 16, 0, S_OK, SW, D24X8, {SW}, {D32, D24X8}},
    DeviceCase{"product refuses hardware", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true, false,
               true, {D24X8}, {}, true, 16, 0, S_OK, SW, D24X8, {HW, SW}, {D32, D24X8}},
    DeviceCase{"product refuses both", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true, false, false,
               {D24X8}, {}, true, 16, 0, D3DAPPERR_NOCOMPATIBLEDEVICES, 0, D3DFMT_UNKNOWN, {HW, SW}, {}},
    DeviceCase{"default minima never try D15S1", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true,
               true, true, {D15S1}, {}, true, 16, 0, D3DAPPERR_NOCOMPATIBLEDEVICES, 0, D3DFMT_UNKNOWN, {HW},
               DEFAULT_CHECKS},
    DeviceCase{"D16 after the 24-bit formats", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true, true,
               true, {D15S1, D16}, {}, true, 16, 0, S_OK, HW, D16, {HW}, DEFAULT_CHECKS},
    DeviceCase{"D32 that does not match the mode", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true,
               true, true, {D32, D24S8}, {D32}, true, 16, 0, S_OK, HW, D24S8, {HW}, {D32, D24X8, D24S8}},
    DeviceCase{"one stencil bit", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true, true, true,
               {D32, D24X8, D24X4S4, D15S1}, {}, true, 16, 1, S_OK, HW, D24X4S4, {HW}, {D24S8, D24X4S4}},
    DeviceCase{"fifteen depth bits with a stencil bit", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0),
               true, true, true, {D15S1}, {}, true, 15, 1, S_OK, HW, D15S1, {HW},
               {D24S8, D24X4S4, D15S1}},
    DeviceCase{"five stencil bits", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true, true, true,
               {D24X4S4, D24S8}, {}, true, 16, 5, S_OK, HW, D24S8, {HW}, {D24S8}},
    DeviceCase{"no depth buffer", D3DPS_VERSION(2, 0), 0, HWTL, D3DVS_VERSION(2, 0), true, true, true, {}, {},
               false, 16, 0, S_OK, HW, D3DFMT_UNKNOWN, {HW}, {}}));

TEST(D3DEnumeration, UnconfirmedDesktopFormatMeansNoWindowedDevice)
{
    FakeDirect3D d3d;
    FakeAdapter adapter;
    adapter.desktop = {1024, 768, 60, R5};
    adapter.modes = {{1024, 768, 60, R5}, {1024, 768, 60, X8}, {800, 600, 60, X8}};
    // The device works only in X8, while the desktop is in R5. The desktop's own mode is therefore
    // dropped from the list, and a window on that desktop is impossible.
    adapter.deviceFormats = {X8};
    d3d.m_Adapters = {adapter};
    TestEnumeration enumeration;
    enumeration.m_pD3D = &d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());
    const DeviceInfo& device = enumeration.m_Adapters[0].devices[0];
    EXPECT_EQ((std::vector<ModeTuple>{{800, 600, X8, HW, D24X8}, {1024, 768, X8, HW, D24X8}}),
              Modes(device));
    EXPECT_FALSE(device.bCanDoWindowed);
    EXPECT_FALSE(device.bWindowed);
    // Index 0 is the fallback and here means 800x600, not the desktop size.
    EXPECT_EQ(0u, device.dwCurrentMode) << "the desktop mode is not listed";
    // This flag is separate from the device's: it is set although the only device cannot run in a
    // window. It says nothing about a particular device.
    EXPECT_TRUE(enumeration.m_bWindowed);
}

TEST(D3DEnumeration, AdaptersWithoutAUsableDeviceTakeNoEntry)
{
    FakeDirect3D d3d;
    // Two ways to be unusable: no hardware device at all, and no mode of at least 640x480. Both
    // come before the good adapter, so skipping them shifts its place in the table.
    FakeAdapter noHal = OneModeAdapter();
    noHal.bHal = false;
    FakeAdapter tooSmall = OneModeAdapter();
    tooSmall.deviceName = "\\\\.\\DISPLAY2";
    tooSmall.modes = {{512, 384, 60, X8}};
    FakeAdapter usable = OneModeAdapter();
    usable.deviceName = "\\\\.\\DISPLAY3";
    d3d.m_Adapters = {noHal, tooSmall, usable};
    TestEnumeration enumeration;
    enumeration.m_pD3D = &d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());
    ASSERT_EQ(1u, enumeration.m_dwNumAdapters);
    EXPECT_STREQ("\\\\.\\DISPLAY3", enumeration.m_Adapters[0].d3dAdapterIdentifier.DeviceName);
    // The entry is at index 0 but keeps Direct3D's number 2. Calls to Direct3D need that number,
    // since the index would address the first adapter, which has no hardware device.
    EXPECT_EQ(2u, enumeration.m_Adapters[0].nAdapterOrdinal);

    // The same object is used again: a failing build has to clear the count, or the entry of the
    // first build would still look valid.
    d3d.m_Adapters = {noHal, tooSmall};
    EXPECT_EQ(static_cast<HRESULT>(0x82000003), enumeration.BuildDeviceList());
    EXPECT_EQ(0u, enumeration.m_dwNumAdapters);
}

TEST(D3DEnumeration, TablesKeepTenAdaptersAndOneHundredFiftyModes)
{
    FakeDirect3D d3d;
    FakeAdapter adapter = OneModeAdapter();
    adapter.modes.clear();
    // Widths 640 to 839, each a mode of its own, so none is dropped as a duplicate and only the
    // table size limits the list.
    for (DWORD i = 0; i < 200; ++i)
        adapter.modes.push_back({640 + i, 480, 60, X8});
    d3d.m_Adapters = std::vector<FakeAdapter>(12, adapter);
    // Names of their own show which adapters were kept.
    for (size_t i = 0; i < d3d.m_Adapters.size(); ++i)
        d3d.m_Adapters[i].deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    TestEnumeration enumeration;
    enumeration.m_pD3D = &d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());
    EXPECT_EQ(10u, enumeration.m_dwNumAdapters);
    // The first ten adapters fill the table in order and the other two are left out. That is no
    // error, as the result above is S_OK.
    EXPECT_STREQ("\\\\.\\DISPLAY10", enumeration.m_Adapters[9].d3dAdapterIdentifier.DeviceName);
    const DeviceInfo& device = enumeration.m_Adapters[0].devices[0];
    ASSERT_EQ(150u, device.dwNumModes);
    EXPECT_EQ(640u, device.modes[0].Width);
    // The kept modes are the first 150, so the last width is 640 + 149 = 789.
    EXPECT_EQ(789u, device.modes[149].Width);
}

// FindLargestMode moves on only to a mode that is both wider and higher than its present choice.
// From 640x480 it passes over 800x480, takes 800x600 and then 1024x768 at index 4, and stays there
// although 1280x720 is wider.
TEST(D3DEnumeration, FindModeIndexAndFindLargestMode)
{
    FakeDirect3D d3d;
    FakeAdapter adapter;
    adapter.desktop = {1024, 768, 60, X8};
    adapter.modes = {{640, 480, 60, X8},   {800, 480, 60, X8},  {800, 600, 60, X8},
                     {1024, 768, 60, X8},  {1152, 720, 60, X8}, {1280, 720, 60, X8},
                     {800, 600, 60, R5}};
    d3d.m_Adapters = {adapter};
    TestEnumeration enumeration;
    enumeration.m_pD3D = &d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());
    // 640x480, 800x480, 800x600 R5, 800x600 X8, 1024x768, 1152x720, 1280x720
    EXPECT_EQ(3u, enumeration.FindModeIndex(0, 800, 600, X8));
    EXPECT_EQ(2u, enumeration.FindModeIndex(0, 800, 600, R5));
    // No match gives 0, which is also the index of the first mode. A caller cannot tell the two
    // apart by the result and has to compare the mode itself where that matters.
    EXPECT_EQ(0u, enumeration.FindModeIndex(0, 800, 600, D3DFMT_A8R8G8B8));
    EXPECT_EQ(0u, enumeration.FindModeIndex(0, 1920, 1080, X8));
    EXPECT_EQ(0u, enumeration.FindModeIndex(1, 800, 600, X8)) << "an unused entry";
    // The first index outside the table; it has to be turned away before the table is read.
    EXPECT_EQ(0u, enumeration.FindModeIndex(D3DAPP_MAX_ADAPTERS, 800, 600, X8));
    EXPECT_EQ(4u, enumeration.m_Adapters[0].devices[0].dwCurrentMode);
    // Wider and higher than every mode chosen before: 1152x720 and 1280x720 are not higher.
    EXPECT_EQ(4u, enumeration.FindLargestMode(0));
}

// The adapter of this display, as Wine's Direct3D reports it.
TEST(D3DEnumeration, RealAdapterListsItsFullscreenModesInOrder)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    CD3DEnumeration enumeration;
    enumeration.m_pD3D = d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());
    ASSERT_GE(enumeration.m_dwNumAdapters, 1u);
    const AdapterInfo& adapter = enumeration.m_Adapters[0];
    ASSERT_EQ(1u, adapter.dwNumDevices);
    const DeviceInfo& device = adapter.devices[0];
    ASSERT_GT(device.dwNumModes, 0u);

    // The expected modes come straight from Direct3D under the same rules: both formats, at least
    // 640x480, and supported full screen by the hardware device. Being a set, it merges modes that
    // differ only in refresh rate.
    std::set<std::tuple<DWORD, DWORD, D3DFORMAT>> expected;
    // Direct3D counts and numbers modes per format, so the index starts at 0 again for the second
    // one.
    for (const D3DFORMAT format : {R5, X8})
        for (UINT i = 0; i < d3d->GetAdapterModeCount(0, format); ++i)
        {
            D3DDISPLAYMODE mode;
            d3d->EnumAdapterModes(0, format, i, &mode);
            if (mode.Width >= 640 && mode.Height >= 480 &&
                SUCCEEDED(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, format, format, FALSE)))
                expected.emplace(mode.Width, mode.Height, format);
        }
    std::set<std::tuple<DWORD, DWORD, D3DFORMAT>> listed;
    for (DWORD i = 0; i < device.dwNumModes; ++i)
    {
        const ModeInfo& mode = device.modes[i];
        listed.emplace(mode.Width, mode.Height, mode.Format);
        EXPECT_EQ(static_cast<DWORD>(HW), mode.dwBehavior) << "hardware T&L with vertex shaders";
        EXPECT_TRUE(SUCCEEDED(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, mode.Format,
                                                          mode.Format, mode.DepthStencilFormat)));
        // Each mode must be strictly greater than the one before it. Equality would be a
        // duplicate, so this one check covers both the order and the uniqueness, which the set
        // comparison below cannot see.
        if (i > 0)
        {
            // The refresh rate can be left at 0 because CompareModes does not look at it.
            const D3DDISPLAYMODE a = {device.modes[i - 1].Width, device.modes[i - 1].Height, 0,
                                      device.modes[i - 1].Format};
            const D3DDISPLAYMODE b = {mode.Width, mode.Height, 0, mode.Format};
            EXPECT_LT(CompareModes(a, b), 0) << "sorted and without duplicates at " << i;
        }
    }
    EXPECT_EQ(expected, listed);

    D3DDISPLAYMODE desktop;
    d3d->GetAdapterDisplayMode(0, &desktop);
    // The desktop mode must be in the list for this to hold, as the index would otherwise fall
    // back to 0.
    const ModeInfo& current = device.modes[device.dwCurrentMode];
    EXPECT_EQ(desktop.Width, current.Width);
    EXPECT_EQ(desktop.Height, current.Height);
    EXPECT_EQ(desktop.Format, current.Format);
    EXPECT_TRUE(device.bCanDoWindowed);
    EXPECT_TRUE(enumeration.m_bWindowed);
    char modes[64];
    std::snprintf(modes, sizeof(modes), "%lu modes, desktop %ux%u", device.dwNumModes,
                  desktop.Width, desktop.Height);
    RecordProperty("WineModes", modes);
    d3d->Release();
}

namespace
{
// One scripted display. The texts are only pointed to, so whatever holds them must outlive the
// enumeration.
struct FakeMonitorDevice
{
    const char* name;
    DWORD flags;
    const char* description;
    const char* monitor;
    // When false, the current settings of this display cannot be read.
    bool bSettings;
    POINT position;
    DWORD width, height, frequency;
};

// Answers from m_Devices in place of the system, and checks the flags that the enumeration passes
// along.
class FakeMonitors : public IDisplayDevices
{
public:
    BOOL GetDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA& out,
                          DWORD) const override
    {
        // Two questions share this call, as in EnumDisplayDevices: without a name it lists the
        // adapters by index, and with a name it gives the monitor on that adapter. Here each
        // adapter has at most one monitor, at index 0.
        if (device)
        {
            for (const FakeMonitorDevice& d : m_Devices)
                if (std::strcmp(d.name, device) == 0 && index == 0)
                {
                    std::strcpy(out.DeviceString, d.monitor);
                    return TRUE;
                }
            return FALSE;
        }
        // Counts only the adapter questions, including one past the end, so that a test can see
        // when the listing stops.
        ++m_nAsked;
        if (index >= m_Devices.size())
            return FALSE;
        std::strcpy(out.DeviceName, m_Devices[index].name);
        std::strcpy(out.DeviceString, m_Devices[index].description);
        out.StateFlags = m_Devices[index].flags;
        return TRUE;
    }
    BOOL GetDisplaySettings(const char* device, DWORD mode, DEVMODEA& out) const override
    {
        EXPECT_EQ(ENUM_CURRENT_SETTINGS, mode);
        // The name must match in case too. A device without settings is passed over, and a later
        // one of the same name could still answer.
        for (const FakeMonitorDevice& d : m_Devices)
            if (std::strcmp(d.name, device) == 0 && d.bSettings)
            {
                out.dmPosition.x = d.position.x;
                out.dmPosition.y = d.position.y;
                out.dmPelsWidth = d.width;
                out.dmPelsHeight = d.height;
                out.dmDisplayFrequency = d.frequency;
                return TRUE;
            }
        return FALSE;
    }
    // A rectangle left of the origin lies on no monitor.
    HMONITOR GetMonitorFromRect(const RECT& rect, DWORD flags) const override
    {
        EXPECT_EQ(static_cast<DWORD>(MONITOR_DEFAULTTONULL), flags);
        // The handle is made from the left edge, so the test can tell which rectangle was asked
        // about. The added 0x100 keeps a rectangle at 0 from looking like no monitor.
        return rect.left < 0 ? nullptr : reinterpret_cast<HMONITOR>(0x100 + rect.left);
    }
    bool EnumerateDirectDrawDevices(LPDDENUMCALLBACKEXA, void*, DWORD) const override
    {
        return false;
    }

    std::vector<FakeMonitorDevice> m_Devices;
    // Mutable because the interface's methods are const.
    mutable int m_nAsked = 0;
};

const DWORD ATTACHED = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;

// Picks the monitor lines out of the log text. Each starts at the word "Monitor ", which leaves
// out the time stamp in front of it.
std::vector<std::string> MonitorLines(const std::string& log)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = log.find("Monitor ", at)) != std::string::npos)
    {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at + 1));
        // Going on from the line end keeps a second "Monitor " in the same line from being taken
        // for a new one.
        at = end;
    }
    return lines;
}
}

TEST(D3DEnumeration, MonitorsOfTheDesktopWithTheirAdapterRectangleAndRate)
{
    FakeMonitors monitors;
    // Six displays, three of which count: the mirroring driver, the detached display and the one
    // without settings are skipped. The primary one reports position (5, 5), yet its expected
    // rectangle starts at the origin.
    monitors.m_Devices = {
        {"\\\\.\\DISPLAY1", ATTACHED | DISPLAY_DEVICE_PRIMARY_DEVICE, "Adapter One", "Screen One",
         true, {5, 5}, 1280, 1024, 60},
        {"\\\\.\\DISPLAY1", ATTACHED | DISPLAY_DEVICE_MIRRORING_DRIVER, "Mirror", "-", true,
         {0, 0}, 640, 480, 60},
        {"\\\\.\\DISPLAY3", 0, "Detached", "-", true, {0, 0}, 800, 600, 60},
        {"\\\\.\\display2", ATTACHED, "Other Case", "Screen Two", true, {1280, 0}, 1024, 768, 75},
        {"\\\\.\\DISPLAY4", ATTACHED, "No Settings", "-", false, {0, 0}, 0, 0, 0},
        {"\\\\.\\DISPLAY2", ATTACHED, "Adapter Two", "Screen Three", true, {-1024, 0}, 1024, 768, 0},
    };
    CD3DEnumeration enumeration;
    // The adapter table is filled by hand, since the device names are what monitors are matched
    // by; no Direct3D is needed.
    enumeration.m_dwNumAdapters = 2;
    std::strcpy(enumeration.m_Adapters[0].d3dAdapterIdentifier.DeviceName, "\\\\.\\DISPLAY1");
    std::strcpy(enumeration.m_Adapters[1].d3dAdapterIdentifier.DeviceName, "\\\\.\\DISPLAY2");
    const size_t start = g_Log.GetText().size();
    enumeration.EnumerateMonitors(monitors);

    ASSERT_EQ(3u, enumeration.m_dwNumMonitors);
    struct Expected
    {
        const char* adapter;
        const char* monitor;
        RECT rect;
        HMONITOR hMonitor;
        int nAdapter;
        DWORD rate;
    };
    // Right and bottom are position plus size: 1280 + 1024 = 2304. "display2" in lower case finds
    // no adapter and gets -1, so the match depends on case. A missing monitor handle or a rate of
    // 0 does not keep a display out of the table.
    const Expected expected[] = {
        {"Adapter One", "Screen One", {0, 0, 1280, 1024}, reinterpret_cast<HMONITOR>(0x100), 0, 60},
        {"Other Case", "Screen Two", {1280, 0, 2304, 768}, reinterpret_cast<HMONITOR>(0x100 + 1280), -1, 75},
        {"Adapter Two", "Screen Three", {-1024, 0, 0, 768}, nullptr, 1, 0},
    };
    for (DWORD i = 0; i < 3; ++i)
    {
        const MonitorInfo& m = enumeration.m_Monitors[i];
        EXPECT_STREQ(expected[i].adapter, m.strAdapterDescription) << i;
        EXPECT_STREQ(expected[i].monitor, m.strMonitorDescription) << i;
        EXPECT_EQ(expected[i].rect.left, m.rcMonitor.left) << i;
        EXPECT_EQ(expected[i].rect.top, m.rcMonitor.top) << i;
        EXPECT_EQ(expected[i].rect.right, m.rcMonitor.right) << i;
        EXPECT_EQ(expected[i].rect.bottom, m.rcMonitor.bottom) << i;
        EXPECT_EQ(expected[i].hMonitor, m.hMonitor) << i;
        EXPECT_EQ(expected[i].nAdapter, m.nAdapter) << i;
        EXPECT_EQ(expected[i].rate, m.dwRefreshRate) << i;
        EXPECT_EQ(nullptr, m.hWnd) << i;
    }
    // The numbers in the log are table indexes, so they run 0, 1, 2 although the displays are the
    // first, fourth and sixth of the system's list.
    EXPECT_EQ((std::vector<std::string>{"Monitor 0 found. l: 0 r: 1280 t: 0 b: 1024 60 Hz\n",
                                        "Monitor 1 found. l: 1280 r: 2304 t: 0 b: 768 75 Hz\n",
                                        "Monitor 2 found. l: -1024 r: 0 t: 0 b: 768 0 Hz\n"}),
              MonitorLines(g_Log.GetText().substr(start)));
}

TEST(D3DEnumeration, ATenthMonitorIsNotRecorded)
{
    FakeMonitors monitors;
    // All names are stored before the next loop takes pointers to them. Adding to the vector in
    // between could move the strings and leave earlier pointers invalid.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("\\\\.\\DISPLAY" + std::to_string(i + 1));
    for (int i = 0; i < 12; ++i)
        monitors.m_Devices.push_back(
            {names[i].c_str(), ATTACHED, "Adapter", "Screen", true, {i * 800, 0}, 800, 600, 60});
    CD3DEnumeration enumeration;
    const size_t start = g_Log.GetText().size();
    enumeration.EnumerateMonitors(monitors);
    EXPECT_EQ(9u, enumeration.m_dwNumMonitors);
    EXPECT_EQ(9u, MonitorLines(g_Log.GetText().substr(start)).size());
    // Indexes 0 to 8 are asked for and no tenth question follows, so the full table ends the loop
    // and not a failed write.
    EXPECT_EQ(9, monitors.m_nAsked) << "the enumeration stops at the ninth";
    EXPECT_EQ(8 * 800, enumeration.m_Monitors[8].rcMonitor.left);
}

TEST(D3DEnumeration, RealMonitorOfThisDisplay)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    CD3DEnumeration enumeration;
    enumeration.m_pD3D = d3d;
    ASSERT_EQ(S_OK, enumeration.BuildDeviceList());
    // BuildDeviceList has to come first, because the adapter number checked below is found through
    // its table.
    const size_t start = g_Log.GetText().size();
    enumeration.EnumerateMonitors();
    ASSERT_GE(enumeration.m_dwNumMonitors, 1u);

    const MonitorInfo& monitor = enumeration.m_Monitors[0];
    // The origin of the desktop always lies on the primary monitor, which is expected to be the
    // first entry here.
    const POINT origin = {0, 0};
    EXPECT_EQ(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), monitor.hMonitor);
    EXPECT_EQ(0, monitor.nAdapter);
    EXPECT_EQ(0, monitor.rcMonitor.left);
    EXPECT_EQ(0, monitor.rcMonitor.top);
    // The system metrics give the width and height of the primary monitor. They equal its right
    // and bottom edges because it starts at (0, 0).
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), monitor.rcMonitor.right);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), monitor.rcMonitor.bottom);
    DEVMODEA settings = {};
    // The size field must be set before the call, as it tells the system which version of the
    // structure it fills.
    settings.dmSize = sizeof(settings);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings);
    EXPECT_EQ(settings.dmDisplayFrequency, monitor.dwRefreshRate);
    EXPECT_STRNE("", monitor.strAdapterDescription);
    char line[128];
    // The same line format as with the scripted displays, filled with the values of this display.
    std::snprintf(line, sizeof(line), "Monitor 0 found. l: 0 r: %d t: 0 b: %d %lu Hz\n",
                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                  static_cast<unsigned long>(settings.dmDisplayFrequency));
    const std::vector<std::string> lines = MonitorLines(g_Log.GetText().substr(start));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(line, lines[0]);
    RecordProperty("Adapter", monitor.strAdapterDescription);
    RecordProperty("Monitor", monitor.strMonitorDescription);
    d3d->Release();
}
