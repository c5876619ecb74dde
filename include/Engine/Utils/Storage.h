// A source of named files (the program's resources, a folder, a pack): every
// data file is opened by name through one of these, usually the root storage.
#pragma once

#include <Engine/Utils/StorageFile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Storage
{
class IStorage
{
public:
    // A new file, or null when this storage has no file of that name.
    virtual IStorageFile* Open(const std::string& name) = 0;
    // Takes a file returned by this storage's Open and destroys it.
    virtual void Close(IStorageFile* pFile) = 0;
    // Appends the names that the whole pattern matches (ECMAScript, case
    // ignored) to the list; the meaning of the result depends on the kind.
    // Matching goes through RegexMatch: an invalid pattern is logged and matches
    // nothing, and a name longer than its bound, or one the match gives up on, is
    // never matched.
    virtual bool Find(const std::string& pattern, std::vector<std::string>* pList) = 0;
    virtual int64_t GetFileTime(const std::string& name) { return 0; }
    virtual ~IStorage() = default;
};
}
