// Files of a folder on disk, mounted into the root storage to add to or
// replace the built-in files (scene texture folders, the tangent cache).
#pragma once

#include <Engine/Utils/Storage.h>

namespace Storage
{
class CDiskStorage : public IStorage
{
public:
    // The folder; a backslash is appended when it does not end in one.
    void SetRoot(const std::string& path);

    // The name may contain sub-folders.
    IStorageFile* Open(const std::string& name) override;
    void Close(IStorageFile* pFile) override;
    // False when the folder cannot be listed; true otherwise, whether or not
    // anything matched ("." and ".." and sub-folders are listed too).
    bool Find(const std::string& pattern, std::vector<std::string>* pList) override;
    // Modification time in seconds since 1970 (32-bit, sign-extended), 0 when
    // the file cannot be examined.
    int64_t GetFileTime(const std::string& name) override;

    std::string m_Root;
};
}
