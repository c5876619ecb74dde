// The length of a standard MIDI file as it plays, from its last event and its tempo changes: the
// sound font's renderer lets notes ring on past it, and the pieces are cut to their written length.
#pragma once

#include <string>

namespace scenesounds
{
// Seconds from the start to the last event of any track; false with a reason for a file that is
// not a well-formed MIDI file with a tick-based time division.
bool MidiSeconds(const std::string& path, double& seconds, std::string& error);
}
