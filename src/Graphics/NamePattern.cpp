#include "NamePattern.h"

#include <Engine/Utils/LogFile.h>

#include <set>

namespace
{
// Each bad pattern is reported at its first use only: templates are matched again at
// every effect choice.
void ReportOnce(const std::string& pattern, const char* user, const char* reason)
{
    static std::set<std::string> s_Reported;
    if (!s_Reported.insert(pattern).second)
        return;
    LogPrintf(g_Log, "Error: %s: invalid regular expression \"%.200s\" (%s)\n", user, pattern.c_str(), reason);
}
}

CNamePattern::CNamePattern(const std::string& pattern, bool bIgnoreCase, const char* user)
{
    if (pattern.size() > MAX_PATTERN_LENGTH)
    {
        ReportOnce(pattern, user, "too long");
        return;
    }
    try
    {
        m_Expression.assign(pattern, bIgnoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
        m_bValid = true;
    }
    catch (const std::regex_error& error)
    {
        ReportOnce(pattern, user, error.what());
    }
}

bool CNamePattern::Matches(const std::string& subject) const
{
    if (!m_bValid || subject.size() > MAX_SUBJECT_LENGTH)
        return false;
    try
    {
        return std::regex_match(subject, m_Expression);
    }
    catch (const std::regex_error&)
    {
        // The matcher's own limits (error_complexity, error_stack).
        return false;
    }
}
