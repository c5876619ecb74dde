// How a unit moves and turns whatever path it follows: the two speed models, the smooth and the
// accelerated rotation step, the transform written to the root dummy after every move, and the
// turning and placement operations that scripts call.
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
#include <Engine/Utils/Random.h>
#include <Engine/Utils/SingleFloat.h>

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
const float MIN_SPEED_DISTANCE = 0.1f;
const int RANDOM_POSITION_TRIES = 10;
const int RANDOM_SURFACE_TRIES = 5;

// Into [0, 2π) by at most one subtraction and one addition.
float WrapOnce(float angle)
{
    // An angle further out stays outside the range: 5π comes back as 3π.
    if (angle > TWO_PI)
        angle -= TWO_PI;
    if (angle < 0)
        angle += TWO_PI;
    return angle;
}

bool CUnitOccupied(const UnitManager* pManager, const D3DXVECTOR3& point, const CUnit* pUnit)
{
    // Without a manager no place counts as occupied.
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
    // If the path is too short for both ramps, they share it in proportion but keep their slopes.
    // For length 6, ramps of 4 and 8 and values from 1 to 5, acceleration ends at 2 and
    // deceleration takes the other 4. Position 1 gives 1 + 4 * 1 / 4 = 2, and position 4, with 2
    // left, gives 1 + 4 * 2 / 8 = 2, so the full value is not held over any stretch.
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
    // Cleared before the early returns, so a collision from the previous step is forgotten even by
    // a unit that does not accelerate.
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    if (m_nAccelerationType == ACCELERATION_AUTOMATIC)
    {
        // Automatic speed depends only on the place along the path, not on the previous speed, so
        // it needs no elapsed time.
        m_fSpeed = SpeedRamp(m_fPathDistance, m_Path.GetLength(), m_fMaxSpeed, m_fMinSpeed, m_fAccelerationDistance,
                             m_fDecelerationDistance);
        return;
    }
    if (m_nAccelerationType != ACCELERATION_MANUAL || m_fSpeed == m_fDestinationSpeed)
        return;
    // The constant acceleration that carries the unit from the min to the max speed over the
    // acceleration distance (or back over the deceleration distance).
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    // With speeds from 0 to 4 and a distance of 2 the span is 8 and the acceleration 4 per second:
    // a step of 0.1 seconds adds 0.4. The limits below stop exactly at the destination speed,
    // which lets the equality test above end the change.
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
    // SpeedRamp and the manual acceleration divide by this distance, so zero and negative values
    // are raised to the minimum.
    m_fAccelerationDistance = distance < MIN_SPEED_DISTANCE ? MIN_SPEED_DISTANCE : distance;
}

void CUnit::SetDecelerationDistance(float distance)
{
    m_fDecelerationDistance = distance < MIN_SPEED_DISTANCE ? MIN_SPEED_DISTANCE : distance;
}

void CUnit::SetUseAcceleration(bool enabled)
{
    // Only the change from on to off sets the full speed; switching off again leaves a speed set
    // in the meantime alone.
    if (m_bUseAcceleration && !enabled)
        m_fSpeed = m_fMaxSpeed;
    m_bUseAcceleration = enabled;
}

// An unknown text is logged and the previous type stays in force.
void CUnit::SetAccelerationType(const std::string& type)
{
    if (type == "Automatic")
        m_nAccelerationType = ACCELERATION_AUTOMATIC;
    else if (type == "Manual")
        m_nAccelerationType = ACCELERATION_MANUAL;
    else
        LogPrintf(g_Log, ScriptText::ACCELERATION_TYPE_BAD_TEXT);
}

// ---- Turning ----

float CUnit::HeadingToAngle(const D3DXVECTOR3& heading)
{
    // Angles here are a quarter turn ahead of the yaw: a yaw of 0 gives π/2, and a yaw of -π gives
    // -π/2, which is lifted to 3π/2.
    float yaw = 0;
    DirectionToYawPitch(heading, &yaw, nullptr);
    float angle = SingleFloat(yaw + HALF_PI);
    if (angle < 0)
        angle = SingleFloat(angle + TWO_PI);
    return angle;
}

// Takes one step of at most the rotation speed times the elapsed time and returns the angle
// reached. Once the target is within a step it returns the target itself, so callers can test for
// the end of a turn by equality.
float CUnit::TurnTowards(float targetAngle)
{
    if (!m_bSmoothRotation)
    {
        m_fAngle = targetAngle;
        return targetAngle;
    }
    float omega = m_fRotationSpeed;
    // The faster the unit moves, the faster it turns: at half way between the min and max speed,
    // turning rates of 1 and 3 give 2.
    if (m_bUseAcceleration && m_bUseRotationAcceleration)
        omega = m_fMinRotationSpeed +
                (m_fMaxRotationSpeed - m_fMinRotationSpeed) * (m_fSpeed - m_fMinSpeed) / (m_fMaxSpeed - m_fMinSpeed);
    // FLT_MAX marks an angle that was never set. The first turn then takes the target at once
    // instead of swinging round from a meaningless value.
    if (m_fAngle == FLT_MAX)
        m_fAngle = targetAngle;
    float angle = SingleFloat(WrapOnce(m_fAngle));
    const float target = SingleFloat(WrapOnce(targetAngle));
    const float step = SingleFloat(static_cast<float>(m_Clock.GetElapsedTime()) * omega);
    // The difference of the absolute values, as the turning has always measured it.
    const float difference = SingleFloat(std::fabs(std::fabs(target) - std::fabs(angle)));
    // The second test catches a target just across the full circle. From 6.2 to 0.05 the
    // difference is 6.15, yet only about 0.13 is left to turn, so a step of 0.2 finishes. Without
    // it the step would run past the target.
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
    // A step over the full circle or under zero is stored as it is; the next call wraps it before
    // measuring.
    m_fAngle = SingleFloat(angle);
    return m_fAngle;
}

// Like TurnTowards, but the turning speed rises and falls with the angle between the start
// direction and the target. The caller must set the start direction before the first step and keep
// it until the turn ends. With rotation acceleration on, the smooth rotation switch is not
// consulted.
float CUnit::TurnTowardsAccelerated(float targetAngle)
{
    if (!m_bUseRotationAcceleration)
        return TurnTowards(targetAngle);
    if (m_fAngle == FLT_MAX)
        m_fAngle = targetAngle;
    float angle = SingleFloat(WrapOnce(m_fAngle));
    const float target = SingleFloat(WrapOnce(targetAngle));
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    // Within one step at the plain rotation speed the turn ends at once, before any ramp is worked
    // out.
    if (SingleFloat(dt * m_fRotationSpeed) >= std::fabs(target - angle))
    {
        m_fAngle = target;
        return target;
    }

    // The angle the turn started from.
    const float x = m_vRotationStartDirection.x;
    const float y = m_vRotationStartDirection.y;
    // Gives the start in the same measure as HeadingToAngle: direction (1, 0) gives π/2, (0, 1)
    // gives π and (-1, 0) gives 3π/2. The arcsine cannot tell left from right, so the sign of x
    // decides.
    const float sine = std::asin(y / std::sqrt(x * x + y * y));
    float start = HALF_PI;
    // A start direction of zero length divides zero by zero and gives NaN, in which case the
    // quarter turn set above stands.
    if (!std::isnan(sine))
    {
        const float a = x < 0 ? D3DX_PI - sine : sine;
        start = a < -HALF_PI ? a + 5 * HALF_PI : a + HALF_PI;
    }

    // The total is the shorter arc between start and target. From 0.5 to 6.0 that is 2π - 5.5,
    // about 0.78, and not 5.5.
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
    // Outside the arc the ramp can go below zero; the absolute value keeps the step from turning
    // the unit away from its target.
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
    // Repeated rotation would let the length drift through rounding, so it is brought back to one
    // each time.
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
    // With row vectors the factors apply from left to right: scale, then the user angles, then the
    // turn, then the move. The user angles thus tilt the unit in its own frame and turn along with
    // it.
    const D3DXMATRIX world = scaling * (user * turn) * translation;
    if (m_pRootDummy)
        m_pRootDummy->SetLocalMatrix(world);
}

// Called after the position or the heading has changed. The argument is the height from which the
// vertical limit counts: a move passes the height it came from, while a placement such as
// SetPosition passes the new height so that the unit does not glide there.
void CUnit::ApplyTransform(float previousHeight)
{
    if (m_bPositionFromSurface && m_pSurface)
    {
        // Starts as the full position because GetHeight reads its height when it looks for the
        // nearest node, and leaves it as it is just beside the net.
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
        // With 0.1 seconds and a change speed of 2 the step is 0.2: a unit going from height 1 to
        // ground at 1.5 reaches 1.2 now and the rest in later steps.
        if (m_vPosition.z - previousHeight > step)
            m_vPosition.z = previousHeight + step;
        else if (previousHeight - m_vPosition.z > step)
            m_vPosition.z = previousHeight - step;
    }
    WriteWorldMatrix();
}

// Takes one step of the turn and answers whether it is complete, so it has to be called again each
// frame until it returns true. A point equal to the unit's position gives no direction and counts
// as done.
bool CUnit::TurnToPoint(const D3DXVECTOR3& point)
{
    if (point == m_vPosition)
        return true;
    // Must come before the heading is overwritten, since the accelerated turn measures its
    // progress from the old direction. UNSET marks that no turn is under way, and it is restored
    // when the turn is done so that the next one records its own start.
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
    // The path is built only when the target moves in the plane; repeated calls for the same
    // target just carry on turning.
    if (target.x != m_vTarget.x || target.y != m_vTarget.y)
    {
        m_vTarget = target;
        m_pTargetNode = m_pSurface ? m_pSurface->GetNodeNearPoint(target.x, target.y) : nullptr;
        m_bArrived = false;
        if (!m_Path.BuildPathToPosition(m_vPosition, target.x, target.y))
        {
            // Without a path there is nothing to turn to, so the turn counts as finished.
            // Forgetting the target makes the next call with it try to build the path again.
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
    // Gives up after a few draws, so a crowded surface cannot hold the caller up. The result is
    // written only on success.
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
    // The path has its own copy of the setting, and the two must agree.
    m_Path.SetFollowSurface(enabled);
}

void CUnit::SetScale(float scale)
{
    m_fScale = scale;
    // Passes the present height, so that resizing does not count as a vertical move.
    ApplyTransform(m_vPosition.z);
}

// ---- The motion side of the script methods ----

void CUnit::SetPosition(const D3DXVECTOR3& target)
{
    // Works on a copy because GetHeight writes the ground height into it. The unit's position
    // changes only after both checks pass, so a refused call leaves the unit where it was.
    D3DXVECTOR3 point = target;
    if (CUnitOccupied(m_pUnitManager, point, this))
    {
        LogPrintf(g_Log, ScriptText::SET_POSITION_OCCUPIED);
        LogUnitName();
        return;
    }
    if (m_bPositionFromSurface && !(m_pSurface && m_pSurface->GetHeight(point.x, point.y, point)))
    {
        LogPrintf(g_Log, ScriptText::SET_POSITION_OFF_SURFACE);
        LogUnitName();
        return;
    }
    m_vPosition = point;
    ApplyTransform(point.z);
}

// Unlike SetPosition it ignores other units, and a point off the surface is taken with the height
// given.
void CUnit::ForceSetPosition(const D3DXVECTOR3& target)
{
    D3DXVECTOR3 point = target;
    if (m_bPositionFromSurface && m_pSurface)
    {
        D3DXVECTOR3 ground = point;
        if (m_pSurface->GetHeight(point.x, point.y, ground))
            point = ground;
    }
    m_vPosition = point;
    ApplyTransform(point.z);
}

bool CUnit::SetRandomPosition(const D3DXVECTOR3& centre, float radius)
{
    for (int i = 0; i < RANDOM_POSITION_TRIES; ++i)
    {
        const float theta = RandomFloat(0, TWO_PI);
        // The candidates lie on the circle itself and not inside it: a radius of 5 always places
        // the unit 5 away from the centre in the plane.
        D3DXVECTOR3 candidate(centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta), centre.z);
        if (CUnitOccupied(m_pUnitManager, candidate, this))
            continue;
        if (m_bPositionFromSurface && !(m_pSurface && m_pSurface->GetHeight(candidate.x, candidate.y, candidate)))
            continue;
        m_vPosition = candidate;
        ApplyTransform(candidate.z);
        return true;
    }
    return false;
}

void CUnit::SetPositionFromObject(const Object* pObject)
{
    const D3DXMATRIX& world = pObject->GetWorldMatrix();
    m_vPosition = D3DXVECTOR3(world._41, world._42, world._43);
    // The object's turn about the vertical axis, as its wrapper's Euler angles give it.
    const float tilt = std::asin(world._13);
    const float turn = std::atan2(world._21, world._22);
    const float yaw = tilt < HALF_PI ? -turn : turn;
    m_vHeading = D3DXVECTOR3(1, 0, 0);
    // The quarter turn taken off here is the one HeadingToAngle adds again when the transform is
    // applied.
    RotateHeading(yaw - HALF_PI);
    const bool smooth = m_bSmoothRotation;
    // Smooth rotation is off for this one call, so the unit faces the object's way at once instead
    // of turning there; the setting is restored afterwards.
    m_bSmoothRotation = false;
    ApplyTransform(m_vPosition.z);
    m_bSmoothRotation = smooth;
}

D3DXVECTOR3 CUnit::GetDirection() const
{
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_vHeading);
    return direction;
}

void CUnit::SetRotationSpeedDegrees(float degreesPerSecond)
{
    m_fRotationSpeed = degreesPerSecond * SCRIPT_DEGREES_TO_RADIANS;
}

float CUnit::GetRotationSpeedDegrees() const
{
    return m_fRotationSpeed * RADIANS_TO_DEGREES;
}

void CUnit::SetZPosChangeSpeed(float speed)
{
    // A negative limit would make ApplyTransform lower the unit on every move even over level
    // ground. Zero is allowed and holds the height where it is.
    if (speed < 0)
    {
        LogPrintf(g_Log, ScriptText::Z_CHANGE_SPEED_NEGATIVE);
        return;
    }
    m_fZChangeSpeed = speed;
}

bool CUnit::TurnToObject(Object* pObject)
{
    // Both the object and the position it returns are dereferenced here, so the caller must pass a
    // real object.
    return TurnToPoint(*pObject->GetPosition());
}

bool CUnit::TurnToUnit(const CUnit* pOther)
{
    // A unit a script made has no root dummy: its own position stands for it.
    return TurnToPoint(pOther->GetObject() ? *pOther->GetObject()->GetPosition() : pOther->GetPosition());
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point)
{
    if (point == m_vPosition)
        return;
    m_vHeading = FlatNormalized(point - m_vPosition);
    // Sets the angle directly, past the smooth step, and writes only the matrix, so the height is
    // not fitted to the surface.
    m_fAngle = HeadingToAngle(m_vHeading);
    WriteWorldMatrix();
}

void CUnit::TurnByAngle(float angle)
{
    // The heading turns by the whole angle at once. With smooth rotation on, the visible angle
    // follows by one step here and catches up in later steps.
    RotateHeading(angle);
    ApplyTransform(m_vPosition.z);
}

void CUnit::SetUserAngles(const D3DXVECTOR3& degrees)
{
    // Only stored here: the new angles show the next time the world matrix is written.
    m_vUserAngles = degrees * SCRIPT_DEGREES_TO_RADIANS;
}

void CUnit::SetUserAngleX(float degrees)
{
    m_vUserAngles.x = degrees * SCRIPT_DEGREES_TO_RADIANS;
}

void CUnit::SetUserAngleY(float degrees)
{
    m_vUserAngles.y = degrees * SCRIPT_DEGREES_TO_RADIANS;
}

void CUnit::SetUserAngleZ(float degrees)
{
    m_vUserAngles.z = degrees * SCRIPT_DEGREES_TO_RADIANS;
}

bool CUnit::IsValidSurfacePosition(const D3DXVECTOR3& point) const
{
    D3DXVECTOR3 ground;
    // Only points inside a complete cell of the net are valid; the margin beside the net that
    // GetHeight allows does not count here.
    return m_pSurface && m_pSurface->GetTriangleHeight(point.x, point.y, ground);
}

D3DXVECTOR3 CUnit::GetRandomSurfacePositionInRing(const D3DXVECTOR3& centre, float minimum, float maximum)
{
    // Tries a node within the ring first, then a random free place anywhere on the surface, and
    // last falls back on the origin. The node from the ring is not tested for other units.
    const NetNode* pNode = m_pSurface && m_pSurface->IsInitialized()
                               ? m_pSurface->GetNet().GetRandomNodeInRing(minimum, maximum, centre)
                               : nullptr;
    D3DXVECTOR3 position(0, 0, 0);
    if (pNode)
        position = pNode->m_vPosition;
    else if (!FindRandomSurfacePosition(position))
        position = D3DXVECTOR3(0, 0, 0);
    return position;
}

D3DXVECTOR3 CUnit::GetRandomCollectionPosition(const std::string& name) const
{
    return m_pUnitManager ? m_pUnitManager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0, 0, 0);
}

// ---- Lua methods written by hand ----

int CUnit::LuaSetPositionFromObject(lua_State* L)
{
    // The class check first: a wrong argument raises its Lua error before anything lives here.
    const int height = lua_gettop(L);
    // On an empty stack -1 is not an acceptable index, so the check looks at index 1, where Lua
    // reports that there is no value.
    lua_Object* pWrapper = lua_Object::Check(L, height > 0 ? -1 : 1);
    lua_pop(L, 1);
    if (pWrapper && pWrapper->GetObject())
        SetPositionFromObject(pWrapper->GetObject());
    LuaCheckStackSize(L, "lua_Object::SetPositionFromObject", height - 1);
    return 0;
}

int CUnit::LuaGetRandomSurfacePosition(lua_State* L)
{
    // The argument is optional and its value is not used, but one that cannot be read ends the
    // call with no result.
    float unused = 0;
    if (lua_gettop(L) > 0 && !Read(L, Bad(ScriptText::RANDOM_SURFACE_POSITION_BAD), unused))
        return 0;
    D3DXVECTOR3 position;
    if (!FindRandomSurfacePosition(position))
    {
        // No free place gives nil, so a script can tell it from a position.
        lua_pushnil(L);
        return 1;
    }
    return LuaPushResult(L, position);
}
