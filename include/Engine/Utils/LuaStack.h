// Reading script arguments off the Lua 5.1 stack: the bound methods of the scene's
// controllers and the units take their arguments from the top, one value at a time.
#pragma once

#include <string>

struct lua_State;

// When the top value is a number or a numeric string, stores it as a float, removes it and
// returns true; otherwise returns false and leaves the stack as it was.
bool LuaPopNumber(lua_State* L, float& value);

// When the value at the index is a string (or a number, read as its text), assigns its text
// up to the first zero character, removes it from the stack and returns true; otherwise returns false and leaves the
// stack as it was.
bool LuaPopString(lua_State* L, int index, std::string& value);
