/*
 * Pins down a clock that moves by a fixed step on each Update instead of following real time,
 * which makes its readings predictable to the last digit. SetSpeed changes that step and SetTime
 * the reading, while Pause and Resume have no effect.
 */
#include <Engine/Utils/GlobalDebugTimer.h>

#include <gtest/gtest.h>

TEST(GlobalDebugTimer, DefaultStepIsOneHundredthAsAFloat)
{
    CGlobalDebugTimer clock;
    EXPECT_EQ(0, clock.GetTime());
    // The step is reported before the first update.
    EXPECT_EQ(0.009999999776482582, clock.GetElapsedTime());
    clock.Update();
    EXPECT_EQ(0.009999999776482582, clock.GetTime());
    for (int i = 1; i < 100; ++i)
        clock.Update();
    // Not 1: the float step falls short by 2.2e-8 over 100 frames.
    EXPECT_NEAR(0.9999999776482582, clock.GetTime(), 1e-12);
}

TEST(GlobalDebugTimer, PauseAndResumeChangeNothing)
{
    CGlobalDebugTimer clock;
    clock.Pause();
    clock.Update();
    clock.Update();
    EXPECT_EQ(2 * 0.009999999776482582, clock.GetTime());
    EXPECT_EQ(0.009999999776482582, clock.GetElapsedTime());
    clock.Resume();
    clock.Update();
    // Adding three times may round differently from multiplying by 3, hence the tolerance.
    EXPECT_NEAR(3 * 0.009999999776482582, clock.GetTime(), 1e-15);
}

TEST(GlobalDebugTimer, SpeedSetsTheStepOfTestingMode)
{
    CGlobalDebugTimer clock;
    clock.SetSpeed(0.04f);
    EXPECT_EQ(static_cast<double>(0.04f), clock.GetElapsedTime());
    // The interface's speed query keeps its 0.
    EXPECT_EQ(0, clock.GetSpeed());
    for (int i = 0; i < 25; ++i)
        clock.Update();
    EXPECT_NEAR(25 * static_cast<double>(0.04f), clock.GetTime(), 1e-12);
    // 0.04f lies slightly below 0.04, so 25 steps stop just short of 1.
    EXPECT_NE(1.0, clock.GetTime());
}

TEST(GlobalDebugTimer, SetTimeMovesTheClock)
{
    CGlobalDebugTimer clock;
    clock.Update();
    clock.SetTime(3600.5f);
    EXPECT_EQ(3600.5, clock.GetTime());
    clock.SetTime(0.1f);
    // The setter takes a float.
    EXPECT_EQ(static_cast<double>(0.1f), clock.GetTime());
    EXPECT_EQ(0, clock.GetAverageFrameTime());
}
