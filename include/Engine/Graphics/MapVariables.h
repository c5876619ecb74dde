// The tie between one texture map of a material and the technique variables that read it:
// for a map named X, X (the texture), X "TexCoordIndex", X "TransformMatrix", X
// "TransformFlags", X "AddressU" and X "AddressV", each bound only when the technique
// declares it. Names are resolved once, at binding; a refresh is a few typed stores.
#pragma once

#include <Engine/Graphics/EffectVariable.h>

#include <windows.h>

#include <string>

class Map;
class Technique;

class MapVariables
{
public:
    enum Slot
    {
        TEXTURE = 0,
        TEX_COORD_INDEX = 1,
        TRANSFORM_MATRIX = 2,
        TRANSFORM_FLAGS = 3,
        ADDRESS_U = 4,
        ADDRESS_V = 5,
        SLOT_COUNT = 6,
    };

    // Binds the variables of name the technique declares; no variable is created.
    void Bind(Technique& technique, const std::string& name);
    // Writes the bound variables from the map. A static map is written only when it changed or
    // when forced; an animated one (frames and a rate, or a fixed frame) every time.
    void Refresh(Map& map, bool force);
    // Bit i set while slot i is bound.
    BYTE GetBoundFlags() const { return m_BoundFlags; }
    // Empties every binding.
    void Clear();

private:
    BYTE m_BoundFlags = 0;
    // Held, not borrowed: a technique assigned over keeps no variable of ours alive otherwise.
    EffectVariablePtr m_pVariables[SLOT_COUNT];
};
