// A storage made of other storages: asks them in mount order, the first that
// has a name wins, and remembers which one opened each file it handed out.
#pragma once

#include <Engine/Utils/Storage.h>

#include <list>
#include <map>

namespace Storage
{
class CMetaStorage : public IStorage
{
public:
    IStorageFile* Open(const std::string& name) override;
    // Hands the file back to the storage that opened it; a file this storage
    // did not hand out is left alone.
    void Close(IStorageFile* pFile) override;
    // Asks every mounted storage with the same list; true when any said true.
    bool Find(const std::string& pattern, std::vector<std::string>* pList) override;
    // The first non-zero answer in mount order.
    int64_t GetFileTime(const std::string& name) override;

    // At the end, or in front of all others when bFront is set. The storage is
    // not owned: it must stay alive until it is unmounted.
    void Mount(IStorage* pStorage, bool bFront);
    // Closes the files that storage opened and that are still open, then
    // removes it from the mount list.
    void Unmount(IStorage* pStorage);

    std::list<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};
}
