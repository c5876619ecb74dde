// Helpers of the clock tests: a parent clock whose readings the test sets, and
// a guard that puts the debug-clock flag back after a test.
#pragma once

#include <Engine/Utils/Timer.h>

class CFakeTimer : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    double GetElapsedTime() override { return m_dElapsed; }
    double GetAverageFrameTime() override { return m_dAverage; }
    void Update() override { ++m_nUpdates; }
    void Pause() override { ++m_nPauses; }
    void Resume() override { ++m_nResumes; }
    void SetElapsedTime(float fElapsed) override { m_dElapsed = fElapsed; }

    double m_dTime = 0;
    double m_dElapsed = 0;
    double m_dAverage = 0;
    int m_nUpdates = 0;
    int m_nPauses = 0;
    int m_nResumes = 0;
};

class CDebugTimerModeGuard
{
public:
    explicit CDebugTimerModeGuard(int nMode) : m_nSaved(g_nDebugTimerMode) { g_nDebugTimerMode = nMode; }
    ~CDebugTimerModeGuard() { g_nDebugTimerMode = m_nSaved; }
    CDebugTimerModeGuard(const CDebugTimerModeGuard&) = delete;
    CDebugTimerModeGuard& operator=(const CDebugTimerModeGuard&) = delete;

private:
    int m_nSaved;
};

// Puts the global debug clock at a time; the float argument is how the clock
// takes it, so tests pick times that a float holds exactly.
inline CTimer* SetDebugClock(float fSeconds)
{
    CTimer* pClock = GetGlobalTimer();
    pClock->SetTime(fSeconds);
    return pClock;
}
