// The DirectShow music file on Wine's filter graph with wave files written by the test
// (Wine renders PCM wave files without further codecs): the graph and its interfaces, a file
// played once that stops and rewinds by itself, again and again through the one worker, a
// looped file that keeps running, stop and play while running, the volume and mute, and the
// files that do not render.
#include "SoundFixtures.h"
#include "TestLog.h"
#include "WaitFor.h"

#include <Engine/Sound/DirectShowObject.h>

#include <mmreg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// How far ahead of what is heard the renderer may hold the sound it has been given.
const DWORD RENDERER_LEAD_MILLISECONDS = 400;

// A stereo 44100 Hz wave file of the given seconds (a quiet saw tooth).
void WriteWave(const char* path, unsigned seconds)
{
    const DWORD dataBytes = seconds * 176400;
    std::vector<BYTE> file(44 + dataBytes);
    const auto put32 = [&](size_t at, DWORD value) { std::memcpy(&file[at], &value, 4); };
    const auto put16 = [&](size_t at, WORD value) { std::memcpy(&file[at], &value, 2); };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, WAVE_FORMAT_PCM);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 176400);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&file[36], "data", 4);
    put32(40, dataBytes);
    for (DWORD i = 0; i < dataBytes / 2; ++i)
        put16(44 + 2 * i, static_cast<WORD>((i % 200) * 20));
    WriteTestFile(path, file);
}

class DirectShowObjectTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        // 0.6 second of stereo.
        WriteTestFile("stereo44100.wav", ResourceBytes("stereo44100.wav"));
        WriteTestFile("not a sound.mp3", "text\n");
    }
    static void TearDownTestSuite()
    {
        DeleteFileA("stereo44100.wav");
        DeleteFileA("not a sound.mp3");
        CoUninitialize();
    }

    static std::unique_ptr<DirectShowObject> Rendered(const char* path)
    {
        auto pObject = std::make_unique<DirectShowObject>();
        EXPECT_TRUE(pObject->Init());
        EXPECT_TRUE(pObject->RenderFile(path)) << path;
        return pObject;
    }
};

TEST_F(DirectShowObjectTest, GraphWithItsInterfaces)
{
    DirectShowObject object;
    EXPECT_EQ(DirectShowObject::STATE_NONE, object.m_State);
    // Nothing works before the graph.
    EXPECT_FALSE(object.RenderFile("stereo44100.wav"));
    EXPECT_FALSE(object.Play(false));
    EXPECT_FALSE(object.Stop());
    EXPECT_FALSE(object.SetVolume(50));
    EXPECT_EQ(0, object.GetVolume());
    EXPECT_FLOAT_EQ(0.0f, object.GetDuration());

    ASSERT_TRUE(object.Init());
    EXPECT_EQ(DirectShowObject::STATE_STOPPED, object.m_State);
    EXPECT_NE(nullptr, object.m_pGraphBuilder);
    EXPECT_NE(nullptr, object.m_pMediaControl);
    EXPECT_NE(nullptr, object.m_pMediaEvent);
    EXPECT_NE(nullptr, object.m_pMediaPosition);
    EXPECT_NE(nullptr, object.m_pBasicAudio);
    IGraphBuilder* pGraph = object.m_pGraphBuilder;
    EXPECT_TRUE(object.Init());
    EXPECT_EQ(pGraph, object.m_pGraphBuilder);

    ASSERT_TRUE(object.RenderFile("stereo44100.wav"));
    EXPECT_NEAR(0.6f, object.GetDuration(), 0.001f);
    EXPECT_FLOAT_EQ(0.0f, object.GetCurrentPosition());
    EXPECT_FALSE(object.IsPlaying());
    // Stopped: Stop has nothing to do.
    EXPECT_TRUE(object.Stop());
    EXPECT_EQ(DirectShowObject::STATE_STOPPED, object.m_State);

    object.Release();
    EXPECT_EQ(DirectShowObject::STATE_NONE, object.m_State);
    EXPECT_EQ(nullptr, object.m_pGraphBuilder);
    EXPECT_EQ(nullptr, object.m_pBasicAudio);
}

TEST_F(DirectShowObjectTest, FilePlayedOnceStopsAndRewindsEveryTime)
{
    // The same worker notices the end of each play.
    auto pObject = Rendered("stereo44100.wav");
    for (int play = 0; play < 3; ++play)
    {
        const DWORD start = timeGetTime();
        ASSERT_TRUE(pObject->Play(false)) << play;
        EXPECT_TRUE(pObject->IsPlaying());
        EXPECT_TRUE(WaitFor([&] { return !pObject->IsPlaying(); }, 10000)) << play;
        const DWORD took = timeGetTime() - start;
        EXPECT_GE(took, 400u) << play;
        EXPECT_EQ(DirectShowObject::STATE_STOPPED, pObject->m_State);
        EXPECT_NEAR(0.0f, pObject->GetCurrentPosition(), 0.001f);
    }
}

TEST_F(DirectShowObjectTest, LoopedFileKeepsRunning)
{
    auto pObject = Rendered("stereo44100.wav");
    ASSERT_TRUE(pObject->Play(true));
    // Three times the file's length: the worker rewinds at each end and the graph runs on.
    Sleep(1800);
    EXPECT_TRUE(pObject->IsPlaying());
    EXPECT_EQ(DirectShowObject::STATE_RUNNING, pObject->m_State);
    EXPECT_TRUE(pObject->Stop());
    EXPECT_FALSE(pObject->IsPlaying());

    // Play while running stops and rewinds first; the once-played file then ends as usual.
    ASSERT_TRUE(pObject->Play(true));
    Sleep(200);
    ASSERT_TRUE(pObject->Play(false));
    EXPECT_TRUE(pObject->IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return !pObject->IsPlaying(); }, 10000));

    // Pause and resume.
    ASSERT_TRUE(pObject->Play(true));
    EXPECT_TRUE(pObject->Pause());
    EXPECT_EQ(DirectShowObject::STATE_PAUSED, pObject->m_State);
    EXPECT_FALSE(pObject->IsPlaying());
    EXPECT_TRUE(pObject->Resume());
    EXPECT_TRUE(pObject->IsPlaying());

    // Destroyed while running: the worker ends and the graph goes.
    const DWORD start = timeGetTime();
    pObject.reset();
    EXPECT_LT(timeGetTime() - start, 2000u);
}

TEST_F(DirectShowObjectTest, VolumeWhileMutedWaitsForTheUnmute)
{
    auto pObject = Rendered("stereo44100.wav");
    EXPECT_TRUE(pObject->SetVolume(50));
    EXPECT_EQ(50, pObject->GetVolume());
    pObject->ToggleMute();
    EXPECT_TRUE(pObject->m_bMuted);
    EXPECT_EQ(50, pObject->m_nSavedVolume);
    EXPECT_EQ(0, pObject->GetVolume());
    EXPECT_TRUE(pObject->SetVolume(30));
    EXPECT_EQ(0, pObject->GetVolume());
    pObject->ToggleMute();
    EXPECT_FALSE(pObject->m_bMuted);
    EXPECT_EQ(30, pObject->GetVolume());
    EXPECT_TRUE(pObject->SetVolume(100));
    EXPECT_EQ(100, pObject->GetVolume());
}

// A frozen object lets go of its graph (and the sound device of its renderer) and makes it
// again from its file where it was: running at its position, or paused; volume and mute
// changed while frozen come with the thaw. One frozen without having played makes its graph
// on its next Play.
TEST_F(DirectShowObjectTest, FrozenGraphIsMadeAgainWhereItWas)
{
    WriteWave("two seconds.wav", 2);
    auto pObject = Rendered("two seconds.wav");
    EXPECT_TRUE(pObject->SetVolume(80));
    ASSERT_TRUE(pObject->Play(false));
    ASSERT_TRUE(WaitFor([&] { return pObject->GetCurrentPosition() > 0.5f; }, 5000));
    ASSERT_TRUE(pObject->Freeze());
    const float at = pObject->GetCurrentPosition();
    EXPECT_TRUE(pObject->IsFrozen());
    EXPECT_TRUE(pObject->IsFrozenInPlay());
    EXPECT_EQ(nullptr, pObject->m_pGraphBuilder);
    EXPECT_EQ(nullptr, pObject->m_pMediaEvent);
    EXPECT_TRUE(pObject->IsPlaying()) << "time stands still";
    EXPECT_NEAR(2.0f, pObject->GetDuration(), 0.001f);
    pObject->ToggleMute();
    EXPECT_EQ(0, pObject->GetVolume());
    EXPECT_TRUE(pObject->SetVolume(50));
    pObject->ToggleMute();
    EXPECT_EQ(50, pObject->GetVolume());
    EXPECT_TRUE(pObject->Freeze()) << "a second freeze changes nothing";

    ASSERT_TRUE(pObject->Thaw());
    // Taken before the position is read, so that the rest measured below is never longer than
    // what was left to play at this moment.
    const DWORD thawed = timeGetTime();
    EXPECT_FALSE(pObject->IsFrozen());
    ASSERT_NE(nullptr, pObject->m_pGraphBuilder);
    EXPECT_EQ(DirectShowObject::STATE_RUNNING, pObject->m_State);
    const float resumed = pObject->GetCurrentPosition();
    EXPECT_GE(resumed, at - 0.01f) << "from where it was, not from the start";
    EXPECT_LT(resumed, at + 1.0f);
    EXPECT_EQ(50, pObject->GetVolume());
    // The worker serves the new graph: the rest of the file plays and it stops by itself.
    EXPECT_TRUE(WaitFor([&] { return !pObject->IsPlaying(); }, 15000));
    // The end comes once the renderer has the last of the sound, which it holds ahead of what is
    // heard; on a busy machine that lead has been seen near 0.2 s.
    EXPECT_GE(timeGetTime() - thawed + RENDERER_LEAD_MILLISECONDS, static_cast<DWORD>((2.0f - resumed) * 1000.0f));
    EXPECT_NEAR(0.0f, pObject->GetCurrentPosition(), 0.001f);

    // Paused, it comes back paused at its place.
    ASSERT_TRUE(pObject->Play(true));
    ASSERT_TRUE(WaitFor([&] { return pObject->GetCurrentPosition() > 0.3f; }, 5000));
    ASSERT_TRUE(pObject->Pause());
    const float paused = pObject->GetCurrentPosition();
    ASSERT_TRUE(pObject->Freeze());
    ASSERT_TRUE(pObject->Thaw());
    EXPECT_EQ(DirectShowObject::STATE_PAUSED, pObject->m_State);
    EXPECT_NEAR(paused, pObject->GetCurrentPosition(), 0.05f);
    EXPECT_TRUE(pObject->Resume());
    EXPECT_TRUE(pObject->IsPlaying());

    // Frozen before it ever played: nothing to thaw, and Play makes the graph.
    auto pIdle = Rendered("stereo44100.wav");
    ASSERT_TRUE(pIdle->Freeze());
    EXPECT_FALSE(pIdle->IsFrozenInPlay());
    EXPECT_FALSE(pIdle->IsPlaying());
    EXPECT_EQ(nullptr, pIdle->m_pGraphBuilder);
    ASSERT_TRUE(pIdle->Play(true));
    EXPECT_FALSE(pIdle->IsFrozen());
    EXPECT_TRUE(pIdle->IsPlaying());
    pObject.reset();
    pIdle.reset();
    DeleteFileA("two seconds.wav");
}

TEST_F(DirectShowObjectTest, FilesThatDoNotRenderFailCleanly)
{
    const std::string longPath(261, 'a');
    const struct
    {
        std::string path;
        std::string line;
    } cases[] = {
        // Not a format the system's filters decode (VFW_E_UNSUPPORTED_STREAM).
        {"not a sound.mp3", "m_pGraphBuilder->RenderFile FAILED: 80040218\n"},
        {"missing.wav", "m_pGraphBuilder->RenderFile FAILED: 80070002\n"},
        // 261 characters do not fit the conversion with its terminator.
        {longPath, "m_pGraphBuilder->RenderFile FAILED: the path " + longPath + " does not fit 260 characters\n"},
    };
    for (const auto& row : cases)
    {
        const CLogWatch log;
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        EXPECT_FALSE(object.RenderFile(row.path)) << row.path;
        EXPECT_TRUE(log.Has(row.line)) << log.Text();
        EXPECT_FALSE(object.IsPlaying());
    }
}
}
