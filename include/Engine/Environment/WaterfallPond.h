// The surface of the scene's water: one world-space grid drawn after the scene with the effect
// of "water.fx", which mixes the planar reflection with an environment cube, refracts the view
// under the water by a depth texture that this object renders itself (the "WaterDepth" effect
// description), scrolls three bump layers and fogs the result. Every shader constant follows a
// tuning variable of the branch "Water". The planar water (ShallowWater) owns and drives it.
#pragma once

#include <Engine/D3DApplication/DeviceObject.h>
#include <Engine/Graphics/Effect.h>
#include <Engine/Graphics/EffectUpdateObserver.h>
#include <Engine/Graphics/RenderToTexture.h>
#include <Engine/Graphics/Technique.h>
#include <Engine/Graphics/TextEffect.h>
#include <Engine/Graphics/WaterSurfaceObject.h>
#include <Engine/Utils/LocalTimer.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CDeviceStateManager;
class EffectVariable;
class GeomObject;
class TuningControl;

class CWaterfallPond : public CDeviceObject, public EffectUpdateObserver
{
public:
    // One engine variable of the depth pass, written before every depth pass.
    struct VariableBinding
    {
        std::string m_Name;
        std::shared_ptr<EffectVariable> m_pVariable;
        Technique* m_pTechnique = nullptr;
        bool m_bResolved = false;
        std::function<void(const std::shared_ptr<EffectVariable>&)> m_Setter;
    };

    CWaterfallPond();
    ~CWaterfallPond() override;

    void OnLostDevice() override;
    void OnEffectUpdated(const std::weak_ptr<Effect>& effect) override;

    // Reads (and creates missing) tuning variables under the branch and hands every one a change
    // handler. Called again (by a restore) on the same tree it registers nothing new: it only
    // gives every setter its variable's current value once more.
    void Init(const std::string& branch, TuningControl* pTuning, bool readFogGroup);
    void SetWaterObject(GeomObject* pWater);

    // Flags set before Init.
    void SetDepthPassEnabled(bool enabled) { m_bUseDepthPass = enabled; }
    void SetRefractionEnabled(bool enabled);
    void SetSimpleDiffuse(bool simple) { m_bSimpleDiffuse = simple; }
    void SetQuality(int32_t quality) { m_nQuality = quality; }

    // Textures (not reference-counted): stored, and sent at once when the effect has the parameter.
    void SetRefractionTexture(IDirect3DTexture9* pTexture);
    void SetDiffuseTexture(IDirect3DTexture9* pTexture);
    void SetBumpTexture(IDirect3DTexture9* pTexture, int index);
    void SetSpecularTexture(IDirect3DTexture9* pTexture);
    void SetEnvironmentTexture(IDirect3DBaseTexture9* pTexture);
    void SetReflectionTexture(IDirect3DTexture9* pTexture);

    void SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
    // The effect receives (x / 2, y / 2, 1, 1) and (x, -y, 0, 0).
    void SetProjectionScale(float x, float y, float z, float w);
    void SetProjectionShift(float x, float y);
    void SetFogColor(float r, float g, float b);

    // The setters of the tuning handlers.
    void SetBumpSpeed(int layer, int axis, float speed);
    void SetBumpTile(float tile);
    void SetBumpCorrection(float x, float y);
    void SetBumpAttenuationMin(float value);
    void SetBumpAttenuationMax(float value);
    void SetFogDensity(float density);
    void SetRefractIntensity(float value);
    void SetRefractFogColor(float r, float g, float b);
    void SetRefractShadeColor(float r, float g, float b);
    void SetRefractAttenuation(float value);
    void SetDepthFactor(float factor) { m_fDepthFactor = factor; }
    void SetReflectIntensity(float value);
    void SetFresnelPow(float value);
    void SetReflectShadeColor(float r, float g, float b);
    void SetReflectionContrast(float value);
    void SetReflectionBrightness(float value);
    void SetPlanarVsCubemapFactor(float value);
    void SetClipPlaneShift(float shift);

    // The depth pass.
    void SetDepthTextureSize(UINT width, UINT height);
    HRESULT CreateDepthTexture();
    void AddDepthObject(GeomObject* pObject) { m_DepthObjects.push_back(pObject); }
    void RemoveDepthObject(GeomObject* pObject);
    void RenderDepthTexture();
    void LoadWaterDepthEffect();
    void UpdateClipPlane();

    // Draws the surface (restoring first after a device loss).
    void Render();

    // What tests and the owner read.
    bool UsesDepthPass() const { return m_bUseDepthPass; }
    bool UsesRefraction() const { return m_bUseRefraction; }
    bool NeedsRestore() const { return m_bNeedsRestore; }
    ITextEffect* GetEffect() const { return m_pEffect.get(); }
    const std::string& GetErrorText() const { return m_ErrorText; }
    CRenderToTexture& GetDepthTarget() { return m_DepthTarget; }
    const D3DXPLANE& GetClipPlane() const { return m_ClipPlane; }
    const D3DXVECTOR3& GetWaterPosition() const { return m_WaterPosition; }
    const D3DXVECTOR4& GetProjectionScale() const { return m_ProjectionScale; }
    const D3DXVECTOR4& GetProjectionShift() const { return m_ProjectionShift; }
    const D3DXVECTOR2& GetBumpOffset(int layer) const { return m_BumpOffset[layer]; }
    float GetDepthFactor() const { return m_fDepthFactor; }
    float GetFogDensity() const { return m_fFogDensity; }
    float GetFresnelPow() const { return m_fFresnelPow; }
    float GetRefractIntensity() const { return m_fRefractIntensity; }
    float GetReflectIntensity() const { return m_fReflectIntensity; }
    float GetBumpAttenuationMax() const { return m_fBumpAttenuationMax; }
    const D3DXVECTOR4& GetFogColor() const { return m_FogColor; }
    const std::vector<GeomObject*>& GetDepthObjects() const { return m_DepthObjects; }
    const std::vector<VariableBinding>& GetVariableBindings() const { return m_VariableBindings; }
    WaterSurfaceObject& GetSurface() { return m_Surface; }
    // The name of the effect file (opened through the root storage).
    void SetEffectFileName(const std::string& name) { m_EffectFileName = name; }

private:
    void Restore();
    HRESULT CreateEffect();
    void BindEffectParameters();
    void UpdateEffectParameters();
    void BindWaterDepthVariables();
    void UpdateVariableBindings();
    void TakeStateManager();
    void SendTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture);
    void SendFloat(D3DXHANDLE hParameter, float value);
    void SendVector(D3DXHANDLE hParameter, const D3DXVECTOR4& value);
    void SendAll();
    IDirect3DTexture9* DepthTexture();

    // Tuning groups of Init.
    void InitBumpGroup();
    void InitFogGroup();
    void InitRefractionGroup();
    void InitReflectionGroup();
    void InitProjectionGroup();
    // Registers a handler (the first time on this tree) or gives the setter the current values.
    void Handle(const std::string& name, const std::function<void(float)>& setter);
    void Handle2(const std::string& a, const std::string& b, const std::function<void(float, float)>& setter);
    void Handle3(const std::string& a, const std::string& b, const std::string& c,
                 const std::function<void(float, float, float)>& setter);
    void Handle4(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                 const std::function<void(float, float, float, float)>& setter);
    void EnsureDefault(const std::string& name, float value);
    float Value(const std::string& name);

    // Members in declaration order.
    CLocalTimer m_Timer;
    CDeviceStateManager* m_pStateManager = nullptr;
    WaterSurfaceObject m_Surface;
    Camera* m_pCamera = nullptr;
    bool m_bNeedsRestore = true;
    D3DXVECTOR2 m_BumpOffset[3];
    D3DXVECTOR2 m_BumpSpeed[3];
    float m_fBumpTile = 0;
    D3DXVECTOR2 m_BumpCorrection = D3DXVECTOR2(0.5f, 0.5f);
    float m_fRefractIntensity = 0;
    float m_fRefractAttenuation = 0;
    float m_fReflectIntensity = 0;
    float m_fBumpAttenuationMin = 0;
    float m_fBumpAttenuationMax = 1000000.0f;
    float m_fFresnelPow = 0;
    // Until a handler sets them: the effect file's own defaults.
    D3DXVECTOR4 m_RefractFogColor = D3DXVECTOR4(0, 0, 0, 1);
    D3DXVECTOR4 m_RefractShadeColor = D3DXVECTOR4(1, 1, 1, 1);
    D3DXVECTOR4 m_ReflectShadeColor = D3DXVECTOR4(1, 1, 1, 1);
    D3DXVECTOR4 m_ProjectionScale = D3DXVECTOR4(1, 1, 1, 1);
    D3DXVECTOR4 m_ProjectionShift = D3DXVECTOR4(0, 0, 0, 0);
    D3DXVECTOR4 m_FogColor = D3DXVECTOR4(0, 0, 0, 1);
    float m_fFogDensity = 0;
    float m_fReflectionContrast = 0;
    float m_fReflectionBrightness = 0;
    float m_fPlanarVsCubemapFactor = 0;
    D3DXMATRIX m_PassMatrix;
    D3DXMATRIX m_WorldMatrix;
    D3DXMATRIX m_WorldViewMatrix;
    IDirect3DTexture9* m_pRefractionTexture = nullptr;
    IDirect3DTexture9* m_pDiffuseTexture = nullptr;
    IDirect3DTexture9* m_pBumpTextures[3] = {nullptr, nullptr, nullptr};
    IDirect3DTexture9* m_pSpecularTexture = nullptr;
    IDirect3DBaseTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DTexture9* m_pReflectionTexture = nullptr;
    // The depth pass.
    D3DXPLANE m_ClipPlane = D3DXPLANE(0, 0, -1, 0);
    D3DXVECTOR3 m_WaterPosition = D3DXVECTOR3(0, 0, 0);
    CRenderToTexture m_DepthTarget;
    std::vector<GeomObject*> m_DepthObjects;
    Effect m_DepthEffect;
    Technique m_DepthTechnique;
    std::shared_ptr<EffectVariable> m_pWorldMatrixVariable;
    std::shared_ptr<EffectVariable> m_pDiffuseVariable;
    UINT m_nDepthWidth = 0;
    UINT m_nDepthHeight = 0;
    bool m_bUseDepthPass = true;
    bool m_bUseRefraction = true;
    bool m_bSimpleDiffuse = false;
    int32_t m_nQuality = 0;
    std::string m_Branch;
    TuningControl* m_pTuning = nullptr;
    float m_fDepthFactor = 0.01f;
    float m_fClipPlaneShift = 0;
    std::vector<VariableBinding> m_VariableBindings;
    std::string m_ErrorText;
    std::unique_ptr<ITextEffect> m_pEffect;
    std::string m_EffectFileName = "water.fx";
    // Parameter handles by semantic.
    D3DXHANDLE m_hTextureDiffuse = nullptr;
    D3DXHANDLE m_hTextureBump[3] = {nullptr, nullptr, nullptr};
    D3DXHANDLE m_hTextureSpecular = nullptr;
    D3DXHANDLE m_hTextureEnvironment = nullptr;
    D3DXHANDLE m_hTextureReflection = nullptr;
    D3DXHANDLE m_hTextureRefraction = nullptr;
    D3DXHANDLE m_hTextureDepth = nullptr;
    D3DXHANDLE m_hMatrixWorld = nullptr;
    D3DXHANDLE m_hMatrixWorldView = nullptr;
    D3DXHANDLE m_hMatrixWorldViewProjection = nullptr;
    D3DXHANDLE m_hBumpTexCoordDispl[3] = {nullptr, nullptr, nullptr};
    D3DXHANDLE m_hBumpTexCoordTile = nullptr;
    D3DXHANDLE m_hBumpCorrection = nullptr;
    D3DXHANDLE m_hRefractIntensityPixel = nullptr;
    D3DXHANDLE m_hRefractFogColor = nullptr;
    D3DXHANDLE m_hRefractShadeColor = nullptr;
    D3DXHANDLE m_hRefractAttenuation = nullptr;
    D3DXHANDLE m_hReflectIntensityPixel = nullptr;
    D3DXHANDLE m_hReflectShadeColor = nullptr;
    D3DXHANDLE m_hProjectionScale = nullptr;
    D3DXHANDLE m_hProjectionShift = nullptr;
    D3DXHANDLE m_hFresnelPow = nullptr;
    D3DXHANDLE m_hBumpAttenuationMin = nullptr;
    D3DXHANDLE m_hBumpAttenuationMax = nullptr;
    D3DXHANDLE m_hEyePosition = nullptr;
    D3DXHANDLE m_hFogDensity = nullptr;
    D3DXHANDLE m_hFogDensity2 = nullptr;
    D3DXHANDLE m_hFogColor = nullptr;
    D3DXHANDLE m_hReflectionContrast = nullptr;
    D3DXHANDLE m_hReflectionBrightness = nullptr;
    D3DXHANDLE m_hPlanarVsCubemapFactor = nullptr;
    bool m_bSpecularTexture = false;
    bool m_bReadFogGroup = true;
    // The tree whose handlers this object registered; a second Init on it only refreshes.
    TuningControl* m_pRegisteredTuning = nullptr;
    std::vector<std::function<void()>> m_Refreshers;
    bool m_bRefreshing = false;
};
