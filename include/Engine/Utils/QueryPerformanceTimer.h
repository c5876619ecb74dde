// A restartable clock over the performance counter; in debug-clock mode its
// counter and frequency follow the global clock (1000 counts a second).
#pragma once

#include <Engine/Utils/Timer.h>

#include <cstdint>

class CQueryPerformanceTimer : public CTimer
{
public:
    CQueryPerformanceTimer();

    double GetTime() override;
    void SetTime(float fTime) override;

protected:
    int64_t m_nStartCount;
    int64_t m_nFrequency;
    double m_dSecondsPerCount;
    double m_dTimeOffset;
};
