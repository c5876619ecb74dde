// The diagnostic log: every subsystem writes printf-style messages with
// LogPrintf(g_Log, ...); each line gets a local time stamp.
#pragma once

#include <string>

class CLog
{
public:
    CLog() = default;
    virtual ~CLog() = default;

    // Appends a finished text unchanged: no stamps, the line-start flag stays.
    virtual bool Write(const std::string& text) = 0;
    virtual bool Close();
    virtual std::string GetText() const;
    virtual std::string GetFileName() const;

    // Puts the "%02u:%02u:%02u:%04u - " stamp at the start of the text (when
    // the log is at a line start) and after every inner line break. Returns
    // whether the text ends with a line break.
    static bool StampLines(std::string& text, bool bAtLineStart);

    bool m_bAtLineStart = true;
    bool m_bFileOpen = false;
    std::string m_FileName;
};

// Longest formatted text of one call; longer results are cut to it.
constexpr unsigned LOG_MAX_MESSAGE = 14997;

bool LogPrintf(CLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into one of ten rotating buffers; a result stays valid for ten more calls.
const char* FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));
