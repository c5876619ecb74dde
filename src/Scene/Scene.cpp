/*
 * Owns a scene's objects, materials and helper managers and draws frames from them. AddObject
 * files an object by name and hands it to the subsystems its type needs, the render queue and
 * occluders for geometry or the light system for lights; RemoveObject undoes this and leaves the
 * object to the caller. Render refreshes the hierarchy and camera, then culling, occluders and
 * lights, and draws last. BuildOctree works on the objects present when it is called, so it comes
 * after loading. The tuning part ties named variables to lights and materials.
 */
#include <Engine/Scene/Scene.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/ObjectInfoPanel.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Light.h>
#include <Engine/Scene/LightSystem.h>
#include <Engine/Scene/OccluderManager.h>
#include <Engine/Scene/OctreeManager.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/TuningControl.h>

#include <algorithm>

namespace
{
// Windows file names are case-blind: "veskarond.sss" and "veskarond.SSS" are one pack.
unsigned char FoldCase(char c)
{
    // Only A to Z change; all other bytes, accented letters included, must match exactly. The
    // unsigned result keeps bytes above 127 from being sign-extended when the hash takes them in.
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
}

// Folds with the same function as TNameEqual, since names that compare equal must also hash equal.
size_t Scene::TNameHash::operator()(const std::string& name) const
{
    // FNV-1a over the bytes of the name, letters folded to lower case.
    uint32_t hash = 2166136261u;
    for (const char c : name)
    {
        hash ^= FoldCase(c);
        hash *= 16777619u;
    }
    return hash;
}

bool Scene::TNameEqual::operator()(const std::string& a, const std::string& b) const
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

Scene::Scene(IDirect3DDevice9* pDevice)
    : m_pRoot(new GeomObject("SceneRoot")), m_pDevice(pDevice), m_pLightSystem(new LightSystem),
      m_pOccluderManager(new OccluderManager), m_pCullingManager(new COctreeManager(this))
{
}

Scene::~Scene()
{
    // Another scene's light system outlives this scene's lights.
    if (!m_bOwnsLightSystem)
        for (Light* pLight : m_Lights)
            m_pLightSystem->RemoveLight(pLight);
    // The objects in name order; an object removed with RemoveObject is the caller's.
    for (auto& entry : m_Objects)
    {
        Object* pObject = entry.second;
        // The entry is emptied first, so a lookup made while the object is being destroyed gets
        // null and not a half-destroyed object.
        entry.second = nullptr;
        delete pObject;
    }
    for (auto& entry : m_Materials)
        delete entry.second;
    for (Material* pMaterial : m_ReplacedMaterials)
        delete pMaterial;
    for (auto& entry : m_FallbackMaterials)
        delete entry.second;
    m_TextureCache.Clear();
    if (m_bOwnsLightSystem)
        delete m_pLightSystem;
    delete m_pRoot;
    delete m_pOccluderManager;
    delete m_pCullingManager;
}

// Objects.

bool Scene::AddObject(Object* pObject)
{
    // On success the scene owns the object and its destructor deletes it. For null or a name
    // already taken the result is false, nothing has changed and the object stays the caller's.
    if (!pObject)
        return false;
    const std::string& name = pObject->GetName();
    if (m_Objects.count(name))
    {
        LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return false;
    }
    m_Objects[name] = pObject;
    if (name.compare(0, 3, "bb_") == 0)
        pObject->SetBillboard(true);
    // "bb2_" fails the test above because its third character is 2, so this branch has to set the
    // billboard flag itself.
    if (name.compare(0, 4, "bb2_") == 0)
    {
        pObject->SetBillboard(true);
        pObject->ClearAxial();
    }
    // An object that already has a parent keeps it; the others hang from the root, where Render
    // starts the hierarchy update.
    if (!pObject->GetParent())
        m_pRoot->Link(pObject);

    if (pObject->GetType() == TYPE_GEOMETRY)
    {
        GeomObject* pGeom = static_cast<GeomObject*>(pObject);
        if (pGeom->GetNumMeshes() > 0)
        {
            // The queue copies the part pointers the object has now, so its meshes have to be in
            // place before it is added.
            m_RenderQueue.Add(pGeom);
            for (unsigned i = 0; i < pGeom->GetNumMeshes(); ++i)
                pGeom->GetMesh(i)->SetOccluderSet(m_pOccluderManager);
            // The occluder quad itself is neither drawn nor tested.
            if (name.find("Occluder") != std::string::npos)
            {
                // The match is case-sensitive and may fall anywhere in the name, so WallOccluder01
                // ends up here.
                m_pOccluderManager->AddOccluder(pGeom);
                pGeom->SetVisible(false, false);
                pGeom->SetOccludable(false);
            }
        }
    }
    else if (pObject->GetType() == TYPE_LIGHT)
    {
        Light* pLight = static_cast<Light*>(pObject);
        pLight->SetDevice(m_pDevice);
        pLight->Enable();
        m_pLightSystem->AddLight(pLight, true);
        m_Lights.push_back(pLight);
    }
    return true;
}

void Scene::RemoveObject(Object* pObject)
{
    if (!pObject)
        return;
    // The search goes by pointer and not by name, so an object that was refused as a duplicate
    // cannot remove the entry of its namesake.
    const auto it = std::find_if(m_Objects.begin(), m_Objects.end(),
                                 [pObject](const ObjectMap::value_type& entry) { return entry.second == pObject; });
    if (it != m_Objects.end())
        m_Objects.erase(it);

    // Nothing the scene keeps points at the object afterwards.
    if (pObject->GetType() == TYPE_GEOMETRY)
    {
        GeomObject* pGeom = static_cast<GeomObject*>(pObject);
        m_RenderQueue.Remove(pGeom);
        m_pCullingManager->ForgetObject(pGeom);
        m_pOccluderManager->RemoveOccluder(pGeom);
        if (CObjectInfoPanel* pPanel = CObjectInfoPanel::PeekInstance())
            if (pPanel->GetSelected() == static_cast<CObjectInformation*>(pGeom))
                pPanel->Select(nullptr);
        for (unsigned i = 0; i < pGeom->GetNumMeshes(); ++i)
            if (pGeom->GetMesh(i)->GetOccluderSet() == m_pOccluderManager)
                pGeom->GetMesh(i)->SetOccluderSet(nullptr);
    }
    else if (pObject->GetType() == TYPE_LIGHT)
    {
        Light* pLight = static_cast<Light*>(pObject);
        m_pLightSystem->RemoveLight(pLight);
        m_Lights.erase(std::remove(m_Lights.begin(), m_Lights.end(), pLight), m_Lights.end());
        for (auto& entry : m_Objects)
            if (entry.second->GetType() == TYPE_GEOMETRY)
                static_cast<GeomObject*>(entry.second)->RemoveExcludedLight(pLight);
    }
    else if (pObject->GetType() == TYPE_CAMERA && m_pCurrentCamera == pObject)
        m_pCurrentCamera = nullptr;
    // Children stay linked to the object and leave the tree with it, though they remain listed in
    // m_Objects.
    if (Object* pParent = pObject->GetParent())
    {
        pParent->Unlink(pObject);
        pObject->SetParent(nullptr);
    }
}

Object* Scene::GetObject(const std::string& name, int type) const
{
    const auto it = m_Objects.find(name);
    if (it == m_Objects.end() || !it->second)
        return nullptr;
    // The || binds before the ?:, so the object is returned when any type will do or the type
    // matches. GetGeomObject and GetCamera rely on this check for their casts.
    return type == OBJECT_ANY || it->second->GetType() == type ? it->second : nullptr;
}

GeomObject* Scene::GetGeomObject(const std::string& name) const
{
    return static_cast<GeomObject*>(GetObject(name, TYPE_GEOMETRY));
}

Camera* Scene::GetCamera(const std::string& name) const { return static_cast<Camera*>(GetObject(name, TYPE_CAMERA)); }

// Lights.

void Scene::SetLightSystem(LightSystem* pLightSystem)
{
    // The current system has to be refused as well: if the scene owned it, it would be deleted
    // below and then used.
    if (!pLightSystem || pLightSystem == m_pLightSystem)
        return;
    if (m_bOwnsLightSystem)
        delete m_pLightSystem;
    // From here on the destructor takes the scene's lights out of the system and does not delete
    // it.
    m_bOwnsLightSystem = false;
    m_pLightSystem = pLightSystem;
    for (Light* pLight : m_Lights)
        m_pLightSystem->AddLight(pLight, false);
    m_pLightSystem->AssignIndices();
}

// Materials and textures.

Material* Scene::GetMaterial(const std::string& name) const
{
    const auto it = m_Materials.find(name);
    return it == m_Materials.end() ? nullptr : it->second;
}

void Scene::AddMaterial(Material* pMaterial)
{
    if (!pMaterial)
        return;
    Material*& pSlot = m_Materials[pMaterial->GetName()];
    // A displaced material is kept until the destructor runs, so pointers handed out by
    // GetMaterial stay valid. Adding the one already in the slot parks nothing, as it would then
    // be deleted twice.
    if (pSlot && pSlot != pMaterial)
        m_ReplacedMaterials.push_back(pSlot);
    pSlot = pMaterial;
}

Material* Scene::GetFallbackMaterial(const std::string& name)
{
    // Made on first request and kept in a map of its own, where GetMaterial does not look; later
    // requests for the name get the same material.
    Material*& pMaterial = m_FallbackMaterials[name];
    if (!pMaterial)
    {
        pMaterial = new Material();
        pMaterial->SetName(name);
    }
    return pMaterial;
}

void Scene::AddTexture(const std::string& key, int kind, IDirect3DBaseTexture9* pTexture)
{
    m_TextureCache.Insert(SceneTextureCacheKey{key, kind}, pTexture);
}

IDirect3DBaseTexture9* Scene::FindTexture(const std::string& key, int kind) const
{
    return m_TextureCache.Find(SceneTextureCacheKey{key, kind});
}

// A frame.

void Scene::Render()
{
    if (m_pCurrentCamera)
    {
        Object::SetCurrentCamera(m_pCurrentCamera);
        EnvironmentMap::s_pCamera = m_pCurrentCamera;
        ProjectionMap::s_pCamera = m_pCurrentCamera;
    }
    // The order counts: occluder quads are placed by their objects' world matrices, and both Cull
    // and the occluder Update read the current frustum planes, so hierarchy and camera come first.
    m_pRoot->UpdateHierarchy();
    if (m_pCurrentCamera)
        m_pCurrentCamera->SetupView(m_pDevice);
    if (m_pCullingManager->IsEnabled() && !m_pCullingManager->GetStaticObjects().empty())
    {
        // Cull leaves the flags of objects in partly visible nodes alone, so without this reset an
        // object culled in an earlier frame could stay hidden.
        for (StaticObject* pStatic : m_pCullingManager->GetStaticObjects())
            pStatic->m_pObject->SetCulled(false);
        m_pCullingManager->Cull(m_pCullingManager->GetRoot());
    }
    m_pOccluderManager->Update(m_pCurrentCamera);
    m_pLightSystem->Update();
    m_RenderQueue.Render();
}

void Scene::BuildOctree()
{
    m_pCullingManager->CollectStaticObjects();
    // The boxes are measured between the two steps because Build sorts the objects by them.
    for (StaticObject* pStatic : m_pCullingManager->GetStaticObjects())
        pStatic->UpdateBoundingPoints();
    m_pCullingManager->Build(m_pCullingManager->GetRoot(), m_pCullingManager->GetStaticObjects(), nullptr,
                             COctreeManager::DEPTH);
}

// Tuning.

std::string Scene::MakeTuningName(const std::string& name)
{
    std::string result = name;
    // Dots part the levels of a tuning path, so "Lamp 1.5" becomes "Lamp_1_5" and stays a single
    // level.
    std::replace(result.begin(), result.end(), ' ', '_');
    std::replace(result.begin(), result.end(), '.', '_');
    return result;
}

void Scene::RegisterTuning(TuningControl* pTuning, const std::string& prefix)
{
    EffectManager& manager = EffectManager::Instance(Storage::CMainStorage::Instance());
    // Removing first keeps a repeated call from registering the scene as an observer twice.
    manager.RemoveObserver(this);
    manager.AddObserver(this);
    m_pTuning = pTuning;
    // With a null control the scene remains an observer, but OnEffectUpdated then returns at once.
    if (!pTuning)
        return;
    RegisterLightTuning(prefix, *pTuning);
    RenameMaterialTuning(prefix, *pTuning);
}

namespace
{
// Makes sure the variable exists (with the value when it is new), is enabled and marked used.
void EnsureVariable(TuningControl& tuning, const std::string& name, float value)
{
    // This has to be asked before FindOrCreateLeaf, which would make the answer yes. A variable
    // that was already there keeps its value.
    const bool existed = tuning.Exists(name);
    TuningControl::CLeaf* pLeaf = tuning.FindOrCreateLeaf(name);
    if (!pLeaf)
        return;
    pLeaf->m_Description.m_Disabled = false;
    TuningControl::CValue& current = pLeaf->GetFirstValue();
    current.m_Used = true;
    if (!existed)
        current.Set(value);
}
}

void Scene::RegisterLightTuning(const std::string& prefix, TuningControl& tuning)
{
    for (Light* pLight : m_Lights)
    {
        // With the prefix "Scene." and a light called "Lamp 1", the range variable is
        // "Scene.Lamp_1.Range".
        const std::string L = prefix + MakeTuningName(pLight->GetName()) + ".";
        const D3DLIGHT9& record = pLight->GetLight();
        const float constant = record.Attenuation0, linear = record.Attenuation1, quadratic = record.Attenuation2;
        const float range = pLight->GetShaderRange();
        const D3DCOLORVALUE diffuse = record.Diffuse;
        EnsureVariable(tuning, L + "AttenuationConst", constant);
        EnsureVariable(tuning, L + "AttenuationLinear", linear);
        EnsureVariable(tuning, L + "AttenuationQuadratic", quadratic);
        EnsureVariable(tuning, L + "Range", range);
        EnsureVariable(tuning, L + "Enable", 1.0f);
        tuning.RegisterChangeHandler3(L + "AttenuationConst", L + "AttenuationLinear", L + "AttenuationQuadratic",
                                      [pLight](float a, float b, float c) { pLight->SetAttenuation(a, b, c); });
        tuning.RegisterChangeHandler(L + "Range", [pLight](float value) { pLight->SetShaderRange(value); });
        tuning.RegisterChangeHandler(L + "ShaderAttenuationSmooth",
                                     [pLight](float value) { pLight->SetAttenuationSmooth(value); });
        // The float acts as a switch: 1 is on, while 0 and exactly 0.5 are off.
        tuning.RegisterChangeHandler(L + "Enable", [pLight](float value) { pLight->SetEnabled(value > 0.5f); });
        const std::string K = L + "Color";
        EnsureVariable(tuning, K + ".r", diffuse.r);
        EnsureVariable(tuning, K + ".g", diffuse.g);
        EnsureVariable(tuning, K + ".b", diffuse.b);
        tuning.RegisterChangeHandler3(K + ".r", K + ".g", K + ".b",
                                      [pLight](float r, float g, float b) { pLight->SetColor(r, g, b); });
    }
}

void Scene::RenameMaterialTuning(const std::string& prefix, TuningControl& tuning)
{
    for (const auto& entry : m_Materials)
    {
        Material* pMaterial = entry.second;
        if (!pMaterial)
            continue;
        const std::string P = prefix + "Materials." + MakeTuningName(entry.first) + ".";
        // The effect is brought up to date first, since binding needs a ready technique. A
        // material that is still not ready is passed over and gets another chance when
        // OnEffectUpdated calls this again.
        if (pMaterial->NeedsUpdate())
            pMaterial->UpdateEffect();
        if (pMaterial->GetEffect().IsTechniqueReady() && pMaterial->GetTechnique())
            pMaterial->BindTuning(tuning, P);
    }
    // The part after "Bump_" up to the next underscore and the last path level survive:
    // Scene.Materials.Bump_Stone_01.Power becomes BumpMaterials.Stone.Power, so Bump_Stone_02
    // shares that variable.
    tuning.AddHandlerRenameRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdated(const std::weak_ptr<Effect>&)
{
    if (!m_pTuning)
        return;
    m_pTuning->NotifyAll();
    RenameMaterialTuning("Scene.", *m_pTuning);
}
