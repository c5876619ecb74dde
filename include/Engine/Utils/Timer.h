// Clocks: the CTimer interface that every clock implements, and the one
// process-wide frame clock (GetGlobalTimer) that the framework steps each frame.
// Times are seconds as double; speeds, steps and setter values are float.
#pragma once

class CTimer
{
public:
    // The slot order of these operations is part of the clock interface.
    virtual void SetSpeed(float fSpeed);
    virtual double GetSpeed();
    virtual void Update();
    virtual double GetTime() = 0;
    virtual void SetTime(float fTime);
    virtual double GetElapsedTime();
    virtual double GetAverageFrameTime();
    virtual void SetElapsedTime(float fElapsed);
    virtual void Pause();
    virtual void Resume();

    virtual ~CTimer() = default;
};

// The debug-clock flag: 0 normally, 1 when a fixed step per frame replaces real
// time (testing mode). Set before the first clock is made; low-level clocks and
// the virtual system-time functions test it at every read.
extern int g_nDebugTimerMode;

void SetDebugTimerMode();
int IsDebugTimerMode();

// The global clock: with the debug flag set the fixed-step CGlobalDebugTimer,
// otherwise a CGlobalRealTimer over the performance counter (or over the
// multimedia timer when there is no performance counter). Made on first use.
CTimer* GetGlobalTimer();

// Deletes a clock that GetGlobalTimer made and forgets it, so that a later
// GetGlobalTimer makes a new one instead of handing out a deleted object.
// Any other pointer, including null, is ignored.
void ReleaseGlobalTimer(CTimer* pTimer);
