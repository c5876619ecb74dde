// The harbour's planar water: "Ocean01" handed to the water with the two water textures, the
// objects under and above the water from the program's name lists, the sky and the glow in the
// reflection; every frame the texture passes before the scenes and the surface after them.
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/FarObject.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/RenderQueue.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SystemUtils.h>
#include <Engine/Utils/TuningControl.h>

#include <string>
#include <vector>

namespace
{
const char* const WATER_OBJECT = "Ocean01";
const char* const SIMPLE_WATER_SUFFIX = "_simple";
// A sea floor that the simple water does without.
const char* const SIMPLE_WATER_DROPS = "Bottom03";
const char* const GLOW_OBJECT = "Glow01";
const char* const UNDERWATER_LIST = "UnderwaterObjects.txt";
const char* const ABOVEWATER_LIST = "AbovewaterObjects.txt";
const char* const SPECULAR_OCCLUDER_LIST = "SpecularOccluders.txt";

std::vector<std::string> ReadList(const char* name)
{
    std::vector<std::string> lines;
    ReadStringList(name, lines);
    return lines;
}

void DrawAdditivelyWithoutFog(GeomObject& glow)
{
    glow.DisableFog();
    glow.SetSourceBlendSrcAlpha();
    glow.SetDestBlendOne();
}
}    // namespace

void CVeskarondApp::InitWater()
{
    GeomObject* pWater = m_pMainScene->GetGeomObject(WATER_OBJECT);
    if (!pWater)
    {
        // The packs always carry the sea; without it there is no water to set up or draw.
        LogPrintf(g_Log, "Error at CVeskarondApp::InitWater no object with name %s, the scene has no water\n",
                  WATER_OBJECT);
        m_WaterLevel = 0;
        m_Water.SetMode(0);
        return;
    }

    GeomObject* pSimple = nullptr;
    if (m_WaterLevel == 0)
    {
        // The copy stands in for the water among the transparent parts of the scene; it shares
        // the water's meshes, so it keeps the transparent first mesh.
        if (Mesh* pMesh = pWater->GetMesh(0))
            pMesh->m_bTransparent = true;
        pSimple = pWater->Clone(SIMPLE_WATER_SUFFIX, m_pMainScene, nullptr, false, false, true, true);
        if (GeomObject* pBottom = m_pMainScene->GetGeomObject(SIMPLE_WATER_DROPS))
        {
            m_pMainScene->RemoveObject(pBottom);
            m_WaterRemovedObjects.push_back(pBottom);
        }
    }
    // The scene never draws the water itself: the water does, or the copy at level 0.
    m_pMainScene->RemoveObject(pWater);
    m_WaterRemovedObjects.push_back(pWater);

    if (m_WaterLevel != 0)
    {
        m_pEnvironmentTexture = DXUtil::LoadCubeTexture("Environment.dds");
        m_pBumpTexture = CreateBumpTexture();
    }

    m_Water.SetMode(m_WaterLevel);
    m_Water.SetScene(m_pMainScene);
    m_Water.SetWaterObject(pWater, pSimple);
    // The water hands the textures on to its surface and to the surface's effect parameters.
    m_Water.SetEnvironmentTexture(m_pEnvironmentTexture);
    m_Water.SetBumpTexture(m_pBumpTexture);
    m_Water.Init(&m_Tuning);
    // A level whose render targets cannot be made has fallen back to the simple water.
    m_WaterLevel = m_Water.GetMode();
    if (m_WaterLevel == 0)
    {
        // The glow stays among the scene's transparent parts, still additive without fog: its
        // material alone would blend it in the fog's colour, a dark disc on the sun.
        if (GeomObject* pGlow = m_pMainScene->GetGeomObject(GLOW_OBJECT))
            DrawAdditivelyWithoutFog(*pGlow);
        return;
    }

    for (const std::string& line : ReadList(UNDERWATER_LIST))
        m_Water.AddUnderwaterObjects(m_pMainScene, line);
    for (const std::string& line : ReadList(ABOVEWATER_LIST))
        m_Water.AddAboveWaterObjects(m_pMainScene, line);
    for (const std::string& line : ReadList(SPECULAR_OCCLUDER_LIST))
        m_Water.AddSpecularOccluders(m_pMainScene, line);

    // The sky in the reflection, then the glow: it is not mirrored.
    for (const std::shared_ptr<FarObject>& pFar : m_FarObjects)
        m_Water.AddReflectionQueueObject(pFar.get());
    m_Water.EnableReflectionFog();

    if (GeomObject* pGlow = m_pMainScene->GetGeomObject(GLOW_OBJECT))
    {
        m_pMainScene->RemoveObject(pGlow);
        m_WaterRemovedObjects.push_back(pGlow);
        DrawAdditivelyWithoutFog(*pGlow);
        std::shared_ptr<FarObject> pFar = std::make_shared<FarObject>(pGlow);
        // Out of the scene, it is drawn at the far plane by the main scene's queue, as the sky.
        m_pMainScene->GetRenderQueue().Add(pFar.get());
        m_FarObjects.push_back(pFar);
        m_Water.SetGlowObject(pFar.get());
    }
}

void CVeskarondApp::SwapWaterPassObjects(bool full)
{
    for (WaterPassMaterialSwap& swap : m_WaterPassMaterials)
        swap.pMesh->SetMaterial(full ? swap.pFull : swap.pSimple);
}

void CVeskarondApp::RenderWaterTextures()
{
    if (m_WaterLevel != 0)
    {
        // The reflection is fogged with the colour of this frame's view direction.
        const D3DXCOLOR colour = m_FogController.Update();
        m_Water.SetReflectionFogColor(colour.r, colour.g, colour.b);
        if (!m_bReflectionFogDensityRead)
        {
            // The fog step has kept its density by now.
            m_bReflectionFogDensityRead = true;
            m_fReflectionFogDensity = *m_Tuning.GetVariable("Fog.ReflectionDensity", m_fFogDensity);
        }
        m_Water.SetReflectionFogDensity(m_fReflectionFogDensity);
        SwapWaterPassObjects(false);
    }
    m_Water.RenderTextures(m_pMainScene->GetCurrentCamera());
    if (m_WaterLevel != 0)
        SwapWaterPassObjects(true);
}

void CVeskarondApp::RenderWaterSurface()
{
    if (m_WaterLevel == 0)
        return;
    CDeviceStateManager::Instance().SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_Water.SetFogColor(m_FogColor.r, m_FogColor.g, m_FogColor.b);
    m_Water.Render();
}

void CVeskarondApp::ReleaseWater()
{
    for (GeomObject* pObject : m_WaterRemovedObjects)
        delete pObject;
    m_WaterRemovedObjects.clear();
    if (m_pEnvironmentTexture)
        m_pEnvironmentTexture->Release();
    m_pEnvironmentTexture = nullptr;
    if (m_pBumpTexture)
        m_pBumpTexture->Release();
    m_pBumpTexture = nullptr;
    m_Water.SetEnvironmentTexture(nullptr);
    m_Water.SetBumpTexture(nullptr);
}
