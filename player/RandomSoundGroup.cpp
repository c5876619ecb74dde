/*
 * Runs countdown timers that start randomly selected sounds at selected objects. A timer is set to
 * minus its wait and is due once its time rises above zero, so no separate deadline is stored.
 * Started pairs of sound and object share one list, where each update moves those still playing
 * and drops the rest.
 */
#include "RandomSoundGroup.h"

#include <Engine/Scene/Object.h>

#include <cstdlib>

D3DVECTOR GetSoundPosition(Object* pObject)
{
    const D3DXVECTOR3* pPosition = pObject->GetPosition();
    D3DVECTOR position = {pPosition->x, pPosition->y, pPosition->z};
    return position;
}

void CRandomSoundGroup::SetTimeRange(float minimum, float maximum)
{
    m_fMinTime = minimum;
    m_fMaxTime = maximum;
}

void CRandomSoundGroup::SetRepeatRange(int minimum, int maximum)
{
    m_nMinRepeats = minimum;
    m_nMaxRepeats = maximum < minimum ? minimum : maximum;
}

float CRandomSoundGroup::NewWait() const
{
    // With a range of 5 to 15, a draw of 0 gives -5 and a draw of 32767 gives -15.
    const float r = static_cast<float>(std::rand()) / 32767.0f;
    return -(m_fMinTime + r * (m_fMaxTime - m_fMinTime));
}

void CRandomSoundGroup::SetTimerCount(int n)
{
    m_nTimerCount = n < 0 ? 0 : n;
    // The clock reaches only timers that resize adds; kept ones stay on the clock they were made
    // with.
    CTimer* pClock = m_pClock ? m_pClock : GetGlobalTimer();
    m_Timers.resize(static_cast<size_t>(m_nTimerCount), CLocalTimer(1.0f, 0.0f, pClock));
    for (CLocalTimer& timer : m_Timers)
        timer.SetTime(NewWait());
}

void CRandomSoundGroup::Update()
{
    if (m_SourceObjects.GetCount() == 0 || m_Sounds.GetCount() == 0)
        return;
    for (CLocalTimer& timer : m_Timers)
    {
        if (!(timer.GetTime() > 0.0))
            continue;
        timer.SetTime(NewWait());
        SoundObject* pSound = m_Sounds.Select();
        Object* pSource = m_SourceObjects.Select();
        m_Playing.emplace_back(pSound, pSource);
        m_pCalls->SetPosition(pSound, GetSoundPosition(pSource));
        // The fields are open to callers: a range set upside down plays the minimum.
        const int32_t span = m_nMaxRepeats > m_nMinRepeats ? m_nMaxRepeats - m_nMinRepeats + 1 : 1;
        // A range of 2 to 4 has a span of 3, so the remainder 0 to 2 yields 2, 3 or 4.
        m_pCalls->PlayRepeated(pSound, m_nMinRepeats + std::rand() % span);
    }
    // The index stays put after an erase, because the next pair has moved into that slot.
    for (size_t i = 0; i < m_Playing.size();)
    {
        SoundObject* pSound = m_Playing[i].first;
        if (m_pCalls->IsPlaying(pSound))
        {
            m_pCalls->SetPosition(pSound, GetSoundPosition(m_Playing[i].second));
            ++i;
        }
        else
            m_Playing.erase(m_Playing.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
