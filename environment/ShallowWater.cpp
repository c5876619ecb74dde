// The planar water's set-up: tuning, render targets, blurs, planes, object lists, material
// clones for the passes and the simple water of mode 0.
#include <Engine/Environment/ShallowWater.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TextureMixer.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/RenderQueue.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/RegexMatch.h>
#include <Engine/Utils/TuningControl.h>

#include <algorithm>

namespace
{
// Shared by every ShallowWater. While it is null, CreateTarget calls the target's own Create; once
// set, the function makes the targets instead, so it has to be set before Init to have an effect
// there.
ShallowWater::CreateTargetFunction s_CreateTarget = nullptr;

// The map kinds that the passes draw without: bump, environment, environment alpha,
// projection and specular.
const int PASS_FREE_MAPS[] = {MaterialEffect::MAP_BUMP, MaterialEffect::MAP_ENVIRONMENT,
                              MaterialEffect::MAP_ENVIRONMENT_ALPHA, MaterialEffect::MAP_PROJECTION,
                              MaterialEffect::MAP_SPECULAR};

// The diffuse map of the first mesh's material: the Diffuse map when it holds a texture, else
// the DiffuseAlpha map; null without a material.
Map* WaterDiffuseMap(GeomObject* pObject)
{
    Mesh* pMesh = pObject ? pObject->GetMesh(0) : nullptr;
    Material* pMaterial = pMesh ? pMesh->GetMaterial() : nullptr;
    if (!pMaterial)
        return nullptr;
    if (pMaterial->GetDiffuseMap()->HasTextures())
        return pMaterial->GetDiffuseMap();
    return pMaterial->GetEffect().GetDiffuseAlphaMap();
}

// Returns the first frame only when it is a plain 2D texture, because the cast would be wrong for
// a cube or volume texture. No reference is added, so the caller must not release the result.
IDirect3DTexture9* FirstTexture2D(Map* pMap)
{
    if (!pMap || !pMap->HasTextures() || !pMap->GetFrames().front() ||
        pMap->GetFrames().front()->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    return static_cast<IDirect3DTexture9*>(pMap->GetFrames().front());
}
}    // namespace

void ShallowWater::SetCreateTargetFunction(CreateTargetFunction function) { s_CreateTarget = function; }

ShallowWater::ShallowWater() = default;

ShallowWater::~ShallowWater()
{
    delete m_pReflectionBlur;
    delete m_pSpecularBlur;
    // The mixer draws into the mixer texture, so it goes before the texture does.
    delete m_pTextureMixer;
    m_pMixerTexture.reset();
    // The occluder material and the cloned materials live until the program ends (the meshes
    // may still name them).
}

// The planes depend on the water object's position, so they are computed anew here. Init hands the
// water object to m_Pond, so this call belongs before Init.
void ShallowWater::SetWaterObject(GeomObject* pWater, GeomObject* pSimple)
{
    m_pWaterObject = pWater;
    m_pSimpleWaterObject = pSimple;
    UpdatePlanes();
}

void ShallowWater::SetEnvironmentTexture(IDirect3DBaseTexture9* pTexture)
{
    // Kept as well as passed on, because Init gives the member to m_Pond once more.
    m_pEnvironmentTexture = pTexture;
    m_Pond.SetEnvironmentTexture(pTexture);
}

void ShallowWater::SetBumpTexture(IDirect3DTexture9* pTexture)
{
    m_pBumpTextures[0] = pTexture;
    m_Pond.SetBumpTexture(pTexture, 0);
}

// The water is taken as level: only the object's position counts, not its rotation. The two clip
// planes overlap around the surface by the shift, so no gap opens at the waterline. With the water
// at z = 5 and a shift of 0.1, the reflection keeps what lies above 4.9 and the refraction what
// lies below 5.1. After the water object moves, the planes stay where they were until this runs
// again.
void ShallowWater::UpdatePlanes()
{
    if (!m_pWaterObject)
        return;
    const D3DXVECTOR3 position = *m_pWaterObject->GetPosition();
    const D3DXVECTOR3 up(0, 0, 1), down(0, 0, -1);
    const D3DXVECTOR3 below(position.x, position.y, position.z - m_ClipPlaneShift);
    const D3DXVECTOR3 above(position.x, position.y, position.z + m_ClipPlaneShift);
    D3DXPlaneFromPointNormal(&m_WaterPlane, &position, &up);
    D3DXPlaneFromPointNormal(&m_ReflectionClipPlane, &below, &up);
    D3DXPlaneFromPointNormal(&m_RefractionClipPlane, &above, &down);
}

void ShallowWater::SetClipPlaneShift(float shift)
{
    m_ClipPlaneShift = shift;
    UpdatePlanes();
}

void ShallowWater::SetUseTextureSpaceOptimization(bool on)
{
    m_bUseTextureSpaceOptimization = on;
    if (on)
        return;
    // RenderTextures writes scale and shift only while the optimization is on, so the last fitted
    // values would stay in use if they were not set back to neutral here.
    m_Pond.SetProjectionScale(1, 1, 1, 1);
    m_Pond.SetProjectionShift(0, 0);
}

// ---------------------------------------------------------------------------------------------
// Init

int ShallowWater::Init(TuningControl* pTuning)
{
    // Works in two stages. Modes other than 0 first read sizes and make the render targets; a
    // failure there sets the mode to 0. The mode is then tested again, and either the full water
    // is set up or control falls through to the simple water. A null pTuning also leads to the
    // simple path, without its texture mixer. The result is 0 in each case, so a caller has to
    // look at the mode to learn which water it got.
    m_pDevice = CDeviceStateManager::Instance().GetDevice();
    if (m_Mode != 0 && pTuning)
    {
        TuningControl& tuning = *pTuning;
        if (m_pWaterObject)
            m_Pond.SetWaterObject(m_pWaterObject);
        ReadTextureSizes(tuning);
        for (int i = 0; i < 3; ++i)
            if (m_pBumpTextures[i])
                m_Pond.SetBumpTexture(m_pBumpTextures[i], i);
        HRESULT hr = CreateRenderTargets();
        // CreateRenderTargets gives up the targets it made before a failure, so this second
        // attempt starts from the beginning.
        if (FAILED(hr) && m_Mode == 2)
            hr = CreateRenderTargets();
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "Water: the render targets cannot be made, the simple water stands in.\n");
            m_Mode = 0;
        }
    }
    if (m_Mode != 0 && pTuning)
    {
        TuningControl& tuning = *pTuning;
        // The part goes between "Smooth" and the setting's name. Mode 1 reads
        // "Water.ReflectionTexture.Smooth.Low.TotalBlur", other modes
        // "Water.ReflectionTexture.Smooth.TotalBlur".
        const std::string quality = m_Mode == 1 ? ".Low." : ".";
        if (m_ReflectionTarget.IsValid())
            SetUpBlur(tuning, "Water.ReflectionTexture.", quality, true);
        // This target exists only if a glow object was set before Init, as CreateRenderTargets
        // skips it otherwise.
        if (m_SpecularTarget.IsValid())
            SetUpBlur(tuning, "Water.SpecularTexture.", quality, false);

        // Both pointers may name the same object, which must then stay as it is.
        if (m_pSimpleWaterObject && m_pSimpleWaterObject != m_pWaterObject)
            m_pSimpleWaterObject->SetVisible(false, true);
        m_pReflectionTexture = nullptr;
        IDirect3DTexture9* pSpecular = nullptr;
        // Direct3D draws between BeginScene and EndScene, so the blurs get a scene of their own
        // here. Their results give m_Pond textures to start with; if the scene cannot begin, it
        // gets null ones until Render sets them.
        if (m_pDevice && SUCCEEDED(m_pDevice->BeginScene()))
        {
            m_pReflectionTexture = m_pReflectionBlur ? m_pReflectionBlur->Render() : m_ReflectionTarget.GetTexture();
            if (m_SpecularTarget.IsValid())
                pSpecular = m_pSpecularBlur ? m_pSpecularBlur->Render() : m_SpecularTarget.GetTexture();
            m_pDevice->EndScene();
        }
        m_Pond.SetSpecularTexture(pSpecular);
        if (!m_pWaterObject)
            LogPrintf(g_Log, "Failed to setup diffuse texture to water: Can't find water object!\n");
        // Both helpers accept null, so a missing water object or material ends in a null texture
        // here.
        m_Pond.SetDiffuseTexture(FirstTexture2D(WaterDiffuseMap(m_pWaterObject)));
        if (m_bUseRefraction)
            m_Pond.SetRefractionTexture(m_RefractionTarget.GetTexture());
        m_Pond.SetEnvironmentTexture(m_pEnvironmentTexture);
        m_Pond.SetReflectionTexture(m_pReflectionTexture);

        // The handlers capture this, so the object has to exist for as long as the tuning control
        // may call them.
        tuning.RegisterChangeHandler("Water.ClipPlaneShift", [this](float shift) { SetClipPlaneShift(shift); });
        tuning.GetVariable("Water.UseTextureSpaceOptimization", 0.0f);
        tuning.RegisterChangeHandler("Water.UseTextureSpaceOptimization",
                                     [this](float on) { SetUseTextureSpaceOptimization(on != 0.0f); });
        const float simpleDiffuse = *tuning.GetVariable("Water.UseSimpleDiffuseWater", 0.0f);
        // The depth texture is made only together with refraction, so one switch drives both
        // passes.
        m_Pond.SetDepthPassEnabled(m_bUseRefraction);
        m_Pond.SetRefractionEnabled(m_bUseRefraction);
        m_Pond.SetSimpleDiffuse(simpleDiffuse > 0.5f);
        m_Pond.SetQuality(m_Mode == 1);
        m_Pond.Init("Water", pTuning, true);
        return 0;
    }

    // Mode 0. A level of 1 or 2 whose targets failed has no simple copy yet: make it as the
    // level-0 set-up does, so that the harbour still has its water.
    if (!m_pSimpleWaterObject && m_pWaterObject && m_pScene)
    {
        if (Mesh* pMesh = m_pWaterObject->GetMesh(0))
            pMesh->m_bTransparent = true;
        m_pSimpleWaterObject = m_pWaterObject->Clone("_simple", m_pScene, nullptr, false, false, true, true);
        m_pScene->RemoveObject(m_pScene->GetGeomObject("Bottom03"));
    }
    // The reverse of the full set-up: here the simple copy is shown and the detailed water hidden,
    // unless they are one object.
    if (m_pWaterObject && m_pWaterObject != m_pSimpleWaterObject)
        m_pWaterObject->SetVisible(false, true);
    if (pTuning)
        SetupSimpleDiffuse(*pTuning);
    return 0;
}

void ShallowWater::ReadTextureSizes(TuningControl& tuning)
{
    // Mode 1 reads names such as "Water.ReflectionTexture.Low.Width", other modes the "Hi" ones. A
    // size is 512 by default.
    const std::string quality = m_Mode == 1 ? "Low" : "Hi";
    const auto read = [&tuning](const std::string& name) {
        return static_cast<int32_t>(*tuning.GetVariable(name, 512.0f));
    };
    if (m_bUseRefraction)
    {
        m_RefractionWidth = read("Water.RefractionTexture." + quality + ".Width");
        m_RefractionHeight = read("Water.RefractionTexture." + quality + ".Height");
    }
    m_ReflectionWidth = read("Water.ReflectionTexture." + quality + ".Width");
    m_ReflectionHeight = read("Water.ReflectionTexture." + quality + ".Height");
    if (m_bUseRefraction)
    {
        m_DepthWidth = read("Water.DepthTexture." + quality + ".Width");
        m_DepthHeight = read("Water.DepthTexture." + quality + ".Height");
    }
    m_SpecularWidth = read("Water.SpecularTexture." + quality + ".Width");
    m_SpecularHeight = read("Water.SpecularTexture." + quality + ".Height");
}

// The refraction, reflection and specular targets are all made through here, so a replacement
// function covers the three alike. A non-null pExternalDepth lets a target use the depth buffer of
// another.
HRESULT ShallowWater::CreateTarget(CRenderToTexture& target, UINT width, UINT height,
                                   IDirect3DSurface9* pExternalDepth)
{
    // A format of 0 is the current render target's.
    if (s_CreateTarget)
        return s_CreateTarget(target, m_pDevice, true, width, height, D3DFMT_UNKNOWN, pExternalDepth);
    return target.Create(m_pDevice, true, width, height, D3DFMT_UNKNOWN, pExternalDepth);
}

HRESULT ShallowWater::CreateRenderTargets()
{
    // CreateDepthTexture takes no size, so m_Pond must know it before the call further down.
    m_Pond.SetDepthTextureSize(static_cast<UINT>(m_DepthWidth), static_cast<UINT>(m_DepthHeight));
    HRESULT hr = S_OK;
    if (m_bUseRefraction)
    {
        hr = CreateTarget(m_RefractionTarget, m_RefractionWidth, m_RefractionHeight, nullptr);
        if (FAILED(hr))
            return hr;
    }
    // From here on, each failure releases the targets made so far, so that Init can try again or
    // fall back without holding half a set.
    hr = CreateTarget(m_ReflectionTarget, m_ReflectionWidth, m_ReflectionHeight, nullptr);
    if (FAILED(hr))
    {
        m_RefractionTarget.ReleaseSurfaces();
        return hr;
    }
    if (m_pGlowObject)
    {
        // The specular target borrows the reflection's depth buffer, which lets its pass test
        // against the depth of the mirrored scene. The reflection target therefore has to be made
        // first, and Direct3D 9 needs its depth buffer to be no smaller than the specular target
        // in width and height.
        IDirect3DSurface9* pDepth = m_ReflectionTarget.GetDepthBuffer();
        hr = CreateTarget(m_SpecularTarget, m_SpecularWidth, m_SpecularHeight, pDepth);
        if (FAILED(hr))
        {
            m_ReflectionTarget.ReleaseSurfaces();
            m_RefractionTarget.ReleaseSurfaces();
            return hr;
        }
    }
    if (m_bUseRefraction)
    {
        hr = m_Pond.CreateDepthTexture();
        if (FAILED(hr))
        {
            m_RefractionTarget.ReleaseSurfaces();
            m_ReflectionTarget.ReleaseSurfaces();
            m_SpecularTarget.ReleaseSurfaces();
            return hr;
        }
    }
    return hr;
}

void ShallowWater::SetUpBlur(TuningControl& tuning, const std::string& base, const std::string& quality,
                             bool reflection)
{
    CRenderToTexture& target = reflection ? m_ReflectionTarget : m_SpecularTarget;
    CRandomBlur*& pBlur = reflection ? m_pReflectionBlur : m_pSpecularBlur;
    const bool advanced = *tuning.GetVariable(base + "Smooth.UseAdvancedSettings", 0.0f) > 0.5f;
    const std::string prefix = base + "Smooth" + quality;
    // The strength is read once. At 0 no blur is made and the blur pointer stays as it was, which
    // tells the passes to use the target's texture directly. The strength handlers are registered
    // only with a blur, so raising the value from 0 later does not create one.
    const bool on = *tuning.GetVariable(prefix + (advanced ? "IterNum" : "TotalBlur"), 0.0f) > 0.0f;
    if (on)
    {
        const int size = static_cast<int>(*tuning.GetVariable(prefix + "Size", 512.0f));
        pBlur = new CRandomBlur(m_pDevice, target.GetTexture(), size, size, reflection);
        // The handlers hold this pointer rather than the member, so a blur put in its place later
        // would not receive their changes.
        CRandomBlur* pMade = pBlur;
        if (reflection)
        {
            tuning.GetVariable(base + "Smooth.ModulateFactor", 1.0f);
            tuning.RegisterChangeHandler(base + "Smooth.ModulateFactor",
                                         [pMade](float factor) { pMade->SetWeightFactor(factor); });
        }
        if (advanced)
            tuning.RegisterChangeHandler3(prefix + "IterNum", prefix + "StepNum", prefix + "Disp",
                                          [pMade](float passes, float taps, float radius) {
                                              pMade->SetParams(static_cast<int>(passes), static_cast<int>(taps), radius);
                                          });
        else
            tuning.RegisterChangeHandler(prefix + "TotalBlur",
                                         [pMade](float level) { pMade->SetLevel(static_cast<int>(level)); });
    }
    // The clear colour belongs to the target and not to the blur, so this handler is registered
    // with or without one.
    if (reflection)
        tuning.RegisterChangeHandler3(base + "BackgroundColor.r", base + "BackgroundColor.g",
                                      base + "BackgroundColor.b", [this](float r, float g, float b) {
                                          m_ReflectionTarget.SetClearColor(D3DXCOLOR(r, g, b, 1.0f));
                                      });
}

// Puts moving water on the simple object: its still diffuse texture becomes the source of a mixer,
// and the mixer's render target takes its place in the map. The map is changed last, so each early
// return leaves the still texture in use. RenderTextures then draws the mixer each frame.
void ShallowWater::SetupSimpleDiffuse(TuningControl& tuning)
{
    if (!m_pSimpleWaterObject)
    {
        LogPrintf(g_Log, "Failed to setup diffuse texture to water: Can't find water object!\n");
        return;
    }
    Map* pMap = WaterDiffuseMap(m_pSimpleWaterObject);
    IDirect3DTexture9* pSource = FirstTexture2D(pMap);
    if (!pSource)
        return;
    m_pSimpleDiffuseMap = pMap;
    D3DSURFACE_DESC desc = {};
    if (FAILED(pSource->GetLevelDesc(0, &desc)))
        return;
    // A Direct3D render target has to be in the default pool, whose contents are lost on a device
    // reset. That is why RenderTextures compares the texture pointer each frame.
    m_pMixerTexture.reset(new CManagedTexture(desc.Width, desc.Height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                              D3DPOOL_DEFAULT));
    IDirect3DTexture9* pTarget = m_pMixerTexture->GetTexture();
    if (!pTarget)
    {
        m_pMixerTexture.reset();
        return;
    }
    // The same source is given twice: two layers of one texture move at their own speeds and are
    // mixed.
    m_pTextureMixer = new TextureMixer(pSource, pSource, pTarget);
    TextureMixer* pMixer = m_pTextureMixer;

    tuning.GetVariable("Water.TextureMixer.MixMode", 0.0f);
    tuning.GetVariable("Water.TextureMixer.MoveSpeed1.X", 0.003f);
    tuning.GetVariable("Water.TextureMixer.MoveSpeed1.Y", -0.04f);
    tuning.GetVariable("Water.TextureMixer.MoveSpeed2.X", -0.02f);
    tuning.GetVariable("Water.TextureMixer.MoveSpeed2.Y", -0.03f);
    tuning.GetVariable("Water.TextureMixer.Alpha", 1.0f);
    tuning.RegisterChangeHandler("Water.TextureMixer.MixMode",
                                 [pMixer](float mode) { pMixer->SetMode(static_cast<unsigned>(mode)); });
    tuning.RegisterChangeHandler2("Water.TextureMixer.MoveSpeed1.X", "Water.TextureMixer.MoveSpeed1.Y",
                                  [pMixer](float x, float y) { pMixer->SetMoveSpeed1(D3DXVECTOR2(x, y)); });
    tuning.RegisterChangeHandler2("Water.TextureMixer.MoveSpeed2.X", "Water.TextureMixer.MoveSpeed2.Y",
                                  [pMixer](float x, float y) { pMixer->SetMoveSpeed2(D3DXVECTOR2(x, y)); });
    DiffuseMap* pDiffuse = static_cast<DiffuseMap*>(pMap);
    tuning.RegisterChangeHandler("Water.TextureMixer.Alpha", [pDiffuse](float alpha) {
        // Clamped before the cast so that the byte cannot wrap: 0.5 gives 127, and 2 gives 255
        // instead of 254.
        pDiffuse->SetOpacity(static_cast<BYTE>(std::max(0.0f, std::min(255.0f, alpha * 255.0f))));
    });

    pMap->ClearTextures();
    pMap->m_bChanged = true;
    pMap->AddTexture(pTarget);
}

// ---------------------------------------------------------------------------------------------
// Object lists

ShallowWater::CloneRecord ShallowWater::AddObjectClone(GeomObject* pObject)
{
    // Prepares materials without touching the meshes; the passes swap them in while they draw and
    // swap them out again.
    CloneRecord record;
    record.m_pObject = pObject;
    const unsigned meshes = pObject->GetNumMeshes();
    for (unsigned i = 0; i < meshes; ++i)
    {
        Material* pMaterial = pObject->GetMesh(i)->GetMaterial();
        if (!pMaterial)
            continue;
        const bool needsClone = std::any_of(std::begin(PASS_FREE_MAPS), std::end(PASS_FREE_MAPS),
                                            [pMaterial](int map) { return pMaterial->IsMapPresent(map); });
        if (!needsClone)
            continue;
        Material* pClone = new Material(*pMaterial, pMaterial->GetName() + "_clone");
        for (int map : PASS_FREE_MAPS)
            pClone->SetMapPresent(map, false);
        pClone->SetEffectNameTemplate("Basic.*");
        // Both lists stay empty when no mesh needs a clone; otherwise they have one slot per mesh,
        // so the mesh index fits both. With three meshes of which only the second has a bump map,
        // the clones are null, clone, null.
        if (record.m_ClonedMaterials.empty())
        {
            record.m_ClonedMaterials.assign(meshes, nullptr);
            record.m_OwnMaterials.assign(meshes, nullptr);
        }
        record.m_ClonedMaterials[i] = pClone;
        // RenderReflection reads the mesh's material again in each pass, but RenderRefraction puts
        // back this pointer. An underwater object should therefore have its final materials before
        // it is added.
        record.m_OwnMaterials[i] = pMaterial;
    }
    return record;
}

void ShallowWater::AddUnderwaterObject(GeomObject* pObject)
{
    if (!pObject)
        return;
    // Stored even without clones, because the refraction pass draws its objects from this list.
    m_UnderwaterClones.push_back(AddObjectClone(pObject));
    m_Pond.AddDepthObject(pObject);
}

void ShallowWater::AddAboveWaterObject(GeomObject* pObject)
{
    if (!pObject)
        return;
    AddReflectionQueueObject(pObject);
    CloneRecord record = AddObjectClone(pObject);
    // Records without clones are dropped: the reflection draws from its queue and uses these
    // records only to swap materials.
    if (!record.m_ClonedMaterials.empty())
        m_AboveWaterClones.push_back(record);
}

void ShallowWater::AddReflectionQueueObject(RenderQueueObject* pObject)
{
    // The queue keeps bare part pointers, so the parts must outlive it, and an object added twice
    // is drawn twice.
    if (!pObject)
        return;
    // As RenderQueue::Add: the part count is asked again after each part.
    for (int i = 0; i < pObject->GetNumParts(); ++i)
        if (RenderQueueObjectPart* pPart = pObject->GetPart(i))
            m_ReflectionQueue.push_back(pPart);
}

template <class TFunction>
void ShallowWater::ForEachMatch(Scene* pScene, const std::string& pattern, TFunction function)
{
    if (!pScene)
        return;
    // List lines can come from a mounted folder: a line that is no valid expression is logged
    // (once) by the pattern and matches nothing.
    const RegexMatch::CPattern expression(pattern, false, "water object list");
    if (!expression.IsValid())
        return;
    // The object map is ordered by name: matches come in ascending name order.
    std::vector<GeomObject*> matches;
    // The whole name has to match: "Ship" does not find "Ship01", while "Ship.*" does.
    for (const auto& entry : pScene->GetObjects())
        if (entry.second && entry.second->IsGeometry() && RegexMatch::MatchWhole(expression, entry.first))
            matches.push_back(static_cast<GeomObject*>(entry.second));
    // Called only after the walk, so a function that changes the scene's object map cannot upset
    // the iteration.
    for (GeomObject* pObject : matches)
        function(pObject);
}

void ShallowWater::AddUnderwaterObjects(Scene* pScene, const std::string& pattern)
{
    ForEachMatch(pScene, pattern, [this](GeomObject* pObject) { AddUnderwaterObject(pObject); });
}

void ShallowWater::AddAboveWaterObjects(Scene* pScene, const std::string& pattern)
{
    ForEachMatch(pScene, pattern, [this](GeomObject* pObject) { AddAboveWaterObject(pObject); });
}

void ShallowWater::AddSpecularOccluders(Scene* pScene, const std::string& pattern)
{
    ForEachMatch(pScene, pattern, [this](GeomObject* pObject) { AddSpecularOccluder(pObject); });
}
