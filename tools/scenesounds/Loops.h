// Loops that play round without a click: the end of a loop runs on into its start as the source
// ran on past the cut. Sounds made by the synthesis are circular by construction and need neither.
#pragma once

#include "Sound.h"

#include <vector>

namespace scenesounds
{
// A loop of `length` frames from a continuous source (wind, a crowd): the `fade` frames that
// follow the cut are faded into the start with equal power, so the start continues what the end
// played. The source needs `length` + `fade` frames.
Sound CrossfadeLoop(const Sound& source, size_t length, size_t fade);

// The pieces one after the other, each running into the next over `fade` frames with equal power
// (for one long bed from several recordings of the same place). All need the same format.
Sound Chain(const std::vector<Sound>& pieces, size_t fade);

// A loop of `length` frames from a source of separate events that starts and ends quietly (waves):
// everything after the cut is added onto the start, so no event is cut off or faded.
Sound WrapLoop(const Sound& source, size_t length);
}
