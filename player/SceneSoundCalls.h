// Every call the scene's sound set-up makes on sounds and on the music player, behind one
// object: the player's own object passes them on, the tests put a recorder in its place (they
// cannot hear, and a recorder sees loop flags, repeat counts, ranges and positions).
#pragma once

#include <Engine/Sound/SoundObject.h>

#include <string>

class CMusicPlayer;
class CScreensaverApp;

class CSceneSoundCalls
{
public:
    virtual ~CSceneSoundCalls() = default;

    // The framework's AddSound (name, 3D, no frequency control); never null.
    virtual SoundObject* Load(CScreensaverApp& app, const std::string& name, bool b3D);
    virtual void Play(SoundObject* pSound, bool bLoop) { pSound->PlayBuffer(bLoop); }
    virtual void PlayRepeated(SoundObject* pSound, int repeatCount) { pSound->PlayBuffer(repeatCount); }
    // A sound without a buffer never plays.
    virtual bool IsPlaying(SoundObject* pSound) { return pSound->m_pDSBuffer && pSound->IsPlaying(); }
    virtual void SetVolumeRange(SoundObject* pSound, int maximum) { pSound->SetVolumeRange(maximum); }
    // Position, velocity (0, 0, 0) and the two distances.
    virtual void SetProperties(SoundObject* pSound, const D3DVECTOR& position, float minDistance, float maxDistance);
    // The two distances; the position stays.
    virtual void SetDistances(SoundObject* pSound, float minDistance, float maxDistance)
    {
        pSound->SetObjectProperties(minDistance, maxDistance);
    }
    virtual void SetPosition(SoundObject* pSound, const D3DVECTOR& position) { pSound->SetPosition(position); }
    virtual void SetSource(SoundObject* pSound, ISoundSourceObject* pSource) { pSound->SetSourceObject(pSource); }

    virtual bool AddTrack(CMusicPlayer& player, const std::string& name, DWORD resourceId, int kind, int volumeMin,
                          int volumeMax);
    // The first track's volume range, when the player holds a first track.
    virtual void SetFirstTrackVolumeRange(CMusicPlayer& player, int minimum, int maximum);

    // The object that passes every call on.
    static CSceneSoundCalls& Direct();
};
