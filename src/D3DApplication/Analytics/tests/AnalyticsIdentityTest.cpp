// The installation's identity in the shared registry key: the off switch, the client GUID
// and the session count; the registry settings of the destination; the machine facts.
#include <Engine/Analytics/AnalyticsIdentity.h>
#include <Engine/Analytics/AnalyticsSettings.h>

#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// The form FormatGuid writes: upper-case digits, dashes and no braces.
const std::regex GUID_FORMAT("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// Covers the three states that matter: no value, a string of whatever content, and a value of
// another type.
TEST(AnalyticsIdentity, DisabledOnlyByAStringValue)
{
    CTestRegistryValue disable(ANALYTICS_KEY, DISABLE_ANALYTICS_VALUE);
    disable.Delete();
    EXPECT_FALSE(IsAnalyticsDisabled());
    // Its content is not read: "0" and an empty text switch analytics off as well.
    for (const char* text : {"1", "0", ""})
    {
        disable.SetText(text);
        EXPECT_TRUE(IsAnalyticsDisabled()) << '"' << text << '"';
    }
    // A DWORD 1 looks like "on", yet the string read fails on it and analytics stays enabled.
    disable.SetDword(1);
    EXPECT_FALSE(IsAnalyticsDisabled());
}

// Walks through the life of the id: missing, created, found again, and emptied by hand.
TEST(AnalyticsIdentity, ClientGuidIsCreatedOnceAndAnEmptyOneStaysEmpty)
{
    CTestRegistryValue guid(ANALYTICS_KEY, CLIENT_GUID_VALUE);
    guid.Delete();
    const std::pair<std::string, bool> created = GetClientGuid();
    EXPECT_TRUE(created.second);
    EXPECT_TRUE(std::regex_match(created.first, GUID_FORMAT)) << created.first;
    // What was returned must also be what was stored, or the next session would count as another
    // client.
    EXPECT_EQ(created.first, guid.GetText());

    const std::pair<std::string, bool> again = GetClientGuid();
    EXPECT_EQ(created.first, again.first);
    EXPECT_FALSE(again.second);

    // An empty string is still a value that can be read. It is returned as it is, with no new GUID
    // made and nothing written over it.
    guid.SetText("");
    const std::pair<std::string, bool> empty = GetClientGuid();
    EXPECT_EQ("", empty.first);
    EXPECT_FALSE(empty.second);
    EXPECT_EQ("", guid.GetText());

    EXPECT_TRUE(std::regex_match(CreateGuidString(), GUID_FORMAT));
    // Two calls in a row must differ, as nothing is stored or reused by CreateGuidString.
    EXPECT_NE(CreateGuidString(), CreateGuidString());
}

TEST(AnalyticsIdentity, SessionCountRaisedOrRestartedAtOne)
{
    CTestRegistryValue count(ANALYTICS_KEY, SESSION_COUNT_VALUE);
    // The rows follow the checks in turn. Empty, "abc", "-3" and "12a" are not decimal. "007"
    // shows that leading zeros are accepted. "2147483646" is the last number that can still be
    // raised, and the one after it restarts at 1. "4294967296" has ten digits, so it is parsed and
    // then found too large, while the text of 23 digits is refused by its length.
    const struct
    {
        const char* stored; // null: no value
        int expected;
    } cases[] = {
        {nullptr, 1},          {"", 1},
        {"abc", 1},            {"-3", 1},
        {"12a", 1},            {"41", 42},
        {"007", 8},            {"2147483646", 2147483647},
        {"2147483647", 1},     {"4294967296", 1},
        {"99999999999999999999999", 1},
    };
    for (const auto& row : cases)
    {
        if (row.stored)
            count.SetText(row.stored);
        else
            count.Delete();
        EXPECT_EQ(row.expected, IncrementSessionCount()) << (row.stored ? row.stored : "<missing>");
        // The new count has to be written back in every case, including a restart, so that the
        // next call goes on from it.
        EXPECT_EQ(std::to_string(row.expected), count.GetText());
    }
}

TEST(AnalyticsSettings, RegistryValuesOrDefaults)
{
    CTestRegistryValue id(ANALYTICS_KEY, CAnalyticsSettings::MEASUREMENT_ID_VALUE);
    CTestRegistryValue host(ANALYTICS_KEY, CAnalyticsSettings::HOST_VALUE);
    CTestRegistryValue scheme(ANALYTICS_KEY, CAnalyticsSettings::SCHEME_VALUE);
    CTestRegistryValue port(ANALYTICS_KEY, CAnalyticsSettings::PORT_VALUE);
    CTestRegistryValue origin(ANALYTICS_KEY, CAnalyticsSettings::ORIGIN_VALUE);
    // Removed first, so that values already on the machine can't hide the defaults.
    for (CTestRegistryValue* value : {&id, &host, &scheme, &port, &origin})
        value->Delete();

    CAnalyticsSettings settings = CAnalyticsSettings::Read();
    EXPECT_EQ("G-XXXXXXXXXX", settings.m_strMeasurementId);
    EXPECT_EQ(CAnalyticsSettings::DEFAULT_HOST, settings.m_strHost);
    EXPECT_TRUE(settings.m_bSecure);
    // 0 stands for no port of its own; the sender then picks the one that belongs to the scheme.
    EXPECT_EQ(0, settings.m_nPort);
    EXPECT_EQ(CAnalyticsSettings::DEFAULT_ORIGIN, settings.m_strOrigin);

    id.SetText("G-ABCDEF1234");
    host.SetText("127.0.0.1");
    // In capitals on purpose, to cover the conversion to lower case.
    scheme.SetText("HTTP");
    port.SetText("8080");
    origin.SetText("http://127.0.0.1");
    settings = CAnalyticsSettings::Read();
    EXPECT_EQ("G-ABCDEF1234", settings.m_strMeasurementId);
    EXPECT_EQ("127.0.0.1", settings.m_strHost);
    EXPECT_FALSE(settings.m_bSecure);
    EXPECT_EQ(8080, settings.m_nPort);
    EXPECT_EQ("http://127.0.0.1", settings.m_strOrigin);

    // Texts that would break a request line or a header, an unknown scheme and ports out
    // of range keep the defaults.
    host.SetText("a b");
    origin.SetText("https://x\r\nX-Injected: 1");
    // A well-formed word, so it gets past ReadWord, but it matches neither scheme and leaves the
    // secure default.
    scheme.SetText("ftp");
    // "0" and "65536" lie just outside the range, "80a" and "-1" contain something other than
    // digits, and "123456" is too long to be parsed.
    for (const char* text : {"0", "65536", "80a", "-1", "123456"})
    {
        port.SetText(text);
        settings = CAnalyticsSettings::Read();
        EXPECT_EQ(0, settings.m_nPort) << text;
    }
    EXPECT_EQ(CAnalyticsSettings::DEFAULT_HOST, settings.m_strHost);
    EXPECT_EQ(CAnalyticsSettings::DEFAULT_ORIGIN, settings.m_strOrigin);
    EXPECT_TRUE(settings.m_bSecure);
}

// The values differ between machines, so only their form is checked. Country and language may be
// unavailable, in which case their checks are skipped; the version must be there.
TEST(AnalyticsIdentity, MachineFacts)
{
    std::string version;
    ASSERT_TRUE(GetOsVersionText(version));
    EXPECT_TRUE(std::regex_match(version, std::regex("\\d+\\.\\d+\\.\\d+"))) << version;
    std::string country;
    if (GetUserCountryCode(country))
    {
        EXPECT_TRUE(std::regex_match(country, std::regex("[A-Z]{2}"))) << country;
    }
    std::string language;
    if (GetUserInterfaceLanguageCode(language))
    {
        EXPECT_TRUE(std::regex_match(language, std::regex("[a-z]{2,3}"))) << language;
    }
    EXPECT_NE("", GetWindowsVersionString());
}
}
