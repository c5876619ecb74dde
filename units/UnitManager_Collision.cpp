// The manager's collision pass: it looks 1.5 s ahead along the paths of every pair of units,
// resolves each predicted meeting once (a slow-down, a step aside, or a halt while one of the
// two is already stepping aside) and releases the units when the meeting is over. Only a test
// turns the pass on; in the product the units avoid each other while following their paths.
#include <Engine/Units/UnitManager.h>

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Units/RegularNet.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitSurface.h>

#include <algorithm>
#include <cmath>

namespace
{
// World z is up: FlatDirection removes this axis from headings, Side crosses with it, and
// DrawCollisions raises its lines along it.
const D3DXVECTOR3 UP(0, 0, 1);
const float LOOK_AHEAD_SECONDS = 1.5f;
// Both paths are sampled at this interval, so a full look-ahead takes about 45 samples. A unit
// moving at 3 units a second advances 0.1 unit per sample.
const float PREDICTION_STEP = 1.0f / 30.0f;
// Beyond this many radius sums apart no meeting is looked for.
const float PREDICTION_RANGE = 20.0f;
// Headings between these angles cross; below or above they share or oppose a course.
const float CROSSING_MIN_ANGLE = 0.34906587f;
// In degrees the two limits are 20 and 150. Headings 90 degrees apart cross and lead to a
// slow-down, while headings 5 or 170 degrees apart lead to a step aside.
const float CROSSING_MAX_ANGLE = 2.6179938f;
// A resolution younger than this is not released early.
const float RELEASE_AFTER_SECONDS = 1.0f;

const float RED[4] = {1, 0, 0, 1};
const float YELLOW[4] = {1, 1, 0, 1};
const float WHITE[4] = {1, 1, 1, 1};

// Takes the vertical part out before normalizing, so a slope doesn't change the angle between two
// courses: (0.6, 0, 0.8) becomes (0.6, 0, 0) and then (1, 0, 0).
D3DXVECTOR3 FlatDirection(const D3DXVECTOR3& heading)
{
    D3DXVECTOR3 flat = heading - UP * D3DXVec3Dot(&heading, &UP);
    D3DXVec3Normalize(&flat, &flat);
    return flat;
}

// The unit's right-hand side: heading x up.
D3DXVECTOR3 Side(const CUnit& unit)
{
    const D3DXVECTOR3 heading = unit.GetHeading();
    D3DXVECTOR3 side;
    // The order of the operands decides the side: heading (0, 1, 0) crossed with up gives (1, 0,
    // 0), the right. Swapping them would give the left.
    D3DXVec3Cross(&side, &heading, &UP);
    D3DXVec3Normalize(&side, &side);
    return side;
}

// Measures the straight line to the point, not the way along the path, at the current speed: 3
// units away at speed 2 gives 1.5 s.
float TimeToPoint(const CUnit& unit, const D3DXVECTOR3& point)
{
    const D3DXVECTOR3 offset = point - unit.GetPosition();
    return D3DXVec3Length(&offset) / unit.GetSpeed();
}
}

bool UnitManager::IsWalkable(const D3DXVECTOR3& position) const
{
    if (!m_pSurface)
        return false;
    const RegularNet& net = m_pSurface->GetNet();
    const int row = net.RowOf(position.y);
    const int column = net.ColumnOf(position.x);
    const int rows = static_cast<int>(net.m_Rows.size());
    const int columns = net.GetLastColumn() + 1;
    // The cell needs a next row and a next column. With 10 rows, row 9 is refused, because its far
    // corners would lie in row 10.
    if (row < 0 || column < 0 || row + 1 >= rows || column + 1 >= columns)
        return false;
    // A cell counts as walkable only when all four of its corner nodes exist.
    return net.GetNode(row, column) && net.GetNode(row, column + 1) && net.GetNode(row + 1, column) &&
           net.GetNode(row + 1, column + 1);
}

// Moves both units along their own paths in equal time steps and stops at the first sample where
// their circles overlap. The meeting point is written only on a hit, so callers must not read it
// after false.
bool UnitManager::PredictCollision(CUnit* pFirst, CUnit* pSecond, D3DXVECTOR3* pMeetingPoint, bool useUndisturbedSpeeds)
{
    const float reach = pFirst->GetRadius() + pSecond->GetRadius();
    const D3DXVECTOR3 apart = pFirst->GetPosition() - pSecond->GetPosition();
    // A cheap test before the sampling: with radii of 0.5 each, reach is 1 and pairs more than 20
    // units apart are dropped.
    if (D3DXVec3Length(&apart) > PREDICTION_RANGE * reach)
        return false;

    const float speedA = useUndisturbedSpeeds ? pFirst->GetUndisturbedSpeed() : pFirst->GetSpeed();
    const float speedB = useUndisturbedSpeeds ? pSecond->GetUndisturbedSpeed() : pSecond->GetSpeed();
    float distanceA = pFirst->GetPathDistance();
    float distanceB = pSecond->GetPathDistance();
    bool hit = false;
    float t = 0;
    do
    {
        D3DXVECTOR3 placeA, placeB;
        // When either path has no position for its distance, the forecast ends there without a
        // hit.
        if (!pFirst->GetPath().GetPosition(distanceA, placeA) || !pSecond->GetPath().GetPosition(distanceB, placeB))
            break;
        const D3DXVECTOR3 between = placeA - placeB;
        // Comparing squares avoids a square root for each sample.
        if (D3DXVec3LengthSq(&between) < reach * reach)
        {
            hit = true;
            if (pMeetingPoint)
                *pMeetingPoint = (placeA + placeB) * 0.5f;
        }
        // The distances advance after the test, so the first sample is the present position and
        // units that already overlap are reported at once.
        distanceB += PREDICTION_STEP * speedB;
        distanceA += PREDICTION_STEP * speedA;
        t += PREDICTION_STEP;
    } while (t < LOOK_AHEAD_SECONDS && !hit);
    return hit;
}

// Starting j at i + 1 visits each pair once and never pairs a unit with itself: 4 units give 6
// pairs.
void UnitManager::PrepareCollisionResolving()
{
    for (size_t i = 0; i < m_Units.size(); ++i)
        for (size_t j = i + 1; j < m_Units.size(); ++j)
        {
            CUnit* pFirst = m_Units[i];
            CUnit* pSecond = m_Units[j];
            const bool recorded =
                std::any_of(m_Collisions.begin(), m_Collisions.end(), [&](const boost::shared_ptr<SimpleCollision>& p) {
                    return p->Involves(pFirst) && p->Involves(pSecond);
                });
            // A recorded pair is skipped so that its state and start time survive; a second record
            // would have the same meeting resolved twice.
            if (recorded)
                continue;
            D3DXVECTOR3 meetingPoint;
            if (!PredictCollision(pFirst, pSecond, &meetingPoint, false))
                continue;
            boost::shared_ptr<SimpleCollision> pCollision(new SimpleCollision);
            pCollision->m_pFirst = pFirst;
            pCollision->m_pSecond = pSecond;
            pCollision->m_vMeetingPoint = meetingPoint;
            m_Collisions.push_back(pCollision);
        }
}

// Advances one meeting by one step. A new one becomes resolving or waiting, a waiting one becomes
// new again or ends, and a resolving one ends. True means it is over and both speeds were
// restored.
bool UnitManager::ResolveCollisions(SimpleCollision& collision)
{
    CUnit& a = *collision.m_pFirst;
    CUnit& b = *collision.m_pSecond;
    const bool aResolving = a.GetState() == CUnit::STATE_RESOLVE;
    const bool bResolving = b.GetState() == CUnit::STATE_RESOLVE;

    if (collision.m_nState == SimpleCollision::STATE_WAITING)
    {
        if (aResolving || bResolving)
            return false;
        if (PredictCollision(&a, &b))
        {
            // Still on a collision course, so the meeting is treated as new on the next call,
            // which then picks a manoeuvre.
            collision.m_nState = SimpleCollision::STATE_NEW;
            return false;
        }
        a.RestoreSpeed();
        b.RestoreSpeed();
        return true;
    }

    if (collision.m_nState == SimpleCollision::STATE_RESOLVING)
    {
        const float elapsed = static_cast<float>(m_Clock.GetTime()) - collision.m_fStartTime;
        // With 2.4 s allowed, the units are held at 0.8 s, released at 1.2 s if the forecast is
        // clear, and released after 2.4 s whatever it says.
        if (elapsed > collision.m_fAllowedTime || (elapsed > RELEASE_AFTER_SECONDS && !PredictCollision(&a, &b)))
        {
            a.RestoreSpeed();
            b.RestoreSpeed();
            return true;
        }
        return false;
    }

    // A new meeting. One of the two is already stepping aside for another: both wait.
    if (aResolving || bResolving)
    {
        collision.m_nState = SimpleCollision::STATE_WAITING;
        // Only a unit that isn't stepping aside is halted, so the other can finish its move.
        if (!aResolving)
            a.Halt();
        if (!bResolving)
            b.Halt();
        return false;
    }

    const D3DXVECTOR3 headingA = FlatDirection(a.GetHeading());
    const D3DXVECTOR3 headingB = FlatDirection(b.GetHeading());
    // Rounding can put the cosine of parallel headings just past 1.
    const float angle = std::acos(std::min(1.0f, std::max(-1.0f, D3DXVec3Dot(&headingA, &headingB))));
    // Both times are taken before SlowDown or PushAlong is called, so they rest on the speeds the
    // units arrived with.
    const float timeA = TimeToPoint(a, collision.m_vMeetingPoint);
    const float timeB = TimeToPoint(b, collision.m_vMeetingPoint);

    if (angle >= CROSSING_MIN_ANGLE && angle <= CROSSING_MAX_ANGLE)
    {
        // Crossing courses: the later one lets the other pass first.
        (timeB > timeA ? b : a).SlowDown(0.5f);
    }
    else
    {
        // The faster unit steps aside. At equal speeds a tries first, to its right and then to its
        // left.
        bool bStepsAside = b.GetSpeed() > a.GetSpeed();
        if (!bStepsAside)
        {
            const D3DXVECTOR3 side = Side(a);
            if (IsWalkable(a.GetPosition() + side))
                a.PushAlong(side);
            else if (IsWalkable(a.GetPosition() - side))
                a.PushAlong(-side);
            else
                bStepsAside = true;
        }
        // Reached when b is the faster one, or when a found no walkable cell on either side.
        if (bStepsAside)
        {
            const D3DXVECTOR3 side = Side(b);
            b.PushAlong(IsWalkable(b.GetPosition() + side) ? side : -side);
        }
    }
    collision.m_nState = SimpleCollision::STATE_RESOLVING;
    collision.m_fStartTime = static_cast<float>(m_Clock.GetTime());
    // The later arrival sets the limit: times of 1.1 s and 0.8 s allow 1.1 s.
    collision.m_fAllowedTime = std::max(timeA, timeB);
    return false;
}

void UnitManager::DrawCollisions()
{
    CDebugInfo& overlay = CDebugInfo::Instance();
    const D3DXVECTOR3 raise = UP * 0.5f;
    for (const boost::shared_ptr<SimpleCollision>& pCollision : m_Collisions)
    {
        const D3DXVECTOR3& point = pCollision->m_vMeetingPoint;
        // Red marks a meeting being resolved; yellow covers both new and waiting ones.
        overlay.AddDirectionMarker(static_cast<const float*>(point), pCollision->m_nState == SimpleCollision::STATE_RESOLVING ? RED : YELLOW);
        const D3DXVECTOR3 raisedPoint = point + raise;
        for (const CUnit* pUnit : {pCollision->m_pFirst, pCollision->m_pSecond})
        {
            const D3DXVECTOR3 from = pUnit->GetPosition() + raise;
            overlay.AddLine(static_cast<const float*>(from), static_cast<const float*>(raisedPoint), WHITE);
        }
    }
}
