// How a unit walks toward a goal once a frame: planning when the goal changes, stepping along
// its path in the states Moving, Resolve and Avoid, the crowd slow-down, pushing lower-priority
// units aside, the avoid arcs around colliding units and the turn away from oncoming ones; with
// the path operations scripts call directly.
#include <Engine/Units/Unit.h>

#include "ScriptTexts.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/Object.h>
#include <Engine/Units/RegularNet.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>


#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace
{
// Change of the crowd factor per second. Starting from 1, a unit that stays near others falls
// below CROWD_THRESHOLD after 3.6 s ((1 - 0.1) / 0.25) and reaches 0 after 4 s.
const float CROWD_RATE = 0.25f;
const float CROWD_THRESHOLD = 0.1f;
const float CROWD_DELAY = 1;
const float SLOW_DOWN_TIME = 3;
const float AVOID_TIME = 3;
const float AVOID_EXIT_RADII = 3;
// Both cones are in radians: the headings may differ from exactly opposite by 20 degrees, and the
// other unit may stand up to 10 degrees off the own heading.
const float ONCOMING_HEADING_CONE = 0.34906587f;
const float ONCOMING_POSITION_CONE = 0.17453294f;
const float ONCOMING_RANGE_RADII = 10;
const float RESOLVE_PAUSE = 0.3f;
const float PUSH_PAUSE = 0.5f;
// One per cent more than the sum of the radii, so that a pushed unit ends just outside the
// distance at which DetectCollisions counts a hit.
const float PUSH_DISTANCE_FACTOR = 1.01f;
const float PUSH_RESOLVE_TIME = 10;
// The failed plan's markers: a post 10 high with a cross 2.5 out at its top, in red.
const float MARKER_HEIGHT = 10;
const D3DXCOLOR FAILURE_COLOUR(1, 0, 0, 1);

// One flag for all units, not one per unit. While it is on, MovingStep and ResolveStep return
// before their collision check and FollowPathStep holds the crowd factor at 1.
bool s_bCollisionSwitch = false;

// Leaves out the height, so that two units on a slope are compared by where they stand on the
// ground plan.
float PlaneDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 difference = a - b;
    return D3DXVec3Length(&difference);
}

// The angle between two vectors, atan2(|a × b|, a · b).
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // The result is unsigned, from 0 to pi, and neither vector needs unit length. Unlike an arc
    // cosine of the dot product, this cannot leave its domain through rounding; a zero vector
    // gives 0.
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

void DrawMarker(CDebugInfo& debug, const D3DXVECTOR3& point)
{
    const float reach = MARKER_HEIGHT / 4;
    const D3DXVECTOR3 top = point + D3DXVECTOR3(0, 0, MARKER_HEIGHT);
    const D3DXVECTOR3 tips[4] = {top + D3DXVECTOR3(reach, 0, 0), top + D3DXVECTOR3(-reach, 0, 0),
                                 top + D3DXVECTOR3(0, reach, 0), top + D3DXVECTOR3(0, -reach, 0)};
    debug.AddLine(point, top, FAILURE_COLOUR);
    for (const D3DXVECTOR3& tip : tips)
        debug.AddLine(point, tip, FAILURE_COLOUR);
    debug.AddLine(tips[0], tips[1], FAILURE_COLOUR);
    debug.AddLine(tips[2], tips[3], FAILURE_COLOUR);
}
}

bool CUnit::IsCollisionSwitchOn()
{
    return s_bCollisionSwitch;
}

void CUnit::SetCollisionSwitchForTesting(bool on)
{
    s_bCollisionSwitch = on;
}

// ---- The walking steps ----

bool CUnit::IsPaused()
{
    // A deadline of 0 means no pause. ResolveCollision and MoveAside set it; the first call after
    // it has passed clears it.
    if (m_fWaitUntil != 0 && m_fWaitUntil > static_cast<float>(m_Clock.GetTime()))
        return true;
    m_fWaitUntil = 0;
    return false;
}

// Builds a new m_Path from where the unit stands to the goal stored in the members, so these must
// be set first. It leaves m_fPathDistance alone: callers set it to 0, because the old distance
// means nothing on the new path.
bool CUnit::ReplanGoal(PathGoal goal)
{
    switch (goal)
    {
    case GOAL_LINE:
        return m_Path.BuildSegment(m_vPosition, m_vTarget);
    case GOAL_ROUND:
        return m_Path.BuildTurn(m_vPosition, m_vRoundPathCentre, m_vRoundPathDestination);
    default:
        return m_Path.BuildPathToPosition(m_vPosition, m_vTarget.x, m_vTarget.y);
    }
}

void CUnit::DrawPlanFailure()
{
    AddDebugString(ScriptText::FAILED_TO_BUILD_PATH);
    CDebugInfo& debug = CDebugInfo::Instance();
    DrawMarker(debug, m_vPosition);
    DrawMarker(debug, m_vTarget);
    debug.AddLine(m_vPosition, m_vTarget, FAILURE_COLOUR);
}

// Expects the unit to have made its step already, since detection works on the new position. If
// the first colliding unit can be pushed aside, the step stands; otherwise it is taken back before
// the avoid arc is built, so that the arc starts from the place before the hit.
void CUnit::CheckCollision(float savedDistance, const D3DXVECTOR3& savedPosition, const D3DXVECTOR3& savedHeading,
                           float step)
{
    if (!DetectCollisions() || PushLowerPriority(m_CollidingUnits.front()))
        return;
    m_fPathDistance = savedDistance;
    m_vPosition = savedPosition;
    m_vHeading = savedHeading;
    ResolveCollision(step);
}

void CUnit::MovingStep(PathGoal goal, bool avoidOncoming)
{
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_vPosition;
    const D3DXVECTOR3 savedHeading = m_vHeading;
    // Frame time times speed, so the pace does not depend on the frame rate: 0.02 s at speed 5
    // gives a step of 0.1.
    const float step = static_cast<float>(m_Clock.GetElapsedTime()) * m_fSpeed;
    m_fPathDistance += step;
    D3DXVECTOR3 point;
    if (m_Path.GetPosition(m_fPathDistance, point))
    {
        m_vPosition = point;
        m_vHeading = m_Path.GetDirection();
    }
    else
    {
        // The end is passed: the unit stands exactly on its goal.
        m_vPosition = goal == GOAL_ROUND ? m_vRoundPathDestination : m_vTarget;
        m_bArrived = true;
        m_fPathDistance = 0;
    }
    if (IsCollisionSwitchOn())
        return;
    CheckCollision(savedDistance, savedPosition, savedHeading, step);
    if (!avoidOncoming)
        return;
    // Looked up after the collision check, which may have put the unit back, so the search starts
    // from the position it really keeps.
    CUnit* pOncoming = FindUnitToAvoid();
    if (!pOncoming)
        return;
    m_nState = STATE_AVOID;
    // ComputeAvoidSide stores the side in this unit and returns it, and the other unit gets the
    // same number. Two units that face each other and turn in the same sense move apart, whereas
    // opposite senses would keep them in each other's way.
    if (m_nPriority > pOncoming->m_nPriority)
        pOncoming->m_nAvoidSide = ComputeAvoidSide(pOncoming);
    m_fAvoidTimeout = static_cast<float>(m_Clock.GetTime()) + AVOID_TIME;
}

// Walks the temporary path that BuildAvoidPath or FollowPoints put into m_Path, until it ends or
// m_fResolveTime runs out, and then plans toward the real goal again. A new collision on the way
// starts another arc.
void CUnit::ResolveStep(PathGoal goal)
{
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_vPosition;
    const D3DXVECTOR3 savedHeading = m_vHeading;
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    const float step = dt * m_fSpeed;
    m_fPathDistance += step;
    D3DXVECTOR3 point;
    if (m_Path.GetPosition(m_fPathDistance, point))
    {
        m_vPosition = point;
        m_vHeading = m_Path.GetDirection();
    }
    else
    {
        // The end of the avoid arc: back onto a path toward the goal.
        if (!ReplanGoal(goal))
        {
            m_nState = STATE_MOVING;
            m_bArrived = false;
            if (goal == GOAL_ROUND)
                m_vRoundPathCentre = m_vRoundPathDestination = UNSET;
        }
        m_fPathDistance = 0;
        m_fResolveTime = 0;
    }
    if (IsCollisionSwitchOn())
        return;
    CheckCollision(savedDistance, savedPosition, savedHeading, step);
    // CheckCollision may just have built a new arc and set a new resolve time. In that case the
    // time left is normally positive and the unit stays in Resolve; otherwise the countdown ends
    // here and the path to the goal is rebuilt.
    m_fResolveTime -= dt;
    if (m_fResolveTime > 0)
        return;
    const bool planned = ReplanGoal(goal);
    m_nState = STATE_MOVING;
    m_fPathDistance = 0;
    m_fResolveTime = 0;
    if (goal == GOAL_ROUND)
    {
        if (!planned)
            m_vRoundPathCentre = m_vRoundPathDestination = UNSET;
    }
    else if (planned)
        m_vTarget = UNSET; // the next call plans afresh from where the unit stands
}

// Steers by the heading instead of the path: the unit turns while an oncoming unit is in view and
// then walks straight on. Straying too far or running out of time unsets the target, which makes
// FollowPathStep plan again on its next call.
void CUnit::AvoidStep()
{
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    if (FindUnitToAvoid())
        RotateHeading(m_nAvoidSide == 1 ? m_fRotationSpeed * dt : -m_fRotationSpeed * dt);
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_vPosition;
    const D3DXVECTOR3 savedHeading = m_vHeading;
    const float step = dt * m_fSpeed;
    m_fPathDistance += step;
    // The path is only the reference the unit must not stray too far from.
    D3DXVECTOR3 reference = m_vPosition;
    m_Path.GetPosition(m_fPathDistance, reference);
    // The heading must have length 1 here, or the unit would cover more or less than the step.
    D3DXVec3Normalize(&m_vHeading, &m_vHeading);
    m_vPosition += m_vHeading * step;
    // With a radius of 2 the unit may be up to 6 away from the point it would have reached on the
    // path.
    if (Distance(m_vPosition, reference) > AVOID_EXIT_RADII * m_fRadius)
    {
        m_vTarget = UNSET;
        m_nState = STATE_MOVING;
        m_fPathDistance = 0;
        m_fAvoidTimeout = 0;
    }
    CheckCollision(savedDistance, savedPosition, savedHeading, step);
    if (static_cast<float>(m_Clock.GetTime()) > m_fAvoidTimeout)
    {
        m_vTarget = UNSET;
        m_fAvoidTimeout = 0;
        m_fPathDistance = 0;
        m_nState = STATE_MOVING;
    }
}

// Call once a frame with the current goal. The order matters: the crowd block reads the nearness
// found by the previous step, then clears it, and only then does the new step detect units again.
// A frame that plans a path does not walk yet.
void CUnit::FollowPathStep(const D3DXVECTOR3& goal)
{
    UpdateSpeed();
    if (IsPaused())
        return;
    const float now = static_cast<float>(m_Clock.GetTime());
    if (IsCollisionSwitchOn())
        m_fCrowdFactor = 1;
    else
    {
        // A crowd slows the unit down: the factor drops while others are near.
        const float dt = static_cast<float>(m_Clock.GetElapsedTime());
        // A unit on an avoid arc counts as crowded even when the last detection found nobody near.
        if (m_bNearOtherUnit || m_nState == STATE_RESOLVE)
            m_fCrowdFactor -= CROWD_RATE * dt;
        else
            m_fCrowdFactor += CROWD_RATE * dt;
        if (m_fCrowdFactor < CROWD_THRESHOLD)
        {
            // Set only while it is 0, so the delay runs from the first frame below the threshold
            // instead of being put off each frame.
            if (m_fCrowdDeadline < FLT_EPSILON)
                m_fCrowdDeadline = now + CROWD_DELAY;
        }
        else
            m_fCrowdDeadline = 0;
        m_fCrowdFactor = std::max(0.0f, std::min(1.0f, m_fCrowdFactor));

        // Starts a slow-down only if none is running and the factor has stayed below the threshold
        // for the whole CROWD_DELAY.
        if (m_fSlowDownDeadline <= FLT_EPSILON && m_fCrowdDeadline > FLT_EPSILON && now > m_fCrowdDeadline)
        {
            m_fCrowdDeadline = 0;
            // Only one of a crowd slows down. The near set holds units of the last detection; a
            // unit deleted since then is no longer in the manager's list and is not asked.
            bool neighbourSlowed = false;
            for (CUnit* pNear : m_NearUnits)
            {
                // The stored pointer is only compared with the list until it is found there;
                // reading m_bSpeedSaved first could touch a deleted unit.
                const std::vector<CUnit*>* pUnits = m_pUnitManager ? &m_pUnitManager->GetUnits() : nullptr;
                if (pUnits && std::find(pUnits->begin(), pUnits->end(), pNear) != pUnits->end() &&
                    pNear->m_bSpeedSaved)
                    neighbourSlowed = true;
            }
            if (!neighbourSlowed)
            {
                // With rand() running from 0 to 32767 the factor lies between 0.5 and 0.75, so a
                // speed of 4 becomes 2 to 3.
                SlowDown(static_cast<float>(rand()) / 32767.0f * 0.25f + 0.5f);
                m_fSlowDownDeadline = now + SLOW_DOWN_TIME;
            }
        }
        // Time alone does not end the slow-down: the unit must also have nobody near, or it would
        // speed up into the same crowd.
        if (m_fSlowDownDeadline > FLT_EPSILON && now > m_fSlowDownDeadline && !m_bNearOtherUnit)
        {
            m_fSlowDownDeadline = 0;
            m_fCrowdFactor = 1;
            RestoreSpeed();
        }
    }
    // Cleared only after the crowd block has used them. DetectCollisions adds to both but never
    // resets them, so without this a unit once near would count as near for good.
    m_bNearOtherUnit = false;
    m_NearUnits.clear();
    const float previousHeight = m_vPosition.z;

    // Only x and y decide whether the goal is new, so a change of height alone does not cause a
    // new plan. An unset target differs from the goal as well, which is how the other steps ask
    // for a fresh plan.
    if (std::fabs(goal.x - m_vTarget.x) > FLT_EPSILON || std::fabs(goal.y - m_vTarget.y) > FLT_EPSILON)
    {
        m_vTarget = goal;
        m_pTargetNode = m_pSurface ? m_pSurface->GetNodeNearPoint(goal.x, goal.y) : nullptr;
        m_bArrived = false;
        if (ReplanGoal(GOAL_PLANNED))
        {
            m_fPathDistance = 0;
            m_nState = STATE_MOVING;
            ApplyTransform(previousHeight);
            return;
        }
        if (m_bOutputDebugInfo)
            DrawPlanFailure();
        // A goal that cannot be reached ends the walk.
        m_vTarget = UNSET;
        // Reported as arrived so that a caller waiting for the end of the walk is not held up. As
        // the target is unset, another call with the same goal tries to plan again.
        m_bArrived = true;
        return;
    }
    switch (m_nState)
    {
    case STATE_MOVING:
        MovingStep(GOAL_PLANNED, true);
        break;
    case STATE_RESOLVE:
        ResolveStep(GOAL_PLANNED);
        break;
    case STATE_AVOID:
        AvoidStep();
        break;
    default:
        break;
    }
    ApplyTransform(previousHeight);
}

// Walks a straight line to the goal, with collision handling but without the crowd slow-down and
// without turning away from oncoming units.
void CUnit::MoveToStep(const D3DXVECTOR3& goal)
{
    // An exact comparison can succeed because MovingStep puts the unit on the target itself once
    // the path's end is passed.
    if (goal.x == m_vPosition.x && goal.y == m_vPosition.y)
    {
        m_bArrived = true;
        return;
    }
    UpdateSpeed();
    // Avoid can be left over from FollowPathStep. This walk has no step for it, so the unit goes
    // back to Moving.
    if (m_nState == STATE_AVOID)
        m_nState = STATE_MOVING;
    if (IsPaused())
        return;
    const float previousHeight = m_vPosition.z;
    if (goal.x != m_vTarget.x || goal.y != m_vTarget.y)
    {
        m_vTarget = goal;
        m_pTargetNode = m_pSurface ? m_pSurface->GetNodeNearPoint(goal.x, goal.y) : nullptr;
        m_bArrived = false;
        if (!ReplanGoal(GOAL_LINE))
        {
            m_vTarget = UNSET;
            return;
        }
        m_fPathDistance = 0;
        m_nState = STATE_MOVING;
    }
    else if (m_nState == STATE_RESOLVE)
        ResolveStep(GOAL_LINE);
    else
        MovingStep(GOAL_LINE, false);
    ApplyTransform(previousHeight);
}

// The centre and the destination together are the goal; a change in either, height included,
// builds a new turn. If that fails both are unset, so the next call tries again, and m_bArrived
// stays false.
void CUnit::FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& destination)
{
    UpdateSpeed();
    if (m_nState == STATE_AVOID)
        m_nState = STATE_MOVING;
    if (IsPaused())
        return;
    const float previousHeight = m_vPosition.z;
    if (centre != m_vRoundPathCentre || destination != m_vRoundPathDestination)
    {
        m_vRoundPathCentre = centre;
        m_vRoundPathDestination = destination;
        m_bArrived = false;
        if (!ReplanGoal(GOAL_ROUND))
        {
            m_vRoundPathCentre = m_vRoundPathDestination = UNSET;
            return;
        }
        m_fPathDistance = 0;
        m_nState = STATE_MOVING;
    }
    else if (m_nState == STATE_RESOLVE)
        ResolveStep(GOAL_ROUND);
    else
        MovingStep(GOAL_ROUND, false);
    ApplyTransform(previousHeight);
}

// Walks whatever m_Path holds, without a goal, pauses or collision checks. Past the end the unit
// keeps its last position while the distance goes on growing, so m_bArrived stays true on later
// calls.
void CUnit::StepAlongPath()
{
    UpdateSpeed();
    m_nState = STATE_MOVING;
    const float previousHeight = m_vPosition.z;
    float distance = m_fPathDistance + static_cast<float>(m_Clock.GetElapsedTime()) * m_fSpeed;
    D3DXVECTOR3 point;
    if (m_Path.GetPosition(distance, point))
    {
        m_vPosition = point;
        m_vHeading = m_Path.GetDirection();
        m_bArrived = false;
    }
    else
        m_bArrived = true;
    m_fPathDistance = distance;
    ApplyTransform(previousHeight);
}

// Plans without moving the unit. Because the goal is stored in m_vTarget, a following
// FollowPathStep with the same goal walks this path instead of planning it again. An unchanged
// goal returns true at once and keeps the path.
bool CUnit::BuildPathTo(const D3DXVECTOR3& goal)
{
    if (!(std::fabs(goal.x - m_vTarget.x) > FLT_EPSILON || std::fabs(goal.y - m_vTarget.y) > FLT_EPSILON))
        return true;
    m_vTarget = goal;
    m_bArrived = false;
    if (!ReplanGoal(GOAL_PLANNED))
    {
        m_vTarget = UNSET;
        return false;
    }
    m_nState = STATE_MOVING;
    m_fPathDistance = 0;
    return true;
}

// ---- Meeting other units ----

bool CUnit::DetectCollisions()
{
    // Fills two sets with different reach. For two units of radius 1, near means closer than 4,
    // while a collision means closer than 2 at full crowd factors and closer than 1 when both
    // factors are 0.5. Shrinking factors thus let a packed crowd squeeze through.
    m_CollidingUnits.clear();
    const int count = m_pUnitManager ? m_pUnitManager->GetUnitCount() : 0;
    for (int i = 0; i < count; ++i)
    {
        CUnit* pOther = m_pUnitManager->GetUnitAt(i);
        if (!pOther || pOther == this)
            continue;
        const float distance = PlaneDistance(m_vPosition, pOther->m_vPosition);
        if (distance < 2 * (m_fRadius + pOther->m_fRadius))
        {
            m_bNearOtherUnit = true;
            m_NearUnits.insert(pOther);
        }
        if (distance < m_fRadius * m_fCrowdFactor + pOther->m_fRadius * pOther->m_fCrowdFactor)
            m_CollidingUnits.push_back(pOther);
    }
    if (m_CollidingUnits.empty() && m_bCollisionAnimationActive)
    {
        m_bCollisionAnimationActive = false;
        m_bCollisionEnded = true;
    }
    m_bCollisionDetected = !m_CollidingUnits.empty();
    return m_bCollisionDetected;
}

// Needs a non-empty m_CollidingUnits and the unit back at its place before the hit. The state
// becomes Resolve even if no free first step was found, so the next frame tries to go on along the
// arc.
void CUnit::ResolveCollision(float step)
{
    CUnit* pOther = m_CollidingUnits.front();
    // A unit that is still moving has not chosen a side for this meeting, so one is computed;
    // otherwise the side it already holds is taken over.
    const int side = pOther->m_nState == STATE_MOVING ? ComputeAvoidSide(pOther) : pOther->m_nAvoidSide;
    bool built = false;
    // The lower-priority unit gives way: a step of 0 puts it at the start of its arc, and it then
    // waits 0.3 s while the other goes on.
    if (m_bAllowPriorityWhileResolving && pOther->m_nPriority > m_nPriority)
    {
        built = BuildAvoidPath(0, pOther, side);
        m_fWaitUntil = static_cast<float>(m_Clock.GetTime()) + RESOLVE_PAUSE;
    }
    else
        built = BuildAvoidPath(step, pOther, side);
    m_nState = STATE_RESOLVE;
    if (m_bCollisionAnimationActive && built)
        m_bCollisionEnded = true;
    m_bCollisionAnimationActive = !built;
}

int CUnit::ComputeAvoidSide(const CUnit* pOther)
{
    const D3DXVECTOR3 right(m_vHeading.y, -m_vHeading.x, 0);
    const D3DXVECTOR3 toOther = pOther->m_vPosition - m_vPosition;
    // Side 1 is the right, 2 the left. Heading (0, 1) gives right (1, 0); a unit at offset (1, 3)
    // is about 72 degrees from it, hence side 1. One dead ahead, at 90 degrees, also counts as 1.
    m_nAvoidSide = AngleBetween(toOther, right) <= D3DX_PI / 2 ? 1 : 2;
    return m_nAvoidSide;
}

bool CUnit::BuildAvoidPath(float step, CUnit* pOther, int side)
{
    m_fPathDistance = 0;
    const D3DXVECTOR3 toOther = pOther->m_vPosition - m_vPosition;
    // Before the random factor, a unit dead ahead (0) gives a sweep of pi and one 45 degrees off
    // gives pi / 2. From about 76 degrees on, the minimum of 0.5 applies.
    const float offHeading = AngleBetween(m_vHeading, toOther);
    // A random 80 % to 120 % of a sweep that is larger the more head-on the meeting is.
    const float arcAngle =
        (static_cast<float>(rand()) / 32767.0f * 0.40000004f + 0.8f) * std::max(0.5f, D3DX_PI - 2 * offHeading);
    // This overwrites the path to the goal, also when the method goes on to return false, which is
    // why ResolveStep has to replan afterwards.
    m_Path.BuildArc(m_vPosition, pOther->m_vPosition, side, arcAngle);
    // Half the time the whole arc takes: radius 2, angle 3 and speed 6 make 1 s of walking, so 0.5
    // s. The unit normally turns back to its goal about halfway round.
    m_fResolveTime = 0.5f * m_Path.m_fArcRadius * arcAngle / m_fSpeed;

    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_vPosition;
    const D3DXVECTOR3 savedHeading = m_vHeading;
    m_fPathDistance += step;
    D3DXVECTOR3 point;
    if (!m_Path.GetPosition(m_fPathDistance, point))
    {
        m_fPathDistance = savedDistance;
        m_vPosition = savedPosition;
        m_vHeading = savedHeading;
        return false;
    }
    m_vPosition = point;
    m_vHeading = m_Path.GetDirection();
    const int count = m_pUnitManager ? m_pUnitManager->GetUnitCount() : 0;
    for (int i = 0; i < count; ++i)
    {
        const CUnit* pUnit = m_pUnitManager->GetUnitAt(i);
        if (!pUnit || pUnit == this)
            continue;
        // Tests the full radii, without the crowd factors, so a first step is accepted only if it
        // is clear of all other units. Otherwise the unit goes back but keeps the arc.
        if (PlaneDistance(pUnit->m_vPosition, m_vPosition) < m_fRadius + pUnit->m_fRadius)
        {
            m_fPathDistance = savedDistance;
            m_vPosition = savedPosition;
            m_vHeading = savedHeading;
            return false;
        }
    }
    return true;
}

// Units of equal priority are pushed too. The other unit keeps its distance along the own heading
// and is moved only sideways, until it stands just beyond the sum of the radii.
bool CUnit::PushLowerPriority(CUnit* pOther)
{
    if (!m_bPushLowerPriority || m_nPriority < pOther->m_nPriority)
        return false;
    D3DXVECTOR3 toOther = pOther->m_vPosition - m_vPosition;
    toOther.z = 0;
    const float distance = D3DXVec3Length(&toOther);
    toOther = Normalized(toOther);
    const D3DXVECTOR3 heading = Normalized(D3DXVECTOR3(m_vHeading.x, m_vHeading.y, 0));
    const float beta = AngleBetween(heading, toOther);
    // The side of the own path the other unit stands on.
    D3DXVECTOR3 side(heading.y, -heading.x, 0);
    // Flips the side vector when the other unit stands to the left, so that it is pushed away from
    // the own path and not across it.
    if (AngleBetween(side, toOther) > D3DX_PI / 2)
        side = -side;
    const float along = distance * std::cos(beta);
    const float reach = PUSH_DISTANCE_FACTOR * (pOther->m_fRadius + m_fRadius);
    // Only a negative radius can put the other unit farther along than the reach; it is then
    // moved onto the own path rather than to a point that is not a number.
    const float across = std::sqrt(std::max(0.0f, reach * reach - along * along));
    return pOther->MoveAside(m_vPosition + heading * along + side * across);
}

// Runs on the unit being pushed. If the place is taken it returns false before changing anything,
// and the pusher then falls back to avoiding.
bool CUnit::MoveAside(const D3DXVECTOR3& point)
{
    D3DXVECTOR3 place = point;
    if (m_bPositionFromSurface && m_pSurface)
    {
        D3DXVECTOR3 ground = place;
        if (m_pSurface->GetHeight(place.x, place.y, ground))
            place.z = ground.z;
    }
    if (m_pUnitManager && m_pUnitManager->IsPositionOccupied(place, this))
        return false;
    m_vPosition = place;
    m_fWaitUntil = static_cast<float>(m_Clock.GetTime()) + PUSH_PAUSE;
    m_nState = STATE_MOVING;
    // The old path no longer starts where the unit stands, so the target is unset to have the next
    // step plan from the new place.
    m_vTarget = UNSET;
    m_fPathDistance = 0;
    m_fResolveTime = 0;
    ApplyTransform(place.z);
    return true;
}

// Returns the nearest oncoming unit, or null. Both units must allow avoiding, since one that does
// not would never turn away itself.
CUnit* CUnit::FindUnitToAvoid()
{
    if (!m_bAllowAvoidingCollisions || !m_pUnitManager)
        return nullptr;
    CUnit* pNearest = nullptr;
    float nearest = 0;
    const int count = m_pUnitManager->GetUnitCount();
    for (int i = 0; i < count; ++i)
    {
        CUnit* pOther = m_pUnitManager->GetUnitAt(i);
        if (!pOther || pOther == this || !pOther->m_bAllowAvoidingCollisions || !IsOncoming(pOther))
            continue;
        const float distance = Distance(m_vPosition, pOther->m_vPosition);
        if (!pNearest || distance < nearest)
        {
            pNearest = pOther;
            nearest = distance;
        }
    }
    return pNearest;
}

bool CUnit::IsOncoming(const CUnit* pOther) const
{
    // Exactly opposite headings are pi apart: 165 degrees between them passes, 155 does not.
    if (std::fabs(AngleBetween(m_vHeading, pOther->m_vHeading) - D3DX_PI) > ONCOMING_HEADING_CONE)
        return false;
    if (AngleBetween(m_vHeading, Normalized(pOther->m_vPosition - m_vPosition)) > ONCOMING_POSITION_CONE)
        return false;
    return Distance(m_vPosition, pOther->m_vPosition) <= ONCOMING_RANGE_RADII * m_fRadius;
}

// ---- Speed changes of the crowd and of the collision pass ----

void CUnit::SlowDown(float factor)
{
    // A second slow-down would save the already reduced speed as the normal one, so it is ignored.
    if (m_bSpeedSaved || m_bPointsPushActive)
        return;
    m_fSavedSpeed = m_fSpeed;
    m_bSpeedSaved = true;
    m_fSpeed *= factor;
}

void CUnit::RestoreSpeed()
{
    if (m_bSpeedSaved)
        m_fSpeed = m_fSavedSpeed;
    if (m_bPointsPushActive)
    {
        // The pushed points replaced the path in m_Path, so the way to the goal has to be built
        // again.
        ReplanGoal(GOAL_PLANNED);
        m_nState = STATE_MOVING;
        m_fPathDistance = 0;
    }
    m_bSpeedSaved = false;
    m_bPointsPushActive = false;
}

void CUnit::Halt()
{
    if (m_bPointsPushActive)
        return;
    // A slowed unit keeps the speed saved first: 4 slowed to 2 and then halted goes back to 4 in
    // RestoreSpeed, not to 2.
    if (!m_bSpeedSaved)
        m_fSavedSpeed = m_fSpeed;
    m_bSpeedSaved = true;
    m_fSpeed = 0;
}

void CUnit::PushAlong(const D3DXVECTOR3& offset)
{
    const D3DXVECTOR3 start = m_vPosition + offset;
    // The two extra points, one and two heading lengths beyond the offset, lead the path out in
    // the direction the unit already faces.
    FollowPoints({m_vPosition, start, start + m_vHeading, start + 2 * m_vHeading});
}

void CUnit::FollowPoints(const std::vector<D3DXVECTOR3>& points)
{
    if (m_bPointsPushActive)
        return;
    m_Path.BuildCustomPath(points);
    m_bPointsPushActive = true;
    // Resolve makes ResolveStep walk the points and replan at their end; the 10 s only cap the
    // time. The push flag stays set until RestoreSpeed, and until then SlowDown, Halt and further
    // pushes do nothing.
    m_nState = STATE_RESOLVE;
    m_fPathDistance = 0;
    m_fResolveTime = PUSH_RESOLVE_TIME;
}

// ---- Direct path operations ----

bool CUnit::JumpToPathPosition(float distance)
{
    D3DXVECTOR3 point;
    if (!m_Path.GetPosition(distance, point))
    {
        LogPrintf(g_Log, ScriptText::PATH_POSITION_FAILED);
        LogUnitName();
        return false;
    }
    if (m_pUnitManager && m_pUnitManager->IsPositionOccupied(point, this))
    {
        LogPrintf(g_Log, ScriptText::PATH_POSITION_OCCUPIED);
        LogUnitName();
        return false;
    }
    m_fPathDistance = distance;
    m_vPosition = point;
    m_vHeading = m_Path.GetDirection();
    m_bArrived = distance == m_Path.GetLength();
    if (m_bPositionFromSurface && m_pSurface)
    {
        D3DXVECTOR3 ground = m_vPosition;
        if (m_pSurface->GetHeight(m_vPosition.x, m_vPosition.y, ground))
            m_vPosition.z = ground.z;
    }
    ApplyTransform(m_vPosition.z);
    return true;
}

void CUnit::SetCustomPath(const std::string& name)
{
    const CPath* pCustom = m_pUnitManager ? m_pUnitManager->GetCustomPath(name) : nullptr;
    if (!pCustom)
    {
        LogPrintf(g_Log, ScriptText::CUSTOM_PATH_MISSING, name.c_str());
        return;
    }
    // The path is copied, so later changes to m_Path do not reach the manager's one.
    // m_fPathDistance is kept; JumpToPathPosition sets another starting point.
    m_Path = *pCustom;
    m_bArrived = false;
}

void CUnit::FollowRoundPathBetween(Object* pCentre, Object* pDestination)
{
    FollowRoundPathStep(*pCentre->GetPosition(), *pDestination->GetPosition());
}

std::optional<float> CUnit::BuildIntermediatePath(const std::string& name, float transitionLength)
{
    CPath* pCustom = m_pUnitManager ? m_pUnitManager->GetCustomPath(name) : nullptr;
    if (!pCustom)
    {
        LogPrintf(g_Log, ScriptText::INTERMEDIATE_NO_PATH, name.c_str());
        LogUnitName();
        return std::nullopt;
    }
    // The join writes back where the unit goes on along the custom path, when it does.
    float continueDistance = transitionLength;
    if (!m_Path.BuildIntermediatePath(pCustom, continueDistance, transitionLength, m_fPathDistance))
    {
        LogPrintf(g_Log, ScriptText::INTERMEDIATE_FAILED);
        LogUnitName();
        return std::nullopt;
    }
    // The joined path replaces the old one, so the unit is set to its start; the returned distance
    // belongs to the custom path, not to this one.
    JumpToPathPosition(0);
    return continueDistance;
}
