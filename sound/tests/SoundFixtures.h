// The test sounds embedded in the sound test programs (tools/soundgen): their bytes as
// resources and as files in the test's folder.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace SoundFixtures
{
inline std::vector<BYTE> ResourceBytes(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name, RT_RCDATA);
    if (!resource)
        return {};
    const BYTE* pData = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    return pData ? std::vector<BYTE>(pData, pData + SizeofResource(module, resource)) : std::vector<BYTE>();
}

inline bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return std::fclose(pFile) == 0 && written;
}

// The bytes of a wave fixture's "data" chunk (the fixtures put it right after a 16-byte
// "fmt " chunk).
inline std::vector<BYTE> WaveData(const char* name)
{
    const std::vector<BYTE> file = ResourceBytes(name);
    return file.size() > 44 ? std::vector<BYTE>(file.begin() + 44, file.end()) : std::vector<BYTE>();
}
}
