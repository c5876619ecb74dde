// A local clock over a parent clock whose time can be moved by AddTime. Unlike
// CLocalTimer, a speed change applies back to the last read.
#pragma once

#include <Engine/Utils/Timer.h>

class CAdjustableLocalTimer : public CTimer
{
public:
    // Speed 1, time 0; the parent is not owned and must outlive the clock.
    explicit CAdjustableLocalTimer(CTimer* pParent);

    void SetSpeed(float fSpeed) override;
    double GetSpeed() override;
    double GetTime() override;
    void SetTime(float fTime) override;
    double GetElapsedTime() override;

    void AddTime(float fTime);

protected:
    float m_fSpeed;
    double m_dTime;
    double m_dLastParentTime;
    CTimer* m_pParent;
};
