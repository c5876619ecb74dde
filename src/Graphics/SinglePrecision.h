// The x87 unit keeps intermediate results wider than a float. Where a result is
// defined as a single-precision one (pixel values, level counts, size rules), it is
// stored through Single first, so the program computes the same on every build.
#pragma once

#include <cmath>
#include <cstdint>

inline float Single(float value)
{
    volatile float stored = value;
    return stored;
}

// Truncation toward zero that stays defined for any float: values beyond the 64-bit
// range and NaN give 0. Callers keep only the low bits they need.
inline int64_t TruncateToInteger(float value)
{
    return std::fabs(value) < 9.0e18f ? static_cast<int64_t>(value) : 0;
}
