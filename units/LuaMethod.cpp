/*
 * Moves arguments and results between the Lua stack and native code, and logs what went wrong on
 * the way. The pop functions take the topmost value, so a caller reads its arguments from last to
 * first. A refused argument is logged from the texts its LuaBadArgument holds, and the same object
 * pushes the method's failure result. The stack checks only log a wrong height; they don't restore
 * it.
 */
#include <Engine/Units/LuaMethod.h>

#include "ScriptTexts.h"

#include <Engine/Units/LuaObject.h>
#include <Engine/Units/Unit.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

void LuaCheckStackSize(lua_State* L, const char* functionName, int expected)
{
    const int current = lua_gettop(L);
    if (current == expected)
        return;
    LogPrintf(g_Log, ScriptText::STACK_SIZE_ERROR, functionName);
    LogPrintf(g_Log, ScriptText::STACK_SIZE_DETAIL, expected, current);
}

void LuaCheckStackSizeBeforeAfter(lua_State* L, const char* message, int expected)
{
    const int current = lua_gettop(L);
    if (current == expected)
        return;
    // Passed through "%s" so that a percent sign in the message isn't read as a format.
    LogPrintf(g_Log, "%s", message);
    LogPrintf(g_Log, ScriptText::STACK_BEFORE_AFTER, expected, current);
}

bool LuaPopBoolean(lua_State* L, bool& value)
{
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN)
        return false;
    value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool LuaPopUnit(lua_State* L, CUnit*& unit)
{
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TUSERDATA)
        return false;
    // On failure the value stays on the stack and unit keeps its old value.
    CUnit* pUnit = CUnit::Check(L, -1);
    if (!pUnit)
        return false;
    lua_pop(L, 1);
    unit = pUnit;
    return true;
}

bool LuaPopObjectWrapper(lua_State* L, lua_Object*& wrapper)
{
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TUSERDATA)
        return false;
    // True means only that a userdata was popped: the wrapper may still be null when Check refuses
    // it, so callers must test it.
    wrapper = LuaClass<lua_Object>::Check(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaPopSceneObject(lua_State* L, Object*& object)
{
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TUSERDATA)
        return false;
    const lua_Object* pWrapper = LuaClass<lua_Object>::Check(L, -1);
    if (!pWrapper || !pWrapper->GetObject())
        return false;
    lua_pop(L, 1);
    object = pWrapper->GetObject();
    return true;
}

const char* LuaBadArgument::TextFor(int parameter) const
{
    // Parameters count from 1: with three texts, parameter 3 reads index 2, and parameter 4 gives
    // null, which logs nothing.
    if (m_ppTexts)
        return parameter >= 1 && parameter <= m_nTexts ? m_ppTexts[parameter - 1] : nullptr;
    return m_pText;
}

int LuaBadArgument::PushFailure(lua_State* L) const
{
    switch (m_Failure)
    {
    case LUA_RETURNS_NIL:
        lua_pushnil(L);
        return 1;
    case LUA_RETURNS_FALSE:
        lua_pushboolean(L, 0);
        return 1;
    case LUA_RETURNS_ZERO:
        lua_pushnumber(L, 0);
        return 1;
    case LUA_RETURNS_NOTHING:
        break;
    }
    // The return value is the number of results pushed, as a Lua C function must report it.
    return 0;
}

void LuaLogBadArgument(const LuaBadArgument& bad, int parameter, const char* ownerLine, const char* ownerName)
{
    const char* text = bad.TextFor(parameter);
    if (!text)
        return;
    // The texts say "%d" for the parameter's number or nothing (the method tables' test checks).
    LogPrintf(g_Log, text, parameter);
    // The argument's own name line takes precedence over the owner's.
    const char* line = bad.m_pNameLine ? bad.m_pNameLine : ownerLine;
    if (bad.m_bNameLine && line)
        LogPrintf(g_Log, line, ownerName);
}

void LuaStackCheck::Apply(lua_State* L, int expected) const
{
    switch (m_Form)
    {
    case NAMED:
        LuaCheckStackSize(L, m_pText, expected);
        break;
    case BEFORE_AFTER:
        LuaCheckStackSizeBeforeAfter(L, m_pText, expected);
        break;
    case NONE:
        break;
    }
}

int LuaPushResult(lua_State* L, const D3DXVECTOR3& value)
{
    PushLuaVector(L, value.x, value.y, value.z);
    return 1;
}
