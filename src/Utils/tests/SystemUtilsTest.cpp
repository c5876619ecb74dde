/*
 * Exercises small helpers for string lists, interpolation, decimal text, vector angles, disk files
 * and the user's locale, mostly by looping one test over a table of inputs and expected results.
 * The string list tests read through the main storage and finish by checking that it holds no open
 * files. The clock and region tests change settings of the current Windows user, so they read the
 * old setting first and write it back at the end.
 */
#include <Engine/Utils/SystemUtils.h>

#include <Engine/Utils/Angles.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::string UserLocaleText(LCTYPE type)
{
    // The zeroed buffer makes the result an empty string when the query writes nothing.
    char text[80] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof(text));
    return text;
}
}

TEST(SystemUtilsTest, ReadStringListSplitsAtEveryLineBreakCharacter)
{
    using List = std::vector<std::string>;
    const struct
    {
        const char* fileName;
        List expected;
    } cases[] = {
        {"Lines.txt", {"a", "", "b", ""}},
        {"Single.txt", {"only"}},
        {"Separators.txt", {"", "", ""}},
    };
    for (const auto& c : cases)
    {
        // The list starts filled, so the comparison also shows that a successful read replaces the
        // old items instead of adding to them.
        List list = {"old", "items"};
        ReadStringList(c.fileName, list);
        EXPECT_EQ(c.expected, list) << c.fileName;
    }
    EXPECT_TRUE(Storage::CMainStorage::Instance().m_OpenFiles.empty());
}

TEST(SystemUtilsTest, ReadStringListLogsAMissingOrEmptyFileAndKeepsTheList)
{
    for (const char* fileName : {"Missing.txt", "Empty.txt"})
    {
        SCOPED_TRACE(fileName);
        // The log keeps growing while the tests run, so its length before the call marks where
        // this call's text begins.
        const size_t logged = g_Log.GetText().size();
        std::vector<std::string> list = {"kept"};
        ReadStringList(fileName, list);
        EXPECT_EQ(std::vector<std::string>{"kept"}, list);
        const std::string message = "Error: Failed to open strings file name \"" + std::string(fileName) + "\".\n";
        const std::string text = g_Log.GetText().substr(logged);
        EXPECT_NE(std::string::npos, text.find(message)) << text;
        // The search returns the first match; a second copy of the message would make this sum
        // smaller than the text's length.
        EXPECT_EQ(text.size(), text.find(message) + message.size());  // one message, at the end
    }
    // The empty file was opened and must have been handed back.
    EXPECT_TRUE(Storage::CMainStorage::Instance().m_OpenFiles.empty());
}

TEST(SystemUtilsTest, LerpWeightsTheFirstValueByT)
{
    // The first argument weights a and its complement weights b: 0.25 * 4 + 0.75 * 8 = 7. The row
    // with t = 2 gives 2 * 1 + (-1) * 0 = 2, so t is not clamped to 0..1.
    const struct
    {
        float t, a, b, expected;
    } cases[] = {
        {0.25f, 4.0f, 8.0f, 7.0f},
        {1.0f, 4.0f, 8.0f, 4.0f},
        {0.0f, 4.0f, 8.0f, 8.0f},
        {0.5f, -2.0f, 2.0f, 0.0f},
        {2.0f, 1.0f, 0.0f, 2.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.expected, Lerp(c.t, c.a, c.b)) << c.t << " " << c.a << " " << c.b;
}

TEST(SystemUtilsTest, DecimalTextIsOnlyTheDigitsZeroToNine)
{
    // Characters are judged, not the number's range: 4294967296 passes although it does not fit in
    // 32 bits. The text with the NUL needs its explicit length of 3, because a plain literal would
    // end at the NUL and become "1", which is decimal.
    const struct
    {
        std::string text;
        bool expected;
    } cases[] = {
        {"0", true},
        {"007", true},
        {"4294967296", true},
        {"", false},
        {"-5", false},
        {"+5", false},
        {"1.2", false},
        {" 1", false},
        {"1 ", false},
        {"12a", false},
        {"0x1F", false},
        {std::string("1\0" "2", 3), false},  // a NUL inside the text
        {"\xB2", false},                     // superscript two in code page 1252
        {"/:", false},                        // the bytes on either side of '0' to '9'
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, IsDecimal(c.text)) << '"' << c.text << '"';
}

TEST(SystemUtilsTest, AngleBetweenVectors)
{
    // The vectors need not have unit length: (0, 0, 2) and (0, -1, -1) have the dot product -2 and
    // lengths 2 and 1.414, so the cosine is -0.707 and the angle 3 * PI / 4. The last pair is
    // nearly parallel, where rounding can carry a cosine past 1 and an unclamped acos would give
    // NaN.
    const struct
    {
        D3DXVECTOR3 a, b;
        float expected;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, PI / 2},
        {{1, 0, 0}, {3, 0, 0}, 0.0f},
        {{1, 0, 0}, {-2, 0, 0}, PI},
        {{1, 0, 0}, {1, 1, 0}, PI / 4},
        {{0, 0, 2}, {0, -1, -1}, 3 * PI / 4},
        {{1, 2, 3}, {1, 2, 3.0001f}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, AngleBetween(c.a, c.b), 1e-4f) << c.expected;
}

TEST(SystemUtilsTest, DiskFileSizeAndExistence)
{
    // The length 5 keeps the NUL, and "\r\n" must count as two bytes, which it would not if the
    // file were measured as translated text.
    WriteTestFile("five.bin", std::string("a\0b\r\n", 5));
    WriteTestFile("empty.bin", "");
    const struct
    {
        const char* path;
        long size;
        bool exists;
    } cases[] = {{"five.bin", 5, true}, {"empty.bin", 0, true}, {"missing.bin", 0, false}};
    for (const auto& c : cases)
    {
        // Starting from the opposite answer makes the test fail if the function leaves the flag
        // untouched.
        bool bExists = !c.exists;
        EXPECT_EQ(c.size, GetDiskFileSize(c.path, &bExists)) << c.path;
        EXPECT_EQ(c.exists, bExists) << c.path;
        EXPECT_EQ(c.size, GetDiskFileSize(c.path)) << c.path;
    }
}

TEST(SystemUtilsTest, TwentyFourHourClockFollowsTheUserLocale)
{
    // SetLocaleInfoA changes the user's stored setting, not just this process, so the old text is
    // kept for the last statement.
    const std::string original = UserLocaleText(LOCALE_ITIME);
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, "1"));
    EXPECT_TRUE(Is24HourClock());
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, "0"));
    EXPECT_FALSE(Is24HourClock());
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, original.c_str());
}

TEST(SystemUtilsTest, FahrenheitRegionsAreBelizeAndTheUnitedStates)
{
    // Ties the two numeric ids to their ISO codes first, so that the table below tests the
    // intended countries.
    char name[8] = {};
    ASSERT_TRUE(GetGeoInfoA(24, GEO_ISO2, name, sizeof(name), 0));
    EXPECT_STREQ("BZ", name);
    ASSERT_TRUE(GetGeoInfoA(244, GEO_ISO2, name, sizeof(name), 0));
    EXPECT_STREQ("US", name);

    const struct
    {
        GEOID geoId;
        bool celsius;
    } cases[] = {{244, false}, {24, false}, {94 /* Germany */, true}, {203 /* Russia */, true}, {39 /* Canada */, true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.celsius, IsCelsiusGeoId(c.geoId)) << c.geoId;
}

TEST(SystemUtilsTest, RegionComesFromTheUserLocale)
{
    // The user's region setting (SetUserGeoID) is not what counts: only the locale's own region.
    DWORD geoId = 0;
    // With LOCALE_RETURN_NUMBER the value is written as a binary DWORD instead of text, hence the
    // cast and the size of geoId.
    ASSERT_TRUE(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IGEOID, reinterpret_cast<LPSTR>(&geoId),
                               sizeof(geoId)));
    const GEOID original = GetUserGeoID(GEOCLASS_NATION);
    // The chosen region differs from the locale's own: 94, or 244 if the locale already has 94.
    // With a locale of 244 the two regions also differ in unit, so reading the wrong setting would
    // show.
    ASSERT_TRUE(SetUserGeoID(geoId == 94 ? 244 : 94));
    EXPECT_EQ(IsCelsiusGeoId(geoId), IsCelsiusRegion());
    SetUserGeoID(original);
    // This build's Wine prefix runs in the C locale, which Wine takes as English (United States).
    if (geoId == 244)
    {
        EXPECT_FALSE(IsCelsiusRegion());
    }
}

TEST(SystemUtilsTest, WinesUserIsAnAdministrator)
{
    // The expected result belongs to the Wine environment; elsewhere it depends on the account
    // that runs the tests.
    EXPECT_TRUE(IsAdministrator());
}
