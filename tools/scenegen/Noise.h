// Deterministic noise for the procedural textures and shapes: a hash, tiling value noise and its
// fractal sum. The same seed always gives the same picture, so builds repeat byte for byte.
#pragma once

#include <cmath>
#include <cstdint>

namespace scenegen
{
inline uint32_t Hash(uint32_t x)
{
    x ^= x >> 16; x *= 0x7feb352dU; x ^= x >> 15; x *= 0x846ca68bU; x ^= x >> 16;
    return x;
}
inline uint32_t Hash(int x, int y, uint32_t seed)
{
    return Hash(uint32_t(x) * 0x9E3779B1U ^ Hash(uint32_t(y) * 0x85EBCA77U ^ seed));
}
inline float Random01(int x, int y, uint32_t seed) { return (Hash(x, y, seed) & 0xFFFFFF) / float(0xFFFFFF); }

// Value noise in 0..1 with a period of `period` cells in x and y (0: no tiling).
inline float ValueNoise(float x, float y, uint32_t seed, int period = 0)
{
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto cell = [&](int cx, int cy) {
        if (period > 0)
        {
            cx = ((cx % period) + period) % period;
            cy = ((cy % period) + period) % period;
        }
        return Random01(cx, cy, seed);
    };
    const float a = cell(x0, y0), b = cell(x0 + 1, y0), c = cell(x0, y0 + 1), d = cell(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Fractal sum of octaves, 0..1; with a period the sum tiles too (each octave doubles it).
inline float Fbm(float x, float y, uint32_t seed, int octaves, int period = 0)
{
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += ValueNoise(x, y, seed + uint32_t(i) * 1013, period) * amplitude;
        total += amplitude;
        x *= 2;
        y *= 2;
        period *= 2;
        amplitude *= 0.5f;
    }
    return sum / total;
}
}
