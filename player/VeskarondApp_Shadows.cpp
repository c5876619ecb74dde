// The scene's shadows. Shadow volumes: the invisible "Shadow_box" boxes of the town darken every
// walking unit while its root stands inside one, fading in and out. Projection shadows: a
// projector camera draws the units as dark silhouettes into a texture that is blurred and laid
// over listed objects, fading out near the bridges; the quality step switches this off on every
// load, so it is kept ready but does not run in this scene.
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Environment/ProjectionShadows.h>
#include <Engine/Environment/ShadowVolumes.h>
#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Scene/AnimationController.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitController.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SystemUtils.h>

#include <cstdio>

namespace
{
// Units that are never shaded: the drivers of the two donkeys.
const char* const UNSHADED_UNITS[] = {"Unit_horse_donkey02master", "Unit_horse_donkey01master"};

const char* const SHADOW_CAMERA_NAME = "Cam_shadow01";
const float SHADOW_CAMERA_NEAR = 1000.0f;
const float SHADOW_CAMERA_FAR = 250000.0f;
// The silhouettes are drawn over a neutral grey: the projection leaves 0x7F unchanged.
const D3DCOLOR SHADOW_CLEAR_COLOUR = D3DCOLOR_ARGB(128, 128, 128, 128);
// What a caster fades to near a bridge: just under the neutral grey.
const float NEUTRAL_CASTER_LEVEL = 0.499f;
const float FAR_FROM_BRIDGES = 1000000.0f;
const char* const SHADOWED_OBJECTS_FILE = "ShadowedObjects.txt";

bool IsUnshaded(const std::string& unitName)
{
    for (const char* name : UNSHADED_UNITS)
        if (unitName == name)
            return true;
    return false;
}

// The names of the shadowed-objects list, read again on every call.
std::vector<std::string>& ShadowedObjectPatterns()
{
    static std::vector<std::string> s_Patterns;
    return s_Patterns;
}
}

void CVeskarondApp::InitShadowVolumes()
{
    InitShadowVolumes(m_pUnitController ? m_pUnitController->GetUnitManager() : nullptr);
}

void CVeskarondApp::InitShadowVolumes(UnitManager* pUnitManager)
{
    delete m_pShadowVolumes;
    m_pShadowVolumes = new ShadowVolumes(m_pMainScene);

    // The boxes count from 01 without gaps; the first missing number ends the list, logged.
    for (int i = 1;; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Shadow_box%02i", i);
        GeomObject* pBox = m_pMainScene ? m_pMainScene->GetGeomObject(name) : nullptr;
        if (pBox)
            pBox->SetVisible(false, true);
        // A box without a mesh is warned about and skipped; a missing one is the end.
        if (!m_pShadowVolumes->AddVolume(name) && !pBox)
            break;
    }

    if (pUnitManager)
        for (int i = 0; i < pUnitManager->GetUnitCount(); ++i)
        {
            CUnit* pUnit = pUnitManager->GetUnitAt(i);
            if (!pUnit || IsUnshaded(pUnit->GetName()) || !pUnit->GetObject())
                continue;
            m_pShadowVolumes->AddShadowedObjects(pUnit->GetObject());
        }

    ApplyShadowVolumesSettings();
}

void CVeskarondApp::ApplyShadowVolumesSettings()
{
    if (m_pShadowVolumes)
    {
        m_pShadowVolumes->SetFadeTime(ReadTuning("ShadowVolumes.FadeTime"));
        m_pShadowVolumes->SetMinFactor(ReadTuning("ShadowVolumes.MinFactor"));
    }
    m_bShadowVolumesEnabled = ReadTuning("ShadowVolumes.Enable") != 0.0f;
}

void CVeskarondApp::UpdateShadowVolumes()
{
    // Switched off, every object keeps the colours it has reached.
    if (m_bShadowVolumesEnabled && m_pShadowVolumes)
        m_pShadowVolumes->Update();
}

std::vector<GeomObject*> CVeskarondApp::LoadShadowedObjects(Scene* pScene)
{
    std::vector<std::string>& patterns = ShadowedObjectPatterns();
    patterns.clear();
    ReadStringList(SHADOWED_OBJECTS_FILE, patterns);
    std::vector<GeomObject*> objects;
    if (!pScene)
        return objects;
    for (const std::string& pattern : patterns)
        for (ObjectRegexIterator<GeomObject> it(pScene->FindObjects(pattern)); it.IsValid(); ++it)
            objects.push_back(*it);
    return objects;
}

void CVeskarondApp::InitProjectionShadows()
{
    if (!m_pMainScene)
        return;
    float width = ReadTuning("Shadow.Texture.Width");
    float height = ReadTuning("Shadow.Texture.Height");
    if (!m_bFullQuality)
    {
        width /= 2;
        height /= 2;
    }
    UINT targetWidth = static_cast<UINT>(width);
    UINT targetHeight = static_cast<UINT>(height);
    HRESULT hr = m_ShadowTarget.Create(m_pd3dDevice, false, targetWidth, targetHeight, D3DFMT_UNKNOWN, nullptr);
    if (FAILED(hr) && m_bFullQuality)
    {
        targetWidth /= 2;
        targetHeight /= 2;
        m_ShadowTarget.Create(m_pd3dDevice, false, targetWidth, targetHeight, D3DFMT_UNKNOWN, nullptr);
    }
    if (!m_ShadowTarget.IsValid())
        return;

    m_pShadowCamera = m_pMainScene->GetCamera(SHADOW_CAMERA_NAME);
    if (Camera* pCamera = m_pShadowCamera)
    {
        pCamera->SetNearPlane(SHADOW_CAMERA_NEAR);
        pCamera->SetFarPlane(SHADOW_CAMERA_FAR);
        m_Tuning.RegisterChangeHandler("Shadow.CameraFov", [pCamera](float value) { pCamera->SetFOV(value); });
        m_Tuning.RegisterChangeHandler("Shadow.AspectRatio",
                                       [pCamera](float value) { pCamera->SetAspectRatio(value); });
    }

    delete m_pShadowMaterial;
    m_pShadowMaterial = new Material();
    m_pShadowMaterial->SetName("ShadowMaterial");
    m_pShadowMaterial->GetD3DMaterial().Diffuse.a = 1.0f;
    m_pShadowMaterial->GetD3DMaterial().Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};

    delete m_pShadowBlur;
    m_pShadowBlur = new CRandomBlur(m_pd3dDevice, m_ShadowTarget.GetTexture(),
                                    static_cast<int>(ReadTuning("Shadow.Blur.ResultTextureSize")), false);

    delete m_pProjectionShadows;
    m_pProjectionShadows = new ProjectionShadows(m_pMainScene);
    m_pProjectionShadows->SetCamera(m_pMainScene->GetCurrentCamera());
    m_pProjectionShadows->SetProjectorCamera(m_pShadowCamera);

    if (IDirect3DTexture9* pTexture = m_pShadowBlur->Render())
    {
        m_pProjectionShadows->SetTexture(pTexture);
        m_pProjectionShadows->ValidateDevice();
        for (GeomObject* pObject : LoadShadowedObjects(m_pMainScene))
        {
            // A copy outside the scene with its own materials; the copy's children would be
            // reachable from nowhere, so only the object itself is copied.
            GeomObject* pCopy = pObject->Clone("ShadowedObject", m_pMainScene, nullptr, true, true, false, false);
            for (unsigned i = 0; i < pCopy->GetNumMeshes(); ++i)
            {
                Material* pMaterial = pCopy->GetMesh(i)->GetMaterial();
                if (pMaterial && (pMaterial->IsMapPresent(MaterialEffect::MAP_LIGHT) ||
                                  pMaterial->IsMapPresent(MaterialEffect::MAP_ALPHA)))
                    pMaterial->SetNeedsUpdate();
            }
            m_ShadowReceivers.push_back(pCopy);
            m_pProjectionShadows->AddShadowedObject(pCopy);
        }
        if (UnitManager* pManager = m_pUnitController ? m_pUnitController->GetUnitManager() : nullptr)
            AddShadowCasters(*pManager);
    }
    m_bProjectionShadowsReady = true;
}

void CVeskarondApp::AddShadowCasters(UnitManager& manager)
{
    for (int i = 0; i < manager.GetUnitCount(); ++i)
    {
        CUnit* pUnit = manager.GetUnitAt(i);
        if (!pUnit)
            continue;
        GeomObject* pObject = pUnit->GetGeomObject();
        if (pObject)
            pObject->SetVisible(true, true);
        // The silhouettes are drawn outside the scene's pass: their skinning must run also
        // while the units are culled from the camera's view.
        if (AnimationController* pController = pUnit->GetAnimationController())
            pController->SetSkeletalFlag(true);
        m_ShadowCasters.emplace_back(pUnit, pObject);
    }
}

D3DCOLOR CVeskarondApp::GetShadowCasterColour(const D3DXVECTOR3& position)
{
    float distance = FAR_FROM_BRIDGES;
    for (const BridgeVolume& planes : m_BridgeVolumes)
        if (DistanceToBridgeVolume(position, planes, distance))
            distance = 0;
    const float fadeDistance = ReadTuning("Shadow.BridgeFadeDistance");
    // Only below the fade distance, which is then above 0.
    const float t = distance < fadeDistance ? distance / fadeDistance : 1.0f;
    const float r = ReadTuning("Shadow.Color.R");
    const float g = ReadTuning("Shadow.Color.G");
    const float b = ReadTuning("Shadow.Color.B");
    const float neutral = (1.0f - t) * NEUTRAL_CASTER_LEVEL;
    return ToColour(t * r + neutral, t * g + neutral, t * b + neutral, 1.0f);
}

void CVeskarondApp::UpdateProjectionShadows()
{
    if (!m_bProjectionShadowsReady || !m_ShadowTarget.IsValid())
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = m_pd3dDevice;
    D3DVIEWPORT9 viewport;
    pDevice->GetViewport(&viewport);
    if (SUCCEEDED(m_ShadowTarget.Begin(true)))
    {
        if (m_pShadowCamera)
            m_pShadowCamera->SetupView(pDevice);
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, SHADOW_CLEAR_COLOUR, 1.0f, 0);
        for (const std::pair<CUnit*, GeomObject*>& caster : m_ShadowCasters)
        {
            GeomObject* pObject = caster.second;
            if (!pObject)
                continue;
            const D3DCOLOR colour = GetShadowCasterColour(caster.first->GetPosition());
            cache.SetRenderState(D3DRS_AMBIENT, colour);
            cache.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            cache.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            const D3DCOLOR previous = pObject->GetAmbientColour();
            const bool bHadOverride = pObject->IsAmbientEnabled();
            pObject->SetAmbientColour(colour);
            for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
            {
                Mesh* pMesh = pObject->GetMesh(i);
                Material* pOwn = pMesh->GetMaterial();
                pMesh->SetMaterial(m_pShadowMaterial);
                pDevice->SetPixelShader(nullptr);
                pObject->RenderMesh(pDevice, i);
                pMesh->SetMaterial(pOwn);
            }
            // The unit's own drawing keeps its own ambient colour, or none.
            if (bHadOverride)
                pObject->SetAmbientColour(previous);
            else
                pObject->EnableAmbient(false, false);
        }
        m_ShadowTarget.End();
    }
    pDevice->SetViewport(&viewport);

    Camera* pCamera = m_pMainScene->GetCurrentCamera();
    if (m_pShadowBlur)
    {
        m_pShadowBlur->SetLevel(static_cast<int>(ReadTuning("Shadow.Blur.TotalBlur")));
        if (pCamera)
            pCamera->SetupView(pDevice);
        m_pShadowBlur->SetSource(m_ShadowTarget.GetTexture());
        m_pShadowBlur->Invalidate();
        if (m_pProjectionShadows)
            m_pProjectionShadows->SetTexture(m_pShadowBlur->Render());
    }
    if (!m_pProjectionShadows)
        return;
    m_pProjectionShadows->SetCamera(pCamera);
    if (m_pProjectionShadows->IsEnabled() && pCamera && m_pShadowCamera)
        m_pProjectionShadows->UpdateProjectionMatrix();
    m_pProjectionShadows->Render(pCamera);
}

void CVeskarondApp::ReleaseShadows()
{
    delete m_pProjectionShadows;
    m_pProjectionShadows = nullptr;
    for (GeomObject* pCopy : m_ShadowReceivers)
        delete pCopy;
    m_ShadowReceivers.clear();
    m_ShadowCasters.clear();
    delete m_pShadowBlur;
    m_pShadowBlur = nullptr;
    delete m_pShadowMaterial;
    m_pShadowMaterial = nullptr;
    m_bProjectionShadowsReady = false;
    delete m_pShadowVolumes;
    m_pShadowVolumes = nullptr;
    m_bShadowVolumesEnabled = false;
}
