// Measures that stand in for listening: levels (peak, loudness, clipping, offset, silent stretches,
// how a sound starts and ends), how a loop's end joins its start, and how many loading steps the
// scene player's reader makes of an Ogg Vorbis sound.
#pragma once

#include "Sound.h"

#include <string>
#include <vector>

namespace scenesounds
{
struct Levels
{
    double peakDb = -200;           // highest sample, dB below full scale
    double rmsDb = -200;            // loudness of the whole sound
    double offset = 0;              // largest mean of a channel
    size_t clipped = 0;             // samples at full scale
    double longestQuiet = 0;        // seconds of the longest run of 50 ms windows below -60 dB
    double leadIn = 0;              // seconds until the first sample above -40 dB
    double trailingQuiet = 0;       // seconds after the last sample above -40 dB
    double headDb = -200;           // the first frame: a sound that starts loud starts with a click
    double tailDb = -200;           // loudness of the last 10 ms
};

// How the last frame of a loop runs into its first one, against the same measures over the whole
// sound: a click is a step that the sound itself hardly ever makes, or a burst of the highest
// frequencies (the second difference) in the few milliseconds round the join that no other stretch
// of the sound as short has.
struct Join
{
    double stepRatio = 0;           // step across the join / 99.9th percentile of the sound's steps
    double burstRatio = 0;          // second-difference energy of 2 ms round the join / the 99th
                                    // percentile of the sound's 2 ms stretches
    double levelStepDb = 0;         // loudness of the last 100 ms against the first 100 ms
};

Levels MeasureLevels(const Sound& sound);
Join MeasureJoin(const Sound& sound);

// What the player's Ogg reader does at load time: requests of 100000 bytes, each filled with
// decoder calls of at most 4096 bytes until half of it is there; one loading step per request.
struct LoadingSteps
{
    unsigned long long bytes = 0;   // the decoded size, 16-bit samples
    unsigned steps = 0;
};
bool CountLoadingSteps(const std::string& path, LoadingSteps& result, std::string& error);

// How a sound is used, and what each use asks of it.
enum class Use
{
    Loop,       // played round and round
    Once,       // one-shot, started at an animation frame or at random
    Repeat,     // played a few times in a row
    Music,      // the looped music stream
};
bool ParseUse(const std::string& text, Use& use);

struct Limits
{
    int channels = 0, rate = 0;     // 0: any
    double maxLeadIn = 0.05;        // seconds before the sound is heard
    double shortest = 0, longest = 1e9;
};
// Every rule the sound breaks, in words; empty when it passes.
std::vector<std::string> Problems(const Sound& sound, Use use, const Limits& limits, const Levels& levels,
                                  const Join& join);
}
