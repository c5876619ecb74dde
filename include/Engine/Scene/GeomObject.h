// The drawable scene object: an Object that owns meshes, plays a mesh-frame animation by
// blending vertex frames, carries per-object render-state overrides, switches lights off for
// its own draw, answers picking and ray queries, reports its bounds and offers each mesh to the
// render queue as one part. The scene builds one per pack geometry object, and an empty one as
// its root "SceneRoot".
#pragma once

#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/ObjectInformation.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/RenderQueue.h>
#include <Engine/Utils/LocalTimer.h>
#include <Engine/Utils/RefCounter.h>

#include <d3d9.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class COctreeManager;
class Light;
class Scene;

namespace ScenePack
{
class GeomObject;
}

class GeomObject;

// The render-queue part of one mesh of a geometry object.
class GeomObjectPart : public RenderQueueObjectPart
{
public:
    static constexpr int32_t OPAQUE_PRIORITY = 100000;
    static constexpr int32_t TRANSPARENT_PRIORITY = 200000;

    GeomObjectPart(GeomObject* pOwner, unsigned meshIndex);

    void Render() override;
    // Distance to the current camera plus 0.0001 per mesh index, negated for transparent
    // parts; an opaque part's priority is fixed at its first call by its vertex buffer's group.
    void UpdateSortKey() override;

    // Group numbers of the Direct3D vertex buffers, in order of first request, never cleared.
    static int GetVertexBufferGroup(IDirect3DVertexBuffer9* pBuffer);

    GeomObject* m_pOwner;
    unsigned m_nMeshIndex;
    bool m_bPriorityComputed = false;
    bool m_bAlpha;
};

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject, public IDrawnObject
{
public:
    class MeshAnimationState
    {
    public:
        MeshAnimationState();

        float m_fRangeLength = 0;
        float m_fRangeStart = 0;
        // -1 plays for ever.
        int32_t m_nLoops = 0;
        bool m_bRunning = false;
        bool m_bReturnToStart = false;
        CLocalTimer m_Clock;
        std::vector<float> m_FrameTimes;
    };

    class MeshFrame
    {
    public:
        float m_fTime = 0;
        std::vector<CountedPtr<SoftwareMesh>> m_Meshes;
    };

    // Debug flags.
    enum DebugFlag
    {
        DEBUG_AXES = 1,
        DEBUG_BOX = 2,
        DEBUG_NAME = 8,
        DEBUG_NAME_AT_EDGE = 16,
        DEBUG_MESH_VECTORS = 32,
    };

    // No meshes, visible, overrides off, z-write 1, cull mode 1 (the scene's root is made so).
    explicit GeomObject(const std::string& name = std::string());
    // A pack object: meshes of frame 0 (materials from the scene), mesh frames when it has two or
    // more, and the local box.
    GeomObject(const ScenePack::GeomObject& message, Scene* pScene);
    // A clone linked beside the source: every field copied, own meshes (copyMeshes) or meshes
    // sharing the source's buffers, no children, parts or modifiers.
    GeomObject(const GeomObject& source, const std::string& name, bool copyMeshes);
    GeomObject& operator=(const GeomObject&) = delete;
    ~GeomObject() override;

    // Object slots.
    int GetType() const override { return 0; }
    bool IsGeometry() const override { return true; }
    bool IsTransparent() const override;
    void UpdateMeshAnimation() override;
    bool IsVisible() const override { return m_bVisible; }
    const D3DXVECTOR3* GetPosition() override;
    void ClearStatic() override;

    // Object information slots.
    const std::string& GetName() const override { return Object::GetName(); }
    int GetVertexCount() override;
    int GetFaceCount() override;
    bool HitTest(unsigned x, unsigned y, float* pDistance) override;
    bool IsGeometryObject() const override { return true; }
    int GetDebugFlags() const override { return m_nDebugFlags; }
    void SetDebugFlags(int bits) override { m_nDebugFlags |= bits; }
    void ClearDebugFlags(int bits) override { m_nDebugFlags &= ~bits; }
    // With recursive also every GeomObject child, and through them their GeomObject children
    // (the walk stops at other kinds).
    void SetVisible(bool visible, bool recursive) override;
    float GetAnimationTime() override { return Object::GetAnimationTime(); }
    const std::string* GetParentObjectName() const override;
    unsigned GetMeshCount() const override { return GetNumMeshes(); }
    MeshDescription GetMeshDescription(unsigned index) const override;

    // Render-queue slots: one part per mesh, made on the first request.
    int GetNumParts() override { return static_cast<int>(m_Meshes.size()); }
    RenderQueueObjectPart* GetPart(int index) override;

    std::string GetDrawnObjectName() const override { return Object::GetName(); }

    GeomObject* Clone(const std::string& suffix, Scene* pScene, Object* pNewParent, bool cloneMaterials,
                      bool copyMeshes, bool link, bool recursive);
    // Draws one mesh with this object's states (also the far-plane drawing of sky objects).
    void RenderMesh(IDirect3DDevice9* pDevice, unsigned meshIndex);

    // Mesh-frame animation. Times in milliseconds.
    void StartMeshAnimation(unsigned fromMs, unsigned toMs, unsigned startMs, float speed, int loops,
                            bool returnToStart);
    void SetMeshAnimationSpeed(float speed) { m_MeshAnimation.m_Clock.SetSpeed(speed); }
    bool IsMeshAnimationRunning() const { return m_MeshAnimation.m_bRunning; }
    unsigned GetMeshAnimationStart() const;
    unsigned GetMeshAnimationEnd() const;
    // The mesh-animation position of the last update, in whole milliseconds.
    int GetCurrentMeshFrameTime() const { return static_cast<int>(m_fPreviousMeshPosition * 1000.0f); }
    // An empty callable is refused (logged), as the matrix animation refuses one.
    void AddMeshTimeCallback(float seconds, const Callback& callback, void* pUser);
    void AddMeshFrame(unsigned ms, const std::vector<CountedPtr<SoftwareMesh>>& meshes);
    size_t GetMeshFrameCount() const { return m_MeshFrames.size(); }
    const MeshFrame& GetMeshFrame(size_t index) const { return m_MeshFrames[index]; }
    MeshAnimationState& GetMeshAnimationState() { return m_MeshAnimation; }

    unsigned GetNumMeshes() const { return static_cast<unsigned>(m_Meshes.size()); }
    Mesh* GetMesh(unsigned index) const { return index < m_Meshes.size() ? m_Meshes[index].get() : nullptr; }
    void AddMesh(Mesh* pMesh);
    void RemoveMesh(Mesh* pMesh);
    void ReplaceMaterial(Material* pNewMaterial, Material* pOldMaterial);
    void SetMapFrameRate(unsigned framesPerSecond, int mapIndex);
    void SetAlphaRef(int alphaRef);
    void SetCullMode(int mode);
    int GetCullMode() const { return m_nCullMode; }
    void SetEnableHardwareSkinning(bool enable);
    bool IsHardwareSkinningEnabled() const;

    void EnableAmbient(bool enable, bool recursive);
    void SetAmbientColour(D3DCOLOR colour);
    D3DCOLOR GetAmbientColour() const { return m_AmbientColour; }
    bool IsAmbientEnabled() const { return m_bAmbientOverride; }
    void SetSourceBlendSrcAlpha();
    void SetDestBlendOne();
    void SetFogColour(D3DCOLOR colour);
    D3DCOLOR GetFogColour() const { return m_FogColour; }
    void DisableFog();
    void SetAlphaTest(int value);
    void SetAlphaBlend(bool value);
    void SetDepthBias(float bias);
    void SetFogDensity(float density);
    void SetZWrite(int value) { m_nZWrite = value; }
    void SetRenderStateOverride(D3DRENDERSTATETYPE state, DWORD value) { m_RenderStateOverrides[state] = value; }
    void RemoveRenderStateOverride(D3DRENDERSTATETYPE state) { m_RenderStateOverrides.erase(state); }
    void SetLightRangeCulling(bool on) { m_bLightRangeCulling = on; }
    void AddExcludedLight(Light* pLight);
    void RemoveExcludedLight(Light* pLight);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    bool HasExcludedLights() const { return m_bHasExcludedLights; }
    void SetOccludable(bool occludable) { m_bOccludable = occludable; }
    bool IsOccludable() const { return m_bOccludable; }
    void SetCullingManager(COctreeManager* pManager) { m_pCullingManager = pManager; }
    COctreeManager* GetCullingManager() const { return m_pCullingManager; }
    void SetCullable(bool cullable) { m_bCullable = cullable; }
    void SetCulled(bool culled) { m_bCulled = culled; }
    bool IsCulled() const { return m_bCulled; }
    static void SetDebugAxisLength(float length);

    D3DXVECTOR3 GetWorldBoundsMin(bool recursive);
    D3DXVECTOR3 GetWorldBoundsMax(bool recursive);
    D3DXVECTOR3 GetLocalBoundsMin() const;
    D3DXVECTOR3 GetLocalBoundsMax() const;
    D3DXVECTOR3 GetLocalBoundsSize() const { return m_LocalBoxMaximum - m_LocalBoxMinimum; }
    // The stored box of a pack object (computed once at load).
    const D3DXVECTOR3& GetStoredLocalBoxMinimum() const { return m_LocalBoxMinimum; }
    const D3DXVECTOR3& GetStoredLocalBoxMaximum() const { return m_LocalBoxMaximum; }
    bool IntersectRay(D3DXVECTOR3& point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    // The screen rectangle of the world box as the camera sees it; an object wholly behind the
    // camera leaves (FLT_MAX, FLT_MAX) and (FLT_MIN, FLT_MIN).
    void GetProjectedBounds(Camera* pCamera, float& minX, float& minY, float& maxX, float& maxY);
    bool IsAnyMeshVisible();

    // The object whose mesh is being drawn.
    static GeomObject* GetCurrentRenderObject();

    // The states set around one mesh's draw, and the lights switched off for it.
    void SetRenderStates();
    std::vector<Light*> DisableLightsForDraw();

private:
    void DrawDebugItems(unsigned meshIndex);
    D3DXVECTOR3 WorldBounds(bool recursive, bool maximum);
    void FireMeshTimeCallbacks(float position);

    std::vector<CountedPtr<Mesh>> m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_bHasExcludedLights = false;
    MeshAnimationState m_MeshAnimation;
    std::vector<MeshFrame> m_MeshFrames;
    bool m_bVisible = true;
    D3DCOLOR m_AmbientColour = 0;
    bool m_bAmbientOverride = false;
    int m_nZWrite = 1;
    float m_fDepthBias = 0;
    bool m_bDepthBiasOverride = false;
    int m_nCullMode = 1;
    bool m_bSourceBlendOverride = false;
    int m_nSourceBlend = 0;
    bool m_bDestBlendOverride = false;
    int m_nDestBlend = 0;
    bool m_bFogColourOverride = false;
    D3DCOLOR m_FogColour = 0;
    bool m_bAlphaTestOverride = false;
    int m_nAlphaTest = 0;
    bool m_bAlphaBlendOverride = false;
    bool m_bAlphaBlend = false;
    bool m_bFogEnableOverride = false;
    bool m_bFogEnable = true;
    float m_fPreviousMeshPosition = 0;
    std::vector<TimeCallback> m_MeshTimeCallbacks;
    int m_nDebugFlags = 0;
    bool m_bOccludable = true;
    COctreeManager* m_pCullingManager = nullptr;
    bool m_bCullable = true;
    bool m_bCulled = false;
    D3DXVECTOR3 m_LocalBoxMinimum;
    D3DXVECTOR3 m_LocalBoxMaximum;
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_bLightRangeCulling = true;
    bool m_bFogDensityOverride = false;
    float m_fFogDensity = 0;
    std::map<D3DRENDERSTATETYPE, DWORD> m_RenderStateOverrides;
};
