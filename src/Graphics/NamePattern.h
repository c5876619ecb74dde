// Regular expressions that come from data (effect name templates, the names given to
// require): an invalid one is logged once and matches nothing, and a subject or pattern
// too long for the library's matcher (which recurses per character) never matches.
#pragma once

#include <cstddef>
#include <regex>
#include <string>

class CNamePattern
{
public:
    static const size_t MAX_SUBJECT_LENGTH = 2048;
    static const size_t MAX_PATTERN_LENGTH = 1024;

    // ECMAScript grammar; "user" names who gave the pattern in the message.
    CNamePattern(const std::string& pattern, bool bIgnoreCase, const char* user);

    bool IsValid() const { return m_bValid; }
    // The whole subject must match.
    bool Matches(const std::string& subject) const;

private:
    std::regex m_Expression;
    bool m_bValid = false;
};
