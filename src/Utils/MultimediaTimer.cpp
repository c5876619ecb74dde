/*
 * Measures time in seconds from a millisecond count, taken from the system or, when
 * g_nDebugTimerMode is 1, from the global timer. GetTime scales the count since m_dwStartCount by
 * the speed and adds the offset; SetTime restarts both.
 */
#include <Engine/Utils/MultimediaTimer.h>

#include <mmsystem.h>

#include <cstdint>

CMultimediaTimer::CMultimediaTimer(UINT uPeriod)
    : m_dwStartCount(0), m_uPeriod(uPeriod), m_fTimeOffset(0), m_fSpeed(1)
{
    m_dwStartCount = ReadCount();
}

UINT CMultimediaTimer::GetMinimumPeriod()
{
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) != MMSYSERR_NOERROR || caps.wPeriodMin == 0)
        return 1;
    return caps.wPeriodMin;
}

DWORD CMultimediaTimer::ReadCount() const
{
    if (g_nDebugTimerMode == 1)
        return static_cast<DWORD>(static_cast<int32_t>(GetGlobalTimer()->GetTime() * 1000));
    timeBeginPeriod(m_uPeriod);
    const DWORD count = timeGetTime();
    timeEndPeriod(m_uPeriod);
    return count;
}

double CMultimediaTimer::GetTime()
{
    // A signed difference keeps the time right across the 49.7-day wrap.
    const int32_t elapsed = static_cast<int32_t>(ReadCount() - m_dwStartCount);
    // At speed 2 and offset 5, 1500 elapsed counts give 1500 * 0.001 * 2 + 5 = 8 seconds.
    return elapsed * 0.001 * m_fSpeed + m_fTimeOffset;
}

void CMultimediaTimer::SetTime(float fTime)
{
    m_dwStartCount = ReadCount();
    m_fTimeOffset = fTime;
}

void CMultimediaTimer::SetSpeed(float fSpeed)
{
    m_fSpeed = fSpeed;
    SetTime(static_cast<float>(GetTime()));
}
