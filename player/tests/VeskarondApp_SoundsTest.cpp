// The scene's sounds and music without hearing them: every call on the sounds and the music
// player goes to a recorder, the sound groups' timers run on a clock the test sets, and rand()
// is seeded. Loading order, the settings, the first frame's loops, the wind by camera height,
// the groups, the hoof beats and the playlist.
#include "TestRegistryValue.h"
#include "VeskarondApp.h"

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Utils/Timer.h>
#include <Engine/Utils/TuningControl.h>

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
// The global clock steps only when the test sets it (made before any clock is).
const bool s_bDebugClock = (g_nDebugTimerMode = 1, true);

// Writes every call as one line; sounds listed in m_Playing report playing.
class CRecordingCalls : public CSceneSoundCalls
{
public:
    // Call log in call order. Tests clear it between steps so that a comparison sees just the
    // calls of the step under test.
    std::vector<std::string> m_Calls;
    // Filled by the tests alone. Play and PlayRepeated do not add to it, so a sound that was just
    // started still reports silent unless a test inserts it here.
    std::set<SoundObject*> m_Playing;
    // Owns the loaded sounds for the recorder's lifetime. Holding them by unique_ptr keeps the raw
    // pointers handed out by Load valid while the vector grows.
    std::vector<std::unique_ptr<SoundObject>> m_Sounds;
    int m_nTracks = 0;

    // Picks the calls that begin with the prefix and keeps their order. The match is at the start
    // of the line, so "track " does not pick up "first track 0..60"; the trailing space in a
    // prefix keeps it to a whole word.
    std::vector<std::string> Starting(const std::string& prefix) const
    {
        std::vector<std::string> calls;
        for (const std::string& call : m_Calls)
            if (call.compare(0, prefix.size(), prefix) == 0)
                calls.push_back(call);
        return calls;
    }
    // Returns the first sound loaded under the name, or null if there is none. Loading a name
    // twice makes two objects, and the later one is not reachable here.
    SoundObject* Find(const std::string& name) const
    {
        for (const std::unique_ptr<SoundObject>& pSound : m_Sounds)
            if (pSound->m_strName == name)
                return pSound.get();
        return nullptr;
    }

    // Takes no notice of the application and opens no file: it makes a new object that carries
    // just the name. The 3D flag survives only as the last word of the log line.
    SoundObject* Load(CScreensaverApp&, const std::string& name, bool b3D) override
    {
        m_Sounds.emplace_back(new SoundObject);
        m_Sounds.back()->m_strName = name;
        Record("load " + name + (b3D ? " 3D" : " plain"));
        return m_Sounds.back().get();
    }
    void Play(SoundObject* pSound, bool bLoop) override { Record("play " + pSound->m_strName + (bLoop ? " loop" : " once")); }
    // The count goes into the log as " x3"; the repeat range test parses it back out of that text,
    // so the format has to stay in step with it.
    void PlayRepeated(SoundObject* pSound, int repeatCount) override
    {
        Record("play " + pSound->m_strName + " x" + std::to_string(repeatCount));
    }
    bool IsPlaying(SoundObject* pSound) override { return m_Playing.count(pSound) != 0; }
    void SetVolumeRange(SoundObject* pSound, int maximum) override
    {
        Record("range " + pSound->m_strName + " " + std::to_string(maximum));
    }
    void SetProperties(SoundObject* pSound, const D3DVECTOR& p, float minDistance, float maxDistance) override
    {
        Record("place " + pSound->m_strName + " at " + Text(p) + " " + Text(minDistance) + " " + Text(maxDistance));
    }
    void SetDistances(SoundObject* pSound, float minDistance, float maxDistance) override
    {
        Record("distances " + pSound->m_strName + " " + Text(minDistance) + " " + Text(maxDistance));
    }
    void SetPosition(SoundObject* pSound, const D3DVECTOR& p) override
    {
        Record("move " + pSound->m_strName + " to " + Text(p));
    }
    // Logs the name of the scene object behind the source, which is how the hoof beat test tells
    // one animal from another. A null source, or one of another class, is logged as "?".
    void SetSource(SoundObject* pSound, ISoundSourceObject* pSource) override
    {
        const CObjectSoundSource* pObject = dynamic_cast<CObjectSoundSource*>(pSource);
        Record("follow " + pSound->m_strName + " " + (pObject ? pObject->GetSceneObject()->GetName() : "?"));
    }
    // Reports success without looking for the file, so a track that is absent from the log was
    // left out by the application before it got here.
    bool AddTrack(CMusicPlayer&, const std::string& name, DWORD id, int kind, int volumeMin, int volumeMax) override
    {
        Record("track " + name + " " + std::to_string(id) + " kind " + std::to_string(kind) + " " +
               std::to_string(volumeMin) + ".." + std::to_string(volumeMax));
        ++m_nTracks;
        return true;
    }
    void SetFirstTrackVolumeRange(CMusicPlayer&, int minimum, int maximum) override
    {
        // With no track added there is no first track to narrow, so the call leaves no line. An
        // empty playlist can therefore expect an empty log.
        if (m_nTracks > 0)
            Record("first track " + std::to_string(minimum) + ".." + std::to_string(maximum));
    }

private:
    void Record(const std::string& call) { m_Calls.push_back(call); }
    // %g keeps up to six significant digits and drops trailing zeros, which gives the expected
    // texts their form: 200 stays "200", 1000000 becomes "1e+06" and 10000000 becomes "1e+07".
    static std::string Text(float value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
        return text;
    }
    static std::string Text(const D3DVECTOR& p) { return "(" + Text(p.x) + " " + Text(p.y) + " " + Text(p.z) + ")"; }
};

// A clock the test moves by hand.
class CManualClock : public CTimer
{
public:
    // Starts at 0 and moves only when a test writes to it. A timer given its wait at time 0
    // therefore reads exactly minus that wait.
    double m_dTime = 0;
    double GetTime() override { return m_dTime; }
};

// Builds the message for an object that stands still: the frames at 0 and 1000 hold the same
// translation, so an animation over that span runs its time without moving the object.
ScenePack::ObjectProperties Properties(const std::string& name, float x, float y, float z)
{
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    properties.set_animtimeend(1000);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    for (int time : {0, 1000})
    {
        ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
        frame.set_time(time);
        for (int i = 0; i < 16; ++i)
            frame.mutable_matrix()->add_values(static_cast<const float*>(matrix)[i]);
    }
    return properties;
}

Object* AddObject(Scene& scene, const std::string& name, float x, float y, float z)
{
    Object* pObject = new Object(Properties(name, x, y, z));
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    // The world matrix is set beside the animation frames, so the object has its position without
    // an update of the hierarchy first.
    pObject->SetWorldMatrix(matrix);
    scene.AddObject(pObject);
    return pObject;
}

// Puts the camera on the z axis, where the wind's bottom and top markers also stand, so z is the
// height the wind volume is worked out from. The camera also becomes the scene's current one,
// without which the wind is left alone.
Camera* AddCamera(Scene& scene, float z)
{
    ScenePack::Camera message;
    *message.mutable_object() = Properties("Camera1_10", 0, 0, z);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    for (int i = 0; i < 16; ++i)
        message.mutable_projectionmatrix()->add_values(static_cast<const float*>(projection)[i]);
    Camera* pCamera = new Camera(message);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, 0, 0, z);
    pCamera->SetWorldMatrix(matrix);
    scene.AddObject(pCamera);
    scene.SetCurrentCamera(pCamera);
    return pCamera;
}

// Four horses, then two donkeys. The source counts expected of the neigh and scream groups, 4 and
// 2, come from this list.
const char* const ANIMALS[] = {"Unit_horse_heawy01Ribcage", "Unit_horse_heawy02Ribcage", "Unit_horse_arab01Ribcage",
                               "Unit_horse_knight01Ribcage", "Unit_horse_donkey01Ribcage",
                               "Unit_horse_donkey02Ribcage"};

// The harbour's sound objects in two small scenes, the shipped tuning defaults, sound on
// (without a device: the recorder stands for it) and a music player.
class CSoundsApp : public CVeskarondApp
{
public:
    explicit CSoundsApp(float bottom = 20.0f, float top = 100.0f)
        : CVeskarondApp(""), m_MainScene(nullptr), m_UnitScene(nullptr)
    {
        // The recorder and the clock go in before a test calls InitSounds: loading is logged from
        // its first call, and the group timers take their waits from the test's clock rather than
        // from real time.
        SetSoundCalls(m_Calls);
        for (CRandomSoundGroup* pGroup : {&m_HorseNeighGroup, &m_DonkeyScreamGroup, &m_MusiciansGroup})
            pGroup->SetClock(&m_Clock);
        m_Tuning.LoadControlFile(TEST_DATA_DIR "/../../../resources/TuningDefaults.txt", 2);
        m_bSoundInitPending = false;
        m_bMusicInitPending = false;
        m_bSoundOn = true;
        // The application is pointed at scenes that are members of this class, so the destructor
        // has to take these pointers back.
        m_pMainScene = &m_MainScene;
        m_pUnitScene = &m_UnitScene;
        AddObject(m_MainScene, "Dummy_soundcity01", 1, 2, 3);
        AddObject(m_MainScene, "Pinta03", 4, 5, 6);
        AddObject(m_MainScene, "Pinta01", 7, 8, 9);
        AddObject(m_MainScene, "Dummy_soundwind01", 10, 11, 12);
        // The wind's two markers differ only in z. Tests pass their own heights to cover markers
        // that coincide or are upside down.
        AddObject(m_MainScene, "Dummy_soundbottom01", 0, 0, bottom);
        AddObject(m_MainScene, "Dummy_soundtop01", 0, 0, top);
        // The step is added before use, so the animals stand at x = 110, 120 and so on up to 160,
        // each in a place of its own.
        float x = 100;
        for (const char* name : ANIMALS)
            AddObject(m_UnitScene, name, x += 10, 0, 0);
        AddObject(m_UnitScene, "Unit_minstrel02Ribcage", 0, 50, 0);
        AddObject(m_UnitScene, "Unit_minstrel02Ribcage01", 0, 60, 0);
        AddObject(m_UnitScene, "Unit_minstrel01Ribcage", 0, 70, 0); // not one of the musicians
    }
    // The scenes are members of this class and are destroyed before the base class destructor
    // runs, and the music player may be the made-up address from NoPlayer. Clearing the three
    // pointers keeps the base from touching any of them.
    ~CSoundsApp() override
    {
        m_pMainScene = nullptr;
        m_pUnitScene = nullptr;
        m_pMusicPlayer = nullptr;
    }
    using CVeskarondApp::SetSoundCalls;
    using CVeskarondApp::m_Settings;
    using CVeskarondApp::m_bSoundOn;
    using CVeskarondApp::m_pMusicPlayer;

    Scene m_MainScene;
    Scene m_UnitScene;
    CRecordingCalls m_Calls;
    CManualClock m_Clock;
};

// A music player that is never asked anything (the recorder takes the calls).
CMusicPlayer* NoPlayer()
{
    // A non-null address that must not be dereferenced. It lets the application take the path for
    // a present music player, while the recorder ignores the player it is handed.
    return reinterpret_cast<CMusicPlayer*>(static_cast<uintptr_t>(0x10));
}

// Gives whole lists to EXPECT_EQ, so one comparison checks content, order and count together, and
// a failure prints both lists.
std::vector<std::string> Lines(std::initializer_list<const char*> lines)
{
    return std::vector<std::string>(lines.begin(), lines.end());
}
}

TEST(SceneSounds, LoadInOrderAndTakeTheTuning)
{
    // Seeded before InitSounds, which draws both the order of the hoof beats and the groups'
    // waits. The checks below hold for any order, but a failure can be repeated.
    std::srand(7);
    CSoundsApp app;
    app.m_pMusicPlayer = NoPlayer();
    app.InitSounds();

    // Thirty loads in exact order. The surf and the wind are the two plain sounds; the rest are
    // 3D.
    const std::vector<std::string> loads = Lines({
        "load torvane_ambience.ogg 3D", "load guitar_1.ogg 3D", "load lute_1.ogg 3D", "load lute_2.ogg 3D",
        "load lute_4.ogg 3D", "load shore.ogg 3D", "load surf.ogg plain", "load squeaks.ogg 3D",
        "load seagulls_2.ogg 3D", "load wind.ogg plain", "load horse_1_1.ogg 3D", "load horse_1_2.ogg 3D",
        "load horse_1_3.ogg 3D", "load horse_1_4.ogg 3D", "load horse_1_5.ogg 3D", "load horse_1_6.ogg 3D",
        "load horse_1_7.ogg 3D", "load horse_1_8.ogg 3D", "load horse_1_9.ogg 3D", "load donkey_1_1.ogg 3D",
        "load donkey_1_2.ogg 3D", "load donkey_1_3.ogg 3D", "load donkey_1_4.ogg 3D", "load donkey_1_5.ogg 3D",
        "load donkey_1_6.ogg 3D", "load donkey_1_7.ogg 3D", "load horse_3.ogg 3D", "load horse_6.ogg 3D",
        "load donkey_2.ogg 3D", "load donkey_3.ogg 3D",
    });
    EXPECT_EQ(loads, app.m_Calls.Starting("load "));

    // The placed loops in order, then the surf and the wind's range once more.
    const std::vector<std::string> ranges = Lines({
        "range torvane_ambience.ogg 100", "range shore.ogg 100", "range squeaks.ogg 100", "range seagulls_2.ogg 100",
        "range wind.ogg 100", "range surf.ogg 50", "range wind.ogg 100",
    });
    EXPECT_EQ(ranges, app.m_Calls.Starting("range "));
    const std::vector<std::string> places = Lines({
        "place torvane_ambience.ogg at (1 2 3) 200 1e+07", "place shore.ogg at (4 5 6) 200 1e+07",
        "place squeaks.ogg at (4 5 6) 50 1e+07", "place seagulls_2.ogg at (7 8 9) 100 1e+07",
        "place wind.ogg at (10 11 12) 50 1e+07",
    });
    EXPECT_EQ(places, app.m_Calls.Starting("place "));

    // Every hoof beat once (its order is the selector's), then the calls' distances.
    std::vector<std::string> distances = app.m_Calls.Starting("distances ");
    // The 24 calls fall into fixed blocks: 0 to 8 horse hoof beats, 9 and 10 neighs, 11 to 17
    // donkey hoof beats, 18 and 19 donkey screams, 20 to 23 the musicians. The assert comes first
    // because the lines below index by these blocks.
    ASSERT_EQ(9u + 2u + 7u + 2u + 4u, distances.size());
    std::vector<std::string> horses(distances.begin(), distances.begin() + 9);
    // Sorting removes the selector's order. The numbers have one digit, so text order is number
    // order, and comparing place i with number i + 1 proves that no beat is missing or doubled.
    std::sort(horses.begin(), horses.end());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ("distances horse_1_" + std::to_string(i + 1) + ".ogg 20 1e+06", horses[i]);
    EXPECT_EQ("distances horse_3.ogg 30 1e+06", distances[9]);
    EXPECT_EQ("distances horse_6.ogg 30 1e+06", distances[10]);
    // Setting the distances draws the beats from the selector itself, so every one of the nine has
    // been used once and the counts are level when the hooves begin to draw.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(1, app.m_HorseClatterSounds.GetUseCount(i));
    std::vector<std::string> donkeys(distances.begin() + 11, distances.begin() + 18);
    std::sort(donkeys.begin(), donkeys.end());
    EXPECT_EQ("distances donkey_1_1.ogg 20 1e+06", donkeys[0]);
    EXPECT_EQ("distances donkey_1_7.ogg 20 1e+06", donkeys[6]);
    EXPECT_EQ("distances donkey_2.ogg 30 1e+06", distances[18]);
    EXPECT_EQ("distances guitar_1.ogg 60 1e+06", distances[20]);
    EXPECT_EQ("distances lute_4.ogg 60 1e+06", distances[23]);

    // One group's expected set-up. The row refers to the application's own group, so it must not
    // outlive the application.
    struct GroupRow
    {
        CRandomSoundGroup& group;
        float minTime, maxTime;
        int timers, minRepeats, maxRepeats, sources, sounds;
    };
    const GroupRow groups[] = {
        {app.m_HorseNeighGroup, 10, 60, 2, 1, 1, 4, 2},
        {app.m_DonkeyScreamGroup, 10, 60, 2, 1, 3, 2, 2},
        {app.m_MusiciansGroup, 10, 22, 3, 2, 6, 2, 4},
    };
    for (const GroupRow& row : groups)
    {
        EXPECT_EQ(row.minTime, row.group.m_fMinTime);
        EXPECT_EQ(row.maxTime, row.group.m_fMaxTime);
        EXPECT_EQ(row.minRepeats, row.group.m_nMinRepeats);
        EXPECT_EQ(row.maxRepeats, row.group.m_nMaxRepeats);
        EXPECT_EQ(row.sources, row.group.m_SourceObjects.GetCount());
        EXPECT_EQ(row.sounds, row.group.GetSoundCount());
        // An assert, since the loop below reads this many timers by index.
        ASSERT_EQ(row.timers, row.group.GetTimerCount());
        for (int i = 0; i < row.timers; ++i)
        {
            // The clock still stands at 0, so a timer reads minus its wait. For the musicians,
            // with waits of 10 to 22, that means a value from -22 to -10.
            EXPECT_LE(-row.maxTime, row.group.GetTimerTime(i));
            EXPECT_GE(-row.minTime, row.group.GetTimerTime(i));
        }
    }
    // The built-in track, narrowed.
    EXPECT_EQ(Lines({"track orlenne_3(ogg).ogg 200 kind 1 0..100"}), app.m_Calls.Starting("track "));
    // The track was added with 0..100, and this later call brings its upper end down to 60.
    EXPECT_EQ(Lines({"first track 0..60"}), app.m_Calls.Starting("first track "));
    // InitSounds only prepares: the loops start in the first UpdateAmbientSounds, not here.
    EXPECT_TRUE(app.m_Calls.Starting("play ").empty());
}

TEST(SceneSounds, FirstFramePlaysTheLoopsAndTheWindFollowsTheCamera)
{
    struct Case
    {
        float bottom, top, camera;
        const char* range;
    };
    // The volume is the camera's share of the way from bottom to top, in percent and cut to a
    // whole number. At 60 it is (60 - 20) / 80 = 50; at 99 it is 79 / 80 = 98.75, which gives 98
    // and not 99. Outside the markers it stays at 0 or 100.
    const Case cases[] = {
        {20, 100, 0, "range wind.ogg 0"},    {20, 100, 20, "range wind.ogg 0"},
        {20, 100, 60, "range wind.ogg 50"},  {20, 100, 99, "range wind.ogg 98"},
        {20, 100, 100, "range wind.ogg 100"}, {20, 100, 500, "range wind.ogg 100"},
        // Markers at one height, or upside down: silent at or below the bottom, full above.
        {50, 50, 50, "range wind.ogg 0"},    {50, 50, 50.5f, "range wind.ogg 100"},
        {50, 10, 30, "range wind.ogg 0"},
    };
    for (const Case& c : cases)
    {
        const std::string label = std::to_string(c.bottom) + "/" + std::to_string(c.top) + "/" + std::to_string(c.camera);
        // Each case needs a new application, because the loops start only in its first frame and
        // the markers are placed by the constructor.
        CSoundsApp app(c.bottom, c.top);
        AddCamera(app.m_MainScene, c.camera);
        app.InitSounds();
        // Drops the lines of InitSounds, which contain wind ranges of their own, so that the
        // comparison sees the first frame alone.
        app.m_Calls.m_Calls.clear();
        app.UpdateAmbientSounds();
        EXPECT_EQ(Lines({"play torvane_ambience.ogg loop", "play surf.ogg loop", "play squeaks.ogg loop",
                         "play seagulls_2.ogg loop", "play wind.ogg loop", "play shore.ogg loop", c.range}),
                  app.m_Calls.m_Calls)
            << label;
    }

    // Later frames only set the wind, and the tuned range lasts until the next frame.
    CSoundsApp app;
    Camera* pCamera = AddCamera(app.m_MainScene, 60);
    app.InitSounds();
    // Uses up the first frame, which starts the loops; what follows is about later frames.
    app.UpdateAmbientSounds();
    app.m_Calls.m_Calls.clear();
    *app.GetTuning().GetValue("Sounds.Wind.MaxVolume") = 30;
    // Applying the tuning sets the wind's range twice, as InitSounds does, which accounts for the
    // two lines of 30 expected below.
    app.OnTuningChange("Sounds.Wind.MaxVolume", 30);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, 0, 0, 40);
    pCamera->SetWorldMatrix(matrix);
    app.UpdateAmbientSounds();
    const std::vector<std::string> ranges = app.m_Calls.Starting("range wind.ogg");
    // The camera has moved to 40, so the frame gives (40 - 20) / 80 = 25 percent. The result is 25
    // and not 7.5, so the frame's volume is not scaled by the tuned maximum of 30.
    EXPECT_EQ(Lines({"range wind.ogg 30", "range wind.ogg 30", "range wind.ogg 25"}), ranges);
    EXPECT_TRUE(app.m_Calls.Starting("play ").empty());

    // Without a camera the wind keeps its range.
    app.m_MainScene.SetCurrentCamera(nullptr);
    app.m_Calls.m_Calls.clear();
    app.UpdateAmbientSounds();
    EXPECT_TRUE(app.m_Calls.m_Calls.empty());
}

TEST(SceneSounds, GroupsWaitRepeatAndStartTogether)
{
    // The waits, the choice of source and the repeat counts are random. The seed makes the run the
    // same each time, which the repeat range checks further down depend on.
    std::srand(11);
    CRecordingCalls calls;
    CManualClock clock;
    Scene scene(nullptr);
    Object* pFirst = AddObject(scene, "First", 1, 0, 0);
    Object* pSecond = AddObject(scene, "Second", 2, 0, 0);
    CRandomSoundGroup group;
    group.SetCalls(calls);
    group.SetClock(&clock);
    // No sounds yet: due timers start nothing.
    group.AddSourceObject(pFirst);
    group.AddSourceObject(pSecond);
    // The range goes in before the timers are made, since their waits are drawn from it.
    group.SetTimeRange(10, 60);
    group.SetTimerCount(3);
    // Past the longest wait of 60, so all three timers are due and the missing sound is the one
    // thing that holds them back.
    clock.m_dTime = 100;
    group.Update();
    EXPECT_TRUE(calls.m_Calls.empty());

    SoundObject* pSound = calls.Load(*static_cast<CScreensaverApp*>(nullptr), "call.ogg", true);
    group.AddSound(pSound);
    calls.m_Calls.clear();
    clock.m_dTime = 0;
    // Setting the same count again restarts the timers. With the clock back at 0 their waits are
    // measured from 0, which the next lines rely on.
    group.SetTimerCount(3);
    std::vector<double> waits;
    for (int i = 0; i < 3; ++i)
    {
        waits.push_back(-group.GetTimerTime(i));
        EXPECT_LE(10.0, waits.back());
        EXPECT_GE(60.0, waits.back());
    }
    // Nothing before the shortest wait; all three once the longest has passed.
    clock.m_dTime = *std::min_element(waits.begin(), waits.end()) - 0.01;
    group.Update();
    EXPECT_TRUE(calls.m_Calls.empty());
    // Beyond the upper end of the range, so all three are due whatever waits were drawn, and a
    // single Update starts them together.
    clock.m_dTime = 60.5;
    group.Update();
    const std::vector<std::string> plays = calls.Starting("play ");
    // With one sound in the group the three timers share it. No repeat range has been set yet, and
    // the count is then 1.
    EXPECT_EQ(Lines({"play call.ogg x1", "play call.ogg x1", "play call.ogg x1"}), plays);
    // Every start also places the sound at its source, so there are as many moves as plays.
    EXPECT_EQ(3u, calls.Starting("move call.ogg to (").size());
    EXPECT_EQ(0u, group.GetPlayingCount()); // the recorder reports it silent

    // A playing sound follows its source; a silent one leaves the list.
    calls.m_Playing.insert(pSound);
    calls.m_Calls.clear();
    // Timers that fired at 60.5 wait at most 60 more, so by 200 all three are due again. This time
    // the recorder reports the sound as playing and the entries stay in the list.
    clock.m_dTime = 200;
    group.Update();
    // Must stop the test on failure, because the first entry is used below.
    ASSERT_EQ(3u, group.GetPlayingCount());
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, 9, 8, 7);
    group.m_Playing[0].second->SetWorldMatrix(matrix);
    // Three entries share two sources, so at least two follow the same object. Which one the first
    // entry follows is random, so the expected number of moves is counted from the list.
    const size_t moved = static_cast<size_t>(std::count_if(group.m_Playing.begin(), group.m_Playing.end(),
        [&group](const std::pair<SoundObject*, Object*>& pair) { return pair.second == group.m_Playing[0].second; }));
    calls.m_Calls.clear();
    // The clock has not moved since the timers were restarted, so nothing new starts and the
    // logged moves come from following alone.
    group.Update();
    EXPECT_EQ(moved, calls.Starting("move call.ogg to (9 8 7)").size());
    calls.m_Playing.clear();
    group.Update();
    EXPECT_EQ(0u, group.GetPlayingCount());

    // Repeat ranges, a range upside down and a negative count.
    struct RepeatCase
    {
        int minimum, maximum, lowest, highest;
    };
    // Each row gives the range to set and the lowest and highest count expected. For 5..2 the
    // minimum wins, so the count is 5 every time.
    for (const RepeatCase& c : {RepeatCase{1, 3, 1, 3}, RepeatCase{2, 6, 2, 6}, RepeatCase{1, 1, 1, 1},
                                RepeatCase{5, 2, 5, 5}})
    {
        group.SetRepeatRange(c.minimum, c.maximum);
        // Waits of zero make all 50 timers due at the next step of the clock, which gives enough
        // draws in one Update for every count in the range to turn up.
        group.SetTimeRange(0, 0);
        group.SetTimerCount(50);
        calls.m_Calls.clear();
        clock.m_dTime += 1;
        group.Update();
        std::set<int> counts;
        // Reads the number after " x": the offset of 2 skips the space and the letter, so "play
        // call.ogg x3" gives 3.
        for (const std::string& play : calls.Starting("play "))
            counts.insert(std::atoi(play.c_str() + play.find(" x") + 2));
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(c.lowest, *counts.begin()) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(c.highest, *counts.rbegin()) << c.minimum << ".." << c.maximum;
        // With the lowest and highest already checked, the number of different counts shows that
        // there are no gaps: 2..6 must give 5 of them.
        EXPECT_EQ(static_cast<size_t>(c.highest - c.lowest + 1), counts.size());
    }
    // A negative count is taken as zero, and a group without timers stays silent however far the
    // clock runs.
    group.SetTimerCount(-4);
    EXPECT_EQ(0, group.GetTimerCount());
    calls.m_Calls.clear();
    clock.m_dTime += 100;
    group.Update();
    EXPECT_TRUE(calls.Starting("play ").empty());
}

TEST(SceneSounds, SoundsTuningGivesEveryGroupNewWaits)
{
    std::srand(3);
    CSoundsApp app;
    app.InitSounds();
    // Collects the timers in a fixed order of groups: two neighs, two screams and three musicians.
    // The indexes used below depend on that order.
    const auto times = [&app]() {
        std::vector<double> all;
        for (CRandomSoundGroup* pGroup : {&app.m_HorseNeighGroup, &app.m_DonkeyScreamGroup, &app.m_MusiciansGroup})
            for (int i = 0; i < pGroup->GetTimerCount(); ++i)
                all.push_back(pGroup->GetTimerTime(i));
        return all;
    };
    const std::vector<double> before = times();
    ASSERT_EQ(7u, before.size());
    // A name outside the sounds' tuning must leave the timers alone. The clock does not move in
    // this test, so any difference in the values would mean new waits.
    app.OnTuningChange("CameraSelector.BlackTime", 1);
    EXPECT_EQ(before, times());
    *app.GetTuning().GetValue("Sounds.Horse.Neigh.NumSimultaneousSounds") = 4.9f; // truncated
    app.OnTuningChange("Sounds.Horse.Neigh.NumSimultaneousSounds", 4.9f);
    const std::vector<double> after = times();
    // 4.9 is cut to 4, so the neigh group grows from 2 timers to 4 and the total from 7 to 9. The
    // groups behind it shift by two places: the first scream goes from index 2 to 4 and the first
    // musician from 4 to 6.
    ASSERT_EQ(9u, after.size());
    // Each group's first timer was running and got a new wait.
    EXPECT_NE(before[0], after[0]);
    EXPECT_NE(before[2], after[4]);
    EXPECT_NE(before[4], after[6]);
}

TEST(SceneSounds, HoofBeatsAtTheWalkFramesFromTheirAnimal)
{
    std::srand(5);
    CSoundsApp app;
    app.InitSounds();
    Object* pHorse = app.m_UnitScene.GetObject("Unit_horse_arab01Ribcage", Scene::OBJECT_ANY);
    Object* pDonkey = app.m_UnitScene.GetObject("Unit_horse_donkey02Ribcage", Scene::OBJECT_ANY);
    ASSERT_TRUE(pHorse && pDonkey);
    const double start = 100.0;
    // The clock is set before the animations start, so that their time zero is 100 and the steps
    // below can be given in seconds from there.
    GetGlobalTimer()->SetTime(static_cast<float>(start));
    pHorse->StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    pDonkey->StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    struct Step
    {
        float seconds;
        int beats; // frames 2, 10, 22 and 30 at 1/30 s
    };
    // 2/30, 10/30 and 22/30 s, then the last frame as the walk wraps at 1 s.
    for (const Step& step :
         {Step{0.1f, 1}, Step{0.2f, 0}, Step{0.4f, 1}, Step{0.8f, 1}, Step{0.99f, 0}, Step{1.05f, 1}})
    {
        // Each step looks only at the beats between the previous update and this one. A beat
        // counts when the update passes its time and need not land on it: the step to 0.4 s passes
        // 10/30 = 0.333 s.
        app.m_Calls.m_Calls.clear();
        GetGlobalTimer()->SetTime(static_cast<float>(start + step.seconds));
        // Only the horse is updated in this loop, so the donkey's beats stay untouched until its
        // own update below.
        pHorse->Update(&identity);
        const std::vector<std::string> follows = app.m_Calls.Starting("follow ");
        ASSERT_EQ(static_cast<size_t>(step.beats), follows.size()) << step.seconds;
        const std::vector<std::string> plays = app.m_Calls.Starting("play ");
        ASSERT_EQ(static_cast<size_t>(step.beats), plays.size()) << step.seconds;
        if (step.beats == 0)
            continue;
        // The selector chooses which of the nine beats sounds, so the check covers the start of
        // the name and the animal it follows, not the number.
        EXPECT_EQ(0u, follows[0].find("follow horse_1_")) << follows[0];
        EXPECT_NE(std::string::npos, follows[0].find(".ogg Unit_horse_arab01Ribcage")) << follows[0];
        EXPECT_EQ(0u, plays[0].find("play horse_1_")) << plays[0];
        EXPECT_EQ(" once", plays[0].substr(plays[0].size() - 5));
    }
    app.m_Calls.m_Calls.clear();
    // This is the donkey's first update, and it covers the time from 0 to 0.35 s in one go. It
    // passes 2/30 and 10/30 s, so one update gives two beats.
    GetGlobalTimer()->SetTime(static_cast<float>(start + 0.35));
    pDonkey->Update(&identity);
    const std::vector<std::string> follows = app.m_Calls.Starting("follow ");
    ASSERT_EQ(2u, follows.size()); // frames 2 and 10
    EXPECT_EQ(0u, follows[0].find("follow donkey_1_")) << follows[0];
    EXPECT_NE(std::string::npos, follows[1].find(".ogg Unit_horse_donkey02Ribcage")) << follows[1];
}

TEST(SceneSounds, PlaylistFromTheRegistryAndWithoutSound)
{
    const std::string key = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
    CTestRegistryValue keep(key, "PlayList");
    char folder[MAX_PATH];
    // The playlist holds full paths, so the files are made in the current folder and listed with
    // its path in front.
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string base = std::string(folder) + "\\";
    for (const char* name : {"one.ogg", "TWO.OGG", "three.mp3", "four.Ogg"})
        std::ofstream(base + name) << "x";
    // Besides the four files the list has a comment line, a blank line and a file that does not
    // exist; none of these may become a track.
    const std::string list = "# my music\n" + base + "one.ogg\n" + base + "TWO.OGG\n\n" + base + "missing.ogg\n" +
                             base + "three.mp3\n" + base + "four.Ogg\n";
    // The value lies under HKEY_LOCAL_MACHINE, so the account running the test must be able to
    // write there. The assert ends the test here if it cannot.
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, key, "PlayList", list, true));

    // Sound off: only the music is set up, and the frame and tuning steps do nothing.
    CSoundsApp app;
    app.m_bSoundOn = false;
    app.m_pMusicPlayer = NoPlayer();
    app.GetSettings().Get("UsePlaylist") = NodeValue(1);
    app.InitSounds();
    // Only a lower-case "ogg" ending is an Ogg stream; the missing file is left out.
    std::vector<std::string> tracks = app.m_Calls.m_Calls;
    // With the sound off nothing is loaded, so the whole log is tracks. There is no "first track"
    // line either: the narrowing to 60 belongs to the built-in track, and playlist entries keep
    // 0..100.
    ASSERT_EQ(4u, tracks.size());
    const char* const names[] = {"one.ogg", "TWO.OGG", "three.mp3", "four.Ogg"};
    const int kinds[] = {1, 2, 2, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ("track " + base + names[i] + " 0 kind " + std::to_string(kinds[i]) + " 0..100", tracks[i]);
    app.ApplySoundSettings();
    app.UpdateAmbientSounds();
    // The count is still the four tracks, so neither call above reached the sounds.
    EXPECT_EQ(4u, app.m_Calls.m_Calls.size());

    // An empty list: no music.
    CSoundsApp empty;
    empty.m_bSoundOn = false;
    empty.m_pMusicPlayer = NoPlayer();
    empty.m_Settings.Get("UsePlaylist") = NodeValue(1);
    // Written before InitSounds, which is when the playlist is read; it replaces the list used by
    // the first application.
    WriteRegistryString(HKEY_LOCAL_MACHINE, key, "PlayList", "", true);
    empty.InitSounds();
    EXPECT_TRUE(empty.m_Calls.m_Calls.empty());
}
