#include <Engine/Units/LuaClass.h>

#include "ScriptTexts.h"

#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Random.h>

namespace
{
// The libraries the unit scripts use. Folders on disk may be mounted in the root storage and
// the scripts come from there by name, so nothing here reaches files, processes or the
// engine's internals: no io, package, ffi, jit or debug, and of os only the clock.
const struct
{
    const char* name;
    lua_CFunction open;
} OPENED_LIBRARIES[] = {
    {"", luaopen_base}, {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math}, {LUA_OSLIBNAME, luaopen_os},
};

// Base functions that read or run files.
const char* const REMOVED_BASE_FUNCTIONS[] = {"dofile", "loadfile"};

void OpenScriptLibraries(lua_State* L)
{
    for (const auto& library : OPENED_LIBRARIES)
    {
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    for (const char* name : REMOVED_BASE_FUNCTIONS)
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // os keeps only clock.
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_getfield(L, -1, "clock");
    lua_newtable(L);
    lua_insert(L, -2);
    lua_setfield(L, -2, "clock");
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
}
}

lua_State* InitLuaState()
{
    lua_State* L = luaL_newstate();
    if (!L)
        return nullptr;
    const int height = lua_gettop(L);
    OpenScriptLibraries(L);

    // The seed is the runtime's rand() scaled to the whole float range.
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_getfield(L, -1, "randomseed");
    lua_remove(L, -2);
    lua_pushnumber(L, RandomFloat(-1.1754944e-38f, 3.4028235e38f));
    lua_pcall(L, 1, 0, 0);

    LuaCheckStackSize(L, "InitLuaState", height);
    return L;
}

void LuaClassLogMissingClassTable(const char* className)
{
    LogPrintf(g_Log, ScriptText::NEW_WITHOUT_CLASS_TABLE, className, className, className);
}

void LuaClassLogException(const char* className, const char* methodName, const char* what)
{
    LogPrintf(g_Log, ScriptText::METHOD_EXCEPTION, className, methodName, what);
}

void LuaClassLogReleasedObject(const char* className, const char* methodName)
{
    LogPrintf(g_Log, ScriptText::RELEASED_OBJECT, className, methodName);
}
