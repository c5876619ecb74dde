// Regular expressions over outside text (names from packs, folders, resources, data files and
// scripts). Every match goes through here: ECMAScript patterns as the standard library reads
// them, matched by PCRE2 under limits, so that no pattern and no name can make a match run for
// ever or overflow the stack. A bad pattern matches nothing; a match that reaches a limit gives
// up (both logged once per pattern), and a pattern that gave up matches nothing afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RegexMatch
{
// Longest subject and longest pattern taken, in characters; longer ones are refused unmatched.
constexpr size_t MAX_SUBJECT_LENGTH = 1024;
constexpr size_t MAX_PATTERN_LENGTH = 1024;
// What one match or search may cost. PCRE2's match limit counts backtracking points, but
// between two of them the matcher may walk the whole compiled pattern (a counted repeat of a
// group is compiled as that many copies, and an item that matches nothing leaves no point) and
// scan the whole subject. So a match gets MATCH_WORK_LIMIT / (CODE_BYTE_COST * compiled bytes +
// subject length + STEP_COST) points, one count for every start of a search, and no match or
// search takes more than about 5 ms under Wine on the development machine, whether it ends or
// gives up (at the worst measured, a byte walked costs 2.2 ns and a character scanned 0.9 ns).
// A pattern compiled to more than MAX_COMPILED_BYTES (such as "(?:.*){600}") is refused. The
// shipped patterns stay within their points on names at the bound: the heaviest,
// "(.+)(_Dummy01|_Bip01)" on 1023 digits and an "x", needs under three quarters of them. The
// other limits: nested backtracking points, and their heap in KiB.
constexpr uint32_t MATCH_WORK_LIMIT = 5000000;
constexpr uint32_t CODE_BYTE_COST = 3;
constexpr uint32_t STEP_COST = 32;
constexpr size_t MAX_COMPILED_BYTES = 4096;
constexpr uint32_t DEPTH_LIMIT = 10000;
constexpr uint32_t HEAP_LIMIT_KIB = 4096;

class CMatch;

// A compiled pattern (ECMAScript grammar as the standard library read it: the constructs other
// engines add, such as look-behinds and named or atomic groups, do not compile, and "a*+" is
// "(a*)+", not a possessive repeat). One that does not compile or is too long is logged once per
// process ("Error: <user>: invalid regular expression "<pattern>" (<reason>)", the user being
// who gave the pattern), never throws, and matches nothing. A pattern that gave up on one
// subject is not tried on any other: a list or search over many names makes one pattern for
// all of them, so it costs at most the names' bounded matches, and one give-up ends it.
class CPattern
{
public:
    CPattern(const std::string& pattern, bool ignoreCase, const char* user);

    bool IsValid() const { return m_pCompiled != nullptr; }
    const std::string& GetText() const { return m_strPattern; }

private:
    friend bool MatchWhole(const CPattern&, const std::string&, CMatch*);
    friend bool Search(const CPattern&, const std::string&, CMatch*);
    bool Match(const std::string& subject, bool whole, CMatch* pMatch) const;

    struct CCompiled;
    std::string m_strPattern;
    std::string m_strUser;
    // Shared by copies: matching only reads it, but for the mark that the pattern gave up.
    std::shared_ptr<const CCompiled> m_pCompiled;
};

// The groups of a match as copies of the text: group 0 the whole match, then one per
// parenthesis; a group that took no part in the match is empty and not matched.
class CMatch
{
public:
    size_t size() const { return m_Groups.size(); }
    std::string str(size_t group = 0) const { return group < m_Groups.size() ? m_Groups[group] : std::string(); }
    bool matched(size_t group) const { return group < m_Matched.size() && m_Matched[group]; }

private:
    friend class CPattern;
    std::vector<std::string> m_Groups;
    std::vector<bool> m_Matched;
};

// Whether the pattern matches the whole subject. False for a bad pattern, for a subject longer
// than MAX_SUBJECT_LENGTH, for a match that reached a limit ("Error: <user>: regular
// expression "<pattern>" gave up on "<subject>" (<reason>)", once per pattern) and for every
// subject after that. The groups go to pMatch when given.
bool MatchWhole(const CPattern& pattern, const std::string& subject, CMatch* pMatch = nullptr);
// Whether the pattern is found anywhere in the subject (the leftmost match); the same refusals.
bool Search(const CPattern& pattern, const std::string& subject, CMatch* pMatch = nullptr);
}
