/*
 * Drives a CAdjustableLocalTimer from a parent whose readings the test sets, so the expected times
 * are exact. The clock starts at zero whatever the parent reads, and a read adds the parent's
 * advance since the last one, times the speed in force.
 */
#include <Engine/Utils/AdjustableLocalTimer.h>

#include "ClockTestSupport.h"

#include <gtest/gtest.h>

TEST(AdjustableLocalTimer, StartsAtZeroWithSpeedOne)
{
    CFakeTimer parent;
    parent.m_dTime = 12;
    CAdjustableLocalTimer clock(&parent);
    EXPECT_EQ(0, clock.GetTime());
    EXPECT_EQ(1, clock.GetSpeed());
    parent.m_dTime = 13.5;
    EXPECT_EQ(1.5, clock.GetTime());
}

TEST(AdjustableLocalTimer, SpeedChangeAppliesBackToTheLastRead)
{
    CFakeTimer parent;
    CAdjustableLocalTimer clock(&parent);
    EXPECT_EQ(0, clock.GetTime());
    parent.m_dTime = 5;
    clock.SetSpeed(0);
    EXPECT_EQ(0, clock.GetTime());

    clock.SetSpeed(2);
    parent.m_dTime = 6;
    // The read above used up the parent's time to 5, so just the second from 5 to 6 counts, at
    // speed 2.
    EXPECT_EQ(2, clock.GetTime());
}

TEST(AdjustableLocalTimer, AddTimeMovesTheClock)
{
    CFakeTimer parent;
    CAdjustableLocalTimer clock(&parent);
    parent.m_dTime = 1;
    clock.AddTime(2.5f);
    EXPECT_EQ(3.5, clock.GetTime());
    clock.AddTime(-4);
    // 3.5 - 4 = -0.5: the clock is not held at zero.
    EXPECT_EQ(-0.5, clock.GetTime());
}

TEST(AdjustableLocalTimer, SetTimeHoldsUntilTheParentMoves)
{
    CFakeTimer parent;
    CAdjustableLocalTimer clock(&parent);
    parent.m_dTime = 4;
    clock.SetTime(10);
    EXPECT_EQ(10, clock.GetTime());
    parent.m_dTime = 4.5;
    EXPECT_EQ(10.5, clock.GetTime());
}

TEST(AdjustableLocalTimer, ElapsedFollowsTheParentButTheAverageIsZero)
{
    CFakeTimer parent;
    parent.m_dElapsed = 0.04;
    parent.m_dAverage = 0.05;
    CAdjustableLocalTimer clock(&parent);
    clock.SetSpeed(0.5f);
    EXPECT_EQ(0.02, clock.GetElapsedTime());
    EXPECT_EQ(0, clock.GetAverageFrameTime());
}
