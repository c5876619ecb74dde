// The process-wide log g_Log: keeps the whole text of the run in memory and,
// once a file is opened, writes and flushes every piece to it. A line budget
// with a small hold-back queue can suspend logging.
#pragma once

#include <Engine/Utils/Log.h>

#include <cstdio>
#include <deque>
#include <string>

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool Write(const std::string& text) override;
    bool Close() override;
    std::string GetText() const override;
    // -1 (any negative): unlimited; n > 0: n more pieces, then suspended;
    // -1 also releases the held-back pieces.
    virtual void SetMaxLines(int maxLines);

    // Opens the log file of g_Log, whichever object it is called on.
    static bool OpenFile(const char* path);

protected:
    bool WriteToFile(const std::string& text);

    FILE* m_pFile = nullptr;
    std::string m_Text;
    int m_nMaxLines = -1;
    int m_nHoldBackCapacity = 10;
    std::deque<std::string> m_HoldBack;
};

extern CLogFile g_Log;
