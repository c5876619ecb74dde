// One invisible box of the shadow volumes: its world-space corners and inward face planes,
// fixed when the box is built from its scene object.
#pragma once

#include <d3dx9math.h>

#include <vector>

class GeomObject;

class ShadowVolume
{
public:
    // From the first mesh's box under the object's world matrix as it stands now; the object
    // must have a mesh.
    explicit ShadowVolume(GeomObject* pObject);

    // Points on a face count as inside.
    bool IsInside(const D3DXVECTOR3& point) const;
    void DrawDebug() const;

    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    const std::vector<D3DXPLANE>& GetPlanes() const { return m_Planes; }
    GeomObject* GetBoxObject() const { return m_pObject; }
    // How dark the box makes what it holds; every box of this scene has 1.
    float GetFactor() const { return m_fFactor; }

private:
    std::vector<D3DXVECTOR3> m_Corners;
    std::vector<D3DXPLANE> m_Planes;
    GeomObject* m_pObject;
    float m_fFactor = 1.0f;
};
