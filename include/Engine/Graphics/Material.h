// The drawing state of one scene material: Direct3D colours, a two-sided flag, an alpha
// reference, up to eleven texture maps, free JSON metadata and the effect chosen for the set
// of maps it carries. Drawing code asks for the pass count and calls ApplyPass once per pass;
// whatever can change the effect choice only flags the material, and the next query brings
// the effect up to date.
#pragma once

#include <Engine/Graphics/EffectUpdateObserver.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/Technique.h>

#include <nlohmann/json.hpp>

#include <d3d9.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TuningControl;

// A scene-pack material as the scene reads it from its pack.
struct MaterialRecord
{
    std::string name;
    D3DCOLORVALUE diffuse = {0, 0, 0, 0};
    D3DCOLORVALUE ambient = {0, 0, 0, 0};
    D3DCOLORVALUE specular = {0, 0, 0, 0};
    D3DCOLORVALUE emissive = {0, 0, 0, 0};
    float power = 0;
    bool hasTwoSided = false;
    bool twoSided = false;
    bool hasAlphaRef = false;
    int alphaRef = 0;
    std::vector<TextureMapRecord> textureMaps;
    bool hasMetadata = false;
    std::string metadata;
};

class Material : public EffectUpdateObserver, public IMaterialTechniqueSource
{
public:
    // A named integer that the Lua blocks of a meta effect read and that every drawn pass
    // writes into the technique variable of the same name.
    struct StaticVariable
    {
        EffectVariablePtr m_pVariable;
        bool m_bAccessed = false;
        int m_nValue = 0;
    };

    Material();
    Material(const MaterialRecord& record, const SceneTextureImages& images, ISceneTextureHost& scene);
    // A copy under a new name, which chooses its effect for its own maps.
    Material(const Material& source, const std::string& name);
    Material& operator=(const Material& other);
    ~Material() override;

    void OnEffectUpdated(const std::weak_ptr<Effect>& effect) override;
    Technique* GetUpdatedTechnique() override { return GetTechnique(); }

    // Drawing. E_FAIL while no technique is chosen: the caller skips the draw.
    HRESULT ApplyPass(IDirect3DDevice9* pDevice, int pass);
    int GetPassCount();
    void UpdateEffect();
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    bool SetTechnique(const char* name);
    bool NeedsTangentStream() const { return m_Effect.NeedsTangentStream(); }
    bool IsOmniPass() const { return m_Effect.IsOmniPass(); }

    // Effect choice.
    void SetEffectNameTemplate(const char* text);
    const std::string& GetEffectNameTemplate() const { return m_Effect.GetEffectNameTemplate(); }
    void SetAmbientEffectNameTemplate(const char* text);
    void SetMapPresent(int index, bool present);
    bool IsMapPresent(int index) const { return m_Effect.IsMapPresent(index); }
    unsigned GetMapMask() const { return m_Effect.GetMapMask(); }
    bool HasAlphaMap() const { return m_Effect.HasAlphaMap(); }
    void SetMapFrameRate(unsigned framesPerSecond, int index) { m_Effect.SetMapFrameRate(framesPerSecond, index); }
    void LogMaps() const;

    // Static variables and the diffuse mix mode.
    void SetStaticVariable(const char* name, int value);
    void RefreshStaticVariables();
    void SetDiffuseMixMode();
    const std::map<std::string, StaticVariable>& GetStaticVariables() const { return m_StaticVariables; }
    const LuaVariableMap& GetAccessedVariables() const { return m_AccessedVariables; }

    // Meta effects.
    void UpdateMetaEffect();
    void ResetAccessedVariables();
    static void SetDumpCompiledMetaEffects(bool dump);
    // Runs of the Lua blocks after which an expansion that still finds new names gives up
    // (64; tests lower it).
    static void SetMaxMetaRuns(int runs);
    static int GetMaxMetaRuns();

    // Tuning: binds the tuning variables the chosen technique names under the prefix; they
    // are removed again when the material goes, so the tuning tree must outlive the material.
    // A prefix longer than MAX_TUNING_PREFIX is refused (logged).
    void BindTuning(TuningControl& tuning, const std::string& prefix);
    static const size_t MAX_TUNING_PREFIX = 512;

    void SetAlphaRef(DWORD alphaRef) { m_dwAlphaRef = alphaRef; }
    DWORD GetAlphaRef() const { return m_dwAlphaRef; }
    CLocalTimer& GetTimer() { return m_Effect.GetTimer(); }
    nlohmann::json& GetMetadata() { return m_Metadata; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    bool NeedsUpdate() const { return m_bNeedsUpdate; }
    void SetNeedsUpdate() { m_bNeedsUpdate = true; }
    D3DMATERIAL9& GetD3DMaterial() { return m_D3DMaterial; }
    DWORD GetTwoSided() const { return m_TwoSided; }
    void SetTwoSided(DWORD twoSided) { m_TwoSided = twoSided; }
    MaterialEffect& GetEffect() { return m_Effect; }
    const MaterialEffect& GetEffect() const { return m_Effect; }

    Map* GetDiffuseMap() { return m_Effect.GetDiffuseMap(); }
    Map* GetDiffuse2Map() { return m_Effect.GetDiffuse2Map(); }
    Map* GetDiffuse3Map() { return m_Effect.GetDiffuse3Map(); }
    Map* GetAlphaMap() { return m_Effect.GetAlphaMap(); }
    Map* GetEnvironmentMap() { return m_Effect.GetEnvironmentMap(); }
    Map* GetEnvironmentAlphaMap() { return m_Effect.GetEnvironmentAlphaMap(); }
    Map* GetProjectionMap() { return m_Effect.GetProjectionMap(); }
    Map* GetBumpMap() { return m_Effect.GetBumpMap(); }

    // The map kinds that scene-pack loading skips (process-wide).
    static void DisableMapKind(int id);
    static bool IsMapKindEnabled(int id);
    static void EnableAllMapKinds();

private:
    void DropTechniqueBoundStaticVariables();
    // False when the expansion ran away; the material then draws nothing.
    bool ExpandMetaEffect();

    D3DMATERIAL9 m_D3DMaterial;
    std::string m_Name;
    DWORD m_TwoSided = 1;
    MaterialEffect m_Effect;
    DWORD m_dwAlphaRef = 0;
    std::map<std::string, StaticVariable> m_StaticVariables;
    LuaVariableMap m_AccessedVariables;
    bool m_bNeedsUpdate = true;
    nlohmann::json m_Metadata;
    bool m_bReportedRunaway = false;
    // Where BindTuning registered handlers that point at this material.
    TuningControl* m_pTuning = nullptr;
    std::vector<std::string> m_TuningPrefixes;
};

// A material whose Direct3D colours and power are all zero.
std::unique_ptr<Material> CreateZeroMaterial();
