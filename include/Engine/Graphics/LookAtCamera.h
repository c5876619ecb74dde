// A viewer with an eye point, a look-at point and an up vector, and the view, billboard
// and projection matrices made from them. It does not touch the device.
#pragma once

#include <d3dx9math.h>

class CLookAtCamera
{
public:
    // Eye at the origin looking along +Z with +Y up, and the default projection.
    CLookAtCamera();

    void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    // Field of view π/4, aspect 1, near 1, far 1000.
    void SetDefaultProjection();

    const D3DXMATRIX& GetViewMatrix() const { return m_ViewMatrix; }
    const D3DXMATRIX& GetBillboardMatrix() const { return m_BillboardMatrix; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_ProjectionMatrix; }

    // Fields in declaration order.
    D3DXVECTOR3 m_Eye;
    D3DXVECTOR3 m_LookAt;
    D3DXVECTOR3 m_Up;
    D3DXVECTOR3 m_ViewDirection;
    // View direction × up, not normalised.
    D3DXVECTOR3 m_Side;
    D3DXMATRIX m_ViewMatrix;
    // The inverse view without its translation: turns camera-facing quads to the viewer.
    D3DXMATRIX m_BillboardMatrix;
    float m_fFieldOfView;
    float m_fAspect;
    float m_fNear;
    float m_fFar;
    D3DXMATRIX m_ProjectionMatrix;
};
