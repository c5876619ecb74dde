/*
 * Runs a clock by hand: Update adds the step given to SetSpeed, and GetElapsedTime returns that
 * step.
 */
#include <Engine/Utils/GlobalDebugTimer.h>

void CGlobalDebugTimer::SetSpeed(float fStep)
{
    m_dStep = fStep;
}

void CGlobalDebugTimer::Update()
{
    m_dTime += m_dStep;
}

double CGlobalDebugTimer::GetTime()
{
    return m_dTime;
}

void CGlobalDebugTimer::SetTime(float fTime)
{
    m_dTime = fTime;
}

double CGlobalDebugTimer::GetElapsedTime()
{
    return m_dStep;
}
