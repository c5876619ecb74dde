// The screen-saver application's sounds and music: DirectSound's start after the scene has
// loaded, the music player, the application's sound objects, their volume from the
// settings, the frame's sound update with the listener at the camera, the wallpaper's sound
// and music switches, and the release at shut-down.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/SingleFloat.h>

#include <cmath>
#include <cstdio>

namespace
{
// An internal failure names this file and the line the sound code has always reported.
void LogSoundError(unsigned line)
{
    LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, line);
}

// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the ending. The comparison is case-sensitive.
bool EndsWith(const std::string& text, const char* ending)
{
    const std::string tail(ending);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A tray switch's value in the settings tree's registry form.
void WriteWallpaperSwitch(const std::string& productKey, const char* name, int value)
{
    // Gives "2: 1" for on and "2: 0" for off; even the largest unsigned value fits into the 16
    // characters.
    char text[16];
    std::snprintf(text, sizeof(text), "2: %u", static_cast<unsigned>(value));
    WriteRegistryString(HKEY_LOCAL_MACHINE, productKey, name, text, true);
}
}

// Passes progress on as a bare notification: the counts are dropped and zeros sent in their place.
void CScreensaverApp::OnProgress(int item, int total)
{
    OnLoadingProgress(0, 0);
}

// Runs the sound stage, then the music stage, each at most once per pending flag. The flags are
// cleared before the work, so a failed start is not repeated by the next call. Sound goes first
// because the music stage skips starting DirectSound when m_bSoundOn is already set.
void CScreensaverApp::LoadSounds()
{
    if (m_bSoundInitPending)
    {
        m_bSoundInitPending = false;
        const bool bDisabled = GetIntSetting("DisableSound") != 0;
        if (!bDisabled && SUCCEEDED(InitDirectSound(m_hWnd)))
        {
            m_bSoundOn = true;
            D3DVECTOR first = {}, second = {};
            // The distance between the two dummies is one metre in scene units, and DirectSound
            // wants metres per unit: dummies 50 units apart give a factor of 0.02. If either is
            // missing from the scene, the scale is left alone.
            if (GetSceneObjectTranslation("Dummy_meter01", first) && GetSceneObjectTranslation("Dummy_meter02", second))
            {
                const float dx = second.x - first.x, dy = second.y - first.y, dz = second.z - first.z;
                const float metre = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Keeps out a zero length, which would divide by zero, and an infinite or NaN
                // length from bad coordinates.
                if (metre > 0.0f && std::isfinite(metre))
                {
                    const float factor = 1.0f / metre;
                    if (SUCCEEDED(SetDistanceFactor(factor)))
                        LogPrintf(g_Log, " SetDistanceFactor: %f\n", static_cast<double>(factor));
                    else
                        LogSoundError(2688);
                }
                else
                {
                    // One metre of no length: the listener keeps its default scale.
                    LogPrintf(g_Log, "Warning: Dummy_meter01 and Dummy_meter02 are at one spot; the distance "
                                     "factor stays %f\n",
                              static_cast<double>(GetDistanceFactor()));
                }
            }
        }
        else if (!bDisabled)
        {
            LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
            // Changes the setting in memory only, so later checks in this run see sound as
            // disabled while the registry keeps the user's choice.
            m_Settings.Get("DisableSound") = NodeValue(1);
        }
    }
    if (m_bMusicInitPending)
    {
        m_bMusicInitPending = false;
        // Made even with the music off: it then stays without tracks unless the scene
        // application adds some.
        m_pMusicPlayer = new CMusicPlayer;
        if (GetIntSetting("DisableMusic") != 0)
            return;
        // With sounds disabled or failed, music still needs the device, so it is started here on
        // its own account.
        if (!m_bSoundOn && FAILED(InitDirectSound(m_hWnd)))
        {
            if (GetIntSetting("DisableMusic") != 0)
                return;
            LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
            m_Settings.Get("DisableMusic") = NodeValue(1);
            return;
        }
        m_bMusicOn = true;
    }
}

// Always returns an object that is already in m_SoundSet, even when sound is off or loading
// failed, so callers need no null check. Without sound the object is simply never created on the
// device. ReleaseSounds releases the set.
SoundObject* CScreensaverApp::AddSound(const std::string& name, bool b3D, bool bWithFrequencyControl)
{
    SoundObject* pSound = new SoundObject;
    if (m_bSoundOn)
    {
        if (!name.empty())
            LogPrintf(g_Log, "Loading sound %s\n", name.c_str());
        // Only ".wav" and ".WAV" after at least one other character select the wave reader;
        // everything else, "a.Wav" included, goes to the Ogg reader.
        const bool bWave = name.size() > 4 && (EndsWith(name, ".wav") || EndsWith(name, ".WAV"));
        const int kind = bWave ? SoundObject::READER_WAVE : SoundObject::READER_OGG;
        if (FAILED(pSound->Create(0, name, kind, b3D, bWithFrequencyControl)))
            LogSoundError(2831);
        else if (FAILED(pSound->SetVolume(GetIntSetting("SoundsVolumePercentage"))))
            LogSoundError(2825);
    }
    m_SoundSet.Add(pSound);
    return pSound;
}

SoundObject* CScreensaverApp::AddSound(const char* name, bool b3D, bool bWithFrequencyControl)
{
    // A null name becomes an empty one, because building a std::string from a null pointer is
    // undefined.
    return AddSound(std::string(name ? name : ""), b3D, bWithFrequencyControl);
}

// Loading happens only while a stage is pending, but the wallpaper checks run on each call. They
// toggle the mute rather than set it, so they rely on the sounds and music being unmuted on entry.
void CScreensaverApp::InitializeSounds()
{
    if (m_bSoundInitPending || m_bMusicInitPending)
    {
        LogPrintf(g_Log, "Sound initialization...\n");
        LoadSounds();
        LogPrintf(g_Log, "Sound initialization completed\n");
    }
    if (m_bWallpaperMode && m_bSoundOn && !IsSoundsInWallpaper())
        ToggleMuteAllSounds();
    if (m_bWallpaperMode && m_bMusicOn && m_pMusicPlayer && !IsMusicInWallpaper())
        m_pMusicPlayer->ToggleMute();
}

// The percentage is relative to the user's volume: 50 with a setting of 75 gives 37.5, which the
// cast cuts to 37.
void CScreensaverApp::SetSoundsVolume(int percent, bool bOnly3D)
{
    const float share = SingleFloat(static_cast<float>(percent) / 100.0f);
    const int volume =
        static_cast<int>(SingleFloat(share * static_cast<float>(GetIntSetting("SoundsVolumePercentage"))));
    m_SoundSet.SetVolume(volume, bOnly3D);
}

// The listener moves only when a camera is available; otherwise it stays where it was. Its
// velocity is passed as zero, so camera movement adds no Doppler shift.
void CScreensaverApp::UpdateSounds()
{
    UpdateAllSounds();
    D3DVECTOR position = {}, front = {}, up = {};
    if (GetSoundListenerCamera(position, front, up))
    {
        const D3DVECTOR still = {};
        SetListenerParameters(position, still, front, up, 0.0f);
    }
}

void CScreensaverApp::ReleaseSounds()
{
    m_SoundSet.Release();
    if (m_pMusicPlayer)
    {
        DestroyMusicPlayer(m_pMusicPlayer);
        // Clearing the pointer makes a repeated release harmless and lets the other methods see
        // that there is no player.
        m_pMusicPlayer = nullptr;
    }
    // The handler is global, so it is removed only if it is this object; one registered by
    // somebody else stays.
    if (g_pLoadingProgressHandler == this)
        SoundObject::SetLoadingProgressHandler(nullptr);
}

bool CScreensaverApp::IsSoundsInWallpaper() const
{
    return GetIntSetting("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper() const
{
    return GetIntSetting("MusicInWallpaper") > 0;
}

// Flips the switch in memory, adjusts the mute state and stores the value under the key that
// ReadSettings loads, so the choice carries over to the next run. Zero and negative values count
// as off and become 1.
void CScreensaverApp::ToggleSoundsInWallpaper()
{
    const int value = GetIntSetting("SoundsInWallpaper") < 1 ? 1 : 0;
    m_Settings.Get("SoundsInWallpaper") = NodeValue(value);
    // While stopped the sounds are muted whatever the switch says: Start brings them back
    // when the switch is on.
    if (m_bActive)
        ToggleMuteAllSounds();
    else
        m_bSoundsMutedInWallpaper = value != 0;
    WriteWallpaperSwitch(GetProductKey(), "SoundsInWallpaper", value);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    // Without a player neither the setting nor the registry changes, whereas the sound switch is
    // always stored.
    if (!m_pMusicPlayer)
        return;
    const int value = GetIntSetting("MusicInWallpaper") < 1 ? 1 : 0;
    m_Settings.Get("MusicInWallpaper") = NodeValue(value);
    if (m_bActive)
        m_pMusicPlayer->ToggleMute();
    else
        m_bMusicMutedInWallpaper = value != 0;
    WriteWallpaperSwitch(GetProductKey(), "MusicInWallpaper", value);
}
