// The analytics client against a collector on 127.0.0.1: the request each event makes,
// the order and encoding of the query, the first-hit and first-visit rules, page views
// and parameter kinds.
// Winsock's header before the engine's, which bring windows.h.
#include "TestHttpCollector.h"

#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/Analytics/HttpSender.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

namespace
{
const char* const CLIENT_ID = "0A1B2C3D-0000-1111-2222-333344445555";

// Gives each test its own collector on the local machine and a client that sends to it over plain
// HTTP. The tests let the client go out of scope before they look at the hits, since its
// destructor sends the final "end" and waits for requests in flight.
class GoogleAnalytics4Test : public testing::Test
{
protected:
    // Measurement id and origin keep their defaults, which the tests compare against. Nothing is
    // read from the registry.
    CAnalyticsSettings LoopbackSettings()
    {
        CAnalyticsSettings settings;
        settings.m_strHost = "127.0.0.1";
        settings.m_bSecure = false;
        settings.m_nPort = m_Collector.GetPort();
        return settings;
    }

    // The client with its name and version, as both programs make it.
    std::unique_ptr<GoogleAnalytics4> MakeClient(int sessionCount, bool bFirstVisit)
    {
        // The constructor that takes settings is used, so the registry of the machine has no
        // influence.
        std::unique_ptr<GoogleAnalytics4> client(
            new GoogleAnalytics4(sessionCount, bFirstVisit, CLIENT_ID, LoopbackSettings()));
        client->SetAppName("Veskarond");
        client->SetAppVersion("1.2.15");
        return client;
    }

    // The requests of the collector in the order the client sent them (by "_s").
    std::vector<CTestHttpRequest> Hits(size_t count)
    {
        // The count includes the "end" hit of the destructor, so it is one more than the test's
        // own hits. Requests can overlap and arrive in another order than they were sent, hence
        // the sorting by counter.
        EXPECT_TRUE(m_Collector.WaitForRequests(count, 20000)) << "hits missing";
        std::vector<CTestHttpRequest> hits = m_Collector.GetRequests();
        EXPECT_EQ(count, hits.size());
        std::sort(hits.begin(), hits.end(), [](const CTestHttpRequest& a, const CTestHttpRequest& b) {
            return std::stoi(a.QueryValue("_s")) < std::stoi(b.QueryValue("_s"));
        });
        return hits;
    }

    // Joins the query's keys with blanks, so that one comparison covers which keys are present,
    // which are absent and their order.
    static std::string Keys(const CTestHttpRequest& hit)
    {
        std::string keys;
        for (const auto& entry : hit.Query())
            keys += (keys.empty() ? "" : " ") + entry.first;
        return keys;
    }

    // A member of the fixture, so it outlives the clients, which the tests create and destroy in
    // inner scopes.
    CTestHttpCollector m_Collector;
};

// Checks the fixed parts of a request: method, path, headers and empty body. They must be the same
// for an ordinary event and for the closing one.
TEST_F(GoogleAnalytics4Test, EachEventIsOnePostWithAnEmptyBodyAndTheHeaderBlock)
{
    {
        std::unique_ptr<GoogleAnalytics4> client = MakeClient(3, false);
        client->SendEvent("start");
    }
    // The destructor's "end" is the second hit; it has left before the destructor returned.
    const std::vector<CTestHttpRequest> hits = m_Collector.GetRequests();
    // An assertion that stops the test, because the entries are accessed by index further down.
    ASSERT_EQ(2u, hits.size());
    for (const CTestHttpRequest& hit : hits)
    {
        EXPECT_EQ("POST", hit.m_strMethod);
        EXPECT_EQ("/g/collect", hit.Path());
        EXPECT_TRUE(std::regex_match(hit.m_strRequestLine, std::regex("POST /g/collect\\?v=2&\\S+ HTTP/1\\.1")))
            << hit.m_strRequestLine;
        EXPECT_EQ("", hit.m_strBody);
        EXPECT_EQ("0", hit.Header("Content-Length"));
        // The header block names a length of 0 itself, so this makes sure that a second one is not
        // added on the way.
        EXPECT_EQ(1u, hit.HeaderCount("Content-Length"));
        EXPECT_EQ("Application", hit.Header("Referer"));
        EXPECT_EQ("text/plain; charset=utf-8", hit.Header("Content-Type"));
        EXPECT_EQ(CAnalyticsSettings::DEFAULT_ORIGIN, hit.Header("Origin"));
        EXPECT_EQ("cross-site", hit.Header("sec-fetch-site"));
        EXPECT_EQ("no-cors", hit.Header("sec-fetch-mode"));
        EXPECT_EQ("empty", hit.Header("sec-fetch-dest"));
        EXPECT_NE("", hit.Header("User-Agent"));
        EXPECT_EQ("127.0.0.1:" + m_Collector.GetPortText(), hit.Header("Host"));
        // INTERNET_FLAG_NO_COOKIES keeps WinINet from adding cookies of its own.
        EXPECT_EQ("", hit.Header("Cookie"));
    }
    // Taken again through Hits, as the order of arrival used above says nothing about the order of
    // sending.
    const std::vector<CTestHttpRequest> ordered = Hits(2);
    EXPECT_EQ("start", ordered[0].QueryValue("en"));
    EXPECT_EQ("end", ordered[1].QueryValue("en"));
}

// Four hits come from two calls and the destructor: "timing", then "page_view" and "ScreenView"
// from the one ScreenView call, then "end".
TEST_F(GoogleAnalytics4Test, QueryOrderCountersAndFirstVisit)
{
    {
        std::unique_ptr<GoogleAnalytics4> client = MakeClient(41, true);
        client->SetScreenResolution("1280x1024");
        client->SetLanguage("de");
        // "2" is all digits and goes under "upn.", the empty text under "up.". In the sorted query
        // "up." stands before "upn.", because a dot is smaller than "n".
        client->SetUserProperty("screen_count", "2");
        client->SetUserProperty("empty", "");
        client->Timing(1234);
        client->ScreenView("Veskarond/Screensaver");
    }
    const std::vector<CTestHttpRequest> hits = Hits(4);
    // Base query first, then the hit's keys in byte order (capitals and "_" before small letters).
    EXPECT_EQ("v tid cid seg sr ul _et _fv _p _s _ss en epn.value sct sid up.app_name up.app_version up.empty "
              "upn.screen_count",
              Keys(hits[0]));
    EXPECT_EQ("v tid cid seg sr ul _p _s dl dt en sct up.app_name up.app_version up.empty upn.screen_count",
              Keys(hits[1]));
    EXPECT_EQ("v tid cid seg sr ul _et _p _s dl dt en ep.page_location ep.page_title sct sid up.app_name "
              "up.app_version up.empty upn.screen_count",
              Keys(hits[2]));

    // The counter rises by one with each hit, and both the session start and the first visit are
    // marked on the first hit only.
    const struct
    {
        const char* en;
        const char* s;
        bool ss;
        bool fv;
    } expected[] = {{"timing", "1", true, true}, {"page_view", "2", false, false}, {"ScreenView", "3", false, false},
                    {"end", "4", false, false}};
    for (size_t i = 0; i < 4; ++i)
    {
        const CTestHttpRequest& hit = hits[i];
        EXPECT_EQ(expected[i].en, hit.QueryValue("en"));
        EXPECT_EQ(expected[i].s, hit.QueryValue("_s"));
        EXPECT_EQ(expected[i].ss, hit.HasQueryKey("_ss"));
        EXPECT_EQ(expected[i].fv, hit.HasQueryKey("_fv"));
        EXPECT_EQ("G-XXXXXXXXXX", hit.QueryValue("tid"));
        EXPECT_EQ(CLIENT_ID, hit.QueryValue("cid"));
        EXPECT_EQ("41", hit.QueryValue("sct"));
        EXPECT_EQ("1280x1024", hit.QueryValue("sr"));
        EXPECT_EQ("de", hit.QueryValue("ul"));
        // The value comes from std::rand, which gives at most 32767 with Microsoft's runtime,
        // hence up to five digits.
        EXPECT_TRUE(std::regex_match(hit.QueryValue("_p"), std::regex("\\d{1,5}")));
    }
    EXPECT_EQ("1", hits[0].QueryValue("_ss"));
    EXPECT_EQ("1", hits[0].QueryValue("_fv"));
    EXPECT_EQ("1234", hits[0].QueryValue("epn.value"));
    // One session id for the client's life.
    EXPECT_EQ(hits[0].QueryValue("sid"), hits[2].QueryValue("sid"));
    EXPECT_EQ(hits[0].QueryValue("sid"), hits[3].QueryValue("sid"));
    EXPECT_EQ("1.2.15", hits[0].QueryValue("up.app_version"));
    EXPECT_EQ("Veskarond", hits[0].QueryValue("up.app_name"));
    // An empty value: the key with nothing after "=".
    EXPECT_NE(std::string::npos, hits[0].m_strTarget.find("&up.empty=&"));
    // The page as location and title, encoded ("/" as %2F).
    EXPECT_NE(std::string::npos, hits[1].m_strTarget.find("&dl=Veskarond%2FScreensaver&dt=Veskarond%2FScreensaver&"));
    EXPECT_EQ("Veskarond/Screensaver", hits[2].QueryValue("ep.page_title"));
    // "end" was given no page, so the location comes from the page view before it.
    EXPECT_EQ("Veskarond/Screensaver", hits[3].QueryValue("dl"));
}

// Follows the stored location over four hits: none yet, set to "A/B", kept by a page view without
// one, and kept by "end".
TEST_F(GoogleAnalytics4Test, PageViewsKeepTheirLocationAndCarryNoParameters)
{
    {
        std::unique_ptr<GoogleAnalytics4> client = MakeClient(1, false);
        client->SendEvent("supportSession");
        // Only page_location has an effect. The other two would give "ep.other" and "_dbg" in
        // another event, and the list of keys below shows that a page view drops them.
        client->Send("page_view", {{"page_location", "A/B"}, {"other", "x"}, {"debug_mode", "0"}});
        client->SendEvent("supportSession");
    }
    const std::vector<CTestHttpRequest> hits = Hits(4);
    // The keep-alive goes out as a page view; before any location there is no dl or dt.
    EXPECT_EQ("v tid cid seg _p _s _ss en sct up.app_name up.app_version", Keys(hits[0]));
    EXPECT_EQ("page_view", hits[0].QueryValue("en"));
    EXPECT_EQ("v tid cid seg _p _s dl dt en sct up.app_name up.app_version", Keys(hits[1]));
    EXPECT_EQ("A/B", hits[1].QueryValue("dl"));
    // A page view without a location keeps the one before.
    EXPECT_EQ("A/B", hits[2].QueryValue("dt"));
    // The name must not show up anywhere in the request, as SendEvent replaces it before the query
    // is built.
    for (const CTestHttpRequest& hit : hits)
        EXPECT_EQ(std::string::npos, hit.m_strTarget.find("supportSession"));
}

// Sends one event with every kind of parameter, to see which prefix each gets and how its value is
// written.
TEST_F(GoogleAnalytics4Test, ParameterKindsAndEncoding)
{
    {
        std::unique_ptr<GoogleAnalytics4> client = MakeClient(1, false);
        // Holds a quote, blanks and a single byte above 0x7F, which must come out as "%22", "%20"
        // and "%E9".
        client->SetUserProperty("monitor", "Acme 24\" \xE9");
        // Only "count" consists of digits alone and becomes "epn.". A sign, a decimal point or an
        // empty value leads to "ep.". debug_mode turns into "_dbg=1" although its value is "no".
        client->Send("custom", {{"count", "007"},
                                {"negative", "-5"},
                                {"fraction", "1.2"},
                                {"empty", ""},
                                {"debug_mode", "no"},
                                {"path", "a/b c-d.e_f~g"}});
    }
    const std::vector<CTestHttpRequest> hits = Hits(2);
    const CTestHttpRequest& hit = hits[0];
    EXPECT_EQ("v tid cid seg _dbg _et _p _s _ss en ep.empty ep.fraction ep.negative ep.path epn.count sct sid "
              "up.app_name up.app_version up.monitor",
              Keys(hit));
    EXPECT_EQ("1", hit.QueryValue("_dbg"));
    // The zeros survive because the value is sent as text and never converted to a number.
    EXPECT_EQ("007", hit.QueryValue("epn.count"));
    EXPECT_NE(std::string::npos, hit.m_strTarget.find("&ep.path=a%2Fb%20c-d.e_f~g&"));
    // No "&" at the end here: "up.monitor" sorts last, so it closes the query.
    EXPECT_NE(std::string::npos, hit.m_strTarget.find("&up.monitor=Acme%2024%22%20%E9"));
    EXPECT_TRUE(std::regex_match(hit.QueryValue("_et"), std::regex("\\d+")));
}

// Runs through the edges of the encoding: the ends of each allowed range, the four allowed signs,
// characters with a meaning in a query, bytes from 0x7F up, and line breaks.
TEST(UrlEncode, PassesUnreservedCharactersOnly)
{
    const struct
    {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"1/2", "1%2F2"},
        {"&=?%+", "%26%3D%3F%25%2B"},
        {"\x7F\x80\xFF", "%7F%80%FF"},
        {"\r\n", "%0D%0A"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.encoded, UrlEncode(row.text)) << row.text;
}

// Looks at the base query directly, without a collector, since the text is complete before any hit
// is sent.
TEST(GoogleAnalytics4, BaseQueryGrowsWithEachResolutionAndLanguageCall)
{
    CAnalyticsSettings settings;
    settings.m_strHost = "127.0.0.1";
    settings.m_bSecure = false;
    // Contains "&" and "=", which would start a new parameter if they were copied as they are.
    settings.m_strMeasurementId = "G-ABC&x=1";
    // Never sends: the destructor's "end" goes to a port nothing listens on.
    settings.m_nPort = 9;
    GoogleAnalytics4 client(1, false, "id with blank", settings);
    // Called twice to show that the first entry stays and the second is added after it.
    client.SetScreenResolution("800x600");
    client.SetScreenResolution("1024x768");
    client.SetLanguage("fr");
    // Outside text in the URL is encoded, so it cannot add parameters of its own.
    EXPECT_EQ("v=2&tid=G-ABC%26x%3D1&cid=id%20with%20blank&seg=1&sr=800x600&sr=1024x768&ul=fr", client.GetBaseQuery());
}
}
