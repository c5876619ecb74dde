/*
 * Chooses the effect and technique that suit a material's texture maps and applies their passes.
 * LoadMaps fills the maps and their present flags, SelectEffect looks up an effect by the names of
 * the present maps, and SelectTechnique then binds variables and primes the passes; ApplyPass
 * relies on these steps having run in that order. A technique named "OmniPass" draws the passes of
 * a separate ambient effect first and then repeats its own passes for each enabled light. The
 * present flags, the chosen technique and the bindings are shared by nearly all steps, and the
 * bindings must be renewed whenever the technique changes.
 */
#include <Engine/Graphics/MaterialEffect.h>

#include "TrialStateSaver.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EffectLuaState.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MultipassDepthBias.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include <cstring>

namespace
{
// Two names for one map: typeName is compared with the type in a texture map record, while
// entryName is used in the effect search and as the prefix of the shader variables.
struct MapListRow
{
    const char* typeName;
    const char* entryName;
};

// In id order. The combined diffuse-and-alpha map presents itself as "Diffuse".
const MapListRow MAP_LIST[MaterialEffect::MAP_COUNT] = {
    {"Diffuse", "Diffuse"},
    {"Diffuse2", "Diffuse2"},
    {"Diffuse3", "Diffuse3"},
    {"Bump", "Bump"},
    {"Environment", "Environment"},
    {"Alpha", "Alpha"},
    {"Light", "Light"},
    {"DiffuseAlpha", "Diffuse"},
    {"EnvAlpha", "EnvironmentAlpha"},
    {"Projection", "Projection"},
    {"Specular", "Specular"},
};

// Indexed like m_LightVariables; SetLightValues builds its values in the same order.
const char* const LIGHT_VARIABLE_NAMES[MaterialEffect::LIGHT_VARIABLE_COUNT] = {
    "LightPosition", "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations", "LightRange", "ShaderLightParameters",
};

EffectManager& Manager()
{
    return EffectManager::Instance(Storage::CMainStorage::Instance());
}

// Copies the bits instead of converting the number, because render states take floats packed into
// a DWORD.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
}

MaterialEffect::MaterialEffect(Material* pOwner)
    : m_pStateManager(&CDeviceStateManager::Instance()), m_pMaterial(pOwner)
{
    BuildMapList();
}

// The base part is copied first, since it holds the techniques that m_pTechnique points into. The
// owner m_pMaterial is not copied.
MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    if (this == &other)
        return *this;
    Effect::operator=(other);
    m_bEffectFound = other.m_bEffectFound;
    m_bResetVariables = other.m_bResetVariables;
    m_bWarnMissingEffect = other.m_bWarnMissingEffect;
    m_EffectNameTemplate = other.m_EffectNameTemplate;
    // The same technique, in this effect's own list.
    m_pTechnique = nullptr;
    // The position in the source's list carries the choice over; a pointer taken from the source
    // would dangle once the source is gone.
    for (int i = 0; i < other.GetTechniqueCount(); ++i)
        if (other.m_pTechnique == other.GetTechnique(i))
            m_pTechnique = GetTechnique(i);
    m_pDevice = other.m_pDevice;
    m_pStateManager = other.m_pStateManager;
    m_Timer = other.m_Timer;
    m_DiffuseMap = other.m_DiffuseMap;
    m_Diffuse2Map = other.m_Diffuse2Map;
    m_Diffuse3Map = other.m_Diffuse3Map;
    m_AlphaMap = other.m_AlphaMap;
    m_LightMap = other.m_LightMap;
    m_EnvironmentMap = other.m_EnvironmentMap;
    m_DiffuseAlphaMap = other.m_DiffuseAlphaMap;
    m_EnvironmentAlphaMap = other.m_EnvironmentAlphaMap;
    m_ProjectionMap = other.m_ProjectionMap;
    m_BumpMap = other.m_BumpMap;
    m_SpecularMap = other.m_SpecularMap;
    // Copied for the present flags. The map pointers in these entries lead into the source until
    // BuildMapList sets them anew.
    m_Maps = other.m_Maps;
    BuildMapList();
    // The source's bindings read the source's technique: the copy binds its own when it
    // chooses its technique again.
    m_MapVariables.clear();
    m_EngineBindings.clear();
    for (EffectVariablePtr& variable : m_LightVariables)
        variable.reset();
    for (MapVariables& record : m_AmbientMapVariables)
        record.Clear();
    m_pAmbientTextureFactor.reset();
    m_bOmniPass = other.m_bOmniPass;
    m_pAmbientEffect = other.m_pAmbientEffect;
    m_AmbientEffectName = other.m_AmbientEffectName;
    m_AmbientTechnique = other.m_AmbientTechnique;
    m_AmbientEffectNameTemplate = other.m_AmbientEffectNameTemplate;
    m_nPassCount = other.m_nPassCount;
    // Forces SelectTechnique to run for the copy, which builds the bindings cleared above.
    m_bTechniqueReady = false;
    m_bTexCoordIndicesChanged = other.m_bTexCoordIndicesChanged;
    m_TexCoordIndices = other.m_TexCoordIndices;
    m_TechniqueName = other.m_TechniqueName;
    return *this;
}

// The comparison is exact. An unknown name gives MAP_COUNT, which is no valid index; LoadMaps lets
// it fall through to its error message.
int MaterialEffect::GetMapIdByName(const std::string& typeName)
{
    for (int id = 0; id < MAP_COUNT; ++id)
        if (typeName == MAP_LIST[id].typeName)
            return id;
    return MAP_COUNT;
}

// The array must be in id order, like MAP_LIST. Only name and pointer are written, so present
// flags survive a second call, as the assignment operator needs.
void MaterialEffect::BuildMapList()
{
    Map* const maps[MAP_COUNT] = {
        &m_DiffuseMap,  &m_Diffuse2Map,     &m_Diffuse3Map,         &m_BumpMap,
        &m_EnvironmentMap, &m_AlphaMap,     &m_LightMap,            &m_DiffuseAlphaMap,
        &m_EnvironmentAlphaMap, &m_ProjectionMap, &m_SpecularMap,
    };
    m_Maps.resize(MAP_COUNT);
    for (int id = 0; id < MAP_COUNT; ++id)
    {
        m_Maps[id].m_Name = MAP_LIST[id].entryName;
        m_Maps[id].m_pMap = maps[id];
    }
}

// The order of the records matters: an alpha record looks at the diffuse map as loaded so far, so
// one that comes before its diffuse map is loaded as a separate alpha map.
void MaterialEffect::LoadMaps(const std::vector<TextureMapRecord>& textureMaps, const SceneTextureImages& images,
                              ISceneTextureHost& scene)
{
    for (const TextureMapRecord& record : textureMaps)
    {
        const int id = GetMapIdByName(record.typeName);
        if (!Material::IsMapKindEnabled(id))
            continue;
        switch (id)
        {
        case MAP_DIFFUSE:
        case MAP_DIFFUSE2:
        case MAP_DIFFUSE3:
        case MAP_BUMP:
        case MAP_LIGHT:
        case MAP_ENVIRONMENT_ALPHA:
            m_Maps[id].m_pMap->LoadTextures(record, images, scene, std::string());
            m_Maps[id].m_bPresent = m_Maps[id].m_pMap->HasTextures();
            break;
        case MAP_ENVIRONMENT:
            m_EnvironmentMap.LoadTextures(record, images, scene, std::string());
            // Unlike the other maps, this one also counts as present when it has no frame textures
            // but GetTexture returns one.
            m_Maps[id].m_bPresent = m_EnvironmentMap.HasTextures() || m_EnvironmentMap.GetTexture() != nullptr;
            break;
        case MAP_ALPHA:
            // An alpha map after a diffuse map that asks for it is merged into that map's texture.
            if (m_Maps[MAP_DIFFUSE].m_bPresent && (m_DiffuseMap.GetAddressModes() & 2) != 0)
            {
                m_DiffuseAlphaMap.Load(record, images, scene, &m_DiffuseMap);
                // Both entries are named "Diffuse", so the flag moves to the merged map and the
                // name is not listed twice in the effect search.
                m_Maps[MAP_DIFFUSE].m_bPresent = false;
                m_Maps[MAP_DIFFUSE_ALPHA].m_bPresent = m_DiffuseAlphaMap.HasTextures();
            }
            else
            {
                m_AlphaMap.Load(record, images, scene, nullptr);
                m_Maps[MAP_ALPHA].m_bPresent = m_AlphaMap.HasTextures();
            }
            break;
        case MAP_DIFFUSE_ALPHA:
            m_DiffuseAlphaMap.Load(record, images, scene, nullptr);
            m_Maps[id].m_bPresent = m_DiffuseAlphaMap.HasTextures();
            break;
        default:
            LogPrintf(g_Log, "ERROR: material %s, unknown map id %s\n", OwnerName().c_str(), record.typeName.c_str());
            break;
        }
    }
}

const std::string& MaterialEffect::OwnerName() const
{
    static const std::string s_NoName;
    return m_pMaterial ? m_pMaterial->GetName() : s_NoName;
}

std::vector<std::string> MaterialEffect::GetPresentMapNames() const
{
    std::vector<std::string> names;
    for (const MapEntry& entry : m_Maps)
        if (entry.m_bPresent)
            names.push_back(entry.m_Name);
    return names;
}

void MaterialEffect::LogMissingEffect(const char* what, const std::string& objectName,
                                      const std::string& effectTemplate, const std::vector<std::string>& names) const
{
    LogPrintf(g_Log, "%s: FAILED to find suitable %s \"%s\" with maps:", objectName.c_str(), what,
              effectTemplate.c_str());
    for (const std::string& name : names)
        LogPrintf(g_Log, " %s", name.c_str());
    LogPrintf(g_Log, "\n");
}

// ---------------------------------------------------------------------------------------------
// Effect choice and map bindings

void MaterialEffect::SelectEffect()
{
    // Only SelectTechnique sets this again, once it has seen the new technique's name.
    m_bOmniPass = false;
    const std::vector<std::string> names = GetPresentMapNames();
    const Effect* pFound = Manager().FindEffect(names, m_EffectNameTemplate.c_str());
    if (pFound)
    {
        m_bEffectFound = true;
        m_bResetVariables = true;
        // The techniques are replaced: the chosen one is chosen again.
        m_pTechnique = nullptr;
        // Replaces the technique list in the base part, which is why the pointer into it was
        // cleared before. When no effect is found, the former effect and technique stay in place.
        Effect::operator=(*pFound);
        if (IsMeta())
            GetMetaText().Split();
        // SetTechnique refuses the name it already holds; without this the same name could not be
        // chosen in the new effect.
        m_TechniqueName.clear();
    }
    else
        LogMissingEffect("effect", OwnerName(), m_EffectNameTemplate, names);
    // Also reset when the search failed, so the technique has to be selected again in either case.
    m_bTechniqueReady = false;
}

void MaterialEffect::SelectEffectWithDevice()
{
    if (!m_pDevice)
        m_pDevice = m_pStateManager->GetDevice();
    SelectEffect();
}

void MaterialEffect::BindMapListVariables()
{
    m_MapVariables.resize(m_Maps.size());
    for (size_t i = 0; i < m_Maps.size(); ++i)
    {
        m_MapVariables[i].Bind(*m_pTechnique, m_Maps[i].m_Name);
        if (!m_Maps[i].m_bPresent)
            continue;
        m_Maps[i].m_pMap->UpdateTransform();
        // Forced, because a newly bound variable needs its value even if the map has not changed
        // since the last refresh. Maps that are not present are bound but get no value.
        m_MapVariables[i].Refresh(*m_Maps[i].m_pMap, true);
    }
}

void MaterialEffect::UpdateVariables(int lightIndex)
{
    // Both sizes are tested because m_MapVariables is empty after a copy, until a technique is
    // bound.
    for (size_t i = 0; i < m_Maps.size() && i < m_MapVariables.size(); ++i)
    {
        if (!m_Maps[i].m_bPresent)
            continue;
        // The transform is brought up to date first, since Refresh may send the map's matrix to
        // the shader.
        m_Maps[i].m_pMap->UpdateTransform();
        m_MapVariables[i].Refresh(*m_Maps[i].m_pMap, false);
    }
    UpdateEngineVariables(lightIndex);
}

// Uses a reduced set of names: bump and environment alpha count only together with an environment
// map, and the second and third diffuse maps, a separate alpha map, projection and specular are
// left out. A merged diffuse-and-alpha map counts as "Diffuse".
void MaterialEffect::SelectAmbientEffect()
{
    std::vector<std::string> names;
    if (m_Maps[MAP_DIFFUSE].m_bPresent || m_Maps[MAP_DIFFUSE_ALPHA].m_bPresent)
        names.push_back("Diffuse");
    if (m_Maps[MAP_LIGHT].m_bPresent)
        names.push_back("Light");
    if (m_Maps[MAP_ENVIRONMENT].m_bPresent)
    {
        names.push_back("Environment");
        if (m_Maps[MAP_BUMP].m_bPresent)
            names.push_back("Bump");
        if (m_Maps[MAP_ENVIRONMENT_ALPHA].m_bPresent)
            names.push_back("EnvironmentAlpha");
    }
    m_pAmbientEffect = Manager().FindEffect(names, m_AmbientEffectNameTemplate.c_str());
    m_AmbientEffectName = m_pAmbientEffect ? m_pAmbientEffect->GetName() : std::string();
    if (!m_pAmbientEffect)
    {
        LogMissingEffect("ambient effect", OwnerName(), m_AmbientEffectNameTemplate, names);
        return;
    }
    if (m_pAmbientEffect->IsMeta())
    {
        // Expanded on the manager's effect with this material's indices; a material that
        // chooses the same ambient effect later expands it again with its own.
        CLuaMetaText& text = m_pAmbientEffect->GetMetaText();
        text.Split();
        const int bump = static_cast<int>(m_BumpMap.GetTexCoordIndex());
        const int light = static_cast<int>(m_LightMap.GetTexCoordIndex());
        const int environmentAlpha = static_cast<int>(m_EnvironmentAlphaMap.GetTexCoordIndex());
        // The map holds addresses of the three locals above. That is enough, because Update drops
        // its pointer to the map before it returns.
        const LuaVariableMap variables = {
            {"BumpTexCoordIndex", &bump},
            {"LightTexCoordIndex", &light},
            {"EnvironmentAlphaTexCoordIndex", &environmentAlpha},
        };
        EffectLuaHost::SetEffectName(m_pAmbientEffect->GetFileName());
        text.Update(variables);
        m_pAmbientEffect->CompileMetaText();
    }
    // Copied after the meta text is compiled, and before BindMapVariables, which looks its
    // variables up in this copy.
    if (const Technique* pFirst = m_pAmbientEffect->GetTechnique(0))
        m_AmbientTechnique = *pFirst;
    else
    {
        // Nothing to draw before the light passes.
        LogPrintf(g_Log, "%s: ambient effect %s has no technique\n", OwnerName().c_str(),
                  m_pAmbientEffect->GetName().c_str());
        m_AmbientTechnique.Clear();
    }
    BindMapVariables();
}

// Binds only the maps whose flags are set now, so it has to run again after the flags change;
// SelectAmbientEffect calls it each time it has copied a technique.
void MaterialEffect::BindMapVariables()
{
    if (m_Maps[MAP_DIFFUSE_ALPHA].m_bPresent || m_Maps[MAP_DIFFUSE].m_bPresent)
        m_AmbientMapVariables[AMBIENT_DIFFUSE].Bind(m_AmbientTechnique, "Diffuse");
    if (m_Maps[MAP_LIGHT].m_bPresent)
        m_AmbientMapVariables[AMBIENT_LIGHT].Bind(m_AmbientTechnique, "Light");
    if (m_AmbientTechnique.GetVariables().count("TextureFactor") != 0)
        m_pAmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (m_Maps[MAP_ENVIRONMENT].m_bPresent)
    {
        m_AmbientMapVariables[AMBIENT_ENVIRONMENT].Bind(m_AmbientTechnique, "Environment");
        if (m_Maps[MAP_BUMP].m_bPresent)
            m_AmbientMapVariables[AMBIENT_BUMP].Bind(m_AmbientTechnique, "Bump");
        if (m_Maps[MAP_ENVIRONMENT_ALPHA].m_bPresent)
            m_AmbientMapVariables[AMBIENT_ENVIRONMENT_ALPHA].Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    // The list is not cleared here: SelectTechnique has just filled it for the main technique, and
    // the ambient bindings go into the same list.
    BindEngineVariables(m_AmbientTechnique, m_EngineBindings);
}

// Every refresh here is forced. ApplyPass has already called UpdateVariables, which asks the same
// maps for their changes, so an unforced refresh could find nothing to do and leave the ambient
// variables with old values.
void MaterialEffect::SetupAmbientPass(CDeviceStateManager& stateManager, int pass)
{
    // The frame textures decide here, not the present flags.
    if (m_DiffuseAlphaMap.HasTextures())
        m_AmbientMapVariables[AMBIENT_DIFFUSE].Refresh(m_DiffuseAlphaMap, true);
    else if (m_DiffuseMap.HasTextures())
        m_AmbientMapVariables[AMBIENT_DIFFUSE].Refresh(m_DiffuseMap, true);
    if (m_Maps[MAP_LIGHT].m_bPresent)
        m_AmbientMapVariables[AMBIENT_LIGHT].Refresh(m_LightMap, true);
    if (m_Maps[MAP_ENVIRONMENT].m_bPresent)
    {
        m_AmbientMapVariables[AMBIENT_ENVIRONMENT].Refresh(m_EnvironmentMap, true);
        if (m_Maps[MAP_BUMP].m_bPresent)
            m_AmbientMapVariables[AMBIENT_BUMP].Refresh(m_BumpMap, true);
        if (m_Maps[MAP_ENVIRONMENT_ALPHA].m_bPresent)
            m_AmbientMapVariables[AMBIENT_ENVIRONMENT_ALPHA].Refresh(m_EnvironmentAlphaMap, true);
    }
    // The scene's ambient colour in place of the engine's texture factor.
    if (m_pAmbientTextureFactor)
        m_pAmbientTextureFactor->SetDWORD(stateManager.GetRenderState(D3DRS_AMBIENT));
    m_AmbientTechnique.ApplyPass(pass);
    // These two states come after the technique's pass so that they override what it set: stage 0
    // takes the texture factor as its second colour argument, and fixed-function lighting is off.
    stateManager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    stateManager.SetRenderState(D3DRS_LIGHTING, FALSE);
}

// Computed anew on each call because the number of enabled lights can change between frames. With
// 2 technique passes, 2 enabled lights and 1 ambient pass the result is 2 * 2 + 1 = 5.
int MaterialEffect::GetPassCount()
{
    // Without a technique ApplyPass sets the fixed-function stages, which takes a single pass.
    if (!m_pTechnique)
        return 1;
    int count = m_pTechnique->GetPassCount();
    if (m_bOmniPass)
        count = count * m_pStateManager->GetEnabledLightCount() + m_AmbientTechnique.GetPassCount();
    m_nPassCount = count;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Technique choice and passes

void MaterialEffect::SelectTechnique()
{
    // With no effect found so far there is nothing to choose from, and the technique stays not
    // ready.
    if (!m_bEffectFound)
        return;
    CDeviceStateManager& cache = *m_pStateManager;
    // The passes applied below to prime them must not stay bound: put back on the way out.
    CTrialStateSaver saver(cache, true);
    // Needs a PopStates on each way out below, the early return included.
    cache.PushStates();
    if (GetTechniqueCount() == 0)
    {
        LogPrintf(g_Log, "Can't find valid technique in selected effect %s\n%s", GetName().c_str(), "");
        m_bTechniqueReady = false;
        cache.PopStates();
        return;
    }
    // The first technique is the default. SetTechnique can pick another by name afterwards.
    m_pTechnique = GetTechnique(0);
    BindMapListVariables();
    m_EngineBindings.clear();
    BindEngineVariables(*m_pTechnique, m_EngineBindings);
    if (m_pTechnique->GetName() == "OmniPass")
    {
        m_bOmniPass = true;
        // The light variables are looked up before SetLightValues writes to them; the ambient
        // effect is chosen before the pass count below, which includes its passes.
        SetupLightParameters();
        SelectAmbientEffect();
        const IShaderLightList* pLights = GetCachedShaderLights(cache);
        if (pLights && pLights->HasSceneLights())
            SetLightValues(0);
    }
    else
        m_AmbientTechnique.Clear();
    UpdateEngineVariables(0);
    int count = m_pTechnique->GetPassCount();
    if (m_bOmniPass)
        count = count * cache.GetEnabledLightCount() + m_AmbientTechnique.GetPassCount();
    m_nPassCount = count;
    // Values go in before the passes are applied, so that priming does not run with unset
    // variables.
    UpdateVariables(0);
    for (int i = 0; i < count; ++i)
        m_pTechnique->ApplyPass(i);
    m_bTechniqueReady = true;
    cache.PopStates();
}

// Returns true only when the technique really changes; Material then drops the variables it had
// bound to the former one. A null name is treated as an empty one, and an unknown name leaves the
// current choice untouched.
bool MaterialEffect::SetTechnique(const char* name)
{
    const std::string wanted = name ? name : "";
    if (!m_bEffectFound || wanted == m_TechniqueName)
        return false;
    for (int i = 0; i < GetTechniqueCount(); ++i)
    {
        Technique* pTechnique = GetTechnique(i);
        if (pTechnique->GetName() != wanted)
            continue;
        m_pTechnique = pTechnique;
        // The map and engine bindings still refer to the former technique's variables, so both are
        // rebuilt for the new one.
        BindMapListVariables();
        m_EngineBindings.clear();
        BindEngineVariables(*m_pTechnique, m_EngineBindings);
        m_TechniqueName = wanted;
        return true;
    }
    return false;
}

void MaterialEffect::ApplyPass(int pass)
{
    if (!m_bEffectFound && m_bWarnMissingEffect)
    {
        const IDrawnObject* pObject = GetDrawnObject();
        LogMissingEffect("effect", pObject ? pObject->GetDrawnObjectName() : std::string(), m_EffectNameTemplate,
                         GetPresentMapNames());
        // The message appears once, not for each pass of each frame.
        m_bWarnMissingEffect = false;
    }
    if (!m_pTechnique)
    {
        SetFixedFunctionStages();
        return;
    }
    // Notes changed texture-coordinate indices for the caller: Material::ApplyPass checks the flag
    // after this pass and has the meta effect expanded again on next use.
    RefreshTexCoordIndices();
    UpdateVariables(GetLightForPass(pass));
    if (m_bOmniPass)
    {
        SetupAdvancedLighting(pass);
        return;
    }
    m_pTechnique->ApplyPass(pass);
}

// Shows the plain diffuse colour and alpha. Disabling stage 1 also ends the texture cascade, so
// higher stages need no reset.
void MaterialEffect::SetFixedFunctionStages()
{
    CDeviceStateManager& cache = *m_pStateManager;
    cache.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    cache.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Passes are numbered through: the ambient ones come first, then the technique's passes for the
// first enabled light, then those for the second, and so on. Depth writing and depth bias are set
// after the pass so that they override its own states.
void MaterialEffect::SetupAdvancedLighting(int pass)
{
    CDeviceStateManager& cache = *m_pStateManager;
    const int ambientPasses = m_AmbientTechnique.GetPassCount();
    if (pass < ambientPasses)
        SetupAmbientPass(cache, pass);
    else
    {
        const int slot = GetLightForPass(pass);
        // The slot is -1 when fewer lights are enabled than the pass number implies. The pass is
        // still applied, with the light values set before.
        if (slot < 0)
            LogPrintf(g_Log,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      OwnerName().c_str());
        else
            SetLightValues(slot);
        m_pTechnique->ApplyPass(GetTechniquePassIndex(pass));
    }
    // Later passes add to what the first one laid down, a little in front of it.
    cache.SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    // The first pass sets the bias to 0 explicitly; otherwise the bias of the last pass drawn
    // before would stay in force. An integer 0 has the same bits as 0.0f.
    cache.SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(GetMultipassDepthBias()));
}

// Turns a pass number into a light slot. With 1 ambient pass, 2 technique passes and lights
// enabled in slots 0 and 3, pass 2 gives n = (2 - 1) / 2 = 0 and slot 0, while pass 3 gives n = 1
// and slot 3.
int MaterialEffect::GetLightForPass(int pass) const
{
    const int techniquePasses = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    if (techniquePasses == 0)
        return -1;
    const int n = (pass - m_AmbientTechnique.GetPassCount()) / techniquePasses;
    if (n < 0)
        return -1;
    int enabled = 0;
    // Slots may have gaps, so enabled lights are counted. The count goes up only for an enabled
    // slot, because the second operand is not evaluated for the others.
    for (DWORD slot = 0; slot < CDeviceStateManager::LIGHT_COUNT; ++slot)
        if (m_pStateManager->IsLightEnabled(slot) && enabled++ == n)
            return static_cast<int>(slot);
    return -1;
}

// The companion of GetLightForPass: the remainder gives the pass within the technique. With 1
// ambient and 2 technique passes, pass 3 gives (3 - 1) % 2 = 0 and pass 4 gives 1. Ambient passes
// keep their number.
int MaterialEffect::GetTechniquePassIndex(int pass) const
{
    const int ambientPasses = m_AmbientTechnique.GetPassCount();
    if (!m_bOmniPass || pass < ambientPasses)
        return pass;
    const int techniquePasses = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    return techniquePasses > 0 ? (pass - ambientPasses) % techniquePasses : 0;
}

// Must run again for each newly selected OmniPass technique, since the variables belong to the
// technique they were looked up in.
void MaterialEffect::SetupLightParameters()
{
    for (int i = 0; i < LIGHT_VARIABLE_COUNT; ++i)
        m_LightVariables[i] = m_pTechnique->GetVariable(LIGHT_VARIABLE_NAMES[i]);
}

void MaterialEffect::SetLightValues(int slot)
{
    D3DLIGHT9 light;
    m_pStateManager->GetLight(static_cast<DWORD>(slot), light);
    D3DMATERIAL9 material = {};
    // The material is read back from the device, where Material::ApplyPass puts it before the
    // pass. Without a device it stays zero, and so do the three colour products.
    IDirect3DDevice9* pDevice = m_pDevice ? m_pDevice : m_pStateManager->GetDevice();
    if (pDevice)
        pDevice->GetMaterial(&material);
    const auto product = [](const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
        return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
    };
    // No linear attenuation would give an infinity here; the shaders get 0 instead.
    const float rangeValue =
        light.Attenuation1 != 0.0f ? static_cast<float>(0.04 / static_cast<double>(light.Attenuation1)) : 0.0f;
    // In the order of LIGHT_VARIABLE_NAMES. With a linear attenuation of 0.02, rangeValue is 0.04
    // / 0.02 = 2.
    const D3DXVECTOR4 values[LV_RANGE] = {
        D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f),
        product(material.Diffuse, light.Diffuse),
        product(material.Ambient, light.Ambient),
        product(material.Specular, light.Specular),
        D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, rangeValue),
        D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f),
    };
    // A variable may be null, so each is tested. The entries from LV_RANGE on are not written
    // here.
    for (int i = 0; i < LV_RANGE; ++i)
        if (m_LightVariables[i])
            m_LightVariables[i]->SetVector(values[i]);
}

// ---------------------------------------------------------------------------------------------
// Map entries and texture-coordinate sources

bool MaterialEffect::ResolveTexCoordIndexVariable(const std::string& name, const int*& pSource)
{
    bool bResolved = false;
    for (size_t i = 0; i < m_Maps.size(); ++i)
    {
        if (!m_Maps[i].m_bPresent || name != m_Maps[i].m_Name + "TexCoordIndex")
            continue;
        // The caller gets the address of this table entry, not a copy, so it reads the new index
        // after RefreshTexCoordIndices. The loop does not stop at a match: if both maps named
        // "Diffuse" are present, the combined one, which has the higher id, wins.
        int& index = m_TexCoordIndices[static_cast<int>(i)];
        index = static_cast<int>(m_Maps[i].m_pMap->GetTexCoordIndex());
        pSource = &index;
        bResolved = true;
    }
    return bResolved;
}

// Looks only at indices that ResolveTexCoordIndexVariable has handed out, as others have no effect
// on the expanded text. The flag is only ever raised here, so a change seen in an early pass is
// not lost in a later one.
void MaterialEffect::RefreshTexCoordIndices()
{
    for (auto& entry : m_TexCoordIndices)
    {
        if (entry.first < 0 || entry.first >= static_cast<int>(m_Maps.size()))
            continue;
        const int current = static_cast<int>(m_Maps[entry.first].m_pMap->GetTexCoordIndex());
        if (current != entry.second)
            m_bTexCoordIndicesChanged = true;
        // Stored at once, so the next expansion reads the new index through the address given out
        // earlier.
        entry.second = current;
    }
}

// Changes the flag only and selects no new effect; Material::SetMapPresent marks the material for
// that. An index out of range is ignored.
void MaterialEffect::SetMapPresent(int index, bool present)
{
    if (index >= 0 && index < static_cast<int>(m_Maps.size()))
        m_Maps[index].m_bPresent = present;
}

bool MaterialEffect::IsMapPresent(int index) const
{
    return index >= 0 && index < static_cast<int>(m_Maps.size()) && m_Maps[index].m_bPresent;
}

// Bit i stands for map id i: diffuse (0) and light (6) together give 1 + 64 = 65.
unsigned MaterialEffect::GetMapMask() const
{
    unsigned mask = 0;
    for (size_t i = 0; i < m_Maps.size(); ++i)
        if (m_Maps[i].m_bPresent)
            mask |= 1u << i;
    return mask;
}

// True for a separate alpha map and for one merged with the diffuse map; an environment alpha map
// does not count.
bool MaterialEffect::HasAlphaMap() const
{
    return IsMapPresent(MAP_DIFFUSE_ALPHA) || IsMapPresent(MAP_ALPHA);
}

// Works on maps that are not present too, since each entry has a map object behind it.
void MaterialEffect::SetMapFrameRate(unsigned framesPerSecond, int index)
{
    if (index >= 0 && index < static_cast<int>(m_Maps.size()))
        m_Maps[index].m_pMap->SetFrameRate(static_cast<float>(framesPerSecond));
}

// False until a technique has been chosen.
bool MaterialEffect::NeedsTangentStream() const
{
    return m_pTechnique && m_pTechnique->NeedsTangentStream();
}
