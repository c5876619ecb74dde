/*
 * Checks a timer that reports seconds, first against a debug clock set by hand, then against the
 * real performance counter. The debug-clock tests set the clock, build the timer, move the clock
 * and compare. The clock has to be set before the timer is built, since time counts from
 * construction.
 */
#include <Engine/Utils/QueryPerformanceTimer.h>

#include "ClockTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

class QueryPerformanceTimerTest : public ::testing::Test
{
protected:
    CDebugTimerModeGuard m_Guard{1};
};

TEST_F(QueryPerformanceTimerTest, CountsMillisecondsOfTheDebugClock)
{
    SetDebugClock(2);
    CQueryPerformanceTimer timer;
    EXPECT_EQ(0, timer.GetTime());
    SetDebugClock(3.25f);
    EXPECT_NEAR(1.25, timer.GetTime(), 1e-12);
    // Counts are whole milliseconds, truncated.
    SetDebugClock(3.2509f);
    // 3.2509 s truncates to 3250 counts; less the 2000 at the start, that is still 1.25 s.
    EXPECT_NEAR(1.25, timer.GetTime(), 1e-12);
}

TEST_F(QueryPerformanceTimerTest, SetTimeRestartsAtTheGivenTime)
{
    SetDebugClock(1);
    CQueryPerformanceTimer timer;
    SetDebugClock(9);
    timer.SetTime(7);
    EXPECT_EQ(7, timer.GetTime());
    SetDebugClock(9.5f);
    EXPECT_NEAR(7.5, timer.GetTime(), 1e-12);
}

TEST_F(QueryPerformanceTimerTest, HasNoSpeed)
{
    SetDebugClock(0);
    CQueryPerformanceTimer timer;
    timer.SetSpeed(3);
    SetDebugClock(2);
    EXPECT_NEAR(2, timer.GetTime(), 1e-12);
    EXPECT_EQ(0, timer.GetSpeed());
}

TEST(QueryPerformanceTimer, RealTimeStaysWithinTheCounterReadingsAroundIt)
{
    CDebugTimerModeGuard guard(0);
    LARGE_INTEGER frequency, beforeStart, afterStart, beforeRead, afterRead;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&beforeStart);
    CQueryPerformanceTimer timer;
    QueryPerformanceCounter(&afterStart);
    QueryPerformanceCounter(&beforeRead);
    const double time = timer.GetTime();
    QueryPerformanceCounter(&afterRead);
    const double seconds = 1.0 / frequency.QuadPart;
    // The timer started between the first two counter values and was read between the last two, so
    // the inner span bounds its time from below and the outer span from above.
    EXPECT_GE(time, (beforeRead.QuadPart - afterStart.QuadPart) * seconds - 1e-12);
    EXPECT_LE(time, (afterRead.QuadPart - beforeStart.QuadPart) * seconds + 1e-12);

    timer.SetTime(100);
    EXPECT_GE(timer.GetTime(), 100);
    EXPECT_LT(timer.GetTime(), 100 + 3600);
}
