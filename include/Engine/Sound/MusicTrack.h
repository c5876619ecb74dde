// One track of the music player, played through exactly one of four players: a BASS stream,
// an Ogg stream, a DirectShow file or a sound object. The track maps the player's volume
// into its own range and forwards play, stop, mute and the times to its player.
#pragma once

#include <windows.h>

class COggStream;
class DirectShowObject;
class SoundObject;

class MusicTrack
{
public:
    MusicTrack() = default;
    ~MusicTrack();
    MusicTrack(const MusicTrack&) = delete;
    MusicTrack& operator=(const MusicTrack&) = delete;

    bool Play(bool bLoop);
    bool Stop();
    // The player's percent mapped into the track's range (0 to 100 passes unchanged),
    // remembered and applied.
    bool SetVolume(int percent);
    bool IsPlaying();
    void ToggleMute();
    float GetCurrentTime();
    float GetDuration();
    // The volume last applied, after the mapping.
    int GetVolume() const { return m_nVolume; }
    // Stored only; the next SetVolume uses it.
    void SetVolumeRange(int minimum, int maximum);
    // Stops and destroys the player (a sound object the way the application deletes its
    // sounds).
    void Release();
    // The player lets go of its sound device's resources while nothing may be heard and
    // thaws where it was (a BASS stream stops and plays on from its position). A DirectShow
    // file that was not playing stays frozen until its next Play. False when the player could
    // not let go, or could not come back.
    bool Freeze();
    bool Thaw();

    // The track takes ownership.
    void SetSound(SoundObject* pSound) { m_pSound = pSound; }
    void SetDirectShow(DirectShowObject* pDirectShow) { m_pDirectShow = pDirectShow; }
    void SetOgg(COggStream* pOgg) { m_pOgg = pOgg; }
    void SetBassStream(DWORD hStream) { m_hBassStream = hStream; }

    SoundObject* m_pSound = nullptr;
    DirectShowObject* m_pDirectShow = nullptr;
    COggStream* m_pOgg = nullptr;
    DWORD m_hBassStream = 0;
    // The library's global stream volume (0 to 10000) as it was when the track muted.
    DWORD m_nSavedBassVolume = 0;
    // BASS tracks only; the other players keep their own mute state.
    bool m_bMuted = false;
    // A BASS stream that played when the track froze.
    bool m_bBassFrozen = false;
    int m_nVolumeMin = 0;
    int m_nVolumeMax = 100;
    int m_nVolume = 100;

private:
    bool ApplyVolume(int volume);
    // A BASS time from a byte count: 0 on failure or when not positive.
    float BassSeconds(unsigned long long bytes) const;
};
