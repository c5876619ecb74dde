// The occluders of a scene: invisible flat quads named with "Occluder". Every frame each quad in
// view becomes an occlusion volume, the region behind it as the camera sees it; a mesh whose box
// lies wholly inside a volume is not drawn.
#pragma once

#include <d3dx9math.h>

#include <vector>

class GeomObject;
class Object;

class OccluderManager
{
public:
    // One layout for quads and volumes. A quad keeps its corners in the occluder's own space
    // and zero planes; a volume its corners in world space and the quad plane followed by the
    // four side planes through the camera. Inside a volume every plane distance is <= 0.
    struct Record
    {
        D3DXVECTOR3 m_Corners[4];
        GeomObject* m_pObject = nullptr;
        D3DXPLANE m_Planes[5];
    };

    OccluderManager();

    // The quad from the box of the object's first mesh (corners min; (min x, max y, max z);
    // max; (max x, min y, max z): round the edge of a quad modelled in its x-y plane).
    void AddOccluder(GeomObject* pObject);
    // The object's quads and volumes go; nothing else points at it afterwards.
    void RemoveOccluder(GeomObject* pObject);
    // Rebuilds the volumes from the current frustum planes and the camera's position; without
    // a camera there are no volumes.
    void Update(Object* pCamera);
    // Whether the eight corners (world space) lie inside one of the volumes.
    bool IsBoxOccluded(const D3DXVECTOR3 corners[8]) const;

    bool IsEnabled() const { return m_bEnabled; }
    const std::vector<Record>& GetOccluders() const { return m_Occluders; }
    const std::vector<Record>& GetVolumes() const { return m_Volumes; }
    Object* GetCamera() const { return m_pCamera; }

private:
    std::vector<Record> m_Occluders;
    std::vector<Record> m_Volumes;
    bool m_bEnabled = false;
    const D3DXPLANE* m_pFrustumPlanes = nullptr;
    D3DXVECTOR3 m_CameraPosition;
    Object* m_pCamera = nullptr;
};
