#include <Engine/Utils/LuaStack.h>

#include <lua.hpp>

namespace
{
// Whether the index names a value on the stack. LuaJIT reads an index past the values as the
// frame slot below them, which passes for a number on x86: a reader there would overwrite it.
bool IsOnStack(lua_State* L, int index)
{
    const int top = lua_gettop(L);
    const int position = index < 0 ? top + index + 1 : index;
    return position >= 1 && position <= top;
}
}

bool LuaPopNumber(lua_State* L, float& value)
{
    if (!IsOnStack(L, -1) || lua_type(L, -1) != LUA_TNUMBER)
        return false;
    value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaPopString(lua_State* L, int index, std::string& value)
{
    // lua_isstring accepts numbers too; a number at the index is turned into its text
    // in place, which does no harm since the value is removed at once.
    if (!IsOnStack(L, index) || !lua_isstring(L, index))
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    value.assign(text, length);
    lua_remove(L, index);
    return true;
}
