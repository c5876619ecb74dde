#include <Engine/Scene/LightSystem.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Scene/Light.h>

#include <algorithm>

LightSystem::LightSystem() : m_pDeviceStateManager(&CDeviceStateManager::Instance())
{
    m_ActiveLights.reserve(SLOT_COUNT);
}

LightSystem::~LightSystem()
{
    // The cache must not keep pointing at a system that is gone.
    CDeviceStateManager* pCache = CDeviceStateManager::PeekInstance();
    if (pCache && pCache->GetLightSystem() == static_cast<IShaderLightList*>(this))
        pCache->SetLightSystem(nullptr);
}

void LightSystem::AddLight(Light* pLight, bool reassign)
{
    m_Lights.push_back(pLight);
    if (reassign)
        AssignIndices();
}

void LightSystem::RemoveLight(Light* pLight)
{
    m_Lights.erase(std::remove(m_Lights.begin(), m_Lights.end(), pLight), m_Lights.end());
    m_ActiveLights.erase(std::remove(m_ActiveLights.begin(), m_ActiveLights.end(), pLight), m_ActiveLights.end());
    AssignIndices();
}

void LightSystem::AssignIndices()
{
    int next = 0;
    for (Light* pLight : m_Lights)
        pLight->SetIndex(pLight->IsEnabled() ? next++ : -1);
}

void LightSystem::Update()
{
    CDeviceStateManager& cache = *m_pDeviceStateManager;
    cache.SetLightSystem(static_cast<IShaderLightList*>(this));
    // The cache changes a slot's flag and the enabled count only when the device call succeeds.
    for (DWORD slot = 0; slot < SLOT_COUNT; ++slot)
        if (cache.IsLightEnabled(slot))
            cache.LightEnable(slot, FALSE);

    // Emptied, not freed: no allocation once the list has reached its size.
    m_ActiveLights.clear();
    DWORD slot = 0;
    for (Light* pLight : m_Lights)
    {
        if (!pLight->IsEnabled())
            continue;
        pLight->SetIndex(static_cast<int>(slot));
        D3DLIGHT9& record = pLight->GetLightRecord();
        const D3DXVECTOR3& position = *pLight->GetPosition();
        record.Position.x = position.x;
        record.Position.y = position.y;
        record.Position.z = position.z;
        // A failed SetLight leaves the cached record as it was; the slot is switched on all the same.
        cache.SetLight(slot, record);
        if (!cache.IsLightEnabled(slot))
            cache.LightEnable(slot, TRUE);
        m_ActiveLights.push_back(pLight);
        if (++slot == SLOT_COUNT)
            break;
    }
}

Light* LightSystem::GetActiveLight(unsigned index) const
{
    return index < m_ActiveLights.size() ? m_ActiveLights[index] : nullptr;
}

const IShaderLight* LightSystem::GetShaderLight(unsigned index) const
{
    return GetActiveLight(index);
}

LightSystem* GetCachedLightSystem()
{
    CDeviceStateManager* pCache = CDeviceStateManager::PeekInstance();
    if (!pCache || !pCache->GetLightSystem())
        return nullptr;
    return static_cast<LightSystem*>(static_cast<IShaderLightList*>(pCache->GetLightSystem()));
}
