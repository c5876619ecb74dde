// A log that forwards single texts to another log (g_ExternLog forwards to g_Log).
#pragma once

#include <Engine/Utils/LogFile.h>

class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLog* pTarget) : m_pTarget(pTarget) {}

    // The three leading values are ignored; the text is logged unchanged, never read as a format.
    void Print(int, int, int, const char* text);

    CLog* m_pTarget;
};

extern CExternLog g_ExternLog;
