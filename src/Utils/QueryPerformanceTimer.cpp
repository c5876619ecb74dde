#include <Engine/Utils/QueryPerformanceTimer.h>

#include <Engine/Utils/VirtualTime.h>

namespace
{
int64_t ReadCounter()
{
    LARGE_INTEGER count;
    QueryPerformanceCounterVirtual(&count);
    return count.QuadPart;
}
}

CQueryPerformanceTimer::CQueryPerformanceTimer()
    : m_nStartCount(0), m_nFrequency(0), m_dSecondsPerCount(0), m_dTimeOffset(0)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequencyVirtual(&frequency);
    m_nFrequency = frequency.QuadPart;
    // A machine without a counter reports 0; the clock then stands still
    // instead of dividing by zero (GetGlobalTimer does not use it there).
    m_dSecondsPerCount = m_nFrequency > 0 ? 1.0 / m_nFrequency : 0.0;
    m_nStartCount = ReadCounter();
}

double CQueryPerformanceTimer::GetTime()
{
    return (ReadCounter() - m_nStartCount) * m_dSecondsPerCount + m_dTimeOffset;
}

void CQueryPerformanceTimer::SetTime(float fTime)
{
    m_nStartCount = ReadCounter();
    m_dTimeOffset = fTime;
}
