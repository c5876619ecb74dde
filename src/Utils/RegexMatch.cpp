#include <Engine/Utils/RegexMatch.h>

#include <Engine/Utils/LogFile.h>

#include <mutex>
#include <set>

namespace RegexMatch
{
namespace
{
// A bad pattern from data is usually asked for again and again (every Find of a loader).
void LogBadPatternOnce(const std::string& pattern, const char* purpose, const char* reason)
{
    static std::mutex s_Lock;
    static std::set<std::string> s_Logged;
    {
        const std::lock_guard<std::mutex> guard(s_Lock);
        if (!s_Logged.insert(pattern).second)
            return;
    }
    LogPrintf(g_Log, "Error: %s: invalid regular expression \"%.200s\" (%s)\n", purpose, pattern.c_str(), reason);
}

bool Refused(const CPattern& pattern, const std::string& subject)
{
    return !pattern.IsValid() || subject.size() > MAX_SUBJECT_LENGTH;
}
}

CPattern::CPattern(const std::string& pattern, bool ignoreCase, const char* purpose) : m_strPattern(pattern)
{
    // The compiler recurses per element of the pattern as the matcher does per character.
    if (pattern.size() > MAX_PATTERN_LENGTH)
    {
        LogBadPatternOnce(pattern, purpose, "longer than 1024 characters");
        return;
    }
    try
    {
        m_Expression.assign(pattern, ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
        m_bValid = true;
    }
    catch (const std::regex_error& error)
    {
        LogBadPatternOnce(pattern, purpose, error.what());
    }
}

bool MatchWhole(const CPattern& pattern, const std::string& subject, std::smatch* pMatch)
{
    if (Refused(pattern, subject))
        return false;
    std::smatch unused;
    try
    {
        return std::regex_match(subject, pMatch ? *pMatch : unused, pattern.GetExpression());
    }
    catch (const std::regex_error& error)
    {
        LogBadPatternOnce(pattern.GetText(), "matching", error.what());
        return false;
    }
}

bool Search(const CPattern& pattern, const std::string& subject, std::smatch* pMatch)
{
    if (Refused(pattern, subject))
        return false;
    std::smatch unused;
    try
    {
        return std::regex_search(subject, pMatch ? *pMatch : unused, pattern.GetExpression());
    }
    catch (const std::regex_error& error)
    {
        LogBadPatternOnce(pattern.GetText(), "matching", error.what());
        return false;
    }
}
}
