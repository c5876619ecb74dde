// A clock that follows a parent clock at its own speed and can be restarted at
// any time; it advances only when it is read. Owners embed it by value, usually
// with speed 1, start 0 and the global clock as parent.
#pragma once

#include <Engine/Utils/Timer.h>

class CLocalTimer : public CTimer
{
public:
    // The parent is not owned and must outlive the clock.
    explicit CLocalTimer(float fSpeed = 1.0f, float fStartTime = 0.0f, CTimer* pParent = GetGlobalTimer());

    // Brings the time up to date at the old speed first.
    void SetSpeed(float fSpeed) override;
    double GetSpeed() override;
    double GetTime() override;
    void SetTime(float fTime) override;
    double GetElapsedTime() override;
    double GetAverageFrameTime() override;

protected:
    float m_fSpeed;
    double m_dTime;
    double m_dLastParentTime;
    CTimer* m_pParent;
};
