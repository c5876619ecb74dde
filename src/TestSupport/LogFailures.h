// The failure lines of a log: those that hold "FAILED", "Error" or "ERROR", their time stamps
// taken off, for tests that require a run's log to be clean apart from the failures it expects.
#pragma once

#include "LogStamps.h"

#include <string>
#include <vector>

inline std::vector<std::string> FailureLines(const std::string& text)
{
    static const char* const MARKS[] = {"FAILED", "Error", "ERROR"};
    const std::string lines = RemoveLogStamps(text);
    std::vector<std::string> failures;
    size_t pos = 0;
    while (pos < lines.size())
    {
        size_t end = lines.find('\n', pos);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = lines.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (const char* mark : MARKS)
            if (line.find(mark) != std::string::npos)
            {
                failures.push_back(line);
                break;
            }
        pos = end + 1;
    }
    return failures;
}
