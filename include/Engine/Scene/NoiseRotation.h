// Rocks an object about its own origin and axes by three channels of noise (radians),
// turning about Y, then X, then Z; the application gives every ship and boat one.
#pragma once

#include <Engine/Scene/NoiseCoord.h>
#include <Engine/Scene/ObjectModifier.h>

class CNoiseRotation : public ObjectModifier, public CNoiseCoord
{
public:
    CNoiseRotation() = default;

    void Apply(Object* pObject) override;
    std::string GetName() override { return "NoiseRotation"; }
};
