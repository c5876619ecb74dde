// The flock of seagulls, the finishing materials, the shared ambient colour of people and
// birds, the late alpha pass that draws the birds after everything else, and the fog colour
// that follows the view.
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Environment/Boids.h>
#include <Engine/Environment/Obstacle.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Graphics/Technique.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include <boost/bind/bind.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The map sets (bit i for map slot i) of stone and wood that get the specular-bump family:
// Diffuse, Bump, Light, EnvironmentAlpha, with or without Alpha.
const unsigned MAP_SET_STONE_AND_WOOD = 329;
// This is 329 plus 32, so bit 5 is the only difference. The sets are compared for equality, and a
// material with one further map belongs to neither.
const unsigned MAP_SET_STONE_AND_WOOD_ALPHA = 361;

// Every "Boids.SetToAll." variable with its setter, in the order they are applied.
struct BoidsSetting
{
    const char* name;
    void (Boids::*setter)(float);
};
// ApplyBoidsSettings walks this table from top to bottom, so a new row is enough to have a
// variable read and passed to its setter.
const BoidsSetting BOIDS_SET_TO_ALL[] = {
    {"Boids.SetToAll.CenterOfMassFactor", &Boids::SetToAllCenterOfMassFactor},
    {"Boids.SetToAll.FlockSpeedFactor", &Boids::SetToAllFlockSpeedFactor},
    {"Boids.SetToAll.CollisionFactor", &Boids::SetToAllCollisionFactor},
    {"Boids.SetToAll.CollisionCheckRadius", &Boids::SetToAllCollisionCheckRadius},
    {"Boids.SetToAll.AreaDimensionsFactor", &Boids::SetToAllAreaDimensionsFactor},
    {"Boids.SetToAll.FlockDirectionFactor", &Boids::SetToAllFlockDirectionFactor},
    {"Boids.SetToAll.FlockDirectionCheckRadius", &Boids::SetToAllFlockDirectionCheckRadius},
    {"Boids.SetToAll.ZAxizMovementFactor", &Boids::SetToAllZAxizMovementFactor},
    {"Boids.SetToAll.ObstacleCheckDistance", &Boids::SetToAllObstacleCheckDistance},
    {"Boids.SetToAll.ObstacleCorrectionFactor", &Boids::SetToAllObstacleCorrectionFactor},
    {"Boids.SetToAll.Speed", &Boids::SetToAllSpeed},
    {"Boids.SetToAll.Scale", &Boids::SetToAllScale},
};

// Runs from 0 to 1 with both ends included, as rand on Windows stops at 32767.
float RandomUnit() { return float(std::rand()) / 32767.0f; }

// Direct3D takes float render states as raw bits in a DWORD. 1.0f must arrive as 0x3F800000, where
// a plain cast would pass 1.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Slots 0, 3, 6 and 8 give 1 + 8 + 64 + 256 = 329, the first of the two sets above.
unsigned MapSet(const Material& material)
{
    unsigned set = 0;
    for (int slot = 0; slot < MaterialEffect::MAP_COUNT; ++slot)
        if (material.IsMapPresent(slot))
            set |= 1u << slot;
    return set;
}

// The Fresnel power of an upgraded material; a material without a technique has nothing to set.
void SetFresnelPower(Material* pMaterial, float power)
{
    if (Technique* pTechnique = pMaterial->GetTechnique())
        pTechnique->SetVariable("FresnelPower", D3DXVECTOR4(power, power, power, power));
}

// The conversion packs the colour into 8 bits a channel, so components below 0 or above 1 are
// clamped.
void SetAmbientOverride(GeomObject* pObject, float r, float g, float b)
{
    pObject->SetAmbientColour(static_cast<D3DCOLOR>(D3DXCOLOR(r, g, b, 1.0f)));
}
}

float CVeskarondApp::ReadTuning(const std::string& name)
{
    // A missing variable is made with 0 and every read one is marked used.
    return *m_Tuning.GetValue(name);
}

// Replaces any earlier flock, fills the new one with copies of the template bird and only then
// applies the settings, so that the setters find the birds already there. The update at the end
// gives the flock its first step.
void CVeskarondApp::InitBoids()
{
    delete m_pBoids;
    m_pBoids = new Boids(m_pMainScene);
    m_pBoids->SetAreaPosition(ReadTuning("Boids.AreaPosition.x"), ReadTuning("Boids.AreaPosition.y"),
                              ReadTuning("Boids.AreaPosition.z"));
    m_pBoids->SetAreaDimension(ReadTuning("Boids.AreaDimension.x"), ReadTuning("Boids.AreaDimension.y"),
                               ReadTuning("Boids.AreaDimension.z"));
    // The values are dropped: the reads make the variables of all five quality levels exist,
    // though one level is in use.
    for (int q = 1; q <= 5; ++q)
        ReadTuning("Boids.NumBoids_" + std::to_string(q));
    // Quality 0 reads "Boids.NumBoids_1". A fraction is cut off, so 12.7 gives 12 birds, and zero
    // or a negative value gives none.
    const float wanted = ReadTuning("Boids.NumBoids_" + std::to_string(m_GraphicsQuality + 1));
    const int count = wanted > 0 ? static_cast<int>(wanted) : 0;

    GeomObject* pTemplate = m_pMainScene->GetGeomObject("Seagull01");
    float minSpeed = ReadTuning("Boids.WingWaveSpeed.Min");
    if (minSpeed < 0)
        minSpeed = 0;
    float maxSpeed = ReadTuning("Boids.WingWaveSpeed.Max");
    // Keeps the range from running backwards: a minimum of 1.5 with a maximum of 1.0 becomes 1.5
    // to 1.51. Equal values stay, and every bird then beats at the same speed.
    if (maxSpeed < minSpeed)
        maxSpeed = minSpeed + 0.01f;

    if (pTemplate)
    {
        // 30 frames of the wing beat.
        const unsigned beatMs = static_cast<unsigned>(pTemplate->GetFrameStep() * 1000.0f * 30.0f);
        for (int i = 0; i < count; ++i)
        {
            char suffix[32];
            // The template holds number 01, so the copies start at 02: i = 0 gives "Seagull02" and
            // i = 98 gives "Seagull100".
            std::snprintf(suffix, sizeof(suffix), "Seagull%02i", i + 2);
            GeomObject* pCopy =
                pTemplate->Clone(suffix, m_pMainScene, m_pMainScene->GetRoot(), true, true, true, true);
            // Read back from the copy, so that the flock is given the name the object really
            // carries.
            const std::string name = pCopy->GetName();
            Boid* pBoid = m_pBoids->AddBoid(name, name);
            if (!pBoid)
                continue;
            // Each bird draws its own speed between the limits, which keeps the wings from beating
            // in step. A frame step of 0.05 seconds makes the beat 1500 ms long.
            pCopy->StartMeshAnimation(0, beatMs, 0, minSpeed + RandomUnit() * (maxSpeed - minSpeed), -1, false);
            // Separate statements fix the order of the two draws, which a seeded run depends on.
            // The first goes to y, the second to x.
            const float r2 = RandomUnit();
            const float r1 = RandomUnit();
            // x and y each lie between -1 and 1. The constant z keeps the vector from being zero:
            // two draws of 0.5 give (0, 0, 0.1), which still normalizes, to straight up.
            D3DXVECTOR3 heading(2 * r1 - 1, 2 * r2 - 1, 0.1f);
            D3DXVec3Normalize(&heading, &heading);
            pBoid->SetDirection(heading);
        }
        // Hidden even when no copies were made, so the template itself does not show up as a stray
        // bird.
        pTemplate->SetVisible(false, false);
        for (Object* pChild : pTemplate->GetChildren())
            if (pChild->IsGeometry())
                static_cast<GeomObject*>(pChild)->SetVisible(false, true);
    }
    ApplyBoidsSettings();
    UpdateBoids();
}

// Can be run again after tuning changes, as it reads every value afresh and sets the area that
// InitBoids also sets. Without a flock it does nothing.
void CVeskarondApp::ApplyBoidsSettings()
{
    if (!m_pBoids)
        return;
    m_pBoids->SetUsageSmoothedUpdate(ReadTuning("Boids.SetUsageSmoothedUpdate") > 0);
    // A new longest step also measures the update again.
    m_pBoids->SetMaxUpdateDelta(ReadTuning("Boids.MaxUpdateDelta"));
    m_pBoids->SetMaxUpdates(static_cast<int32_t>(ReadTuning("Boids.MaxUpdates")));
    for (const BoidsSetting& setting : BOIDS_SET_TO_ALL)
        (m_pBoids->*setting.setter)(ReadTuning(setting.name));
    m_pBoids->SetAreaPosition(ReadTuning("Boids.AreaPosition.x"), ReadTuning("Boids.AreaPosition.y"),
                              ReadTuning("Boids.AreaPosition.z"));
    m_pBoids->SetAreaDimension(ReadTuning("Boids.AreaDimension.x"), ReadTuning("Boids.AreaDimension.y"),
                               ReadTuning("Boids.AreaDimension.z"));
    m_pBoids->SetNoiseScaleToAll(D3DXVECTOR3(ReadTuning("Boids.Noise.Scale.x"), ReadTuning("Boids.Noise.Scale.y"),
                                             ReadTuning("Boids.Noise.Scale.z")));
    m_pBoids->SetNoiseFrequencyToAll(D3DXVECTOR3(ReadTuning("Boids.Noise.Frequency.x"),
                                                 ReadTuning("Boids.Noise.Frequency.y"),
                                                 ReadTuning("Boids.Noise.Frequency.z")));
    // Switched on last, when scale and frequency are already in place.
    m_pBoids->EnableNoiseToAll();
}

void CVeskarondApp::UpdateBoids()
{
    if (!m_pBoids)
        return;
    // Read again on each update, unlike the other flock settings, which wait for
    // ApplyBoidsSettings. It comes before Tick so that this step already uses it.
    m_pBoids->SetToAllCollisionCheckRadius(ReadTuning("Boids.SetToAll.CollisionCheckRadius"));
    // The measuring update when due, then the frame in steps of at most the longest step.
    m_pBoids->Tick();
    if (ReadTuning("Boids.RenderAreaBoundingBox") > 0)
        m_pBoids->DrawDebug();
    if (ReadTuning("Boids.DrawObstacles") > 0)
        m_pBoids->DrawObstacles();
}

// Gives each stone or wood material a cube map in its Specular slot and a new effect family, then
// makes a plainer twin. The material, its twin and the mesh are recorded together for the water
// pass.
void CVeskarondApp::InitMaterials()
{
    using boost::placeholders::_1;
    // Loaded once and shared by all upgraded materials. The reference obtained here is given back
    // after the loop.
    IDirect3DCubeTexture9* pSpecular = DXUtil::LoadCubeTexture("Specular.dds");
    for (ObjectRegexIterator<GeomObject> it(m_pMainScene->FindObjects(".*")); it.IsValid(); ++it)
        for (unsigned i = 0; i < it->GetNumMeshes(); ++i)
        {
            Mesh* pMesh = it->GetMesh(i);
            Material* pMaterial = pMesh->GetMaterial();
            if (!pMaterial)
                continue;
            const unsigned set = MapSet(*pMaterial);
            // The Specular slot set here takes a shared material out of the sets: it is
            // upgraded once, on its first mesh.
            if (set != MAP_SET_STONE_AND_WOOD && set != MAP_SET_STONE_AND_WOOD_ALPHA)
                continue;
            EnvironmentMap* pMap = pMaterial->GetEffect().GetSpecularMap();
            pMap->TakeCubeTexture(pSpecular);
            pMaterial->SetMapPresent(MaterialEffect::MAP_SPECULAR, true);
            // Name template and map flags have to be set before UpdateEffect, since they are what
            // the update has to take into account.
            pMaterial->SetEffectNameTemplate("Veskarond_.*");
            pMaterial->SetNeedsUpdate();
            pMaterial->UpdateEffect();
            // Each material adds its own handler under the one variable. The handler holds a bare
            // pointer, so the material has to outlive it.
            m_Tuning.RegisterChangeHandler("Bump.FresnelPower", boost::bind(&SetFresnelPower, pMaterial, _1));

            // Copied after the upgrade, so Specular must be cleared along with EnvironmentAlpha
            // and Bump. Set 329 is left with Diffuse and Light, and set 361 keeps Alpha as well.
            Material* pSimple = new Material(*pMaterial, pMaterial->GetName() + "_simple");
            pSimple->SetMapPresent(MaterialEffect::MAP_SPECULAR, false);
            pSimple->SetMapPresent(MaterialEffect::MAP_ENVIRONMENT_ALPHA, false);
            pSimple->SetMapPresent(MaterialEffect::MAP_BUMP, false);
            pSimple->SetEffectNameTemplate(".*");
            pSimple->SetNeedsUpdate();
            m_WaterPassMaterials.push_back({pMaterial, pSimple, pMesh});
        }
    // The maps hold their own references.
    if (pSpecular)
        pSpecular->Release();
}

// Both bindings use the branch "Units", so one set of r, g and b colours people and birds alike.
// It has to run after InitBoids has made the birds and before the first RenderLateAlphaObjects
// takes them out of the main scene, or the search would miss them.
void CVeskarondApp::InitUnitAmbient()
{
    struct AmbientBinding
    {
        std::string branch;
        std::string pattern;
        Scene* pScene;
    };
    const AmbientBinding bindings[] = {
        {"Units", "Unit_.*", m_pUnitScene},
        {"Units", "Seagull01.*", m_pMainScene},
    };
    for (const AmbientBinding& binding : bindings)
    {
        // Without a unit scene the people are skipped and the birds are still bound.
        if (!binding.pScene)
            continue;
        const std::string prefix = "Ambient." + binding.branch + ".";
        for (ObjectRegexIterator<GeomObject> it(binding.pScene->FindObjects(binding.pattern)); it.IsValid(); ++it)
        {
            using boost::placeholders::_1;
            using boost::placeholders::_2;
            using boost::placeholders::_3;
            // The handler keeps the bare object pointer, so it must be gone before the object is
            // deleted.
            m_Tuning.RegisterChangeHandler3(prefix + "r", prefix + "g", prefix + "b",
                                            boost::bind(&SetAmbientOverride, *it, _1, _2, _3));
        }
    }
}

// Moves the whole flock from the scene to the late pass. The boids still refer to the same
// objects, so the list adds pointers, not copies.
void CVeskarondApp::AddLateAlphaObjects(Boids& boids)
{
    m_pLateAlphaMaterial = nullptr;
    for (size_t i = 0; i < boids.GetNumBoids(); ++i)
    {
        GeomObject* pObject = boids.GetBoid(i)->GetReferenceObject();
        m_LateAlphaObjects.push_back(pObject);
        // From now on the flock moves the bird and this pass draws it.
        m_pMainScene->RemoveObject(pObject);
        // Only the first bird is asked. If it has no mesh or no material, the pointer stays null
        // and the pass applies no material.
        if (i == 0 && !m_pLateAlphaMaterial && pObject->GetNumMeshes() > 0)
            m_pLateAlphaMaterial = pObject->GetMesh(0)->GetMaterial();
        // Stops each mesh from using its own material, so the one applied before the drawing loop
        // holds for all birds.
        for (unsigned mesh = 0; mesh < pObject->GetNumMeshes(); ++mesh)
            pObject->GetMesh(mesh)->m_bUseMaterial = false;
    }
}

void CVeskarondApp::RenderLateAlphaObjects()
{
    if (!m_pBoids)
        return;
    // The hand-over happens once, on the first call that finds a flock. Until then the birds are
    // ordinary objects of the main scene.
    if (!m_bLateAlphaObjectsAdded)
    {
        m_bLateAlphaObjectsAdded = true;
        AddLateAlphaObjects(*m_pBoids);
    }
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // The blend states below apply to the birds alone: PopStates brings back what was set before.
    cache.PushStates();
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Ordinary transparency: at alpha 0.25 a quarter of the bird's colour is mixed with three
    // quarters of what is already drawn, which is why the birds must come late.
    cache.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Copies of one template: every bird draws with the first one's material.
    if (m_pLateAlphaMaterial)
        m_pLateAlphaMaterial->ApplyPass(m_pd3dDevice, 0);
    for (GeomObject* pObject : m_LateAlphaObjects)
    {
        // Out of the scene the bird has no parent to update it: its wing beat and the matrix
        // the flock wrote reach its world matrix here.
        pObject->UpdateMeshAnimation();
        pObject->Update(nullptr);
        // Follows the bird's own update, because its children build on the matrix computed there.
        pObject->UpdateHierarchy();
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
            pObject->RenderMesh(m_pd3dDevice, i);
    }
    cache.PopStates();
}

void CVeskarondApp::UpdateFog()
{
    // The frame step has handed the controller the main scene's camera.
    m_FogColor = m_FogController.Update();
    // Mode, density and range are read once and kept while the flag is set. The colour above is
    // fetched on every call.
    if (!m_bFogValuesRead)
    {
        m_bFogValuesRead = true;
        m_nFogMode = static_cast<int>(*m_Tuning.GetValue("Fog.Mode"));
        m_fFogDensity = *m_Tuning.GetValue("Fog.Density");
        m_fFogStart = *m_Tuning.GetValue("Fog.LinearStart");
        m_fFogEnd = *m_Tuning.GetValue("Fog.LinearEnd");
    }
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Mode 0 turns fog off. The states below are still written but have no effect then.
    cache.SetRenderState(D3DRS_FOGENABLE, m_nFogMode != 0 ? TRUE : FALSE);
    cache.SetRenderState(D3DRS_FOGCOLOR, ToColour(m_FogColor.r, m_FogColor.g, m_FogColor.b, m_FogColor.a));
    // Linear fog is defined by a start and an end distance, the exponential modes by a density, so
    // each branch sets only what its mode uses.
    if (m_nFogMode == D3DFOG_LINEAR)
    {
        cache.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        cache.SetRenderState(D3DRS_FOGSTART, FloatBits(m_fFogStart));
        cache.SetRenderState(D3DRS_FOGEND, FloatBits(m_fFogEnd));
    }
    else
    {
        // Mode 0 comes through here too and sets the table mode to none.
        cache.SetRenderState(D3DRS_FOGTABLEMODE, static_cast<DWORD>(m_nFogMode));
        cache.SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fFogDensity));
    }
}
