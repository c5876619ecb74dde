/*
 * Steers one bird of a flock and hands the result to its scene object as a world matrix. Each
 * steering term in Update is reduced to a unit vector and bends the heading through Steer, and the
 * bird then moves along that heading. The terms run in sequence, so a later one acts on a heading
 * the earlier ones have already turned. Other birds are read live from the flock, so those updated
 * earlier in the same step are seen at their new positions.
 */
#include <Engine/Environment/Boid.h>

#include <Engine/Environment/Boids.h>
#include <Engine/Environment/Obstacle.h>
#include <Engine/Scene/Object.h>
#include <Engine/Utils/Noise.h>

namespace
{
// The steering vectors of coincident birds, a lone bird or an obstacle's axis have no length:
// such a term is skipped instead of turning into a vector that is not a number.
bool Normalise(D3DXVECTOR3& out, const D3DXVECTOR3& vector)
{
    if (D3DXVec3LengthSq(&vector) <= 0.0f)
        return false;
    D3DXVec3Normalize(&out, &vector);
    return true;
}
}

Boid::Boid(Boids* pFlock, GeomObject* pReferenceObject, Object* pMovedObject)
    : m_pReferenceObject(pReferenceObject), m_pMovedObject(pMovedObject), m_pFlock(pFlock),
      m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
}

void Boid::SetDirection(const D3DXVECTOR3& direction)
{
    D3DXVECTOR3 unit;
    if (Normalise(unit, direction))
        m_Direction = unit;
}

// The heading is renormalised after the turn, so weight and dt decide how far it swings, not how
// fast the bird flies: heading (0, 1, 0), steer (1, 0, 0), weight 2 and dt 0.5 give (1, 1, 0), a
// turn of 45 degrees. A steer that exactly cancels the heading leaves it unchanged.
void Boid::Steer(const D3DXVECTOR3& steer, float weight, float dt)
{
    const D3DXVECTOR3 turned = m_Direction + steer * (weight * dt);
    D3DXVECTOR3 unit;
    if (Normalise(unit, turned))
        m_Direction = unit;
}

void Boid::Update(float dt)
{
    m_fSteeringCountdown -= dt;
    // Once reset to 0, the countdown lets every positive step in, while a step of 0 only rebuilds
    // the matrix.
    if (m_fSteeringCountdown < 0)
    {
        m_fSteeringCountdown = 0;
        D3DXVECTOR3 steer;

        if (Normalise(steer, m_pFlock->GetCenterOfMass() - m_Position))
            Steer(steer, m_fCenterOfMassFactor, dt);

        D3DXVECTOR3 push(0, 0, 0), heading(0, 0, 0);
        for (size_t i = 0; i < m_pFlock->GetNumBoids(); ++i)
        {
            const Boid* pOther = m_pFlock->GetBoid(i);
            if (pOther == this)
                continue;
            const D3DXVECTOR3 offset = pOther->m_Position - m_Position;
            const float distance = D3DXVec3Length(&offset);
            D3DXVECTOR3 away;
            // Dividing by the distance makes near birds count more: one at 0.5 adds 2, one at 4
            // adds 0.25. The sum points towards the neighbours, hence the minus sign when it is
            // applied.
            if (distance <= m_fCollisionCheckRadius && distance > 0 && Normalise(away, offset))
                push += away / distance;
        }
        if (Normalise(steer, push))
            Steer(-steer, m_fCollisionFactor, dt);

        if (!m_pFlock->IsInsideArea(m_Position) && Normalise(steer, m_pFlock->GetAreaPosition() - m_Position))
            Steer(steer, m_fAreaDimensionsFactor, dt);

        for (size_t i = 0; i < m_pFlock->GetNumBoids(); ++i)
        {
            const Boid* pOther = m_pFlock->GetBoid(i);
            if (pOther == this)
                continue;
            const D3DXVECTOR3 offset = pOther->m_Position - m_Position;
            if (D3DXVec3Length(&offset) <= m_fFlockDirectionCheckRadius)
                heading += pOther->m_Direction;
        }
        if (Normalise(steer, heading))
            Steer(steer, m_fFlockDirectionFactor, dt);

        for (size_t i = 0; i < m_pFlock->GetNumObstacles(); ++i)
        {
            IObstacle* pObstacle = m_pFlock->GetObstacle(i);
            if (pObstacle->GetDistance(m_Position) <= m_fObstacleCheckDistance)
            {
                D3DXVECTOR3 avoid;
                pObstacle->GetAvoidanceDirection(avoid, m_Position, m_Direction);
                if (Normalise(steer, avoid))
                    Steer(steer, m_fObstacleCorrectionFactor, dt);
            }
            // Closer in, a push straight away from the obstacle's position is added: with a check
            // distance of 9, the sideways swerve starts at 9 and this push at 3.
            if (pObstacle->GetDistance(m_Position) <= m_fObstacleCheckDistance / 3.0f &&
                Normalise(steer, m_Position - pObstacle->GetPosition()))
                Steer(steer, m_fObstacleCorrectionFactor, dt);
        }

        // With factor 0 a vertical heading loses all its length; Normalise then writes nothing and
        // the heading stays as it was.
        D3DXVECTOR3 damped = m_Direction;
        damped.z *= m_fZAxizMovementFactor;
        Normalise(m_Direction, damped);

        m_Position += m_Direction * (m_fSpeed * dt);
    }
    UpdateWorldMatrix();
}

void Boid::UpdateWorldMatrix()
{
    D3DXVECTOR3 drawn = m_Position;
    if (m_bNoiseEnabled)
    {
        // Noise shifts only the drawn position; m_Position, which steering and the flock read,
        // stays free of it.
        const float t = static_cast<float>(m_Timer.GetTime());
        for (int axis = 0; axis < 3; ++axis)
        {
            const float at = t * m_NoiseFrequency[axis];
            drawn[axis] += PerlinNoise(at, at, at) * m_NoiseScale[axis];
        }
    }

    // The side lies level, to the right of the heading: heading (0, 1, 0) gives side (1, 0, 0)
    // and, by the cross product, up (0, 0, 1). A vertical heading has no such side, so the last
    // one is reused and the model does not jump round.
    D3DXVECTOR3 side;
    if (Normalise(side, D3DXVECTOR3(m_Direction.y, -m_Direction.x, 0)))
        m_LastSide = side;
    else
        side = m_LastSide;
    D3DXVECTOR3 cross, up;
    D3DXVec3Cross(&cross, &side, &m_Direction);
    if (!Normalise(up, cross))
        up = D3DXVECTOR3(0, 0, 1);

    // Columns side, heading, up; its inverse maps model X, Y and Z onto them.
    D3DXMATRIX columns(side.x, m_Direction.x, up.x, 0, side.y, m_Direction.y, up.y, 0, side.z, m_Direction.z, up.z, 0,
                       0, 0, 0, 1);
    D3DXMATRIX rotation, scaling, translation, world;
    if (!D3DXMatrixInverse(&rotation, nullptr, &columns))
        D3DXMatrixTranspose(&rotation, &columns);
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMatrixTranslation(&translation, drawn.x, drawn.y, drawn.z);
    D3DXMatrixMultiply(&world, &rotation, &scaling);
    D3DXMatrixMultiply(&world, &world, &translation);
    if (m_pMovedObject)
        m_pMovedObject->SetLocalMatrix(world);
}
