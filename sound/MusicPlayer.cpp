// The music player; see MusicPlayer.h.
#include <Engine/Sound/MusicPlayer.h>

#include "BassLibrary.h"
#include "SoundResource.h"

#include <Engine/Sound/DirectShowObject.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/Playlist.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>
#include <Engine/Utils/SystemLibrary.h>

#include <cstddef>

// Plays a list of music tracks by working through a queue of small commands: set a volume, start,
// fade, wait, stop, advance. Play, Next and Stop queue commands and call RunMusicCommands, which
// runs the instant ones in a row and halts at one that takes time, so it has to be called
// repeatedly for the music to move on. A flagged entry breaks into a wait or a fade. Tracks use
// BASS when it loads and can open them, and otherwise DirectShow, an Ogg stream or a sound object.
// LoadBass fills the function table below and UnloadBass clears it.
BassFunctions g_Bass = {};
BassMuteState g_BassMute;

namespace
{
// "BASS_ErrorGetCode" and "BASS_PluginLoad" may be missing; the library is of no use
// without any of the others.
const struct
{
    const char* name;
    // Where the function's pointer lies inside BassFunctions; LoadBass writes the address found
    // under the name to this place.
    size_t offset;
    bool required;
} BASS_FUNCTION_TABLE[] = {
    {"BASS_Init", offsetof(BassFunctions, pInit), true},
    {"BASS_Free", offsetof(BassFunctions, pFree), true},
    {"BASS_SetConfig", offsetof(BassFunctions, pSetConfig), true},
    {"BASS_GetConfig", offsetof(BassFunctions, pGetConfig), true},
    {"BASS_GetVersion", offsetof(BassFunctions, pGetVersion), true},
    {"BASS_StreamCreateFile", offsetof(BassFunctions, pStreamCreateFile), true},
    {"BASS_StreamFree", offsetof(BassFunctions, pStreamFree), true},
    {"BASS_ChannelPlay", offsetof(BassFunctions, pChannelPlay), true},
    {"BASS_ChannelStop", offsetof(BassFunctions, pChannelStop), true},
    {"BASS_ErrorGetCode", offsetof(BassFunctions, pErrorGetCode), false},
    {"BASS_ChannelIsActive", offsetof(BassFunctions, pChannelIsActive), true},
    {"BASS_ChannelFlags", offsetof(BassFunctions, pChannelFlags), true},
    {"BASS_PluginLoad", offsetof(BassFunctions, pPluginLoad), false},
    {"BASS_ChannelGetPosition", offsetof(BassFunctions, pChannelGetPosition), true},
    {"BASS_ChannelBytes2Seconds", offsetof(BassFunctions, pChannelBytes2Seconds), true},
    {"BASS_ChannelGetLength", offsetof(BassFunctions, pChannelGetLength), true},
};

// Each of these is optional: LoadBassPlugins logs one that does not load and goes on with the
// next.
const char* const BASS_PLUGINS[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};

// The commands queued after the flagged CmdIdle of Play, by fade and loop.
const std::vector<int> PLAY_SEQUENCES[2][2] = {
    // Without fade: played once, then looped.
    {{CmdVolumeLow, CmdPlayOnce, CmdVolumeHigh, CmdWaitEnd, CmdStop, CmdNextTrack},
     {CmdVolumeLow, CmdPlayLooped, CmdVolumeHigh}},
    // With fade.
    {{CmdVolumeLow, CmdPlayOnce, CmdFadeIn, CmdVolumeHigh, CmdWaitFadePoint, CmdFadeOut, CmdVolumeLow, CmdStop,
      CmdNextTrack},
     {CmdVolumeLow, CmdPlayLooped, CmdFadeIn, CmdVolumeHigh, CmdWaitFadePoint}},
};

bool FileExists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A plug-in beside the program, else in the system folder; never a bare name.
std::string PluginPath(const char* fileName)
{
    const std::string programPath = GetProgramLibraryPath(fileName);
    return FileExists(programPath) ? programPath : GetSystemLibraryPath(fileName);
}

bool EndsWithLowerOgg(const std::string& name)
{
    // The length test comes first because size() - 3 would wrap around for a shorter name. The
    // comparison respects case: "song.ogg" passes and "song.OGG" does not.
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "ogg") == 0;
}
}

CMusicPlayer::CMusicPlayer() : m_FadeInClock(GetGlobalTimer()), m_FadeOutClock(GetGlobalTimer())
{
    LoadBass();
}

CMusicPlayer::~CMusicPlayer()
{
    // The order matters: the tracks are released while BASS still runs, since they may hold its
    // streams, then BASS is shut down through the table, and last UnloadBass clears that table and
    // frees the library.
    Stop(false);
    for (MusicTrack* pTrack : m_Tracks)
    {
        pTrack->Release();
        delete pTrack;
    }
    m_Tracks.clear();
    if (m_bUseBass)
        g_Bass.pFree();
    UnloadBass();
}

// Sets m_bUseBass only when the library is found, has its required functions and initialises. On
// any other outcome the player works without BASS, and AddTrack opens each track by its kind.
void CMusicPlayer::LoadBass()
{
    m_hBass = LoadProgramLibrary("bass.dll");
    if (!m_hBass)
        m_hBass = LoadSystemLibrary("bass.dll");
    if (!m_hBass)
    {
        LogPrintf(g_Log, "Loading bass library FAILED!\n");
        return;
    }
    g_Bass = BassFunctions();
    bool bComplete = true;
    for (const auto& function : BASS_FUNCTION_TABLE)
    {
        // Treats the member at the given offset as a plain FARPROC, so one loop can fill pointers
        // of different types. The loop goes on after a missing function, which leaves
        // BASS_GetVersion available for the message below.
        FARPROC& slot = *reinterpret_cast<FARPROC*>(reinterpret_cast<char*>(&g_Bass) + function.offset);
        slot = GetProcAddress(m_hBass, function.name);
        if (!slot && function.required)
            bComplete = false;
    }
    if (!bComplete)
    {
        // This function may itself be the missing one.
        if (g_Bass.pGetVersion)
            LogPrintf(g_Log, "Can't use bass library %x\n", static_cast<unsigned>(g_Bass.pGetVersion()));
        UnloadBass();
        return;
    }
    LogPrintf(g_Log, "Using bass library %x\n", static_cast<unsigned>(g_Bass.pGetVersion()));
    if (!g_Bass.pInit(Bass::DEFAULT_DEVICE, Bass::FREQUENCY, 0, nullptr, nullptr))
    {
        LogPrintf(g_Log, "Bass init FAILED with error: %d!\n", Bass::ErrorCode());
        UnloadBass();
        return;
    }
    m_bUseBass = true;
    g_BassMute = BassMuteState();
    LoadBassPlugins();
}

void CMusicPlayer::LoadBassPlugins()
{
    if (!g_Bass.pPluginLoad)
    {
        LogPrintf(g_Log, "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    for (const char* plugin : BASS_PLUGINS)
    {
        const std::string path = PluginPath(plugin);
        // An empty path is logged as -1, because BASS was not called and has no error to report
        // for it.
        if (path.empty() || !g_Bass.pPluginLoad(path.c_str(), 0))
            LogPrintf(g_Log, "Bass: FAILED to load %s with error: %d!\n", plugin,
                      path.empty() ? -1 : Bass::ErrorCode());
    }
}

// A library that is not used is not kept either.
void CMusicPlayer::UnloadBass()
{
    // Clearing the table along with the library matters: its pointers lead into the freed module.
    if (m_hBass)
        FreeLibrary(m_hBass);
    m_hBass = nullptr;
    m_bUseBass = false;
    g_Bass = BassFunctions();
    g_BassMute = BassMuteState();
}

// Tries BASS first, with the resource and then with the file of that name. If neither gives a
// stream, the kind decides which object plays the track. The track joins the list only when
// something could be opened; otherwise it is deleted and the list is unchanged.
bool CMusicPlayer::AddTrack(const std::string& name, DWORD resourceId, int kind, int volumeMin, int volumeMax)
{
    MusicTrack* pTrack = new MusicTrack;
    if (m_bUseBass)
    {
        DWORD stream = 0;
        if (HRSRC resource = FindSoundResource(resourceId, name))
        {
            HGLOBAL hResource = LoadResource(nullptr, resource);
            const void* pData = hResource ? LockResource(hResource) : nullptr;
            if (!pData)
            {
                LogPrintf(g_Log, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
                delete pTrack;
                return false;
            }
            // The program's resources stay mapped while BASS reads them.
            stream = g_Bass.pStreamCreateFile(TRUE, pData, 0, SizeofResource(nullptr, resource), 0);
            FreeResource(hResource);
        }
        if (!stream)
            stream = g_Bass.pStreamCreateFile(FALSE, name.c_str(), 0, 0, 0);
        if (stream)
            pTrack->SetBassStream(stream);
        else
            LogPrintf(g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", Bass::ErrorCode());
    }
    if (!pTrack->m_hBassStream)
    {
        bool bOpened = false;
        if (kind == KIND_DIRECTSHOW)
        {
            DirectShowObject* pDirectShow = new DirectShowObject;
            // The track gets the object before it is opened, here and for the other two kinds, so
            // a failed opening is cleaned up in one place through the track's Release.
            pTrack->SetDirectShow(pDirectShow);
            bOpened = pDirectShow->Init() && pDirectShow->RenderFile(name);
        }
        else if (kind == KIND_OGG_STREAM)
        {
            COggStream* pOgg = new COggStream;
            pTrack->SetOgg(pOgg);
            bOpened = pOgg->Init() && pOgg->Open(resourceId, name);
        }
        else
        {
            SoundObject* pSound = new SoundObject;
            // The track mutes it with the music: in the list of all sounds the mute key
            // would toggle it a second time.
            g_SoundObjects.remove(pSound);
            pTrack->SetSound(pSound);
            bOpened = SUCCEEDED(pSound->Create(resourceId, name, kind, false, false));
        }
        if (!bOpened)
        {
            pTrack->Release();
            delete pTrack;
            return false;
        }
    }
    pTrack->SetVolumeRange(volumeMin, volumeMax);
    // A track starts out at volume 0; the volume commands and the fades raise it once it is the
    // current track.
    pTrack->SetVolume(0);
    m_Tracks.push_back(pTrack);
    return true;
}

bool CMusicPlayer::AddNamedTrack(const std::string& name, int kind, int volumeMin, int volumeMax)
{
    return AddTrack(name, 0, kind, volumeMin, volumeMax);
}

// The result tells whether the list itself was loaded. An entry that cannot be opened is skipped
// and the rest are still added.
bool CMusicPlayer::AddPlaylist(const std::string& fileName, int volumeMin, int volumeMax)
{
    Playlist playlist;
    if (!playlist.Load(fileName))
        return false;
    for (size_t index = 0; index < playlist.Count(); ++index)
    {
        // Only a lower-case "ogg" ending makes an Ogg stream.
        const std::string entry = playlist.GetItem(index);
        AddTrack(entry, 0, EndsWithLowerOgg(entry) ? KIND_OGG_STREAM : KIND_DIRECTSHOW, volumeMin, volumeMax);
    }
    return true;
}

// Null when no track is current, which is the case after CmdStop sets the index to -1. Execute and
// StepCurrentCommand test for it.
MusicTrack* CMusicPlayer::CurrentTrack() const
{
    if (m_nCurrentTrack < 0 || m_nCurrentTrack >= GetTrackCount())
        return nullptr;
    return m_Tracks[static_cast<size_t>(m_nCurrentTrack)];
}

void CMusicPlayer::Play(bool bLoop, bool bFade)
{
    if (m_Tracks.empty())
    {
        RunMusicCommands();
        return;
    }
    // RunMusicCommands does nothing while the index is -1, so the first Play has to choose a
    // track.
    if (m_nNextTrack == -1)
        m_nNextTrack = 0;
    m_bLoop = bLoop;
    m_bFade = bFade;
    // Drops what is queued and interrupts a wait or a fade.
    m_Commands.Push(CmdIdle, 1);
    // Unflagged entries wait their turn behind the flagged CmdIdle. Without loop and fade, the run
    // sets the volume, starts the track and halts at CmdWaitEnd, leaving CmdStop and CmdNextTrack
    // for later calls.
    for (const int command : PLAY_SEQUENCES[bFade ? 1 : 0][bLoop ? 1 : 0])
        m_Commands.Push(command, 0);
    RunMusicCommands();
}

void CMusicPlayer::Stop(bool bFade)
{
    // Only a track that has reached one of its two waits can be stopped this way; during a fade,
    // or with nothing playing, the call has no effect.
    if (m_CurrentCommand != CmdWaitEnd && m_CurrentCommand != CmdWaitFadePoint)
        return;
    m_Commands.Push(CmdIdle, 1);
    if (bFade)
    {
        // The fade takes several calls of RunMusicCommands, and CmdStop stays queued behind it
        // until the fade is over. Without a fade the track is stopped within this call.
        m_Commands.Push(CmdFadeOut, 0);
        m_Commands.Push(CmdVolumeLow, 0);
    }
    m_Commands.Push(CmdStop, 0);
    RunMusicCommands();
}

void CMusicPlayer::Next(bool bLoop, bool bFade)
{
    if (m_Tracks.empty())
    {
        RunMusicCommands();
        return;
    }
    if (m_nNextTrack == -1)
        m_nNextTrack = 0;
    m_bLoop = bLoop;
    m_bFade = bFade;
    m_Commands.Push(CmdIdle, 1);
    // m_nNextTrack still names the playing track here, because CmdPlayOnce and CmdPlayLooped leave
    // it alone and CmdNextTrack advances it later. Stop puts its commands ahead of the
    // CmdNextTrack added below.
    if (m_Tracks[static_cast<size_t>(m_nNextTrack)]->IsPlaying())
        Stop(bFade);
    m_Commands.Push(CmdNextTrack, 0);
    RunMusicCommands();
}

void CMusicPlayer::RunMusicCommands()
{
    // A Play of CmdNextTrack only queues: the running loop takes its commands, and every
    // sequence that advances the list waits before its CmdNextTrack, so one call starts one
    // track at most, also when no track of the list can start.
    if (m_nNextTrack == -1 || m_bRunningCommands || m_bFrozen)
        return;
    m_bRunningCommands = true;
    // A flagged head is taken even during a wait or a fade; an unflagged one is taken only when
    // the current command has become CmdIdle. The loop therefore halts at the first command that
    // stays current after Execute.
    while (m_Commands.IsHeadFlagged() || (m_CurrentCommand == CmdIdle && !m_Commands.IsEmpty()))
    {
        const int command = m_Commands.Pop();
        m_CurrentCommand = command;
        Execute(command);
    }
    // Runs after the loop, so a wait that ends here lets the queue continue at the next call, not
    // in this one.
    StepCurrentCommand();
    m_bRunningCommands = false;
}

// Instant commands set m_CurrentCommand back to CmdIdle, which lets the loop take the next entry.
// Waits and fades leave it set, and StepCurrentCommand ends them; CmdHold has no step there and
// lasts until a flagged entry comes.
void CMusicPlayer::Execute(int command)
{
    MusicTrack* pTrack = CurrentTrack();
    switch (command)
    {
    case CmdStop:
        if (pTrack)
            pTrack->Stop();
        m_nCurrentTrack = -1;
        m_CurrentCommand = CmdIdle;
        break;
    case CmdPlayOnce:
    case CmdPlayLooped:
        if (m_nNextTrack >= 0 && m_nNextTrack < GetTrackCount())
        {
            // From here on CurrentTrack gives the new track, so a CmdVolumeLow queued before this
            // command acts on the old one, if any, and a CmdVolumeHigh after it on the new one.
            m_nCurrentTrack = m_nNextTrack;
            m_Tracks[static_cast<size_t>(m_nCurrentTrack)]->Play(command == CmdPlayLooped);
        }
        m_CurrentCommand = CmdIdle;
        break;
    case CmdVolumeLow:
        if (pTrack)
            pTrack->SetVolume(m_nLowVolume);
        m_CurrentCommand = CmdIdle;
        break;
    case CmdVolumeHigh:
        if (pTrack)
            pTrack->SetVolume(m_nVolume);
        m_CurrentCommand = CmdIdle;
        break;
    case CmdFadeOut:
        m_FadeOutClock.SetTime(0.0f);
        break;
    case CmdFadeIn:
        m_FadeInClock.SetTime(0.0f);
        break;
    case CmdNextTrack:
        // The list wraps: with three tracks, index 2 is followed by 0.
        m_nNextTrack = m_nNextTrack + 1 >= GetTrackCount() ? 0 : m_nNextTrack + 1;
        m_CurrentCommand = CmdIdle;
        // With more commands waiting, those decide what comes next; otherwise the new track starts
        // with the loop and fade settings of the last Play or Next.
        if (m_Commands.IsEmpty())
            Play(m_bLoop, m_bFade);
        break;
    case CmdHold:
    case CmdWaitEnd:
    case CmdWaitFadePoint:
        break;
    default:
        m_CurrentCommand = CmdIdle;
        break;
    }
}

void CMusicPlayer::StepCurrentCommand()
{
    MusicTrack* pTrack = CurrentTrack();
    switch (m_CurrentCommand)
    {
    case CmdWaitEnd:
        if (!pTrack || !pTrack->IsPlaying())
            m_CurrentCommand = CmdIdle;
        break;
    case CmdWaitFadePoint:
        if (!pTrack || !pTrack->IsPlaying())
            m_CurrentCommand = CmdIdle;
        else if (pTrack->GetCurrentTime() > SingleFloat(pTrack->GetDuration() - m_fFadeOutTime))
            m_CurrentCommand = CmdIdle;
        break;
    case CmdFadeIn:
    {
        // A fade without a track has nothing to wait for.
        const float elapsed = static_cast<float>(m_FadeInClock.GetTime());
        // This test also ends a fade whose time is zero, so the division below never has a zero
        // divisor. The exact final volume is left to the CmdVolumeHigh queued behind the fade.
        if (!pTrack || !(m_fFadeInTime > elapsed))
        {
            m_CurrentCommand = CmdIdle;
            break;
        }
        // Mixes the low and the full volume by the elapsed share. With a low volume of 20, a full
        // one of 80 and 0.5 of 2 elapsed, t is 0.25 and the volume is 15 + 20 = 35.
        const float t = SingleFloat(elapsed / m_fFadeInTime);
        const float low = SingleFloat((1.0f - t) * static_cast<float>(m_nLowVolume));
        const float high = SingleFloat(static_cast<float>(m_nVolume) * t);
        pTrack->SetVolume(static_cast<int>(SingleFloat(low + high)));
        break;
    }
    case CmdFadeOut:
    {
        const float elapsed = static_cast<float>(m_FadeOutClock.GetTime());
        if (!pTrack || !(m_fFadeOutTime > elapsed))
        {
            m_CurrentCommand = CmdIdle;
            break;
        }
        // Here t falls from 1 to 0: with the same numbers it is 0.75, and the volume is 5 + 60 =
        // 65. A CmdVolumeLow follows the fade in the queue and sets the end value.
        const float t = SingleFloat(1.0f - SingleFloat(elapsed / m_fFadeOutTime));
        const float low = SingleFloat(static_cast<float>(m_nLowVolume) * (1.0f - t));
        const float high = SingleFloat(static_cast<float>(m_nVolume) * t);
        pTrack->SetVolume(static_cast<int>(SingleFloat(low + high)));
        break;
    }
    default:
        break;
    }
}

void CMusicPlayer::SetVolume(int percent)
{
    // Kept as the target for CmdVolumeHigh and for both fades, so a running fade heads for the new
    // value from its next step on.
    m_nVolume = percent;
    if (MusicTrack* pTrack = CurrentTrack())
        pTrack->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    // All tracks are switched, not just the current one, so the mute holds when the list advances.
    for (MusicTrack* pTrack : m_Tracks)
        pTrack->ToggleMute();
}

bool CMusicPlayer::Freeze()
{
    if (m_bFrozen)
        return true;
    // Set before the tracks are frozen, and kept even if one of them fails: RunMusicCommands
    // stands still until Thaw. The fade times are saved so that a fade does not run on meanwhile.
    m_bFrozen = true;
    m_fFrozenFadeIn = static_cast<float>(m_FadeInClock.GetTime());
    m_fFrozenFadeOut = static_cast<float>(m_FadeOutClock.GetTime());
    bool bFrozen = true;
    for (MusicTrack* pTrack : m_Tracks)
        bFrozen = pTrack->Freeze() && bFrozen;
    return bFrozen;
}

bool CMusicPlayer::Thaw()
{
    if (!m_bFrozen)
        return true;
    bool bThawed = true;
    for (MusicTrack* pTrack : m_Tracks)
        bThawed = pTrack->Thaw() && bThawed;
    // A fade frozen 0.5 into its course goes on from 0.5, however long the freeze lasted.
    m_FadeInClock.SetTime(m_fFrozenFadeIn);
    m_FadeOutClock.SetTime(m_fFrozenFadeOut);
    m_bFrozen = false;
    return bThawed;
}

void CMusicPlayer::SetNextTrack(int index)
{
    // Other values are ignored. -1 is allowed and brings RunMusicCommands to a standstill until
    // Play, Next or another index sets a track.
    if (index >= -1 && index < GetTrackCount())
        m_nNextTrack = index;
}

void CMusicPlayer::StopAndResetFade()
{
    // Stop may do nothing, depending on the current command, but the clock is reset in either
    // case, so a fade-in under way begins again.
    Stop(false);
    m_FadeInClock.SetTime(0.0f);
}

void DestroyMusicPlayer(CMusicPlayer* pPlayer)
{
    delete pPlayer;
}
