// The frame that publishes a native class to the units' Lua state: a global class table that
// scripts call to make instances and may extend, native methods called with colon syntax, and
// per-instance field tables. A bound class derives from LuaClass<itself> and supplies
// CLASS_NAME and METHODS; its methods take their Lua arguments from the top of the stack.
//
// Lua errors unwind as SEH here, past C++ frames without running their destructors: the frame's
// own functions raise errors only before any object with a destructor is alive, and every call
// into a method catches what the method throws.
#pragma once

#include <lua.hpp>

#include <cstdio>
#include <exception>
#include <type_traits>

// Creates the Lua state of the unit scripts, with the libraries the scripts use and the
// random generator seeded; null when no state can be made.
lua_State* InitLuaState();

// The stack-height check of the bound methods: logs the two lines when the height is not the
// expected one (only reports).
void LuaCheckStackSize(lua_State* L, const char* functionName, int expected);
// The other wording of that check: the method's own message, then the expected ("before")
// and the current ("after") height.
void LuaCheckStackSizeBeforeAfter(lua_State* L, const char* message, int expected);

// A boolean argument: accepted only when the top value is a boolean, which is then removed.
bool LuaPopBoolean(lua_State* L, bool& value);

// A unit argument: false (nothing removed) when the top value is no userdata or is the Lua
// object of a deleted unit; raises the Lua argument error for a userdata of another class, so
// call it before anything with a destructor lives in the calling frame.
class CUnit;
bool LuaPopUnit(lua_State* L, CUnit*& unit);

// The frame's own log lines, kept beside its other texts.
void LuaClassLogMissingClassTable(const char* className);
void LuaClassLogException(const char* className, const char* methodName, const char* what);
void LuaClassLogReleasedObject(const char* className, const char* methodName);

template <class T>
class LuaClass
{
public:
    typedef int (T::*Method)(lua_State* L);

    struct MethodEntry
    {
        const char* name;
        Method method;
    };

    // The instance userdata. The owner link is set only for an object that native code owns
    // (Adopt): it points at the owner's own pointer to this instance.
    struct Instance
    {
        T* m_pObject;
        int m_nInstanceTableRef;
        Instance** m_ppOwnerLink;
    };

    static void Register(lua_State* L);
    // The object of the instance at the index; raises the Lua argument error otherwise.
    static T* Check(lua_State* L, int index);
    // The object of the instance at the index, or null when the value is not one.
    static T* Test(lua_State* L, int index);
    // Pushes a new instance made natively and returns its object; null (nothing pushed) when
    // making the object failed.
    static T* PushNew(lua_State* L);
    // Makes the instance at the index inert and hands its object to the caller: no metatable
    // (the collector no longer frees the object, methods no longer reach it) and no instance
    // table. For native code that deletes the object itself.
    static T* Detach(lua_State* L, int index);
    // A clearable handle for an object that native code owns and destroys while Lua may still
    // hold its instance (the units of the unit manager): the collector never frees the object,
    // and link is the owner's pointer to the instance, cleared when the collector takes the
    // instance. False when the value at the index is no instance of T.
    static bool Adopt(lua_State* L, int index, Instance*& link);
    // The owner destroys the object: the instance stays, its fields stay readable, but every
    // method called through it logs and does nothing, and unit arguments refuse it.
    static void Release(Instance*& link);

    static int New(lua_State* L);

protected:
    static int Dispatch(lua_State* L);
    static int Index(lua_State* L);
    static int NewIndex(lua_State* L);
    static int ToString(lua_State* L);
    static int Gc(lua_State* L);

private:
    static T* Construct(lua_State* L);
    static int CallMethod(lua_State* L, T* pObject, const MethodEntry* pEntry);

    // One state at a time carries the bindings.
    static int ms_nClassTableRef;
};

template <class T>
int LuaClass<T>::ms_nClassTableRef = LUA_NOREF;

template <class T>
void LuaClass<T>::Register(lua_State* L)
{
    lua_newtable(L);
    ms_nClassTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ms_nClassTableRef);
    const int classTable = lua_gettop(L);

    luaL_newmetatable(L, T::CLASS_NAME);
    const int metatable = lua_gettop(L);

    lua_pushvalue(L, classTable);
    lua_setglobal(L, T::CLASS_NAME);

    lua_pushvalue(L, classTable);
    lua_setfield(L, metatable, "__metatable");
    lua_pushcfunction(L, &LuaClass<T>::Index);
    lua_setfield(L, metatable, "__index");
    lua_pushcfunction(L, &LuaClass<T>::NewIndex);
    lua_setfield(L, metatable, "__newindex");
    lua_pushcfunction(L, &LuaClass<T>::ToString);
    lua_setfield(L, metatable, "__tostring");
    lua_pushcfunction(L, &LuaClass<T>::Gc);
    lua_setfield(L, metatable, "__gc");

    lua_newtable(L);
    lua_pushcclosure(L, &LuaClass<T>::New, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, classTable, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, classTable);

    for (const MethodEntry* pEntry = T::METHODS; pEntry->name; ++pEntry)
    {
        lua_pushlightuserdata(L, const_cast<MethodEntry*>(pEntry));
        lua_pushcclosure(L, &LuaClass<T>::Dispatch, 1);
        lua_setfield(L, classTable, pEntry->name);
    }
    lua_pop(L, 2);
}

template <class T>
T* LuaClass<T>::Check(lua_State* L, int index)
{
    return static_cast<Instance*>(luaL_checkudata(L, index, T::CLASS_NAME))->m_pObject;
}

template <class T>
T* LuaClass<T>::Test(lua_State* L, int index)
{
    Instance* pInstance = static_cast<Instance*>(luaL_testudata(L, index, T::CLASS_NAME));
    return pInstance ? pInstance->m_pObject : nullptr;
}

template <class T>
T* LuaClass<T>::Construct(lua_State* L)
{
    try
    {
        if constexpr (std::is_constructible<T, lua_State*>::value)
            return new T(L);
        else
            return new T();
    }
    catch (...)
    {
        return nullptr;
    }
}

template <class T>
T* LuaClass<T>::PushNew(lua_State* L)
{
    T* pObject = Construct(L);
    if (!pObject)
        return nullptr;
    Instance* pInstance = static_cast<Instance*>(lua_newuserdata(L, sizeof(Instance)));
    pInstance->m_pObject = pObject;
    pInstance->m_nInstanceTableRef = LUA_NOREF;
    pInstance->m_ppOwnerLink = nullptr;
    luaL_getmetatable(L, T::CLASS_NAME);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    pInstance->m_nInstanceTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return pObject;
}

template <class T>
T* LuaClass<T>::Detach(lua_State* L, int index)
{
    Instance* pInstance = static_cast<Instance*>(luaL_testudata(L, index, T::CLASS_NAME));
    if (!pInstance)
        return nullptr;
    T* pObject = pInstance->m_pObject;
    pInstance->m_pObject = nullptr;
    if (pInstance->m_ppOwnerLink)
    {
        *pInstance->m_ppOwnerLink = nullptr;
        pInstance->m_ppOwnerLink = nullptr;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, pInstance->m_nInstanceTableRef);
    pInstance->m_nInstanceTableRef = LUA_NOREF;
    lua_pushnil(L);
    lua_setmetatable(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    return pObject;
}

template <class T>
bool LuaClass<T>::Adopt(lua_State* L, int index, Instance*& link)
{
    Instance* pInstance = static_cast<Instance*>(luaL_testudata(L, index, T::CLASS_NAME));
    if (!pInstance)
        return false;
    Release(link);
    pInstance->m_ppOwnerLink = &link;
    link = pInstance;
    return true;
}

template <class T>
void LuaClass<T>::Release(Instance*& link)
{
    if (!link)
        return;
    link->m_pObject = nullptr;
    link->m_ppOwnerLink = nullptr;
    link = nullptr;
}

template <class T>
int LuaClass<T>::New(lua_State* L)
{
    // lua_Scene() and lua_Scene:new() pass the class table first; lua_Scene.new() passes nothing.
    if (lua_gettop(L) == 0)
    {
        LuaClassLogMissingClassTable(T::CLASS_NAME);
        return 0;
    }
    lua_remove(L, 1);
    return PushNew(L) ? 1 : 0;
}

template <class T>
int LuaClass<T>::Dispatch(lua_State* L)
{
    Instance* pInstance = static_cast<Instance*>(luaL_checkudata(L, 1, T::CLASS_NAME));
    lua_remove(L, 1);
    const MethodEntry* pEntry = static_cast<const MethodEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    return CallMethod(L, pInstance->m_pObject, pEntry);
}

template <class T>
int LuaClass<T>::CallMethod(lua_State* L, T* pObject, const MethodEntry* pEntry)
{
    if (!pObject)
    {
        // Only an owner's Release leaves an instance that still has its metatable without an
        // object.
        LuaClassLogReleasedObject(T::CLASS_NAME, pEntry->name);
        return 0;
    }
    try
    {
        return (pObject->*pEntry->method)(L);
    }
    catch (const std::exception& error)
    {
        LuaClassLogException(T::CLASS_NAME, pEntry->name, error.what());
    }
    catch (...)
    {
        LuaClassLogException(T::CLASS_NAME, pEntry->name, "unknown exception");
    }
    return 0;
}

template <class T>
int LuaClass<T>::Index(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ms_nClassTableRef);
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 2);
    const Instance* pInstance = static_cast<const Instance*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, pInstance->m_nInstanceTableRef);
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

template <class T>
int LuaClass<T>::NewIndex(lua_State* L)
{
    const Instance* pInstance = static_cast<const Instance*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, pInstance->m_nInstanceTableRef);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_settable(L, -3);
    lua_settop(L, 0);
    return 0;
}

template <class T>
int LuaClass<T>::ToString(lua_State* L)
{
    const Instance* pInstance = static_cast<const Instance*>(lua_touserdata(L, 1));
    char pointer[32];
    snprintf(pointer, sizeof(pointer), "%p", static_cast<void*>(pInstance->m_pObject));
    lua_pushfstring(L, "%s (%s)", T::CLASS_NAME, pointer);
    return 1;
}

template <class T>
int LuaClass<T>::Gc(lua_State* L)
{
    Instance* pInstance = static_cast<Instance*>(lua_touserdata(L, 1));
    luaL_unref(L, LUA_REGISTRYINDEX, pInstance->m_nInstanceTableRef);
    pInstance->m_nInstanceTableRef = LUA_NOREF;
    T* pObject = pInstance->m_pObject;
    pInstance->m_pObject = nullptr;
    if (pInstance->m_ppOwnerLink)
    {
        // The owner keeps the object; it only loses its way back to this instance.
        *pInstance->m_ppOwnerLink = nullptr;
        pInstance->m_ppOwnerLink = nullptr;
        return 0;
    }
    if (pObject)
    {
        try
        {
            delete pObject;
        }
        catch (...)
        {
        }
    }
    return 0;
}
