/*
 * Draws another object's meshes as a distant backdrop, ordered by fixed priority instead of camera
 * distance. The render states and projection it changes are put back before it returns.
 */
#include <Engine/Scene/FarObject.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Scene/GeomObject.h>

#include <cstring>

const float FarObject::SKY_DEPTH = 0.99999899f;

FarObject::FarObject(GeomObject* pObject) : m_pObject(pObject) {}

void FarObject::UpdateSortKey()
{
    m_fKey = 0;
    m_nPriority = SKY_PRIORITY + static_cast<int32_t>(m_nOrder);
}

void FarObject::Render()
{
    if (!m_pObject)
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache.SetRenderState(D3DRS_ZENABLE, FALSE);
    if (m_bClipPlanesOff)
        cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // Clip-space z becomes a constant just inside the far plane for every point.
    const D3DXMATRIX kept = cache.GetTransformSlot(D3DTS_PROJECTION);
    D3DXMATRIX sky = kept;
    // With the z row cleared, only _43 feeds clip z, so view depth no longer pushes distant points
    // past the far plane.
    sky._33 = 0;
    sky._43 = SKY_DEPTH;
    cache.SetTransform(D3DTS_PROJECTION, sky);
    for (unsigned i = 0; i < m_pObject->GetNumMeshes(); ++i)
        m_pObject->RenderMesh(cache.GetDevice(), i);
    cache.SetTransform(D3DTS_PROJECTION, kept);
    cache.PopStates();
}
