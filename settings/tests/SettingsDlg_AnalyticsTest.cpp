// The page view of the settings dialog against a collector on 127.0.0.1: its user
// properties with one and with three monitors, a first visit, the off switch, a failed
// device list and an empty client id; the dialog's opening and its "Visit..." event; the
// stored language and the monitor-name lookups.
// Winsock's header before the engine's, which bring windows.h.
#include "TestHttpCollector.h"

#include "SettingsAnalytics.h"
#include "SettingsDlg.h"

#include <Engine/Analytics/AnalyticsIdentity.h>

#include "TestSettingsDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

namespace
{
// Drives the real analytics path of the settings dialog and reads back what it sent over HTTP. The
// fixture points the registry's host, scheme and port at a local collector and sets a known client
// id and session count; a test then loads the settings, triggers the page view and compares the
// query strings received. The order matters: registry values first, then LoadSettings, then the
// report. The lookup tests at the end use no collector and call the language, path and
// monitor-name helpers directly.
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";

class SettingsAnalytics : public SettingsDialogFixture
{
protected:
    SettingsAnalytics()
        : m_Host(QUARRYDYNE_KEY, "AnalyticsHost"), m_Scheme(QUARRYDYNE_KEY, "AnalyticsScheme"),
          m_Port(QUARRYDYNE_KEY, "AnalyticsPort"), m_Guid(QUARRYDYNE_KEY, "ClientGuid"),
          m_Count(QUARRYDYNE_KEY, "SessionCount")
    {
        // The port comes from the collector, so that member has to be constructed before this body
        // runs.
        m_Host.SetText("127.0.0.1");
        m_Scheme.SetText("http");
        m_Port.SetText(m_Collector.GetPortText());
        m_Disable.Delete();
        m_Guid.SetText("0C0FFEE0-1234-5678-9ABC-DEF012345678");
        // With 6 stored, a report that goes out must leave 7, and one that is held back must leave
        // 6.
        m_Count.SetText("6");
    }
    ~SettingsAnalytics() override
    {
        // The dialog is closed before the client is reset. Both happen in the destructor body,
        // while the collector member still exists to receive what is sent.
        m_Run.Close();
        // The client's last hit goes to this collector, not to a later test's.
        AnalyticsClient.reset();
    }

    // The hits of the collector in the order they were sent (they may arrive otherwise).
    std::vector<CTestHttpRequest> Hits(size_t count)
    {
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result.
        // After a timeout the list may be short, so callers check its size before indexing.
        EXPECT_TRUE(m_Collector.WaitForRequests(count, 20000));
        std::vector<CTestHttpRequest> hits = m_Collector.GetRequests();
        // Compared as numbers, since as text "10" would sort before "9". std::stoi throws if a hit
        // carries no numeric _s.
        std::sort(hits.begin(), hits.end(), [](const CTestHttpRequest& a, const CTestHttpRequest& b) {
            return std::stoi(a.QueryValue("_s")) < std::stoi(b.QueryValue("_s"));
        });
        return hits;
    }

    // Declared before the registry values, so it is constructed before them and destroyed after
    // them.
    CTestHttpCollector m_Collector;
    CTestRegistryValue m_Host, m_Scheme, m_Port, m_Guid, m_Count;
};

TEST_F(SettingsAnalytics, APageViewWithTheMonitorsAndLanguages)
{
    // Sizes are the differences of the edges: 3200 - 1280 gives 1920 wide here, and 0 - (-1024)
    // gives 1024 for the monitor left of the origin.
    m_Direct3D.m_Adapters.push_back(MakeAdapter(*m_pDlg, "\\\\.\\DISPLAY2", {1280, 0, 3200, 1080}));
    m_Direct3D.m_Adapters.push_back(MakeAdapter(*m_pDlg, "\\\\.\\DISPLAY3", {-1024, 0, 0, 768}));
    StoreSetting("Language", "3: fr");
    m_pDlg->LoadSettings();
    ASSERT_EQ(S_OK, m_pDlg->CollectAnalyticsParams());
    ASSERT_NE(nullptr, AnalyticsClient);
    EXPECT_EQ("7", m_Count.GetText());

    const std::vector<CTestHttpRequest> hits = Hits(2);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ("page_view", hits[0].QueryValue("en"));
    EXPECT_EQ("ScreenView", hits[1].QueryValue("en"));
    std::string country, uiLanguage, osVersion;
    // Country and interface language may be unavailable on a machine, so their results only steer
    // the checks below; the OS version is required.
    const bool bCountry = GetUserCountryCode(country);
    const bool bUiLanguage = GetUserInterfaceLanguageCode(uiLanguage);
    ASSERT_TRUE(GetOsVersionText(osVersion));
    char screen[32];
    // The sr field is compared with this machine's primary screen, not with the made-up monitors.
    std::snprintf(screen, sizeof(screen), "%dx%d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    for (const CTestHttpRequest& hit : hits)
    {
        SCOPED_TRACE(hit.m_strTarget);
        EXPECT_EQ("/g/collect", hit.Path());
        EXPECT_EQ("0C0FFEE0-1234-5678-9ABC-DEF012345678", hit.QueryValue("cid"));
        EXPECT_EQ("7", hit.QueryValue("sct"));
        EXPECT_FALSE(hit.HasQueryKey("_fv"));
        EXPECT_EQ("fr", hit.QueryValue("ul"));
        EXPECT_EQ(screen, hit.QueryValue("sr"));
        const struct
        {
            const char* key;
            std::string value;
        } properties[] = {
            {"up.app_name", "Veskarond"},       {"up.app_version", "1.2.15"},     {"up.language", "fr"},
            {"upn.screen_count", "3"},          {"up.screen_size", "1280x1024"},  {"up.screen_size2", "1920x1080"},
            {"up.screen_size3", "1024x768"},    {"up.os_version", osVersion},
        };
        for (const auto& property : properties)
            EXPECT_EQ(property.value, hit.QueryValue(property.key)) << property.key;
        // What this machine reports of its country and interface language, and nothing else.
        EXPECT_EQ(bCountry, hit.HasQueryKey("up.country"));
        // When the lookup fails, the key must be absent and its value read as empty.
        EXPECT_EQ(bCountry ? country : "", hit.QueryValue("up.country"));
        EXPECT_EQ(bUiLanguage, hit.HasQueryKey("up.os_language"));
        EXPECT_EQ(bUiLanguage ? uiLanguage : "", hit.QueryValue("up.os_language"));
        // The first monitor's key has no number and the second's ends in 2, so with three monitors
        // neither 1 nor 4 may appear.
        EXPECT_FALSE(hit.HasQueryKey("up.screen_size1"));
        EXPECT_FALSE(hit.HasQueryKey("up.screen_size4"));
    }
    EXPECT_EQ("Veskarond/Settings", hits[1].QueryValue("ep.page_title"));
    EXPECT_EQ("Veskarond/Settings", hits[1].QueryValue("ep.page_location"));
    EXPECT_EQ("Veskarond/Settings", hits[0].QueryValue("dl"));
}

TEST_F(SettingsAnalytics, AFirstVisitMakesItsIdAndCountsSessionOne)
{
    // Removes what the fixture stored, before the settings are loaded, so that the id has to be
    // generated.
    m_Guid.Delete();
    m_Count.Delete();
    m_pDlg->LoadSettings();
    ASSERT_EQ(S_OK, m_pDlg->CollectAnalyticsParams());
    const std::string guid = m_Guid.GetText();
    // regex_match covers the whole text, so braces around the id or lower-case digits would fail.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))) << guid;
    EXPECT_EQ("1", m_Count.GetText());
    const std::vector<CTestHttpRequest> hits = Hits(2);
    // Guards the indexing of hits[0] below.
    ASSERT_GE(hits.size(), 1u);
    EXPECT_EQ(guid, hits[0].QueryValue("cid"));
    EXPECT_EQ("1", hits[0].QueryValue("sct"));
    EXPECT_TRUE(hits[0].HasQueryKey("_fv"));
    // One monitor: its size alone.
    EXPECT_EQ("1", hits[0].QueryValue("upn.screen_count"));
    EXPECT_EQ("1280x1024", hits[0].QueryValue("up.screen_size"));
    EXPECT_FALSE(hits[0].HasQueryKey("up.screen_size2"));
    EXPECT_EQ("en", hits[0].QueryValue("up.language"));
}

TEST_F(SettingsAnalytics, NothingIsSentOffWithoutIdOrWithoutDevices)
{
    struct Case
    {
        const char* what;
        bool bDisabled;
        const char* guid;
        bool bDirect3D;
        HRESULT result;
    };
    // Only the missing device list is an error. The switch and the missing id return S_OK, yet all
    // three leave no client and an unchanged count.
    const Case cases[] = {
        {"analytics switched off", true, "0C0FFEE0-1234-5678-9ABC-DEF012345678", true, S_OK},
        {"an empty client id", false, "", true, S_OK},
        {"no device list", false, "0C0FFEE0-1234-5678-9ABC-DEF012345678", false, E_FAIL},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        if (test.bDisabled)
            m_Disable.SetText("");
        else
            m_Disable.Delete();
        m_Guid.SetText(test.guid);
        m_pDlg->m_pDirect3D = test.bDirect3D ? &m_Direct3D : nullptr;
        m_pDlg->LoadSettings();
        EXPECT_EQ(test.result, m_pDlg->CollectAnalyticsParams());
        EXPECT_EQ(nullptr, AnalyticsClient);
        EXPECT_EQ("6", m_Count.GetText());
    }
    // One wait after the loop serves all the cases, as they share the collector; it must time out.
    EXPECT_FALSE(m_Collector.WaitForRequests(1, 1000));
}

TEST_F(SettingsAnalytics, OpeningTheDialogReportsAndVisitTellsTheClient)
{
    Open();
    EXPECT_EQ(2u, Hits(2).size());
    m_Run.Click(6);
    // The count is the total since the test began: two hits from opening plus one from the click.
    const std::vector<CTestHttpRequest> hits = Hits(3);
    ASSERT_EQ(3u, hits.size());
    EXPECT_EQ("VisitWebsiteClicked", hits[2].QueryValue("en"));
    EXPECT_EQ(std::vector<std::string>{"https://www.quarrydyne.com/?source=veskarond&url=settings_more"},
              m_pDlg->m_WebPages);
    EXPECT_EQ(0, Press(IDCANCEL));
    // The click belongs to the session counted at opening, so the count rises once, from 6 to 7.
    EXPECT_EQ("7", m_Count.GetText());
}

TEST(SettingsLookups, TheStoredLanguageSelectsOneOfFour)
{
    DeleteProductKey();
    // The match is exact: other case, a trailing space, a missing space after the colon or another
    // type prefix falls back to en. A null entry stores nothing.
    const struct
    {
        const char* stored;
        const char* code;
    } cases[] = {
        {nullptr, "en"},   {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"},   {"3: en", "en"},  {"3: DE", "en"},
        {"3: es", "en"},   {"3: de ", "en"}, {"3:de", "en"},  {"2: 1", "en"},    {"de", "en"},     {"", "en"},
    };
    for (const auto& test : cases)
    {
        // Deleted for each case, so that the null entry cannot see an earlier language.
        DeleteProductKey();
        if (test.stored)
            StoreSetting("Language", test.stored);
        EXPECT_EQ(test.code, GetLanguageCode()) << (test.stored ? test.stored : "(none)");
    }
    DeleteProductKey();
}

TEST(SettingsLookups, MonitorModelNames)
{
    const struct
    {
        const char* id;
        const char* key;
    } parts[] = {
        {"MONITOR\\DELA0A5\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", "DELA0A5"},
        {"DISPLAY\\DELA0A5\\5&1f8a2c&0&UID4352", "DELA0A5"},
        {"MONITOR\\Default_Monitor", "Default_Monitor"},
        {"MONITOR\\\\x", ""},
        {"MONITOR", ""},
        {"", ""},
    };
    // The part runs from the first backslash to the next one or to the end of the text; without a
    // backslash it is empty.
    for (const auto& part : parts)
        EXPECT_EQ(part.key, SecondPathPart(part.id)) << part.id;

    // Thirteen numbers, of which the length 11 takes the name and leaves out the two closing
    // zeros.
    const std::vector<long> dell = {'D', 'E', 'L', 'L', ' ', 'U', '2', '4', '1', '2', 'M', 0, 0};
    EXPECT_EQ("DELL U2412M", DecodeFriendlyName(dell, 11));
    EXPECT_EQ("DELL", DecodeFriendlyName(dell, 4));
    // Only the low byte of each number; never past the array; at most 64 characters.
    EXPECT_EQ("AB", DecodeFriendlyName({0x141, 0x242}, 2));
    // A stated length of 40 over 11 numbers stops at the eleventh.
    EXPECT_EQ("DELL U2412M", DecodeFriendlyName({'D', 'E', 'L', 'L', ' ', 'U', '2', '4', '1', '2', 'M'}, 40));
    EXPECT_EQ(std::string(64, 'x'), DecodeFriendlyName(std::vector<long>(100, 'x'), 100));
    EXPECT_EQ("", DecodeFriendlyName(dell, 0));

    // Wine's WMI has no WmiMonitorID instances: the monitor of this display has no model
    // name, and the answer comes within the lookup's bound.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DISPLAY_DEVICEA adapter = {};
    // EnumDisplayDevicesA requires cb to be set before the call.
    adapter.cb = sizeof(adapter);
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &adapter, 0));
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof(monitor);
    ASSERT_TRUE(EnumDisplayDevicesA(adapter.DeviceName, 0, &monitor, 0));
    const DWORD start = GetTickCount();
    EXPECT_EQ("", GetMonitorFriendlyName(monitor));
    // The unsigned difference stays right even if the tick count wraps to zero in between. The
    // extra 2000 milliseconds allow for work around the wait itself.
    EXPECT_LE(GetTickCount() - start, MONITOR_NAME_WAIT_MILLISECONDS + 2000);
    DISPLAY_DEVICEA noModel = monitor;
    // This id has no second path part, so there is no model to look up.
    std::strcpy(noModel.DeviceID, "MONITOR");
    EXPECT_EQ("", GetMonitorFriendlyName(noModel));
    CoUninitialize();
}
}
