// The engine's angle constants in single precision, each value under one name. Degrees become
// radians by two factors that differ in the last bit on purpose: the tuning variables (and the
// fog controller's angles) use the float nearest pi / 180, the scripts' unit and object rotations
// the float just above it.
#pragma once

constexpr float PI = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;
constexpr float TWO_PI = 6.2831855f;

// Degrees of the tuning variables to radians: the float nearest pi / 180.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// Degrees of the unit and object scripts to radians: the float just above pi / 180.
constexpr float SCRIPT_DEGREES_TO_RADIANS = 0.017453294f;
constexpr float RADIANS_TO_DEGREES = 57.295776f;
