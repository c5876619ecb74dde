// What materials, scenes and the water derive from to hear that an effect description
// was reloaded because its file changed: an observer stays registered with the effect
// manager for its whole life.
#pragma once

#include <memory>

class Effect;

class EffectUpdateObserver
{
public:
    // Registers with the effect manager (made on first use).
    EffectUpdateObserver();
    // A copy is an observer of its own.
    EffectUpdateObserver(const EffectUpdateObserver&);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();

    // The reloaded effect, as the manager keeps it; it expires when the effect is
    // reloaded again or the manager goes.
    virtual void OnEffectUpdated(const std::weak_ptr<Effect>& effect) = 0;
};
