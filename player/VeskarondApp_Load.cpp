// Scene loading: the quality flags from "GraphicsQuality" and the pixel-shader version, the main
// and sky-box packs with the loading screen's total, then every set-up in its fixed order.
#include "VeskarondApp.h"

#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/FarObject.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include <cstdio>

namespace
{
// Map kinds that simplified materials go without.
const int MAP_KIND_BUMP = 3;
const int MAP_KIND_ENVIRONMENT_ALPHA = 8;

// Per quality 0 to 4: sky box, simplified materials, water level with pixel shaders 2.0.
struct QualityRow
{
    int skyboxIndex;
    bool bSimplifiedMaterials;
    int waterLevel;
};
const QualityRow QUALITY_ROWS[] = {
    {0, true, 0}, {1, true, 1}, {1, true, 1}, {1, true, 1}, {2, false, 2},
};
// The loading steps of the scene's 30 sounds (their decoded size in fill requests).
const int SCENE_SOUND_LOADING_STEPS = 463;
// Above 4 (outside the settings dialog's range).
const QualityRow HIGHER_QUALITY_ROW = {2, false, 0};
}

const char* CVeskarondApp::GetSkyboxPackName(int skyboxIndex)
{
    static const char* const PACKS[] = {"Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"};
    return PACKS[skyboxIndex < 0 ? 0 : skyboxIndex > 2 ? 2 : skyboxIndex];
}

void CVeskarondApp::ApplyGraphicsQuality()
{
    const unsigned quality = m_Settings.Has("GraphicsQuality", NodeValue::TYPE_INT)
                                 ? static_cast<unsigned>(m_Settings.Get("GraphicsQuality").GetInt())
                                 : 0;
    m_GraphicsQuality = static_cast<int>(quality);

    m_bProjectionShadows = false;
    m_bFullSizeTextures = quality >= 2;
    m_bBoids = true;
    m_bFullQuality = quality == 4;

    char peopleName[64];
    std::snprintf(peopleName, sizeof(peopleName), "Units.People.NumPeople_%u", quality + 1);
    m_NumPeople = static_cast<int>(*m_Tuning.GetValue(peopleName));

    const QualityRow& row = quality <= 4 ? QUALITY_ROWS[quality] : HIGHER_QUALITY_ROW;
    m_SkyboxIndex = row.skyboxIndex;
    m_bSimplifiedMaterials = row.bSimplifiedMaterials;
    m_WaterLevel = row.waterLevel;

    // The packed version compared whole, as the caps give it (0xFFFF0200 is 2.0).
    if (m_d3dCaps.PixelShaderVersion < D3DPS_VERSION(2, 0))
    {
        m_WaterLevel = 0;
        m_bSimplifiedMaterials = true;
    }
}

HRESULT CVeskarondApp::LoadScene()
{
    ApplyGraphicsQuality();

    m_pMainScene = new Scene(m_pd3dDevice);
    Scene* pSkybox = new Scene(m_pd3dDevice);
    if (m_pSkyboxScene && m_pSkyboxScene != pSkybox)
        delete m_pSkyboxScene;
    m_pSkyboxScene = pSkybox;

    LogPrintf(g_Log, "Loading scene...\n");
    m_nLoadingTotal = m_pMainScene->ParseSceneFile("veskarond.sss");
    m_nLoadingTotal += m_pSkyboxScene->ParseSceneFile(GetSkyboxPackName(m_SkyboxIndex));
    // The sounds' loading reports its steps through the same handler.
    if (GetIntSetting("DisableSound") == 0)
        m_nLoadingTotal += SCENE_SOUND_LOADING_STEPS;

    if (m_bSimplifiedMaterials)
    {
        Material::DisableMapKind(MAP_KIND_BUMP);
        Material::DisableMapKind(MAP_KIND_ENVIRONMENT_ALPHA);
    }

    // A failed load is logged by the scene; the set-ups run over what there is.
    m_pMainScene->Load("veskarond.SSS", this);
    // The stone and wood (full materials only) find an effect only in their own family: they
    // are moved to it before anything chooses their effects, the tuning binding below and the
    // water's copies.
    if (!m_bSimplifiedMaterials)
        InitMaterials();
    m_pMainScene->RegisterTuning(&m_Tuning, "Scene.");
    m_pMainScene->GetRoot()->UpdateHierarchy();
    m_pMainScene->BuildOctree();

    // Before anything draws: the walking surface lies on the paving and would cover it.
    HideHelperObjects();
    LogPrintf(g_Log, "Init skybox\n");
    InitSkybox();
    LogPrintf(g_Log, "Init cameras\n");
    InitCameras();
    LogPrintf(g_Log, "Init fog controller\n");
    m_FogController.Init(m_Tuning, "Fog.Controller");
    LogPrintf(g_Log, "Init units\n");
    InitUnits();
    // then the ship masks,
    InitShipMasks();
    LogPrintf(g_Log, "Init water\n");
    InitWater();
    // the flock, the units' ambient colour and the ships,
    if (m_bBoids)
        InitBoids();
    InitUnitAmbient();
    InitShips();
    // then the projection shadows (never in this scene: the quality step clears the flag),
    if (m_bProjectionShadows)
    {
        LogPrintf(g_Log, "Init projection shadows\n");
        InitBridgeVolume();
        InitProjectionShadows();
    }
    // then the fire,
    InitFire();
    // the shadow volumes, then the sounds and music (the framework's sound hook),
    InitShadowVolumes();
    LoadSounds();
    // and the flags last.
    InitFlags();
    return S_OK;
}

void CVeskarondApp::HideHelperObjects()
{
    // Only the object's own flag: the unit controller hides it the same way and reads its
    // geometry all the same; a units set-up that fails early must not leave it drawn.
    if (GeomObject* pSurface = m_pMainScene->GetGeomObject("Unit_walk01"))
        pSurface->SetVisible(false, false);
}

void CVeskarondApp::InitSkybox()
{
    // Sky-box textures get no mip chain and keep their full size at every quality.
    const int diffuseMipLevels = DiffuseMap::s_nMipLevels;
    const int diffuseAlphaMipLevels = DiffuseAlphaMap::s_nMipLevels;
    DiffuseMap::s_nMipLevels = 1;
    DiffuseAlphaMap::s_nMipLevels = 1;
    Map::SetTextureSizeModifier(nullptr);

    const char* pack = GetSkyboxPackName(m_SkyboxIndex);
    m_pSkyboxScene->Load(pack, this);
    LogPrintf(g_Log, "Skybox scene %s loaded.\n", pack);

    DiffuseMap::s_nMipLevels = diffuseMipLevels;
    DiffuseAlphaMap::s_nMipLevels = diffuseAlphaMipLevels;
    Map::SetTextureSizeModifier(this);

    // The sky is drawn by the main scene's queue, behind everything and without fog.
    for (ObjectRegexIterator<GeomObject> it(m_pSkyboxScene->FindObjects(".*")); it.IsValid(); ++it)
    {
        std::shared_ptr<FarObject> pFar = std::make_shared<FarObject>(*it);
        pFar->SetClipPlanesOff(true);
        m_pMainScene->GetRenderQueue().Add(pFar.get());
        m_FarObjects.push_back(pFar);
        it->DisableFog();
    }
}
