// Bounded regular-expression matching: whole-name and search matches, subjects and
// patterns beyond the bound refused without touching the library, bad patterns logged once.
#include <Engine/Utils/RegexMatch.h>

#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>

using RegexMatch::CPattern;
using RegexMatch::MAX_SUBJECT_LENGTH;

TEST(RegexMatch, WholeMatchAndSearch)
{
    const struct
    {
        const char* pattern;
        bool ignoreCase;
        std::string subject;
        bool whole, found;
    } cases[] = {
        {".*\\.xml", true, "DIFFUSE.XML", true, true},
        {".*\\.xml", false, "DIFFUSE.XML", false, false},
        {"diffuse", true, "DIFFUSE.XML", false, true},
        {"Basic.*", false, "BasicBump", true, true},
        {"a+", false, std::string(MAX_SUBJECT_LENGTH, 'a'), true, true},
        // One character past the bound: refused, although the pattern would match.
        {"a+", false, std::string(MAX_SUBJECT_LENGTH + 1, 'a'), false, false},
        // Far past it: a subject that would overflow the stack in the library.
        {"(a|b|c)*x", true, std::string(65535, 'a') + "x", false, false},
        {".*", false, "", true, true},
    };
    for (const auto& row : cases)
    {
        const CPattern pattern(row.pattern, row.ignoreCase, "test");
        ASSERT_TRUE(pattern.IsValid()) << row.pattern;
        EXPECT_EQ(row.whole, RegexMatch::MatchWhole(pattern, row.subject)) << row.pattern << " " << row.subject.size();
        EXPECT_EQ(row.found, RegexMatch::Search(pattern, row.subject)) << row.pattern << " " << row.subject.size();
    }
}

TEST(RegexMatch, GroupsOfAMatch)
{
    const CPattern pattern(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", false, "test");
    const std::string name = "Town.Materials.Bump_Wall_01.Shininess";
    std::smatch match;
    ASSERT_TRUE(RegexMatch::MatchWhole(pattern, name, &match));
    EXPECT_EQ("Wall", match.str(1));
    EXPECT_EQ("Shininess", match.str(2));
    const CPattern first("[0-9]+", false, "test");
    const std::string text = "ab 12 cd 345";
    ASSERT_TRUE(RegexMatch::Search(first, text, &match));
    EXPECT_EQ("12", match.str(0));
}

TEST(RegexMatch, BadPatternsAreLoggedOnceAndMatchNothing)
{
    CLogWatch log;
    for (int i = 0; i < 3; ++i)
    {
        const CPattern pattern("([a-z", true, "CResourceStorage::Find");
        EXPECT_FALSE(pattern.IsValid());
        EXPECT_FALSE(RegexMatch::MatchWhole(pattern, "abc"));
        EXPECT_FALSE(RegexMatch::Search(pattern, "abc"));
    }
    const std::string lines = log.Take();
    EXPECT_EQ(0u, lines.find("Error: CResourceStorage::Find: invalid regular expression \"([a-z\" (")) << lines;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;

    // A pattern beyond the bound is refused before the library compiles it.
    const CPattern longPattern(std::string(RegexMatch::MAX_PATTERN_LENGTH + 1, 'a'), false, "ObjectRegexIterator");
    EXPECT_FALSE(longPattern.IsValid());
    EXPECT_FALSE(RegexMatch::MatchWhole(longPattern, "a"));
    EXPECT_EQ("Error: ObjectRegexIterator: invalid regular expression \"" + std::string(200, 'a') +
                  "\" (longer than 1024 characters)\n",
              log.Take());
    EXPECT_TRUE(CPattern(std::string(RegexMatch::MAX_PATTERN_LENGTH, 'a'), false, "test").IsValid());
}
