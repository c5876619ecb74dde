// Watching the process log g_Log from a test: a mark, the text written since it, and the
// text without the "hh:mm:ss:mmmm - " stamps that start every line.
#pragma once

#include <Engine/Utils/LogFile.h>

#include "LogStamps.h"

#include <algorithm>
#include <string>

// The length of the log so far, as a mark for LogSince.
inline size_t LogLength()
{
    return g_Log.GetText().size();
}

// What was logged since a mark of LogLength, stamps and all.
inline std::string LogSince(size_t mark)
{
    const std::string text = g_Log.GetText();
    return text.substr(std::min(mark, text.size()));
}

class CLogWatch
{
public:
    CLogWatch() : m_nMark(g_Log.GetText().size()) {}

    // What was logged since the mark, stamps and all.
    std::string Text() const
    {
        const std::string text = g_Log.GetText();
        return text.substr(std::min(m_nMark, text.size()));
    }
    // The same without the stamps, or with each one shown as "#".
    std::string Lines() const { return RemoveLogStamps(Text()); }
    std::string Marked() const { return RemoveLogStamps(Text(), "#"); }
    bool Has(const std::string& piece) const { return Text().find(piece) != std::string::npos; }
    // What was logged since the mark, stamps removed; the mark moves to the end.
    std::string Take()
    {
        const std::string text = Lines();
        m_nMark = g_Log.GetText().size();
        return text;
    }

private:
    size_t m_nMark;
};
