/*
 * Checks the lookup of a monitor's device id and the video memory queries built on it. Fake device
 * lists lead from monitor handle to driver name to device id, while other tests ask the real
 * primary monitor, Direct3D and DirectDraw for figures to compare. The queries report failures in
 * the shared global log, which keeps growing, so a test notes the log's length first and reads
 * just what came after. Outputs are preset to odd values to show what a call did to them.
 */
#include <Engine/Utils/HardwareQueries.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SystemLibrary.h>

#include "TestLog.h"

#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
HMONITOR const MONITOR_A = reinterpret_cast<HMONITOR>(0x1001);
HMONITOR const MONITOR_B = reinterpret_cast<HMONITOR>(0x1002);

struct FakeDirectDrawDevice
{
    const char* driverName;
    HMONITOR hMonitor;
};

struct FakeDisplayDevice
{
    const char* name;
    DWORD flags;
    const char* id;
};

// Made-up DirectDraw devices and display devices.
class FakeDisplayDevices : public IDisplayDevices
{
public:
    FakeDisplayDevices() = default;
    FakeDisplayDevices(std::vector<FakeDirectDrawDevice> directDraw,
                       std::vector<FakeDisplayDevice> devices)
        : m_DirectDraw(std::move(directDraw)), m_Devices(std::move(devices))
    {
    }

    BOOL GetDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA& out,
                          DWORD flags) const override
    {
        EXPECT_EQ(nullptr, device);
        // The caller has to set cb before the call; 424 is 4 + 32 + 128 + 4 + 128 + 128, the full
        // ANSI structure.
        EXPECT_EQ(424u, out.cb);
        if (index >= m_Devices.size())
            return FALSE;
        // The texts must fit the fixed fields with their terminator: 32 characters for the name,
        // 128 for the id.
        std::strcpy(out.DeviceName, m_Devices[index].name);
        std::strcpy(out.DeviceID, m_Devices[index].id);
        out.StateFlags = m_Devices[index].flags;
        return TRUE;
    }

    BOOL GetDisplaySettings(const char*, DWORD, DEVMODEA&) const override { return FALSE; }
    HMONITOR GetMonitorFromRect(const RECT&, DWORD) const override { return nullptr; }

    // Calls back for the listed devices in their order, or returns false without a call when
    // DirectDraw is set as absent. The callback has to answer TRUE every time: a lookup that
    // stopped at its first hit would not see a later device of the same monitor.
    bool EnumerateDirectDrawDevices(LPDDENUMCALLBACKEXA callback, void* context,
                                    DWORD flags) const override
    {
        EXPECT_EQ(static_cast<DWORD>(DDENUM_ATTACHEDSECONDARYDEVICES), flags);
        if (!m_bDirectDrawPresent)
            return false;
        GUID guid = {};
        for (const FakeDirectDrawDevice& device : m_DirectDraw)
        {
            // Gives the devices different GUIDs, with 1, 2, 3 in the first field; the one variable
            // is rewritten for the next device.
            ++guid.Data1;
            EXPECT_TRUE(callback(&guid, const_cast<char*>("description"),
                                 const_cast<char*>(device.driverName), context, device.hMonitor));
        }
        return true;
    }

    bool m_bDirectDrawPresent = true;
    std::vector<FakeDirectDrawDevice> m_DirectDraw;
    std::vector<FakeDisplayDevice> m_Devices;
};

// Turns wide text into the system code page so it can be compared with narrow literals. The length
// -1 converts the terminator too, so the result comes back ended; it has to fit in 1024 bytes.
std::string Narrow(const WCHAR* text)
{
    char buffer[1024];
    WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof(buffer), nullptr, nullptr);
    return buffer;
}

const DWORD ATTACHED = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
const DWORD MIRROR = DISPLAY_DEVICE_MIRRORING_DRIVER;

struct DeviceIdCase
{
    const char* name;
    bool directDrawPresent;
    std::vector<FakeDirectDrawDevice> directDraw;
    std::vector<FakeDisplayDevice> devices;
    HRESULT expected;
    const char* expectedId;
};

class FindDisplayDeviceIdTest : public ::testing::TestWithParam<DeviceIdCase> {};
}

TEST_P(FindDisplayDeviceIdTest, PicksTheAttachedNonMirroringDeviceOfTheMonitor)
{
    const DeviceIdCase& c = GetParam();
    FakeDisplayDevices fake(c.directDraw, c.devices);
    fake.m_bDirectDrawPresent = c.directDrawPresent;
    WCHAR id[DISPLAY_DEVICE_ID_LENGTH];
    // A failing lookup must leave the caller's buffer alone, and this text would show a write.
    wcscpy(id, L"untouched");
    EXPECT_EQ(c.expected, FindDisplayDeviceId(MONITOR_A, id, fake)) << c.name;
    EXPECT_EQ(c.expectedId, Narrow(id)) << c.name;
}

// The rows go from monitor to driver name to device. In the second, the first entry has the right
// name but the flags ATTACHED | MIRROR, so it is passed over and the lower-case display1 gives
// PCI\VEN_2. In the fourth, DISPLAY1 and DISPLAY3 both lie on MONITOR_A; the later name replaces
// the earlier, so the id is THREE although ONE is attached as well.
INSTANTIATE_TEST_SUITE_P(Devices, FindDisplayDeviceIdTest, ::testing::Values(
    DeviceIdCase{"plain", true, {{"\\\\.\\DISPLAY1", MONITOR_A}},
                 {{"\\\\.\\DISPLAY1", ATTACHED, "PCI\\VEN_1"}}, S_OK, "PCI\\VEN_1"},
    DeviceIdCase{"mirroring driver of the same name skipped, name ignores case", true,
                 {{"\\\\.\\DISPLAY1", MONITOR_A}},
                 {{"\\\\.\\DISPLAY1", ATTACHED | MIRROR, "MIRROR"},
                  {"\\\\.\\display1", ATTACHED, "PCI\\VEN_2"}}, S_OK, "PCI\\VEN_2"},
    DeviceIdCase{"detached device skipped", true, {{"\\\\.\\DISPLAY1", MONITOR_A}},
                 {{"\\\\.\\DISPLAY1", 0, "DETACHED"}, {"\\\\.\\DISPLAY1", ATTACHED, "PCI\\VEN_3"}},
                 S_OK, "PCI\\VEN_3"},
    DeviceIdCase{"last DirectDraw device of the monitor wins", true,
                 {{"\\\\.\\DISPLAY1", MONITOR_A}, {"\\\\.\\DISPLAY2", MONITOR_B},
                  {"\\\\.\\DISPLAY3", MONITOR_A}},
                 {{"\\\\.\\DISPLAY1", ATTACHED, "ONE"}, {"\\\\.\\DISPLAY3", ATTACHED, "THREE"}},
                 S_OK, "THREE"},
    DeviceIdCase{"only a mirroring driver", true, {{"\\\\.\\DISPLAY1", MONITOR_A}},
                 {{"\\\\.\\DISPLAY1", ATTACHED | MIRROR, "MIRROR"}}, E_FAIL, "untouched"},
    DeviceIdCase{"no DirectDraw device on the monitor", true, {{"\\\\.\\DISPLAY1", MONITOR_B}},
                 {{"\\\\.\\DISPLAY1", ATTACHED, "PCI"}}, E_FAIL, "untouched"},
    DeviceIdCase{"no DirectDraw", false, {}, {{"\\\\.\\DISPLAY1", ATTACHED, "PCI"}}, E_FAIL,
                 "untouched"}));

TEST(HardwareQueries, FindsTheIdOfThePrimaryMonitorOnThisSystem)
{
    const POINT origin = {0, 0};
    WCHAR id[DISPLAY_DEVICE_ID_LENGTH] = {};
    ASSERT_EQ(S_OK, FindDisplayDeviceId(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), id));

    DISPLAY_DEVICEA primary = {};
    primary.cb = sizeof(primary);
    DWORD index = 0;
    // Walks the devices until the primary one is found or the list ends. cb is set again before
    // the next call, which reads it as the size of the structure.
    while (EnumDisplayDevicesA(nullptr, index++, &primary, 0) &&
           !(primary.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE))
        primary.cb = sizeof(primary);
    EXPECT_EQ(primary.DeviceID, Narrow(id));
    EXPECT_EQ(0u, Narrow(id).find("PCI\\VEN_")) << Narrow(id);
    RecordProperty("PrimaryDeviceId", Narrow(id));
}

// An empty device list makes the id lookup fail. Both queries must then give up before they
// search: they return E_FAIL, set the output to 0 and log the missing id, and no message about
// matches appears.
TEST(HardwareQueries, FailedIdLookupFailsBothQueriesWithoutSearching)
{
    FakeDisplayDevices none;
    const size_t start = g_Log.GetText().size();
    int ram = 12345;
    EXPECT_EQ(E_FAIL, GetVideoControllerInfo(MONITOR_A, ram, none));
    EXPECT_EQ(0, ram);
    DWORD memory = 12345;
    EXPECT_EQ(E_FAIL, GetVideoMemoryFromDxDiag(MONITOR_A, memory, none));
    EXPECT_EQ(0u, memory);
    const std::string log = LogSince(start);
    EXPECT_NE(std::string::npos, log.find("Warning: GetVideoControllerInfo: no display device id for monitor "));
    EXPECT_NE(std::string::npos, log.find("Warning: GetVideoMemoryFromDxDiag: no display device id for monitor "));
    EXPECT_EQ(std::string::npos, log.find("matches")) << log;
}

TEST(HardwareQueries, EmptyDeviceIdCountsAsNoId)
{
    FakeDisplayDevices fake({{"\\\\.\\DISPLAY1", MONITOR_A}},
                            {{"\\\\.\\DISPLAY1", ATTACHED, ""}});
    int ram = 1;
    const size_t start = g_Log.GetText().size();
    EXPECT_EQ(E_FAIL, GetVideoControllerInfo(MONITOR_A, ram, fake));
    EXPECT_EQ(0, ram);
    EXPECT_NE(std::string::npos, LogSince(start).find("no display device id"));
}

namespace
{
// The vendor and device part of the Plug-and-Play id of Direct3D's adapter 0,
// which is how WMI names the video controller.
std::string AdapterPnpPrefix()
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return std::string();
    D3DADAPTER_IDENTIFIER9 identifier = {};
    d3d->GetAdapterIdentifier(0, 0, &identifier);
    d3d->Release();
    char prefix[64];
    // Four upper-case hex digits with leading zeros, the form used in Plug-and-Play ids: vendor
    // 0x1AB becomes VEN_01AB.
    std::snprintf(prefix, sizeof(prefix), "PCI\\VEN_%04lX&DEV_%04lX",
                  static_cast<unsigned long>(identifier.VendorId),
                  static_cast<unsigned long>(identifier.DeviceId));
    return prefix;
}
}

TEST(HardwareQueries, WmiControllerMatchingTheIdGivesItsAdapterRam)
{
    const std::string prefix = AdapterPnpPrefix();
    ASSERT_FALSE(prefix.empty());
    // The fake keeps just the pointer from c_str(), so prefix must stay alive and unchanged until
    // the query is done. Vendor and device are enough for a match; the rest of the controller's id
    // is not needed.
    FakeDisplayDevices fake({{"\\\\.\\DISPLAY1", MONITOR_A}},
                            {{"\\\\.\\DISPLAY1", ATTACHED, prefix.c_str()}});
    const size_t start = g_Log.GetText().size();
    int ram = 0;
    EXPECT_EQ(S_OK, GetVideoControllerInfo(MONITOR_A, ram, fake)) << LogSince(start);
    // Not a check for more than 0, because 2 GB and above read as a negative int. The cast to
    // unsigned below restores the size: 0x80000000 is recorded as 2147483648.
    EXPECT_NE(0, ram);
    EXPECT_EQ("", LogSince(start));
    RecordProperty("AdapterRAM", std::to_string(static_cast<unsigned>(ram)));
}

// Here the id is found and both searches end without a hit, which sets this apart from a failed id
// lookup: the output is zeroed just the same, but the warning now names the id.
TEST(HardwareQueries, NoMatchingControllerFailsWithZeroAndLogs)
{
    FakeDisplayDevices fake({{"\\\\.\\DISPLAY1", MONITOR_A}},
                            {{"\\\\.\\DISPLAY1", ATTACHED, "PCI\\VEN_FFFF&DEV_FFFF"}});
    const size_t start = g_Log.GetText().size();
    int ram = 7;
    EXPECT_EQ(E_FAIL, GetVideoControllerInfo(MONITOR_A, ram, fake));
    EXPECT_EQ(0, ram);
    DWORD memory = 7;
    EXPECT_EQ(E_FAIL, GetVideoMemoryFromDxDiag(MONITOR_A, memory, fake));
    EXPECT_EQ(0u, memory);
    const std::string log = LogSince(start);
    EXPECT_NE(std::string::npos,
              log.find("Warning: GetVideoControllerInfo: no video controller matches PCI\\VEN_FFFF&DEV_FFFF\n"))
        << log;
    EXPECT_NE(std::string::npos,
              log.find("Warning: GetVideoMemoryFromDxDiag: no display device matches PCI\\VEN_FFFF&DEV_FFFF\n"))
        << log;
}

// On the real primary monitor each query either answers a number or fails with
// 0 and says why in the log; never a success without memory.
TEST(HardwareQueries, QueriesOfThePrimaryMonitorAnswerOrFailCleanly)
{
    const POINT origin = {0, 0};
    const HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    size_t start = g_Log.GetText().size();
    int ram = 5;
    const HRESULT wmi = GetVideoControllerInfo(primary, ram);
    const std::string wmiLog = LogSince(start);
    if (SUCCEEDED(wmi))
        EXPECT_NE(0, ram);
    else
    {
        EXPECT_EQ(0, ram);
        EXPECT_NE(std::string::npos, wmiLog.find("Warning: GetVideoControllerInfo: ")) << wmiLog;
    }
    start = g_Log.GetText().size();
    DWORD memory = 5;
    const HRESULT dxdiag = GetVideoMemoryFromDxDiag(primary, memory);
    const std::string dxdiagLog = LogSince(start);
    if (SUCCEEDED(dxdiag))
        EXPECT_NE(0u, memory);
    else
    {
        EXPECT_EQ(0u, memory);
        EXPECT_NE(std::string::npos, dxdiagLog.find("Warning: GetVideoMemoryFromDxDiag: "))
            << dxdiagLog;
    }
    RecordProperty("Wmi", wmiLog.empty() ? std::to_string(static_cast<unsigned>(ram)) : wmiLog);
    RecordProperty("DxDiag", dxdiagLog.empty() ? std::to_string(memory) : dxdiagLog);
}

TEST(HardwareQueries, DisplayMemoryTextSaturatesInsteadOfWrapping)
{
    struct Case
    {
        const wchar_t* text;
        bool ok;
        DWORD bytes;
    };
    // The text counts megabytes, so the number is shifted left by 20: 2048 gives 0x80000000 and
    // 4095 gives 0xFFF00000. 4096 would be 2^32, one more than a DWORD can hold, and becomes
    // 0xFFFFFFFF instead of 0. Zero is a valid size. Text that does not begin with a digit, a
    // leading blank included, is refused and leaves the 77 in place.
    const Case cases[] = {
        {L"2048 MB", true, 0x80000000u},
        {L"512", true, 512u << 20},
        {L"4095 MB", true, 4095u << 20},
        {L"4096 MB", true, 0xFFFFFFFFu},
        {L"4289.7 MB", true, 0xFFFFFFFFu},
        {L"99999999999999999999 MB", true, 0xFFFFFFFFu},
        {L"0 MB", true, 0},
        {L"n/a", false, 77},
        {L" 512 MB", false, 77},
        {L"", false, 77},
        {nullptr, false, 77},
    };
    for (const Case& c : cases)
    {
        DWORD bytes = 77;
        EXPECT_EQ(c.ok, DisplayMemoryTextToBytes(c.text, bytes)) << (c.text ? Narrow(c.text) : "null");
        EXPECT_EQ(c.bytes, bytes) << (c.text ? Narrow(c.text) : "null");
    }
}

namespace
{
// Asks DirectDraw itself for the total, as a figure to hold against GetTotalVideoMemory. A failed
// creation leaves the 0 that the test asserts against.
unsigned DirectDrawTotal()
{
    const HMODULE ddraw = LoadSystemLibrary("ddraw.dll");
    using CreateFunction = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
    const auto create = reinterpret_cast<CreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    IDirectDraw7* directDraw = nullptr;
    DWORD total = 0, freeBytes = 0;
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<void**>(&directDraw),
                                   IID_IDirectDraw7, nullptr)))
    {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        directDraw->GetAvailableVidMem(&caps, &total, &freeBytes);
        directDraw->Release();
    }
    // Comes last, because the object's code lives in the library and Release needs it loaded.
    FreeLibrary(ddraw);
    return total;
}
}

TEST(HardwareQueries, TotalVideoMemoryUsesTheCacheOrDirectDraw)
{
    const unsigned directDraw = DirectDrawTotal();
    ASSERT_NE(0u, directDraw);
    RecordProperty("DirectDrawTotal", std::to_string(directDraw));
    // -1 and 0 stand for an unknown size and lead to DirectDraw's figure; 12345 is returned as it
    // is.
    EXPECT_EQ(directDraw, GetTotalVideoMemory(-1));
    EXPECT_EQ(directDraw, GetTotalVideoMemory(0));
    EXPECT_EQ(12345u, GetTotalVideoMemory(12345));
    // 2 GB of adapter RAM reads as a negative 32-bit value: still a known size.
    EXPECT_EQ(0x80000000u, GetTotalVideoMemory(static_cast<int>(0x80000000u)));
}
