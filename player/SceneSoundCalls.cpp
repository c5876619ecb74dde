/*
 * Passes the scene's sound calls straight to the framework and holds no state, so one shared
 * object can serve several callers.
 */
#include "SceneSoundCalls.h"

#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/MusicTrack.h>

SoundObject* CSceneSoundCalls::Load(CScreensaverApp& app, const std::string& name, bool b3D)
{
    return app.AddSound(name, b3D, false);
}

void CSceneSoundCalls::SetProperties(SoundObject* pSound, const D3DVECTOR& position, float minDistance,
                                     float maxDistance)
{
    // The velocity is passed as zero, even for sounds that SetPosition moves later.
    const D3DVECTOR still = {};
    pSound->SetObjectProperties(position, still, minDistance, maxDistance);
}

bool CSceneSoundCalls::AddTrack(CMusicPlayer& player, const std::string& name, DWORD resourceId, int kind,
                                int volumeMin, int volumeMax)
{
    return player.AddTrack(name, resourceId, kind, volumeMin, volumeMax);
}

void CSceneSoundCalls::SetFirstTrackVolumeRange(CMusicPlayer& player, int minimum, int maximum)
{
    // An empty player is left alone, and so is one that returns no first track.
    if (player.GetTrackCount() > 0)
        if (MusicTrack* pFirst = player.GetFirstTrack())
            pFirst->SetVolumeRange(minimum, maximum);
}

CSceneSoundCalls& CSceneSoundCalls::Direct()
{
    // Built at the first call, so default member initialisers can already use it.
    static CSceneSoundCalls s_Direct;
    return s_Direct;
}
