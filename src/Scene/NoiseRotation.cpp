/*
 * Shakes an object by turning its world matrix through three noise angles in radians, in the order
 * y, x, z, ahead of the transform it already has.
 */
#include <Engine/Scene/NoiseRotation.h>

#include <Engine/Scene/Object.h>

#include <cfloat>
#include <cmath>

namespace
{
// A channel too small to turn contributes no matrix work.
D3DXMATRIX Rotation(D3DXMATRIX*(WINAPI* rotate)(D3DXMATRIX*, FLOAT), float angle)
{
    D3DXMATRIX matrix;
    if (std::fabs(angle) > FLT_EPSILON)
        rotate(&matrix, angle);
    else
        D3DXMatrixIdentity(&matrix);
    return matrix;
}
}

void CNoiseRotation::Apply(Object* pObject)
{
    const D3DXVECTOR3 noise = Evaluate();
    const D3DXMATRIX rx = Rotation(D3DXMatrixRotationX, noise.x);
    const D3DXMATRIX ry = Rotation(D3DXMatrixRotationY, noise.y);
    const D3DXMATRIX rz = Rotation(D3DXMatrixRotationZ, noise.z);
    D3DXMATRIX turned = ry * rx * rz * pObject->GetWorldMatrix();
    pObject->GetWorldMatrixRef() = turned;
    // Update skips static objects and would not rebuild the world matrix, so the turns would pile
    // up from pass to pass.
    if (pObject->IsStatic())
        pObject->ClearStatic();
}
