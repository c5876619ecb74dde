/*
 * Turns a light message of a scene pack into a Direct3D light record and keeps that record in step
 * with the object's world matrix. The constructor fills the colours and the fields that belong to
 * the light's type, Update moves and aims the record, and the setters change it in place.
 * LightSystem gives the light its slot index and passes the record on to the device cache. Shaders
 * get position and range separately, through the two GetShader methods.
 */
#include <Engine/Scene/Light.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Scene/PackConversion.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

Light::Light(const ScenePack::Light& message) : Object(message.object())
{
    // Cleared first because the switch fills only the fields its type uses: a directional light
    // keeps zero attenuation and range.
    std::memset(&m_Light, 0, sizeof(m_Light));
    m_pDeviceStateManager = &CDeviceStateManager::Instance();
    m_Light.Ambient = ToColorValue(message.ambient());
    m_Light.Diffuse = ToColorValue(message.diffuse());
    m_Light.Specular = ToColorValue(message.specular());
    switch (message.type())
    {
    case ScenePack::Light::POINT:
    case ScenePack::Light::SPOT:
        m_Light.Type = message.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
        m_Light.Attenuation0 = message.attenconst();
        m_Light.Attenuation1 = message.attenlinear();
        m_Light.Attenuation2 = message.attenquad();
        m_Light.Range = message.range();
        m_fShaderRange = message.range();
        if (m_Light.Type == D3DLIGHT_SPOT)
        {
            m_Light.Falloff = message.falloff();
            m_Light.Theta = message.theta();
            m_Light.Phi = message.phi();
        }
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    default:
        // A checked pack has no other type; a message built in code might.
        LogPrintf(g_Log, "Error: light %s has the unknown type %d; it is made a point light\n", m_Name.c_str(),
                  int(message.type()));
        m_Light.Type = D3DLIGHT_POINT;
        break;
    }
    m_ExcludedObjects.assign(message.excludedobject().begin(), message.excludedobject().end());
}

Light::~Light() = default;

void Light::Update(const D3DXMATRIX* pParentWorld)
{
    // A disabled light skips the base update too, so its matrix and record stay as they were until
    // it is updated while enabled.
    if (!m_bEnabled)
        return;
    Object::Update(pParentWorld);
    m_Light.Position.x = m_WorldMatrix._41;
    m_Light.Position.y = m_WorldMatrix._42;
    m_Light.Position.z = m_WorldMatrix._43;
    // The light shines along its own negative z axis, hence the negated third row.
    m_Light.Direction.x = -m_WorldMatrix._31;
    m_Light.Direction.y = -m_WorldMatrix._32;
    m_Light.Direction.z = -m_WorldMatrix._33;
}

void Light::SetDeviceEnable(bool enable)
{
    // Index -1 means that the light has no slot; slots run from 0 to 7.
    if (m_bEnabled && m_nIndex >= 0 && m_nIndex < 8)
        m_pDeviceStateManager->LightEnable(static_cast<DWORD>(m_nIndex), enable ? TRUE : FALSE);
}

void Light::SetDiffuse(float r, float g, float b) { m_Light.Diffuse = D3DCOLORVALUE{r, g, b, 1}; }

void Light::SetSpecular(float r, float g, float b) { m_Light.Specular = D3DCOLORVALUE{r, g, b, 1}; }

void Light::SetColor(float r, float g, float b)
{
    SetDiffuse(r, g, b);
    SetSpecular(r, g, b);
}

void Light::SetAttenuation(float constant, float linear, float quadratic)
{
    m_Light.Attenuation0 = constant;
    m_Light.Attenuation1 = linear;
    m_Light.Attenuation2 = quadratic;
}

// Range 10 without a usable smoothness gives smoothness 0.01, inverse 100 and edge 1001, so the
// result is (-0.1, -100, 1001, 1/1001). The negated comparison also catches NaN.
D3DXVECTOR4 Light::GetShaderLightParameters() const
{
    const float range = std::isfinite(m_fShaderRange) ? m_fShaderRange : 0.0f;
    float smoothness = m_fAttenuationSmooth;
    if (!(smoothness > 0) || !std::isfinite(smoothness))
        smoothness = (range > 0 ? range : 1.0f) * 0.001f;
    const float inverse = 1.0f / smoothness;
    const float edge = inverse * range + 1.0f;
    return D3DXVECTOR4(range != 0 ? -1.0f / range : 0.0f, -inverse, edge, 1.0f / edge);
}

D3DXVECTOR4 Light::GetShaderPosition() const
{
    return D3DXVECTOR4(m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43, m_WorldMatrix._44);
}

bool Light::IsExcluded(const std::string& objectName) const
{
    return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), objectName) != m_ExcludedObjects.end();
}
