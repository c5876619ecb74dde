/*
 * Checks a clock that runs on its parent's time: it shows its own base plus the parent's progress
 * since then times the speed, so reading it twice without a move of the parent gives the same
 * time. A fake parent with settable times makes the sums exact; the last test uses the global
 * clock instead.
 */
#include <Engine/Utils/LocalTimer.h>

#include "ClockTestSupport.h"

#include <gtest/gtest.h>

TEST(LocalTimer, AdvancesByTheParentsProgressTimesItsSpeed)
{
    CFakeTimer parent;
    parent.m_dTime = 20;
    CLocalTimer clock(2, 0, &parent);
    EXPECT_EQ(0, clock.GetTime());
    parent.m_dTime = 21.5;
    EXPECT_EQ(3, clock.GetTime());
    EXPECT_EQ(3, clock.GetTime());
    parent.m_dTime = 22;
    EXPECT_EQ(4, clock.GetTime());
    EXPECT_EQ(2, clock.GetSpeed());
}

TEST(LocalTimer, StartsAtTheGivenTime)
{
    CFakeTimer parent;
    parent.m_dTime = 7;
    CLocalTimer clock(1, 3.5f, &parent);
    EXPECT_EQ(3.5, clock.GetTime());
    parent.m_dTime = 8;
    EXPECT_EQ(4.5, clock.GetTime());
}

TEST(LocalTimer, SetTimeHoldsUntilTheParentMoves)
{
    CFakeTimer parent;
    CLocalTimer clock(2, 0, &parent);
    parent.m_dTime = 5;
    // The new time replaces the 5 * 2 reached so far, and the next quarter second of the parent
    // adds 0.5.
    clock.SetTime(10);
    EXPECT_EQ(10, clock.GetTime());
    EXPECT_EQ(10, clock.GetTime());
    parent.m_dTime = 5.25;
    EXPECT_EQ(10.5, clock.GetTime());
}

TEST(LocalTimer, SpeedChangeKeepsTheTimeReachedAtTheOldSpeed)
{
    CFakeTimer parent;
    CLocalTimer clock(1, 0, &parent);
    EXPECT_EQ(0, clock.GetTime());
    parent.m_dTime = 5;
    clock.SetSpeed(0);
    EXPECT_EQ(5, clock.GetTime());
    parent.m_dTime = 9;
    EXPECT_EQ(5, clock.GetTime());
    // A negative speed runs backwards from the time held: 5 + (10 - 9) * -1 = 4.
    clock.SetSpeed(-1);
    parent.m_dTime = 10;
    EXPECT_EQ(4, clock.GetTime());
}

TEST(LocalTimer, FrameTimesAreTheParentsTimesTheSpeed)
{
    CFakeTimer parent;
    parent.m_dElapsed = 0.04;
    parent.m_dAverage = 0.05;
    CLocalTimer clock(0.5f, 0, &parent);
    EXPECT_EQ(0.02, clock.GetElapsedTime());
    EXPECT_EQ(0.025, clock.GetAverageFrameTime());
}

TEST(LocalTimer, FollowsItsParentsPausesWithoutPassingItsOwnOn)
{
    CFakeTimer parent;
    CLocalTimer clock(1, 0, &parent);
    clock.Update();
    clock.Pause();
    clock.Resume();
    clock.SetElapsedTime(9);
    EXPECT_EQ(0, parent.m_nUpdates + parent.m_nPauses + parent.m_nResumes);
    EXPECT_EQ(0, parent.m_dElapsed);
    parent.m_dTime = 2;
    EXPECT_EQ(2, clock.GetTime());
}

TEST(LocalTimer, CopyCarriesTimeBaseAndParent)
{
    CFakeTimer parent;
    CLocalTimer clock(3, 1, &parent);
    parent.m_dTime = 1;
    CLocalTimer copy = clock;
    parent.m_dTime = 2;
    // 1 + 2 * 3 = 7 in both, as the copy goes on following the same parent.
    EXPECT_EQ(7, copy.GetTime());
    EXPECT_EQ(7, clock.GetTime());
}

TEST(LocalTimer, DefaultsToSpeedOneFromZeroOnTheGlobalClock)
{
    CDebugTimerModeGuard guard(1);
    CTimer* pGlobal = SetDebugClock(100);
    CLocalTimer clock;
    EXPECT_EQ(1, clock.GetSpeed());
    EXPECT_EQ(0, clock.GetTime());
    pGlobal->Update();
    // The local clock started at 0 when the global one stood at 100.
    EXPECT_EQ(pGlobal->GetTime() - 100, clock.GetTime());
    EXPECT_EQ(pGlobal->GetElapsedTime(), clock.GetElapsedTime());
}
