// The test sounds embedded in the sound test programs (tools/soundgen): the samples of a wave
// fixture. Their bytes as resources and as files come from TestFiles.h.
#pragma once

#include "TestFiles.h"

#include <windows.h>

#include <string>
#include <vector>

namespace SoundFixtures
{
// The bytes of a wave fixture's "data" chunk (the fixtures put it right after a 16-byte
// "fmt " chunk).
inline std::vector<BYTE> WaveData(const char* name)
{
    const std::vector<BYTE> file = ResourceBytes(name);
    return file.size() > 44 ? std::vector<BYTE>(file.begin() + 44, file.end()) : std::vector<BYTE>();
}
}
