// The sounds no freely licensed recording gives: a donkey's bray (inhaled "hee" and exhaled
// "haw" in turn, from a harmonic voice through vowel-like resonances, with breath noise and a rough
// exhale) and the creaking of a moored ship (the stick and slip of timbers, ropes and the mast
// ringing their resonances, over water lapping at the hull). Both come from a seed, so every build
// makes the same samples.
#pragma once

#include "Sound.h"

#include <cstdint>

namespace scenesounds
{
// Bray 1 is the longer call of four "hee-haw"s, bray 2 a higher, shorter one of three.
// Mono, starting within a few milliseconds and ending in silence.
Sound Bray(int variant, int rate);

// A loop of `seconds` that plays round seamlessly: events that run past the end continue at the
// start, and the ship's roll divides the loop into whole periods.
Sound Creaks(double seconds, uint32_t seed, int rate);
}
