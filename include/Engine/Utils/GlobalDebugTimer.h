// The global clock of debug-clock mode: every Update adds a fixed step, so a run
// is reproducible. The step is set through SetSpeed; pausing does nothing.
#pragma once

#include <Engine/Utils/Timer.h>

class CGlobalDebugTimer : public CTimer
{
public:
    CGlobalDebugTimer() = default;

    void SetSpeed(float fStep) override;
    void Update() override;
    double GetTime() override;
    void SetTime(float fTime) override;
    // The step, also before the first Update.
    double GetElapsedTime() override;

protected:
    // 0.01 given as a float, so 0.009999999776482582.
    double m_dStep = 0.01f;
    double m_dTime = 0;
};
