// Reads a value back from a Lua state in a test: an expression evaluated in protected mode and
// given as text, the stack left as it was.
#pragma once

#include <lua.hpp>

#include <string>

// The value of the expression as text (tostring), or the error text after "error: ".
inline std::string LuaEvalText(lua_State* L, const std::string& expression)
{
    const int height = lua_gettop(L);
    std::string result;
    if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        result = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_settop(L, height);
    return result;
}
