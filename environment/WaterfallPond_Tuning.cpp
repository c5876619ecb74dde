// The tuning variables of the water surface: every shader constant of the surface and of its
// depth pass follows one variable of the branch (normally "Water"), created with the object's
// own default when the tree lacks it.
#include <Engine/Environment/WaterfallPond.h>

#include <Engine/Utils/TuningControl.h>

// Ties named values of a tuning tree to the setters of the water surface. Init walks the groups;
// each group first makes its defaults, then passes names and setters to the Handle functions.
// Those share m_bRefreshing: while it is off they register a change handler, while it is on they
// call the setter at once with the stored value. Init has to set m_pTuning before any of them
// runs, because none of them checks it.
void CWaterfallPond::EnsureDefault(const std::string& name, float value)
{
    // GetVariable creates a missing variable with the default, enables it and marks it used;
    // an existing one keeps its value.
    m_pTuning->GetVariable(name, value);
}

float CWaterfallPond::Value(const std::string& name) { return *m_pTuning->GetValue(name); }

// During a refresh the handler from the first Init is still in the tree, so the setter is only
// called and nothing is registered. The setters passed in capture this, so the water object has to
// stay alive for as long as the tree can call them.
void CWaterfallPond::Handle(const std::string& name, const std::function<void(float)>& setter)
{
    if (m_bRefreshing)
        return setter(Value(name));
    m_pTuning->RegisterChangeHandler(name, setter);
}

void CWaterfallPond::Handle2(const std::string& a, const std::string& b, const std::function<void(float, float)>& setter)
{
    if (m_bRefreshing)
        return setter(Value(a), Value(b));
    m_pTuning->RegisterChangeHandler2(a, b, setter);
}

void CWaterfallPond::Handle3(const std::string& a, const std::string& b, const std::string& c,
                             const std::function<void(float, float, float)>& setter)
{
    if (m_bRefreshing)
        return setter(Value(a), Value(b), Value(c));
    m_pTuning->RegisterChangeHandler3(a, b, c, setter);
}

// The order of the names is the order of the setter's arguments, here and in the shorter forms;
// swapping two names swaps two components without any error.
void CWaterfallPond::Handle4(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                             const std::function<void(float, float, float, float)>& setter)
{
    if (m_bRefreshing)
        return setter(Value(a), Value(b), Value(c), Value(d));
    m_pTuning->RegisterChangeHandler4(a, b, c, d, setter);
}

// A null tree ends the call early: no defaults are made and no setter runs, and
// m_pRegisteredTuning keeps the earlier tree, so returning to that tree still counts as a refresh.
// Since a refresh registers nothing, the branch, readFogGroup and the diffuse and refraction flags
// need to match those of the first Init on that tree.
void CWaterfallPond::Init(const std::string& branch, TuningControl* pTuning, bool readFogGroup)
{
    m_Branch = branch;
    m_pTuning = pTuning;
    if (!pTuning)
        return;
    // Handlers stay with the tree for its whole life: a second Init on the same tree (a restore
    // after a device reset) only hands every setter its current value again.
    m_bRefreshing = m_pRegisteredTuning == pTuning;
    // Has to follow the comparison above. Stored first, it would make every Init look like a
    // refresh, and no handler would be registered.
    m_pRegisteredTuning = pTuning;

    InitBumpGroup();
    m_bReadFogGroup = readFogGroup;
    if (readFogGroup)
        InitFogGroup();
    if (!m_bSimpleDiffuse)
    {
        if (m_bUseRefraction)
            InitRefractionGroup();
        // The shade colour is bound with or without refraction. Its defaults of 0, 1, 0 come from
        // InitRefractionGroup, which therefore runs first.
        const std::string shade = m_Branch + ".Refraction.ShadeColor.";
        Handle3(shade + "R", shade + "G", shade + "B",
                [this](float r, float g, float b) { SetRefractShadeColor(r, g, b); });
        InitReflectionGroup();
        InitProjectionGroup();
    }
    Handle(m_Branch + ".ClipPlaneShift", [this](float shift) { SetClipPlaneShift(shift); });
    // Cleared after the last Handle call; cleared sooner, the remaining calls of a refresh would
    // register their handlers again.
    m_bRefreshing = false;
}

void CWaterfallPond::InitBumpGroup()
{
    const std::string coord = m_Branch + ".Bump.TexCoord.";
    // The quality is read once, while the names are built, so the two attenuation handlers stay
    // bound to the pair chosen at that moment.
    const std::string attenuation = m_Branch + (m_nQuality ? ".Bump.Attenuation_LowQuality." : ".Bump.Attenuation_HiQuality.");
    static const char* const SPEEDS[6] = {"Displ_X", "Displ_Y", "Displ_2X", "Displ_2Y", "Displ_3X", "Displ_3Y"};
    // Defaults go in before the handlers are bound, as a variable first made by a handler would
    // start at 0 instead of 0.1.
    for (const char* speed : SPEEDS)
        EnsureDefault(coord + speed, 0.1f);
    EnsureDefault(coord + "Tile", 5.0f);
    EnsureDefault(coord + "Correction_X", 0.5f);
    EnsureDefault(coord + "Correction_Y", 0.5f);
    EnsureDefault(attenuation + "Min", 0.0f);
    EnsureDefault(attenuation + "Max", 100000.0f);

    for (int i = 0; i < 6; ++i)
    {
        // The names come in X, Y pairs, one pair for each layer: index 3, "Displ_2Y", gives layer
        // 1 and axis 1. The lambda copies both numbers because it outlives the loop.
        const int layer = i / 2;
        const int axis = i % 2;
        Handle(coord + SPEEDS[i], [this, layer, axis](float speed) { SetBumpSpeed(layer, axis, speed); });
    }
    Handle(coord + "Tile", [this](float tile) { SetBumpTile(tile); });
    Handle2(coord + "Correction_X", coord + "Correction_Y", [this](float x, float y) { SetBumpCorrection(x, y); });
    Handle(attenuation + "Min", [this](float value) { SetBumpAttenuationMin(value); });
    Handle(attenuation + "Max", [this](float value) { SetBumpAttenuationMax(value); });
}

void CWaterfallPond::InitFogGroup()
{
    // These names carry no branch prefix, so water objects with different branches in one tree
    // share the same fog values.
    EnsureDefault("Fog.WaterDensity", 0.00001f);
    EnsureDefault("Fog.ColorR", 1.0f);
    EnsureDefault("Fog.ColorG", 0.0f);
    EnsureDefault("Fog.ColorB", 0.0f);
    Handle("Fog.WaterDensity", [this](float density) { SetFogDensity(density); });
    Handle3("Fog.ColorR", "Fog.ColorG", "Fog.ColorB", [this](float r, float g, float b) { SetFogColor(r, g, b); });
}

void CWaterfallPond::InitRefractionGroup()
{
    const std::string refraction = m_Branch + ".Refraction.";
    EnsureDefault(refraction + "Intensity", 0.2f);
    EnsureDefault(refraction + "DepthFactor", 0.0002f);
    EnsureDefault(refraction + "FogColor.R", 0.0f);
    EnsureDefault(refraction + "FogColor.G", 1.0f);
    EnsureDefault(refraction + "FogColor.B", 0.0f);
    EnsureDefault(refraction + "FogColor.A", 1.0f);
    EnsureDefault(refraction + "ShadeColor.R", 0.0f);
    EnsureDefault(refraction + "ShadeColor.G", 1.0f);
    EnsureDefault(refraction + "ShadeColor.B", 0.0f);

    Handle(refraction + "Intensity", [this](float value) { SetRefractIntensity(value); });
    Handle3(refraction + "FogColor.R", refraction + "FogColor.G", refraction + "FogColor.B",
            [this](float r, float g, float b) { SetRefractFogColor(r, g, b); });
    Handle(refraction + "DepthFactor", [this](float factor) { SetDepthFactor(factor); });
    // No default of its own: a missing variable is made with 0.
    Handle(refraction + "Attenuation", [this](float value) { SetRefractAttenuation(value); });
}

void CWaterfallPond::InitReflectionGroup()
{
    const std::string reflection = m_Branch + ".Reflection.";
    EnsureDefault(reflection + "Intensity", 0.1f);
    EnsureDefault(reflection + "FresnelPow", 3.0f);
    EnsureDefault(reflection + "Color.R", 1.0f);
    EnsureDefault(reflection + "Color.G", 0.0f);
    EnsureDefault(reflection + "Color.B", 0.0f);
    EnsureDefault(reflection + "Color.A", 1.0f);
    EnsureDefault(reflection + "Contrast", 1.0f);
    EnsureDefault(reflection + "Brightness", 1.0f);
    EnsureDefault(reflection + "PlanarVsCubemapFactor", 2.0f);

    Handle(reflection + "Intensity", [this](float value) { SetReflectIntensity(value); });
    Handle(reflection + "FresnelPow", [this](float value) { SetFresnelPow(value); });
    Handle3(reflection + "Color.R", reflection + "Color.G", reflection + "Color.B",
            [this](float r, float g, float b) { SetReflectShadeColor(r, g, b); });
    Handle(reflection + "Contrast", [this](float value) { SetReflectionContrast(value); });
    Handle(reflection + "Brightness", [this](float value) { SetReflectionBrightness(value); });
    Handle(reflection + "PlanarVsCubemapFactor", [this](float value) { SetPlanarVsCubemapFactor(value); });
}

void CWaterfallPond::InitProjectionGroup()
{
    const std::string scale = m_Branch + ".ProjectionScale.";
    for (const char* axis : {"X", "Y", "Z", "W"})
        EnsureDefault(scale + axis, 1.0f);
    // All four components travel together: changing only Y to 2 calls the setter with 1, 2, 1, 1.
    Handle4(scale + "X", scale + "Y", scale + "Z", scale + "W",
            [this](float x, float y, float z, float w) { SetProjectionScale(x, y, z, w); });
}
