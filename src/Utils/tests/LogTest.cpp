/*
 * Checks the log by comparing its collected text after each time stamp has been turned into "#",
 * so the results do not depend on the clock. LogPrintf formats a message and stamps each line
 * start, using m_bAtLineStart to remember between calls whether a line is still open, while Write
 * adds text as it stands. Most tests use a log of their own. The file tests go through g_Log,
 * because the static OpenFile acts on that shared object and its text and state outlive a single
 * test.
 */
#include <Engine/Utils/ExternLog.h>
#include <Engine/Utils/LogFile.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace
{
// Replaces every time stamp with "#", after checking its shape.
std::string Unstamp(const std::string& text)
{
    // A stamp is 16 characters long, including the trailing " - ". One of another shape stays in
    // the text and makes the comparison fail.
    static const std::regex stamp("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]:[0-9]{4} - ");
    return std::regex_replace(text, stamp, "#");
}

// One LogPrintf call: the flag before it, the message, the unstamped result and the flag
// afterwards.
struct StampCase
{
    bool atLineStart;
    const char* message;
    const char* expected;
    bool endsAtLineStart;
};

class LogStampTest : public ::testing::TestWithParam<StampCase> {};
}

TEST_P(LogStampTest, StampsEveryLineAndTracksLineStart)
{
    const StampCase& c = GetParam();
    CLogFile log;
    log.m_bAtLineStart = c.atLineStart;
    EXPECT_TRUE(LogPrintf(log, "%s", c.message));
    EXPECT_EQ(c.expected, Unstamp(log.GetText()));
    EXPECT_EQ(c.endsAtLineStart, log.m_bAtLineStart);
}

// A stamp is written when a line begins, not when its break is reached. So "a\n\n" gets two stamps
// and leaves the next line unstamped until more text comes. An empty message at a line start still
// writes a stamp, which opens the line and clears the flag.
INSTANTIATE_TEST_SUITE_P(Messages, LogStampTest, ::testing::Values(
    StampCase{true, "abc\n", "#abc\n", true},
    StampCase{true, "a\nb", "#a\n#b", false},
    StampCase{true, "a\n\n", "#a\n#\n", true},
    StampCase{true, "", "#", false},
    StampCase{false, "", "", false},
    StampCase{false, "\n", "\n", true},
    StampCase{false, "x\ny\n", "x\n#y\n", true},
    StampCase{true, "cr\r\nlf", "#cr\r\n#lf", false}));

TEST(Log, ContinuesAnOpenLineWithoutStamp)
{
    CLogFile log;
    LogPrintf(log, "a\nb");
    // "b" left the line open, so this text joins it, and its own break lets the next call stamp
    // again.
    LogPrintf(log, " more %d\n", 5);
    LogPrintf(log, "next\n");
    EXPECT_EQ("#a\n#b more 5\n#next\n", Unstamp(log.GetText()));
}

TEST(Log, AllStampsOfOneCallShowTheSameTime)
{
    CLogFile log;
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "line\n";
    LogPrintf(log, "%s", many.c_str());
    const std::string text = log.GetText();
    const std::string first = text.substr(0, 16);
    size_t count = 0;
    // Each entry is a 16-character stamp plus the 5 characters of "line\n", so the stamps start 21
    // characters apart.
    for (size_t pos = 0; pos < text.size(); pos += 21)
    {
        EXPECT_EQ(first, text.substr(pos, 16));
        ++count;
    }
    EXPECT_EQ(200u, count);
}

TEST(Log, CutsLongMessagesAndKeepsEveryStampOfLongStampedText)
{
    CLogFile log;
    const std::string longText(20000, 'x');
    LogPrintf(log, "%s", longText.c_str());
    // The limit of 14997 applies to the message before stamping, so the stamp comes on top of it.
    EXPECT_EQ("#" + std::string(14997, 'x'), Unstamp(log.GetText()));

    // 14997 characters of line breaks grow by 16 characters a line when stamped:
    // far beyond the formatting buffer, and still complete.
    CLogFile lines;
    const std::string breaks(14997, '\n');
    LogPrintf(lines, "%s", breaks.c_str());
    const std::string text = lines.GetText();
    // Each break becomes 17 characters, 254949 in all.
    EXPECT_EQ(14997u + 14997u * 16u, text.size());
    EXPECT_EQ("#\n#\n", Unstamp(text).substr(0, 4));
    EXPECT_EQ(std::string(14997, '\n'), std::regex_replace(Unstamp(text), std::regex("#"), ""));
}

TEST(Log, DirectWriteHasNoStampAndKeepsTheLineStartFlag)
{
    CLogFile log;
    LogPrintf(log, "half");
    log.Write("Error: InitDeviceObjects FAILED!\n");
    EXPECT_FALSE(log.m_bAtLineStart);
    LogPrintf(log, " rest\n");
    EXPECT_TRUE(log.m_bAtLineStart);
    // Write leaves the flag set although "raw" opens a line, so the next LogPrintf puts its stamp
    // in the middle of that line.
    log.Write("raw");
    LogPrintf(log, "stamped\n");
    EXPECT_EQ("#halfError: InitDeviceObjects FAILED!\n rest\nraw#stamped\n", Unstamp(log.GetText()));
}

TEST(Log, LineBudgetSuspendsHoldsBackTenAndReleasesThem)
{
    CLogFile log;
    log.SetMaxLines(2);
    log.Write("one\n");
    log.Write("two\n");
    // The warning follows the write that uses up the budget, without waiting for one that exceeds
    // it.
    EXPECT_EQ("one\ntwo\nWARNING! Maximum lines count was reached. Logging was suspended.\n",
              log.GetText());
    // Of these twelve writes only the latest ten are kept, so "held 1" and "held 2" are lost.
    for (int i = 1; i <= 12; ++i)
        log.Write("held " + std::to_string(i) + "\n");
    const std::string suspended = log.GetText();
    EXPECT_EQ(std::string::npos, suspended.find("held"));

    // A limit of -1 lifts the budget and adds the held texts in their old order, behind the
    // warning.
    log.SetMaxLines(-1);
    std::string expected = suspended;
    for (int i = 3; i <= 12; ++i)
        expected += "held " + std::to_string(i) + "\n";
    EXPECT_EQ(expected, log.GetText());

    log.Write("after\n");
    EXPECT_EQ(expected + "after\n", log.GetText());
}

TEST(Log, BudgetCountsCallsNotLines)
{
    CLogFile log;
    log.SetMaxLines(1);
    // Three lines in one call use up one unit of the budget, so all of them appear before the
    // warning.
    LogPrintf(log, "a\nb\nc\n");
    EXPECT_EQ("#a\n#b\n#c\nWARNING! Maximum lines count was reached. Logging was suspended.\n",
              Unstamp(log.GetText()));
}

TEST(Log, FileGetsOnlyWhatIsLoggedAfterOpeningInTextMode)
{
    LogPrintf(g_Log, "before the file\n");
    ASSERT_TRUE(CLogFile::OpenFile("run.log"));
    EXPECT_TRUE(g_Log.m_bFileOpen);
    char full[MAX_PATH];
    // The log reports the full path even though it was opened with a relative name.
    GetFullPathNameA("run.log", MAX_PATH, full, nullptr);
    EXPECT_EQ(full, g_Log.GetFileName());

    LogPrintf(g_Log, "in the file\nsecond line\n");
    // Flushed at once: readable while the log still holds the file.
    EXPECT_EQ("#in the file\r\n#second line\r\n", Unstamp(ReadTestFile("run.log")));
    // g_Log may already hold text from elsewhere, so this looks for a passage and does not compare
    // the whole.
    const std::string whole = Unstamp(g_Log.GetText());
    EXPECT_NE(std::string::npos, whole.find("#before the file\n#in the file\n"));

    EXPECT_TRUE(g_Log.Close());
    EXPECT_FALSE(g_Log.m_bFileOpen);
    LogPrintf(g_Log, "after closing\n");
    EXPECT_EQ("#in the file\r\n#second line\r\n", Unstamp(ReadTestFile("run.log")));
}

TEST(Log, UnopenableFileKeepsLoggingInMemory)
{
    CLogFile log;
    // A failed open must leave the earlier file name in place.
    const std::string nameBefore = g_Log.GetFileName();
    EXPECT_FALSE(CLogFile::OpenFile("no such folder\\x.log"));
    EXPECT_EQ(nameBefore, g_Log.GetFileName());
    EXPECT_TRUE(LogPrintf(log, "still here\n"));
    EXPECT_EQ("#still here\n", Unstamp(log.GetText()));
}

TEST(Log, FormatTempRingKeepsTenResults)
{
    const char* first = FormatTemp("value %d", 0);
    const char* kept[10] = {first};
    for (int i = 1; i < 10; ++i)
        kept[i] = FormatTemp("value %d", i);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ("value " + std::to_string(i), kept[i]);
    // There are ten slots, so the eleventh call returns the first pointer again and overwrites its
    // text. A result is therefore valid only until ten more calls have been made.
    EXPECT_EQ(first, FormatTemp("again"));
    EXPECT_STREQ("again", first);

    const std::string longText(20000, 'y');
    EXPECT_EQ(14997u, strlen(FormatTemp("%s", longText.c_str())));
}

TEST(Log, ExternLogForwardsTextUnformatted)
{
    CLogFile target;
    CExternLog extern_log(&target);
    // Used as a format, "% s" would be read as a conversion with no argument behind it. The text
    // must arrive unchanged, and the three numbers leave no trace in it.
    extern_log.Print(1, 2, 3, "100% sure\n");
    EXPECT_EQ("#100% sure\n", Unstamp(target.GetText()));
    EXPECT_EQ(&g_Log, g_ExternLog.m_pTarget);
}
