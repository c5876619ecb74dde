// A track of the music player; see MusicTrack.h.
#include <Engine/Sound/MusicTrack.h>

#include "BassLibrary.h"

#include <Engine/Sound/DirectShowObject.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/SingleFloat.h>

// Hands each command for a music track to the one backend that holds it, tried in a fixed order:
// sound object, DirectShow object, Ogg stream, then BASS stream. The first one that is set takes
// the call. The first three look after their own freeze and mute. For a BASS stream this class
// keeps those flags itself, and because the BASS stream volume is one setting for the whole
// library, the muted tracks share a count and a saved volume in g_BassMute.
MusicTrack::~MusicTrack()
{
    Release();
}

bool MusicTrack::Freeze()
{
    if (m_pSound)
        return SUCCEEDED(m_pSound->Freeze());
    if (m_pDirectShow)
        return m_pDirectShow->Freeze();
    if (m_pOgg)
        return m_pOgg->Freeze();
    // Only a stream that is really playing is marked, so a later Thaw does not start one that was
    // stopped or had ended. Nothing to freeze counts as success.
    if (m_hBassStream && !m_bBassFrozen && g_Bass.pChannelIsActive(m_hBassStream) == Bass::ACTIVE_PLAYING)
    {
        // A file stream keeps its position when stopped.
        g_Bass.pChannelStop(m_hBassStream);
        m_bBassFrozen = true;
    }
    return true;
}

bool MusicTrack::Thaw()
{
    if (m_pSound)
        return SUCCEEDED(m_pSound->Thaw());
    // An object that was not playing when frozen has nothing to resume, which is a success too.
    if (m_pDirectShow)
        return !m_pDirectShow->IsFrozenInPlay() || m_pDirectShow->Thaw();
    if (m_pOgg)
        return m_pOgg->Thaw();
    if (m_bBassFrozen)
    {
        m_bBassFrozen = false;
        // FALSE goes on from the kept position, whereas Play passes TRUE to start over.
        return g_Bass.pChannelPlay(m_hBassStream, FALSE) != FALSE;
    }
    return true;
}

bool MusicTrack::Play(bool bLoop)
{
    if (m_pSound)
        return SUCCEEDED(m_pSound->PlayBuffer(bLoop));
    if (m_pDirectShow)
        return m_pDirectShow->Play(bLoop);
    if (m_pOgg)
        return m_pOgg->Play(bLoop);
    if (m_hBassStream)
    {
        // A new start replaces a pending freeze; otherwise the next Thaw would call play a second
        // time.
        m_bBassFrozen = false;
        // The last argument is the mask: only the loop flag changes, and it is cleared when bLoop
        // is false.
        g_Bass.pChannelFlags(m_hBassStream, bLoop ? Bass::SAMPLE_LOOP : 0, Bass::SAMPLE_LOOP);
        return g_Bass.pChannelPlay(m_hBassStream, TRUE) != FALSE;
    }
    return false;
}

bool MusicTrack::Stop()
{
    if (m_pSound)
        return SUCCEEDED(m_pSound->Stop());
    if (m_pDirectShow)
        return m_pDirectShow->Stop();
    if (m_pOgg)
        return m_pOgg->Stop();
    if (m_hBassStream)
    {
        // Without this a Thaw after the Stop would start the track again.
        m_bBassFrozen = false;
        return g_Bass.pChannelStop(m_hBassStream) != FALSE;
    }
    return false;
}

bool MusicTrack::IsPlaying()
{
    if (m_pSound)
        return m_pSound->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->IsPlaying();
    if (m_pOgg)
        return m_pOgg->IsPlaying();
    // A frozen stream is stopped inside BASS but still reported as playing, so a freeze does not
    // look like the end of the track.
    if (m_hBassStream)
        return m_bBassFrozen || g_Bass.pChannelIsActive(m_hBassStream) == Bass::ACTIVE_PLAYING;
    return false;
}

// Maps the percentage onto the volume range and drops the fraction: 50 in a range of 20 .. 80
// gives 60 × 0.5 + 20 = 50. The range 0 .. 100 takes the number unchanged. The percentage is not
// limited here.
bool MusicTrack::SetVolume(int percent)
{
    int volume = percent;
    if (!(m_nVolumeMin == 0 && m_nVolumeMax == 100))
    {
        // The hundredth in double precision: 40 % of 0 .. 60 is 24 (0.4f, not 40 × 0.01f).
        const float share = SingleFloat(static_cast<float>(percent * 0.01));
        const float span = static_cast<float>(m_nVolumeMax - m_nVolumeMin);
        volume = static_cast<int>(SingleFloat(SingleFloat(span * share) + static_cast<float>(m_nVolumeMin)));
    }
    m_nVolume = volume;
    return ApplyVolume(volume);
}

bool MusicTrack::ApplyVolume(int volume)
{
    if (m_pSound)
        return SUCCEEDED(m_pSound->SetVolume(volume));
    if (m_pDirectShow)
        return m_pDirectShow->SetVolume(volume);
    if (m_pOgg)
        return m_pOgg->SetVolume(volume);
    if (m_hBassStream)
    {
        // BASS counts stream volume from 0 to 10000, so 24 becomes 2400. A negative volume is
        // raised to 0 before the cast, which would otherwise make it huge.
        const DWORD bassVolume = static_cast<DWORD>(volume < 0 ? 0 : volume) * 100;
        if (m_bMuted)
        {
            // The library's one volume comes back with the unmute.
            m_nSavedBassVolume = bassVolume;
            g_BassMute.dwSavedVolume = bassVolume;
            return true;
        }
        return g_Bass.pSetConfig(Bass::CONFIG_STREAM_VOLUME, bassVolume) != FALSE;
    }
    return false;
}

void MusicTrack::ToggleMute()
{
    if (m_pSound)
        m_pSound->ToggleMute();
    else if (m_pDirectShow)
        m_pDirectShow->ToggleMute();
    else if (m_pOgg)
        m_pOgg->ToggleMute();
    else if (m_hBassStream)
    {
        if (!m_bMuted)
        {
            // Only the first muted track reads the volume; a second one would read the 0 set here.
            // With two tracks muted the first unmute lowers the count to 1 and stays silent, and
            // the second reaches 0 and restores the volume.
            if (g_BassMute.nMutedTracks++ == 0)
            {
                g_BassMute.dwSavedVolume = g_Bass.pGetConfig(Bass::CONFIG_STREAM_VOLUME);
                g_Bass.pSetConfig(Bass::CONFIG_STREAM_VOLUME, 0);
            }
            m_nSavedBassVolume = g_BassMute.dwSavedVolume;
            m_bMuted = true;
        }
        else
        {
            m_bMuted = false;
            if (g_BassMute.nMutedTracks > 0 && --g_BassMute.nMutedTracks == 0)
                g_Bass.pSetConfig(Bass::CONFIG_STREAM_VOLUME, g_BassMute.dwSavedVolume);
        }
    }
}

float MusicTrack::BassSeconds(unsigned long long bytes) const
{
    // The position and length calls return this mark when they fail.
    if (bytes == Bass::NO_POSITION)
        return 0.0f;
    const double seconds = g_Bass.pChannelBytes2Seconds(m_hBassStream, bytes);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

float MusicTrack::GetCurrentTime()
{
    if (m_pSound)
        return 0.0f;
    if (m_pDirectShow)
        return m_pDirectShow->GetCurrentPosition();
    if (m_pOgg)
        return m_pOgg->GetCurrentTime();
    if (m_hBassStream)
        return BassSeconds(g_Bass.pChannelGetPosition(m_hBassStream, Bass::POSITION_BYTES));
    return 0.0f;
}

float MusicTrack::GetDuration()
{
    if (m_pSound)
        return m_pSound->GetDuration();
    if (m_pDirectShow)
        return m_pDirectShow->GetDuration();
    if (m_pOgg)
        return m_pOgg->GetDuration();
    if (m_hBassStream)
        return BassSeconds(g_Bass.pChannelGetLength(m_hBassStream, Bass::POSITION_BYTES));
    return 0.0f;
}

// Takes effect at the next SetVolume; the volume in use is not mapped again.
void MusicTrack::SetVolumeRange(int minimum, int maximum)
{
    m_nVolumeMin = minimum;
    m_nVolumeMax = maximum;
}

// Each backend is stopped before it is freed and its handle cleared, so a second call finds
// nothing to do.
void MusicTrack::Release()
{
    if (m_pSound)
    {
        m_pSound->Stop();
        DeleteSoundObject(m_pSound);
        m_pSound = nullptr;
    }
    if (m_pDirectShow)
    {
        m_pDirectShow->Stop();
        delete m_pDirectShow;
        m_pDirectShow = nullptr;
    }
    if (m_pOgg)
    {
        m_pOgg->Stop();
        delete m_pOgg;
        m_pOgg = nullptr;
    }
    if (m_hBassStream)
    {
        g_Bass.pChannelStop(m_hBassStream);
        g_Bass.pStreamFree(m_hBassStream);
        m_hBassStream = 0;
        if (m_bMuted && g_BassMute.nMutedTracks > 0)
            --g_BassMute.nMutedTracks;
        m_bMuted = false;
    }
}
