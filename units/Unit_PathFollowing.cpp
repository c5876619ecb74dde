#include <Engine/Units/Unit.h>

#include "UnitNotBuilt.h"

void CUnit::FollowPathStep(const D3DXVECTOR3& goal)
{
    UNIT_NOT_BUILT();
}

void CUnit::MoveToStep(const D3DXVECTOR3& goal)
{
    UNIT_NOT_BUILT();
}

void CUnit::FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& destination)
{
    UNIT_NOT_BUILT();
}

void CUnit::StepAlongPath()
{
    UNIT_NOT_BUILT();
}

bool CUnit::BuildPathTo(const D3DXVECTOR3& goal)
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::DetectCollisions()
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::ResolveCollision(float step)
{
    UNIT_NOT_BUILT();
}

bool CUnit::BuildAvoidPath(float step, CUnit* pOther, int side)
{
    UNIT_NOT_BUILT();
    return false;
}

int CUnit::ComputeAvoidSide(const CUnit* pOther)
{
    UNIT_NOT_BUILT();
    return 0;
}

bool CUnit::PushLowerPriority(CUnit* pOther)
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::MoveAside(const D3DXVECTOR3& point)
{
    UNIT_NOT_BUILT();
    return false;
}

CUnit* CUnit::FindUnitToAvoid()
{
    UNIT_NOT_BUILT();
    return nullptr;
}

bool CUnit::IsOncoming(const CUnit* pOther) const
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::SlowDown(float factor)
{
    UNIT_NOT_BUILT();
}

void CUnit::RestoreSpeed()
{
    UNIT_NOT_BUILT();
}

void CUnit::Halt()
{
    UNIT_NOT_BUILT();
}

void CUnit::PushAlong(const D3DXVECTOR3& offset)
{
    UNIT_NOT_BUILT();
}

void CUnit::FollowPoints(const std::vector<D3DXVECTOR3>& points)
{
    UNIT_NOT_BUILT();
}

bool CUnit::JumpToPathPosition(float distance)
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::SetCustomPath(const std::string& name)
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::IsCollisionSwitchOn()
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::SetCollisionSwitchForTesting(bool on)
{
    UNIT_NOT_BUILT();
}

int CUnit::LuaBuildPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaFollowPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaMoveTo(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaFollowRoundPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaFollowRoundPathPos(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaMove(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaOnPosition(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetPathLength(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetPositionOnPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetPositionOnPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetCustomPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetPathLoop(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUseSmoothPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaBuildIntermediatePath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaPushLowerPriorityFromPath(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAllowAvoidingCollisions(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetAllowPriorityWhileResolving(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

