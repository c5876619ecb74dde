// The lights of one or more scenes: once a frame the first eight enabled lights go into
// the device's light slots 0 to 7 through the device-state cache, which then points to the
// light system that ran last; materials and geometry objects read its active lights.
#pragma once

#include <Engine/Graphics/EngineVariableSources.h>

#include <vector>

class CDeviceStateManager;
class Light;

// The cache holds it as an IShaderLightList, which is what materials read.
class LightSystem final : public IShaderLightList
{
public:
    static const unsigned SLOT_COUNT = 8;

    LightSystem();
    ~LightSystem();
    LightSystem(const LightSystem&) = delete;
    LightSystem& operator=(const LightSystem&) = delete;

    // The light is not owned; with reassign, the enabled lights are numbered again.
    void AddLight(Light* pLight, bool reassign);
    // The light leaves the list and this frame's active lights; the rest are numbered again.
    void RemoveLight(Light* pLight);
    // Enabled lights get 0, 1, 2 ... in list order (also past 7), disabled ones -1.
    void AssignIndices();
    // All slots off, then the first eight enabled lights into slots 0 onward.
    void Update();

    unsigned GetLightCount() const { return static_cast<unsigned>(m_Lights.size()); }
    unsigned GetActiveLightCount() const { return static_cast<unsigned>(m_ActiveLights.size()); }
    // Null when the index is not below the active count.
    Light* GetActiveLight(unsigned index) const;
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    const std::vector<Light*>& GetActiveLights() const { return m_ActiveLights; }

    unsigned GetShaderLightCount() const override { return GetActiveLightCount(); }
    const IShaderLight* GetShaderLight(unsigned index) const override;
    bool HasSceneLights() const override { return !m_Lights.empty(); }

private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_ActiveLights;
    CDeviceStateManager* m_pDeviceStateManager;
};

// The light system the device-state cache points to, or null.
LightSystem* GetCachedLightSystem();
