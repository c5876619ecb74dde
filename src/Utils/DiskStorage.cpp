/*
 * Opens, lists and dates files by putting m_Root straight in front of a name, which is why SetRoot
 * ends it with a backslash. Open returns a heap object that the caller must give back through
 * Close.
 */
#include <Engine/Utils/DiskStorage.h>

#include <Engine/Utils/RegexMatch.h>

#include "DiskFile.h"

#include <windows.h>

#include <sys/stat.h>

namespace Storage
{
void CDiskStorage::SetRoot(const std::string& path)
{
    m_Root = path;
    if (m_Root.empty() || m_Root.back() != '\\')
        m_Root += '\\';
}

IStorageFile* CDiskStorage::Open(const std::string& name)
{
    FILE* file = std::fopen((m_Root + name).c_str(), "rb");
    if (!file)
        return nullptr;
    return new CDiskFile(file);
}

void CDiskStorage::Close(IStorageFile* pFile)
{
    delete pFile;
}

bool CDiskStorage::Find(const std::string& pattern, std::vector<std::string>* pList)
{
    const RegexMatch::CPattern expression(pattern, true, "CDiskStorage::Find");
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA((m_Root + "\\*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return false;
    // Without a list the result tells just whether the folder could be listed; with one, true can
    // still mean that no name matched.
    if (pList)
    {
        do
        {
            const std::string name = entry.cFileName;
            if (RegexMatch::MatchWhole(expression, name))
                pList->push_back(entry.cFileName);
        } while (FindNextFileA(listing, &entry));
    }
    FindClose(listing);
    return true;
}

int64_t CDiskStorage::GetFileTime(const std::string& name)
{
    struct _stat32 status;
    // A failed lookup gives 0, the same value as a file dated at the epoch.
    if (_stat32((m_Root + name).c_str(), &status) != 0)
        return 0;
    return static_cast<int32_t>(status.st_mtime);
}
}
