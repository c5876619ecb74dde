// The harbour's sound: six looping ambient sounds at named objects of the main scene (the wind
// louder as the camera rises), the animals' hoof beats at fixed frames of their walk, three
// groups of occasional sounds from random animals and musicians, and the music player filled
// with the built-in track or the user's playlist.
#include "VeskarondApp.h"

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/Playlist.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/TuningControl.h>

#include <cstdio>

namespace
{
// The same objects carry the hoof beats and are the sources of the neighs. A name with no object
// in the unit scene is skipped in both uses.
const char* const HORSES[] = {"Unit_horse_heawy01Ribcage", "Unit_horse_heawy02Ribcage", "Unit_horse_arab01Ribcage",
                              "Unit_horse_knight01Ribcage"};
const char* const DONKEYS[] = {"Unit_horse_donkey01Ribcage", "Unit_horse_donkey02Ribcage"};
// This is a regular expression, unlike the animals' exact names, so it also takes in objects whose
// names go on after the stem.
const char* const MUSICIANS_PATTERN = "Unit_minstrel02Ribcage.*";
const char* const MUSICIAN_SOUNDS[] = {"guitar_1.ogg", "lute_1.ogg", "lute_2.ogg", "lute_4.ogg"};
// The walk's frames at which a hoof strikes.
const int STEP_FRAMES[] = {2, 10, 22, 30};
// The far distance of every animal and musician sound.
const float CALL_MAX_DISTANCE = 1000000.0f;

// The built-in track: resource 200, played at most at 60 % of the music volume.
const char* const BUILT_IN_TRACK = "orlenne_3(ogg).ogg";
const DWORD BUILT_IN_TRACK_ID = 200;
const int BUILT_IN_TRACK_MAX_VOLUME = 60;

// The six loops, each placed at an object with its tuning branch ("Sounds.<branch>.").
struct AmbientRow
{
    // A pointer to member lets the table stay constant while each sound is read from the
    // application at the moment the settings are applied.
    SoundObject* CVeskarondApp::*pSound;
    const char* branch;
    const char* objectName;
};
}

// This has to run before InitSounds, because the loading and the settings use the stored pointer
// without a check. Only the address is kept here, so the object must outlive the sounds' use.
void CVeskarondApp::SetSoundCalls(CSceneSoundCalls& calls)
{
    m_pSoundCalls = &calls;
    m_HorseNeighGroup.SetCalls(calls);
    m_DonkeyScreamGroup.SetCalls(calls);
    m_MusiciansGroup.SetCalls(calls);
}

// The result is null without a unit scene, so callers need only one check for a missing scene and
// a missing object.
Object* CVeskarondApp::FindUnitObject(const char* name) const
{
    return m_pUnitScene ? m_pUnitScene->GetObject(name, Scene::OBJECT_ANY) : nullptr;
}

Object* CVeskarondApp::FindMainObject(const char* name) const
{
    return m_pMainScene ? m_pMainScene->GetObject(name, Scene::OBJECT_ANY) : nullptr;
}

// The map is keyed by the object's address and owns the sources: the first request makes one,
// later requests get the same pointer back. Callers must not delete it.
ISoundSourceObject* CVeskarondApp::GetSoundSource(Object* pObject)
{
    std::unique_ptr<CObjectSoundSource>& pSource = m_SoundSources[pObject];
    if (!pSource)
        pSource.reset(new CObjectSoundSource(pObject));
    return pSource.get();
}

// With the sound switched off no scene sound is loaded, which leaves the ambient pointers unfilled
// here; the music is set up either way.
void CVeskarondApp::InitSounds()
{
    CScreensaverApp::LoadSounds();
    if (m_bSoundOn)
        LoadSceneSounds();
    InitMusic();
}

// Files are numbered from 1, so "horse_1_%d.ogg" with a count of 9 loads horse_1_1.ogg to
// horse_1_9.ogg. The callbacks keep the selector's address, so it must live as long as the animals
// can call back.
void CVeskarondApp::AddStepSounds(const char* const* animals, size_t animalCount, const char* soundPattern,
                                  int soundCount, CRandomSelector<SoundObject*>& selector)
{
    std::vector<Object*> found;
    for (size_t i = 0; i < animalCount; ++i)
        found.push_back(FindUnitObject(animals[i]));
    for (int i = 1; i <= soundCount; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), soundPattern, i);
        selector.Add(m_pSoundCalls->Load(*this, name, true));
    }
    CRandomSelector<SoundObject*>* pSelector = &selector;
    for (int frame : STEP_FRAMES)
        for (Object* pAnimal : found)
        {
            if (!pAnimal)
                continue;
            // A frame number times the object's frame step gives the callback time: at a step of
            // 0.04, frame 10 becomes 0.4. The animal is passed as user data so that PlayStepSound
            // can place the sound at it.
            pAnimal->AddTimeCallback(
                static_cast<float>(frame) * pAnimal->GetFrameStep(),
                [this, pSelector](void* pUser, Object*, float) { PlayStepSound(pSelector, pUser); }, pAnimal);
        }
}

void CVeskarondApp::LoadSceneSounds()
{
    CSceneSoundCalls& calls = *m_pSoundCalls;
    // This pointer also serves as the sign that the scene's sounds are loaded: ApplySoundSettings
    // and UpdateAmbientSounds do nothing while it is null.
    m_pSoundCityAmbient = calls.Load(*this, "torvane_ambience.ogg", true);

    if (m_pUnitScene)
        for (ObjectRegexIterator<Object> it(m_pUnitScene->FindObjects(MUSICIANS_PATTERN)); it.IsValid(); ++it)
            m_MusiciansGroup.AddSourceObject(*it);
    for (const char* name : MUSICIAN_SOUNDS)
        m_MusiciansGroup.AddSound(calls.Load(*this, name, true));

    m_pSoundWater = calls.Load(*this, "shore.ogg", true);
    m_pSoundOcean = calls.Load(*this, "surf.ogg", false);
    m_pSoundShipCreak = calls.Load(*this, "squeaks.ogg", true);
    m_pSoundSeagull = calls.Load(*this, "seagulls_2.ogg", true);
    m_pSoundWind = calls.Load(*this, "wind.ogg", false);

    AddStepSounds(HORSES, sizeof(HORSES) / sizeof(HORSES[0]), "horse_1_%d.ogg", 9, m_HorseClatterSounds);
    AddStepSounds(DONKEYS, sizeof(DONKEYS) / sizeof(DONKEYS[0]), "donkey_1_%d.ogg", 7, m_DonkeyClatterSounds);

    for (const char* name : HORSES)
        if (Object* pHorse = FindUnitObject(name))
            m_HorseNeighGroup.AddSourceObject(pHorse);
    m_HorseNeighGroup.AddSound(calls.Load(*this, "horse_3.ogg", true));
    m_HorseNeighGroup.AddSound(calls.Load(*this, "horse_6.ogg", true));

    for (const char* name : DONKEYS)
        if (Object* pDonkey = FindUnitObject(name))
            m_DonkeyScreamGroup.AddSourceObject(pDonkey);
    m_DonkeyScreamGroup.AddSound(calls.Load(*this, "donkey_2.ogg", true));
    m_DonkeyScreamGroup.AddSound(calls.Load(*this, "donkey_3.ogg", true));

    // The settings come last because they go through the loaded sounds, both step selectors and
    // all three groups.
    ApplySoundSettings();
}

void CVeskarondApp::InitMusic()
{
    if (!m_pMusicPlayer)
        return;
    CSceneSoundCalls& calls = *m_pSoundCalls;
    // Zero selects the built-in track and ends the set-up there, so the built-in track and the
    // playlist are never mixed.
    if (GetIntSetting("UsePlaylist") == 0)
    {
        calls.AddTrack(*m_pMusicPlayer, BUILT_IN_TRACK, BUILT_IN_TRACK_ID, CMusicPlayer::KIND_OGG_STREAM, 0, 100);
        calls.SetFirstTrackVolumeRange(*m_pMusicPlayer, 0, BUILT_IN_TRACK_MAX_VOLUME);
        return;
    }
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quarrydyne\\" + m_strTitle, "PlayList", text, true);
    Playlist playlist;
    playlist.Parse("", text);
    // A playlist without entries adds no track at all; the built-in one does not step in.
    for (size_t i = 0; i < playlist.Count(); ++i)
    {
        const std::string entry = playlist.GetItem(i);
        // The ending picks the player kind: "a.ogg" is streamed as Ogg, "a.mp3" goes through
        // DirectShow. The size test comes first because compare would throw on an entry shorter
        // than three characters.
        const bool bOgg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
        calls.AddTrack(*m_pMusicPlayer, entry, 0, bOgg ? CMusicPlayer::KIND_OGG_STREAM : CMusicPlayer::KIND_DIRECTSHOW,
                       0, 100);
    }
}

// Everything is read from the tuning again on each call, so it can be repeated after a change once
// the sounds are loaded.
void CVeskarondApp::ApplySoundSettings()
{
    if (!m_bSoundOn || !m_pSoundCityAmbient)
        return;
    CSceneSoundCalls& calls = *m_pSoundCalls;
    // Each name asked for must have a variable in the tuning, since the returned pointer is used
    // directly.
    const auto value = [this](const std::string& name) { return *m_Tuning.GetValue(name); };
    const auto whole = [&value](const std::string& name) { return static_cast<int>(value(name)); };

    // The ocean is left out because it has no object: it gets a volume further down, but no
    // position or distances.
    static const AmbientRow PLACED[] = {
        {&CVeskarondApp::m_pSoundCityAmbient, "CityAmbient", "Dummy_soundcity01"},
        {&CVeskarondApp::m_pSoundWater, "Water", "Pinta03"},
        {&CVeskarondApp::m_pSoundShipCreak, "ShipCreak", "Pinta03"},
        {&CVeskarondApp::m_pSoundSeagull, "Seagull", "Pinta01"},
        {&CVeskarondApp::m_pSoundWind, "Wind", "Dummy_soundwind01"},
    };
    for (const AmbientRow& row : PLACED)
    {
        SoundObject* pSound = this->*row.pSound;
        const std::string branch = std::string("Sounds.") + row.branch + ".";
        calls.SetVolumeRange(pSound, whole(branch + "MaxVolume"));
        // A missing object leaves the sound where it is.
        if (Object* pObject = FindMainObject(row.objectName))
            calls.SetProperties(pSound, GetSoundPosition(pObject), value(branch + "MinDist"),
                                value(branch + "MaxDist"));
    }
    calls.SetVolumeRange(m_pSoundOcean, whole("Sounds.Ocean.MaxVolume"));
    calls.SetVolumeRange(m_pSoundWind, whole("Sounds.Wind.MaxVolume"));

    const auto stepDistances = [&](CRandomSelector<SoundObject*>& selector, const char* variable) {
        selector.ResetCounts();
        const float minimum = value(variable);
        for (int i = 0; i < selector.GetCount(); ++i)
            calls.SetDistances(selector.Select(), minimum, CALL_MAX_DISTANCE);
    };
    // Without bRepeats the loop range variables are not read and the group keeps its own repeat
    // range, as for the neighs.
    const auto groupSettings = [&](CRandomSoundGroup& group, const std::string& branch, bool bRepeats) {
        const float minimum = value(branch + "MinDistance");
        for (int i = 0; i < group.GetSoundCount(); ++i)
            calls.SetDistances(group.GetSound(i), minimum, CALL_MAX_DISTANCE);
        group.SetTimeRange(value(branch + "MinTime"), value(branch + "MaxTime"));
        group.SetTimerCount(whole(branch + "NumSimultaneousSounds"));
        if (bRepeats)
            group.SetRepeatRange(whole(branch + "MinLoopRanges"), whole(branch + "MaxLoopRanges"));
    };
    stepDistances(m_HorseClatterSounds, "Sounds.Horse.Clatter.MinDistance");
    groupSettings(m_HorseNeighGroup, "Sounds.Horse.Neigh.", false);
    stepDistances(m_DonkeyClatterSounds, "Sounds.Donkey.Clatter.MinDistance");
    groupSettings(m_DonkeyScreamGroup, "Sounds.Donkey.Scream.", true);
    groupSettings(m_MusiciansGroup, "Sounds.GuitarMusician.", true);
}

// Meant to be called repeatedly: the first call starts the loops and looks up the wind markers,
// and each call then sets the wind and advances the three groups.
void CVeskarondApp::UpdateAmbientSounds()
{
    if (!m_bSoundOn || !m_pSoundCityAmbient)
        return;
    CSceneSoundCalls& calls = *m_pSoundCalls;
    if (!m_bAmbientStarted)
    {
        m_bAmbientStarted = true;
        for (SoundObject* pLoop :
             {m_pSoundCityAmbient, m_pSoundOcean, m_pSoundShipCreak, m_pSoundSeagull, m_pSoundWind, m_pSoundWater})
            calls.Play(pLoop, true);
        // The markers' heights are read once, so moving them later does not change the wind.
        m_pWindTop = FindMainObject("Dummy_soundtop01");
        m_pWindBottom = FindMainObject("Dummy_soundbottom01");
        if (m_pWindTop && m_pWindBottom)
        {
            m_fWindBottom = m_pWindBottom->GetPosition()->z;
            m_fWindSpan = m_pWindTop->GetPosition()->z - m_fWindBottom;
        }
    }

    Camera* pCamera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (pCamera && m_pWindTop && m_pWindBottom)
    {
        // With the bottom marker at 100 and the top at 500, a camera at 200 is 100 above a span of
        // 400, so h is 0.25 and the wind's volume 25.
        const float above = pCamera->GetPosition()->z - m_fWindBottom;
        // Markers at one height (or upside down): silent at or below them, full above.
        float h = m_fWindSpan > 0.0f ? above / m_fWindSpan : (above > 0.0f ? 1.0f : 0.0f);
        h = h < 0.0f ? 0.0f : h > 1.0f ? 1.0f : h;
        // This replaces the wind maximum that ApplySoundSettings took from the tuning, which
        // therefore holds only while the camera or a marker is missing.
        calls.SetVolumeRange(m_pSoundWind, static_cast<int>(100.0f * h));
    }

    m_HorseNeighGroup.Update();
    m_DonkeyScreamGroup.Update();
    m_MusiciansGroup.Update();
}

// Called from the walk's time callbacks. It does not ask whether the chosen sound is still
// playing, and it sets the source before the start so that the beat comes from the right animal.
void CVeskarondApp::PlayStepSound(CRandomSelector<SoundObject*>* pSelector, void* pUser)
{
    SoundObject* pSound = pSelector->Select();
    if (!pSound)
        return;
    if (pUser)
        m_pSoundCalls->SetSource(pSound, GetSoundSource(static_cast<Object*>(pUser)));
    m_pSoundCalls->Play(pSound, false);
}

// Differs from PlayStepSound in leaving a sound that is still playing alone: the call is then
// dropped, and no other sound is chosen instead.
void CVeskarondApp::PlayIfIdle(CRandomSelector<SoundObject*>* pSelector, void* pUser)
{
    SoundObject* pSound = pSelector->Select();
    if (!pSound || m_pSoundCalls->IsPlaying(pSound))
        return;
    if (pUser)
        m_pSoundCalls->SetSource(pSound, GetSoundSource(static_cast<Object*>(pUser)));
    m_pSoundCalls->Play(pSound, false);
}
