// The "hh:mm:ss:mmmm - " stamp that starts every line of g_Log, taken off a logged text so that
// tests compare what was written, not when.
#pragma once

#include <cctype>
#include <string>

// The text with the time stamp at the start of every line replaced (removed by default).
inline std::string RemoveLogStamps(const std::string& text, const char* replacement = "")
{
    static const char SHAPE[] = "99:99:99:9999 - ";
    const size_t stampLength = sizeof(SHAPE) - 1;
    std::string out;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        bool stamped = end - pos >= stampLength;
        for (size_t i = 0; stamped && i < stampLength; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[pos + i]);
            stamped = SHAPE[i] == '9' ? std::isdigit(c) != 0 : c == static_cast<unsigned char>(SHAPE[i]);
        }
        if (stamped)
            out += replacement;
        out.append(text, stamped ? pos + stampLength : pos, end - (stamped ? pos + stampLength : pos));
        pos = end;
    }
    return out;
}
