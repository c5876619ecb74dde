/*
 * Connects one texture map to the technique variables named after it. Bind looks up a variable per
 * slot and notes the hits as bits, Refresh writes the map's values to the slots whose bit is set,
 * and Clear drops both.
 */
#include <Engine/Graphics/MapVariables.h>

#include <Engine/Graphics/TexMap.h>
#include <Engine/Graphics/Technique.h>

namespace
{
// Indexed by slot, so the order must match the slot constants that Refresh uses.
const char* const SUFFIXES[MapVariables::SLOT_COUNT] = {
    "", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU", "AddressV",
};
}

void MapVariables::Bind(Technique& technique, const std::string& name)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const std::string variable = name + SUFFIXES[slot];
        const BYTE bit = static_cast<BYTE>(1u << slot);
        if (technique.GetVariables().count(variable) != 0)
        {
            // Slot 2 sets bit 4. On a miss only the bit is cleared, so the bit and not the pointer
            // tells whether a slot may be used.
            m_BoundFlags |= bit;
            m_pVariables[slot] = technique.GetVariable(variable);
        }
        else
            m_BoundFlags &= static_cast<BYTE>(~bit);
    }
}

// TakeChanged stands first in the test so that it is called on a forced refresh too.
void MapVariables::Refresh(Map& map, bool force)
{
    // Every write of an animated map; a static one only when something about it changed.
    if (!map.TakeChanged() && !force)
        return;
    if (m_BoundFlags & (1u << TEXTURE))
        m_pVariables[TEXTURE]->SetTexture(map.GetTexture());
    if (m_BoundFlags & (1u << TEX_COORD_INDEX))
        m_pVariables[TEX_COORD_INDEX]->SetDWORD(map.GetTexCoordIndex());
    if (m_BoundFlags & (1u << TRANSFORM_MATRIX))
        m_pVariables[TRANSFORM_MATRIX]->SetMatrix(*map.GetTransformMatrix());
    if (m_BoundFlags & (1u << TRANSFORM_FLAGS))
        m_pVariables[TRANSFORM_FLAGS]->SetDWORD(map.GetTransformFlags());
    if (m_BoundFlags & (1u << ADDRESS_U))
        m_pVariables[ADDRESS_U]->SetDWORD(map.GetAddressU());
    if (m_BoundFlags & (1u << ADDRESS_V))
        m_pVariables[ADDRESS_V]->SetDWORD(map.GetAddressV());
}

void MapVariables::Clear()
{
    m_BoundFlags = 0;
    for (EffectVariablePtr& variable : m_pVariables)
        variable.reset();
}
