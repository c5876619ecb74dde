#include <Engine/Utils/LogFile.h>

#include "LogLock.h"

#include <windows.h>

#include <memory>

// Made before every other static object of the program (the earliest priority user code may
// take), so that their constructors and destructors, such as the languages table's load at
// start, can log.
CLogFile g_Log __attribute__((init_priority(101)));

namespace
{
const char MAX_LINES_WARNING[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
}

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::WriteToFile(const std::string& text)
{
    if (!m_bFileOpen || !m_pFile)
        return false;
    // Errors of the file writes themselves are ignored.
    fwrite(text.data(), 1, text.size(), m_pFile);
    fflush(m_pFile);
    return true;
}

bool CLogFile::Write(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_nMaxLines != 0)
    {
        m_Text += text;
        WriteToFile(text);
        if (m_nMaxLines > 0 && --m_nMaxLines == 0)
        {
            m_Text += MAX_LINES_WARNING;
            WriteToFile(MAX_LINES_WARNING);
        }
    }
    else
    {
        if (static_cast<int>(m_HoldBack.size()) >= m_nHoldBackCapacity && !m_HoldBack.empty())
            m_HoldBack.pop_front();
        m_HoldBack.push_back(text);
    }
    return true;
}

void CLogFile::SetMaxLines(int maxLines)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    m_nMaxLines = maxLines;
    if (maxLines == -1)
    {
        for (const std::string& text : m_HoldBack)
        {
            m_Text += text;
            WriteToFile(text);
        }
        m_HoldBack.clear();
    }
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_bFileOpen)
    {
        if (m_pFile)
            fclose(m_pFile);
        m_pFile = nullptr;
        m_bFileOpen = false;
    }
    return true;
}

std::string CLogFile::GetText() const
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    return m_Text;
}

bool CLogFile::OpenFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    FILE* file = fopen(path, "w+");
    if (!file)
        return false;
    // A file opened earlier is closed first, so its handle is not lost.
    g_Log.Close();
    g_Log.m_pFile = file;
    g_Log.m_bFileOpen = true;

    const DWORD size = 65535;
    std::unique_ptr<char[]> fullPath(new char[size]);
    const DWORD length = GetFullPathNameA(path, size, fullPath.get(), nullptr);
    if (length == 0 || length >= size)
        g_Log.m_FileName = path;
    else
        g_Log.m_FileName.assign(fullPath.get(), length);
    return true;
}
