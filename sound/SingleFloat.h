// The sound maths is specified in single precision; the x87 unit keeps more bits between
// operations unless a value passes through memory as a float.
#pragma once

inline float SingleFloat(float value)
{
    volatile float stored = value;
    return stored;
}
