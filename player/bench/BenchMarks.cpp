#include "BenchMarks.h"

#include <windows.h>

namespace
{
// The script answers within its poll interval; a loaded machine may stall it for a while.
const DWORD ANSWER_DEADLINE_MILLISECONDS = 30000;
}

bool CBenchMarks::Mark(const char* name) const
{
    if (m_Folder.empty())
        return true;
    const std::string base = m_Folder + "\\" + name;
    HANDLE file = CreateFileA((base + ".mark").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    const std::string done = base + ".done";
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        if (GetTickCount() - start > ANSWER_DEADLINE_MILLISECONDS)
            return false;
        Sleep(5);
    }
    return true;
}
