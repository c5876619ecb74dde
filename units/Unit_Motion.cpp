// How a unit moves and turns whatever path it follows: the two speed models, the smooth and the
// accelerated rotation step, the transform written to the root dummy after every move, the
// turning and placement operations and their Lua methods.
#include <Engine/Units/Unit.h>

#include "ScriptTexts.h"

#include <Engine/Scene/Object.h>
#include <Engine/Units/LuaObject.h>
#include <Engine/Units/RegularNet.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaStack.h>
#include <Engine/Utils/Random.h>
#include <Engine/Utils/SingleFloat.h>

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace
{
const float MIN_SPEED_DISTANCE = 0.1f;
const int RANDOM_POSITION_TRIES = 10;
const int RANDOM_SURFACE_TRIES = 5;

// Numbers from the top of the stack down: values[count - 1] first. Returns the 1-based index of
// the first argument that is no number, 0 when all were read.
int PopNumbers(lua_State* L, float* values, int count)
{
    for (int i = count - 1; i >= 0; --i)
        if (!LuaPopNumber(L, values[i]))
            return i + 1;
    return 0;
}

// Into [0, 2π) by at most one subtraction and one addition.
float WrapOnce(float angle)
{
    if (angle > TWO_PI)
        angle -= TWO_PI;
    if (angle < 0)
        angle += TWO_PI;
    return angle;
}

bool CUnitOccupied(const UnitManager* pManager, const D3DXVECTOR3& point, const CUnit* pUnit)
{
    return pManager && pManager->IsPositionOccupied(point, pUnit);
}

D3DXVECTOR3 FlatNormalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 flat(v.x, v.y, 0);
    D3DXVec3Normalize(&flat, &flat);
    return flat;
}
}

// ---- Speed ----

float CUnit::SpeedRamp(float position, float length, float maxValue, float minValue, float accelerationDistance,
                       float decelerationDistance)
{
    float accelerationEnd = accelerationDistance;
    float decelerationLength = decelerationDistance;
    if (!(length > accelerationDistance + decelerationDistance))
    {
        accelerationEnd = accelerationDistance * length / (accelerationDistance + decelerationDistance);
        decelerationLength = length - accelerationEnd;
    }
    float value = maxValue;
    if (position < accelerationEnd)
        value = minValue + (maxValue - minValue) * position / accelerationDistance;
    const float remaining = length - position;
    if (remaining < decelerationLength)
        value = minValue + (maxValue - minValue) * remaining / decelerationDistance;
    return value;
}

void CUnit::UpdateSpeed()
{
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    if (m_nAccelerationType == ACCELERATION_AUTOMATIC)
    {
        m_fSpeed = SpeedRamp(m_fPathDistance, m_Path.GetLength(), m_fMaxSpeed, m_fMinSpeed, m_fAccelerationDistance,
                             m_fDecelerationDistance);
        return;
    }
    if (m_nAccelerationType != ACCELERATION_MANUAL || m_fSpeed == m_fDestinationSpeed)
        return;
    // The constant acceleration that carries the unit from the min to the max speed over the
    // acceleration distance (or back over the deceleration distance).
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    const float span = (m_fMaxSpeed - m_fMinSpeed) * (m_fMaxSpeed - m_fMinSpeed) * 0.5f;
    if (m_fSpeed < m_fDestinationSpeed)
        m_fSpeed =
            std::min(m_fDestinationSpeed, SingleFloat(m_fSpeed + std::fabs(dt * span / m_fAccelerationDistance)));
    else
        m_fSpeed =
            std::max(m_fDestinationSpeed, SingleFloat(m_fSpeed - std::fabs(dt * span / m_fDecelerationDistance)));
}

void CUnit::SetAccelerationDistance(float distance)
{
    m_fAccelerationDistance = distance < MIN_SPEED_DISTANCE ? MIN_SPEED_DISTANCE : distance;
}

void CUnit::SetDecelerationDistance(float distance)
{
    m_fDecelerationDistance = distance < MIN_SPEED_DISTANCE ? MIN_SPEED_DISTANCE : distance;
}

void CUnit::SetUseAcceleration(bool enabled)
{
    if (m_bUseAcceleration && !enabled)
        m_fSpeed = m_fMaxSpeed;
    m_bUseAcceleration = enabled;
}

bool CUnit::SetAccelerationType(const std::string& type)
{
    if (type == "Automatic")
        m_nAccelerationType = ACCELERATION_AUTOMATIC;
    else if (type == "Manual")
        m_nAccelerationType = ACCELERATION_MANUAL;
    else
    {
        LogPrintf(g_Log, ScriptText::ACCELERATION_TYPE_BAD_TEXT);
        return false;
    }
    return true;
}

// ---- Turning ----

float CUnit::HeadingToAngle(const D3DXVECTOR3& heading)
{
    float yaw = 0;
    DirectionToYawPitch(heading, &yaw, nullptr);
    float angle = SingleFloat(yaw + HALF_PI);
    if (angle < 0)
        angle = SingleFloat(angle + TWO_PI);
    return angle;
}

float CUnit::TurnTowards(float targetAngle)
{
    if (!m_bSmoothRotation)
    {
        m_fAngle = targetAngle;
        return targetAngle;
    }
    float omega = m_fRotationSpeed;
    if (m_bUseAcceleration && m_bUseRotationAcceleration)
        omega = m_fMinRotationSpeed +
                (m_fMaxRotationSpeed - m_fMinRotationSpeed) * (m_fSpeed - m_fMinSpeed) / (m_fMaxSpeed - m_fMinSpeed);
    if (m_fAngle == FLT_MAX)
        m_fAngle = targetAngle;
    float angle = SingleFloat(WrapOnce(m_fAngle));
    const float target = SingleFloat(WrapOnce(targetAngle));
    const float step = SingleFloat(static_cast<float>(m_Clock.GetElapsedTime()) * omega);
    // The difference of the absolute values, as the turning has always measured it.
    const float difference = SingleFloat(std::fabs(std::fabs(target) - std::fabs(angle)));
    if (step >= difference || step >= std::fabs(TWO_PI - difference))
    {
        m_fAngle = target;
        return target;
    }
    if (angle > target)
    {
        if (angle - target >= D3DX_PI)
            angle += step; // the shorter way, over 2π
        else
        {
            angle -= step;
            if (angle < target)
                angle = target;
        }
    }
    else if (target > angle)
    {
        if (target - angle >= D3DX_PI)
            angle -= step; // the shorter way, under 0
        else
        {
            angle += step;
            if (angle > target)
                angle = target;
        }
    }
    m_fAngle = SingleFloat(angle);
    return m_fAngle;
}

float CUnit::TurnTowardsAccelerated(float targetAngle)
{
    if (!m_bUseRotationAcceleration)
        return TurnTowards(targetAngle);
    if (m_fAngle == FLT_MAX)
        m_fAngle = targetAngle;
    float angle = SingleFloat(WrapOnce(m_fAngle));
    const float target = SingleFloat(WrapOnce(targetAngle));
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    if (SingleFloat(dt * m_fRotationSpeed) >= std::fabs(target - angle))
    {
        m_fAngle = target;
        return target;
    }

    // The angle the turn started from.
    const float x = m_vRotationStartDirection.x;
    const float y = m_vRotationStartDirection.y;
    const float sine = std::asin(y / std::sqrt(x * x + y * y));
    float start = HALF_PI;
    if (!std::isnan(sine))
    {
        const float a = x < 0 ? D3DX_PI - sine : sine;
        start = a < -HALF_PI ? a + 5 * HALF_PI : a + HALF_PI;
    }

    float total = 0;
    float position = 0;
    if (start > target)
    {
        if (start - target < D3DX_PI)
        {
            total = start - target;
            position = angle - target;
        }
        else
        {
            total = TWO_PI - (start - target);
            position = WrapOnce(angle - start);
        }
    }
    else if (target - start < D3DX_PI)
    {
        total = target - start;
        position = angle - start;
    }
    else
    {
        total = TWO_PI - (target - start);
        position = WrapOnce(angle - target);
    }
    const float omega = std::fabs(SpeedRamp(position, total, m_fMaxRotationSpeed, m_fMinRotationSpeed,
                                            m_fRotationAccelerationAngle, m_fRotationDecelerationAngle));
    const float step = SingleFloat(dt * omega);
    const float difference = SingleFloat(std::fabs(std::fabs(target) - std::fabs(angle)));
    if (step >= difference)
    {
        m_fAngle = target;
        return target;
    }
    if (angle > target)
    {
        if (angle - target >= D3DX_PI)
            angle += step;
        else
        {
            angle -= step;
            if (angle < target)
                angle = target;
        }
    }
    else if (target > angle)
    {
        if (target - angle >= D3DX_PI)
            angle -= step;
        else
        {
            angle += step;
            if (angle > target)
                angle = target;
        }
    }
    m_fAngle = SingleFloat(angle);
    return m_fAngle;
}

void CUnit::RotateHeading(float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVec3TransformNormal(&m_vHeading, &m_vHeading, &rotation);
    D3DXVec3Normalize(&m_vHeading, &m_vHeading);
}

// ---- The transform ----

void CUnit::WriteWorldMatrix()
{
    D3DXMATRIX user, turn, scaling, translation;
    D3DXMatrixRotationYawPitchRoll(&user, m_vUserAngles.y, m_vUserAngles.x, m_vUserAngles.z);
    D3DXMatrixRotationZ(&turn, m_fAngle);
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    const D3DXMATRIX world = scaling * (user * turn) * translation;
    if (m_pRootDummy)
        m_pRootDummy->SetLocalMatrix(world);
}

void CUnit::ApplyTransform(float previousHeight)
{
    if (m_bPositionFromSurface && m_pSurface)
    {
        D3DXVECTOR3 ground = m_vPosition;
        if (m_pSurface->GetHeight(m_vPosition.x, m_vPosition.y, ground))
            m_vPosition.z = ground.z;
    }
    D3DXVec3Normalize(&m_vHeading, &m_vHeading);
    // Movement always uses the plain rotation step.
    TurnTowards(HeadingToAngle(m_vHeading));
    if (m_bPositionFromSurface)
    {
        // The height follows the surface at most Z change speed per second.
        const float step = SingleFloat(static_cast<float>(m_Clock.GetElapsedTime()) * m_fZChangeSpeed);
        if (m_vPosition.z - previousHeight > step)
            m_vPosition.z = previousHeight + step;
        else if (previousHeight - m_vPosition.z > step)
            m_vPosition.z = previousHeight - step;
    }
    WriteWorldMatrix();
}

bool CUnit::TurnToPoint(const D3DXVECTOR3& point)
{
    if (point == m_vPosition)
        return true;
    if (IsUnset(m_vRotationStartDirection))
        m_vRotationStartDirection = FlatNormalized(m_vHeading);
    m_vHeading = FlatNormalized(point - m_vPosition);
    const float target = HeadingToAngle(m_vHeading);
    const bool done = SingleFloat(TurnTowardsAccelerated(target)) == target;
    if (done)
        m_vRotationStartDirection = UNSET;
    WriteWorldMatrix();
    return done;
}

bool CUnit::TurnToPathStart(const D3DXVECTOR3& target)
{
    if (target.x != m_vTarget.x || target.y != m_vTarget.y)
    {
        m_vTarget = target;
        m_pTargetNode = m_pSurface ? m_pSurface->GetNodeNearPoint(target.x, target.y) : nullptr;
        m_bArrived = false;
        if (!m_Path.BuildPathToPosition(m_vPosition, target.x, target.y))
        {
            m_vTarget = UNSET;
            return true;
        }
        m_nState = STATE_MOVING;
    }
    float distance = 1;
    D3DXVECTOR3 point;
    if (m_Path.GetPosition(distance, point))
        m_vHeading = FlatNormalized(m_Path.GetDirection());
    if (IsUnset(m_vRotationStartDirection))
        m_vRotationStartDirection = FlatNormalized(m_vHeading);
    const float angle = HeadingToAngle(m_vHeading);
    const bool done = SingleFloat(TurnTowardsAccelerated(angle)) == angle;
    if (done)
        m_vRotationStartDirection = UNSET;
    WriteWorldMatrix();
    return done;
}

// ---- Placement ----

bool CUnit::FindRandomSurfacePosition(D3DXVECTOR3& position)
{
    for (int i = 0; i < RANDOM_SURFACE_TRIES; ++i)
    {
        if (!m_pSurface || !m_pSurface->IsInitialized())
            continue;
        const NetNode* pNode = m_pSurface->GetNet().GetRandomNode();
        if (!pNode)
            continue;
        D3DXVECTOR3 candidate = pNode->m_vPosition;
        if (CUnitOccupied(m_pUnitManager, candidate, this))
            continue;
        if (!m_bPositionFromSurface || m_pSurface->GetHeight(candidate.x, candidate.y, candidate))
        {
            position = candidate;
            return true;
        }
    }
    return false;
}

void CUnit::SetPositionFromSurface(bool enabled)
{
    m_bPositionFromSurface = enabled;
    m_Path.SetFollowSurface(enabled);
}

void CUnit::SetScale(float scale)
{
    m_fScale = scale;
    ApplyTransform(m_vPosition.z);
}

// ---- Lua methods ----

int CUnit::LuaSetPosition(lua_State* L)
{
    float xyz[3];
    if (PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, ScriptText::SET_POSITION_BAD_ARGS);
        LogUnitName();
        return 0;
    }
    D3DXVECTOR3 point(xyz[0], xyz[1], xyz[2]);
    if (CUnitOccupied(m_pUnitManager, point, this))
    {
        LogPrintf(g_Log, ScriptText::SET_POSITION_OCCUPIED);
        LogUnitName();
        return 0;
    }
    if (m_bPositionFromSurface && !(m_pSurface && m_pSurface->GetHeight(point.x, point.y, point)))
    {
        LogPrintf(g_Log, ScriptText::SET_POSITION_OFF_SURFACE);
        LogUnitName();
        return 0;
    }
    m_vPosition = point;
    ApplyTransform(point.z);
    return 0;
}

int CUnit::LuaForceSetPosition(lua_State* L)
{
    const int height = lua_gettop(L);
    float xyz[3];
    if (PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, ScriptText::FORCE_SET_POSITION_BAD);
        LogUnitName();
        return 0;
    }
    D3DXVECTOR3 point(xyz[0], xyz[1], xyz[2]);
    if (m_bPositionFromSurface && m_pSurface)
    {
        D3DXVECTOR3 ground = point;
        if (m_pSurface->GetHeight(point.x, point.y, ground))
            point = ground;
    }
    m_vPosition = point;
    ApplyTransform(point.z);
    LuaCheckStackSize(L, "CUnit::ForceSetPosition", height - 3);
    return 0;
}

int CUnit::LuaSetRandomPosition(lua_State* L)
{
    const int height = lua_gettop(L);
    float values[4];
    if (const int bad = PopNumbers(L, values, 4))
    {
        LogPrintf(g_Log, ScriptText::SET_RANDOM_POSITION_BAD, bad);
        LogUnitName();
        lua_pushboolean(L, 0);
        return 1;
    }
    const float radius = values[3];
    bool placed = false;
    for (int i = 0; i < RANDOM_POSITION_TRIES && !placed; ++i)
    {
        const float theta = RandomFloat(0, TWO_PI);
        D3DXVECTOR3 candidate(values[0] + radius * std::cos(theta), values[1] + radius * std::sin(theta), values[2]);
        if (CUnitOccupied(m_pUnitManager, candidate, this))
            continue;
        if (m_bPositionFromSurface && !(m_pSurface && m_pSurface->GetHeight(candidate.x, candidate.y, candidate)))
            continue;
        m_vPosition = candidate;
        ApplyTransform(candidate.z);
        placed = true;
    }
    lua_pushboolean(L, placed);
    LuaCheckStackSize(L, "Unit::SetRandomPosition", height - 4 + 1);
    return 1;
}

int CUnit::LuaSetPositionFromObject(lua_State* L)
{
    // The class check first: a wrong argument raises its Lua error before anything lives here.
    const int height = lua_gettop(L);
    lua_Object* pWrapper = lua_Object::Check(L, height > 0 ? -1 : 1);
    lua_pop(L, 1);
    Object* pObject = pWrapper ? pWrapper->GetObject() : nullptr;
    if (pObject)
    {
        const D3DXMATRIX& world = pObject->GetWorldMatrix();
        m_vPosition = D3DXVECTOR3(world._41, world._42, world._43);
        // The object's turn about the vertical axis, as its wrapper's Euler angles give it.
        const float tilt = std::asin(world._13);
        const float turn = std::atan2(world._21, world._22);
        const float yaw = tilt < HALF_PI ? -turn : turn;
        m_vHeading = D3DXVECTOR3(1, 0, 0);
        RotateHeading(yaw - HALF_PI);
        const bool smooth = m_bSmoothRotation;
        m_bSmoothRotation = false;
        ApplyTransform(m_vPosition.z);
        m_bSmoothRotation = smooth;
    }
    LuaCheckStackSize(L, "lua_Object::SetPositionFromObject", height - 1);
    return 0;
}

int CUnit::LuaGetPosition(lua_State* L)
{
    PushVector(L, m_vPosition);
    return 1;
}

int CUnit::LuaGetDirection(lua_State* L)
{
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_vHeading);
    PushVector(L, direction);
    return 1;
}

int CUnit::LuaSetSpeed(lua_State* L)
{
    float speed = 0;
    if (!LuaPopNumber(L, speed))
    {
        LogPrintf(g_Log, ScriptText::SET_SPEED_BAD);
        LogUnitName();
        return 0;
    }
    m_fSpeed = speed;
    return 0;
}

int CUnit::LuaGetSpeed(lua_State* L)
{
    lua_pushnumber(L, m_fSpeed);
    return 1;
}

int CUnit::LuaGetCurrentMoveSpeed(lua_State* L)
{
    lua_pushnumber(L, m_fSpeed);
    return 1;
}

namespace
{
// The setters of one number that share a message naming the method.
int SetMotionNumber(CUnit& unit, lua_State* L, const char* methodName, void (CUnit::*setter)(float))
{
    const int height = lua_gettop(L);
    float value = 0;
    if (!LuaPopNumber(L, value))
    {
        LogPrintf(g_Log, ScriptText::MOTION_NUMBER_BAD, methodName);
        unit.LogUnitName();
        return 0;
    }
    (unit.*setter)(value);
    char name[64];
    snprintf(name, sizeof(name), "CUnit::%s", methodName);
    LuaCheckStackSize(L, name, height - 1);
    return 0;
}
}

int CUnit::LuaSetMaxSpeed(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetMaxSpeed", &CUnit::SetMaxSpeed);
}

int CUnit::LuaSetMinSpeed(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetMinSpeed", &CUnit::SetMinSpeed);
}

int CUnit::LuaSetAccelerationDist(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetAccelerationDist", &CUnit::SetAccelerationDistance);
}

int CUnit::LuaSetDecelerationDist(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetDecelerationDist", &CUnit::SetDecelerationDistance);
}

int CUnit::LuaSetUseAcceleration(lua_State* L)
{
    const int height = lua_gettop(L);
    bool enabled = false;
    if (!LuaPopBoolean(L, enabled))
    {
        LogPrintf(g_Log, ScriptText::USE_ACCELERATION_BAD);
        LogUnitName();
        return 0;
    }
    SetUseAcceleration(enabled);
    LuaCheckStackSize(L, "CUnit::SetUseAcceleration", height - 1);
    return 0;
}

int CUnit::LuaSetAccelerationType(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string type;
    if (!LuaPopString(L, -1, type))
    {
        LogPrintf(g_Log, ScriptText::ACCELERATION_TYPE_BAD_ARG);
        LogUnitName();
        return 0;
    }
    SetAccelerationType(type);
    LuaCheckStackSize(L, "CUnit::SetAccelerationType", height - 1);
    return 0;
}

int CUnit::LuaSetDestSpeed(lua_State* L)
{
    const int height = lua_gettop(L);
    float speed = 0;
    if (!LuaPopNumber(L, speed))
    {
        LogPrintf(g_Log, ScriptText::DEST_SPEED_BAD);
        LogUnitName();
        return 0;
    }
    m_fDestinationSpeed = speed;
    LuaCheckStackSize(L, "CUnit::SetDestSpeed", height - 1);
    return 0;
}

int CUnit::LuaSetUseSmoothRotation(lua_State* L)
{
    const int height = lua_gettop(L);
    bool enabled = false;
    if (!LuaPopBoolean(L, enabled))
    {
        LogPrintf(g_Log, ScriptText::SMOOTH_ROTATION_BAD);
        LogUnitName();
        return 0;
    }
    m_bSmoothRotation = enabled;
    LuaCheckStackSize(L, "CUnit::SetUseSmoothRotation", height - 1);
    return 0;
}

int CUnit::LuaSetRotationSpeed(lua_State* L)
{
    float degrees = 0;
    if (!LuaPopNumber(L, degrees))
    {
        LogPrintf(g_Log, ScriptText::ROTATION_SPEED_BAD);
        LogUnitName();
        return 0;
    }
    m_fRotationSpeed = degrees * SCRIPT_DEGREES_TO_RADIANS;
    return 0;
}

int CUnit::LuaGetRotationSpeed(lua_State* L)
{
    lua_pushnumber(L, m_fRotationSpeed * RADIANS_TO_DEGREES);
    return 1;
}

int CUnit::LuaSetMaxRotSpeed(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetMaxRotSpeed", &CUnit::SetMaxRotationSpeed);
}

int CUnit::LuaSetMinRotSpeed(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetMinRotSpeed", &CUnit::SetMinRotationSpeed);
}

int CUnit::LuaSetRotAccelerationDist(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetRotAccelerationDist", &CUnit::SetRotationAccelerationAngle);
}

int CUnit::LuaSetRotDecelerationDist(lua_State* L)
{
    return SetMotionNumber(*this, L, "SetRotDecelerationDist", &CUnit::SetRotationDecelerationAngle);
}

int CUnit::LuaSetUseRotAcceleration(lua_State* L)
{
    const int height = lua_gettop(L);
    bool enabled = false;
    if (!LuaPopBoolean(L, enabled))
    {
        LogPrintf(g_Log, ScriptText::USE_ROT_ACCELERATION_BAD);
        LogUnitName();
        return 0;
    }
    m_bUseRotationAcceleration = enabled;
    LuaCheckStackSize(L, "CUnit::SetUseRotAcceleration", height - 1);
    return 0;
}

int CUnit::LuaSetZPosChangeSpeed(lua_State* L)
{
    float speed = 0;
    if (!LuaPopNumber(L, speed))
    {
        LogPrintf(g_Log, ScriptText::Z_CHANGE_SPEED_BAD);
        LogUnitName();
        return 0;
    }
    if (speed < 0)
    {
        LogPrintf(g_Log, ScriptText::Z_CHANGE_SPEED_NEGATIVE);
        return 0;
    }
    m_fZChangeSpeed = speed;
    return 0;
}

int CUnit::LuaGetZPosChangeSpeed(lua_State* L)
{
    lua_pushnumber(L, m_fZChangeSpeed);
    return 1;
}

int CUnit::LuaSetGetPositionFromSurface(lua_State* L)
{
    bool enabled = false;
    if (!LuaPopBoolean(L, enabled))
    {
        LogPrintf(g_Log, ScriptText::POSITION_FROM_SURFACE_BAD);
        LogUnitName();
        return 0;
    }
    SetPositionFromSurface(enabled);
    return 0;
}

int CUnit::LuaGetRadius(lua_State* L)
{
    lua_pushnumber(L, m_fRadius);
    return 1;
}

int CUnit::LuaSetRadius(lua_State* L)
{
    float radius = 0;
    if (!LuaPopNumber(L, radius))
    {
        LogPrintf(g_Log, ScriptText::SET_RADIUS_BAD);
        LogUnitName();
        return 0;
    }
    m_fRadius = radius;
    return 0;
}

int CUnit::LuaTurnToPosition(lua_State* L)
{
    const int height = lua_gettop(L);
    float xyz[3];
    if (PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, ScriptText::TURN_TO_POSITION_BAD);
        LogUnitName();
        return 0;
    }
    lua_pushboolean(L, TurnToPoint(D3DXVECTOR3(xyz[0], xyz[1], xyz[2])));
    LuaCheckStackSizeBeforeAfter(L, ScriptText::TURN_TO_POSITION_STACK, height - 3 + 1);
    return 1;
}

int CUnit::LuaTurnToObject(lua_State* L)
{
    const int height = lua_gettop(L);
    if (height == 0 || lua_type(L, -1) != LUA_TUSERDATA)
    {
        LogPrintf(g_Log, ScriptText::TURN_TO_OBJECT_BAD);
        LogUnitName();
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_Object* pWrapper = lua_Object::Check(L, -1);
    lua_pop(L, 1);
    if (!pWrapper || !pWrapper->GetObject())
    {
        LogPrintf(g_Log, ScriptText::TURN_TO_OBJECT_BAD);
        LogUnitName();
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, TurnToPoint(*pWrapper->GetObject()->GetPosition()));
    LuaCheckStackSizeBeforeAfter(L, ScriptText::TURN_TO_OBJECT_STACK, height);
    return 1;
}

int CUnit::LuaTurnToUnit(lua_State* L)
{
    const int height = lua_gettop(L);
    CUnit* pOther = nullptr;
    if (!LuaPopUnit(L, pOther))
    {
        LogPrintf(g_Log, ScriptText::TURN_TO_UNIT_BAD);
        LogUnitName();
        lua_pushboolean(L, 0);
        return 1;
    }
    // A unit a script made has no root dummy: its own position stands for it.
    const D3DXVECTOR3 point = pOther->GetObject() ? *pOther->GetObject()->GetPosition() : pOther->GetPosition();
    lua_pushboolean(L, TurnToPoint(point));
    LuaCheckStackSizeBeforeAfter(L, ScriptText::TURN_TO_UNIT_STACK, height);
    return 1;
}

int CUnit::LuaTurnToPathDirection(lua_State* L)
{
    const int height = lua_gettop(L);
    float xyz[3];
    if (PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, ScriptText::TURN_TO_PATH_BAD);
        LogUnitName();
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, TurnToPathStart(D3DXVECTOR3(xyz[0], xyz[1], xyz[2])));
    LuaCheckStackSize(L, "CUnit::TurnToPathDirection", height - 3 + 1);
    return 1;
}

int CUnit::LuaTurnToPositionAtOnce(lua_State* L)
{
    const int height = lua_gettop(L);
    static const char* const MESSAGES[3] = {ScriptText::TURN_AT_ONCE_BAD_X, ScriptText::TURN_AT_ONCE_BAD_Y,
                                            ScriptText::TURN_AT_ONCE_BAD_Z};
    float xyz[3];
    if (const int bad = PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, MESSAGES[bad - 1]);
        return 0;
    }
    const D3DXVECTOR3 point(xyz[0], xyz[1], xyz[2]);
    if (point != m_vPosition)
    {
        m_vHeading = FlatNormalized(point - m_vPosition);
        m_fAngle = HeadingToAngle(m_vHeading);
        WriteWorldMatrix();
    }
    LuaCheckStackSize(L, "CUnit::TurnToPositionAtOnce", height - 3);
    return 0;
}

int CUnit::LuaTurnByAngle(lua_State* L)
{
    const int height = lua_gettop(L);
    float angle = 0;
    if (!LuaPopNumber(L, angle))
    {
        LogPrintf(g_Log, ScriptText::TURN_BY_ANGLE_BAD);
        LogUnitName();
        return 0;
    }
    RotateHeading(angle);
    ApplyTransform(m_vPosition.z);
    LuaCheckStackSize(L, "CUnit::TurnByAngle", height - 1);
    return 0;
}

int CUnit::LuaSetUserAngles(lua_State* L)
{
    const int height = lua_gettop(L);
    float xyz[3];
    if (PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, ScriptText::USER_ANGLES_BAD);
        LogUnitName();
        return 0;
    }
    m_vUserAngles = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]) * SCRIPT_DEGREES_TO_RADIANS;
    LuaCheckStackSize(L, "CUnit::SetUserAngles", height - 3);
    return 0;
}

namespace
{
int SetUserAngle(CUnit& unit, lua_State* L, char axis, float& angle)
{
    const int height = lua_gettop(L);
    float degrees = 0;
    if (!LuaPopNumber(L, degrees))
    {
        LogPrintf(g_Log, ScriptText::USER_ANGLE_BAD, axis);
        unit.LogUnitName();
        return 0;
    }
    angle = degrees * SCRIPT_DEGREES_TO_RADIANS;
    char name[32];
    snprintf(name, sizeof(name), "CUnit::SetUserAngle%c", axis);
    LuaCheckStackSize(L, name, height - 1);
    return 0;
}
}

int CUnit::LuaSetUserAngleX(lua_State* L)
{
    return SetUserAngle(*this, L, 'X', m_vUserAngles.x);
}

int CUnit::LuaSetUserAngleY(lua_State* L)
{
    return SetUserAngle(*this, L, 'Y', m_vUserAngles.y);
}

int CUnit::LuaSetUserAngleZ(lua_State* L)
{
    return SetUserAngle(*this, L, 'Z', m_vUserAngles.z);
}

int CUnit::LuaIsValidSurfacePosition(lua_State* L)
{
    const int height = lua_gettop(L);
    float xyz[3];
    if (const int bad = PopNumbers(L, xyz, 3))
    {
        LogPrintf(g_Log, ScriptText::VALID_SURFACE_POSITION_BAD, bad);
        LogUnitName();
        lua_pushboolean(L, 0);
        return 1;
    }
    D3DXVECTOR3 ground;
    lua_pushboolean(L, m_pSurface && m_pSurface->GetTriangleHeight(xyz[0], xyz[1], ground));
    LuaCheckStackSize(L, "CUnit::IsValidSurfacePosition", height - 3 + 1);
    return 1;
}

int CUnit::LuaGetRandomSurfacePosition(lua_State* L)
{
    if (lua_gettop(L) > 0)
    {
        // The optional number is checked, not used.
        float unused = 0;
        if (!LuaPopNumber(L, unused))
        {
            LogPrintf(g_Log, ScriptText::RANDOM_SURFACE_POSITION_BAD);
            LogUnitName();
            return 0;
        }
    }
    D3DXVECTOR3 position;
    if (FindRandomSurfacePosition(position))
        PushVector(L, position);
    else
        lua_pushnil(L);
    return 1;
}

int CUnit::LuaGetRandomSurfacePositionEx(lua_State* L)
{
    const int height = lua_gettop(L);
    float values[5];
    if (const int bad = PopNumbers(L, values, 5))
    {
        LogPrintf(g_Log, ScriptText::RANDOM_SURFACE_POSITION_EX_BAD, bad);
        LogUnitName();
        return 0;
    }
    const D3DXVECTOR3 centre(values[0], values[1], values[2]);
    const NetNode* pNode = m_pSurface && m_pSurface->IsInitialized()
                               ? m_pSurface->GetNet().GetRandomNodeInRing(values[3], values[4], centre)
                               : nullptr;
    D3DXVECTOR3 position(0, 0, 0);
    if (pNode)
        position = pNode->m_vPosition;
    else if (!FindRandomSurfacePosition(position))
        position = D3DXVECTOR3(0, 0, 0);
    PushVector(L, position);
    LuaCheckStackSize(L, "CUnit::GetRandomSurfacePositionEx", height - 5 + 1);
    return 1;
}

int CUnit::LuaGetRandomSurfacePositionCollection(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, ScriptText::RANDOM_COLLECTION_POSITION_BAD);
        LogUnitName();
        return 0;
    }
    PushVector(L, m_pUnitManager ? m_pUnitManager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0, 0, 0));
    LuaCheckStackSize(L, "CUnit::GetRandomSurfacePositionCollection", height);
    return 1;
}
