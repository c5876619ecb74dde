/*
 * Keeps a clock that runs at an adjustable multiple of a parent timer. Reading the time adds the
 * parent's advance since the last reading or setting, scaled by the current speed.
 */
#include <Engine/Utils/AdjustableLocalTimer.h>

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* pParent)
    : m_fSpeed(1), m_dTime(0), m_dLastParentTime(pParent->GetTime()), m_pParent(pParent)
{
}

void CAdjustableLocalTimer::SetSpeed(float fSpeed)
{
    m_fSpeed = fSpeed;
}

double CAdjustableLocalTimer::GetSpeed()
{
    return m_fSpeed;
}

double CAdjustableLocalTimer::GetTime()
{
    const double parentTime = m_pParent->GetTime();
    // At speed 0.5, a parent going from 10 to 14 adds 2.
    m_dTime += (parentTime - m_dLastParentTime) * m_fSpeed;
    m_dLastParentTime = parentTime;
    return m_dTime;
}

void CAdjustableLocalTimer::SetTime(float fTime)
{
    m_dTime = fTime;
    m_dLastParentTime = m_pParent->GetTime();
}

double CAdjustableLocalTimer::GetElapsedTime()
{
    return m_pParent->GetElapsedTime() * m_fSpeed;
}

void CAdjustableLocalTimer::AddTime(float fTime)
{
    m_dTime += fTime;
}
