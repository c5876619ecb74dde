// Calls from native code into the scripts: the entry points run as coroutines made and
// resumed through protected calls, so that nothing a script does raises an error outside one.
#pragma once

struct lua_State;

// Pushes lib.name (nil when the library or the function is missing).
void LuaPushLibraryFunction(lua_State* L, const char* library, const char* name);
// Pushes global[key] looked up in protected mode; returns the status of the protected call,
// with the value or the error text on top.
int LuaProtectedGetField(lua_State* L, const char* global, const char* key);
// Replaces the function on top by coroutine.create(function), made in protected mode; returns
// the status, with the coroutine or the error text on top.
int LuaProtectedCreateCoroutine(lua_State* L);
// An entry point made ready to resume: global[key] looked up and made a coroutine, both in
// protected mode; returns the status, with the coroutine or the error text on top.
int LuaProtectedEntryCoroutine(lua_State* L, const char* global, const char* key);
// Pushes coroutine.resume below the coroutine and its arguments (the top count + 1 values) and
// calls it in protected mode with all results; returns the status.
int LuaProtectedResume(lua_State* L, int argumentCount);
// Whether the values above the base are exactly two, the first false: a failed resume.
bool LuaResumeFailed(lua_State* L, int base);
// The text of the value at the index, never null.
const char* LuaErrorText(lua_State* L, int index);
