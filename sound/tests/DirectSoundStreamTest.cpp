// The streaming ring on the real DirectSound of the test scripts, seen through the recording
// fake: its size, free space and refusals, writes that wrap, a lost buffer while writing,
// stop and play, volume and mute, and the watchdog that stops the buffer once the written
// bytes have had their time, then idles until the next play and ends with the stream.
#include "FakeDirectSound.h"
#include "TestLog.h"
#include "WaitFor.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
WAVEFORMATEX Pcm(WORD channels, DWORD rate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

std::vector<BYTE> Pattern(DWORD size, BYTE seed)
{
    std::vector<BYTE> bytes(size);
    for (DWORD i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(seed + i * 13);
    return bytes;
}

class DirectSoundStreamTest : public testing::Test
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

    static CFakeSoundBuffer& Fake(DirectSoundStream& stream)
    {
        CFakeSoundBuffer* pFake = FakeBufferOf(stream.m_pSoundBuffer);
        EXPECT_NE(nullptr, pFake);
        return *pFake;
    }
};

TEST_F(DirectSoundStreamTest, RingOfThreeSeconds)
{
    const struct
    {
        WORD channels;
        DWORD rate;
        DWORD ring;
        DWORD silence;
    } cases[] = {{2, 44100, 529200, 17640}, {1, 22050, 132300, 4410}};
    for (const auto& row : cases)
    {
        DirectSoundStream stream;
        EXPECT_EQ(0u, stream.GetAvailableSize());
        FakeSound().m_Calls.clear();
        ASSERT_TRUE(stream.Create(g_pDS, Pcm(row.channels, row.rate)));
        EXPECT_EQ(FormatSoundCall("CreateSoundBuffer(0x10182, %lu)", static_cast<unsigned long>(row.ring)),
                  FakeSound().CallsOf("CreateSoundBuffer").at(0));
        EXPECT_EQ(DirectSoundStream::STATE_STOPPED, stream.m_State);
        EXPECT_EQ(row.ring, stream.GetBufferSize());
        // Equal cursors: the whole ring is free.
        EXPECT_EQ(row.ring, stream.GetAvailableSize());
        const WAVEFORMATEX format = stream.GetFormat();
        EXPECT_EQ(row.rate, format.nSamplesPerSec);
        EXPECT_EQ(row.channels, format.nChannels);

        EXPECT_TRUE(stream.AddSilence());
        EXPECT_EQ(row.silence, stream.m_dwWriteCursor);
        EXPECT_EQ(row.silence, stream.m_dwTotalWritten);
        EXPECT_EQ(row.ring - row.silence, stream.GetAvailableSize());
    }
}

TEST_F(DirectSoundStreamTest, WritesUpToTheFreeSpaceAndWrapAtTheEnd)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(1, 22050)));
    const DWORD ring = stream.GetBufferSize();
    const CLogWatch log;

    // As large as the free space: refused, nothing changes.
    const std::vector<BYTE> whole = Pattern(ring, 1);
    EXPECT_FALSE(stream.AddSoundData(whole.data(), ring));
    EXPECT_TRUE(log.Has("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));
    EXPECT_EQ(0u, stream.m_dwWriteCursor);
    EXPECT_EQ(0u, stream.m_dwTotalWritten);
    EXPECT_FALSE(stream.AddSoundData(nullptr, 10));
    EXPECT_FALSE(stream.AddSoundData(whole.data(), 0));

    // One byte short of the ring goes in; the last free byte stays free, so a full ring
    // never reads as empty.
    const DWORD nearlyAll = ring - 1000;
    EXPECT_TRUE(stream.AddSoundData(whole.data(), nearlyAll));
    EXPECT_EQ(nearlyAll, stream.m_dwWriteCursor);
    EXPECT_EQ(1000u, stream.GetAvailableSize());
    EXPECT_FALSE(stream.AddSoundData(whole.data(), 1000));

    // The play cursor moves on: the next write crosses the end in two regions.
    CFakeSoundBuffer& fake = Fake(stream);
    fake.m_bPlayCursorSet = true;
    fake.m_dwPlayCursor = 5000;
    EXPECT_EQ(6000u, stream.GetAvailableSize());
    const std::vector<BYTE> tail = Pattern(3000, 77);
    FakeSound().m_Calls.clear();
    EXPECT_TRUE(stream.AddSoundData(tail.data(), 3000));
    EXPECT_EQ(FormatSoundCall("Lock(%s, %lu, 3000, 0x0)", fake.m_strName.c_str(),
                              static_cast<unsigned long>(nearlyAll)),
              FakeSound().CallsOf("Lock").at(0));
    EXPECT_EQ(FormatSoundCall("Unlock(%s, 1000, 2000)", fake.m_strName.c_str()), FakeSound().CallsOf("Unlock").at(0));
    EXPECT_EQ(2000u, stream.m_dwWriteCursor);
    EXPECT_EQ(nearlyAll + 3000, stream.m_dwTotalWritten);
    EXPECT_EQ(std::vector<BYTE>(tail.begin(), tail.begin() + 1000), fake.ReadBack(nearlyAll, 1000));
    EXPECT_EQ(std::vector<BYTE>(tail.begin() + 1000, tail.end()), fake.ReadBack(0, 2000));
    EXPECT_EQ(std::vector<BYTE>(whole.begin() + 2000, whole.begin() + 2100), fake.ReadBack(2000, 100));
    // Write cursor behind the play cursor.
    EXPECT_EQ(3000u, stream.GetAvailableSize());
}

TEST_F(DirectSoundStreamTest, LostBufferIsRestoredAndWrittenAtItsWritePosition)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(1, 22050)));
    CFakeSoundBuffer& fake = Fake(stream);
    fake.m_bLost = true;
    const std::vector<BYTE> data = Pattern(4000, 5);
    FakeSound().m_Calls.clear();
    EXPECT_TRUE(stream.AddSoundData(data.data(), 4000));
    const std::vector<std::string> locks = FakeSound().CallsOf("Lock");
    ASSERT_EQ(2u, locks.size());
    EXPECT_EQ(FormatSoundCall("Lock(%s, 0, 4000, 0x0)", fake.m_strName.c_str()), locks[0]);
    EXPECT_EQ(1u, FakeSound().Count("Restore"));
    EXPECT_EQ(FormatSoundCall("Lock(%s, 0, 4000, 0x%x)", fake.m_strName.c_str(), DSBLOCK_FROMWRITECURSOR), locks[1]);
    EXPECT_EQ(4000u, stream.m_dwWriteCursor);
    EXPECT_EQ(data, fake.ReadBack(0, 4000));
}

TEST_F(DirectSoundStreamTest, FailuresAreLoggedAndChangeNothing)
{
    {
        DirectSoundStream stream;
        FakeSound().Fail("CreateSoundBuffer", DSERR_OUTOFMEMORY, 1);
        const CLogWatch log;
        EXPECT_FALSE(stream.Create(g_pDS, Pcm(2, 44100)));
        EXPECT_TRUE(log.Has("pDirectSound->CreateSoundBuffer FAILED: 8007000e\n")) << log.Text();
        EXPECT_FALSE(stream.Play());
        EXPECT_TRUE(log.Has("DirectSoundStream == Can't play!\n"));
        EXPECT_FALSE(stream.Stop());
        EXPECT_FALSE(stream.SetVolume(50));
        EXPECT_EQ(0, stream.GetVolume());
        EXPECT_FALSE(stream.IsPlaying());
        EXPECT_FALSE(stream.IsFinished());
        EXPECT_EQ(0u, stream.GetFormat().nSamplesPerSec);
        const BYTE byte = 0;
        EXPECT_FALSE(stream.AddSoundData(&byte, 1));
    }

    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(1, 22050)));
    const std::vector<BYTE> data = Pattern(100, 9);
    const struct
    {
        const char* call;
        const char* line;
    } cases[] = {
        {"Lock", "m_pSoundBuffer->Lock FAILED: 88780032\n"},
        {"Unlock", "m_pSoundBuffer->Unlock FAILED: 88780032\n"},
        {"GetCurrentPosition", "m_pSoundBuffer->GetCurrentPosition FAILED: 88780032\n"},
    };
    for (const auto& row : cases)
    {
        FakeSound().Fail(row.call, DSERR_INVALIDCALL, 1);
        const CLogWatch log;
        EXPECT_FALSE(stream.AddSoundData(data.data(), 100)) << row.call;
        EXPECT_TRUE(log.Has(row.line)) << row.call << "\n" << log.Text();
        EXPECT_EQ(0u, stream.m_dwWriteCursor);
        EXPECT_EQ(0u, stream.m_dwTotalWritten);
    }
    FakeSound().Fail("Play", DSERR_INVALIDCALL, 1);
    const CLogWatch log;
    EXPECT_FALSE(stream.Play());
    EXPECT_TRUE(log.Has("m_pSoundBuffer->Play FAILED: 88780032\n"));
    EXPECT_EQ(DirectSoundStream::STATE_STOPPED, stream.m_State);
}

TEST_F(DirectSoundStreamTest, StopDropsWhatWasQueuedOnlyWhilePlaying)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(2, 44100)));
    const std::vector<BYTE> data = Pattern(176400, 3);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 176400));
    EXPECT_FALSE(stream.Stop());
    EXPECT_EQ(176400u, stream.m_dwWriteCursor);
    EXPECT_EQ(176400u, stream.m_dwTotalWritten);
    // Only DropQueued empties a stopped ring.
    EXPECT_TRUE(stream.DropQueued());
    EXPECT_EQ(0u, stream.m_dwWriteCursor);
    EXPECT_EQ(0u, stream.m_dwTotalWritten);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 176400));

    ASSERT_TRUE(stream.Play());
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(FormatSoundCall("Play(%s, 0x%x)", Fake(stream).m_strName.c_str(), DSBPLAY_LOOPING),
              FakeSound().CallsOf("Play").back());
    EXPECT_FALSE(stream.DropQueued());
    EXPECT_EQ(176400u, stream.m_dwTotalWritten);
    EXPECT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_FALSE(stream.IsFinished());
    EXPECT_EQ(0u, stream.m_dwWriteCursor);
    EXPECT_EQ(0u, stream.m_dwTotalWritten);
    EXPECT_EQ(DirectSoundStream::STATE_STOPPED, stream.m_State);
    EXPECT_EQ(FormatSoundCall("SetCurrentPosition(%s, 0)", Fake(stream).m_strName.c_str()),
              FakeSound().CallsOf("SetCurrentPosition").back());
}

TEST_F(DirectSoundStreamTest, VolumeWhileMutedIsKeptForTheUnmute)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(2, 44100)));
    EXPECT_TRUE(stream.SetVolume(80));
    EXPECT_EQ(80, stream.GetVolume());
    stream.ToggleMute();
    EXPECT_TRUE(stream.m_bMuted);
    EXPECT_EQ(0, stream.GetVolume());
    EXPECT_TRUE(stream.SetVolume(50));
    EXPECT_EQ(0, stream.GetVolume());
    stream.ToggleMute();
    EXPECT_EQ(50, stream.GetVolume());
}

TEST_F(DirectSoundStreamTest, WatchdogStopsOnceTheWrittenBytesHavePlayed)
{
    auto pStream = std::make_unique<DirectSoundStream>();
    DirectSoundStream& stream = *pStream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(1, 22050)));
    // 0.3 second of data.
    const std::vector<BYTE> data = Pattern(13230, 1);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 13230));
    FakeSound().m_Calls.clear();
    const DWORD start = timeGetTime();
    ASSERT_TRUE(stream.Play());
    EXPECT_FALSE(stream.IsFinished());
    while (!stream.IsFinished() && timeGetTime() - start < 5000)
        Sleep(5);
    const DWORD stoppedAfter = timeGetTime() - start;
    ASSERT_TRUE(stream.IsFinished());
    // Never before the data's time; within a watchdog pass after it (generously, under Wine).
    EXPECT_GE(stoppedAfter, 300u);
    EXPECT_LE(stoppedAfter, 2000u);
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_EQ(0u, stream.m_dwWriteCursor);
    EXPECT_EQ(0u, stream.m_dwTotalWritten);
    EXPECT_EQ(1u, FakeSound().Count("Stop"));

    // Idle now: no second stop before the next play.
    Sleep(200);
    EXPECT_EQ(1u, FakeSound().Count("Stop"));

    // Played again with nothing written, it is stopped at the watchdog's next pass.
    ASSERT_TRUE(stream.Play());
    EXPECT_FALSE(stream.IsFinished());
    const DWORD again = timeGetTime();
    while (!stream.IsFinished() && timeGetTime() - again < 5000)
        Sleep(5);
    EXPECT_TRUE(stream.IsFinished());
    EXPECT_EQ(2u, FakeSound().Count("Stop"));

    // The stream ends its watchdog and then releases the buffer.
    ASSERT_TRUE(stream.Play());
    const HANDLE thread = stream.m_hThread;
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    FakeSound().m_Calls.clear();
    const DWORD destroyStart = timeGetTime();
    pStream.reset();
    EXPECT_LT(timeGetTime() - destroyStart, 1000u);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 0));
    DWORD exitCode = 1;
    GetExitCodeThread(copy, &exitCode);
    EXPECT_EQ(0u, exitCode);
    CloseHandle(copy);
    EXPECT_EQ(1u, FakeSound().Count("ReleaseBuffer"));
}

TEST_F(DirectSoundStreamTest, ProducerAndWatchdogNeverLoseACount)
{
    // A producer appends while the watchdog keeps stopping a ring that runs dry: every stop
    // resets the cursor, the count and the state together, so the count never runs ahead of
    // the cursor of a stopped ring.
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(1, 22050)));
    const std::vector<BYTE> data = Pattern(441, 2);
    // Sixty appends, however long a busy machine takes for them.
    const DWORD start = timeGetTime();
    unsigned appended = 0;
    while (appended < 60 && timeGetTime() - start < 30000)
    {
        if (!stream.IsPlaying())
        {
            EXPECT_EQ(stream.m_dwWriteCursor, stream.m_dwTotalWritten % stream.GetBufferSize());
            stream.Play();
        }
        // A little slower than the byte rate: the ring keeps running dry.
        if (stream.AddSoundData(data.data(), 441))
            ++appended;
        Sleep(11);
    }
    EXPECT_EQ(60u, appended);
}

// A frozen ring keeps what was written and not yet played (here across the ring's end), its
// volume and its mute; thawed on a new buffer, that data starts the ring and plays on, and the
// watchdog counts only the time since the thaw, however long the freeze was.
TEST_F(DirectSoundStreamTest, FrozenRingPlaysOnWithWhatWasNotPlayed)
{
    auto pStream = std::make_unique<DirectSoundStream>();
    DirectSoundStream& stream = *pStream;
    // 44100 bytes a second, a ring of 132300.
    ASSERT_TRUE(stream.Create(g_pDS, Pcm(1, 22050)));
    EXPECT_TRUE(stream.SetVolume(80));
    const std::vector<BYTE> data = Pattern(140000, 5);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 120000));
    ASSERT_TRUE(stream.Play());
    CFakeSoundBuffer& before = Fake(stream);
    const std::string oldName = before.m_strName;
    before.m_dwPlayCursor = 115000;
    before.m_bPlayCursorSet = true;
    ASSERT_TRUE(stream.AddSoundData(data.data() + 120000, 20000));
    ASSERT_EQ(7700u, stream.m_dwWriteCursor);

    ASSERT_TRUE(stream.Freeze());
    EXPECT_TRUE(stream.IsFrozen());
    EXPECT_EQ(nullptr, stream.m_pSoundBuffer);
    EXPECT_EQ(1u, FakeSound().Count("ReleaseBuffer"));
    EXPECT_TRUE(stream.IsPlaying()) << "time stands still";
    EXPECT_FALSE(stream.IsFinished());
    EXPECT_EQ(0u, stream.GetAvailableSize());
    EXPECT_FALSE(stream.AddSoundData(data.data(), 100));
    // Volume and mute wait for the thaw.
    EXPECT_TRUE(stream.SetVolume(50));
    EXPECT_EQ(50, stream.GetVolume());
    stream.ToggleMute();
    EXPECT_EQ(0, stream.GetVolume());
    // A freeze longer than the kept data's 0.57 s of play: the thaw must not count it.
    Sleep(700);

    FakeSound().m_Calls.clear();
    // Taken before the thaw: a busy machine may run the test's next line well after it.
    const DWORD thawed = timeGetTime();
    ASSERT_TRUE(stream.Thaw());
    EXPECT_FALSE(stream.IsFrozen());
    CFakeSoundBuffer& after = Fake(stream);
    EXPECT_TRUE(std::vector<BYTE>(data.begin() + 115000, data.end()) == after.ReadBack(0, 25000))
        << "the unplayed bytes from the play cursor to the write cursor, at the new ring's start";
    EXPECT_EQ(25000u, stream.m_dwWriteCursor);
    EXPECT_EQ(25000u, stream.m_dwTotalWritten);
    EXPECT_EQ(FormatSoundCall("SetVolume(%s, -10000)", after.m_strName.c_str()), FakeSound().CallsOf("SetVolume").at(0));
    EXPECT_EQ(FormatSoundCall("Play(%s, 0x%x)", after.m_strName.c_str(), DSBPLAY_LOOPING),
              FakeSound().CallsOf("Play").at(0));
    stream.ToggleMute();
    EXPECT_EQ(50, stream.GetVolume());
    EXPECT_TRUE(WaitFor([&] { return stream.IsFinished(); }, 5000));
    EXPECT_GE(timeGetTime() - thawed, 560u) << "the watchdog stopped the thawed ring before its data had played";

    // Stopped while frozen: the kept data goes, and the thaw plays nothing.
    ASSERT_TRUE(stream.AddSoundData(data.data(), 5000));
    ASSERT_TRUE(stream.Play());
    ASSERT_TRUE(stream.Freeze());
    EXPECT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.IsPlaying());
    FakeSound().m_Calls.clear();
    ASSERT_TRUE(stream.Thaw());
    EXPECT_EQ(0u, FakeSound().Count("Play"));
    EXPECT_EQ(0u, stream.m_dwWriteCursor);
    EXPECT_EQ(0u, stream.m_dwTotalWritten);

    // A stopped ring keeps what was written for its next play.
    ASSERT_TRUE(stream.AddSoundData(data.data(), 5000));
    ASSERT_TRUE(stream.Freeze());
    EXPECT_FALSE(stream.IsPlaying());
    ASSERT_TRUE(stream.Thaw());
    EXPECT_EQ(5000u, stream.m_dwWriteCursor);
    EXPECT_TRUE(std::vector<BYTE>(data.begin(), data.begin() + 5000) == Fake(stream).ReadBack(0, 5000));
    EXPECT_EQ(0u, FakeSound().Count("Play"));
}
}
