/*
 * Models an obstacle as an upright cylinder around a scene object and answers the distance and
 * avoidance questions that steering birds ask. Height and radius are taken from the object's
 * bounds once, at construction, while the position is read again at the start of each query, so a
 * moving object is followed but a resized one is not. The queries work in the horizontal plane and
 * ignore height, so a bird far above the object is treated like one beside it.
 */
#include <Engine/Environment/CylinderObstacle.h>

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

#include <cmath>

namespace
{
// A zero vector stays zero (a bird on the axis, a vertical heading).
D3DXVECTOR3 Unit(const D3DXVECTOR3& vector)
{
    if (D3DXVec3LengthSq(&vector) <= 0.0f)
        return D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &vector);
    return unit;
}

// Gives 0 to pi for vectors of any length, so callers need not normalise: (1, 0, 0) and (0, 2, 0)
// give a cross length of 2 and a dot product of 0, hence a right angle.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}
}

CylinderObstacle::CylinderObstacle(GeomObject* pObject) : m_pObject(pObject)
{
    RefreshPosition();
    const D3DXVECTOR3 minimum = pObject->GetWorldBoundsMin(false);
    const D3DXVECTOR3 maximum = pObject->GetWorldBoundsMax(false);
    m_fHeight = maximum.z - minimum.z;
    // The Y extent alone sets the radius, which suits objects that are about as wide in X as in Y.
    m_fRadius = (maximum.y - minimum.y) / 2.0f;
}

CylinderObstacle* CylinderObstacle::Create(Scene* pScene, const std::string& objectName)
{
    GeomObject* pObject = pScene->GetGeomObject(objectName);
    if (!pObject)
    {
        LogPrintf(g_Log, "Error trying to add null as cylinder obstacle. No object with name \"%s\"\n",
                  objectName.c_str());
        return nullptr;
    }
    return new CylinderObstacle(pObject);
}

void CylinderObstacle::RefreshPosition()
{
    // Without a position from the object the last known one stays in use.
    if (const D3DXVECTOR3* pPosition = m_pObject->GetPosition())
        m_Position = *pPosition;
}

D3DXVECTOR3 CylinderObstacle::HorizontalOffset(const D3DXVECTOR3& position) const
{
    return D3DXVECTOR3(position.x - m_Position.x, position.y - m_Position.y, 0);
}

// Measured to the surface, so it is negative inside: an offset of (3, 4) with radius 2 gives 5 - 2
// = 3.
float CylinderObstacle::GetDistance(const D3DXVECTOR3& position)
{
    RefreshPosition();
    const D3DXVECTOR3 offset = HorizontalOffset(position);
    return D3DXVec3Length(&offset) - m_fRadius;
}

bool CylinderObstacle::IsInside(const D3DXVECTOR3& position)
{
    RefreshPosition();
    const D3DXVECTOR3 offset = HorizontalOffset(position);
    return m_fRadius > D3DXVec3Length(&offset);
}

// The cylinder is taken to fill a cone around the direction to its axis, with a half angle of
// atan(radius / distance): radius 1 at distance 1 gives 45 degrees. On the axis itself, with a
// positive radius, that limit becomes a right angle and the answer is true.
bool CylinderObstacle::IsOnCollisionCourse(const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
{
    RefreshPosition();
    const D3DXVECTOR3 offset = HorizontalOffset(position);
    const D3DXVECTOR3 toAxis = Unit(-offset);
    const D3DXVECTOR3 heading(direction.x, direction.y, 0);
    return AngleBetween(toAxis, heading) <= std::atan(m_fRadius / D3DXVec3Length(&offset));
}

// The result is level and square to the heading. Heading +Y has its right at +X; for a bird on the
// -X side the axis also lies towards +X, so the angle is 0 and the swerve goes left. A vertical
// heading gives a zero vector, which Boid::Update skips.
void CylinderObstacle::GetAvoidanceDirection(D3DXVECTOR3& out, const D3DXVECTOR3& position,
                                             const D3DXVECTOR3& direction)
{
    RefreshPosition();
    const D3DXVECTOR3 fromAxis = Unit(HorizontalOffset(position));
    const D3DXVECTOR3 heading = Unit(D3DXVECTOR3(direction.x, direction.y, 0));
    const D3DXVECTOR3 right = Unit(D3DXVECTOR3(heading.y, -heading.x, 0));
    // Swerve to whichever side leads away from the axis.
    out = AngleBetween(-fromAxis, right) > HALF_PI ? right : -right;
}

void CylinderObstacle::Draw()
{
    RefreshPosition();
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo& debug = CDebugInfo::Instance();
    D3DXVECTOR3 previousBottom = m_Position + D3DXVECTOR3(m_fRadius, 0, 0);
    D3DXVECTOR3 previousTop = previousBottom + D3DXVECTOR3(0, 0, m_fHeight);
    // Eighteen steps of 20 degrees make the full turn, so the last step closes both rings at the
    // starting point. The object's position serves as the centre of the bottom ring.
    for (int step = 1; step <= 18; ++step)
    {
        const float angle = float(step * 20) * PI / 180.0f;
        const D3DXVECTOR3 bottom =
            m_Position + D3DXVECTOR3(m_fRadius * std::cos(angle), m_fRadius * std::sin(angle), 0);
        const D3DXVECTOR3 top = bottom + D3DXVECTOR3(0, 0, m_fHeight);
        debug.AddLine(bottom, top, white);
        debug.AddLine(previousBottom, bottom, white);
        debug.AddLine(previousTop, top, white);
        previousBottom = bottom;
        previousTop = top;
    }
}
