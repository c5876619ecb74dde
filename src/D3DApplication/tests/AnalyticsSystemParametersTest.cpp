// The scene player's analytics at the end of start-up, on a framework object with the
// monitors and back buffer set by hand, against a collector on 127.0.0.1: the client's
// version, page and user properties, and no client for an empty client id.
// Winsock's header before the engine's, which bring windows.h.
#include "TestHttpCollector.h"

#include <Engine/Analytics/AnalyticsIdentity.h>
#include <Engine/Analytics/AnalyticsSettings.h>
#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/D3DApplication/AnalyticsSystemParameters.h>
#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Utils/Timer.h>

#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

namespace
{
// Replaces what the framework would ask of a real product with fixed answers, so the tests can
// compare the hits with exact text. Product and build hash stay variable because the tests differ
// in them.
class CProductApplication : public CD3DApplication
{
public:
    CProductApplication() : CD3DApplication("") {}
    std::string GetProductName() override { return m_strProduct; }
    std::string GetVersion() override { return "1.2"; }
    std::string GetBuildHash() override { return m_strBuildHash; }
    std::string DetectLanguage() override { return "de"; }

    std::string m_strProduct;
    std::string m_strBuildHash;
};

class AnalyticsSystemParametersTest : public testing::Test
{
protected:
    // Points the analytics settings at the local collector before a test creates its application.
    // The port is read from the running collector, so no fixed port has to be free.
    AnalyticsSystemParametersTest()
        : m_Host(ANALYTICS_KEY, CAnalyticsSettings::HOST_VALUE), m_Scheme(ANALYTICS_KEY, CAnalyticsSettings::SCHEME_VALUE),
          m_Port(ANALYTICS_KEY, CAnalyticsSettings::PORT_VALUE), m_Guid(ANALYTICS_KEY, CLIENT_GUID_VALUE),
          m_Count(ANALYTICS_KEY, SESSION_COUNT_VALUE)
    {
        m_Host.SetText("127.0.0.1");
        m_Scheme.SetText("http");
        m_Port.SetText(m_Collector.GetPortText());
    }

    // Waits for the expected number of hits and returns them in sending order. It uses EXPECT
    // because the fatal ASSERT macros cannot be used in a function that returns a value.
    std::vector<CTestHttpRequest> Hits(size_t count)
    {
        EXPECT_TRUE(m_Collector.WaitForRequests(count, 20000));
        std::vector<CTestHttpRequest> hits = m_Collector.GetRequests();
        EXPECT_EQ(count, hits.size());
        // Requests need not arrive in the order they were sent, so the client's running number
        // decides. It is compared as a number, since as text 10 would come before 9.
        std::sort(hits.begin(), hits.end(), [](const CTestHttpRequest& a, const CTestHttpRequest& b) {
            return std::stoi(a.QueryValue("_s")) < std::stoi(b.QueryValue("_s"));
        });
        return hits;
    }

    CTestHttpCollector m_Collector;
    CTestRegistryValue m_Host, m_Scheme, m_Port, m_Guid, m_Count;
};

TEST_F(AnalyticsSystemParametersTest, ClientToldTheProductTheDeviceAndTheMonitors)
{
    // With no stored id the client has to make one. The test later finds the same id in the
    // registry and in the hit, together with the first-visit mark.
    m_Guid.Delete();
    m_Count.SetText("6");
    {
        // The inner block ends the application's life before the hits are counted: three are
        // awaited inside it, and the fourth, named end, is expected after it closes.
        CProductApplication application;
        application.m_strProduct = "Veskarond Harbour Town";
        application.m_strBuildHash = "veskarond_15";
        application.SetBackBufferSizeForTest(1024, 768);
        application.m_dwNumMonitors = 3;
        application.m_Monitors[0].rcMonitor = {0, 0, 1920, 1080};
        application.m_Monitors[1].rcMonitor = {1920, 0, 3200, 1024};
        // A monitor left of the main one has negative coordinates, so its size must come from
        // differences: 0 - (-800) = 800 and 700 - 100 = 600.
        application.m_Monitors[2].rcMonitor = {-800, 100, 0, 700};
        AnalyticsSystemParameters(application);
        ASSERT_NE(nullptr, application.GetAnalytics());
        EXPECT_EQ("Veskarond_Harbour_Town/Screensaver", application.GetAnalyticsScreen());
        EXPECT_NEAR(application.GetAppTimer()->GetTime(), application.GetLastAnalyticsTime(), 1.0);
        ASSERT_TRUE(m_Collector.WaitForRequests(3, 20000));
    }
    const std::vector<CTestHttpRequest> hits = Hits(4);
    EXPECT_EQ("timing", hits[0].QueryValue("en"));
    EXPECT_EQ("page_view", hits[1].QueryValue("en"));
    EXPECT_EQ("ScreenView", hits[2].QueryValue("en"));
    EXPECT_EQ("end", hits[3].QueryValue("en"));

    const CTestHttpRequest& first = hits[0];
    EXPECT_EQ(m_Guid.GetText(), first.QueryValue("cid"));
    EXPECT_EQ("1", first.QueryValue("_fv"));
    EXPECT_EQ("7", first.QueryValue("sct"));
    // The stored 6 is raised to 7, and the hit and the registry must agree on it.
    EXPECT_EQ("7", m_Count.GetText());
    // This is the back buffer's size, chosen to match none of the three monitors, so a mix-up
    // would show.
    EXPECT_EQ("1024x768", first.QueryValue("sr"));
    EXPECT_EQ("de", first.QueryValue("ul"));
    EXPECT_TRUE(std::regex_match(first.QueryValue("epn.value"), std::regex("\\d+")));
    // The version joins 1.2 with the part of the build hash after the underscore, 15. Spaces in
    // the product name become underscores.
    const struct
    {
        const char* key;
        const char* value;
    } properties[] = {
        {"up.app_name", "Veskarond_Harbour_Town"},
        {"up.app_version", "1.2.15"},
        {"up.language", "de"},
        {"up.is_wallpaper", "False"},
        {"upn.screen_count", "3"},
        {"up.screen_size", "1920x1080"},
        {"up.screen_size2", "1280x1024"},
        {"up.screen_size3", "800x600"},
    };
    for (const auto& property : properties)
        EXPECT_EQ(property.value, first.QueryValue(property.key)) << property.key;
    // The first monitor's key carries no number; numbering begins with 2.
    EXPECT_FALSE(first.HasQueryKey("up.screen_size1"));
    EXPECT_TRUE(std::regex_match(first.QueryValue("up.os_version"), std::regex("\\d+\\.\\d+\\.\\d+")));
    EXPECT_EQ("Veskarond_Harbour_Town/Screensaver", hits[1].QueryValue("dl"));
}

// The opposite choices to the test above: an id that already exists, so no first-visit mark, a
// count going from 41 to 42, and wallpaper mode.
TEST_F(AnalyticsSystemParametersTest, WallpaperPageAndABuildHashWithoutUnderscore)
{
    m_Guid.SetText("11111111-2222-3333-4444-555555555555");
    m_Count.SetText("41");
    {
        CProductApplication application;
        application.m_strProduct = "Veskarond";
        application.m_strBuildHash = "nightly";
        application.SetWallpaperModeForTest(true);
        application.m_dwNumMonitors = 1;
        application.m_Monitors[0].rcMonitor = {0, 0, 1280, 1024};
        AnalyticsSystemParameters(application);
        EXPECT_EQ("Veskarond/Wallpaper", application.GetAnalyticsScreen());
    }
    const std::vector<CTestHttpRequest> hits = Hits(4);
    EXPECT_EQ("11111111-2222-3333-4444-555555555555", hits[0].QueryValue("cid"));
    EXPECT_FALSE(hits[0].HasQueryKey("_fv"));
    EXPECT_EQ("42", hits[0].QueryValue("sct"));
    // With no underscore to split at, the whole build hash is appended to the version.
    EXPECT_EQ("1.2.nightly", hits[0].QueryValue("up.app_version"));
    EXPECT_EQ("True", hits[0].QueryValue("up.is_wallpaper"));
    EXPECT_EQ("1", hits[0].QueryValue("upn.screen_count"));
    // With a single monitor there must be no numbered size key.
    EXPECT_FALSE(hits[0].HasQueryKey("up.screen_size2"));
    EXPECT_EQ("Veskarond/Wallpaper", hits[2].QueryValue("ep.page_location"));
}

TEST_F(AnalyticsSystemParametersTest, EmptyClientIdMakesNoClientAndKeepsTheCount)
{
    m_Guid.SetText("");
    m_Count.SetText("5");
    {
        CProductApplication application;
        application.m_strProduct = "Veskarond";
        AnalyticsSystemParameters(application);
        EXPECT_EQ(nullptr, application.GetAnalytics());
        EXPECT_EQ("", application.GetAnalyticsScreen());
    }
    // This wait has to run out for the test to pass, so it is much shorter than the 20000 used
    // where hits are expected.
    EXPECT_FALSE(m_Collector.WaitForRequests(1, 500));
    // A start without a client must not count as a session, so the stored 5 stays.
    EXPECT_EQ("5", m_Count.GetText());
}
}
