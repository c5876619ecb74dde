// The music player. With the stand-in "bass.dll" of the tests (in its variants) beside the
// test program: where BASS loads from and what it logs, its tracks, the command sequences
// per fade and loop, the order of play, interruptions, the fades on the fixed-step clock and
// the one BASS volume that a mute pair restores, all read from the calls the stand-in
// records. Without BASS, on the real DirectSound and DirectShow of the test scripts: a
// playlist file that plays in order and wraps, tracks that do not open, and a sound-object
// track that mutes with the music only.
#include "FakeDirectSound.h"
#include "SoundFixtures.h"
#include "TestLog.h"
#include "WaitFor.h"

#include <Engine/Sound/DirectShowObject.h>
#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/SystemLibrary.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
// Every clock of these tests is the fixed-step clock: one Update is a quarter second.
class CFixedStepClock : public testing::Environment
{
public:
    void SetUp() override
    {
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(0.25f);
    }
};
testing::Environment* const g_pFixedStepClock = testing::AddGlobalTestEnvironment(new CFixedStepClock);

void Advance()
{
    GetGlobalTimer()->Update();
}

std::string CurrentFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

// A stand-in "bass.dll" copied beside the test program (or only into the current folder),
// which the test holds loaded itself so that its record outlives the player.
class CBassStub
{
public:
    explicit CBassStub(const char* variant, bool bCurrentFolderOnly = false)
    {
        m_strPath = bCurrentFolderOnly ? CurrentFolder() + "\\bass.dll" : GetProgramLibraryPath("bass.dll");
        const std::string source = std::string(BASS_STUB_DIR) + "/" + variant + "/bass.dll";
        EXPECT_TRUE(CopyFileA(source.c_str(), m_strPath.c_str(), FALSE)) << source;
        if (bCurrentFolderOnly)
            return;
        m_hModule = LoadLibraryA(m_strPath.c_str());
        EXPECT_NE(nullptr, m_hModule);
        Function("BassStub_ClearCalls")();
    }
    ~CBassStub()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
        DeleteFileA(m_strPath.c_str());
    }
    CBassStub(const CBassStub&) = delete;
    CBassStub& operator=(const CBassStub&) = delete;

    // The recorded calls whose text starts with one of the prefixes (all without prefixes).
    std::vector<std::string> Calls(const std::vector<std::string>& prefixes = {}) const
    {
        using CallsFunction = const char* (*)();
        std::istringstream text(reinterpret_cast<CallsFunction>(Function("BassStub_Calls"))());
        std::vector<std::string> calls;
        for (std::string line; std::getline(text, line);)
        {
            bool wanted = prefixes.empty();
            for (const std::string& prefix : prefixes)
                wanted = wanted || line.compare(0, prefix.size(), prefix) == 0;
            if (wanted)
                calls.push_back(line);
        }
        return calls;
    }
    // The calls that play and set the volume.
    std::vector<std::string> PlayCalls() const
    {
        return Calls({"BASS_SetConfig", "BASS_ChannelFlags", "BASS_ChannelPlay", "BASS_ChannelStop"});
    }
    void ClearCalls() const { Function("BassStub_ClearCalls")(); }
    void EndStream(DWORD stream) const
    {
        reinterpret_cast<void (*)(DWORD)>(Function("BassStub_EndStream"))(stream);
    }
    void SetPosition(DWORD stream, double seconds) const
    {
        reinterpret_cast<void (*)(DWORD, uint64_t)>(Function("BassStub_SetPosition"))(
            stream, static_cast<uint64_t>(seconds * 176400));
    }
    void Refuse(const char* part) const { reinterpret_cast<void (*)(const char*)>(Function("BassStub_Refuse"))(part); }
    void FailPlay(bool fail) const { reinterpret_cast<void (*)(BOOL)>(Function("BassStub_FailPlay"))(fail); }
    DWORD StreamVolume() const { return reinterpret_cast<DWORD (*)()>(Function("BassStub_StreamVolume"))(); }

private:
    using VoidFunction = void (*)();
    VoidFunction Function(const char* name) const
    {
        const FARPROC function = m_hModule ? GetProcAddress(m_hModule, name) : nullptr;
        EXPECT_NE(nullptr, function) << name;
        return reinterpret_cast<VoidFunction>(reinterpret_cast<void*>(function));
    }

    std::string m_strPath;
    HMODULE m_hModule = nullptr;
};

std::string Call(const char* format, unsigned long value)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// A file in the current folder with a fixture's bytes (any name: the stand-in looks only
// at whether the file exists).
void WriteFixture(const std::string& path, const char* fixture)
{
    ASSERT_TRUE(WriteTestFile(path, ResourceBytes(fixture))) << path;
}

class MusicPlayerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FakeSound().Reset();
        SetDirectSoundCreateFunction(FakeDirectSoundCreate8);
        ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    }
    static void TearDownTestSuite()
    {
        ReleaseDirectSound();
        SetDirectSoundCreateFunction(nullptr);
    }

    // A player of BASS tracks over files named first.ogg, second.ogg ...
    static std::unique_ptr<CMusicPlayer> BassPlayer(int tracks)
    {
        auto pPlayer = std::make_unique<CMusicPlayer>();
        EXPECT_TRUE(pPlayer->m_bUseBass);
        const char* const names[] = {"first.ogg", "second.ogg", "third.ogg"};
        for (int i = 0; i < tracks; ++i)
        {
            WriteFixture(names[i], "mono22050.ogg");
            EXPECT_TRUE(pPlayer->AddTrack(names[i], 0, CMusicPlayer::KIND_OGG_STREAM, 0, 100));
            EXPECT_NE(0u, pPlayer->m_Tracks.back()->m_hBassStream);
        }
        return pPlayer;
    }
    static DWORD Stream(const CMusicPlayer& player, int index)
    {
        return player.m_Tracks[static_cast<size_t>(index)]->m_hBassStream;
    }
    // The volumes the player sets over the frames, a quarter second each.
    static std::vector<std::string> VolumesOverFrames(CMusicPlayer& player, const CBassStub& stub, int frames)
    {
        std::vector<std::string> volumes;
        for (int frame = 0; frame < frames; ++frame)
        {
            Advance();
            stub.ClearCalls();
            player.RunMusicCommands();
            const std::vector<std::string> calls = stub.Calls({"BASS_SetConfig"});
            volumes.insert(volumes.end(), calls.begin(), calls.end());
        }
        return volumes;
    }
    static std::vector<int> QueuedCodes(const CMusicPlayer& player)
    {
        std::vector<int> codes;
        for (const auto& entry : player.m_Commands.m_Entries)
            codes.push_back(entry.nCode);
        return codes;
    }
};

TEST_F(MusicPlayerTest, BassLoadsOnlyFromTheProgramOrTheSystemFolder)
{
    const std::string programWma = GetProgramLibraryPath("basswma.dll");
    // A plug-in beside the program loads from there; the others are asked for in the system
    // folder, where they are not.
    ASSERT_TRUE(WriteTestFile(programWma, "MZ"));
    const std::string pluginLoads[] = {
        "BASS_PluginLoad(" + programWma + ", 0)",
        "BASS_PluginLoad(" + GetSystemLibraryPath("bassmidi.dll") + ", 0)",
        "BASS_PluginLoad(" + GetSystemLibraryPath("bassflac.dll") + ", 0)",
        "BASS_PluginLoad(" + GetSystemLibraryPath("bass_aac.dll") + ", 0)",
    };
    const struct
    {
        const char* variant;
        bool currentFolderOnly;
        bool used;
        std::vector<std::string> lines;
        std::vector<std::string> calls;
    } cases[] = {
        {nullptr, false, false, {"Loading bass library FAILED!\n"}, {}},
        // Never from the current folder.
        {"full", true, false, {"Loading bass library FAILED!\n"}, {}},
        {"full",
         false,
         true,
         {"Using bass library 2041100\n", "Bass: FAILED to load bassmidi.dll with error: 2!\n",
          "Bass: FAILED to load bassflac.dll with error: 2!\n", "Bass: FAILED to load bass_aac.dll with error: 2!\n"},
         {"BASS_GetVersion()", "BASS_Init(-1, 44100, 0, 00000000, 00000000)", pluginLoads[0], pluginLoads[1],
          "BASS_ErrorGetCode()", pluginLoads[2], "BASS_ErrorGetCode()", pluginLoads[3], "BASS_ErrorGetCode()"}},
        {"no_channelflags", false, false, {"Can't use bass library 2041100\n"}, {"BASS_GetVersion()"}},
        {"init_fails",
         false,
         false,
         {"Using bass library 2041100\n", "Bass init FAILED with error: 23!\n"},
         {"BASS_GetVersion()", "BASS_Init(-1, 44100, 0, 00000000, 00000000)", "BASS_ErrorGetCode()"}},
        {"no_pluginload",
         false,
         true,
         {"Using bass library 2041100\n", "Bass: no BASS_PluginLoad function found!\n"},
         {"BASS_GetVersion()", "BASS_Init(-1, 44100, 0, 00000000, 00000000)"}},
        // Without "BASS_ErrorGetCode" the code is logged as -1.
        {"no_errorgetcode",
         false,
         true,
         {"Using bass library 2041100\n", "Bass: FAILED to load bassmidi.dll with error: -1!\n"},
         {"BASS_GetVersion()", "BASS_Init(-1, 44100, 0, 00000000, 00000000)", pluginLoads[0], pluginLoads[1],
          pluginLoads[2], pluginLoads[3]}},
    };
    for (const auto& row : cases)
    {
        const std::string name =
            std::string(row.variant ? row.variant : "none") + (row.currentFolderOnly ? " (current folder)" : "");
        std::unique_ptr<CBassStub> pStub;
        if (row.variant)
            pStub = std::make_unique<CBassStub>(row.variant, row.currentFolderOnly);
        const CLogWatch log;
        auto pPlayer = std::make_unique<CMusicPlayer>();
        EXPECT_EQ(row.used, pPlayer->m_bUseBass) << name;
        EXPECT_EQ(row.used, pPlayer->m_hBass != nullptr) << name;
        EXPECT_TRUE(log.InOrder(row.lines)) << name << "\n" << log.Text();
        EXPECT_EQ(0u, log.Count("FAILED to load basswma.dll")) << name;
        if (!pStub || row.currentFolderOnly)
            continue;
        EXPECT_EQ(row.calls, pStub->Calls()) << name;
        pPlayer.reset();
        const std::vector<std::string> calls = pStub->Calls();
        EXPECT_EQ(row.used, !calls.empty() && calls.back() == "BASS_Free()") << name;
    }
    DeleteFileA(programWma.c_str());
}

TEST_F(MusicPlayerTest, BassTracksFromResourcesAndFilesFallBackToTheirKind)
{
    CBassStub stub("full");
    auto pPlayer = std::make_unique<CMusicPlayer>();
    ASSERT_TRUE(pPlayer->m_bUseBass);
    WriteFixture("upper.OGG", "mono22050.ogg");
    WriteFixture("lower.ogg", "mono22050.ogg");
    WriteFixture("refused.wav", "stereo44100.wav");
    stub.Refuse("refused");
    stub.ClearCalls();
    const CLogWatch log;

    // The program's resources by name and by number, as memory streams; files by name.
    const std::string resourceSize = std::to_string(ResourceBytes("mono22050.ogg").size());
    EXPECT_TRUE(pPlayer->AddTrack("mono22050.ogg", 0, CMusicPlayer::KIND_OGG_STREAM, 0, 100));
    EXPECT_TRUE(pPlayer->AddTrack("orlenne_3(ogg).ogg", 200, CMusicPlayer::KIND_OGG_STREAM, 0, 100));
    EXPECT_TRUE(pPlayer->AddTrack("lower.ogg", 0, CMusicPlayer::KIND_DIRECTSHOW, 0, 100));
    EXPECT_EQ((std::vector<std::string>{"BASS_StreamCreateFile(memory, OggS, 0, " + resourceSize + ", 0)",
                                        "BASS_StreamCreateFile(memory, OggS, 0, " + resourceSize + ", 0)",
                                        "BASS_StreamCreateFile(file, lower.ogg, 0, 0, 0)"}),
              stub.Calls({"BASS_StreamCreateFile"}));
    // Each starts at its minimum: the library's one volume at 0.
    EXPECT_EQ(3u, stub.Calls({"BASS_SetConfig(5, 0)"}).size());
    ASSERT_EQ(3, pPlayer->GetTrackCount());
    for (const MusicTrack* pTrack : pPlayer->m_Tracks)
    {
        EXPECT_NE(0u, pTrack->m_hBassStream);
        EXPECT_EQ(nullptr, pTrack->m_pOgg);
    }

    // A file BASS does not open plays through its own kind.
    EXPECT_TRUE(pPlayer->AddTrack("refused.wav", 0, CMusicPlayer::KIND_DIRECTSHOW, 0, 100));
    EXPECT_TRUE(log.Has("BASS_StreamCreateFile FAILED with error: 2!\n")) << log.Text();
    EXPECT_NE(nullptr, pPlayer->m_Tracks.back()->m_pDirectShow);
    EXPECT_EQ(0u, pPlayer->m_Tracks.back()->m_hBassStream);
    // And one that no player opens is left out.
    EXPECT_FALSE(pPlayer->AddTrack("missing.ogg", 0, CMusicPlayer::KIND_OGG_STREAM, 0, 100));
    EXPECT_EQ(4, pPlayer->GetTrackCount());

    // A playlist's entries in upper-case OGG and in lower-case ogg both play through BASS.
    std::ofstream("bass.m3u") << "#EXTM3U\nupper.OGG\nlower.ogg\n";
    EXPECT_TRUE(pPlayer->AddPlaylist("bass.m3u", 0, 100));
    ASSERT_EQ(6, pPlayer->GetTrackCount());
    EXPECT_NE(0u, pPlayer->m_Tracks[4]->m_hBassStream);
    EXPECT_NE(0u, pPlayer->m_Tracks[5]->m_hBassStream);

    // The destructor frees every stream, then the library.
    pPlayer.reset();
    EXPECT_EQ(5u, stub.Calls({"BASS_StreamFree"}).size());
    EXPECT_EQ("BASS_Free()", stub.Calls().back());
    for (const char* file : {"upper.OGG", "lower.ogg", "refused.wav", "bass.m3u"})
        DeleteFileA(file);
}

TEST_F(MusicPlayerTest, SequencesFollowFadeAndLoop)
{
    CBassStub stub("full");
    const struct
    {
        bool fade;
        bool loop;
        std::vector<std::string> calls;
        int state;
        std::vector<int> queued;
    } cases[] = {
        // The first play has no current track yet, so its CmdVolumeLow does nothing.
        {false, true, {"BASS_ChannelFlags(%lu, 4, 4)", "BASS_ChannelPlay(%lu, 1)", "BASS_SetConfig(5, 10000)"},
         CmdIdle, {}},
        {false, false, {"BASS_ChannelFlags(%lu, 0, 4)", "BASS_ChannelPlay(%lu, 1)", "BASS_SetConfig(5, 10000)"},
         CmdWaitEnd, {CmdStop, CmdNextTrack}},
        // The fade-in's first step: its clock at 0, the low volume.
        {true, true, {"BASS_ChannelFlags(%lu, 4, 4)", "BASS_ChannelPlay(%lu, 1)", "BASS_SetConfig(5, 0)"},
         CmdFadeIn, {CmdVolumeHigh, CmdWaitFadePoint}},
        {true, false, {"BASS_ChannelFlags(%lu, 0, 4)", "BASS_ChannelPlay(%lu, 1)", "BASS_SetConfig(5, 0)"},
         CmdFadeIn, {CmdVolumeHigh, CmdWaitFadePoint, CmdFadeOut, CmdVolumeLow, CmdStop, CmdNextTrack}},
    };
    for (const auto& row : cases)
    {
        auto pPlayer = BassPlayer(1);
        const DWORD stream = Stream(*pPlayer, 0);
        stub.ClearCalls();
        pPlayer->Play(row.loop, row.fade);
        std::vector<std::string> expected;
        for (const std::string& call : row.calls)
            expected.push_back(Call(call.c_str(), stream));
        EXPECT_EQ(expected, stub.PlayCalls()) << row.fade << row.loop;
        EXPECT_EQ(row.state, pPlayer->m_CurrentCommand) << row.fade << row.loop;
        EXPECT_EQ(row.queued, QueuedCodes(*pPlayer)) << row.fade << row.loop;
        EXPECT_EQ(0, pPlayer->m_nCurrentTrack);
        EXPECT_EQ(0, pPlayer->m_nNextTrack);
    }
}

TEST_F(MusicPlayerTest, ListPlaysInOrderAndWraps)
{
    CBassStub stub("full");
    {
        // Nothing happens before the first Play, nor on an empty list.
        CMusicPlayer empty;
        stub.ClearCalls();
        empty.RunMusicCommands();
        empty.Play(false, false);
        empty.RunMusicCommands();
        EXPECT_TRUE(stub.PlayCalls().empty());
        EXPECT_EQ(-1, empty.m_nNextTrack);
    }
    auto pPlayer = BassPlayer(3);
    stub.ClearCalls();
    pPlayer->RunMusicCommands();
    EXPECT_TRUE(stub.PlayCalls().empty());

    // Each track plays once at the player volume, then the next; after the last the first.
    pPlayer->Play(false, false);
    std::vector<int> order;
    for (int ends = 0; ends < 5; ++ends)
    {
        const int current = pPlayer->m_nCurrentTrack;
        ASSERT_GE(current, 0);
        order.push_back(current);
        const std::vector<std::string> calls = stub.PlayCalls();
        const DWORD stream = Stream(*pPlayer, current);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ((std::vector<std::string>{Call("BASS_ChannelFlags(%lu, 0, 4)", stream),
                                            Call("BASS_ChannelPlay(%lu, 1)", stream), "BASS_SetConfig(5, 10000)"}),
                  std::vector<std::string>(calls.end() - 3, calls.end()));
        // The track ends: the wait ends with this call, the next track starts with the next.
        stub.EndStream(stream);
        stub.ClearCalls();
        pPlayer->RunMusicCommands();
        EXPECT_EQ(CmdIdle, pPlayer->m_CurrentCommand);
        EXPECT_TRUE(stub.PlayCalls().empty());
        pPlayer->RunMusicCommands();
        EXPECT_EQ(Call("BASS_ChannelStop(%lu)", stream), stub.PlayCalls().front());
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1}), order);

    // When no track starts, each call tries one: the list moves on without running away.
    stub.FailPlay(true);
    stub.EndStream(Stream(*pPlayer, pPlayer->m_nCurrentTrack));
    stub.ClearCalls();
    std::vector<size_t> plays;
    for (int call = 0; call < 6; ++call)
    {
        pPlayer->RunMusicCommands();
        plays.push_back(stub.Calls({"BASS_ChannelPlay"}).size());
        stub.ClearCalls();
    }
    // The first call ends the wait of the track that played.
    EXPECT_EQ((std::vector<size_t>{0, 1, 1, 1, 1, 1}), plays);
    stub.FailPlay(false);
}

TEST_F(MusicPlayerTest, PlayAndStopInterrupt)
{
    CBassStub stub("full");
    auto pPlayer = BassPlayer(2);
    const DWORD first = Stream(*pPlayer, 0);
    pPlayer->Play(false, false);
    ASSERT_EQ(CmdWaitEnd, pPlayer->m_CurrentCommand);

    // Play while a track waits for its end starts the same track again.
    stub.ClearCalls();
    pPlayer->Play(false, false);
    EXPECT_EQ(Call("BASS_ChannelPlay(%lu, 1)", first), stub.Calls({"BASS_ChannelPlay"}).at(0));
    EXPECT_EQ(CmdWaitEnd, pPlayer->m_CurrentCommand);
    EXPECT_EQ((std::vector<int>{CmdStop, CmdNextTrack}), QueuedCodes(*pPlayer));
    EXPECT_EQ(0, pPlayer->m_nNextTrack);

    // Stop without fade stops it at once and leaves no current track.
    stub.ClearCalls();
    pPlayer->Stop(false);
    EXPECT_EQ((std::vector<std::string>{Call("BASS_ChannelStop(%lu)", first)}), stub.PlayCalls());
    EXPECT_EQ(-1, pPlayer->m_nCurrentTrack);
    EXPECT_EQ(CmdIdle, pPlayer->m_CurrentCommand);
    EXPECT_TRUE(pPlayer->m_Commands.IsEmpty());

    // A looped track without fade is no longer waiting: Stop leaves it playing.
    pPlayer->Play(true, false);
    stub.ClearCalls();
    pPlayer->Stop(false);
    pPlayer->Stop(true);
    EXPECT_TRUE(stub.PlayCalls().empty());
    EXPECT_EQ(0, pPlayer->m_nCurrentTrack);

    // Next: the playing track stops, the one after it starts.
    pPlayer->Play(false, false);
    stub.ClearCalls();
    pPlayer->Next(false, false);
    const std::vector<std::string> calls = stub.PlayCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(Call("BASS_ChannelStop(%lu)", first), calls.front());
    EXPECT_EQ(1, pPlayer->m_nCurrentTrack);
    EXPECT_EQ(CmdWaitEnd, pPlayer->m_CurrentCommand);

    // SetNextTrack refuses an index outside the list.
    pPlayer->SetNextTrack(5);
    EXPECT_EQ(1, pPlayer->m_nNextTrack);
    pPlayer->SetNextTrack(0);
    EXPECT_EQ(0, pPlayer->m_nNextTrack);
}

TEST_F(MusicPlayerTest, FadesReachTheirVolumesOnTheFixedStepClock)
{
    CBassStub stub("full");
    auto pPlayer = BassPlayer(1);
    const DWORD stream = Stream(*pPlayer, 0);
    // The stand-in's track is 10 seconds long.
    pPlayer->Play(false, true);
    ASSERT_EQ(CmdFadeIn, pPlayer->m_CurrentCommand);
    // Fade-in over 1 second from 0 to 100, a quarter second a frame.
    std::vector<std::string> volumes = VolumesOverFrames(*pPlayer, stub, 4);
    // At 1 second the fade is over; the next call sets the player volume.
    EXPECT_EQ((std::vector<std::string>{"BASS_SetConfig(5, 2500)", "BASS_SetConfig(5, 5000)",
                                        "BASS_SetConfig(5, 7500)"}),
              volumes);
    EXPECT_EQ(CmdIdle, pPlayer->m_CurrentCommand);
    stub.ClearCalls();
    pPlayer->RunMusicCommands();
    EXPECT_EQ((std::vector<std::string>{"BASS_SetConfig(5, 10000)"}), stub.Calls({"BASS_SetConfig"}));
    EXPECT_EQ(CmdWaitFadePoint, pPlayer->m_CurrentCommand);

    // The fade point: 2 seconds before the end.
    stub.SetPosition(stream, 7.9);
    pPlayer->RunMusicCommands();
    EXPECT_EQ(CmdWaitFadePoint, pPlayer->m_CurrentCommand);
    stub.SetPosition(stream, 8.1);
    pPlayer->RunMusicCommands();
    EXPECT_EQ(CmdIdle, pPlayer->m_CurrentCommand);

    // Fade-out over 2 seconds from 100 to 0, then the low volume, the stop and the next
    // track (the same one, the list has one), which fades in again.
    volumes.clear();
    stub.ClearCalls();
    pPlayer->RunMusicCommands();
    volumes = stub.Calls({"BASS_SetConfig"});
    const std::vector<std::string> fadeOut = VolumesOverFrames(*pPlayer, stub, 8);
    volumes.insert(volumes.end(), fadeOut.begin(), fadeOut.end());
    EXPECT_EQ((std::vector<std::string>{"BASS_SetConfig(5, 10000)", "BASS_SetConfig(5, 8700)",
                                        "BASS_SetConfig(5, 7500)", "BASS_SetConfig(5, 6200)",
                                        "BASS_SetConfig(5, 5000)", "BASS_SetConfig(5, 3700)",
                                        "BASS_SetConfig(5, 2500)", "BASS_SetConfig(5, 1200)"}),
              volumes);
    EXPECT_EQ(CmdIdle, pPlayer->m_CurrentCommand);
    stub.ClearCalls();
    pPlayer->RunMusicCommands();
    EXPECT_EQ((std::vector<std::string>{"BASS_SetConfig(5, 0)", Call("BASS_ChannelStop(%lu)", stream),
                                        Call("BASS_ChannelFlags(%lu, 0, 4)", stream),
                                        Call("BASS_ChannelPlay(%lu, 1)", stream), "BASS_SetConfig(5, 0)"}),
              stub.PlayCalls());
    EXPECT_EQ(CmdFadeIn, pPlayer->m_CurrentCommand);

    // StopAndResetFade: nothing to stop during a fade, but the fade-in starts over.
    Advance();
    pPlayer->StopAndResetFade();
    EXPECT_DOUBLE_EQ(0.0, pPlayer->m_FadeInClock.GetTime());
}

// Frozen during a fade-in, the player stands still however long the freeze: no volume
// changes, and its playing BASS stream stopped where it was (a track that did not play stays
// as it was); thawed, the stream plays on from its position and the fade goes on from the
// point it had reached.
TEST_F(MusicPlayerTest, FrozenPlayerGoesOnWithItsFadeWhereItWas)
{
    CBassStub stub("full");
    auto pPlayer = BassPlayer(2);
    const DWORD stream = Stream(*pPlayer, 0);
    pPlayer->Play(false, true);
    Advance();
    pPlayer->RunMusicCommands();
    ASSERT_EQ(CmdFadeIn, pPlayer->m_CurrentCommand);
    stub.SetPosition(stream, 3.0);

    stub.ClearCalls();
    ASSERT_TRUE(pPlayer->Freeze());
    EXPECT_TRUE(pPlayer->IsFrozen());
    EXPECT_EQ((std::vector<std::string>{Call("BASS_ChannelStop(%lu)", stream)}), stub.PlayCalls())
        << "only the playing track";
    EXPECT_TRUE(pPlayer->m_Tracks[0]->IsPlaying()) << "time stands still";
    EXPECT_FALSE(pPlayer->m_Tracks[1]->IsPlaying());
    // Three seconds of frames, had they run, would change nothing.
    for (int frame = 0; frame < 12; ++frame)
    {
        Advance();
        pPlayer->RunMusicCommands();
    }
    EXPECT_EQ(1u, stub.PlayCalls().size()) << "nothing changed while frozen";
    EXPECT_EQ(CmdFadeIn, pPlayer->m_CurrentCommand);

    stub.ClearCalls();
    ASSERT_TRUE(pPlayer->Thaw());
    EXPECT_FALSE(pPlayer->IsFrozen());
    EXPECT_EQ((std::vector<std::string>{Call("BASS_ChannelPlay(%lu, 0)", stream)}), stub.PlayCalls())
        << "played on, not from the start";
    // The fade was at a quarter second: half, three quarters, then its end.
    EXPECT_EQ((std::vector<std::string>{"BASS_SetConfig(5, 5000)", "BASS_SetConfig(5, 7500)"}),
              VolumesOverFrames(*pPlayer, stub, 3));
    EXPECT_EQ(CmdIdle, pPlayer->m_CurrentCommand);
    EXPECT_DOUBLE_EQ(3.0, pPlayer->m_Tracks[0]->GetCurrentTime());
}

TEST_F(MusicPlayerTest, MutePairBringsBackTheBassVolume)
{
    // One volume for every BASS stream: the first muted track saves it, the last unmuted
    // one gives it back.
    CBassStub stub("full");
    auto pPlayer = BassPlayer(3);
    pPlayer->Play(true, false);
    pPlayer->SetVolume(70);
    EXPECT_EQ(7000u, stub.StreamVolume());
    stub.ClearCalls();
    pPlayer->ToggleMute();
    EXPECT_EQ((std::vector<std::string>{"BASS_GetConfig(5)", "BASS_SetConfig(5, 0)"}),
              stub.Calls({"BASS_GetConfig", "BASS_SetConfig"}));
    EXPECT_EQ(0u, stub.StreamVolume());
    for (const MusicTrack* pTrack : pPlayer->m_Tracks)
        EXPECT_TRUE(pTrack->m_bMuted);

    // A volume set while muted comes with the unmute.
    pPlayer->SetVolume(40);
    EXPECT_EQ(0u, stub.StreamVolume());
    pPlayer->ToggleMute();
    EXPECT_EQ(4000u, stub.StreamVolume());
    pPlayer->ToggleMute();
    pPlayer->ToggleMute();
    EXPECT_EQ(4000u, stub.StreamVolume());
}

TEST_F(MusicPlayerTest, PlaylistOfFilesPlaysInOrderAndWraps)
{
    // Without BASS: a wave file through DirectShow and an Ogg file streamed, from a list in
    // another folder that names them relative to itself, with a comment and a missing file.
    CreateDirectoryA("lists", nullptr);
    WriteFixture("lists\\first.wav", "stereo44100.wav");
    WriteFixture("lists\\second.ogg", "short44100.ogg");
    std::ofstream("lists\\music.m3u") << "#EXTM3U\nfirst.wav\n\nmissing.wav\nsecond.ogg\n";
    CMusicPlayer player;
    ASSERT_FALSE(player.m_bUseBass);
    ASSERT_TRUE(player.AddPlaylist("lists\\music.m3u", 0, 100));
    ASSERT_EQ(2, player.GetTrackCount());
    EXPECT_NE(nullptr, player.m_Tracks[0]->m_pDirectShow);
    EXPECT_NE(nullptr, player.m_Tracks[1]->m_pOgg);

    player.Play(false, false);
    std::vector<int> order;
    EXPECT_TRUE(WaitFor(
        [&] {
            player.RunMusicCommands();
            if (player.m_nCurrentTrack >= 0 && (order.empty() || order.back() != player.m_nCurrentTrack))
            {
                order.push_back(player.m_nCurrentTrack);
                // Started at the player volume.
                EXPECT_EQ(100, player.m_Tracks[static_cast<size_t>(player.m_nCurrentTrack)]->GetVolume());
            }
            return order.size() >= 3;
        },
        20000, 10));
    EXPECT_EQ((std::vector<int>{0, 1, 0}), order);
    player.Stop(false);
    EXPECT_FALSE(player.m_Tracks[0]->IsPlaying());
}

TEST_F(MusicPlayerTest, TracksThatDoNotOpenAreLeftOut)
{
    WriteFixture("upper.OGG", "mono22050.ogg");
    WriteFixture("lower.ogg", "mono22050.ogg");
    CMusicPlayer player;
    ASSERT_FALSE(player.m_bUseBass);
    const CLogWatch log;
    EXPECT_FALSE(player.AddTrack("missing.ogg", 0, CMusicPlayer::KIND_OGG_STREAM, 0, 100));
    EXPECT_TRUE(log.Has("m_pOggStream->Open 0 missing.ogg FAILED: 80004005\n"));
    EXPECT_FALSE(player.AddTrack("missing.mp3", 0, CMusicPlayer::KIND_DIRECTSHOW, 0, 100));
    EXPECT_TRUE(log.Has("m_pGraphBuilder->RenderFile FAILED: 80070002\n"));
    EXPECT_FALSE(player.AddTrack("truncated.wav", 0, 0, 0, 100));
    EXPECT_FALSE(player.AddPlaylist("missing.m3u", 0, 100));
    EXPECT_EQ(0, player.GetTrackCount());
    EXPECT_EQ(nullptr, player.GetFirstTrack());

    // Without BASS only a lower-case "ogg" makes an Ogg stream; "OGG" goes to DirectShow,
    // whose filters may or may not know the format.
    std::ofstream("kinds.m3u") << "upper.OGG\nlower.ogg\n";
    const size_t renderFailures = log.Count("m_pGraphBuilder->RenderFile FAILED");
    EXPECT_TRUE(player.AddPlaylist("kinds.m3u", 0, 100));
    size_t streams = 0, graphs = 0;
    for (const MusicTrack* pTrack : player.m_Tracks)
    {
        streams += pTrack->m_pOgg != nullptr;
        graphs += pTrack->m_pDirectShow != nullptr;
    }
    EXPECT_EQ(1u, streams);
    EXPECT_EQ(1u, graphs + (log.Count("m_pGraphBuilder->RenderFile FAILED") - renderFailures));
    EXPECT_NE(nullptr, player.m_Tracks.back()->m_pOgg);
    for (const char* file : {"upper.OGG", "lower.ogg", "kinds.m3u"})
        DeleteFileA(file);
}

TEST_F(MusicPlayerTest, SoundObjectTrackMutesWithTheMusicOnly)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack("mono22050.wav", 0, SoundObject::READER_WAVE, 0, 60));
    MusicTrack* pTrack = player.GetFirstTrack();
    ASSERT_NE(nullptr, pTrack);
    ASSERT_NE(nullptr, pTrack->m_pSound);
    EXPECT_EQ(0, pTrack->GetVolume());
    player.Play(true, false);
    // 100 percent of the range 0 .. 60.
    EXPECT_EQ(60, pTrack->GetVolume());

    // The mute key toggles every sound and then the music: the track toggles once.
    ToggleMuteAllSounds();
    EXPECT_FALSE(pTrack->m_pSound->m_bMuted);
    player.ToggleMute();
    EXPECT_TRUE(pTrack->m_pSound->m_bMuted);
    player.ToggleMute();
    EXPECT_FALSE(pTrack->m_pSound->m_bMuted);
    ToggleMuteAllSounds();
}
}
