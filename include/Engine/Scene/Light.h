// A scene light: an object that carries one Direct3D light record and follows its place in
// the hierarchy with it (position at its world translation, shining along the negative z
// axis of its world matrix). A light system places the enabled lights into device slots.
#pragma once

#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Scene/Object.h>

#include <d3d9.h>

#include <string>
#include <vector>

class CDeviceStateManager;

namespace ScenePack
{
class Light;
}

// Materials read it as an IShaderLight.
class Light : public Object, public IShaderLight
{
public:
    // Built disabled and without a slot; the scene enables it when it adds it.
    explicit Light(const ScenePack::Light& message);
    ~Light() override;

    int GetType() const override { return 1; }
    // A disabled light stands still: no animation, no new world matrix, position or direction.
    void Update(const D3DXMATRIX* pParentWorld) override;

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    // Switches the light's device slot through the cache; nothing for a disabled light or
    // one without a slot (index -1, or 8 and above).
    void SetDeviceEnable(bool enable);

    void SetDiffuse(const D3DCOLORVALUE& colour) { m_Light.Diffuse = colour; }
    void SetDiffuse(float r, float g, float b);
    void SetSpecular(const D3DCOLORVALUE& colour) { m_Light.Specular = colour; }
    void SetSpecular(float r, float g, float b);
    // Diffuse and specular both (r, g, b, 1).
    void SetColor(float r, float g, float b);
    void SetRange(float range) { m_Light.Range = range; }
    void SetAttenuation(float constant, float linear, float quadratic);
    // The range the shaders and the range culling use, beside the record's own.
    void SetShaderRange(float range) { m_fShaderRange = range; }
    float GetShaderRange() const override { return m_fShaderRange; }
    void SetAttenuationSmooth(float smoothness) { m_fAttenuationSmooth = smoothness; }
    float GetAttenuationSmooth() const { return m_fAttenuationSmooth; }
    // The shaders' light parameters of shader range R and smoothness S:
    // (-1 / R, -1 / S, R / S + 1, 1 / (R / S + 1)). A smoothness of 0, the default, stands
    // for the sharpest edge: it is taken as a thousandth of the range (of 1 when the range
    // is 0 too), and a range of 0 gives x = 0, so that no value is infinite.
    D3DXVECTOR4 GetShaderLightParameters() const override;
    // The translation row of the world matrix, its fourth element included.
    D3DXVECTOR4 GetShaderPosition() const override;
    // Exact, case-sensitive match against the pack's excluded-object names.
    bool IsExcluded(const std::string& objectName) const;
    const D3DVECTOR& GetDirection() const { return m_Light.Direction; }
    void SetIndex(int index) { m_nIndex = index; }
    int GetIndex() const { return m_nIndex; }
    void SetDevice(IDirect3DDevice9* pDevice) { m_pDevice = pDevice; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

    const D3DLIGHT9& GetLight() const override { return m_Light; }
    D3DLIGHT9& GetLightRecord() { return m_Light; }
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }

protected:
    D3DLIGHT9 m_Light;
    bool m_bEnabled = false;
    int32_t m_nIndex = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<std::string> m_ExcludedObjects;
    CDeviceStateManager* m_pDeviceStateManager = nullptr;
    float m_fAttenuationSmooth = 0;
    float m_fShaderRange = 0;
};
