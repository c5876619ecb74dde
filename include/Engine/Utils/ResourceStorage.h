// The program's own built-in files: RT_RCDATA resources named after the file
// ("#<number>" opens a numbered resource), served straight from the image.
#pragma once

#include <Engine/Utils/Storage.h>

#include <windows.h>

namespace Storage
{
class CResourceStorage : public IStorage
{
public:
    IStorageFile* Open(const std::string& name) override;
    void Close(IStorageFile* pFile) override;
    // Lists the resources of every type, text names as the resource table
    // spells them and numbers as their digits; true when anything matched.
    bool Find(const std::string& pattern, std::vector<std::string>* pList) override;

    // Null: the program's own executable.
    HMODULE m_hModule = nullptr;
    // Filled by the first Find and kept.
    std::vector<std::string> m_Names;
};
}
