#include <Engine/Scene/NoiseCoord.h>

#include <Engine/Utils/Noise.h>

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);
}

TEST(NoiseCoord, ChannelsAreEnabledByTheirStrength)
{
    SetClock(10);
    CNoiseCoord noise;
    noise.SetStartOffsets(3.5f, -2, 7);
    noise.SetStrength(0.1f, 0.2f, 0);
    EXPECT_TRUE(noise.IsEnabled(0));
    EXPECT_TRUE(noise.IsEnabled(1));
    EXPECT_FALSE(noise.IsEnabled(2));

    SetClock(10.25f);
    const D3DXVECTOR3 value = noise.Evaluate();
    // Each channel walks along its own axis of the noise space, from its start offset.
    EXPECT_FLOAT_EQ(PerlinNoise(0, 0, 0.25f + 3.5f) * 0.1f, value.x);
    EXPECT_FLOAT_EQ(PerlinNoise(0, 0.25f - 2, 0) * 0.2f, value.y);
    EXPECT_EQ(0, value.z);
    EXPECT_NE(0, value.x);

    // The offsets were taken at the first evaluation; later ones do nothing.
    noise.SetStartOffsets(100, 100, 100);
    SetClock(10.5f);
    EXPECT_FLOAT_EQ(PerlinNoise(0, 0, 0.5f + 3.5f) * 0.1f, noise.Evaluate().x);

    // A strength of 0 keeps the channel enabled, giving 0; tiny strengths do not enable.
    noise.SetStrength(0, 0.2f, 1e-7f);
    EXPECT_TRUE(noise.IsEnabled(0));
    EXPECT_FALSE(noise.IsEnabled(2));
    EXPECT_EQ(0, noise.Evaluate().x);
    noise.SetStrength(0, 0, -0.3f);
    EXPECT_TRUE(noise.IsEnabled(2));
}

TEST(NoiseCoord, FrequenciesAreClockSpeedsAndOffsetsSetChannelsApart)
{
    SetClock(20);
    CNoiseCoord fast, other;
    fast.SetFrequencies(2, 0.5f, 4);
    fast.SetStrength(1, 1, 1);
    other.SetFrequencies(2, 0.5f, 4);
    other.SetStrength(1, 1, 1);
    other.SetStartOffsets(10, 10, 10);
    SetClock(20.25f);
    const D3DXVECTOR3 a = fast.Evaluate();
    EXPECT_FLOAT_EQ(PerlinNoise(0, 0, 0.5f), a.x);
    EXPECT_FLOAT_EQ(PerlinNoise(0, 0.125f, 0), a.y);
    EXPECT_FLOAT_EQ(PerlinNoise(1.0f, 0, 0), a.z);
    const D3DXVECTOR3 b = other.Evaluate();
    EXPECT_NE(a.x, b.x);
    EXPECT_NE(a.y, b.y);
}
