/*
 * Hides boxes that lie wholly behind occluder quads as seen from the camera. AddOccluder stores
 * each quad in its object's local space, Update turns the quads in view into world-space volumes
 * of five planes, and IsBoxOccluded tests boxes against those volumes. The answers are only as
 * fresh as the last Update, so it has to run after the camera and the occluders have moved. Quads
 * and volumes share one record type, and both carry the owning object.
 */
#include <Engine/Scene/OccluderManager.h>

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Utils/Geometry.h>

#include <algorithm>

namespace
{
float Distance(const D3DXPLANE& plane, const D3DXVECTOR3& point) { return PlaneDistance(plane, point); }

D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}
}

OccluderManager::OccluderManager() : m_CameraPosition(0, 0, 0) {}

void OccluderManager::AddOccluder(GeomObject* pObject)
{
    if (!pObject || pObject->GetNumMeshes() == 0)
        return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const Mesh& mesh = *pObject->GetMesh(0);
    const D3DXVECTOR3 low = mesh.GetBoundsMin(identity), high = mesh.GetBoundsMax(identity);
    // The corners run round the outline of a mesh flat in local z: low (0,0,5) and high (4,3,5)
    // give (0,0,5), (0,3,5), (4,3,5), (4,0,5). The windings in Update rely on this order.
    Record quad;
    quad.m_Corners[0] = D3DXVECTOR3(low.x, low.y, low.z);
    quad.m_Corners[1] = D3DXVECTOR3(low.x, high.y, high.z);
    quad.m_Corners[2] = D3DXVECTOR3(high.x, high.y, high.z);
    quad.m_Corners[3] = D3DXVECTOR3(high.x, low.y, high.z);
    quad.m_pObject = pObject;
    for (D3DXPLANE& plane : quad.m_Planes)
        plane = D3DXPLANE(0, 0, 0, 0);
    m_Occluders.push_back(quad);
    m_bEnabled = true;
}

void OccluderManager::RemoveOccluder(GeomObject* pObject)
{
    const auto of = [pObject](const Record& record) { return record.m_pObject == pObject; };
    m_Occluders.erase(std::remove_if(m_Occluders.begin(), m_Occluders.end(), of), m_Occluders.end());
    // The current volumes go too, so the object stops occluding at once and not at the next
    // Update.
    m_Volumes.erase(std::remove_if(m_Volumes.begin(), m_Volumes.end(), of), m_Volumes.end());
}

void OccluderManager::Update(Object* pCamera)
{
    if (!m_bEnabled)
        return;
    m_Volumes.clear();
    m_pCamera = pCamera;
    // The volumes are cones from the eye: without a camera there is nothing to build them from.
    if (!pCamera)
        return;
    m_pFrustumPlanes = GetCurrentFrustumPlanes();
    m_CameraPosition = *pCamera->GetPosition();
    const D3DXVECTOR3& eye = m_CameraPosition;

    for (const Record& quad : m_Occluders)
    {
        Record volume;
        volume.m_pObject = quad.m_pObject;
        D3DXVECTOR3* w = volume.m_Corners;
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&w[i], &quad.m_Corners[i], &quad.m_pObject->GetWorldMatrix());

        // A quad is skipped only when all four corners are on or outside the same frustum plane,
        // so one that spans the view is kept even with every corner outside.
        bool inView = true;
        for (int p = 0; p < 6 && inView; ++p)
        {
            bool anyInside = false;
            for (int i = 0; i < 4; ++i)
                anyInside = anyInside || Distance(m_pFrustumPlanes[p], w[i]) > 0;
            inView = anyInside;
        }
        if (!inView)
            continue;

        // Side planes wound so that the region behind the quad, seen from the eye, lies on their
        // negative sides, whichever face of the quad the eye sees.
        D3DXPLANE* planes = volume.m_Planes;
        // For an unrotated quad at z = 5 and an eye at z = 0, this normal is +z and the eye's
        // distance is -5, so the other branch runs. There planes[0] faces the eye, and a point at
        // z = 8 gets -3, behind the quad.
        if (Distance(PlaneThrough(w[0], w[3], w[1]), eye) > 0)
        {
            planes[0] = PlaneThrough(w[0], w[3], w[1]);
            planes[1] = PlaneThrough(eye, w[1], w[0]);
            planes[2] = PlaneThrough(eye, w[3], w[2]);
            planes[3] = PlaneThrough(eye, w[2], w[1]);
            planes[4] = PlaneThrough(eye, w[0], w[3]);
        }
        else
        {
            planes[0] = PlaneThrough(w[0], w[1], w[3]);
            planes[1] = PlaneThrough(eye, w[2], w[3]);
            planes[2] = PlaneThrough(eye, w[0], w[1]);
            planes[3] = PlaneThrough(eye, w[1], w[2]);
            planes[4] = PlaneThrough(eye, w[3], w[0]);
        }
        m_Volumes.push_back(volume);
    }
}

bool OccluderManager::IsBoxOccluded(const D3DXVECTOR3 corners[8]) const
{
    for (const Record& volume : m_Volumes)
    {
        // One volume must hold the whole box: two quads that each hide half of it do not add up.
        // The volume is convex, so eight corners inside put the entire box inside; a corner
        // exactly on a plane counts.
        bool inside = true;
        for (int p = 0; p < 5 && inside; ++p)
            for (int i = 0; i < 8 && inside; ++i)
                inside = Distance(volume.m_Planes[p], corners[i]) <= 0;
        if (inside)
            return true;
    }
    return false;
}
