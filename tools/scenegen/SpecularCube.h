// The specular materials' cube map "Specular.dds": the sky, blurred, on Direct3D's cube faces
// with the cube's +Y as the world's up, the way the stone-and-wood shaders look it up (they hand
// the cube the world direction with y and z swapped).
#pragma once

#include "Image.h"
#include "Math.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace scenegen
{
// The colour seen along a world direction (z up).
using SkySampler = std::function<void(const Vec3& direction, float rgba[4])>;

// Faces +X, -X, +Y, -Y, +Z, -Z of size x size texels; each texel the mean of (2 taps + 1)^2
// samples round its direction.
void SpecularCubeFaces(const SkySampler& sky, int size, int blurTaps, Image faces[6]);
std::vector<uint8_t> SpecularCubeDds(const SkySampler& sky, int size, int blurTaps);
}
