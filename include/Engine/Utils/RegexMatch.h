// Regular expressions over outside text (names from packs, folders, resources, data files
// and scripts). libstdc++'s matcher recurses once per character of the subject, so a long
// subject overflows the stack: every match goes through here, which refuses subjects and
// patterns beyond a bound, and takes a bad pattern as one that matches nothing.
#pragma once

#include <cstddef>
#include <regex>
#include <string>

namespace RegexMatch
{
// Longest subject and longest pattern given to the library, in characters. A subject this
// long needs well under a tenth of the 2 MB main-thread stack with any pattern of the engine.
constexpr size_t MAX_SUBJECT_LENGTH = 1024;
constexpr size_t MAX_PATTERN_LENGTH = 1024;

// A compiled pattern (ECMAScript grammar). One that does not compile or is too long is logged
// once per process ("Error: <user>: invalid regular expression "<pattern>" (<reason>)", the
// user being who gave the pattern), never throws, and matches nothing.
class CPattern
{
public:
    CPattern(const std::string& pattern, bool ignoreCase, const char* user);

    bool IsValid() const { return m_bValid; }
    const std::string& GetText() const { return m_strPattern; }
    const std::regex& GetExpression() const { return m_Expression; }

private:
    std::string m_strPattern;
    std::regex m_Expression;
    bool m_bValid = false;
};

// Whether the pattern matches the whole subject. False for a bad pattern and for a subject
// longer than MAX_SUBJECT_LENGTH. The groups go to pMatch when given.
bool MatchWhole(const CPattern& pattern, const std::string& subject, std::smatch* pMatch = nullptr);
// Whether the pattern is found anywhere in the subject; the same refusals.
bool Search(const CPattern& pattern, const std::string& subject, std::smatch* pMatch = nullptr);
// The groups point into the subject, which must outlive them.
bool MatchWhole(const CPattern&, const std::string&&, std::smatch*) = delete;
bool Search(const CPattern&, const std::string&&, std::smatch*) = delete;
}
