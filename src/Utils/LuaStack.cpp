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
    // A numeric string passes too, as scripts may hand over numbers read from text.
    if (!IsOnStack(L, -1) || !lua_isnumber(L, -1))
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
    // The text as a C string: an embedded zero ends it.
    value = lua_tostring(L, index);
    lua_remove(L, index);
    return true;
}
