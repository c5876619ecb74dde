// Results the engine defines in single precision (sound volumes and positions, unit motion and
// paths, pixel values and level counts) pass through SingleFloat: the x87 unit keeps more bits
// between operations, and a value stored to memory as a float drops them, so every build
// computes the same numbers.
#pragma once

inline float SingleFloat(float value)
{
    volatile float stored = value;
    return stored;
}
