// The analytics of real runs of the test screen saver against a collector on 127.0.0.1: the
// start-up hits in their order with the first-hit and first-visit rules, the key order, the
// encoding and the user properties; a later run with the stored client id; the off switch.
// Winsock's header before the engine's, which bring windows.h.
#include "TestHttpCollector.h"

#include "ScreensaverTestRegistry.h"
#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace ScreensaverTestRegistry;

namespace
{
const char* const PLAYER = "..\\ScreensaverTestPlayer.exe";

class ScreensaverAnalyticsTest : public testing::Test
{
protected:
    ScreensaverAnalyticsTest()
        : m_LogsRootDir(QUARRYDYNE_KEY, "LogsRootDir"), m_Host(QUARRYDYNE_KEY, "AnalyticsHost"),
          m_Scheme(QUARRYDYNE_KEY, "AnalyticsScheme"), m_Port(QUARRYDYNE_KEY, "AnalyticsPort"),
          m_Disable(QUARRYDYNE_KEY, "DisableAnalytics"), m_Guid(QUARRYDYNE_KEY, "ClientGuid"),
          m_Count(QUARRYDYNE_KEY, "SessionCount")
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_LogsRootDir.SetText(folder);
        m_Host.SetText("127.0.0.1");
        m_Scheme.SetText("http");
        m_Port.SetText(m_Collector.GetPortText());
        DeleteProductKey();
    }

    ~ScreensaverAnalyticsTest() override { DeleteProductKey(); }

    // A short run that sends as the registry says; its exit code.
    DWORD Run()
    {
        std::string commandLine = std::string("\"") + PLAYER + "\" /inwindow /loadsteps=1 /quitafter=3 /analytics";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    // The hits of the collector from the given one on, in the order the player sent them.
    std::vector<CTestHttpRequest> Hits(size_t from, size_t count)
    {
        EXPECT_TRUE(m_Collector.WaitForRequests(from + count, 20000));
        std::vector<CTestHttpRequest> all = m_Collector.GetRequests();
        std::vector<CTestHttpRequest> hits(all.begin() + std::min(from, all.size()), all.end());
        EXPECT_EQ(count, hits.size());
        std::sort(hits.begin(), hits.end(), [](const CTestHttpRequest& a, const CTestHttpRequest& b) {
            return std::stoi(a.QueryValue("_s")) < std::stoi(b.QueryValue("_s"));
        });
        return hits;
    }

    CTestHttpCollector m_Collector;
    CTestRegistryValue m_LogsRootDir, m_Host, m_Scheme, m_Port, m_Disable, m_Guid, m_Count;
};

TEST_F(ScreensaverAnalyticsTest, StartUpHitsOfAFirstAndALaterRun)
{
    m_Disable.Delete();
    m_Guid.Delete();
    m_Count.SetText("41");
    ASSERT_EQ(0u, Run());

    // timing, the screen view's two hits and, when the framework object goes, "end".
    const std::vector<CTestHttpRequest> first = Hits(0, 4);
    const char* const events[] = {"timing", "page_view", "ScreenView", "end"};
    const std::string guid = m_Guid.GetText();
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))) << guid;
    for (size_t i = 0; i < first.size(); ++i)
    {
        const CTestHttpRequest& hit = first[i];
        EXPECT_EQ("POST", hit.m_strMethod);
        EXPECT_EQ("/g/collect", hit.Path());
        EXPECT_EQ("", hit.m_strBody);
        EXPECT_EQ(events[i], hit.QueryValue("en"));
        EXPECT_EQ(std::to_string(i + 1), hit.QueryValue("_s"));
        EXPECT_EQ(i == 0, hit.HasQueryKey("_ss"));
        EXPECT_EQ(i == 0, hit.HasQueryKey("_fv"));
        EXPECT_EQ(guid, hit.QueryValue("cid"));
        EXPECT_EQ("42", hit.QueryValue("sct"));
        // The base query, then the hit's own keys in byte order.
        const std::vector<std::pair<std::string, std::string>> query = hit.Query();
        ASSERT_GE(query.size(), 7u);
        const char* const base[] = {"v", "tid", "cid", "seg", "sr", "ul"};
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ(base[k], query[k].first);
        for (size_t k = 7; k < query.size(); ++k)
            EXPECT_LT(query[k - 1].first, query[k].first) << hit.m_strTarget;
    }
    EXPECT_EQ("42", m_Count.GetText());

    const CTestHttpRequest& timing = first[0];
    EXPECT_EQ("G-XXXXXXXXXX", timing.QueryValue("tid"));
    EXPECT_EQ("en", timing.QueryValue("ul"));
    EXPECT_TRUE(std::regex_match(timing.QueryValue("sr"), std::regex("\\d+x\\d+")));
    EXPECT_TRUE(std::regex_match(timing.QueryValue("epn.value"), std::regex("\\d+")));
    EXPECT_FALSE(timing.HasQueryKey("dl"));
    const struct
    {
        const char* key;
        const char* value;
    } properties[] = {
        {"up.app_name", "Veskarond_Test"}, {"up.language", "en"},    {"up.is_wallpaper", "False"},
        {"upn.screen_count", "1"},         {"up.screen_size", "1280x1024"},
    };
    for (const auto& property : properties)
        EXPECT_EQ(property.value, timing.QueryValue(property.key)) << property.key;
    EXPECT_EQ(0u, timing.QueryValue("up.app_version").find("1."));
    EXPECT_TRUE(std::regex_match(timing.QueryValue("up.os_version"), std::regex("\\d+\\.\\d+\\.\\d+")));
    // The page, with its slash encoded, as location and title from the page view on.
    EXPECT_NE(std::string::npos, first[1].m_strTarget.find("&dl=Veskarond_Test%2FScreensaver&dt=Veskarond_Test%2FScreensaver&"));
    EXPECT_EQ("Veskarond_Test/Screensaver", first[2].QueryValue("ep.page_title"));
    EXPECT_EQ("Veskarond_Test/Screensaver", first[3].QueryValue("dl"));
    EXPECT_EQ(first[0].QueryValue("sid"), first[3].QueryValue("sid"));

    // The next run reads the same client id and is no first visit.
    ASSERT_EQ(0u, Run());
    const std::vector<CTestHttpRequest> later = Hits(4, 4);
    EXPECT_EQ(guid, m_Guid.GetText());
    for (const CTestHttpRequest& hit : later)
    {
        EXPECT_EQ(guid, hit.QueryValue("cid"));
        EXPECT_FALSE(hit.HasQueryKey("_fv"));
        EXPECT_EQ("43", hit.QueryValue("sct"));
    }
    EXPECT_TRUE(later[0].HasQueryKey("_ss"));
}

TEST_F(ScreensaverAnalyticsTest, OffSwitchSendsNothingAndKeepsTheCount)
{
    m_Guid.SetText("11111111-2222-3333-4444-555555555555");
    m_Count.SetText("7");
    m_Disable.SetText("0");
    ASSERT_EQ(0u, Run());
    EXPECT_FALSE(m_Collector.WaitForRequests(1, 1000));
    EXPECT_EQ("7", m_Count.GetText());
}
}
