#include <Engine/Utils/LuaStack.h>

#include <lua.hpp>

bool LuaPopNumber(lua_State* L, float& value)
{
    if (lua_type(L, -1) != LUA_TNUMBER)
        return false;
    value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaPopString(lua_State* L, int index, std::string& value)
{
    // lua_isstring accepts numbers too; a number at the index is turned into its text
    // in place, which does no harm since the value is removed at once.
    if (!lua_isstring(L, index))
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    value.assign(text, length);
    lua_remove(L, index);
    return true;
}
