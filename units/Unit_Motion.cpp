#include <Engine/Units/Unit.h>

#include "UnitNotBuilt.h"

float CUnit::SpeedRamp(float position, float length, float maxValue, float minValue, float accelerationDistance,
                       float decelerationDistance)
{
    UNIT_NOT_BUILT();
    return 0;
}

void CUnit::UpdateSpeed()
{
    UNIT_NOT_BUILT();
}

float CUnit::TurnTowards(float targetAngle)
{
    UNIT_NOT_BUILT();
    return 0;
}

float CUnit::TurnTowardsAccelerated(float targetAngle)
{
    UNIT_NOT_BUILT();
    return 0;
}

float CUnit::HeadingToAngle(const D3DXVECTOR3& heading)
{
    UNIT_NOT_BUILT();
    return 0;
}

void CUnit::ApplyTransform(float previousHeight)
{
    UNIT_NOT_BUILT();
}

void CUnit::WriteWorldMatrix()
{
    UNIT_NOT_BUILT();
}

bool CUnit::TurnToPoint(const D3DXVECTOR3& point)
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::TurnToPathStart(const D3DXVECTOR3& target)
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::RotateHeading(float angle)
{
    UNIT_NOT_BUILT();
}

bool CUnit::FindRandomSurfacePosition(D3DXVECTOR3& position)
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::SetAccelerationDistance(float distance)
{
    UNIT_NOT_BUILT();
}

void CUnit::SetDecelerationDistance(float distance)
{
    UNIT_NOT_BUILT();
}

void CUnit::SetUseAcceleration(bool enabled)
{
    UNIT_NOT_BUILT();
}

bool CUnit::SetAccelerationType(const std::string& type)
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::SetPositionFromSurface(bool enabled)
{
    UNIT_NOT_BUILT();
}

void CUnit::SetScale(float scale)
{
    UNIT_NOT_BUILT();
}

int CUnit::LuaSetPosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaForceSetPosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetRandomPosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetPositionFromObject(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetPosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetDirection(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetCurrentMoveSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetMaxSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetMinSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetAccelerationDist(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetDecelerationDist(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUseAcceleration(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetAccelerationType(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetDestSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUseSmoothRotation(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetRotationSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetRotationSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetMaxRotSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetMinRotSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetRotAccelerationDist(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetRotDecelerationDist(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUseRotAcceleration(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetZPosChangeSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetZPosChangeSpeed(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetGetPositionFromSurface(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetRadius(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetRadius(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaTurnToPosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaTurnToObject(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaTurnToUnit(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaTurnToPathDirection(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaTurnToPositionAtOnce(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaTurnByAngle(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUserAngles(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUserAngleX(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUserAngleY(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUserAngleZ(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaIsValidSurfacePosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetRandomSurfacePosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetRandomSurfacePositionEx(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetRandomSurfacePositionCollection(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

