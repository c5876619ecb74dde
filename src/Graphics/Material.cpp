#include <Engine/Graphics/Material.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/JsonMetadata.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

namespace
{
std::map<int, bool>& MapKinds()
{
    static std::map<int, bool> s_Kinds;
    return s_Kinds;
}

D3DMATERIAL9 DefaultD3DMaterial()
{
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    return material;
}

// A material name as a literal part of a regular expression.
std::string EscapeForPattern(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The log's map names, in alphabetical order of the scene-pack type names.
const struct
{
    int id;
    const char* name;
} LOGGED_MAPS[] = {
    {MaterialEffect::MAP_ALPHA, "Alpha"},
    {MaterialEffect::MAP_BUMP, "Bump"},
    {MaterialEffect::MAP_DIFFUSE, "Diffuse"},
    {MaterialEffect::MAP_DIFFUSE2, "Diffuse2"},
    {MaterialEffect::MAP_DIFFUSE3, "Diffuse3"},
    {MaterialEffect::MAP_DIFFUSE_ALPHA, "DiffuseAlpha"},
    {MaterialEffect::MAP_ENVIRONMENT_ALPHA, "EnvAlpha"},
    {MaterialEffect::MAP_ENVIRONMENT, "Environment"},
    {MaterialEffect::MAP_LIGHT, "Light"},
    {MaterialEffect::MAP_PROJECTION, "Projection"},
    {MaterialEffect::MAP_SPECULAR, "Specular"},
};
}

Material::Material() : m_D3DMaterial(DefaultD3DMaterial()), m_Effect(this) {}

Material::Material(const MaterialRecord& record, const SceneTextureImages& images, ISceneTextureHost& scene)
    : Material()
{
    m_Name = record.name;
    m_D3DMaterial.Diffuse = record.diffuse;
    m_D3DMaterial.Ambient = record.ambient;
    m_D3DMaterial.Specular = record.specular;
    m_D3DMaterial.Emissive = record.emissive;
    m_D3DMaterial.Power = record.power;
    if (record.hasMetadata)
    {
        std::string reason;
        // Outside data: a bad text leaves the material without metadata.
        if (!JsonMetadata::Parse(record.metadata, m_Metadata, reason))
        {
            LogPrintf(g_Log, "Error: metadata of material %s is not JSON: %s\n", m_Name.c_str(), reason.c_str());
            m_Metadata = nullptr;
        }
    }
    m_dwAlphaRef = record.hasAlphaRef ? static_cast<DWORD>(record.alphaRef) : 0;
    // One-sided unless the record says otherwise, whatever the default constructor makes.
    m_TwoSided = record.hasTwoSided && record.twoSided ? 1 : 0;
    m_Effect.LoadMaps(record.textureMaps, images, scene);
    m_bNeedsUpdate = true;
}

Material::Material(const Material& source, const std::string& name) : Material()
{
    *this = source;
    if (!m_Effect.GetDevice())
        m_Effect.SetDevice(CDeviceStateManager::Instance().GetDevice());
    m_Effect.SelectEffect();
    m_Name = name;
    m_bNeedsUpdate = true;
}

Material& Material::operator=(const Material& other)
{
    if (this == &other)
        return *this;
    m_D3DMaterial = other.m_D3DMaterial;
    m_Name = other.m_Name;
    m_TwoSided = other.m_TwoSided;
    // Keeps this material as the owner and points the map list at this material's maps.
    m_Effect = other.m_Effect;
    m_dwAlphaRef = other.m_dwAlphaRef;

    // Variables of our own: a handle of the source would write into the source's technique.
    // A clone keeps the name, so one bound to a technique is bound again to ours.
    m_StaticVariables = other.m_StaticVariables;
    for (auto& entry : m_StaticVariables)
        if (entry.second.m_pVariable)
            entry.second.m_pVariable = std::make_shared<EffectVariable>(*entry.second.m_pVariable);
    // The value sources of the expansion, moved to this material's own values.
    m_AccessedVariables.clear();
    for (const auto& entry : other.m_AccessedVariables)
    {
        const int* pSource = nullptr;
        for (const auto& variable : other.m_StaticVariables)
            if (entry.second == &variable.second.m_nValue)
                pSource = &m_StaticVariables[variable.first].m_nValue;
        for (const auto& index : other.m_Effect.GetTexCoordIndices())
            if (entry.second == &index.second)
                pSource = &m_Effect.GetTexCoordIndexTable()[index.first];
        m_AccessedVariables[entry.first] = pSource;
    }
    m_Metadata = other.m_Metadata;
    m_bReportedRunaway = false;
    m_bNeedsUpdate = true;
    return *this;
}

Material::~Material()
{
    // The handlers hold a plain pointer to this material.
    if (m_pTuning)
        for (const std::string& prefix : m_TuningPrefixes)
            m_pTuning->RemoveHandlers(EscapeForPattern(prefix) + ".*");
}

void Material::OnEffectUpdated(const std::weak_ptr<Effect>& effect)
{
    const std::shared_ptr<Effect> pEffect = effect.lock();
    if (!pEffect)
        return;
    const std::string name = pEffect->GetName();
    if (name != m_Effect.GetName() && name != m_Effect.GetAmbientEffectName())
        return;
    if (name == m_Effect.GetAmbientEffectName())
        m_Effect.ForgetAmbientEffect();
    m_bNeedsUpdate = true;
    for (auto& entry : m_StaticVariables)
        entry.second.m_pVariable.reset();
}

HRESULT Material::ApplyPass(IDirect3DDevice9* pDevice, int pass)
{
    if (m_bNeedsUpdate)
        UpdateEffect();
    if (!m_Effect.IsTechniqueReady())
        return E_FAIL;
    if (pDevice)
        pDevice->SetMaterial(&m_D3DMaterial);
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.SetRenderState(D3DRS_ALPHAREF, m_dwAlphaRef);
    cache.SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    RefreshStaticVariables();
    m_Effect.ApplyPass(pass);
    if (m_Effect.HasTexCoordIndicesChanged())
    {
        // The next use expands the meta effect again with the new indices.
        m_Effect.GetMetaText().ClearOutput();
        m_Effect.ClearTexCoordIndicesChanged();
        m_bNeedsUpdate = true;
    }
    return S_OK;
}

int Material::GetPassCount()
{
    if (m_bNeedsUpdate)
        UpdateEffect();
    return m_Effect.IsTechniqueReady() ? m_Effect.GetPassCount() : 0;
}

void Material::UpdateEffect()
{
    if (!m_Effect.GetDevice())
        m_Effect.SetDevice(CDeviceStateManager::Instance().GetDevice());
    m_Effect.SelectEffect();
    SetDiffuseMixMode();
    const bool bExpanded = ExpandMetaEffect();
    if (bExpanded && !m_Effect.IsTechniqueReady())
    {
        m_Effect.SelectTechnique();
        DropTechniqueBoundStaticVariables();
    }
    m_bNeedsUpdate = false;
}

void Material::DropTechniqueBoundStaticVariables()
{
    // A variable of the technique chosen before would keep taking the value after a new choice;
    // the next pass binds the new technique's. Variables of the material's own have no name.
    for (auto& entry : m_StaticVariables)
        if (entry.second.m_pVariable && !entry.second.m_pVariable->GetName().empty())
            entry.second.m_pVariable.reset();
}

Technique* Material::GetTechnique()
{
    if (m_bNeedsUpdate)
        UpdateEffect();
    return m_Effect.IsTechniqueReady() ? m_Effect.GetCurrentTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    if (m_bNeedsUpdate)
        UpdateEffect();
    return m_Effect.IsTechniqueReady() ? m_Effect.GetAmbientTechnique() : nullptr;
}

bool Material::SetTechnique(const char* name)
{
    const bool bChosen = m_Effect.SetTechnique(name);
    if (bChosen)
        DropTechniqueBoundStaticVariables();
    return bChosen;
}

void Material::SetEffectNameTemplate(const char* text)
{
    m_Effect.SetEffectNameTemplate(text);
    m_bNeedsUpdate = true;
}

void Material::SetAmbientEffectNameTemplate(const char* text)
{
    m_Effect.SetAmbientEffectNameTemplate(text);
    m_bNeedsUpdate = true;
}

void Material::SetMapPresent(int index, bool present)
{
    if (index < 0 || index >= MaterialEffect::MAP_COUNT || m_Effect.IsMapPresent(index) == present)
        return;
    m_Effect.SetMapPresent(index, present);
    m_bNeedsUpdate = true;
}

void Material::LogMaps() const
{
    LogPrintf(g_Log, "Material: %s\n", m_Name.c_str());
    std::string maps;
    for (const auto& row : LOGGED_MAPS)
    {
        if (!m_Effect.IsMapPresent(row.id))
            continue;
        if (!maps.empty())
            maps += ", ";
        maps += row.name;
    }
    LogPrintf(g_Log, "Maps: %s\n", maps.c_str());
}

void Material::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    // The prefix (with the material's name from the pack) becomes a pattern when the handlers are
    // removed again; the pattern matcher recurses per character.
    if (prefix.size() > MAX_TUNING_PREFIX)
    {
        LogPrintf(g_Log, "Error: tuning prefix of material %s is too long (%u characters)\n",
                  m_Name.substr(0, 200).c_str(), static_cast<unsigned>(prefix.size()));
        return;
    }
    Technique* pTechnique = GetTechnique();
    if (!pTechnique)
        return;
    BindMaterialTuning(*pTechnique, *this, tuning, prefix);
    m_pTuning = &tuning;
    m_TuningPrefixes.push_back(prefix);
}

void Material::DisableMapKind(int id)
{
    MapKinds()[id] = false;
}

bool Material::IsMapKindEnabled(int id)
{
    const auto it = MapKinds().find(id);
    return it == MapKinds().end() || it->second;
}

void Material::EnableAllMapKinds()
{
    MapKinds().clear();
}

std::unique_ptr<Material> CreateZeroMaterial()
{
    std::unique_ptr<Material> pMaterial(new Material());
    pMaterial->GetD3DMaterial() = D3DMATERIAL9();
    return pMaterial;
}
