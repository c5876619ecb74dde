// The planar water of the scene: one flat, horizontal water object drawn by the surface shader
// (CWaterfallPond) with textures rendered from the scene every frame: the town mirrored in the
// water plane (reflection), the view under the water (refraction) and the sun's glint (specular).
// Mode 0 is the simple water instead: a copy of the water object stays in the scene with a
// scrolling mix of its own texture. The scene application owns one, sets it up once after the
// scene has loaded and drives it every frame (RenderTextures before the scene, Render after it).
#pragma once

#include <Engine/Environment/WaterfallPond.h>
#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/ManagedTexture.h>
#include <Engine/Graphics/RenderToTexture.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class Camera;
class CRandomBlur;
class FarObject;
class GeomObject;
class Map;
class Material;
class RenderQueueObject;
class RenderQueueObjectPart;
class Scene;
class TextureMixer;
class TuningControl;

class ShallowWater
{
public:
    // Material swaps of one object for the passes: both lists empty when no mesh needs a clone,
    // else one entry per mesh, null where the mesh keeps its own material.
    struct CloneRecord
    {
        GeomObject* m_pObject = nullptr;
        std::vector<Material*> m_OwnMaterials;
        std::vector<Material*> m_ClonedMaterials;
    };

    ShallowWater();
    ~ShallowWater();
    ShallowWater(const ShallowWater&) = delete;
    ShallowWater& operator=(const ShallowWater&) = delete;

    // Set-up (scene loading, main thread).
    void SetMode(int32_t mode) { m_Mode = mode; }
    int32_t GetMode() const { return m_Mode; }
    void SetWaterObject(GeomObject* pWater, GeomObject* pSimple);
    // The scene that holds the water: when the render targets cannot be made at level 1 or 2,
    // Init makes the simple water's copy of the water object in it, as level 0 has it.
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetEnvironmentTexture(IDirect3DBaseTexture9* pTexture);
    void SetBumpTexture(IDirect3DTexture9* pTexture);
    // Reads the branch "Water"; creates targets, blurs and change handlers. Returns 0.
    int Init(TuningControl* pTuning);
    void AddUnderwaterObject(GeomObject* pObject);
    void AddAboveWaterObject(GeomObject* pObject);
    // Every GeomObject of the scene whose whole name matches the pattern; a pattern that does not
    // compile is logged and adds nothing.
    void AddUnderwaterObjects(Scene* pScene, const std::string& pattern);
    void AddAboveWaterObjects(Scene* pScene, const std::string& pattern);
    void AddSpecularOccluder(GeomObject* pObject) { m_SpecularOccluders.push_back(pObject); }
    void AddSpecularOccluders(Scene* pScene, const std::string& pattern);
    void AddReflectionQueueObject(RenderQueueObject* pObject);
    void EnableReflectionFog() { m_bReflectionFog = true; }
    void SetGlowObject(FarObject* pGlow) { m_pGlowObject = pGlow; }
    CloneRecord AddObjectClone(GeomObject* pObject);
    void UpdatePlanes();
    void SetClipPlaneShift(float shift);
    void SetUseTextureSpaceOptimization(bool on);

    // Per frame.
    void SetReflectionFogColor(float r, float g, float b);
    void SetReflectionFogDensity(float density) { m_ReflectionFogDensity = density; }
    int RenderTextures(Camera* pCamera);
    void SetFogColor(float r, float g, float b) { m_Pond.SetFogColor(r, g, b); }
    int Render();

    // What the passes and tests read.
    CWaterfallPond& GetPond() { return m_Pond; }
    GeomObject* GetWaterObject() const { return m_pWaterObject; }
    GeomObject* GetSimpleWaterObject() const { return m_pSimpleWaterObject; }
    CRenderToTexture& GetReflectionTarget() { return m_ReflectionTarget; }
    CRenderToTexture& GetRefractionTarget() { return m_RefractionTarget; }
    CRenderToTexture& GetSpecularTarget() { return m_SpecularTarget; }
    CRandomBlur* GetReflectionBlur() const { return m_pReflectionBlur; }
    CRandomBlur* GetSpecularBlur() const { return m_pSpecularBlur; }
    IDirect3DTexture9* GetReflectionTexture() const { return m_pReflectionTexture; }
    TextureMixer* GetTextureMixer() const { return m_pTextureMixer; }
    CManagedTexture* GetMixerTexture() const { return m_pMixerTexture.get(); }
    Map* GetSimpleDiffuseMap() const { return m_pSimpleDiffuseMap; }
    const std::vector<CloneRecord>& GetAboveWaterClones() const { return m_AboveWaterClones; }
    const std::vector<CloneRecord>& GetUnderwaterClones() const { return m_UnderwaterClones; }
    const std::vector<RenderQueueObjectPart*>& GetReflectionQueue() const { return m_ReflectionQueue; }
    const std::vector<GeomObject*>& GetSpecularOccluders() const { return m_SpecularOccluders; }
    FarObject* GetGlowObject() const { return m_pGlowObject; }
    const D3DXPLANE& GetWaterPlane() const { return m_WaterPlane; }
    const D3DXPLANE& GetReflectionClipPlane() const { return m_ReflectionClipPlane; }
    const D3DXPLANE& GetRefractionClipPlane() const { return m_RefractionClipPlane; }
    bool UsesTextureSpaceOptimization() const { return m_bUseTextureSpaceOptimization; }
    bool HasReflectionFog() const { return m_bReflectionFog; }
    const D3DXCOLOR& GetReflectionFogColor() const { return m_ReflectionFogColor; }
    int32_t GetReflectionWidth() const { return m_ReflectionWidth; }
    int32_t GetReflectionHeight() const { return m_ReflectionHeight; }
    int32_t GetRefractionWidth() const { return m_RefractionWidth; }
    int32_t GetRefractionHeight() const { return m_RefractionHeight; }
    int32_t GetDepthWidth() const { return m_DepthWidth; }
    int32_t GetDepthHeight() const { return m_DepthHeight; }
    int32_t GetSpecularWidth() const { return m_SpecularWidth; }
    int32_t GetSpecularHeight() const { return m_SpecularHeight; }
    // This frame's part of the reflection that the surface reads (its blurred texture) and the part
    // that the reflection pass draws (what the blur reads of it), in texture coordinates; both empty
    // when no water is in view. Set by RenderTextures.
    const CRandomBlur::UvRect& GetReflectionReadRect() const { return m_ReflectionRead; }
    const CRandomBlur::UvRect& GetReflectionDrawnRect() const { return m_ReflectionDrawn; }

    // The seam of the tests: how a render target is created (null puts CRenderToTexture::Create back).
    typedef HRESULT (*CreateTargetFunction)(CRenderToTexture& target, IDirect3DDevice9* pDevice, bool bUseDepth,
                                            UINT width, UINT height, D3DFORMAT format,
                                            IDirect3DSurface9* pExternalDepth);
    static void SetCreateTargetFunction(CreateTargetFunction function);

private:
    void ReadTextureSizes(TuningControl& tuning);
    HRESULT CreateRenderTargets();
    HRESULT CreateTarget(CRenderToTexture& target, UINT width, UINT height, IDirect3DSurface9* pExternalDepth);
    void SetUpBlur(TuningControl& tuning, const std::string& base, const std::string& quality, bool reflection);
    void SetupSimpleDiffuse(TuningControl& tuning);
    // Where the surface shader reads the reflection from this camera: the water object's box as
    // far as it is in view, through the shader's screen-to-texture mapping, widened by the most the
    // bump normal moves a sample. False when none of the water is in view.
    bool FindReflectionReadRect(Camera* pCamera, CRandomBlur::UvRect& rect) const;
    void RenderReflection(Camera* pCamera);
    void RenderSpecular(Camera* pCamera);
    void RenderRefraction(Camera* pCamera);
    void DrawOccluders(const std::vector<GeomObject*>& objects, Material* pMaterial);
    // Mirrored (reflection, specular) or plain: the pass projection P x T x S set on the camera.
    void SetPassProjection(Camera* pCamera, float tx, float ty, float tz);
    void SetClipPlane(const D3DXPLANE& plane);
    // Reads the list lines through the pattern check and hands each match to the function.
    template <class TFunction>
    void ForEachMatch(Scene* pScene, const std::string& pattern, TFunction function);

    // Members in declaration order.
    int32_t m_Mode = 2;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DBaseTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DTexture9* m_pBumpTextures[3] = {nullptr, nullptr, nullptr};
    CWaterfallPond m_Pond;
    GeomObject* m_pWaterObject = nullptr;
    GeomObject* m_pSimpleWaterObject = nullptr;
    CRenderToTexture m_ReflectionTarget;
    std::vector<CloneRecord> m_AboveWaterClones;
    std::vector<RenderQueueObjectPart*> m_ReflectionQueue;
    CRandomBlur* m_pReflectionBlur = nullptr;
    IDirect3DTexture9* m_pReflectionTexture = nullptr;
    int32_t m_ReflectionWidth = 0;
    int32_t m_ReflectionHeight = 0;
    D3DXCOLOR m_ReflectionFogColor = D3DXCOLOR(0, 0, 0, 1);
    float m_ReflectionFogDensity = 0;
    bool m_bReflectionFog = false;
    CRenderToTexture m_RefractionTarget;
    int32_t m_RefractionWidth = 0;
    int32_t m_RefractionHeight = 0;
    int32_t m_DepthWidth = 0;
    int32_t m_DepthHeight = 0;
    Map* m_pSimpleDiffuseMap = nullptr;
    CManagedTexturePtr m_pMixerTexture;
    TextureMixer* m_pTextureMixer = nullptr;
    std::vector<CloneRecord> m_UnderwaterClones;
    bool m_bUseRefraction = true;
    CRenderToTexture m_SpecularTarget;
    CRandomBlur* m_pSpecularBlur = nullptr;
    int32_t m_SpecularWidth = 0;
    int32_t m_SpecularHeight = 0;
    FarObject* m_pGlowObject = nullptr;
    std::vector<GeomObject*> m_SpecularOccluders;
    Material* m_pOccluderMaterial = nullptr;
    D3DXPLANE m_ReflectionClipPlane = D3DXPLANE(0, 0, 1, 0);
    D3DXPLANE m_RefractionClipPlane = D3DXPLANE(0, 0, -1, 0);
    D3DXPLANE m_WaterPlane = D3DXPLANE(0, 0, 1, 0);
    float m_ClipPlaneShift = 0;
    bool m_bUseTextureSpaceOptimization = true;
    // The scene of the water object, for the simple water that a failed target set-up falls back to.
    Scene* m_pScene = nullptr;
    CRandomBlur::UvRect m_ReflectionRead = {0, 0, 1, 1};
    CRandomBlur::UvRect m_ReflectionDrawn = {0, 0, 1, 1};
};
