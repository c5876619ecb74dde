// The typed side of the units' bound methods: how a parameter of each C++ type is taken from the
// top of the stack, how a result of each type is pushed, what a rejected argument logs and
// leaves, and the stack-height check at exit. LuaClass<T>::Bind joins them into one row of a
// method table, so that a script method is a plain member function and its row says the rest.
//
// A class-checked argument (a unit, an object wrapper) raises the Lua argument error for a
// userdata of another class. Lua errors skip the destructors of the C++ frames they unwind, so a
// call that takes such an argument may not hold a value with a destructor (checked at compile
// time).
#pragma once

#include <Engine/Utils/LuaStack.h>

#include <d3dx9math.h>
#include <lua.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

class CUnit;
class Object;
class lua_Object;

// The stack-height check of the bound methods: logs the two lines when the height is not the
// expected one (only reports).
void LuaCheckStackSize(lua_State* L, const char* functionName, int expected);
// The other wording of that check: the method's own message, then the expected ("before")
// and the current ("after") height.
void LuaCheckStackSizeBeforeAfter(lua_State* L, const char* message, int expected);

// A boolean argument: accepted only when the top value is a boolean, which is then removed.
bool LuaPopBoolean(lua_State* L, bool& value);
// A unit argument: false (nothing removed) when the top value is no userdata or is the Lua
// object of a deleted unit; raises the Lua argument error for a userdata of another class.
bool LuaPopUnit(lua_State* L, CUnit*& unit);
// An object-wrapper argument: false (nothing removed) when the top value is no userdata; raises
// the Lua argument error for a userdata of another class (the geometry wrapper included). The
// wrapper may hold no object.
bool LuaPopObjectWrapper(lua_State* L, lua_Object*& wrapper);
// The object of an object-wrapper argument: as above, and false too for a wrapper without one.
bool LuaPopSceneObject(lua_State* L, Object*& object);

// What a method returns after a rejected argument.
enum ELuaFailure
{
    LUA_RETURNS_NOTHING,
    LUA_RETURNS_NIL,
    LUA_RETURNS_FALSE,
    LUA_RETURNS_ZERO,
};

// What a rejected argument logs: the text for the failing parameter, formatted with that
// parameter's number (so a text may say "%d" and nothing else), then the line that names the
// object (the class's own, another, or none). Without a text nothing is logged.
struct LuaBadArgument
{
    // One text for every parameter, or one per parameter (the first for parameter 1).
    const char* m_pText = nullptr;
    const char* const* m_ppTexts = nullptr;
    int m_nTexts = 0;
    ELuaFailure m_Failure = LUA_RETURNS_NOTHING;
    bool m_bNameLine = true;
    // Null: the class's own name line.
    const char* m_pNameLine = nullptr;

    constexpr LuaBadArgument WithoutNameLine() const
    {
        LuaBadArgument bad = *this;
        bad.m_bNameLine = false;
        return bad;
    }
    constexpr LuaBadArgument WithNameLine(const char* format) const
    {
        LuaBadArgument bad = *this;
        bad.m_pNameLine = format;
        return bad;
    }
    // Null when nothing is to be logged for the parameter.
    const char* TextFor(int parameter) const;
    // Pushes the failure result; returns the result count.
    int PushFailure(lua_State* L) const;
};

// Logs the text of the rejected parameter and the name line: the row's own, else the owner's
// (owner line formatted with the owner's name; null for a class without one).
void LuaLogBadArgument(const LuaBadArgument& bad, int parameter, const char* ownerLine, const char* ownerName);

// The stack-height check a method makes at its exit, if any: named after the function
// (LuaCheckStackSize) or with its own message (LuaCheckStackSizeBeforeAfter).
struct LuaStackCheck
{
    enum EForm
    {
        NONE,
        NAMED,
        BEFORE_AFTER,
    };
    EForm m_Form = NONE;
    const char* m_pText = nullptr;

    void Apply(lua_State* L, int expected) const;
};

// The result of a method that pushes its results itself: how many it pushed.
struct LuaPushed
{
    int m_nCount;
};

// The results by type: one value each; an empty optional pushes nil.
inline int LuaPushResult(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}
inline int LuaPushResult(lua_State* L, float value)
{
    lua_pushnumber(L, value);
    return 1;
}
inline int LuaPushResult(lua_State* L, int value)
{
    lua_pushnumber(L, value);
    return 1;
}
// Copies the text up to its first zero character.
inline int LuaPushResult(lua_State* L, const std::string& value)
{
    lua_pushstring(L, value.c_str());
    return 1;
}
// A pointer would pass for a boolean.
int LuaPushResult(lua_State* L, const char* value) = delete;
// A new {x, y, z} table with the script global "Vector" as its metatable.
int LuaPushResult(lua_State* L, const D3DXVECTOR3& value);
inline int LuaPushResult(lua_State*, LuaPushed pushed)
{
    return pushed.m_nCount;
}
template <class R>
int LuaPushResult(lua_State* L, const std::optional<R>& value)
{
    if (!value)
    {
        lua_pushnil(L);
        return 1;
    }
    return LuaPushResult(L, *value);
}

// The parameters by type. Pop takes the argument from the top and returns 0, or, when the
// argument is rejected, the position (from 1) of the value within it that failed; WIDTH is the
// number of Lua values the argument takes; RAISES marks the class-checked ones. A parameter type
// without a reader does not compile.
template <class A>
struct LuaArgument;

template <>
struct LuaArgument<float>
{
    static constexpr int WIDTH = 1;
    static constexpr bool RAISES = false;
    static int Pop(lua_State* L, float& value) { return LuaPopNumber(L, value) ? 0 : 1; }
};

template <>
struct LuaArgument<bool>
{
    static constexpr int WIDTH = 1;
    static constexpr bool RAISES = false;
    static int Pop(lua_State* L, bool& value) { return LuaPopBoolean(L, value) ? 0 : 1; }
};

// A string or a number, read as its text.
template <>
struct LuaArgument<std::string>
{
    static constexpr int WIDTH = 1;
    static constexpr bool RAISES = false;
    static int Pop(lua_State* L, std::string& value) { return LuaPopString(L, -1, value) ? 0 : 1; }
};

// Three numbers x, y, z: z comes first off the stack.
template <>
struct LuaArgument<D3DXVECTOR3>
{
    static constexpr int WIDTH = 3;
    static constexpr bool RAISES = false;
    static int Pop(lua_State* L, D3DXVECTOR3& value)
    {
        if (!LuaPopNumber(L, value.z))
            return 3;
        if (!LuaPopNumber(L, value.y))
            return 2;
        return LuaPopNumber(L, value.x) ? 0 : 1;
    }
};

// A unit that has not been deleted.
template <>
struct LuaArgument<const CUnit*>
{
    static constexpr int WIDTH = 1;
    static constexpr bool RAISES = true;
    static int Pop(lua_State* L, const CUnit*& value)
    {
        CUnit* pUnit = nullptr;
        const bool taken = LuaPopUnit(L, pUnit);
        value = pUnit;
        return taken ? 0 : 1;
    }
};

// The object of a wrapper that holds one.
template <>
struct LuaArgument<Object*>
{
    static constexpr int WIDTH = 1;
    static constexpr bool RAISES = true;
    static int Pop(lua_State* L, Object*& value) { return LuaPopSceneObject(L, value) ? 0 : 1; }
};

// The wrapper itself, with or without an object.
template <>
struct LuaArgument<lua_Object*>
{
    static constexpr int WIDTH = 1;
    static constexpr bool RAISES = true;
    static int Pop(lua_State* L, lua_Object*& value) { return LuaPopObjectWrapper(L, value) ? 0 : 1; }
};

// The parameter list of a member function as the adapter sees it: a leading lua_State* receives
// the state and is no Lua argument.
template <class M>
struct LuaMethodTraits;

template <class C, class R, class... A>
struct LuaMethodTraits<R (C::*)(A...)>
{
    using Result = R;
    using Arguments = std::tuple<std::decay_t<A>...>;
    static constexpr bool TAKES_STATE = false;
};

template <class C, class R, class... A>
struct LuaMethodTraits<R (C::*)(A...) const> : LuaMethodTraits<R (C::*)(A...)>
{
};

template <class C, class R, class... A>
struct LuaMethodTraits<R (C::*)(lua_State*, A...)>
{
    using Result = R;
    using Arguments = std::tuple<std::decay_t<A>...>;
    static constexpr bool TAKES_STATE = true;
};

template <class C, class R, class... A>
struct LuaMethodTraits<R (C::*)(lua_State*, A...) const> : LuaMethodTraits<R (C::*)(lua_State*, A...)>
{
};

template <size_t K, class Tuple>
using LuaElement = std::decay_t<std::tuple_element_t<K, Tuple>>;

// How many Lua values the first sizeof...(I) arguments take.
template <class Tuple, size_t... I>
constexpr int LuaWidthOf(std::index_sequence<I...>)
{
    return (0 + ... + LuaArgument<LuaElement<I, Tuple>>::WIDTH);
}

template <class Tuple>
constexpr int LuaWidth()
{
    return LuaWidthOf<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

// Whether reading the arguments may raise a Lua error while a value with a destructor lives.
template <class Tuple, size_t... I>
constexpr bool LuaMayLeak(std::index_sequence<I...>)
{
    const bool raises = (false || ... || LuaArgument<LuaElement<I, Tuple>>::RAISES);
    const bool trivial = (true && ... && std::is_trivially_destructible_v<LuaElement<I, Tuple>>);
    return raises && !trivial;
}

template <size_t K, class Tuple>
int LuaPopArgument(lua_State* L, Tuple& values)
{
    const int position = LuaArgument<LuaElement<K, Tuple>>::Pop(L, std::get<K>(values));
    if (!position)
        return 0;
    // The argument's first Lua parameter: one after the values of the arguments before it.
    return LuaWidthOf<Tuple>(std::make_index_sequence<K>()) + position;
}

// Takes the arguments from the top of the stack, the last first. Returns 0 when all were taken,
// else the number of the parameter that failed; the arguments taken before it stay removed, the
// failing one and those below it stay on the stack.
template <class Tuple, size_t... I>
int LuaPopArguments([[maybe_unused]] lua_State* L, [[maybe_unused]] Tuple& values, std::index_sequence<I...>)
{
    constexpr size_t COUNT = sizeof...(I);
    int failed = 0;
    ((failed = failed ? failed : LuaPopArgument<COUNT - 1 - I>(L, values)), ...);
    return failed;
}

template <class Tuple>
int LuaPopArguments(lua_State* L, Tuple& values)
{
    return LuaPopArguments(L, values, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

// Calls the member function with the arguments (and the state, when it takes it) and pushes
// its result; returns the result count.
template <auto F, class C, class Tuple, size_t... I>
int LuaInvoke(C& object, [[maybe_unused]] lua_State* L, [[maybe_unused]] Tuple& values, std::index_sequence<I...>)
{
    using Traits = LuaMethodTraits<decltype(F)>;
    if constexpr (std::is_void_v<typename Traits::Result>)
    {
        if constexpr (Traits::TAKES_STATE)
            (object.*F)(L, std::get<I>(values)...);
        else
            (object.*F)(std::get<I>(values)...);
        return 0;
    }
    else if constexpr (Traits::TAKES_STATE)
        return LuaPushResult(L, (object.*F)(L, std::get<I>(values)...));
    else
        return LuaPushResult(L, (object.*F)(std::get<I>(values)...));
}
