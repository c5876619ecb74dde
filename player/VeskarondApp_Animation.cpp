// The scene's small motions: ships and boats rocked by noise rotations with their tuned
// strengths and frequencies, tuned rotations, the hull masks that keep the water out of the
// hulls, the tower flags' looped mesh frames, and the fires' additive flip-books whose rates
// follow a slowly drifting noise value.
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/NoiseRotation.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/RotationModifier.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include <cstdlib>

namespace
{
// A draw of the process's generator scaled to -100..100.
float RandomNoiseOffset() { return static_cast<float>(std::rand()) / 32767.0f * 200.0f - 100.0f; }

// The diffuse-alpha map's slot in the material's maps.
const int DIFFUSE_ALPHA_SLOT = 7;
}

void CVeskarondApp::AddRotationObject(Scene* pScene, const std::string& objectName)
{
    Object* pObject = pScene ? pScene->GetObject(objectName, Scene::OBJECT_ANY) : nullptr;
    if (!pObject)
        return;
    CRotationModifier* pModifier = new CRotationModifier;
    pObject->AddModifier(pModifier);
    const std::string prefix = "RotationObjects." + objectName + ".";
    m_Tuning.RegisterChangeHandler(prefix + "Speed", [pModifier](float value) { pModifier->SetSpeed(value); });
    m_Tuning.RegisterChangeHandler(prefix + "CoordSystem", [pModifier](float value) {
        pModifier->SetSystemCoordinate(static_cast<CRotationModifier::TSystemCoordinate>(static_cast<int>(value)));
    });
    m_Tuning.RegisterChangeHandler(prefix + "Axis", [pModifier](float value) {
        pModifier->SetAxis(static_cast<CRotationModifier::TAxis>(static_cast<int>(value)));
    });
    m_RotationModifiers.push_back(pModifier);
}

void CVeskarondApp::AddNoiseObject(Scene* pScene, const std::string& noiseName, const std::string& objectName)
{
    Object* pObject = pScene ? pScene->GetObject(objectName, Scene::OBJECT_ANY) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, "Error at CVeskarondApp::AddNoiseObject no object with name %s\n", objectName.c_str());
        return;
    }
    CNoiseRotation* pModifier = new CNoiseRotation;
    // Three draws in x, y, z order: seeded runs rock the same way.
    const float x = RandomNoiseOffset();
    const float y = RandomNoiseOffset();
    const float z = RandomNoiseOffset();
    pModifier->SetStartOffsets(x, y, z);
    m_NoiseModifiers.push_back(pModifier);
    pObject->AddModifier(pModifier);

    const std::string prefix = "NoiseObjects." + noiseName + ".Rotation.";
    m_Tuning.RegisterChangeHandler3(prefix + "Strength.x", prefix + "Strength.y", prefix + "Strength.z",
                                    [pModifier](float sx, float sy, float sz) { pModifier->SetStrength(sx, sy, sz); });
    m_Tuning.RegisterChangeHandler3(prefix + "Frequency.x", prefix + "Frequency.y", prefix + "Frequency.z",
                                    [pModifier](float fx, float fy, float fz) { pModifier->SetFrequencies(fx, fy, fz); });
}

void CVeskarondApp::InitShips()
{
    static const char* const SHIPS[][2] = {{"Nina", "Nina_01"}, {"Pinta", "Pinta_01"}, {"Stmaria", "Stmaria_01"}};
    for (const auto& ship : SHIPS)
        AddNoiseObject(m_pMainScene, ship[0], ship[1]);
    // Dummies and other kinds with these names rock too: they carry the hulls.
    for (const char* pattern : {"Ship[0-9]{2}", "Boat[0-9]{2}"})
    {
        std::vector<std::string> names;
        for (ObjectRegexIterator<Object> it(m_pMainScene->FindObjects(pattern)); it.IsValid(); ++it)
            names.push_back(it->GetName());
        for (const std::string& name : names)
            AddNoiseObject(m_pMainScene, name, name);
    }
}

void CVeskarondApp::InitShipMasks()
{
    for (ObjectRegexIterator<GeomObject> it(m_pMainScene->FindObjects("(Ship|Boat)_mask\\d\\d")); it.IsValid(); ++it)
        m_ShipMasks.push_back(*it);
    // Out of the object map, the render queue and the culling: the application draws them
    // itself. They stay children of their ships, so they rock with them.
    for (GeomObject* pMask : m_ShipMasks)
    {
        Object* pShip = pMask->GetParent();
        m_pMainScene->RemoveObject(pMask);
        if (pShip)
            pShip->Link(pMask);
    }
}

void CVeskarondApp::RenderShipMasks()
{
    if (m_ShipMasks.empty())
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    // The blend keeps the colour already drawn: only the depth is left behind.
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    cache.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    cache.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    for (GeomObject* pMask : m_ShipMasks)
        for (unsigned i = 0; i < pMask->GetNumMeshes(); ++i)
            pMask->RenderMesh(m_pd3dDevice, i);
    cache.PopStates();
}

void CVeskarondApp::InitFlags()
{
    for (ObjectRegexIterator<GeomObject> it(m_pMainScene->FindObjects("Tower_flag.*")); it.IsValid(); ++it)
        it->StartMeshAnimation(it->GetMeshAnimationStart(), it->GetMeshAnimationEnd(), 0, 2.0f, -1, false);
}

void CVeskarondApp::InitFire()
{
    float offsetSum = 0;
    for (ObjectRegexIterator<GeomObject> it(m_pMainScene->FindObjects("bb_Fire.*")); it.IsValid(); ++it)
    {
        GeomObject& fire = **it;
        Mesh* pMesh = fire.GetMesh(0);
        if (!pMesh || !pMesh->GetMaterial())
        {
            LogPrintf(g_Log, "Error at CVeskarondApp::InitFire object %s has no mesh with a material\n",
                      fire.GetName().c_str());
            continue;
        }
        fire.SetRenderStateOverride(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        fire.SetRenderStateOverride(D3DRS_DESTBLEND, D3DBLEND_ONE);

        m_FireMaterials.emplace_back(new Material(*pMesh->GetMaterial(), fire.GetName() + "_fireMaterial"));
        Material* pMaterial = m_FireMaterials.back().get();
        pMesh->SetMaterial(pMaterial);
        pMaterial->SetMapFrameRate(0, DIFFUSE_ALPHA_SLOT);

        m_NoiseAnimations.emplace_back();
        NoiseParameter& record = m_NoiseAnimations.back();
        record.SetFrequency(0.1f);
        record.SetStrength(15.0f);
        record.SetMedian(30.0f);
        // Offsets grow by 10 to 100 from one fire to the next, in name order.
        offsetSum += 10.0f + 90.0f * static_cast<float>(std::rand()) / 32767.0f;
        record.SetOffset(offsetSum);
        InitFireAnimation(m_Tuning, record);
        DiffuseAlphaMap* pMap = pMaterial->GetEffect().GetDiffuseAlphaMap();
        record.m_Target = [pMap](float framesPerSecond) { pMap->ChangeFrameRate(framesPerSecond); };
    }
}

void CVeskarondApp::InitFireAnimation(TuningControl& tuning, NoiseParameter& record)
{
    const std::string branch = std::string("Fire.Animation") + ".";
    tuning.GetVariable(branch + "Frequency", 0.0f);
    tuning.GetVariable(branch + "Strength", 0.0f);
    tuning.GetVariable(branch + "Median", 0.0f);
    NoiseParameter* pRecord = &record;
    tuning.RegisterChangeHandler(branch + "Frequency", [pRecord](float value) { pRecord->SetFrequency(value); });
    tuning.RegisterChangeHandler(branch + "Strength", [pRecord](float value) { pRecord->SetStrength(value); });
    tuning.RegisterChangeHandler(branch + "Median", [pRecord](float value) { pRecord->SetMedian(value); });
}

void CVeskarondApp::UpdateNoiseAnimations()
{
    for (NoiseParameter& record : m_NoiseAnimations)
        record.Update();
}

void CVeskarondApp::ReleaseAnimatedObjects()
{
    // The handlers point at the modifiers and records that go now.
    m_Tuning.RemoveHandlers("NoiseObjects\\..*");
    m_Tuning.RemoveHandlers("RotationObjects\\..*");
    m_Tuning.RemoveHandlers("Fire\\.Animation\\..*");
    // Each mask leaves its ship's children as it goes.
    for (GeomObject* pMask : m_ShipMasks)
        delete pMask;
    m_ShipMasks.clear();
    for (CNoiseRotation* pModifier : m_NoiseModifiers)
    {
        ForgetModifier(pModifier);
        delete pModifier;
    }
    m_NoiseModifiers.clear();
    for (CRotationModifier* pModifier : m_RotationModifiers)
    {
        ForgetModifier(pModifier);
        delete pModifier;
    }
    m_RotationModifiers.clear();
    m_NoiseAnimations.clear();
}

void CVeskarondApp::ForgetModifier(ObjectModifier* pModifier)
{
    if (!m_pMainScene)
        return;
    for (const auto& entry : m_pMainScene->GetObjects())
        if (entry.second)
            entry.second->RemoveModifier(pModifier);
}
