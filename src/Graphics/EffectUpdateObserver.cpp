#include <Engine/Graphics/EffectUpdateObserver.h>

#include <Engine/Graphics/EffectManager.h>
#include <Engine/Utils/MainStorage.h>

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::Instance(Storage::CMainStorage::Instance()).AddObserver(this);
}

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) : EffectUpdateObserver() {}

EffectUpdateObserver::~EffectUpdateObserver()
{
    // Without a manager there is no list to leave; making one here could reach the root
    // storage after it was destroyed at process exit.
    if (EffectManager* pManager = EffectManager::PeekInstance())
        pManager->RemoveObserver(this);
}
