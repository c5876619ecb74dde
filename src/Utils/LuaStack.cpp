#include <Engine/Utils/LuaStack.h>

#include <lua.hpp>

bool LuaPopNumber(lua_State* L, float& value)
{
    if (lua_gettop(L) == 0 || !lua_isnumber(L, -1))
        return false;
    value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaPopString(lua_State* L, int index, std::string& value)
{
    // lua_isstring accepts numbers too; a number at the index is turned into its text
    // in place, which does no harm since the value is removed at once.
    if (lua_gettop(L) == 0 || !lua_isstring(L, index))
        return false;
    value = lua_tostring(L, index);
    lua_remove(L, index);
    return true;
}
