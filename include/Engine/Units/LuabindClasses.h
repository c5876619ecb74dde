// The engine's own scene classes as the units' Lua state sees them, bound with luabind:
// Material, Mesh, Object, GeomObject, Scene and TuningControl. Scripts only receive these
// objects (no constructors) and never own them.
#pragma once

struct lua_State;
class Scene;
class TuningControl;

// Opens luabind on the state and binds the six classes.
void RegisterLuabindClasses(lua_State* L);

// Sets a global to an engine object that Lua does not own (nil for null).
void SetLuabindGlobal(lua_State* L, const char* name, Scene* pScene);
void SetLuabindGlobal(lua_State* L, const char* name, TuningControl* pTuning);
