/*
 * Checks a clock that adds up the steps of a time source, scaled by a speed and stopped by a
 * pause. The clock takes its source as a template argument. Most tests give it CSteppedSource and
 * set the time by hand before each Update, so results can be compared exactly. Further tests run
 * both real sources on the debug clock and, last, compare real time with the performance counter.
 */
#include <Engine/Utils/GlobalRealTimer.h>

#include "ClockTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
// A source whose time the test sets: the clock's arithmetic without real time.
class CSteppedSource : public CTimer
{
public:
    double GetTime() override { return s_dNow; }
    // Static because the clock takes the source as a type, so a test has no instance to set.
    static double s_dNow;
};
double CSteppedSource::s_dNow = 0;

class GlobalRealTimerTest : public ::testing::Test
{
protected:
    // The static time survives from test to test and must be set back before the clock is built. A
    // start other than 0 shows whether the clock measures from its construction.
    GlobalRealTimerTest() { CSteppedSource::s_dNow = 50; }
};
}

TEST_F(GlobalRealTimerTest, StartsAtZeroFromTheSourceTimeAtConstruction)
{
    CGlobalRealTimer<CSteppedSource> clock;
    EXPECT_EQ(0, clock.GetTime());
    EXPECT_EQ(0, clock.GetElapsedTime());
    EXPECT_EQ(1, clock.GetSpeed());
    EXPECT_EQ(0, clock.GetAverageFrameTime());
    CSteppedSource::s_dNow = 50.25;
    clock.Update();
    EXPECT_EQ(0.25, clock.GetTime());
    EXPECT_EQ(0.25, clock.GetElapsedTime());
}

TEST_F(GlobalRealTimerTest, UpdateAddsTheSourceStepTimesTheSpeed)
{
    CGlobalRealTimer<CSteppedSource> clock;
    clock.SetSpeed(2);
    EXPECT_EQ(2, clock.GetSpeed());
    CSteppedSource::s_dNow = 51;
    clock.Update();
    EXPECT_EQ(2, clock.GetElapsedTime());
    CSteppedSource::s_dNow = 51.5;
    clock.Update();
    // The step of 0.5 counts double at speed 2, which brings the total to 2 + 1 = 3.
    EXPECT_EQ(1, clock.GetElapsedTime());
    EXPECT_EQ(3, clock.GetTime());
    // Reading does not advance the clock; only Update does.
    CSteppedSource::s_dNow = 60;
    EXPECT_EQ(3, clock.GetTime());
}

TEST_F(GlobalRealTimerTest, PausedIntervalNeverReachesTheTime)
{
    CGlobalRealTimer<CSteppedSource> clock;
    CSteppedSource::s_dNow = 51;
    clock.Update();
    clock.Pause();
    // Pausing clears the step at once, without waiting for the next Update.
    EXPECT_EQ(0, clock.GetElapsedTime());
    CSteppedSource::s_dNow = 70;
    clock.Update();
    EXPECT_EQ(1, clock.GetTime());
    EXPECT_EQ(0, clock.GetElapsedTime());
    clock.Resume();
    CSteppedSource::s_dNow = 70.5;
    // Only the 0.5 since Resume joins the 1 from before the pause; the 19 in between are lost.
    clock.Update();
    EXPECT_EQ(1.5, clock.GetTime());
    EXPECT_EQ(0.5, clock.GetElapsedTime());
}

TEST_F(GlobalRealTimerTest, SetTimeRestartsMeasuringButKeepsThePause)
{
    CGlobalRealTimer<CSteppedSource> clock;
    CSteppedSource::s_dNow = 53;
    clock.Update();
    clock.Pause();
    // Setting the time while paused must not start the clock: the step to 54 below is still
    // ignored.
    clock.SetTime(10);
    EXPECT_EQ(10, clock.GetTime());
    EXPECT_EQ(0, clock.GetElapsedTime());
    EXPECT_EQ(0, clock.GetAverageFrameTime());
    CSteppedSource::s_dNow = 54;
    clock.Update();
    EXPECT_EQ(10, clock.GetTime());
    clock.Resume();
    CSteppedSource::s_dNow = 54.25;
    clock.Update();
    EXPECT_EQ(10.25, clock.GetTime());
}

TEST_F(GlobalRealTimerTest, SetTimeMeasuresFromTheSourceTimeNow)
{
    CGlobalRealTimer<CSteppedSource> clock;
    CSteppedSource::s_dNow = 80;
    // The clock was built at 50, so without a fresh start the next Update would add 30.5 instead
    // of 0.5.
    clock.SetTime(0);
    CSteppedSource::s_dNow = 80.5;
    clock.Update();
    EXPECT_EQ(0.5, clock.GetTime());
}

TEST_F(GlobalRealTimerTest, AverageFrameTimeCountsFramesSinceTheLastRestart)
{
    CGlobalRealTimer<CSteppedSource> clock;
    clock.SetTime(4);
    const double steps[] = {0.5, 0.25, 0.75, 0.5};
    for (double step : steps)
    {
        CSteppedSource::s_dNow += step;
        clock.Update();
    }
    EXPECT_EQ(6, clock.GetTime());
    // The four steps add up to 2, and 2 / 4 = 0.5. The 4 set at the start is left out, or the
    // result would be 1.5.
    EXPECT_EQ(0.5, clock.GetAverageFrameTime());
}

TEST_F(GlobalRealTimerTest, ElapsedTimeCanBeOverwritten)
{
    CGlobalRealTimer<CSteppedSource> clock;
    // Replaces only the reported step; the total time is not touched.
    clock.SetElapsedTime(0.1f);
    EXPECT_EQ(static_cast<double>(0.1f), clock.GetElapsedTime());
    EXPECT_EQ(0, clock.GetTime());
}

// Both real sources, driven by the debug clock so that their time is known.
template <class TSource>
class GlobalRealTimerSourceTest : public ::testing::Test {};
using Sources = ::testing::Types<CQueryPerformanceTimer, CMultimediaTimer>;
TYPED_TEST_SUITE(GlobalRealTimerSourceTest, Sources);

TYPED_TEST(GlobalRealTimerSourceTest, FollowsItsSourceInMilliseconds)
{
    CDebugTimerModeGuard guard(1);
    SetDebugClock(2);
    CGlobalRealTimer<TypeParam> clock;
    SetDebugClock(2.75f);
    clock.Update();
    EXPECT_NEAR(0.75, clock.GetTime(), 1e-9);
    clock.Pause();
    SetDebugClock(10);
    // No Update runs between Pause and Resume, so Resume itself has to drop the stretch from 2.75
    // to 10. The total is 0.75 + 0.5 = 1.25.
    clock.Resume();
    SetDebugClock(10.5f);
    clock.Update();
    EXPECT_NEAR(1.25, clock.GetTime(), 1e-9);
}

TEST(GlobalRealTimer, RealTimeStaysWithinTheCounterReadingsAroundIt)
{
    CDebugTimerModeGuard guard(0);
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    // Read before the clock is built and again after its Update, so the two readings enclose all
    // the clock can have measured. The 1e-9 allows for rounding.
    QueryPerformanceCounter(&before);
    CGlobalRealTimer<CQueryPerformanceTimer> clock;
    clock.Update();
    QueryPerformanceCounter(&after);
    const double bound = static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart;
    EXPECT_GE(clock.GetTime(), 0);
    EXPECT_LE(clock.GetTime(), bound + 1e-9);
    // After a single Update from zero, the total is exactly that one step.
    EXPECT_EQ(clock.GetTime(), clock.GetElapsedTime());
}
