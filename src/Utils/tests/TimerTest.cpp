/*
 * Checks what the timer interface does by default and which clock the global accessor hands out. A
 * mode flag selects between a real and a debug singleton; both are made on demand, live side by
 * side, and are made anew after a release. Tests of the global clock begin with a guard that sets
 * the mode, because flag and singletons are shared by the whole process.
 */
#include <Engine/Utils/GlobalDebugTimer.h>
#include <Engine/Utils/GlobalRealTimer.h>
#include <Engine/Utils/Timer.h>

#include "ClockTestSupport.h"
#include "GlobalTimerFactory.h"

#include <gtest/gtest.h>

namespace
{
class CTimeOnlyClock : public CTimer
{
public:
    // The only override, so the other calls in the test reach the interface's own versions.
    double GetTime() override { return 42; }
};

BOOL WINAPI FrequencyFails(LARGE_INTEGER*)
{
    return FALSE;
}

BOOL WINAPI FrequencySucceeds(LARGE_INTEGER* pFrequency)
{
    pFrequency->QuadPart = 1000;
    return TRUE;
}
}

TEST(Timer, InterfaceDefaultsDoNothing)
{
    CTimeOnlyClock clock;
    clock.SetSpeed(3);
    clock.SetTime(7);
    clock.SetElapsedTime(2);
    clock.Update();
    clock.Pause();
    clock.Resume();
    EXPECT_EQ(0, clock.GetSpeed());
    EXPECT_EQ(0, clock.GetElapsedTime());
    EXPECT_EQ(0, clock.GetAverageFrameTime());
    EXPECT_EQ(42, clock.GetTime());
}

TEST(Timer, GlobalClockIsRealUntilTheDebugFlagIsSet)
{
    CDebugTimerModeGuard guard(0);
    EXPECT_EQ(0, IsDebugTimerMode());
    CTimer* pReal = GetGlobalTimer();
    ASSERT_NE(nullptr, pReal);
    // The cast to the concrete template shows which time source was chosen, which the CTimer
    // interface does not tell.
    EXPECT_NE(nullptr, dynamic_cast<CGlobalRealTimer<CQueryPerformanceTimer>*>(pReal));
    EXPECT_EQ(pReal, GetGlobalTimer());

    SetDebugTimerMode();
    EXPECT_EQ(1, IsDebugTimerMode());
    EXPECT_EQ(1, g_nDebugTimerMode);
    CTimer* pDebug = GetGlobalTimer();
    EXPECT_NE(nullptr, dynamic_cast<CGlobalDebugTimer*>(pDebug));
    EXPECT_NE(pReal, pDebug);
    EXPECT_EQ(pDebug, GetGlobalTimer());

    // The two singletons are separate: the real clock is still there.
    g_nDebugTimerMode = 0;
    EXPECT_EQ(pReal, GetGlobalTimer());
}

TEST(Timer, NewDebugClockStepsByTheFloatHundredth)
{
    CDebugTimerModeGuard guard(1);
    // Releasing first makes the next call build a new clock, whatever earlier tests did to the old
    // one.
    ReleaseGlobalTimer(GetGlobalTimer());
    CTimer* pDebug = GetGlobalTimer();
    EXPECT_EQ(0, pDebug->GetTime());
    // This is 0.01f widened to double; the double 0.01 would not compare equal.
    EXPECT_EQ(0.009999999776482582, pDebug->GetElapsedTime());
}

TEST(Timer, RealClockFallsBackToTheMultimediaTimerWithoutPerformanceCounter)
{
    CDebugTimerModeGuard guard(0);
    // The frequency query is passed in, so both outcomes can be forced on any machine. Clocks made
    // this way belong to the caller, hence the deletes.
    CTimer* pFallback = CreateGlobalRealTimer(&FrequencyFails);
    EXPECT_NE(nullptr, dynamic_cast<CGlobalRealTimer<CMultimediaTimer>*>(pFallback));
    delete pFallback;
    CTimer* pPrecise = CreateGlobalRealTimer(&FrequencySucceeds);
    EXPECT_NE(nullptr, dynamic_cast<CGlobalRealTimer<CQueryPerformanceTimer>*>(pPrecise));
    delete pPrecise;
}

TEST(Timer, ReleasedGlobalClockIsMadeAgainOnNextUse)
{
    CDebugTimerModeGuard guard(0);
    CTimer* pReal = GetGlobalTimer();
    // The time marks the old clock. Comparing addresses would prove nothing, since a new object
    // may get the memory of the released one.
    pReal->SetTime(100);
    EXPECT_EQ(100, pReal->GetTime());
    ReleaseGlobalTimer(pReal);
    CTimer* pNew = GetGlobalTimer();
    ASSERT_NE(nullptr, pNew);
    // A fresh clock starts at 0 and stays there until its first update.
    EXPECT_EQ(0, pNew->GetTime());
}

TEST(Timer, ReleaseIgnoresClocksItDidNotMake)
{
    CDebugTimerModeGuard guard(0);
    CTimer* pReal = GetGlobalTimer();
    pReal->SetTime(5);
    CTimeOnlyClock stackClock;
    // The first argument lives on the stack and must not be deleted; null must be accepted too.
    // The time of 5 then shows that the real clock survived both calls.
    ReleaseGlobalTimer(&stackClock);
    ReleaseGlobalTimer(nullptr);
    EXPECT_EQ(pReal, GetGlobalTimer());
    EXPECT_EQ(5, GetGlobalTimer()->GetTime());
}
