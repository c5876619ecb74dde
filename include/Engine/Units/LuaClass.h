// The frame that publishes a native class to the units' Lua state: a global class table that
// scripts call to make instances and may extend, native methods called with colon syntax, and
// per-instance field tables. A bound class derives from LuaClass<itself> and supplies
// CLASS_NAME and METHODS, its method table: rows of plain member functions joined to their
// argument texts and stack checks by the typed adapter (Bind, LuaMethod.h), and rows of methods
// written by hand (Method), which take their Lua arguments from the top of the stack themselves.
//
// Lua errors unwind as SEH here, past C++ frames without running their destructors: the frame's
// own functions raise errors only before any object with a destructor is alive, and every call
// into a method catches what the method throws.
#pragma once

#include <Engine/Units/LuaMethod.h>

#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

// Creates the Lua state of the unit scripts, with the libraries the scripts use and the
// random generator seeded; null when no state can be made.
lua_State* InitLuaState();

// The frame's own log lines, kept beside its other texts.
void LuaClassLogMissingClassTable(const char* className);
void LuaClassLogException(const char* className, const char* methodName, const char* what);
void LuaClassLogReleasedObject(const char* className, const char* methodName);

template <class T>
class LuaClass
{
public:
    typedef int (T::*MethodPointer)(lua_State* L);

    // One row of a method table; a row with a null name ends it.
    struct MethodEntry
    {
        const char* name;
        // A method written by hand, which reads, checks and pushes for itself ...
        MethodPointer method;
        // ... or the typed adapter of a plain member function: it takes the function's
        // parameters (the Lua values they stand for), logs a rejected one as bad says, calls
        // the function, pushes its result and makes the stack check.
        int (*adapter)(T& object, lua_State* L, const MethodEntry& entry);
        int parameters;
        LuaBadArgument bad;
        LuaStackCheck check;
    };

    // The rows of a method table, in the order of its Lua methods.
    static constexpr MethodEntry Method(const char* name, MethodPointer method)
    {
        return {name, method, nullptr, 0, {}, {}};
    }
    template <auto F>
    static constexpr MethodEntry Bind(const char* name, const LuaBadArgument& bad = {},
                                      const LuaStackCheck& check = {})
    {
        using Arguments = typename LuaMethodTraits<decltype(F)>::Arguments;
        return {name, nullptr, &LuaClass<T>::template Adapt<F>, LuaWidth<Arguments>(), bad, check};
    }
    template <auto F>
    static constexpr MethodEntry Bind(const char* name, const LuaStackCheck& check)
    {
        return Bind<F>(name, LuaBadArgument{}, check);
    }

    // What a row logs for a rejected argument: one text for every parameter, or one text per
    // parameter (the first for parameter 1).
    static constexpr LuaBadArgument Bad(const char* text, ELuaFailure failure = LUA_RETURNS_NOTHING)
    {
        LuaBadArgument bad;
        bad.m_pText = text;
        bad.m_nTexts = 1;
        bad.m_Failure = failure;
        return bad;
    }
    template <size_t N>
    static constexpr LuaBadArgument BadEach(const char* const (&texts)[N], ELuaFailure failure = LUA_RETURNS_NOTHING)
    {
        LuaBadArgument bad;
        bad.m_ppTexts = texts;
        bad.m_nTexts = static_cast<int>(N);
        bad.m_Failure = failure;
        return bad;
    }
    // The stack check of a row: under the function's name, or with its own message.
    static constexpr LuaStackCheck StackCheck(const char* functionName)
    {
        return {LuaStackCheck::NAMED, functionName};
    }
    static constexpr LuaStackCheck StackCheckBeforeAfter(const char* message)
    {
        return {LuaStackCheck::BEFORE_AFTER, message};
    }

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
    // The line after a bad-argument text that names the object, formatted with ScriptName();
    // a class that has one declares its own.
    static constexpr const char* NAME_LINE = nullptr;
    const char* ScriptName() const { return ""; }

    // The typed adapter called from a method written by hand: a member that another class's
    // table shares, or one with work left after the adapter's frame has gone.
    template <auto F>
    int Call(lua_State* L, const LuaBadArgument& bad = {}, const LuaStackCheck& check = {});
    // Takes values from the top of the stack as the typed adapter does, the last first; for a
    // rejected one logs as bad says and returns false. Nothing with a destructor may live in
    // the caller's frame when one of the values is class-checked.
    template <class... A>
    bool Read(lua_State* L, const LuaBadArgument& bad, A&... values);
    // Runs the row of that name as a script call does, for a method native code calls too
    // (through a member named after it); a name the table lacks throws std::invalid_argument.
    int Invoke(lua_State* L, const char* name);

    static int Dispatch(lua_State* L);
    static int Index(lua_State* L);
    static int NewIndex(lua_State* L);
    static int ToString(lua_State* L);
    static int Gc(lua_State* L);

private:
    template <auto F>
    static int Adapt(T& object, lua_State* L, const MethodEntry& entry);
    void LogBadArgument(const LuaBadArgument& bad, int parameter) const;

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
        if (pEntry->adapter)
            return pEntry->adapter(*pObject, L, *pEntry);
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
template <auto F>
int LuaClass<T>::Adapt(T& object, lua_State* L, const MethodEntry& entry)
{
    return static_cast<LuaClass<T>&>(object).template Call<F>(L, entry.bad, entry.check);
}

template <class T>
template <auto F>
int LuaClass<T>::Call(lua_State* L, const LuaBadArgument& bad, const LuaStackCheck& check)
{
    using Arguments = typename LuaMethodTraits<decltype(F)>::Arguments;
    constexpr auto INDICES = std::make_index_sequence<std::tuple_size_v<Arguments>>();
    static_assert(!LuaMayLeak<Arguments>(INDICES),
                  "a class-checked argument may raise its Lua error: no other argument may have a destructor");
    const int height = lua_gettop(L);
    Arguments values;
    if (const int failed = LuaPopArguments(L, values))
    {
        LogBadArgument(bad, failed);
        return bad.PushFailure(L);
    }
    const int results = LuaInvoke<F>(static_cast<T&>(*this), L, values, INDICES);
    check.Apply(L, height - LuaWidth<Arguments>() + results);
    return results;
}

template <class T>
template <class... A>
bool LuaClass<T>::Read(lua_State* L, const LuaBadArgument& bad, A&... values)
{
    std::tuple<A&...> references(values...);
    const int failed = LuaPopArguments(L, references);
    if (failed)
        LogBadArgument(bad, failed);
    return !failed;
}

template <class T>
int LuaClass<T>::Invoke(lua_State* L, const char* name)
{
    for (const MethodEntry* pEntry = T::METHODS; pEntry->name; ++pEntry)
        if (std::strcmp(pEntry->name, name) == 0)
            return CallMethod(L, static_cast<T*>(this), pEntry);
    throw std::invalid_argument(std::string(T::CLASS_NAME) + " has no method " + name);
}

template <class T>
void LuaClass<T>::LogBadArgument(const LuaBadArgument& bad, int parameter) const
{
    const T& object = static_cast<const T&>(*this);
    LuaLogBadArgument(bad, parameter, T::NAME_LINE, object.ScriptName());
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
