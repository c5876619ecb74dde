// A music track on the real DirectSound of the test scripts, seen through the recording
// fake: the player's volume mapped into the track's range, the times of a sound-object
// track, and the release of each kind of player.
#include "FakeDirectSound.h"
#include "SoundFixtures.h"

#include <Engine/Sound/DirectShowObject.h>
#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Sound/MusicTrack.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/SoundObject.h>

#include <gtest/gtest.h>

namespace
{
// Fixture in which each test starts from an emptied call record and a sound device made through
// the fake, so counts and last calls belong to that test alone. A test hands a raw player pointer
// to a MusicTrack, drives it through the track, and then compares the track's getters with the
// player's own state or with the recorded calls. The track owns the player from then on, so no
// test deletes one.
class MusicTrackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fake create function must be in place before InitDirectSound asks for a device, or
        // the real one would be opened.
        FakeSound().Reset();
        SetDirectSoundCreateFunction(FakeDirectSoundCreate8);
        ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the device goes while the fake is still installed, and only then
        // is the create function cleared.
        ReleaseDirectSound();
        SetDirectSoundCreateFunction(nullptr);
    }

    // The last volume sent to the buffer, in percent.
    static int LastVolume(IDirectSoundBuffer* pBuffer)
    {
        // The comma and space belong to the prefix, so a buffer whose name merely begins with this
        // one's does not match. What follows the prefix is the number and a closing bracket, where
        // stol stops.
        const std::string prefix = "SetVolume(" + FakeBufferOf(pBuffer)->m_strName + ", ";
        // -1 is no percentage, so a buffer that was never sent a volume fails every comparison.
        // The loop runs on after a match, which lets the latest call win.
        int volume = -1;
        for (const std::string& call : FakeSound().CallsOf("SetVolume"))
            if (call.compare(0, prefix.size(), prefix) == 0)
                volume = DirectSoundToVolumePercent(std::stol(call.substr(prefix.size())));
        return volume;
    }
};

TEST_F(MusicTrackTest, VolumeIsMappedIntoTheRange)
{
    // The expected volume is minimum + percent * (maximum - minimum) / 100: 0..60 at 40 gives 24,
    // and 20..80 at 50 gives 20 + 30 = 50. The rows share one track, so each starts with the range
    // and volume the row before left.
    const struct
    {
        int minimum;
        int maximum;
        int percent;
        int volume;
    } cases[] = {
        {0, 100, 40, 40}, {0, 100, 0, 0}, {0, 60, 40, 24}, {0, 60, 100, 60}, {20, 80, 50, 50}, {10, 20, 0, 10},
    };
    MusicTrack track;
    SoundObject* pSound = new SoundObject;
    ASSERT_EQ(S_OK, pSound->Create(0, "mono22050.wav", SoundObject::READER_WAVE, false, false));
    track.SetSound(pSound);
    for (const auto& row : cases)
    {
        // Stored only: the volume changes with the next SetVolume.
        const int before = track.GetVolume();
        // Counting the calls also catches a SetVolumeRange that sends the old volume again, which
        // comparing volumes would miss.
        const size_t sent = FakeSound().Count("SetVolume");
        track.SetVolumeRange(row.minimum, row.maximum);
        EXPECT_EQ(before, track.GetVolume());
        EXPECT_EQ(sent, FakeSound().Count("SetVolume"));
        EXPECT_TRUE(track.SetVolume(row.percent));
        EXPECT_EQ(row.volume, track.GetVolume()) << row.minimum << ".." << row.maximum << " " << row.percent;
        // This value went to DirectSound's units and back, so the conversion has to return the
        // same percentage for each row.
        EXPECT_EQ(row.volume, LastVolume(pSound->m_pDSBuffer)) << row.percent;
    }
    // A sound-object track has no position, only its length.
    EXPECT_FLOAT_EQ(0.0f, track.GetCurrentTime());
    // 15000 frames at 22050 a second, about 0.68 seconds.
    EXPECT_NEAR(15000.0f / 22050.0f, track.GetDuration(), 0.0001f);
}

TEST_F(MusicTrackTest, ReleaseStopsAndDestroysThePlayer)
{
    // The DirectShow player renders this file from disk, so it is written out first.
    WriteTestFile("stereo44100.wav", ResourceBytes("stereo44100.wav"));
    // COM has to be running before a DirectShow graph is made. The inner blocks destroy their
    // tracks before CoUninitialize.
    CoInitialize(nullptr);
    {
        MusicTrack track;
        SoundObject* pSound = new SoundObject;
        ASSERT_EQ(S_OK, pSound->Create(0, "mono22050.wav", SoundObject::READER_WAVE, false, false));
        // Copied now, because neither the buffer nor pSound may be touched after Release.
        const std::string buffer = FakeBufferOf(pSound->m_pDSBuffer)->m_strName;
        track.SetSound(pSound);
        ASSERT_TRUE(track.Play(true));
        EXPECT_TRUE(track.IsPlaying());
        const size_t sounds = g_SoundObjects.size();
        track.Release();
        EXPECT_EQ(nullptr, track.m_pSound);
        EXPECT_EQ(sounds - 1, g_SoundObjects.size());
        EXPECT_EQ("ReleaseBuffer(" + buffer + ")", FakeSound().CallsOf("ReleaseBuffer").back());
        EXPECT_FALSE(track.IsPlaying());
        // An emptied track refuses to play and reports it as a plain false.
        EXPECT_FALSE(track.Play(false));
    }
    {
        MusicTrack track;
        COggStream* pOgg = new COggStream;
        ASSERT_TRUE(pOgg->Init());
        ASSERT_TRUE(pOgg->Open(0, "stereo44100.ogg"));
        const std::string buffer = FakeBufferOf(pOgg->m_pStream->m_pSoundBuffer)->m_strName;
        track.SetOgg(pOgg);
        ASSERT_TRUE(track.Play(false));
        EXPECT_TRUE(track.IsPlaying());
        // 66150 frames at 44100 a second.
        EXPECT_NEAR(1.5f, track.GetDuration(), 0.001f);
        track.Release();
        EXPECT_EQ(nullptr, track.m_pOgg);
        // The sound object's release is in the record too, so the name has to be that of the Ogg
        // stream's own buffer.
        EXPECT_EQ("ReleaseBuffer(" + buffer + ")", FakeSound().CallsOf("ReleaseBuffer").back());
    }
    {
        MusicTrack track;
        DirectShowObject* pDirectShow = new DirectShowObject;
        ASSERT_TRUE(pDirectShow->Init());
        ASSERT_TRUE(pDirectShow->RenderFile("stereo44100.wav"));
        track.SetDirectShow(pDirectShow);
        ASSERT_TRUE(track.Play(true));
        EXPECT_TRUE(track.IsPlaying());
        EXPECT_NEAR(0.6f, track.GetDuration(), 0.001f);
        track.Release();
        EXPECT_EQ(nullptr, track.m_pDirectShow);
        EXPECT_FALSE(track.IsPlaying());
    }
    CoUninitialize();
    // Deleted last, when no graph can still hold the file open.
    DeleteFileA("stereo44100.wav");
}

// Each kind of player freezes with its track and thaws where it was; a DirectShow file that
// was not playing is left frozen by the thaw and makes its graph again on its next Play.
TEST_F(MusicTrackTest, EachPlayerFreezesWithItsTrack)
{
    WriteTestFile("stereo44100.wav", ResourceBytes("stereo44100.wav"));
    CoInitialize(nullptr);
    {
        MusicTrack track;
        SoundObject* pSound = new SoundObject;
        ASSERT_EQ(S_OK, pSound->Create(0, "mono22050.wav", SoundObject::READER_WAVE, false, false));
        track.SetSound(pSound);
        ASSERT_TRUE(track.Play(true));
        ASSERT_TRUE(track.Freeze());
        EXPECT_TRUE(pSound->IsFrozen());
        // A frozen track still counts as playing, which is how a caller can tell that the thaw
        // will resume it.
        EXPECT_TRUE(track.IsPlaying());
        ASSERT_TRUE(track.Thaw());
        EXPECT_FALSE(pSound->IsFrozen());
        EXPECT_TRUE(track.IsPlaying());
        // Destroyed frozen, as at an exit while paused.
        ASSERT_TRUE(track.Freeze());
    }
    {
        MusicTrack track;
        COggStream* pOgg = new COggStream;
        ASSERT_TRUE(pOgg->Init());
        ASSERT_TRUE(pOgg->Open(0, "stereo44100.ogg"));
        track.SetOgg(pOgg);
        ASSERT_TRUE(track.Play(true));
        ASSERT_TRUE(track.Freeze());
        EXPECT_TRUE(pOgg->IsFrozen());
        // Freezing gives up the DirectSound buffer but keeps the stream object, so m_pStream may
        // still be followed.
        EXPECT_EQ(nullptr, pOgg->m_pStream->m_pSoundBuffer);
        EXPECT_TRUE(track.IsPlaying());
        ASSERT_TRUE(track.Thaw());
        EXPECT_FALSE(pOgg->IsFrozen());
        // Asked of the stream itself, since the track also says it is playing while frozen.
        EXPECT_TRUE(pOgg->m_pStream->IsPlaying());
        // The track is now destroyed with no sound buffer left to release.
        ASSERT_TRUE(track.Freeze());
    }
    for (const bool bPlaying : {true, false})
    {
        MusicTrack track;
        DirectShowObject* pDirectShow = new DirectShowObject;
        ASSERT_TRUE(pDirectShow->Init());
        ASSERT_TRUE(pDirectShow->RenderFile("stereo44100.wav"));
        track.SetDirectShow(pDirectShow);
        if (bPlaying)
            ASSERT_TRUE(track.Play(true));
        ASSERT_TRUE(track.Freeze());
        // The graph goes whether or not the file was playing.
        EXPECT_EQ(nullptr, pDirectShow->m_pGraphBuilder);
        EXPECT_EQ(bPlaying, track.IsPlaying());
        ASSERT_TRUE(track.Thaw());
        // With bPlaying true the thaw clears the frozen state and the graph exists again; with
        // false the object stays frozen and the graph pointer stays null.
        EXPECT_EQ(!bPlaying, pDirectShow->IsFrozen()) << bPlaying;
        EXPECT_EQ(bPlaying, pDirectShow->m_pGraphBuilder != nullptr);
        EXPECT_EQ(bPlaying, track.IsPlaying());
        // In the second pass this Play has to build the graph first; in the first pass it meets a
        // file already playing.
        ASSERT_TRUE(track.Play(false));
        EXPECT_FALSE(pDirectShow->IsFrozen());
        EXPECT_TRUE(track.IsPlaying());
        ASSERT_TRUE(track.Freeze());
    }
    CoUninitialize();
    DeleteFileA("stereo44100.wav");
}
}
