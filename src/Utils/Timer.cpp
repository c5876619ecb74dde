/*
 * Hands out one process-wide clock, created on first use, and supplies the do-nothing behaviour of
 * the CTimer base. The debug mode flag decides on each call which of two singletons GetGlobalTimer
 * returns. Callers that keep the pointer therefore stay on the old clock after the mode changes.
 */
#include <Engine/Utils/Timer.h>

#include <Engine/Utils/GlobalDebugTimer.h>
#include <Engine/Utils/GlobalRealTimer.h>

#include "GlobalTimerFactory.h"

int g_nDebugTimerMode = 0;

namespace
{
// The two singletons are separate: once the flag is 1 the debug clock is
// returned even when a real clock was made before.
CTimer* s_pDebugTimer = nullptr;
CTimer* s_pRealTimer = nullptr;
}

void CTimer::SetSpeed(float) {}

double CTimer::GetSpeed()
{
    return 0;
}

void CTimer::Update() {}

void CTimer::SetTime(float) {}

double CTimer::GetElapsedTime()
{
    return 0;
}

double CTimer::GetAverageFrameTime()
{
    return 0;
}

void CTimer::SetElapsedTime(float) {}

void CTimer::Pause() {}

void CTimer::Resume() {}

void SetDebugTimerMode()
{
    g_nDebugTimerMode = 1;
}

int IsDebugTimerMode()
{
    return g_nDebugTimerMode;
}

CTimer* CreateGlobalRealTimer(QueryFrequencyFunction queryFrequency)
{
    LARGE_INTEGER frequency;
    // Zero means that there is no performance counter, and the multimedia clock takes over. Only
    // success matters here; the frequency itself is not passed on.
    if (queryFrequency(&frequency))
        return new CGlobalRealTimer<CQueryPerformanceTimer>();
    return new CGlobalRealTimer<CMultimediaTimer>();
}

CTimer* GetGlobalTimer()
{
    if (g_nDebugTimerMode == 1)
    {
        if (s_pDebugTimer == nullptr)
            s_pDebugTimer = new CGlobalDebugTimer();
        return s_pDebugTimer;
    }
    if (s_pRealTimer == nullptr)
        s_pRealTimer = CreateGlobalRealTimer(&QueryPerformanceFrequency);
    return s_pRealTimer;
}

void ReleaseGlobalTimer(CTimer* pTimer)
{
    if (pTimer == nullptr)
        return;
    // Compared with both clocks whatever the mode, so a real clock can still be released after
    // switching to debug. Clearing the pointer lets the next GetGlobalTimer create a new one; a
    // timer that is neither is left alone.
    if (pTimer == s_pDebugTimer)
        s_pDebugTimer = nullptr;
    else if (pTimer == s_pRealTimer)
        s_pRealTimer = nullptr;
    else
        return;
    delete pTimer;
}
