// A restartable clock over the multimedia timer's millisecond count
// (timeGetTime); in debug-clock mode the count follows the global clock.
#pragma once

#include <Engine/Utils/Timer.h>

#include <windows.h>

class CMultimediaTimer : public CTimer
{
public:
    // The period is the one each read raises the system timer resolution to.
    explicit CMultimediaTimer(UINT uPeriod = GetMinimumPeriod());

    // Restarts the count at the current time, so the new speed also applies to
    // the time since the last restart. GetSpeed keeps the interface's 0.
    void SetSpeed(float fSpeed) override;
    double GetTime() override;
    void SetTime(float fTime) override;

    // The device's minimum period from timeGetDevCaps (1 when that fails).
    static UINT GetMinimumPeriod();

protected:
    DWORD ReadCount() const;

    DWORD m_dwStartCount;
    UINT m_uPeriod;
    float m_fTimeOffset;
    float m_fSpeed;
};
