#include <Engine/Graphics/EffectLuaState.h>

#include "EffectLuaHostState.h"

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaGlobals.h>
#include <Engine/Utils/RegexMatch.h>
#include <Engine/Utils/Storage.h>

#include <lua.hpp>

#include <cstring>
#include <memory>

// Lua errors unwind as SEH under LuaJIT on i686: no C++ exception may leave a host
// function, and none may raise a Lua error while a C++ object with a destructor is
// alive in its frame. So each host function below keeps only plain values and calls a
// helper that catches everything and reports by its result.

EffectLuaHostState& GetEffectLuaHostState()
{
    static EffectLuaHostState s_State;
    return s_State;
}

namespace
{
const char* const INCORRECT_ARGUMENT = "incorrect argument";

int RaiseIncorrectArgument(lua_State* L)
{
    lua_pushstring(L, INCORRECT_ARGUMENT);
    return lua_error(L);
}

// Strings and numbers are arguments; anything else is refused.
bool IsTextArgument(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

void AppendToPrintBuffer(const char* text, size_t length) noexcept
{
    try
    {
        GetEffectLuaHostState().PrintBuffer.append(text, length);
    }
    catch (...)
    {
    }
}

void LogArgument(const char* text) noexcept
{
    try
    {
        const EffectLuaHostState& host = GetEffectLuaHostState();
        LogPrintf(g_Log, "%s(%i) ", host.EffectName.c_str(), host.nBlockNumber);
        LogPrintf(g_Log, "- %s \n", text);
    }
    catch (...)
    {
    }
}

// Runs one library file of the require storage as a chunk; errors are logged by name.
void RunLibraryFile(lua_State* L, Storage::IStorage& storage, const std::string& fileName)
{
    Storage::IStorageFile* pFile = storage.Open(fileName);
    if (!pFile)
        return;
    const int size = pFile->GetSize();
    std::vector<char> text(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    const bool bRead = size <= 0 || pFile->Read(text.data(), size);
    storage.Close(pFile);
    const int top = lua_gettop(L);
    if (!bRead || luaL_loadbuffer(L, text.data(), std::strlen(text.data()), fileName.c_str()) != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
    // What the chunk returned, or its error message, is discarded.
    lua_settop(L, top);
}

void RequireName(lua_State* L, const char* name) noexcept
{
    try
    {
        EffectLuaHostState& host = GetEffectLuaHostState();
        for (const std::string& pattern : host.SearchPatterns)
        {
            std::string expanded;
            for (const char c : pattern)
                if (c == '?')
                    expanded += name;
                else
                    expanded += c;
            if (!host.LoadedNames.insert(expanded).second || !host.pRequireStorage)
                continue;
            // The storage takes the name as a pattern: check it before handing it on.
            if (!RegexMatch::CPattern(expanded, true, "require").IsValid())
                continue;
            std::vector<std::string> files;
            host.pRequireStorage->Find(expanded, &files);
            for (const std::string& file : files)
                RunLibraryFile(L, *host.pRequireStorage, file);
        }
    }
    catch (...)
    {
        LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", name, 1);
    }
}

// The variable's value; an unknown name is recorded and reads as 0.
int LookUpVariable(const char* name, size_t length) noexcept
{
    try
    {
        EffectLuaHostState& host = GetEffectLuaHostState();
        const std::string key(name, length);
        if (host.pVariables)
        {
            const auto it = host.pVariables->find(key);
            if (it != host.pVariables->end())
                return it->second ? *it->second : 0;
        }
        host.UnknownNames.insert(key);
    }
    catch (...)
    {
    }
    return 0;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    // Through a protected call, as the libraries expect to be opened.
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
}

// Blocks reach no disk file: dofile and loadfile go, and of os only setlocale stays
// (the shipped libraries call it).
void RestrictLibraries(lua_State* L)
{
    lua_pushnil(L);
    LuaSetGlobal(L, "dofile");
    lua_pushnil(L);
    LuaSetGlobal(L, "loadfile");
    LuaGetGlobal(L, "os");
    lua_newtable(L);
    if (lua_istable(L, -2))
    {
        lua_getfield(L, -2, "setlocale");
        lua_setfield(L, -2, "setlocale");
    }
    LuaSetGlobal(L, "os");
    lua_pop(L, 1);
}
}

EffectLuaState::EffectLuaState()
{
    Open();
}

EffectLuaState::~EffectLuaState()
{
    if (m_pState)
        lua_close(m_pState);
}

void EffectLuaState::Open()
{
    m_pState = luaL_newstate();
    if (!m_pState)
        return;
    OpenLibrary(m_pState, luaopen_base, "");
    OpenLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
    RestrictLibraries(m_pState);
}

void EffectLuaState::RegisterFunction(EffectHostFunction function, const char* name)
{
    m_Functions.emplace_back(function, name);
    if (!m_pState)
        return;
    lua_pushcfunction(m_pState, function);
    LuaSetGlobal(m_pState, name);
}

void EffectLuaState::SetVariableTableName(const std::string& name)
{
    m_VariableTableName = name;
    CreateVariableTable();
}

void EffectLuaState::CreateVariableTable()
{
    if (m_VariableTableName.empty() || !m_pState)
        return;
    lua_State* L = m_pState;
    lua_newtable(L);
    LuaSetGlobal(L, m_VariableTableName.c_str());
    lua_pushcfunction(L, EffectLuaHost::VariableIndex);
    LuaSetGlobal(L, "__variable_index");
    LuaGetGlobal(L, m_VariableTableName.c_str());
    lua_newtable(L);
    LuaGetGlobal(L, "__variable_index");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void EffectLuaState::Rebuild()
{
    if (m_pState)
        lua_close(m_pState);
    Open();
    CreateVariableTable();
    if (!m_pState)
        return;
    for (const auto& function : m_Functions)
    {
        lua_pushcfunction(m_pState, function.first);
        LuaSetGlobal(m_pState, function.second.c_str());
    }
}

namespace EffectLuaHost
{
void SetRequireStorage(Storage::IStorage* pStorage)
{
    GetEffectLuaHostState().pRequireStorage = pStorage;
}

Storage::IStorage* GetRequireStorage()
{
    return GetEffectLuaHostState().pRequireStorage;
}

void AddSearchPattern(const std::string& pattern)
{
    GetEffectLuaHostState().SearchPatterns.push_back(pattern);
}

const std::vector<std::string>& GetSearchPatterns()
{
    return GetEffectLuaHostState().SearchPatterns;
}

void SetEffectName(const std::string& name)
{
    GetEffectLuaHostState().EffectName = name;
}

int Print(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsTextArgument(L, i))
            return RaiseIncorrectArgument(L);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        AppendToPrintBuffer(text, length);
    }
    return 0;
}

int PrintToLog(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsTextArgument(L, i))
            return RaiseIncorrectArgument(L);
        LogArgument(lua_tostring(L, i));
    }
    return 0;
}

int LoadLuaLibraries(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsTextArgument(L, i))
            return RaiseIncorrectArgument(L);
        RequireName(L, lua_tostring(L, i));
    }
    return 0;
}

int VariableIndex(lua_State* L)
{
    int value = 0;
    if (IsTextArgument(L, 2))
    {
        size_t length = 0;
        const char* key = lua_tolstring(L, 2, &length);
        value = LookUpVariable(key, length);
    }
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}
}
