/*
 * Pins the noise function to fixed reference values and to two properties that hold for any input:
 * zeros at whole coordinates and a period of 256 on each axis. The same table feeds the value and
 * the period tests.
 */
#include <Engine/Utils/Noise.h>

#include <gtest/gtest.h>

namespace
{
struct NoiseCase
{
    float x, y, z;
    float expected;
};

// Reference values of improved noise (Perlin 2002) worked out separately in
// 32-bit float arithmetic; the same program gives the published reference
// value 0.13691995878400012 at (3.14, 42, 7) in double precision.
const NoiseCase REFERENCE_CASES[] = {
    {0.5f, 0.5f, 0.5f, -0.25f},
    {0.25f, 0.75f, 0.1f, -0.0711143613f},
    {3.7f, -1.2f, 8.9f, 0.432076275f},
    {-0.3f, -0.6f, -0.9f, -0.4905774f},
    {255.5f, 256.25f, -256.75f, -0.412102699f},
    {100.125f, 0.5f, -3.5f, -0.307483673f},
    {12.34f, 56.78f, 90.12f, 0.0783423483f},
    {0, 0, 0.3f, 0.365232021f},
    {0, 1.7f, 0, 0.365231901f},
    {2.2f, 0, 0, -0.142080009f},
    {3.14f, 42, 7, 0.136920050f},
};
}

TEST(Noise, MatchesTheReferenceImplementation)
{
    for (const NoiseCase& c : REFERENCE_CASES)
        EXPECT_NEAR(c.expected, PerlinNoise(c.x, c.y, c.z), 2e-6f) << c.x << ", " << c.y << ", " << c.z;
}

TEST(Noise, IsZeroAtEveryLatticePoint)
{
    // At a whole coordinate the offset to the nearest corner is zero and so is its gradient
    // product, which makes exact comparison possible, also for negative numbers.
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-7, 0, 255}, {256, -256, 511}, {-1, -1, -1}, {40, 17, 99}};
    for (const auto& p : lattice)
        EXPECT_EQ(0.0f, PerlinNoise(p[0], p[1], p[2])) << p[0] << ", " << p[1] << ", " << p[2];
}

TEST(Noise, RepeatsEvery256Units)
{
    for (const NoiseCase& c : REFERENCE_CASES)
    {
        // The tolerance is wider here because adding 256 costs precision: floats near 259.7 lie
        // about 0.00003 apart.
        EXPECT_NEAR(PerlinNoise(c.x, c.y, c.z), PerlinNoise(c.x + 256, c.y, c.z), 1e-4f);
        EXPECT_NEAR(PerlinNoise(c.x, c.y, c.z), PerlinNoise(c.x, c.y - 512, c.z + 256), 1e-4f);
    }
}

TEST(Noise, InitialisingAgainKeepsTheValues)
{
    const float before = PerlinNoise(3.7f, -1.2f, 8.9f);
    InitPerlinNoise();
    EXPECT_FLOAT_EQ(before, PerlinNoise(3.7f, -1.2f, 8.9f));
}
