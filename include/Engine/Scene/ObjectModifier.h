// A per-frame animation step that belongs to one object (noise rocking, steady rotation,
// skinning): the object's hierarchy walk calls Apply after composing the object's world
// matrix and before composing its children. Objects keep plain pointers to their
// modifiers and never free them; whoever makes a modifier destroys it through its own class.
#pragma once

#include <string>

class Object;

class ObjectModifier
{
public:
    virtual void Apply(Object* pObject) = 0;
    virtual std::string GetName() { return "Undefined"; }

protected:
    // Not virtual by design, and protected so that no one deletes a modifier through
    // this base.
    ~ObjectModifier() = default;
};
