/*
 * Keeps the main storage in one owning pointer, which Instance fills on first use and PeekInstance
 * returns as it is, null included.
 */
#include <Engine/Utils/MainStorage.h>

#include <memory>

namespace Storage
{
namespace
{
// Function-level, so the root never depends on the order of static initialisation.
std::unique_ptr<CMainStorage>& Root()
{
    static std::unique_ptr<CMainStorage> root;
    return root;
}
}

CMainStorage::CMainStorage()
{
    Mount(&m_ResourceStorage, false);
}

CMainStorage& CMainStorage::Instance()
{
    std::unique_ptr<CMainStorage>& root = Root();
    if (!root)
        root.reset(new CMainStorage);
    return *root;
}

// Takes ownership and deletes the old root; the current root is left alone, since reset would
// delete it.
void CMainStorage::ReplaceInstance(CMainStorage* pStorage)
{
    std::unique_ptr<CMainStorage>& root = Root();
    if (root.get() != pStorage)
        root.reset(pStorage);
}

CMainStorage* CMainStorage::PeekInstance()
{
    return Root().get();
}
}
