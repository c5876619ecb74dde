// Props the source package lacks, made for the unit figures: the minstrels' instruments, in the
// source's space and units (y up, a figure about 4.3 tall), to hang on a figure's prop point.
#pragma once

#include "Textures.h"
#include "UnitFigure.h"

#include <cstdint>

namespace scenegen
{
// A lute slung across the back: a pear-shaped bowl, a flat soundboard with its rose, the neck and
// the pegbox bent back. `length` is the whole instrument; the neck points up and to one side.
MadePart SlungLute(const std::string& attachPoint, float length, float depth, Tint wood, uint32_t seed);
}
