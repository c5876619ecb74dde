// A vertical cylinder fitted to a scene object's box that follows the object when it moves:
// infinitely tall for the flock's questions, its height only matters for the debug drawing.
#pragma once

#include <Engine/Environment/Obstacle.h>

#include <string>

class GeomObject;
class Scene;

class CylinderObstacle : public IObstacle
{
public:
    // Height from the object's world box in z, radius half its extent in y.
    explicit CylinderObstacle(GeomObject* pObject);
    // Null (logged) when the scene has no geometry object of that name.
    static CylinderObstacle* Create(Scene* pScene, const std::string& objectName);

    bool IsOnCollisionCourse(const D3DXVECTOR3& position, const D3DXVECTOR3& direction) override;
    bool IsInside(const D3DXVECTOR3& position) override;
    void GetAvoidanceDirection(D3DXVECTOR3& out, const D3DXVECTOR3& position, const D3DXVECTOR3& direction) override;
    float GetDistance(const D3DXVECTOR3& position) override;
    void Draw() override;

    float GetHeight() const { return m_fHeight; }
    float GetRadius() const { return m_fRadius; }

private:
    // Every query starts from where the object stands now.
    void RefreshPosition();
    D3DXVECTOR3 HorizontalOffset(const D3DXVECTOR3& position) const;

    GeomObject* m_pObject;
    float m_fHeight = 0;
    float m_fRadius = 0;
};
