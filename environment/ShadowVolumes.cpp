/*
 * Darkens registered objects while their position object is inside a box-shaped volume. Each
 * volume is built from a scene object that is then hidden, and each shaded object gets its own
 * material copies, so its colours can be written on their own. Update picks for each object the
 * smallest factor among the volumes that contain its position, then steps an ambient and a diffuse
 * factor by the elapsed time. Colours are scaled from base colours saved at registration, so the
 * scaling does not build up over frames. SetFadeTime and SetMinFactor reach just the objects
 * registered before the call.
 */
#include <Engine/Environment/ShadowVolumes.h>

#include <Engine/Environment/ShadowVolume.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
// The rate of a fade time of 0: every change completes within one frame.
const float INSTANT_RATE = 100000.0f;

// Alpha is copied unscaled, so darkening leaves the transparency of the base material as it was.
void ScaleColor(D3DCOLORVALUE& out, const D3DCOLORVALUE& base, float factor)
{
    out.r = base.r * factor;
    out.g = base.g * factor;
    out.b = base.b * factor;
    out.a = base.a;
}
}

ShadowVolumes::ShadowVolumes(Scene* pScene) : m_pScene(pScene), m_Timer(1.0f, 0.0f, GetGlobalTimer()) {}

ShadowVolumes::~ShadowVolumes()
{
    for (ShadowVolume* pVolume : m_Volumes)
        delete pVolume;
    for (ShadedObject* pObject : m_ShadedObjects)
        delete pObject;
    for (Material* pMaterial : m_OwnedMaterials)
        delete pMaterial;
}

bool ShadowVolumes::AddVolume(const std::string& name)
{
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, "Error: trying to add NULL as shadow volume. Volume name: \"%s\"\n", name.c_str());
        return false;
    }
    const unsigned meshes = pObject->GetNumMeshes();
    // A count above one is only a warning: the volume is still made, from the first mesh alone.
    if (meshes != 1)
        LogPrintf(g_Log, "Warning: Shadow volume \"%s\" must contain one mesh, but it has %d.\n", name.c_str(),
                  int(meshes));
    // The corners come from the first mesh: a box without one cannot be a volume.
    if (meshes == 0)
        return false;
    pObject->SetVisible(false, false);
    for (Object* pChild : pObject->GetChildren())
        if (pChild->IsGeometry())
            static_cast<GeomObject*>(pChild)->SetVisible(false, true);
    // The volume takes its corners here, so moving the box object later does not move the volume.
    m_Volumes.push_back(new ShadowVolume(pObject));
    return true;
}

void ShadowVolumes::AddShadowedObject(Scene* pScene, const std::string& objectName, const std::string& positionName)
{
    GeomObject* pObject = pScene ? pScene->GetGeomObject(objectName) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, "Error: trying to add NULL as shadowed object. Object name: \"%s\"\n", objectName.c_str());
        return;
    }
    Object* pPosition = pScene->GetObject(positionName, Scene::OBJECT_ANY);
    if (!pPosition)
    {
        LogPrintf(g_Log, "Error: trying to add NULL as position object. Object name: \"%s\"\n", positionName.c_str());
        return;
    }
    AddShadowedObject(pObject, pPosition);
}

void ShadowVolumes::AddShadowedObject(GeomObject* pObject, Object* pPositionObject)
{
    // Nothing to shade, and no first mesh to take the colours from.
    if (!pObject || pObject->GetNumMeshes() == 0)
        return;
    for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
    {
        Mesh* pMesh = pObject->GetMesh(i);
        Material* pSource = pMesh->GetMaterial();
        if (!pSource)
            continue;
        char index[16];
        std::snprintf(index, sizeof(index), "%d", int(i));
        // The object name and mesh index keep the copies apart: "Stone" on mesh 2 of "Boat"
        // becomes "StoneBoat_Mesh_2".
        Material* pCopy = new Material(*pSource, pSource->GetName() + pObject->GetName() + "_Mesh_" + index);
        pMesh->SetMaterial(pCopy);
        // The copy goes to the mesh's scene, else to this object's scene. With neither, it is kept
        // in m_OwnedMaterials and deleted by the destructor.
        Scene* pOwner = pMesh->m_pScene ? pMesh->m_pScene : m_pScene;
        if (pOwner)
            pOwner->AddMaterial(pCopy);
        else
            m_OwnedMaterials.push_back(pCopy);
    }
    ShadedObject* pShaded = new ShadedObject;
    // Read after the loop, so this is the first mesh's copy. Its colours become the base for the
    // whole object, whatever the other meshes had.
    if (Material* pFirst = pObject->GetMesh(0)->GetMaterial())
        pShaded->m_BaseColors = pShaded->m_Current = pFirst->GetD3DMaterial();
    pShaded->m_pObject = pObject;
    pShaded->m_pPositionObject = pPositionObject;
    m_ShadedObjects.push_back(pShaded);
}

void ShadowVolumes::AddShadowedObjects(Object* pRoot)
{
    // Objects are collected first and registered after the walk, so registration cannot disturb a
    // child list being walked. The root itself is not collected; it serves as the position object
    // of all that is found, so they fade together.
    std::vector<GeomObject*> found;
    std::function<void(Object*)> walk = [&](Object* pObject) {
        for (Object* pChild : pObject->GetChildren())
        {
            if (pChild->GetType() == Scene::TYPE_GEOMETRY)
                found.push_back(static_cast<GeomObject*>(pChild));
            walk(pChild);
        }
    };
    walk(pRoot);
    for (GeomObject* pObject : found)
        AddShadowedObject(pObject, pRoot);
}

void ShadowVolumes::Update()
{
    const float dt = static_cast<float>(m_Timer.GetElapsedTime());
    for (ShadedObject* pShaded : m_ShadedObjects)
    {
        // An object without a position counts as outside, with a factor of 1.
        const D3DXVECTOR3* pPosition = pShaded->m_pPositionObject->GetPosition();
        bool inside = false;
        float factor = 1.0f;
        if (pPosition)
            for (const ShadowVolume* pVolume : m_Volumes)
                if (pVolume->IsInside(*pPosition))
                {
                    inside = true;
                    // Overlapping volumes do not multiply: factors 0.6 and 0.4 give 0.4.
                    factor = std::min(factor, pVolume->GetFactor());
                }
        UpdateObjectShading(*pShaded, dt, std::max(factor, 0.0f), inside);
    }
}

void ShadowVolumes::UpdateObjectShading(ShadedObject& object, float dt, float targetFactor, bool inside)
{
    float ambient = object.m_AmbientFactor;
    float diffuse = object.m_DiffuseFactor;
    const float fadeTime = object.m_FadeTime;
    // m_MinFactor can lower the target but not raise it: 0.5 with a volume factor of 0.7 gives
    // 0.5.
    const float target = std::max(0.0f, std::min(std::min(object.m_MinFactor, targetFactor), 1.0f));
    float ambientRate = INSTANT_RATE, diffuseRate = INSTANT_RATE;
    if (fadeTime != 0)
    {
        // The longer of the ways from 1 to the target and from the target to 0 takes the whole
        // fade time. A target of 0.3 over 2 seconds gives max(0.35, 0.15) = 0.35 per second.
        ambientRate = std::max((1.0f - target) / fadeTime, target / fadeTime);
        diffuseRate = 1.0f / fadeTime;
    }

    if (inside)
    {
        // The exact comparison works because the steps below snap or clamp to these values. A
        // settled object then skips the material writes.
        if (ambient == target && diffuse == 0)
            return;
        const float step = ambientRate * dt;
        // The last step lands on the target instead of passing it: from 0.32 down to 0.3 with a
        // step of 0.05 gives 0.3.
        if (step >= std::fabs(target - ambient))
            ambient = target;
        else
            ambient += ambient > target ? -step : step;
        diffuse -= diffuseRate * dt;
    }
    else
    {
        if (ambient == 1 && diffuse == 1)
            return;
        const float ambientStep = ambientRate * dt;
        ambient = ambientStep > 1.0f - ambient ? 1.0f : ambient + ambientStep;
        const float diffuseStep = diffuseRate * dt;
        diffuse = diffuseStep > 1.0f - diffuse ? 1.0f : diffuse + diffuseStep;
    }
    ambient = std::max(ambient, target);
    object.m_AmbientFactor = std::max(0.0f, std::min(ambient, 1.0f));
    object.m_DiffuseFactor = std::max(0.0f, std::min(diffuse, 1.0f));

    const D3DMATERIAL9& base = object.m_BaseColors;
    D3DMATERIAL9& current = object.m_Current;
    // Diffuse and specular fade to nothing inside a volume, while ambient and emissive stop at the
    // target, so a shaded object need not turn black.
    ScaleColor(current.Diffuse, base.Diffuse, object.m_DiffuseFactor);
    ScaleColor(current.Ambient, base.Ambient, object.m_AmbientFactor);
    ScaleColor(current.Specular, base.Specular, object.m_DiffuseFactor);
    ScaleColor(current.Emissive, base.Emissive, object.m_AmbientFactor);
    current.Power = base.Power;
    for (unsigned i = 0; i < object.m_pObject->GetNumMeshes(); ++i)
        if (Material* pMaterial = object.m_pObject->GetMesh(i)->GetMaterial())
            pMaterial->GetD3DMaterial() = current;
}

void ShadowVolumes::SetFadeTime(float seconds)
{
    for (ShadedObject* pShaded : m_ShadedObjects)
        pShaded->m_FadeTime = seconds;
}

void ShadowVolumes::SetMinFactor(float factor)
{
    for (ShadedObject* pShaded : m_ShadedObjects)
        pShaded->m_MinFactor = factor;
}

void ShadowVolumes::SetObjectMinFactor(const std::string& name, float factor)
{
    if (ShadedObject* pShaded = FindShadedObject(name))
        pShaded->m_MinFactor = factor;
}

ShadowVolume* ShadowVolumes::FindVolume(const std::string& name) const
{
    // With equal names, the volume added first is found.
    for (ShadowVolume* pVolume : m_Volumes)
        if (pVolume->GetBoxObject()->GetName() == name)
            return pVolume;
    return nullptr;
}

ShadowVolumes::ShadedObject* ShadowVolumes::FindShadedObject(const std::string& name) const
{
    for (ShadedObject* pShaded : m_ShadedObjects)
        if (pShaded->m_pObject->GetName() == name)
            return pShaded;
    return nullptr;
}

void ShadowVolumes::DrawDebug()
{
    for (const ShadowVolume* pVolume : m_Volumes)
        pVolume->DrawDebug();
}
