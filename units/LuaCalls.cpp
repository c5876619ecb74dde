/*
 * Looks up script functions and runs them through lua_pcall, so a script error comes back as a
 * status with its text on the stack. An entry point is fetched, wrapped in a coroutine, then
 * resumed with its arguments.
 */
#include "LuaCalls.h"

#include <lua.hpp>

namespace
{
int GetField(lua_State* L)
{
    // Indexing a nil global or running an __index metamethod can raise; inside this C function the
    // caller's lua_pcall catches it.
    lua_gettable(L, 1);
    return 1;
}
}

void LuaPushLibraryFunction(lua_State* L, const char* library, const char* name)
{
    lua_getglobal(L, library);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, name);
    else
        lua_pushnil(L);
    lua_remove(L, -2);
}

int LuaProtectedGetField(lua_State* L, const char* global, const char* key)
{
    lua_pushcfunction(L, GetField);
    lua_getglobal(L, global);
    lua_pushstring(L, key);
    return lua_pcall(L, 2, 1, 0);
}

int LuaProtectedCreateCoroutine(lua_State* L)
{
    LuaPushLibraryFunction(L, "coroutine", "create");
    lua_insert(L, -2);
    return lua_pcall(L, 1, 1, 0);
}

int LuaProtectedEntryCoroutine(lua_State* L, const char* global, const char* key)
{
    const int status = LuaProtectedGetField(L, global, key);
    return status != 0 ? status : LuaProtectedCreateCoroutine(L);
}

int LuaProtectedResume(lua_State* L, int argumentCount)
{
    LuaPushLibraryFunction(L, "coroutine", "resume");
    // With 2 arguments the index is -4, which puts resume under the coroutine.
    lua_insert(L, -(argumentCount + 2));
    return lua_pcall(L, argumentCount + 1, LUA_MULTRET, 0);
}

bool LuaResumeFailed(lua_State* L, int base)
{
    return lua_gettop(L) - base == 2 && lua_type(L, base + 1) == LUA_TBOOLEAN && !lua_toboolean(L, base + 1);
}

const char* LuaErrorText(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    return text ? text : "(error object is not a string)";
}
