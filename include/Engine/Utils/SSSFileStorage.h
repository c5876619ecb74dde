// A pack file with a table of contents, opened through another storage; its
// entries are opened by "<name>+<kind>" keys (Tower01+object) and copied whole.
#pragma once

#include <Engine/Utils/Storage.h>

#include <cstdint>
#include <map>

namespace Storage
{
class CSSSFileStorage : public IStorage
{
public:
    struct CEntry
    {
        std::string m_Name;
        std::string m_Kind;
        uint32_t m_nOffset = 0;
        uint32_t m_nValue = 0;    // kept, never used
    };

    CSSSFileStorage() = default;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;
    ~CSSSFileStorage() override;

    // Opens the pack through pParent and reads its table of contents. False
    // when the pack is missing, or (logged) when its table does not fit it.
    bool Attach(IStorage* pParent, const std::string& packName);

    // Exact, case-sensitive key; null when missing or (logged) when the
    // entry's record does not lie inside the pack.
    IStorageFile* Open(const std::string& key) override;
    void Close(IStorageFile* pFile) override;
    // Keys in table order; true when anything matched.
    bool Find(const std::string& pattern, std::vector<std::string>* pList) override;

    IStorageFile* m_pPackFile = nullptr;
    IStorage* m_pParent = nullptr;
    std::map<std::string, CEntry> m_Table;
    std::string m_PackName;    // for messages

private:
    bool ReadTableOfContents();
    void Detach();
};
}
