#include <Engine/Scene/WorldToScreen.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

D3DXVECTOR3 WorldToScreen(const D3DXVECTOR3& point)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* pDevice = cache.GetDevice())
        pDevice->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &cache.GetTransformSlot(D3DTS_VIEW), &cache.GetTransformSlot(D3DTS_PROJECTION));
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &viewProjection);
    // A point in the camera's plane (w = 0) is divided by 1 instead of 0; its depth tells the
    // caller that it is not in front.
    const float w = clip.w != 0 ? clip.w : 1.0f;
    return D3DXVECTOR3((clip.x / w * 0.5f + 0.5f) * float(viewport.Width),
                       (0.5f - clip.y / w * 0.5f) * float(viewport.Height), clip.z);
}
