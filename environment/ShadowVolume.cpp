#include <Engine/Environment/ShadowVolume.h>

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/GeomObject.h>

ShadowVolume::ShadowVolume(GeomObject* pObject) : m_pObject(pObject)
{
    m_Corners = pObject->GetMesh(0)->GetBoxCorners();
    m_Corners.resize(8, D3DXVECTOR3(0, 0, 0));
    // The volume keeps the place the box had when it was built.
    for (D3DXVECTOR3& corner : m_Corners)
        D3DXVec3TransformCoord(&corner, &corner, &pObject->GetWorldMatrix());

    // Faces y max, y min, x min, x max, z min, z max of an axis-aligned box, normals inward.
    static const int FACES[6][3] = {{7, 6, 3}, {0, 2, 5}, {0, 7, 2}, {5, 4, 6}, {0, 5, 7}, {4, 2, 1}};
    m_Planes.resize(6);
    for (int i = 0; i < 6; ++i)
        D3DXPlaneFromPoints(&m_Planes[i], &m_Corners[FACES[i][0]], &m_Corners[FACES[i][1]], &m_Corners[FACES[i][2]]);
}

bool ShadowVolume::IsInside(const D3DXVECTOR3& point) const
{
    for (const D3DXPLANE& plane : m_Planes)
        if (plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d < 0)
            return false;
    return true;
}

void ShadowVolume::DrawDebug() const
{
    static const int EDGES[12][2] = {{7, 3}, {3, 1}, {1, 6}, {6, 7}, {0, 2}, {2, 4},
                                     {4, 5}, {5, 0}, {7, 0}, {3, 2}, {1, 4}, {6, 5}};
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo& debug = CDebugInfo::Instance();
    for (const auto& edge : EDGES)
        debug.AddLine(m_Corners[edge[0]], m_Corners[edge[1]], white);
}
