// A shape that the birds of a flock fly around: the flock asks each obstacle, in every bird's
// step, how far the bird is, which way to swerve and where the obstacle stands.
#pragma once

#include <d3dx9math.h>

class IObstacle
{
public:
    // The slot order of these operations is part of the interface.
    virtual ~IObstacle() = default;
    virtual bool IsOnCollisionCourse(const D3DXVECTOR3& position, const D3DXVECTOR3& direction) = 0;
    virtual bool IsInside(const D3DXVECTOR3& position) = 0;
    virtual void GetAvoidanceDirection(D3DXVECTOR3& out, const D3DXVECTOR3& position,
                                       const D3DXVECTOR3& direction) = 0;
    virtual float GetDistance(const D3DXVECTOR3& position) = 0;
    virtual void Draw() {}
    virtual D3DXVECTOR3 GetPosition() { return m_Position; }
    virtual void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }

protected:
    D3DXVECTOR3 m_Position = D3DXVECTOR3(0, 0, 0);
};
