/*
 * Runs a clock scaled from a parent timer: each GetTime adds the parent's progress since the last
 * reading, times m_fSpeed, so readings move its state.
 */
#include <Engine/Utils/LocalTimer.h>

CLocalTimer::CLocalTimer(float fSpeed, float fStartTime, CTimer* pParent)
    : m_fSpeed(fSpeed), m_dTime(fStartTime), m_dLastParentTime(pParent->GetTime()), m_pParent(pParent)
{
}

void CLocalTimer::SetSpeed(float fSpeed)
{
    // Books the time passed so far at the old speed before the new one applies.
    GetTime();
    m_fSpeed = fSpeed;
}

double CLocalTimer::GetSpeed()
{
    return m_fSpeed;
}

double CLocalTimer::GetTime()
{
    const double parentTime = m_pParent->GetTime();
    m_dTime += (parentTime - m_dLastParentTime) * m_fSpeed;
    m_dLastParentTime = parentTime;
    return m_dTime;
}

void CLocalTimer::SetTime(float fTime)
{
    m_dTime = fTime;
    m_dLastParentTime = m_pParent->GetTime();
}

double CLocalTimer::GetElapsedTime()
{
    return m_pParent->GetElapsedTime() * m_fSpeed;
}

double CLocalTimer::GetAverageFrameTime()
{
    return m_pParent->GetAverageFrameTime() * m_fSpeed;
}
