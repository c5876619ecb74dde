// The real-time global frame clock: accumulates the time of a low-level source
// (CQueryPerformanceTimer or CMultimediaTimer) once per Update, at its own speed,
// and leaves out the stretches in which it is paused.
#pragma once

#include <Engine/Utils/MultimediaTimer.h>
#include <Engine/Utils/QueryPerformanceTimer.h>
#include <Engine/Utils/Timer.h>

#include <cstdint>

template <class TSource>
class CGlobalRealTimer : public CTimer
{
public:
    // The source is declared after the last source time, so it is read here.
    CGlobalRealTimer() { m_dLastSourceTime = m_Source.GetTime(); }

    void SetSpeed(float fSpeed) override { m_dSpeed = fSpeed; }
    double GetSpeed() override { return m_dSpeed; }

    void Update() override
    {
        if (m_bPaused)
            return;
        const double sourceTime = m_Source.GetTime();
        ++m_nFrameCount;
        m_dElapsed = (sourceTime - m_dLastSourceTime) * m_dSpeed;
        m_dLastSourceTime = sourceTime;
        m_dTime += m_dElapsed;
    }

    double GetTime() override { return m_dTime; }

    // Restarts the measuring at x; the paused flag stays as it is.
    void SetTime(float fTime) override
    {
        m_dTime = fTime;
        m_dAveragingBase = fTime;
        m_dElapsed = 0;
        m_dLastSourceTime = m_Source.GetTime();
        m_nFrameCount = 0;
        m_dPausedAt = 0;
    }

    double GetElapsedTime() override { return m_dElapsed; }

    // The time never holds a pause, so the average needs no correction for one.
    double GetAverageFrameTime() override
    {
        if (m_nFrameCount == 0)
            return 0;
        return (m_dTime - m_dAveragingBase) / m_nFrameCount;
    }

    void SetElapsedTime(float fElapsed) override { m_dElapsed = fElapsed; }

    void Pause() override
    {
        m_bPaused = true;
        m_dElapsed = 0;
        m_dPausedAt = m_Source.GetTime();
    }

    // The next Update measures from now, so the paused interval is never added.
    void Resume() override
    {
        m_bPaused = false;
        m_dLastSourceTime = m_Source.GetTime();
    }

protected:
    double m_dSpeed = 1;
    double m_dTime = 0;
    double m_dLastSourceTime = 0;
    double m_dElapsed = 0;
    TSource m_Source;
    double m_dPausedAt = 0;
    bool m_bPaused = false;
    uint32_t m_nFrameCount = 0;
    double m_dAveragingBase = 0;
};

extern template class CGlobalRealTimer<CQueryPerformanceTimer>;
extern template class CGlobalRealTimer<CMultimediaTimer>;
