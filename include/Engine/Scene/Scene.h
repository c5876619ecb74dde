// Everything one or more scene packs bring into the program: the objects by name under the root
// "SceneRoot", the materials, the lights with their light system, the current camera, the
// ambient colour, the texture cache the material maps fill, static-object culling, occluders
// and the render queue. A frame is Render: camera slots, hierarchy, view, culling, occluders,
// lights, then the render queue.
//
//     Scene scene(pDevice);
//     const unsigned steps = scene.ParseSceneFile("veskarond.sss");   // for the loading screen
//     scene.Load("veskarond.sss", &progress);                          // the parsed pack, once
//     scene.BuildOctree();
//     ... every frame: scene.Render();
#pragma once

#include <Engine/Graphics/EffectUpdateObserver.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/RenderQueue.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The scene's lookup keeps the name the scene's callers know it by.
#ifdef GetObject
#undef GetObject
#endif

class Camera;
class COctreeManager;
class GeomObject;
class Light;
class LightSystem;
class Material;
class Object;
class OccluderManager;
class TuningControl;
struct ObjectMatchSet;

namespace ScenePack
{
class Scene;
}

class Scene : public EffectUpdateObserver, public ISceneTextureHost
{
public:
    // Told of each element as a pack loads: index 1 to total after each one.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnProgress(int index, int total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    // Type numbers of the lookups; OBJECT_ANY accepts every kind.
    enum ObjectType
    {
        TYPE_GEOMETRY = 0,
        TYPE_LIGHT = 1,
        TYPE_CAMERA = 2,
        OBJECT_ANY = 3,
    };

    // Names are compared byte for byte.
    typedef std::map<std::string, Object*> ObjectMap;
    typedef std::map<std::string, Material*> MaterialMap;

    explicit Scene(IDirect3DDevice9* pDevice);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void OnEffectUpdated(const std::weak_ptr<Effect>& effect) override;

    // Loading. ParseSceneFile parses, checks and keeps the pack under its name (in any case of
    // its letters, as Windows names files) and returns its element count; a pack that does not
    // parse or check is refused (logged, 0, nothing kept). Load uses the kept pack or parses it,
    // and frees the parse once loaded; false when there is none.
    unsigned ParseSceneFile(const std::string& fileName);
    bool Load(const std::string& fileName, CLoadingProgressHandler* pProgress);
    bool IsParsed(const std::string& fileName) const;

    // Tuning of the lights and materials under the prefix ("Scene."); the tree must outlive the
    // scene.
    void RegisterTuning(TuningControl* pTuning, const std::string& prefix);
    void RegisterLightTuning(const std::string& prefix, TuningControl& tuning);
    void RenameMaterialTuning(const std::string& prefix, TuningControl& tuning);
    // Blanks and dots become "_".
    static std::string MakeTuningName(const std::string& name);

    // Objects. AddObject refuses a second object of a name (logged, false). RemoveObject takes
    // the object out of everything the scene keeps; the caller owns it afterwards.
    bool AddObject(Object* pObject);
    void RemoveObject(Object* pObject);
    Object* GetObject(const std::string& name, int type) const;
    GeomObject* GetGeomObject(const std::string& name) const;
    Camera* GetCamera(const std::string& name) const;
    const ObjectMap& GetObjects() const { return m_Objects; }
    GeomObject* GetRoot() const { return m_pRoot; }
    // The objects whose whole name matches the pattern (ECMAScript, case-sensitive), for
    // ObjectRegexIterator (Engine/Scene/ObjectRegexIterator.h). A bad pattern matches nothing.
    ObjectMatchSet FindObjects(const std::string& pattern) const;

    // Lights: the scene's own system, or another scene's (not owned) once set.
    void SetLightSystem(LightSystem* pLightSystem);
    LightSystem* GetLightSystem() const { return m_pLightSystem; }
    bool OwnsLightSystem() const { return m_bOwnsLightSystem; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }

    // Materials. AddMaterial stores a material under its name; one it replaces stays alive
    // (meshes may still draw with it) and goes with the scene.
    Material* GetMaterial(const std::string& name) const;
    void AddMaterial(Material* pMaterial);
    const MaterialMap& GetMaterials() const { return m_Materials; }
    // The material of no maps for meshes that name a material the scene lacks, one per name.
    Material* GetFallbackMaterial(const std::string& name);

    // The map loader's texture cache.
    void AddTexture(const std::string& key, int kind, IDirect3DBaseTexture9* pTexture);
    IDirect3DBaseTexture9* FindTexture(const std::string& key, int kind) const;
    IDirect3DDevice9* GetSceneDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_TextureCache; }

    // A frame.
    void Render();
    // Collects the static objects, computes their boxes and builds the quadtree (once, after
    // loading).
    void BuildOctree();

    Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
    void SetCurrentCamera(Camera* pCamera) { m_pCurrentCamera = pCamera; }
    D3DCOLOR GetAmbientColour() const { return m_AmbientColour; }
    const std::string& GetName() const { return m_Name; }
    unsigned GetElementCount() const { return m_nElementCount; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    OccluderManager& GetOccluderManager() { return *m_pOccluderManager; }
    COctreeManager& GetCullingManager() { return *m_pCullingManager; }
    RenderQueue& GetRenderQueue() { return m_RenderQueue; }
    TuningControl* GetTuning() const { return m_pTuning; }

private:
    struct TAmbientInfo
    {
        bool bHasColour = false;
        float r = 0, g = 0, b = 0, a = 1;
        std::vector<std::string> excludedObjects;
    };
    // The parse cache's keys: pack names compared case-blind, as Windows compares file names.
    struct TNameHash
    {
        size_t operator()(const std::string& name) const;
    };
    struct TNameEqual
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    typedef std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>, TNameHash, TNameEqual> ParseCache;

    void LoadPack(const ScenePack::Scene& pack, CLoadingProgressHandler* pProgress);
    void LinkAndAdd(const std::multimap<std::string, Object*>& loaded, const std::vector<Camera*>& cameras);

    std::string m_Name;
    ObjectMap m_Objects;
    GeomObject* m_pRoot;
    MaterialMap m_Materials;
    std::vector<Light*> m_Lights;
    Camera* m_pCurrentCamera = nullptr;
    SceneTextureCache m_TextureCache;
    IDirect3DDevice9* m_pDevice;
    bool m_bOwnsLightSystem = true;
    LightSystem* m_pLightSystem;
    D3DCOLOR m_AmbientColour = 0;
    OccluderManager* m_pOccluderManager;
    COctreeManager* m_pCullingManager;
    RenderQueue m_RenderQueue;
    ParseCache m_ParseCache;
    unsigned m_nElementCount = 0;
    TuningControl* m_pTuning = nullptr;
    // Materials that a later one of the same name replaced, and the fallback materials.
    std::vector<Material*> m_ReplacedMaterials;
    std::map<std::string, Material*> m_FallbackMaterials;
};
