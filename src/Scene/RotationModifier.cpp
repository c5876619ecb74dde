/*
 * Turns an object about one axis by an angle read from a running clock, in local, world or parent
 * space. SetSpeed drives the clock and decides whether Apply does anything at all. Apply builds
 * the rotation, combines it with the object's matrices and writes back a world matrix; an unknown
 * axis or space leaves the object as it is.
 */
#include <Engine/Scene/RotationModifier.h>

#include <Engine/Scene/Object.h>
#include <Engine/Utils/Angles.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

CRotationModifier::CRotationModifier()
    : m_Clock(1.0f, 10000.0f * static_cast<float>(std::rand()) / 32767.0f, GetGlobalTimer())
{
}

void CRotationModifier::SetSpeed(float speed)
{
    m_Clock.SetSpeed(speed);
    m_bStopped = std::fabs(speed) < FLT_EPSILON;
}

void CRotationModifier::Apply(Object* pObject)
{
    if (m_bStopped)
        return;
    // 2 pi as the single-precision value, widened.
    const double angle = std::fmod(m_Clock.GetTime(), double(TWO_PI));
    D3DXMATRIX rotation;
    switch (m_Axis)
    {
    case AxisX:
        D3DXMatrixRotationX(&rotation, static_cast<float>(angle));
        break;
    case AxisY:
        D3DXMatrixRotationY(&rotation, static_cast<float>(angle));
        break;
    case AxisZ:
        D3DXMatrixRotationZ(&rotation, static_cast<float>(angle));
        break;
    default:
        return;
    }
    D3DXMATRIX turned;
    switch (m_SystemCoordinate)
    {
    case SystemLocal:
        // D3DX works with row vectors, so the left factor acts first: here the object turns about
        // its own axes, while world * rotation also carries its position round the world origin.
        turned = rotation * pObject->GetWorldMatrix();
        break;
    case SystemWorld:
        turned = pObject->GetWorldMatrix() * rotation;
        break;
    case SystemParent:
    {
        D3DXMATRIX parentWorld;
        if (pObject->GetParent())
            parentWorld = pObject->GetParent()->GetWorldMatrix();
        else
            D3DXMatrixIdentity(&parentWorld);
        turned = pObject->GetLocalMatrix() * rotation * parentWorld;
        break;
    }
    default:
        return;
    }
    pObject->SetWorldMatrix(turned);
}
