// The source assets' animation files (PSA, version 1): the model-space state of every bone at
// each frame, frames a fixed time apart (33.3 ms in the files used).
#pragma once

#include "Math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenegen
{
struct PsaClip
{
    std::string name;
    float frameLengthMs = 0;
    size_t boneCount = 0;
    std::vector<std::vector<RigidTransform>> frames;   // [frame][bone]
};

bool ReadPsa(const std::vector<uint8_t>& bytes, PsaClip& clip, std::string& error);
}
