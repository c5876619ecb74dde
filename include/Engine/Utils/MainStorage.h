// The process-wide root of the virtual file system. It starts with the
// program's resources mounted; folders are mounted behind or in front of them.
// Open through Instance() and hand every file back with Instance().Close().
#pragma once

#include <Engine/Utils/MetaStorage.h>
#include <Engine/Utils/ResourceStorage.h>

namespace Storage
{
class CMainStorage : public CMetaStorage
{
public:
    CMainStorage();
    CMainStorage(const CMainStorage&) = delete;
    CMainStorage& operator=(const CMainStorage&) = delete;

    // The root, made on first use and destroyed at process exit.
    static CMainStorage& Instance();
    // Makes pStorage (owned from now on) the root and destroys the previous one.
    static void ReplaceInstance(CMainStorage* pStorage);
    // The root or null, without making one.
    static CMainStorage* PeekInstance();

    CResourceStorage m_ResourceStorage;
};
}
