// Scene: parsing and loading packs.
#include <Engine/Scene/Scene.h>

#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Light.h>
#include <Engine/Scene/PackConversion.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Scene/ScenePackFormat.h>
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include "StorageFileInputStream.h"

#include <windows.h>

#include <algorithm>

namespace
{
unsigned ElementCount(const ScenePack::Scene& pack)
{
    return static_cast<unsigned>(pack.textureimage_size() + pack.material_size() + pack.geomobject_size() +
                                 pack.camera_size() + pack.light_size());
}

// The folder of loose textures beside a pack: Forest.sss has Forest.textures.
std::string TextureFolderOf(const std::string& fileName)
{
    if (fileName.size() < 4)
        return std::string();
    return fileName.substr(0, fileName.size() - 4) + ".textures";
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}

unsigned Scene::ParseSceneFile(const std::string& fileName)
{
    m_nElementCount = 0;
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* pFile = storage.Open(fileName);
    if (!pFile)
        return 0;
    std::unique_ptr<ScenePack::Scene> pPack(new ScenePack::Scene);
    std::vector<std::string> problems;
    bool parsed = false;
    {
        StorageFileInputStream stream(pFile);
        parsed = ScenePack::ParseScene(stream, *pPack, &problems);
    }
    storage.Close(pFile);
    // A pack that does not parse or check is not kept: loading half of it would trust what the
    // checks refused.
    if (!parsed)
    {
        LogPrintf(g_Log, "FAILED to parse scene file: %s\n", fileName.c_str());
        for (const std::string& problem : problems)
            LogPrintf(g_Log, "%s\n", problem.c_str());
        return 0;
    }
    m_nElementCount = ElementCount(*pPack);
    m_ParseCache[fileName] = std::move(pPack);
    return m_nElementCount;
}

bool Scene::IsParsed(const std::string& fileName) const
{
    const auto it = m_ParseCache.find(fileName);
    return it != m_ParseCache.end() && it->second;
}

bool Scene::Load(const std::string& fileName, CLoadingProgressHandler* pProgress)
{
    m_Name = fileName;
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    std::unique_ptr<Storage::CDiskStorage> pFolder;
    const std::string folder = TextureFolderOf(fileName);
    if (!folder.empty() && IsDirectory(folder))
    {
        pFolder.reset(new Storage::CDiskStorage);
        pFolder->SetRoot(folder);
        storage.Mount(pFolder.get(), false);
    }

    if (!m_ParseCache.count(fileName))
        ParseSceneFile(fileName);
    // A name that gave no pack keeps an empty entry: a later load fails the same way.
    std::unique_ptr<ScenePack::Scene> pPack = std::move(m_ParseCache[fileName]);
    bool loaded = false;
    if (!pPack)
        LogPrintf(g_Log, "FAILED to load scene file: %s\n", fileName.c_str());
    else
    {
        m_ParseCache.erase(fileName);
        LoadPack(*pPack, pProgress);
        pPack.reset();
        m_pRoot->UpdateHierarchy();
        loaded = true;
    }
    if (pFolder)
        storage.Unmount(pFolder.get());
    return loaded;
}

void Scene::LoadPack(const ScenePack::Scene& pack, CLoadingProgressHandler* pProgress)
{
    // The total is this pack's: the loading screen's bar ends with the pack.
    const int total = static_cast<int>(ElementCount(pack));
    int index = 0;
    const auto step = [&]() {
        ++index;
        if (pProgress)
            pProgress->OnProgress(index, total);
    };

    // The image bytes stay in the pack while the materials load their maps.
    SceneTextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
    {
        images[image.name()] = TextureBytes{image.data().data(), static_cast<UINT>(image.data().size())};
        step();
    }
    for (const ScenePack::Material& message : pack.material())
    {
        if (GetMaterial(message.name()))
            LogPrintf(g_Log, "Warning: material \"%s\" already exists in the scene; the new one replaces it\n",
                      message.name().c_str());
        AddMaterial(new Material(ToMaterialRecord(message), images, *this));
        step();
    }

    TAmbientInfo ambient;
    const bool hasEnvironment = pack.has_environment();
    if (hasEnvironment)
    {
        const ScenePack::Environment& environment = pack.environment();
        ambient.bHasColour = environment.has_ambient();
        if (ambient.bHasColour)
        {
            ambient.r = environment.ambient().r();
            ambient.g = environment.ambient().g();
            ambient.b = environment.ambient().b();
            m_AmbientColour = ToAmbientColor(environment.ambient());
        }
        ambient.excludedObjects.assign(environment.ambientexcludedobject().begin(),
                                       environment.ambientexcludedobject().end());
    }

    // Equal names keep their insertion order: lights, then geometry, then cameras.
    std::multimap<std::string, Object*> loaded;
    std::vector<Light*> lights;
    for (const ScenePack::Light& message : pack.light())
    {
        Light* pLight = new Light(message);
        loaded.emplace(pLight->GetName(), pLight);
        lights.push_back(pLight);
        step();
    }
    for (const ScenePack::GeomObject& message : pack.geomobject())
    {
        GeomObject* pObject = new GeomObject(message, this);
        const std::string& name = pObject->GetName();
        // An environment without an ambient colour gives no colour to anything.
        if (hasEnvironment && ambient.bHasColour &&
            std::find(ambient.excludedObjects.begin(), ambient.excludedObjects.end(), name) ==
                ambient.excludedObjects.end())
            pObject->SetAmbientColour(m_AmbientColour);
        for (Light* pLight : lights)
            if (pLight->IsExcluded(name))
                pObject->AddExcludedLight(pLight);
        loaded.emplace(name, pObject);
        step();
    }
    std::vector<Camera*> cameras;
    for (const ScenePack::Camera& message : pack.camera())
    {
        Camera* pCamera = new Camera(message);
        loaded.emplace(pCamera->GetName(), pCamera);
        cameras.push_back(pCamera);
        step();
        if (!m_pCurrentCamera)
            m_pCurrentCamera = pCamera;
    }
    LinkAndAdd(loaded, cameras);
}

void Scene::LinkAndAdd(const std::multimap<std::string, Object*>& loaded, const std::vector<Camera*>& cameras)
{
    std::vector<Object*> refused;
    for (const auto& entry : loaded)
    {
        Object* pObject = entry.second;
        const std::string& parentName = pObject->GetParentName();
        const auto sibling = loaded.find(parentName);
        Object* pParent = sibling != loaded.end() ? sibling->second : GetObject(parentName, OBJECT_ANY);
        if (!pParent)
            pParent = m_pRoot;
        if (Object* pOld = pObject->GetParent())
        {
            pOld->Unlink(pObject);
            pObject->SetParent(nullptr);
        }
        // A parent that would make a cycle is refused there (logged); AddObject then puts the
        // object under the root.
        pParent->Link(pObject);
        if (!AddObject(pObject))
            refused.push_back(pObject);
    }

    // A refused duplicate belongs to nobody: what this pack linked under it goes to the object
    // the scene already holds under that name, and the duplicate is deleted.
    for (Object* pObject : refused)
    {
        Object* pHeld = GetObject(pObject->GetName(), OBJECT_ANY);
        for (Object* pChild : std::vector<Object*>(pObject->GetChildren()))
        {
            pObject->Unlink(pChild);
            pChild->SetParent(nullptr);
            if (pHeld)
                pHeld->Link(pChild);
            if (!pChild->GetParent())
                m_pRoot->Link(pChild);
        }
        if (m_pCurrentCamera == pObject)
            m_pCurrentCamera = nullptr;
        // The pack's geometry took its lights' exclusions before the scene refused the light.
        if (pObject->GetType() == TYPE_LIGHT)
            for (const auto& entry : loaded)
                if (entry.second->GetType() == TYPE_GEOMETRY)
                    static_cast<GeomObject*>(entry.second)->RemoveExcludedLight(static_cast<Light*>(pObject));
    }
    // The first camera of the pack that the scene took, when the one chosen was refused.
    if (!m_pCurrentCamera)
        for (Camera* pCamera : cameras)
            if (std::find(refused.begin(), refused.end(), pCamera) == refused.end())
            {
                m_pCurrentCamera = pCamera;
                break;
            }
    for (Object* pObject : refused)
        delete pObject;
}
