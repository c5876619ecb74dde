#include <Engine/Utils/LuaGlobals.h>

#include <lua.hpp>

// The globals table of Lua 5.1 is the pseudo-index -10002.
static_assert(LUA_GLOBALSINDEX == -10002, "Lua 5.1 API expected");

void LuaGetGlobal(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
}

void LuaSetGlobal(lua_State* L, const char* name)
{
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}
