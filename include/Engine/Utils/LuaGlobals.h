// Lua globals by name, on whichever Lua 5.1 engine the program links (LuaJIT in
// the scene player, the reference interpreter in the screen-saver file).
#pragma once

struct lua_State;

// Pushes the global of that name (nil when there is none).
void LuaGetGlobal(lua_State* L, const char* name);

// Pops the top of the stack into the global of that name.
void LuaSetGlobal(lua_State* L, const char* name);
