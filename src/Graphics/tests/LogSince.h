// The graphics tests' view of the log: what was written after a mark, with the time
// stamps that begin each line taken off.
#pragma once

#include <Engine/Utils/LogFile.h>

#include <cctype>
#include <string>

// Takes the length of the log as a mark and works on the text behind it at each query, so nothing
// is cached. Stamps are cut line by line, which lets a test compare bare messages.
class CLogSince
{
public:
    CLogSince() : m_nStart(g_Log.GetText().size()) {}

    std::string Text() const
    {
        // The log must not have become shorter than the mark, since substr throws for a start
        // beyond the end.
        const std::string text = g_Log.GetText().substr(m_nStart);
        std::string result;
        size_t position = 0;
        while (position < text.size())
        {
            size_t end = text.find('\n', position);
            // The line keeps its newline; a last line without one runs to the end of the text.
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(position, end - position);
            if (IsStamp(line))
                line = line.substr(STAMP_LENGTH);
            result += line;
            position = end;
        }
        return result;
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    void Reset() { m_nStart = g_Log.GetText().size(); }

private:
    // "hh:mm:ss:mmmm - "
    static const size_t STAMP_LENGTH = 16;
    static bool IsStamp(const std::string& line)
    {
        if (line.size() < STAMP_LENGTH || line.compare(13, 3, " - ") != 0)
            return false;
        for (size_t i = 0; i < 13; ++i)
            if (i == 2 || i == 5 || i == 8 ? line[i] != ':' : !std::isdigit(static_cast<unsigned char>(line[i])))
                return false;
        return true;
    }

    size_t m_nStart;
};
