// Bounded regular-expression matching: whole-name and search matches with their groups, the
// patterns and name templates the program ships as the standard library matched them, the
// ECMAScript grammar as the standard library reads it, subjects and patterns beyond the bound
// refused, bad patterns logged once, and patterns that would backtrack without end giving up.
#include <Engine/Utils/RegexMatch.h>

#include "TestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using RegexMatch::CMatch;
using RegexMatch::CPattern;
using RegexMatch::MAX_SUBJECT_LENGTH;

namespace
{
// The groups of a match, an unmatched group as "-".
std::vector<std::string> Groups(const CMatch& match)
{
    std::vector<std::string> groups;
    for (size_t i = 1; i < match.size(); ++i)
        groups.push_back(match.matched(i) ? match.str(i) : "-");
    return groups;
}

// What the standard library's ECMAScript matcher, which the program used before, says. The
// subjects given to it here are short, so that its recursion stays shallow.
struct TReference
{
    bool valid = false;
    bool whole = false;
    bool found = false;
    std::vector<std::string> wholeGroups, foundGroups;
};

TReference Reference(const std::string& pattern, bool ignoreCase, const std::string& subject)
{
    TReference reference;
    std::regex expression;
    try
    {
        expression.assign(pattern, ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
    }
    catch (const std::regex_error&)
    {
        return reference;
    }
    reference.valid = true;
    const auto groups = [](const std::smatch& match) {
        std::vector<std::string> texts;
        for (size_t i = 1; i < match.size(); ++i)
            texts.push_back(match[i].matched ? match.str(i) : "-");
        return texts;
    };
    std::smatch match;
    reference.whole = std::regex_match(subject, match, expression);
    if (reference.whole)
        reference.wholeGroups = groups(match);
    reference.found = std::regex_search(subject, match, expression);
    if (reference.found)
        reference.foundGroups = groups(match);
    return reference;
}

// RegexMatch against the reference on every subject: validity, both kinds of match, groups.
void ExpectAsTheReference(const std::string& pattern, bool ignoreCase, const std::vector<std::string>& subjects)
{
    const CPattern compiled(pattern, ignoreCase, "test");
    for (const std::string& subject : subjects)
    {
        const TReference reference = Reference(pattern, ignoreCase, subject);
        ASSERT_EQ(reference.valid, compiled.IsValid()) << "/" << pattern << "/";
        if (!reference.valid)
            return;
        CMatch match;
        EXPECT_EQ(reference.whole, RegexMatch::MatchWhole(compiled, subject, &match))
            << "/" << pattern << "/ " << (ignoreCase ? "i " : "") << "whole \"" << subject << "\"";
        if (reference.whole)
        {
            EXPECT_EQ(reference.wholeGroups, Groups(match)) << "/" << pattern << "/ whole \"" << subject << "\"";
        }
        EXPECT_EQ(reference.found, RegexMatch::Search(compiled, subject, &match))
            << "/" << pattern << "/ " << (ignoreCase ? "i " : "") << "search \"" << subject << "\"";
        if (reference.found)
        {
            EXPECT_EQ(reference.foundGroups, Groups(match)) << "/" << pattern << "/ search \"" << subject << "\"";
            EXPECT_EQ(match.str(0).size(), match.str().size());
        }
    }
}
}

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
        // Far past it.
        {"(a|b|c)*x", true, std::string(65535, 'a') + "x", false, false},
        // At the bound with a group repeated once per character.
        {"(a|b|c)*x", true, std::string(MAX_SUBJECT_LENGTH - 1, 'a') + "x", true, true},
        {".*", false, "", true, true},
        // The rename rule on tuning names near the bound, matching and not.
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", false,
         "Scene.Materials.Bump_" + std::string(900, 'x') + "_01.Shininess", true, true},
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", false,
         "Scene.Materials.Bump_" + std::string(900, 'x') + ".Shininess", false, false},
        // A search tries every start under one limit: the unit script's searches at the bound.
        {"Dummy_Stand_.*", false, std::string(MAX_SUBJECT_LENGTH - 14, 'x') + "Dummy_Stand_01", false, true},
        {"Dummy_Stand_.*", false, std::string(MAX_SUBJECT_LENGTH, 'x'), false, false},
        {"^Unit_horse_arab01", false, std::string(MAX_SUBJECT_LENGTH - 17, 'x') + "Unit_horse_arab01", false, false},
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
    CMatch match;
    ASSERT_TRUE(RegexMatch::MatchWhole(pattern, "Town.Materials.Bump_Wall_01.Shininess", &match));
    EXPECT_EQ(3u, match.size());
    EXPECT_EQ("Town.Materials.Bump_Wall_01.Shininess", match.str(0));
    EXPECT_EQ("Wall", match.str(1));
    EXPECT_EQ("Shininess", match.str(2));
    EXPECT_EQ("", match.str(3)) << "no such group";
    const CPattern first("[0-9]+", false, "test");
    ASSERT_TRUE(RegexMatch::Search(first, "ab 12 cd 345", &match));
    EXPECT_EQ("12", match.str(0));
    EXPECT_EQ(1u, match.size());
    // The groups are copies: the subject may go.
    ASSERT_TRUE(RegexMatch::MatchWhole(pattern, std::string("Materials.bump_Stone_2.Power"), &match));
    EXPECT_EQ("Stone", match.str(1));
}

// Every pattern and name template the program and its data ship, with names of the shipped
// scenes and near misses, as the standard library matched them.
TEST(RegexMatch, ShippedPatternsAndNameTemplates)
{
    enum EKind
    {
        WHOLE,  // names of scenes, effects, textures, tuning variables, bones
        FILES,  // storage names: whole, case ignored
        SEARCH, // the unit script's name searches
    };
    const struct
    {
        const char* pattern;
        EKind kind;
        const char* subject;
        bool matches;
        std::vector<std::string> groups;
    } cases[] = {
        // The effect list and the Lua libraries of the effect descriptions ("?.lua", then "?").
        {".*\\.xml", FILES, "DIFFUSE.XML", true, {}},
        {".*\\.xml", FILES, "MatDiffMix_Diffuse.xml", true, {}},
        {".*\\.xml", FILES, "DIFFUSE.XMLX", false, {}},
        {".*\\.xml", FILES, "WATER.FX", false, {}},
        {"BumpVS.lua", FILES, "BUMPVS.LUA", true, {}},
        {"BumpVS.lua", FILES, "BUMPVSXLUA", true, {}},
        {"BumpVS", FILES, "BUMPVS.LUA", false, {}},
        {"PhotoshopMathFP.lua.lua", FILES, "PHOTOSHOPMATHFP.LUA", false, {}},
        {"PhotoshopMathFP.lua", FILES, "PHOTOSHOPMATHFP.LUA", true, {}},
        // Effect name templates, alone and after a material set name.
        {"Basic.*", WHOLE, "BasicDiffuse", true, {}},
        {"Basic.*", WHOLE, "basicDiffuse", false, {}},
        {"Basic.*", WHOLE, "MatDiffMix_Diffuse", false, {}},
        {"MatDiffMix.*", WHOLE, "MatDiffMix_TwoDiffuseLightNormalZMask", true, {}},
        {"Veskarond_.*", WHOLE, "Veskarond_DLBpSA", true, {}},
        {"Veskarond_.*", WHOLE, "BasicDiffuseBumpOmni", false, {}},
        {".*", WHOLE, "WaterDepth", true, {}},
        {"Night\\.Basic.*", WHOLE, "Night.BasicDiffuse", true, {}},
        {"Night\\.Basic.*", WHOLE, "NightXBasicDiffuse", false, {}},
        // The rename rule of the materials' tuning variables.
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", WHOLE, "Materials.Bump_Stone_01.Shininess", true,
         {"Stone", "Shininess"}},
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", WHOLE, "Scene.Materials.bump_Wall_Brick_02.Power", true,
         {"Wall", "Power"}},
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", WHOLE, "Materials.Bump_A_B.C.D", true, {"A", "D"}},
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", WHOLE, "Materials.Bump_Stone.Shininess", false, {}},
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", WHOLE, "Materials.BUMP_Stone_01.Shininess", false, {}},
        // Camera names, texture names that keep their size, bones of cloned units.
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "Camera1_10", true, {"1", "10", "-", "-"}},
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "Camera12_8c4", true, {"12", "8", "c4", "4"}},
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "Camera3_5c", true, {"3", "5", "-", "-"}},
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "Camera3_5c12_tower", true, {"3", "5", "c12", "12"}},
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "Cam_shadow01", false, {}},
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "Camera01", false, {}},
        {"Camera(\\d+)_(\\d+)(c(\\d+))?.*", WHOLE, "camera1_10", false, {}},
        {"fs\\d\\d_\\d\\d.jpg", WHOLE, "fs01_02.jpg", true, {}},
        {"fs\\d\\d_\\d\\d.jpg", WHOLE, "fs01_02xjpg", true, {}},
        {"fs\\d\\d_\\d\\d.jpg", WHOLE, "FS01_02.JPG", false, {}},
        {"fs\\d\\d_\\d\\d.jpg", WHOLE, "fs1_02.jpg", false, {}},
        {"fs\\d\\d_\\d\\d.jpg", WHOLE, "fs01_02.jpg.dds", false, {}},
        {"(.+)(_Dummy01|_Bip01)", WHOLE, "Unit_female01_Dummy01", true, {"Unit_female01", "_Dummy01"}},
        {"(.+)(_Dummy01|_Bip01)", WHOLE, "Unit_horse_arab01_Bip01", true, {"Unit_horse_arab01", "_Bip01"}},
        {"(.+)(_Dummy01|_Bip01)", WHOLE, "Unit_Bip01_Dummy01", true, {"Unit_Bip01", "_Dummy01"}},
        {"(.+)(_Dummy01|_Bip01)", WHOLE, "_Dummy01", false, {}},
        {"(.+)(_Dummy01|_Bip01)", WHOLE, "Unit_female01_Bip01Pelvis", false, {}},
        // Objects the scene application looks for.
        {"Unit.*mat01", WHOLE, "Unit_horse_mat01", true, {}},
        {"Unit.*mat01", WHOLE, "Unit_horse_mat01b", false, {}},
        {"Unit.*mat01", WHOLE, "unit_cart_mat01", false, {}},
        {"Ship[0-9]{2}", WHOLE, "Ship01", true, {}},
        {"Ship[0-9]{2}", WHOLE, "Ship1", false, {}},
        {"Ship[0-9]{2}", WHOLE, "Ship012", false, {}},
        {"Boat[0-9]{2}", WHOLE, "Boat06", true, {}},
        {"(Ship|Boat)_mask\\d\\d", WHOLE, "Ship_mask01", true, {"Ship"}},
        {"(Ship|Boat)_mask\\d\\d", WHOLE, "Boat_mask12", true, {"Boat"}},
        {"(Ship|Boat)_mask\\d\\d", WHOLE, "Ship_mask1", false, {}},
        {"Tower_flag.*", WHOLE, "Tower_flag01", true, {}},
        {"Tower_flag.*", WHOLE, "Tower_flag", true, {}},
        {"Tower_flag.*", WHOLE, "tower_flag01", false, {}},
        {"bb_Fire.*", WHOLE, "bb_Fire01", true, {}},
        {"bb_Fire.*", WHOLE, "bb2_Fire01", false, {}},
        {".*", WHOLE, "", true, {}},
        {"Unit_.*", WHOLE, "Unit_female01mesh01", true, {}},
        {"Seagull01.*", WHOLE, "Seagull01Seagull02", true, {}},
        {"Seagull01.*", WHOLE, "Seagull1", false, {}},
        {"Bridge_volume.*", WHOLE, "Bridge_volume01", true, {}},
        {"Unit_minstrel02Ribcage.*", WHOLE, "Unit_minstrel02Ribcage", true, {}},
        {"Unit_minstrel02Ribcage.*", WHOLE, "Unit_minstrel01Ribcage", false, {}},
        // Lines of the water's name lists are whole names.
        {"Main_Island01", WHOLE, "Main_Island01", true, {}},
        {"Main_Island01", WHOLE, "Main_Island011", false, {}},
        {"Main_Island01", WHOLE, "main_island01", false, {}},
        {"Ship02Wall_brick04", WHOLE, "Ship02Wall_brick04", true, {}},
        {"Buildings_wood_painted01", WHOLE, "Buildings_wood_painted01", true, {}},
        // The unit script searches for its route points, standing spots and horses.
        {"Dummy_UnitWalk01_01.*", SEARCH, "Dummy_UnitWalk01_01", true, {}},
        {"Dummy_UnitWalk01_01.*", SEARCH, "Dummy_UnitWalk01_012", true, {}},
        {"Dummy_UnitWalk01_01.*", SEARCH, "Dummy_UnitWalk01_02", false, {}},
        {"Dummy_UnitWalk01_01.*", SEARCH, "xDummy_UnitWalk01_01_rev", true, {}},
        {"Dummy_Stand_.*", SEARCH, "Dummy_Stand_01_02look", true, {}},
        {"Dummy_Stand_.*", SEARCH, "Dummy_stand_01_02", false, {}},
        {"^Unit_horse_arab01", SEARCH, "Unit_horse_arab01mesh01", true, {}},
        {"^Unit_horse_arab01", SEARCH, "xUnit_horse_arab01", false, {}},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(std::string("/") + row.pattern + "/ on \"" + row.subject + "\"");
        const bool ignoreCase = row.kind == FILES;
        const CPattern pattern(row.pattern, ignoreCase, "test");
        ASSERT_TRUE(pattern.IsValid());
        CMatch match;
        const bool matches = row.kind == SEARCH ? RegexMatch::Search(pattern, row.subject, &match)
                                                : RegexMatch::MatchWhole(pattern, row.subject, &match);
        EXPECT_EQ(row.matches, matches);
        if (row.matches)
        {
            EXPECT_EQ(row.groups, Groups(match));
        }
        // The expectations are what the standard library's matcher gave.
        const TReference reference = Reference(row.pattern, ignoreCase, row.subject);
        EXPECT_EQ(row.matches, row.kind == SEARCH ? reference.found : reference.whole);
        if (row.matches)
        {
            EXPECT_EQ(row.groups, row.kind == SEARCH ? reference.foundGroups : reference.wholeGroups);
        }
    }
}

// The grammar: which patterns compile, and what they match and capture, over short subjects.
TEST(RegexMatch, EcmaScriptAsTheStandardLibraryReadsIt)
{
    const std::vector<std::string> subjects = {
        "", "a", "aa", "ab", "abc", "abcd", "aab", "aaab", "b", "A", "ABC", "aBc", "foo bar", "foo_bar",
        "x\ny", "x\ry", "xay", "12", "123", "1234", "x|y", "(x)", "a-z", "/", ".", "]", "[", "-", "^", "$",
        "z", "Q", "e", "k", "g1", "\v", "\f", "\b", std::string(1, '\0'), "a b", "\t", "abab", "abba",
        "\xE9t\xE9", "\xC9T\xC9", "x", "bc", ":", "="};
    const struct
    {
        const char* pattern;
        bool ignoreCase;
    } patterns[] = {
        // Alternation, groups and repeats, greedy and lazy.
        {"a|ab", false}, {"(a|ab)(c|bcd)(d*)", false}, {"a+?b", false}, {"(a+?)(b*)", false}, {"(a*)*", false},
        {"(a|b)*c", false}, {"(?:ab)+", false}, {"a{2}", false}, {"a{2,}", false}, {"a{1,2}", false},
        {"a{0}b", false}, {"(a{1,2}?)(a*)", false}, {"(a)|b", false}, {"(a)?(b)?", false}, {"((a)|(b))+", false},
        // Back-references, also to a group that took no part, and look-aheads.
        {"(a)\\1", false}, {"(a)|\\1b", false}, {"(a|b)\\1", false}, {"(ab)\\1", true}, {"a(?=b)", false},
        {"a(?=b)b", false}, {"a(?!b).", false}, {"(?!a).*", false}, {"(?=(a+))a*b", false},
        // Anchors and word boundaries.
        {"^a", false}, {"a$", false}, {"^$", false}, {"\\bfoo\\b", false}, {"\\Bo", false}, {"o\\b", false},
        // Classes.
        {"[a-c]+", false}, {"[^a-c]", false}, {"[A-Z]+", true}, {"[a-z]+", true}, {"[\\d]+", false},
        {"[^\\d]", false}, {"[\\w-]+", false}, {"[a\\-z]+", false}, {"[.]", false}, {"[\\]]", false},
        {"[[]", false}, {"[]a]", false}, {"x[^]y", false}, {"[]", false}, {"[[:digit:]]+", false},
        {"[[:alpha:]_]+", false}, {"[^]]", false}, {"[a-]", false}, {"[-a]", false}, {"[\\b]", false},
        {"[\\s]", false}, {"[\\^]", false}, {"[x^]", false},
        // Character escapes and the letters other engines give meanings of their own.
        {"\\d+", false}, {"\\D", false}, {"\\w+", false}, {"\\W", false}, {"\\s", false}, {"\\S+", false},
        {"\\x41", true}, {"\\x61\\x62", false}, {"\\u0041", false}, {"\\0", false}, {"\\t", false}, {"\\v", false},
        {"\\f", false}, {"\\.", false}, {"\\-", false}, {"\\/", false}, {"a\\|b", false}, {"\\(x\\)", false},
        {"\\z", false}, {"\\Q", false}, {"\\e", false}, {"\\k", false}, {"\\g1", false}, {"\\A", false},
        {"\\G", false}, {"\\K", false}, {"\\h", false}, {"\\R", false}, {"\\N", false}, {"\\E", false},
        {"\\p", false}, {"\\a", false}, {"\\o", false}, {"\\X", false}, {"\\H", false}, {"\\V", false},
        {"\\Z", false}, {"\\C", false}, {"\\$", false}, {"\\^", false}, {"\\]", false}, {"\\}", false},
        // Dots stop at line ends; bytes beyond ASCII keep their case.
        {"x.y", false}, {".+", false}, {"\xE9t\xE9", true}, {"\\xe9.", false}, {"[\xE0-\xFF]+", false},
        // Characters that stay themselves.
        {"]", false}, {"}", false}, {"a}", false}, {"#", false}, {"a b", false},
        // Patterns the standard library refuses.
        {"(a[b-c", false}, {"a{", false}, {"a{1", false}, {"a{x}", false}, {"a{,2}", false}, {"{2}", false},
        {"(?<=a)b", false}, {"(?<!a)b", false}, {"(?<n>a)", false}, {"(?P<n>a)", false}, {"(?i)a", false}, {"(?>a)", false},
        {"(?#c)a", false}, {"(*FAIL)", false}, {"(*)", false}, {"\\", false}, {"a\\", false}, {"[b-a]", false},
        {"\\1(a)", false}, {"(a\\1)", false}, {"(a)\\2", false}, {"\\u12", false}, {"\\xZ1", false},
        {"\\x4", false}, {"a{2,1}", false}, {"(", false}, {")", false}, {"(a))", false}, {"[", false},
        {"?", false}, {"+a", false}, {"*", false}, {"a|*", false}, {"[\\1]", false}, {"[\\B]", false},
        {"[[.a.]]", false}, {"[[=a=]]", false}, {"[[=a=]b]+", true}, {"[[=B=]]", false}, {"[[.-.]a]+", false},
        {"[[.1.]]", false}, {"[[=_=]]", false}, {"[[.a.]-c]", false}, {"[[:alpha", false},
        {"^*", false}, {"\\b+", false}, {"(?=a)*", false}, {"a|?", false}, {"(|a)", false}, {"(a|)+b", false},
        // Repeats of repeats repeat the repeated atom.
        {"a**", false}, {"a*+", false}, {"a++", false}, {"a?+", false}, {"a*?b", false}, {"a??", false},
        {"(ab)*?", false}, {"a{2}+", false}, {"(a)*+", false}, {"[ab]?*c", false},
        {"a{1,2}{2}", false}, {"a+??", false}, {"(?:a|b)+*", false}, {"\\d*+", false},
        // An empty class under a repeat matches the empty string; a class may open with what
        // other engines take for a POSIX element; a look-ahead before an optional item.
        {"[]?a", false}, {"[]*a", false}, {"x[]{0,2}", false}, {"[.a.]", false}, {"[:a-c:]", false},
        {"[..]", false}, {"[=a=]", false}, {"[^:a]", false}, {"(?=b)x*b", false}, {"(?=b)=?a*b", false},
        {"(?=b+)\\d*b", false}, {"(?=b)x*bc", false}, {"(?=B)x*b", true}, {"a|(?=b)x?b", false},
    };
    for (const auto& row : patterns)
        ExpectAsTheReference(row.pattern, row.ignoreCase, subjects);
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
    // Nesting far deeper than any name needs is refused by the compiler, not by the stack.
    const std::string nested = std::string(500, '(') + "a" + std::string(500, ')');
    EXPECT_FALSE(CPattern(nested, false, "test").IsValid());
    EXPECT_NE(std::string::npos, log.Take().find("Error: test: invalid regular expression \"((((("));
}

// Patterns from a mounted folder's name lists against names they nearly match: a backtracking
// matcher would try every way of splitting the name between the loops before failing. Once it
// gave up, the pattern is tried on no other name of its list.
TEST(RegexMatch, BacktrackingWithoutEndGivesUpAndIsLoggedOnce)
{
    const std::string nearly = std::string(60, 'a') + "01";
    const struct
    {
        const char* pattern;
        std::string subject;
        const char* matching; // what the pattern matches at once
    } cases[] = {
        {"(a+)+", nearly, "aaa"},
        {"(a|aa)+", nearly, "aaa"},
        {"(a*)*b", std::string(60, 'a') + "cb", "aab"},
        {"(.*a){12}", std::string(40, 'a') + "b", "aaaaaaaaaaaa"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.pattern);
        CLogWatch log;
        const CPattern pattern(row.pattern, false, "water object list");
        ASSERT_TRUE(pattern.IsValid());
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(RegexMatch::MatchWhole(pattern, row.subject));
        const std::string lines = log.Take();
        EXPECT_EQ(0u, lines.find("Error: water object list: regular expression \"" + std::string(row.pattern) +
                                 "\" gave up on \"" + row.subject.substr(0, 200) + "\" ("))
            << lines;
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;
        EXPECT_FALSE(RegexMatch::MatchWhole(pattern, row.matching)) << "not tried after it gave up";
        EXPECT_FALSE(RegexMatch::Search(pattern, row.matching));
        EXPECT_TRUE(RegexMatch::MatchWhole(CPattern(row.pattern, false, "water object list"), row.matching))
            << "the next list's pattern matches";
        EXPECT_EQ("", log.Take());
    }
}

// One pattern shared by threads that match at once and then end, as a storage's names may be
// searched from any thread.
TEST(RegexMatch, ThreadsMatchOnePatternAtOnce)
{
    const CPattern pattern("(Ship|Boat)_mask(\\d\\d)", false, "test");
    std::vector<int> matched(8, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < matched.size(); ++i)
        threads.emplace_back([&pattern, &matched, i] {
            for (int k = 0; k < 500; ++k)
            {
                CMatch match;
                const std::string number = std::to_string(10 + k % 90);
                if (RegexMatch::MatchWhole(pattern, "Boat_mask" + number, &match) && match.str(2) == number &&
                    !RegexMatch::Search(pattern, "Raft_mask" + number))
                    ++matched[i];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(matched.size(), 500), matched);
}

// The heaviest of the shipped patterns in their use, on names at the bound that make them try
// every split: they end without giving up.
TEST(RegexMatch, ShippedPatternsEndWithinTheLimitOnNamesAtTheBound)
{
    std::string walks;
    while (walks.size() < MAX_SUBJECT_LENGTH)
        walks += "Dummy_UnitWalk01_0";
    std::string bump = "Materials.Bump_";
    while (bump.size() < MAX_SUBJECT_LENGTH - 1)
        bump += "_.";
    const struct
    {
        const char* pattern;
        bool whole;
        std::string subject;
        bool matches;
    } cases[] = {
        {"(.+)(_Dummy01|_Bip01)", true, std::string(MAX_SUBJECT_LENGTH - 1, '1') + "x", false},
        {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", true, bump, true},
        {"Dummy_UnitWalk01_01.*", false, walks.substr(0, MAX_SUBJECT_LENGTH), false},
    };
    CLogWatch log;
    for (const auto& row : cases)
    {
        const CPattern pattern(row.pattern, false, "test");
        EXPECT_EQ(row.matches, row.whole ? RegexMatch::MatchWhole(pattern, row.subject)
                                         : RegexMatch::Search(pattern, row.subject))
            << row.pattern;
    }
    EXPECT_EQ("", log.Take());
}

// Counted repeats: a repeated group is compiled as that many copies, which the matcher may walk
// between two backtracking points. A match gives up after as much work as any other, a search
// after that much over all its starts, and a count too large for that does not compile.
TEST(RegexMatch, CountedRepeatsGiveUpOrDoNotCompile)
{
    const struct
    {
        const char* pattern;
        bool whole;
        std::string subject;
        const char* matching; // what the pattern matches at once, if anything
    } cases[] = {
        // Its only match puts nothing in 300 loops that take anything first.
        {".*{300}x01", true, "Ocean01", nullptr},
        {"[^x]*{300}", true, "Shadow_box01", "Ocean01"},
        // Each start alone needs a fraction of the limit.
        {"(?:a|a){10}b", false, std::string(200, 'a') + "cb", "aaaaaaaaaab"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.pattern);
        CLogWatch log;
        const CPattern pattern(row.pattern, false, "water object list");
        ASSERT_TRUE(pattern.IsValid());
        EXPECT_FALSE(row.whole ? RegexMatch::MatchWhole(pattern, row.subject)
                               : RegexMatch::Search(pattern, row.subject));
        EXPECT_EQ(0u, log.Take().find("Error: water object list: regular expression \"" + std::string(row.pattern) +
                                      "\" gave up on \"" + row.subject.substr(0, 200) + "\" ("));
        if (row.matching)
        {
            EXPECT_TRUE(RegexMatch::Search(CPattern(row.pattern, false, "test"), row.matching));
        }
    }
    const struct
    {
        const char* pattern;
        const char* reason;
    } large[] = {
        {".*{1000}x01", "too large to match in bounded time"},
        {"[^x]*{1000}", "too large to match in bounded time"},
        {"(?:ab){600}", "too large to match in bounded time"},
        // Past what the library compiles at all.
        {"((a|b){100}){100}", "regular expression is too large"},
    };
    CLogWatch log;
    for (const auto& row : large)
    {
        EXPECT_FALSE(CPattern(row.pattern, false, "water object list").IsValid()) << row.pattern;
        EXPECT_EQ("Error: water object list: invalid regular expression \"" + std::string(row.pattern) + "\" (" +
                      row.reason + ")\n",
                  log.Take());
    }
}
