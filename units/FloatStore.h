// The x87 unit keeps intermediate results wider than a float. Path queries whose edges
// are defined in single precision (the sampled length, the arc's end angle) store the
// value through StoreFloat first, so that every build compares the same numbers.
#pragma once

inline float StoreFloat(float value)
{
    volatile float stored = value;
    return stored;
}
