/*
 * Presents several mounted storages as one. Open and GetFileTime ask them in list order and stop
 * at the first hit, while Find asks them all. m_OpenFiles records which storage opened a file, so
 * that Close and Unmount hand it back there.
 */
#include <Engine/Utils/MetaStorage.h>

namespace Storage
{
IStorageFile* CMetaStorage::Open(const std::string& name)
{
    for (IStorage* storage : m_Storages)
    {
        if (IStorageFile* file = storage->Open(name))
        {
            m_OpenFiles[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::Close(IStorageFile* pFile)
{
    const auto found = m_OpenFiles.find(pFile);
    if (found == m_OpenFiles.end())
        return;
    IStorage* storage = found->second;
    m_OpenFiles.erase(found);
    storage->Close(pFile);
}

bool CMetaStorage::Find(const std::string& pattern, std::vector<std::string>* pList)
{
    bool bFound = false;
    // The call stands left of || so that a match does not keep later storages from being searched.
    for (IStorage* storage : m_Storages)
        bFound = storage->Find(pattern, pList) || bFound;
    return bFound;
}

int64_t CMetaStorage::GetFileTime(const std::string& name)
{
    for (IStorage* storage : m_Storages)
    {
        if (const int64_t time = storage->GetFileTime(name))
            return time;
    }
    return 0;
}

void CMetaStorage::Mount(IStorage* pStorage, bool bFront)
{
    if (bFront)
        m_Storages.push_front(pStorage);
    else
        m_Storages.push_back(pStorage);
}

// Closes the storage's files before dropping it, so no m_OpenFiles entry refers to an unmounted
// storage.
void CMetaStorage::Unmount(IStorage* pStorage)
{
    for (auto entry = m_OpenFiles.begin(); entry != m_OpenFiles.end();)
    {
        if (entry->second != pStorage)
        {
            ++entry;
            continue;
        }
        IStorageFile* file = entry->first;
        entry = m_OpenFiles.erase(entry);
        pStorage->Close(file);
    }
    m_Storages.remove(pStorage);
}
}
