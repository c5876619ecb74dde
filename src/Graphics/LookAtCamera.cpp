/*
 * Builds the view, billboard and projection matrices of a left-handed Direct3D camera; a new
 * camera sits at the origin and looks along +Z.
 */
#include <Engine/Graphics/LookAtCamera.h>

CLookAtCamera::CLookAtCamera()
{
    LookAt(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    SetDefaultProjection();
}

void CLookAtCamera::LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_Eye = eye;
    m_LookAt = lookAt;
    m_Up = up;
    const D3DXVECTOR3 direction = lookAt - eye;
    D3DXVec3Normalize(&m_ViewDirection, &direction);
    const D3DXVECTOR3& d = m_ViewDirection;
    // Cross product of view direction and up, not normalised: direction (0, 0, 1) with up (0, 1,
    // 0) gives (-1, 0, 0).
    m_Side = D3DXVECTOR3(up.z * d.y - up.y * d.z, up.x * d.z - up.z * d.x, up.y * d.x - up.x * d.y);
    D3DXMatrixLookAtLH(&m_ViewMatrix, &m_Eye, &m_LookAt, &m_Up);
    D3DXMatrixInverse(&m_BillboardMatrix, nullptr, &m_ViewMatrix);
    // Without its translation the inverse view only rotates, so it turns a billboard without
    // moving it.
    m_BillboardMatrix._41 = m_BillboardMatrix._42 = m_BillboardMatrix._43 = 0.0f;
}

void CLookAtCamera::SetDefaultProjection()
{
    m_fFieldOfView = 0.7853982f;
    m_fAspect = 1.0f;
    m_fNear = 1.0f;
    m_fFar = 1000.0f;
    D3DXMatrixPerspectiveFovLH(&m_ProjectionMatrix, m_fFieldOfView, m_fAspect, m_fNear, m_fFar);
}
