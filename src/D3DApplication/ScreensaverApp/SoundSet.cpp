// The screen-saver application's sound objects.
#include <Engine/ScreensaverApp/SoundSet.h>

#include <Engine/Sound/SoundObject.h>

void CSoundSet::Add(SoundObject* pSound)
{
    if (m_Sounds.empty())
    {
        // The application's first sound primes the sound output: played once, unheard.
        const int volume = pSound->GetVolume();
        pSound->SetVolume(0);
        pSound->PlayBuffer(false);
        pSound->Stop();
        pSound->SetVolume(volume);
    }
    m_Sounds.push_back(pSound);
}

void CSoundSet::SetVolume(int volume, bool bOnly3D)
{
    for (SoundObject* pSound : m_Sounds)
    {
        if (!pSound || (bOnly3D && !pSound->Is3D()))
            continue;
        pSound->SetVolume(volume);
    }
}

void CSoundSet::Release()
{
    for (SoundObject*& pSound : m_Sounds)
    {
        if (!pSound)
            continue;
        // Stop rewinds to the start; a failed stop leaves the position as it is.
        if (pSound->m_pDSBuffer)
        {
            pSound->Stop();
            pSound->m_nRepeatCount = 0;
        }
        DeleteSoundObject(pSound);
        pSound = nullptr;
    }
}

void CSoundSet::DeleteLastForTest()
{
    DeleteSoundObject(m_Sounds.back());
    m_Sounds.pop_back();
}
