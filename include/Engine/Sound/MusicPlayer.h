// The background music: a list of tracks (the built-in track or the user's playlist) played
// in order, each once or looped, the list starting again after its last track, with
// optional fades, a volume and a mute switch. Each track plays through BASS when the user
// has the library, else as an Ogg stream, a DirectShow file or a sound object. The order of
// play is a queue of small commands that the frame advances (RunMusicCommands); the player
// has no thread of its own and runs on the main thread only.
#pragma once

#include <Engine/Sound/MusicCommandQueue.h>
#include <Engine/Sound/MusicTrack.h>
#include <Engine/Utils/AdjustableLocalTimer.h>

#include <windows.h>

#include <string>
#include <vector>

class CMusicPlayer
{
public:
    // The kinds of AddTrack; any other value is a sound object of that reader kind.
    enum
    {
        KIND_OGG_STREAM = 1,
        KIND_DIRECTSHOW = 2,
    };

    // Loads BASS and its plug-ins from the program's folder or the system folder when the
    // library is there and complete; else the other players serve.
    CMusicPlayer();
    // Stops without fade, releases every track and frees BASS.
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Opens the track (resource `resourceId` when not 0, else the resource or file `name`)
    // and appends it at its minimum volume. A track that does not open is not added.
    bool AddTrack(const std::string& name, DWORD resourceId, int kind, int volumeMin, int volumeMax);
    bool AddNamedTrack(const std::string& name, int kind, int volumeMin, int volumeMax);
    // Every entry of the playlist file: an Ogg stream when it ends in "ogg", else DirectShow.
    bool AddPlaylist(const std::string& fileName, int volumeMin, int volumeMax);

    void Play(bool bLoop, bool bFade);
    // Only while a track waits for its end or its fade point.
    void Stop(bool bFade);
    void Next(bool bLoop, bool bFade);
    // Once a frame: executes what the queue allows, then one step of the current wait or fade.
    void RunMusicCommands();

    void SetVolume(int percent);
    void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }
    void ToggleMute();
    MusicTrack* GetFirstTrack() const { return m_Tracks.empty() ? nullptr : m_Tracks.front(); }
    int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }
    // An index outside the list (other than -1) is refused.
    void SetNextTrack(int index);
    void StopAndResetFade();
    // While nothing may be heard the tracks let go of their sound resources and the queue
    // stands still: commands pushed meanwhile wait, and a wait or a fade goes on after the
    // thaw from the point it had reached. False when a track could not let go (or come back).
    bool Freeze();
    bool Thaw();
    bool IsFrozen() const { return m_bFrozen; }

    HMODULE m_hBass = nullptr;
    bool m_bUseBass = false;
    MusicCommandQueue m_Commands;
    int m_CurrentCommand = 0;
    std::vector<MusicTrack*> m_Tracks;
    int m_nNextTrack = -1;
    int m_nCurrentTrack = -1;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInClock;
    CAdjustableLocalTimer m_FadeOutClock;
    float m_fFadeInTime = 1.0f;
    float m_fFadeOutTime = 2.0f;
    int m_nVolume = 100;
    int m_nLowVolume = 0;

private:
    void LoadBass();
    void LoadBassPlugins();
    void UnloadBass();
    void Execute(int command);
    void StepCurrentCommand();
    MusicTrack* CurrentTrack() const;

    // Set while RunMusicCommands runs: a Play from inside it only queues.
    bool m_bRunningCommands = false;
    bool m_bFrozen = false;
    // The fade clocks' times at the freeze.
    float m_fFrozenFadeIn = 0.0f;
    float m_fFrozenFadeOut = 0.0f;
};

// Stops the player without fade, releases and deletes its tracks, frees BASS and deletes it.
void DestroyMusicPlayer(CMusicPlayer* pPlayer);
