#include <Engine/Utils/MultimediaTimer.h>

#include "ClockTestSupport.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdint>

// In debug-clock mode the millisecond count is the global clock's, which the
// tests set; real-time behaviour is checked against counter readings around it.
class MultimediaTimerTest : public ::testing::Test
{
protected:
    CDebugTimerModeGuard m_Guard{1};
};

TEST_F(MultimediaTimerTest, SpeedTwoReadsOneSecondMoreAfterHalfASecond)
{
    SetDebugClock(10);
    CMultimediaTimer timer;
    timer.SetSpeed(2);
    const double before = timer.GetTime();
    SetDebugClock(10.5f);
    EXPECT_NEAR(1.0, timer.GetTime() - before, 1e-9);
}

TEST_F(MultimediaTimerTest, NewSpeedAppliesFromTheLastRestart)
{
    SetDebugClock(0);
    CMultimediaTimer timer;
    SetDebugClock(1);
    EXPECT_NEAR(1.0, timer.GetTime(), 1e-9);
    timer.SetSpeed(2);
    // The second since construction is counted again at the new speed.
    EXPECT_NEAR(2.0, timer.GetTime(), 1e-6);
    SetDebugClock(1.5f);
    EXPECT_NEAR(3.0, timer.GetTime(), 1e-6);
    // SetSpeed restarted the count at 1 s: the next change reaches back only to there.
    SetDebugClock(2);
    timer.SetSpeed(3);
    EXPECT_NEAR(2.0 + 3 * 1.0, timer.GetTime(), 1e-6);
    EXPECT_EQ(0, timer.GetSpeed());
}

TEST_F(MultimediaTimerTest, SetTimeRestartsAtTheGivenTime)
{
    SetDebugClock(3);
    CMultimediaTimer timer;
    SetDebugClock(4);
    timer.SetTime(5);
    EXPECT_EQ(5, timer.GetTime());
    SetDebugClock(4.25f);
    EXPECT_NEAR(5.25, timer.GetTime(), 1e-9);
}

TEST_F(MultimediaTimerTest, CountIsTruncatedToWholeMilliseconds)
{
    SetDebugClock(0);
    CMultimediaTimer timer;
    const struct
    {
        float global;
        double expected;
    } cases[] = {{0.0009f, 0.0}, {0.9999f, 0.999}, {1.2345f, 1.234}, {2.0f, 2.0}};
    for (const auto& c : cases)
    {
        SetDebugClock(c.global);
        EXPECT_NEAR(c.expected, timer.GetTime(), 1e-12) << c.global;
    }
}

TEST_F(MultimediaTimerTest, SignedDifferenceSurvivesTheCountWrapping)
{
    // At -1 s the 32-bit count is just below its wrap; at +1 s it is past it.
    SetDebugClock(-1);
    CMultimediaTimer timer;
    SetDebugClock(1);
    EXPECT_NEAR(2.0, timer.GetTime(), 1e-9);
}

TEST(MultimediaTimer, RealCountStaysWithinTheReadingsAroundIt)
{
    CDebugTimerModeGuard guard(0);
    EXPECT_GE(CMultimediaTimer::GetMinimumPeriod(), 1u);
    const DWORD beforeStart = timeGetTime();
    CMultimediaTimer timer;
    const DWORD afterStart = timeGetTime();
    const DWORD beforeRead = timeGetTime();
    const double time = timer.GetTime();
    const DWORD afterRead = timeGetTime();
    EXPECT_GE(time, static_cast<int32_t>(beforeRead - afterStart) * 0.001 - 1e-9);
    EXPECT_LE(time, static_cast<int32_t>(afterRead - beforeStart) * 0.001 + 1e-9);
}
