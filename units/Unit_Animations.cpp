#include <Engine/Units/Unit.h>

#include "UnitNotBuilt.h"

void CUnit::UpdateAnimationSet()
{
    UNIT_NOT_BUILT();
}

void CUnit::UpdateSpeedDependentAnimations()
{
    UNIT_NOT_BUILT();
}

void CUnit::UpdateCollisionAnimation()
{
    UNIT_NOT_BUILT();
}

std::string CUnit::NextSetAnimation()
{
    UNIT_NOT_BUILT();
    return {};
}

bool CUnit::AddAnimationToSet(const std::string& name)
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::AddSpeedDependentAnimation(const std::string& name, float baseSpeed)
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::SetUseAnimationSet(bool enabled)
{
    UNIT_NOT_BUILT();
}

void CUnit::SetAnimationSetLoop(bool loop)
{
    UNIT_NOT_BUILT();
}

int CUnit::LuaAddSkeletalAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddMeshAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddMatrixAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaStartUnblockedAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaStartUnblockedAnimationBlending(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaStopAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetAnimationSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetAnimationSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetAnimationLength(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaIsAnimationStarted(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddSpeedDependentAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetCollisionExternalAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaEnableCollisionExtarnalAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUseAnimationSet(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddAnimationToSet(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaClearAnimationSet(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetAnimationSetLoop(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddSetAnimationParameters(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetNumAnimationsInSet(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetNumAnimationsInSetName(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetCurrentSetAnimation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

