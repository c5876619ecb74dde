/*
 * Reads files from a module's resources and lists the resource names that match a pattern. Opening
 * finds, loads and locks an RT_RCDATA resource and passes the pointer, size and handle on to a
 * CResourceFile. The first search walks the module's resource types and gathers their names in
 * m_Names; later searches reuse that list, so m_hModule must be set before the first one.
 */
#include <Engine/Utils/ResourceStorage.h>

#include <Engine/Utils/RegexMatch.h>

#include "ResourceFile.h"

namespace Storage
{
namespace
{
std::string ResourceNameText(LPCSTR name)
{
    // An integer resource keeps its number in the pointer itself, which must not be read as a
    // string; number 101 becomes the text "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    reinterpret_cast<std::vector<std::string>*>(names)->push_back(ResourceNameText(name));
    return TRUE;
}

BOOL CALLBACK AddNamesOfType(HMODULE module, LPSTR type, LONG_PTR names)
{
    EnumResourceNamesA(module, type, AddName, names);
    return TRUE;
}
}

IStorageFile* CResourceStorage::Open(const std::string& name)
{
    const HRSRC info = FindResourceA(m_hModule, name.c_str(), RT_RCDATA);
    if (!info)
        return nullptr;
    const HGLOBAL resource = LoadResource(m_hModule, info);
    if (!resource)
        return nullptr;
    const void* data = LockResource(resource);
    if (!data)
    {
        FreeResource(resource);
        return nullptr;
    }
    return new CResourceFile(static_cast<const char*>(data),
                             static_cast<int>(SizeofResource(m_hModule, info)), resource);
}

void CResourceStorage::Close(IStorageFile* pFile)
{
    delete pFile;
}

bool CResourceStorage::Find(const std::string& pattern, std::vector<std::string>* pList)
{
    const RegexMatch::CPattern expression(pattern, true, "CResourceStorage::Find");
    if (m_Names.empty())
        EnumResourceTypesA(m_hModule, AddNamesOfType, reinterpret_cast<LONG_PTR>(&m_Names));
    bool bFound = false;
    for (const std::string& name : m_Names)
    {
        if (!RegexMatch::MatchWhole(expression, name))
            continue;
        // Without a list the caller only asks whether a match exists, so the first one is enough.
        if (!pList)
            return true;
        pList->push_back(name);
        bFound = true;
    }
    return bFound;
}
}
