// The Lua state in which the Lua blocks of effect texts and the library files they
// require run, and the host functions it offers them (print, PrintToLog, require and
// the Variable table). It is rebuilt from scratch before every update of a meta text.
// Written against the Lua 5.1 API only: each program links its own engine.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace Storage
{
class IStorage;
}

// The Lua 5.1 C function type.
typedef int (*EffectHostFunction)(lua_State*);

class EffectLuaState
{
public:
    // A new state with the base, table, math, string and os libraries.
    EffectLuaState();
    ~EffectLuaState();
    EffectLuaState(const EffectLuaState&) = delete;
    EffectLuaState& operator=(const EffectLuaState&) = delete;

    // Remembers the function and sets it as that global of the current state.
    void RegisterFunction(EffectHostFunction function, const char* name);
    void SetVariableTableName(const std::string& name);
    // The global table of that name, whose reads go to the host's variable map.
    void CreateVariableTable();
    // Closes the state and opens a new one with the libraries, the variable table and
    // every registered function, in the order they were added.
    void Rebuild();
    lua_State* GetState() const { return m_pState; }

private:
    void Open();

    lua_State* m_pState = nullptr;
    std::vector<std::pair<EffectHostFunction, std::string>> m_Functions;
    std::string m_VariableTableName;
};

// The host shared by every effect Lua state of the process (main thread only).
namespace EffectLuaHost
{
// The storage in which require looks for library files, and the patterns ("?" stands
// for the required name) it tries, in order.
void SetRequireStorage(Storage::IStorage* pStorage);
Storage::IStorage* GetRequireStorage();
void AddSearchPattern(const std::string& pattern);
const std::vector<std::string>& GetSearchPatterns();
// The effect file name that PrintToLog shows; the material sets it before an update.
void SetEffectName(const std::string& name);

// The host functions, as Lua calls them.
int Print(lua_State* L);
int PrintToLog(lua_State* L);
int LoadLuaLibraries(lua_State* L);
// The __index function of the Variable table.
int VariableIndex(lua_State* L);
}
