// The streamed Ogg track on the real DirectSound of the test scripts, seen through the
// recording fake, which keeps every byte written to the ring: the fill sizes of each ring,
// the refusals, a looped track that streams without a gap, a track played once that ends in
// silence and a clean stop, the restart after an underrun (also in a small ring), the decode
// thread giving up after ten failed fills, stop, pause, volume and teardown.
#include "FakeDirectSound.h"
#include "TestLog.h"
#include "WaitFor.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Sound/OggSoundRead.h>
#include <Engine/Sound/OggStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace
{
// The whole track as the reader decodes it.
std::vector<BYTE> Decode(const char* name)
{
    COggSoundRead reader;
    std::vector<BYTE> pcm;
    if (FAILED(reader.Open(0, name)))
        return pcm;
    std::vector<BYTE> chunk(40960);
    DWORD read = 0;
    while (SUCCEEDED(reader.Read(40960, chunk.data(), &read)) && read > 0)
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + read);
    return pcm;
}

short Sample(const std::vector<BYTE>& pcm, size_t at)
{
    return static_cast<short>(pcm[at] | (pcm[at + 1] << 8));
}

// Whether the 16-bit samples are the track's again and again from its start (a last copy
// may be cut), each within one step: Play's first fills decode on the owner's thread, whose
// x87 unit the run-time library set to another precision than the decode thread's, and a
// sample's last bit can differ. A gap, silence or a lost chunk shifts everything after it.
bool IsTrackRepeated(const std::vector<BYTE>& written, const std::vector<BYTE>& track, size_t count = 0)
{
    if (track.empty() || written.size() % 2 || track.size() % 2)
        return false;
    const size_t bytes = count ? count : written.size();
    for (size_t at = 0; at + 1 < bytes; at += 2)
        if (std::abs(Sample(written, at) - Sample(track, at % track.size())) > 1)
            return false;
    return true;
}

size_t CountCalls(const char* function, const std::string& call)
{
    size_t count = 0;
    for (const std::string& made : FakeSound().CallsOf(function))
        count += made == call;
    return count;
}

// The last call of the function on the buffer.
std::string LastCall(const char* function, const std::string& buffer)
{
    std::string last;
    const std::string prefix = std::string(function) + "(" + buffer + ",";
    for (const std::string& made : FakeSound().CallsOf(function))
        if (made.compare(0, prefix.size(), prefix) == 0)
            last = made;
    return last;
}

DWORD WINAPI CallFillBuffer(LPVOID pStream)
{
    return static_cast<COggStream*>(pStream)->FillBuffer() ? 1 : 0;
}

class OggStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeSound().Reset();
        SetDirectSoundCreateFunction(FakeDirectSoundCreate8);
        ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    }
    void TearDown() override
    {
        ReleaseDirectSound();
        SetDirectSoundCreateFunction(nullptr);
    }

    static std::unique_ptr<COggStream> Opened(const char* name)
    {
        auto pStream = std::make_unique<COggStream>();
        EXPECT_TRUE(pStream->Init());
        EXPECT_TRUE(pStream->Open(0, name)) << name;
        if (pStream->m_pStream)
            Fake(*pStream).CaptureWrites();
        return pStream;
    }
    static CFakeSoundBuffer& Fake(COggStream& stream)
    {
        CFakeSoundBuffer* pFake = FakeBufferOf(stream.m_pStream->m_pSoundBuffer);
        EXPECT_NE(nullptr, pFake);
        return *pFake;
    }
    static size_t BufferPlays(COggStream& stream)
    {
        return CountCalls("Play", "Play(" + Fake(stream).m_strName + ", 0x1)");
    }
};

TEST_F(OggStreamTest, FillsFitTheRing)
{
    // The fill sizes of the large rings; a ring too small for them gets a third of the ring
    // as its threshold and half of that as its chunk.
    const struct
    {
        DWORD id;
        const char* name;
        DWORD ring;
        DWORD chunk;
        DWORD refill;
        float seconds;
    } cases[] = {
        {0, "stereo44100.ogg", 529200, 40960, 81920, 1.5f},
        {0, "mono22050.ogg", 132300, 22050, 44100, 1.0f},
        {0, "mono11025.ogg", 66150, 11024, 22050, 1.0f},
        {200, "", 132300, 22050, 44100, 1.0f},
    };
    for (const auto& row : cases)
    {
        COggStream stream;
        EXPECT_EQ(COggStream::STATE_NONE, stream.m_State);
        ASSERT_TRUE(stream.Init());
        EXPECT_EQ(COggStream::STATE_STOPPED, stream.m_State);
        ASSERT_TRUE(stream.Open(row.id, row.name)) << row.name;
        EXPECT_EQ(row.ring, stream.m_pStream->GetBufferSize()) << row.name;
        EXPECT_EQ(row.chunk, stream.GetChunkBytes()) << row.name;
        EXPECT_EQ(row.refill, stream.GetRefillFreeBytes()) << row.name;
        EXPECT_NEAR(row.seconds, stream.GetDuration(), 0.001f) << row.name;
        EXPECT_FLOAT_EQ(0.0f, stream.GetCurrentTime());
        EXPECT_FALSE(stream.IsPlaying());
    }
}

TEST_F(OggStreamTest, WhatCannotStreamIsRefused)
{
    {
        const CLogWatch log;
        COggStream stream;
        EXPECT_FALSE(stream.Play(false));
        ASSERT_TRUE(stream.Init());
        EXPECT_FALSE(stream.Open(0, "mono8000.ogg"));
        EXPECT_TRUE(log.Has("m_pOggStream->Open 0 mono8000.ogg FAILED: a ring of 48000 bytes is too small to stream\n"))
            << log.Text();
        EXPECT_FALSE(stream.Play(true));
    }
    {
        // A failed open keeps the section free: another thread's fill returns at once.
        const CLogWatch log;
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        EXPECT_FALSE(stream.Open(0, "missing.ogg"));
        EXPECT_TRUE(log.Has("m_pOggStream->Open 0 missing.ogg FAILED: 80004005\n")) << log.Text();
        EXPECT_FALSE(stream.Play(false));
        EXPECT_FALSE(stream.Play(true));
        const HANDLE thread = CreateThread(nullptr, 0, CallFillBuffer, &stream, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
        DWORD filled = 1;
        GetExitCodeThread(thread, &filled);
        EXPECT_EQ(0u, filled);
        CloseHandle(thread);
        EXPECT_TRUE(stream.Stop());
        EXPECT_FALSE(stream.IsPlaying());
    }
    {
        // No device: no ring.
        ReleaseDirectSound();
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        EXPECT_FALSE(stream.Open(0, "stereo44100.ogg"));
        EXPECT_FALSE(stream.Play(false));
        ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    }
}

TEST_F(OggStreamTest, LoopedTrackStreamsWithoutAGap)
{
    // A track longer than the ring's free part, and one shorter than a single decoder read
    // (its second fill already rewinds).
    for (const char* name : {"stereo44100.ogg", "short44100.ogg"})
    {
        const std::vector<BYTE> track = Decode(name);
        ASSERT_FALSE(track.empty());
        auto pStream = Opened(name);
        ASSERT_TRUE(pStream->Play(true));
        EXPECT_EQ(COggStream::STATE_PLAYING_LOOPED, pStream->m_State);
        CFakeSoundBuffer& fake = Fake(*pStream);
        const size_t wanted = std::max<size_t>(3 * track.size(), 800000);
        EXPECT_TRUE(WaitFor([&] { return fake.WrittenSize() >= wanted; }, 20000)) << name << " " << fake.WrittenSize();
        EXPECT_TRUE(pStream->IsPlaying());
        const std::vector<BYTE> written = fake.Written();
        EXPECT_TRUE(IsTrackRepeated(written, track)) << name;
        EXPECT_EQ(COggStream::STATE_PLAYING_LOOPED, pStream->m_State);

        EXPECT_TRUE(pStream->Stop());
        EXPECT_FALSE(pStream->IsPlaying());
        EXPECT_FALSE(pStream->m_pStream->IsPlaying());
        EXPECT_EQ(0u, pStream->m_pStream->m_dwTotalWritten);
        EXPECT_FLOAT_EQ(0.0f, pStream->GetCurrentTime());
    }
}

TEST_F(OggStreamTest, TrackPlayedOnceEndsInSilence)
{
    // Both tracks at once: the silence fills each ring to its threshold, then the watchdog
    // stops the buffer when every written byte has had its time.
    const char* const names[] = {"stereo44100.ogg", "short44100.ogg"};
    std::unique_ptr<COggStream> streams[2];
    std::set<LONG> states[2];
    DWORD started[2] = {};
    DWORD ended[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        streams[i] = Opened(names[i]);
        started[i] = timeGetTime();
        ASSERT_TRUE(streams[i]->Play(false));
        EXPECT_TRUE(streams[i]->IsPlaying());
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            for (int i = 0; i < 2; ++i)
            {
                states[i].insert(static_cast<LONG>(streams[i]->m_State));
                if (!ended[i] && !streams[i]->IsPlaying())
                    ended[i] = timeGetTime();
            }
            return ended[0] && ended[1];
        },
        20000, 2));
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<BYTE> track = Decode(names[i]);
        const std::vector<BYTE> written = Fake(*streams[i]).Written();
        ASSERT_GT(written.size(), track.size()) << names[i];
        EXPECT_TRUE(IsTrackRepeated(written, track, track.size())) << names[i];
        const size_t silence = written.size() - track.size();
        EXPECT_EQ(silence, static_cast<size_t>(std::count(written.begin() + track.size(), written.end(), 0)));
        EXPECT_EQ(0u, silence % 17640) << names[i];
        EXPECT_TRUE(states[i].count(COggStream::STATE_DRAINING)) << names[i];
        EXPECT_EQ(COggStream::STATE_STOPPED, streams[i]->m_State);
        EXPECT_TRUE(streams[i]->m_pStream->IsFinished());
        // Not before every written byte had its time (the watchdog goes by the clock).
        const DWORD writtenMs = static_cast<DWORD>(written.size() * 1000 / 176400);
        EXPECT_GE(ended[i] - started[i] + 60, writtenMs) << names[i];
    }
}

TEST_F(OggStreamTest, UnderrunRestartsTheBuffer)
{
    // The play cursor stands still: the decoder fills the ring up to its threshold, the
    // watchdog stops the buffer once that much time has passed, and the refill starts it
    // again. The small ring (66150 bytes) recovers as the large one does.
    std::unique_ptr<COggStream> streams[] = {Opened("stereo44100.ogg"), Opened("mono11025.ogg")};
    for (auto& pStream : streams)
    {
        Fake(*pStream).m_dwPlayCursor = 0;
        Fake(*pStream).m_bPlayCursorSet = true;
        ASSERT_TRUE(pStream->Play(true));
    }
    EXPECT_TRUE(WaitFor([&] { return BufferPlays(*streams[0]) >= 2 && BufferPlays(*streams[1]) >= 2; }, 15000));
    const char* const names[] = {"stereo44100.ogg", "mono11025.ogg"};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(streams[i]->IsPlaying()) << names[i];
        EXPECT_GE(BufferPlays(*streams[i]), 2u) << names[i];
        EXPECT_TRUE(IsTrackRepeated(Fake(*streams[i]).Written(), Decode(names[i]))) << names[i];
    }
}

TEST_F(OggStreamTest, GivesUpAfterTenFailedFills)
{
    auto pStream = Opened("stereo44100.ogg");
    const CLogWatch log;
    // Play's own two fills take the first failures; the decode thread counts the other five
    // and recovers.
    FakeSound().Fail("Lock", DSERR_INVALIDCALL, 7);
    ASSERT_TRUE(pStream->Play(true));
    EXPECT_TRUE(WaitFor([&] { return log.Count("m_pSoundBuffer->Lock FAILED: 88780032\n") == 7; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return pStream->m_pStream->IsPlaying(); }, 5000));
    EXPECT_TRUE(pStream->IsPlaying());
    EXPECT_FALSE(pStream->HasGivenUp());
    ASSERT_TRUE(pStream->Stop());

    // The count goes on over plays: five more end the decode thread.
    FakeSound().Fail("Lock", DSERR_INVALIDCALL, 7);
    ASSERT_TRUE(pStream->Play(true));
    EXPECT_TRUE(WaitFor([&] { return pStream->HasGivenUp(); }, 5000));
    EXPECT_TRUE(log.Has("OggStream::Run NumFails >= 10\n"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pStream->m_hThread, 5000));
    EXPECT_FALSE(pStream->IsPlaying());
    EXPECT_EQ(COggStream::STATE_STOPPED, pStream->m_State);
    EXPECT_FALSE(pStream->m_pStream->IsPlaying());

    // Nothing would feed a new play.
    EXPECT_FALSE(pStream->Play(false));
    EXPECT_TRUE(log.Has("OggStream::Play FAILED: the decode thread gave up after 10 failed fills\n"));
    EXPECT_FALSE(pStream->IsPlaying());
    FakeSound().Heal("Lock");
}

TEST_F(OggStreamTest, PauseVolumeAndTeardown)
{
    auto pStream = Opened("stereo44100.ogg");
    const std::string name = Fake(*pStream).m_strName;
    ASSERT_TRUE(pStream->Play(true));
    EXPECT_TRUE(pStream->Pause());
    EXPECT_EQ(COggStream::STATE_PAUSED_LOOPED, pStream->m_State);
    EXPECT_FALSE(pStream->IsPlaying());
    EXPECT_FALSE(pStream->m_pStream->IsPlaying());
    EXPECT_TRUE(pStream->Resume());
    EXPECT_EQ(COggStream::STATE_PLAYING_LOOPED, pStream->m_State);
    // The decode thread may meet an empty ring first and restart the buffer once filled.
    EXPECT_TRUE(WaitFor([&] { return pStream->m_pStream->IsPlaying(); }, 5000));
    EXPECT_TRUE(pStream->Rewind());

    // Volume and mute reach the ring's buffer.
    EXPECT_TRUE(pStream->SetVolume(50));
    EXPECT_EQ("SetVolume(" + name + ", -1505)", LastCall("SetVolume", name));
    EXPECT_EQ(50, pStream->GetVolume());
    pStream->ToggleMute();
    EXPECT_EQ("SetVolume(" + name + ", -10000)", LastCall("SetVolume", name));
    pStream->ToggleMute();
    EXPECT_EQ("SetVolume(" + name + ", -1505)", LastCall("SetVolume", name));

    // Destroyed while decoding: the decode thread ends (exit code 0), then the ring goes.
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pStream->m_hThread, GetCurrentProcess(), &thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    const DWORD start = timeGetTime();
    pStream.reset();
    EXPECT_LT(timeGetTime() - start, 2000u);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    DWORD exitCode = 1;
    GetExitCodeThread(thread, &exitCode);
    EXPECT_EQ(0u, exitCode);
    CloseHandle(thread);
    EXPECT_EQ(1u, CountCalls("ReleaseBuffer", "ReleaseBuffer(" + name + ")"));
}

// Frozen for longer than its ring holds, a looped track plays on from the same sample: the
// thawed ring starts with exactly the bytes the old one had not played, the decoder goes on
// right after them, and the watchdog does not take the freeze's time for an underrun.
TEST_F(OggStreamTest, FreezeLongerThanTheRingPlaysOnFromTheSameSample)
{
    const std::vector<BYTE> track = Decode("stereo44100.ogg");
    FakeSound().m_bCaptureNewBuffers = true;
    auto pStream = Opened("stereo44100.ogg");
    // The old ring's play cursor is held where the test puts it: a starved machine's mixer could
    // otherwise play past what the decoder wrote, which is no freeze of a full ring.
    Fake(*pStream).m_dwPlayCursor = 0;
    Fake(*pStream).m_bPlayCursorSet = true;
    ASSERT_TRUE(pStream->Play(true));
    DirectSoundStream& ring = *pStream->m_pStream;
    ASSERT_TRUE(WaitFor([&] { return ring.GetAvailableSize() <= pStream->GetRefillFreeBytes(); }, 5000));

    // The decode thread keeps out of the track's section while the old ring is read and frozen,
    // and while the new one is made; half the ring has been played when it freezes.
    EnterCriticalSection(&pStream->m_CriticalSection);
    Fake(*pStream).m_dwPlayCursor = ring.m_dwWriteCursor / 2 / 4 * 4;
    const std::vector<BYTE> before = Fake(*pStream).Written();
    const bool bFrozen = pStream->Freeze();
    LeaveCriticalSection(&pStream->m_CriticalSection);
    ASSERT_TRUE(bFrozen);
    EXPECT_TRUE(pStream->IsFrozen());
    EXPECT_EQ(COggStream::STATE_PLAYING_LOOPED, pStream->m_State) << "time stands still";
    EXPECT_TRUE(pStream->IsPlaying());
    // The pause under test: longer than the ring's three seconds.
    Sleep(3200);

    FakeSound().m_Calls.clear();
    EnterCriticalSection(&pStream->m_CriticalSection);
    const bool bThawed = pStream->Thaw();
    const DWORD kept = ring.m_dwWriteCursor;
    CFakeSoundBuffer* pAfter = FakeBufferOf(ring.m_pSoundBuffer);
    LeaveCriticalSection(&pStream->m_CriticalSection);
    ASSERT_TRUE(bThawed);
    ASSERT_NE(nullptr, pAfter);
    ASSERT_GT(kept, 0u);
    ASSERT_LE(kept, before.size());
    ASSERT_TRUE(WaitFor([&] { return pAfter->WrittenSize() >= kept + 2 * pStream->GetChunkBytes(); }, 5000));
    const std::vector<BYTE> written = pAfter->Written();
    const auto differing = std::mismatch(before.end() - kept, before.end(), written.begin());
    EXPECT_TRUE(differing.first == before.end())
        << "the unplayed bytes, unchanged: " << kept << " kept of " << before.size() << " written, "
        << (differing.first - (before.end() - kept)) << " alike";
    std::vector<BYTE> played = before;
    played.insert(played.end(), written.begin() + kept, written.end());
    EXPECT_TRUE(IsTrackRepeated(played, track)) << "no gap and no repeat at the freeze";
    EXPECT_EQ(0u, CountCalls("Stop", "Stop(" + pAfter->m_strName + ")"))
        << "the watchdog took the freeze for an underrun";
    EXPECT_TRUE(ring.IsPlaying());
    EXPECT_FALSE(pStream->IsFrozen());
}
}
