/*
 * Formats printf-style messages, stamps their lines with the local time and hands them to the
 * log's Write. LogPrintf holds LogLock from formatting to writing, because the shared buffer and
 * the log's line-start flag must not change in between. FormatTemp takes the same lock but returns
 * text in a ring of heap buffers.
 */
#include <Engine/Utils/Log.h>

#include "LogLock.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace
{
// One formatting buffer shared by every LogPrintf call.
char s_FormatBuffer[15000];

const unsigned TEMP_RING_SIZE = 10;
const unsigned TEMP_BUFFER_SIZE = 15000;
std::unique_ptr<char[]> s_TempRing[TEMP_RING_SIZE];
unsigned s_TempIndex = 0;
std::once_flag s_TempRingMade;

void FormatCut(char* buffer, const char* format, va_list args)
{
    // vsnprintf cuts at the size and always terminates.
    const int written = vsnprintf(buffer, LOG_MAX_MESSAGE + 1, format, args);
    if (written < 0)
        buffer[0] = '\0';
}
}

// Recursive because LogPrintf holds it while CLogFile::Write locks it again. Being local to the
// function, it is made on first use, even by a static constructor.
std::recursive_mutex& LogLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool CLog::Close()
{
    return true;
}

std::string CLog::GetText() const
{
    return std::string();
}

std::string CLog::GetFileName() const
{
    return m_FileName;
}

// Inserts the stamp after each line break except a final one. With bAtLineStart set, "a\nb\n" gets
// two stamps and returns true, so the next message starts with its own.
bool CLog::StampLines(std::string& text, bool bAtLineStart)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", now.wHour, now.wMinute, now.wSecond,
             now.wMilliseconds);

    std::string result;
    result.reserve(text.size() + 32);
    if (bAtLineStart)
        result += stamp;

    size_t pos = 0;
    for (size_t brk = text.find('\n'); brk != std::string::npos && brk + 1 < text.size();
         brk = text.find('\n', pos))
    {
        result.append(text, pos, brk + 1 - pos);
        result += stamp;
        pos = brk + 1;
    }
    result.append(text, pos, std::string::npos);

    const bool endsWithBreak = !text.empty() && text.back() == '\n';
    text.swap(result);
    return endsWithBreak;
}

bool LogPrintf(CLog& log, const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());

    va_list args;
    va_start(args, format);
    FormatCut(s_FormatBuffer, format, args);
    va_end(args);

    // The stamped text is held in a string of its own: stamps may make it
    // longer than the formatting buffer.
    std::string text(s_FormatBuffer);
    log.m_bAtLineStart = CLog::StampLines(text, log.m_bAtLineStart);
    return log.Write(text);
}

// The caller does not own the result, and the tenth later call overwrites it, as the index wraps
// from 9 to 0.
const char* FormatTemp(const char* format, ...)
{
    std::call_once(s_TempRingMade, [] {
        for (auto& buffer : s_TempRing)
            buffer.reset(new char[TEMP_BUFFER_SIZE]);
    });

    std::lock_guard<std::recursive_mutex> guard(LogLock());
    char* buffer = s_TempRing[s_TempIndex].get();
    s_TempIndex = (s_TempIndex + 1) % TEMP_RING_SIZE;

    va_list args;
    va_start(args, format);
    FormatCut(buffer, format, args);
    va_end(args);
    return buffer;
}
