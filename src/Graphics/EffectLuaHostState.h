// The process-wide values behind the effect Lua host functions: what require has
// loaded, the variables of the running update, the names it missed, the print buffer
// of the running block and what PrintToLog shows. Main thread only.
#pragma once

#include <Engine/Graphics/LuaMetaText.h>

#include <set>
#include <string>
#include <vector>

namespace Storage
{
class IStorage;
}

struct EffectLuaHostState
{
    Storage::IStorage* pRequireStorage = nullptr;
    std::vector<std::string> SearchPatterns;
    std::set<std::string> LoadedNames;
    const LuaVariableMap* pVariables = nullptr;
    std::set<std::string> UnknownNames;
    std::string PrintBuffer;
    std::string EffectName;
    int nBlockNumber = 0;
};

EffectLuaHostState& GetEffectLuaHostState();
