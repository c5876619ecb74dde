// Watching the process log g_Log from a test: a mark, the text written since it, and the
// text without the "hh:mm:ss:mmmm - " stamps that start every line.
#pragma once

#include <Engine/Utils/LogFile.h>

#include "LogStamps.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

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

// Whether the pieces appear in the text in this order (each after the one before it).
inline bool InOrderIn(const std::string& text, const std::vector<std::string>& pieces)
{
    size_t at = 0;
    for (const std::string& piece : pieces)
    {
        at = text.find(piece, at);
        if (at == std::string::npos)
            return false;
        at += piece.size();
    }
    return true;
}

// The log from a mark on. Text, Has, Count and InOrder read it as written, stamps and all;
// Lines, LineList and Marked read it without the stamps.
class CLogWatch
{
public:
    CLogWatch() : m_nMark(LogLength()) {}

    // What was logged since the mark, stamps and all.
    std::string Text() const { return LogSince(m_nMark); }
    // The same without the stamps, or with each one shown as "#".
    std::string Lines() const { return RemoveLogStamps(Text()); }
    std::string Marked() const { return RemoveLogStamps(Text(), "#"); }
    // The lines without their stamps, one string each, without the line ends.
    std::vector<std::string> LineList() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Lines());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Has(const std::string& piece) const { return Text().find(piece) != std::string::npos; }
    // How often the piece stands in the log since the mark.
    size_t Count(const std::string& piece) const
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
            ++count;
        return count;
    }
    // Whether the pieces appear in this order (each after the one before it).
    bool InOrder(const std::vector<std::string>& pieces) const { return InOrderIn(Text(), pieces); }
    // The mark moves to the end of the log.
    void Reset() { m_nMark = LogLength(); }
    // What was logged since the mark, stamps removed; the mark moves to the end.
    std::string Take()
    {
        const std::string text = Lines();
        Reset();
        return text;
    }

private:
    size_t m_nMark;
};
