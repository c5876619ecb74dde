// The effect part of a material: its own copy of the effect chosen for the set of maps it
// carries, its eleven texture maps, the bindings of the maps and of the engine variables to
// the chosen technique, and the drawing of that technique pass by pass, once per enabled
// light for a per-light ("OmniPass") technique after the passes of an ambient technique.
#pragma once

#include <Engine/Graphics/Effect.h>
#include <Engine/Graphics/MapVariables.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Utils/LocalTimer.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <map>
#include <string>
#include <vector>

class CDeviceStateManager;
class Material;
struct TextureMapRecord;

// The values the engine computes before each pass, by the names effects declare them with.
enum EngineVariableId
{
    EV_WORLD_VIEW_PROJECTION_MATRIX = 0,
    EV_VIEW_PROJECTION_MATRIX = 1,
    EV_WORLD_VIEW_MATRIX = 2,
    EV_WORLD_MATRIX = 3,
    EV_INVERSE_WORLD_MATRIX = 4,
    EV_EYE_POSITION = 5,
    EV_TEXTURE_FACTOR = 6,
    EV_INVERSE_TRANSPOSE_WORLD_MATRIX = 7,
    EV_NORMALIZATION_CUBE_MAP = 8,
    EV_LIGHT_POSITION = 9,
    EV_LIGHT_RANGE_VALUES = 10,
    EV_LIGHT_MATERIAL_AMBIENT = 11,
    EV_LIGHT_MATERIAL_DIFFUSE = 12,
    EV_LIGHT_MATERIAL_SPECULAR = 13,
    EV_MATERIAL_DIFFUSE = 14,
    EV_ENVIRONMENT_TYPE = 15,
    EV_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX = 16,
    EV_SPECULAR_TYPE = 17,
    EV_INVERSE_TRANSPOSE_VIEW_MATRIX = 18,
    EV_FOG_COLOR = 20,
    EV_FOG_DENSITY = 21,
    EV_FOG_LINEAR_PARAMETERS = 22,
    EV_AMBIENT = 23,
    EV_AMBIENT_COLOR = 24,
    EV_LIGHT_RANGE = 25,
    EV_LIGHT_DIRECTION = 26,
    EV_SHADER_LIGHT_PARAMETERS = 27,
    EV_TIME = 28,
    EV_PROJECTION_MATRIX = 29,
    EV_VIEW_MATRIX = 30,
    EV_DEPTH_BIAS = 31,
    EV_CLIP_PLANE = 32,
};

// The 32 names, in byte order of the names.
const std::map<std::string, EngineVariableId>& GetEngineVariableNames();

struct EngineVariableBinding
{
    EffectVariablePtr pVariable;
    EngineVariableId nId;
    // An array too long for the variable is reported once, then cut quietly.
    bool bReportedTooLong = false;
    // The values of a light variable's array form: the variable keeps pointing into them
    // until its pass is applied. One array per binding, so that variables of two techniques
    // never share (and never outlive a reallocation of) one array.
    std::vector<D3DXVECTOR4> Values;
};

// Copies the D3DLIGHT9 of the first enabled light slot of the cache; false (light untouched)
// when no slot is enabled.
bool GetFirstEnabledLight(const CDeviceStateManager& cache, D3DLIGHT9& light);

class MaterialEffect : public Effect
{
public:
    // Map ids: the entries of the map list, in list order.
    enum MapId
    {
        MAP_DIFFUSE = 0,
        MAP_DIFFUSE2 = 1,
        MAP_DIFFUSE3 = 2,
        MAP_BUMP = 3,
        MAP_ENVIRONMENT = 4,
        MAP_ALPHA = 5,
        MAP_LIGHT = 6,
        MAP_DIFFUSE_ALPHA = 7,
        MAP_ENVIRONMENT_ALPHA = 8,
        MAP_PROJECTION = 9,
        MAP_SPECULAR = 10,
        MAP_COUNT = 11,
    };

    struct MapEntry
    {
        std::string m_Name;
        Map* m_pMap = nullptr;
        bool m_bPresent = false;
    };

    // The eight per-light variables of a per-light technique, in binding order.
    enum LightVariable
    {
        LV_POSITION = 0,
        LV_MATERIAL_DIFFUSE = 1,
        LV_MATERIAL_AMBIENT = 2,
        LV_MATERIAL_SPECULAR = 3,
        LV_RANGE_VALUES = 4,
        LV_ATTENUATIONS = 5,
        LV_RANGE = 6,
        LV_SHADER_LIGHT_PARAMETERS = 7,
        LIGHT_VARIABLE_COUNT = 8,
    };

    // The ambient technique's map records.
    enum AmbientMap
    {
        AMBIENT_DIFFUSE = 0,
        AMBIENT_LIGHT = 1,
        AMBIENT_ENVIRONMENT = 2,
        AMBIENT_BUMP = 3,
        AMBIENT_ENVIRONMENT_ALPHA = 4,
        AMBIENT_MAP_COUNT = 5,
    };

    explicit MaterialEffect(Material* pOwner);
    // Copies everything that describes the material's drawing; the owner stays, the map list
    // points at this effect's own maps, the chosen technique becomes this effect's own, and
    // the bindings are left empty until a technique is chosen again (so that nothing points
    // into the source).
    MaterialEffect& operator=(const MaterialEffect& other);
    MaterialEffect(const MaterialEffect&) = delete;

    // The type name of a scene-pack texture map to a map id; MAP_COUNT for any other name.
    static int GetMapIdByName(const std::string& typeName);
    // Sizes the list to the eleven entries and sets their names and maps (present flags kept).
    void BuildMapList();
    // Loads every texture map of a scene-pack material into its entry.
    void LoadMaps(const std::vector<TextureMapRecord>& textureMaps, const SceneTextureImages& images,
                  ISceneTextureHost& scene);

    // Effect choice, technique choice and drawing.
    void SelectEffect();
    // Takes the device from the state cache first when none is set.
    void SelectEffectWithDevice();
    void SelectTechnique();
    bool SetTechnique(const char* name);
    void ApplyPass(int pass);
    int GetPassCount();

    // Map bindings.
    void BindMapListVariables();
    void UpdateVariables(int lightIndex);
    void SelectAmbientEffect();
    void BindMapVariables();
    void SetupAmbientPass(CDeviceStateManager& stateManager, int pass);

    // Engine variables.
    void BindEngineVariables(Technique& technique, std::vector<EngineVariableBinding>& bindings);
    void UpdateEngineVariables(int lightIndex);

    // Per-light passes.
    void SetupAdvancedLighting(int pass);
    int GetLightForPass(int pass) const;
    int GetTechniquePassIndex(int pass) const;
    void SetLightValues(int slot);
    void SetupLightParameters();
    void SetFixedFunctionStages();

    // Texture-coordinate sources of a meta expansion.
    bool ResolveTexCoordIndexVariable(const std::string& name, const int*& pSource);
    void RefreshTexCoordIndices();
    bool HasTexCoordIndicesChanged() const { return m_bTexCoordIndicesChanged; }
    void ClearTexCoordIndicesChanged() { m_bTexCoordIndicesChanged = false; }

    // Map entries.
    void SetMapPresent(int index, bool present);
    bool IsMapPresent(int index) const;
    unsigned GetMapMask() const;
    bool HasAlphaMap() const;
    void SetMapFrameRate(unsigned framesPerSecond, int index);
    bool NeedsTangentStream() const;
    const std::vector<MapEntry>& GetMaps() const { return m_Maps; }
    std::vector<std::string> GetPresentMapNames() const;

    // Flags and accessors.
    bool IsTechniqueReady() const { return m_bTechniqueReady; }
    void SetTechniqueReady(bool ready) { m_bTechniqueReady = ready; }
    bool GetResetVariables() const { return m_bResetVariables; }
    void ClearResetVariables() { m_bResetVariables = false; }
    bool IsEffectFound() const { return m_bEffectFound; }
    bool EnableOmniPass()
    {
        m_bOmniPass = true;
        return true;
    }
    bool IsOmniPass() const { return m_bOmniPass; }
    Technique* GetCurrentTechnique() const { return m_pTechnique; }
    // Forgets the chosen technique when the techniques are replaced.
    void ForgetTechnique() { m_pTechnique = nullptr; }
    Effect* GetAmbientEffect() const { return m_pAmbientEffect; }
    // The name the ambient effect had when it was chosen (empty when none was): a reloaded
    // description destroys the effect before its observers hear of it.
    const std::string& GetAmbientEffectName() const { return m_AmbientEffectName; }
    void ForgetAmbientEffect()
    {
        m_pAmbientEffect = nullptr;
        m_AmbientEffectName.clear();
    }
    Technique* GetAmbientTechnique() { return &m_AmbientTechnique; }
    const std::string& GetEffectNameTemplate() const { return m_EffectNameTemplate; }
    void SetEffectNameTemplate(const char* text) { m_EffectNameTemplate = text ? text : ""; }
    const std::string& GetAmbientEffectNameTemplate() const { return m_AmbientEffectNameTemplate; }
    void SetAmbientEffectNameTemplate(const char* text) { m_AmbientEffectNameTemplate = text ? text : ""; }
    void SetOwner(Material* pOwner) { m_pMaterial = pOwner; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    void SetDevice(IDirect3DDevice9* pDevice) { m_pDevice = pDevice; }
    CLocalTimer& GetTimer() { return m_Timer; }
    int GetLastPassCount() const { return m_nPassCount; }
    const std::vector<EngineVariableBinding>& GetEngineBindings() const { return m_EngineBindings; }
    const std::vector<MapVariables>& GetMapVariables() const { return m_MapVariables; }
    const std::map<int, int>& GetTexCoordIndices() const { return m_TexCoordIndices; }
    std::map<int, int>& GetTexCoordIndexTable() { return m_TexCoordIndices; }
    const EffectVariablePtr& GetLightVariable(int index) const { return m_LightVariables[index]; }

    DiffuseMap* GetDiffuseMap() { return &m_DiffuseMap; }
    DiffuseMap* GetDiffuse2Map() { return &m_Diffuse2Map; }
    DiffuseMap* GetDiffuse3Map() { return &m_Diffuse3Map; }
    AlphaMap* GetAlphaMap() { return &m_AlphaMap; }
    LightMap* GetLightMap() { return &m_LightMap; }
    EnvironmentMap* GetEnvironmentMap() { return &m_EnvironmentMap; }
    DiffuseAlphaMap* GetDiffuseAlphaMap() { return &m_DiffuseAlphaMap; }
    AlphaMap* GetEnvironmentAlphaMap() { return &m_EnvironmentAlphaMap; }
    ProjectionMap* GetProjectionMap() { return &m_ProjectionMap; }
    DiffuseMap* GetBumpMap() { return &m_BumpMap; }
    EnvironmentMap* GetSpecularMap() { return &m_SpecularMap; }

private:
    void LogMissingEffect(const char* what, const std::string& objectName, const std::string& effectTemplate,
                          const std::vector<std::string>& names) const;
    void WriteEngineVariable(EngineVariableBinding& binding, int lightIndex);
    void WriteLightArray(EngineVariableBinding& binding);
    void WriteLightSingle(EngineVariableBinding& binding, int lightIndex);
    const std::string& OwnerName() const;

    bool m_bEffectFound = false;
    bool m_bResetVariables = false;
    bool m_bWarnMissingEffect = true;
    std::string m_EffectNameTemplate = "Basic.*";
    Technique* m_pTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateManager* m_pStateManager;
    Material* m_pMaterial;
    CLocalTimer m_Timer;
    std::vector<MapEntry> m_Maps;
    DiffuseMap m_DiffuseMap;
    DiffuseMap m_Diffuse2Map;
    DiffuseMap m_Diffuse3Map;
    AlphaMap m_AlphaMap;
    LightMap m_LightMap;
    EnvironmentMap m_EnvironmentMap;
    DiffuseAlphaMap m_DiffuseAlphaMap;
    AlphaMap m_EnvironmentAlphaMap;
    ProjectionMap m_ProjectionMap;
    DiffuseMap m_BumpMap;
    EnvironmentMap m_SpecularMap;
    std::vector<MapVariables> m_MapVariables;
    std::vector<EngineVariableBinding> m_EngineBindings;
    bool m_bOmniPass = false;
    Effect* m_pAmbientEffect = nullptr;
    std::string m_AmbientEffectName;
    Technique m_AmbientTechnique;
    EffectVariablePtr m_LightVariables[LIGHT_VARIABLE_COUNT];
    MapVariables m_AmbientMapVariables[AMBIENT_MAP_COUNT];
    EffectVariablePtr m_pAmbientTextureFactor;
    std::string m_AmbientEffectNameTemplate = "Basic.*";
    int m_nPassCount = 0;
    bool m_bTechniqueReady = false;
    bool m_bTexCoordIndicesChanged = false;
    std::map<int, int> m_TexCoordIndices;
    std::string m_TechniqueName;
};
