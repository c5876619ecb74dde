// The bridges' volumes for the projected unit shadows: each "Bridge_volume" object gives the
// planes of its upright faces, and a unit's shadow fades out as it nears or enters a volume
// (the passage under a bridge has no sun).
#include "VeskarondApp.h"

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>

#include <cmath>
#include <cstring>

namespace
{
// Faces whose normal leans less than this out of the ground plane are walls of the volume.
const float UPRIGHT_NORMAL_Z = 0.1f;
}

void CVeskarondApp::InitBridgeVolume()
{
    if (!m_pMainScene)
        return;
    for (ObjectRegexIterator<GeomObject> it(m_pMainScene->FindObjects("Bridge_volume.*")); it.IsValid(); ++it)
    {
        GeomObject* pObject = *it;
        const D3DXMATRIX& world = pObject->GetWorldMatrix();
        BridgeVolume planes;
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
        {
            const Mesh* pMesh = pObject->GetMesh(i);
            // The first vertex: position and normal, 24 bytes.
            if (!pMesh || !pMesh->m_pVertexData || pMesh->m_pVertexData->size() < 2 * sizeof(D3DXVECTOR3))
                continue;
            D3DXVECTOR3 position, normal;
            std::memcpy(&position, pMesh->m_pVertexData->data(), sizeof(position));
            std::memcpy(&normal, pMesh->m_pVertexData->data() + sizeof(position), sizeof(normal));
            D3DXVec3TransformCoord(&position, &position, &world);
            D3DXVec3TransformNormal(&normal, &normal, &world);
            D3DXVec3Normalize(&normal, &normal);
            const D3DXVECTOR3 inward = -normal;
            D3DXPLANE plane;
            D3DXPlaneFromPointNormal(&plane, &position, &inward);
            if (std::fabs(normal.z) < UPRIGHT_NORMAL_Z)
                planes.push_back(plane);
        }
        m_BridgeVolumes.push_back(planes);
        pObject->SetVisible(false, true);
    }
}

bool CVeskarondApp::DistanceToBridgeVolume(const D3DXVECTOR3& point, const BridgeVolume& planes, float& distance)
{
    float firstNegative = 0;
    bool bOutside = false;
    for (size_t i = 0; i < planes.size() && i < 4; ++i)
    {
        const D3DXPLANE& p = planes[i];
        const float d = p.a * point.x + p.b * point.y + p.c * point.z + p.d;
        if (d >= 0.0f)
            continue;
        if (!bOutside)
        {
            bOutside = true;
            firstNegative = d;
            continue;
        }
        // Outside two walls: the distance to their corner edge.
        const float corner = std::sqrt(firstNegative * firstNegative + d * d);
        if (corner < distance)
            distance = corner;
        return false;
    }
    if (!bOutside)
        return true;
    if (std::fabs(firstNegative) < distance)
        distance = std::fabs(firstNegative);
    return false;
}
