// Sound objects on the real DirectSound of the test scripts (the null sound device), seen
// through the recording fake: loading through both readers, the fill's steps and guards, a
// lost buffer and its refill, playing once, n times and looped, volume ranges and the mute,
// 3D parameters in scene axes, following an object, and the list of all sounds.
#include "FakeDirectSound.h"
#include "SoundFixtures.h"
#include "TestLog.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Sound/SoundRead.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
// Counts the loading callbacks and remembers whether their arguments were all zero. A single
// non-zero item or total clears the flag for good, but the flag also stays true when no callback
// came at all, so check the count along with it.
class CCountingProgress : public SoundObject::CLoadingProgressHandler
{
public:
    void OnProgress(int item, int total) override
    {
        ++m_nCalls;
        m_bOnlyZeros = m_bOnlyZeros && item == 0 && total == 0;
    }
    int m_nCalls = 0;
    bool m_bOnlyZeros = true;
};

// A followed object whose position the tests change directly. A sound sees the change at the next
// UpdateAllSounds or when the object is attached.
class CTestSource : public ISoundSourceObject
{
public:
    D3DVECTOR GetPosition() const override { return m_Position; }
    D3DVECTOR m_Position = {};
};

// A reader whose announced size and deliveries the test chooses.
class CScriptedReader : public CSoundRead
{
public:
    // The size is what GetSize announces, and the deliveries are what successive Read calls hand
    // out. Nothing ties the two together, so a reader can promise more or less than it gives.
    CScriptedReader(DWORD size, std::vector<DWORD> deliveries) : m_nSize(size), m_Deliveries(std::move(deliveries)) {}
    HRESULT Open(DWORD, const std::string&) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    // Hands out the next scripted delivery, cut to the size asked for, so the reader itself stays
    // within the caller's request. Once the script is used up it reports 0 bytes with S_OK, which
    // is the end of the data. With {3000, 0} and requests of 100000 it gives 3000, then 0.
    HRESULT Read(DWORD size, BYTE* pBuffer, DWORD* pRead) override
    {
        m_Asked.push_back(size);
        const DWORD count = m_nStep < m_Deliveries.size() ? std::min(m_Deliveries[m_nStep++], size) : 0;
        // The pattern runs from 0x40 to 0x46 and has no zero byte, so delivered data can be told
        // from silence. It starts again at 0x40 with each Read.
        for (DWORD i = 0; i < count; ++i)
            pBuffer[i] = static_cast<BYTE>(0x40 + i % 7);
        *pRead = count;
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    DWORD GetSize() override { return m_nSize; }
    // A zeroed format is enough because this reader is put into a sound whose buffer already
    // exists, and there it serves only FillBuffer.
    WAVEFORMATEX GetFormat() override { return WAVEFORMATEX(); }
    DWORD GetRemaining() override { return 0; }

    DWORD m_nSize;
    std::vector<DWORD> m_Deliveries;
    size_t m_nStep = 0;
    // The size of each request in order, so that both the number of reads and the step size can be
    // compared.
    std::vector<DWORD> m_Asked;
};

D3DVECTOR Vector(float x, float y, float z)
{
    D3DVECTOR v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// Lets Windows check the block structure of the process's heaps, which can show a write past the
// end of an allocated block that would otherwise go unnoticed.
bool AllHeapsValid()
{
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    // GetProcessHeaps returns the number of heaps in the process, which may be larger than the
    // array, so the index is held below 64 as well.
    for (DWORD i = 0; i < count && i < 64; ++i)
        if (!HeapValidate(heaps[i], 0, nullptr))
            return false;
    return true;
}

class SoundObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the recording is emptied and the fake's create function put in place
        // before InitDirectSound, because the device is made through whichever function is set at
        // that moment.
        FakeSound().Reset();
        SetDirectSoundCreateFunction(FakeDirectSoundCreate8);
        ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    }
    void TearDown() override
    {
        // The sounds go first, while the device that made their buffers still exists. The create
        // function is put back last, after the device is released.
        m_Sounds.clear();
        SoundObject::SetLoadingProgressHandler(nullptr);
        ReleaseDirectSound();
        SetDirectSoundCreateFunction(nullptr);
    }

    // The vector holds pointers, so a returned reference stays valid when later sounds make the
    // vector grow. Tests rely on this when they load a second sound and go on using the first.
    SoundObject& Make()
    {
        m_Sounds.push_back(std::make_unique<SoundObject>());
        return *m_Sounds.back();
    }
    // The reader is chosen by ".wav" in the name, and any other name goes to the Ogg reader. A
    // failed Create is reported as a test failure, but the sound is still returned, then possibly
    // without a buffer.
    SoundObject& Load(const char* name, bool b3D = false, bool bFrequencyControl = false)
    {
        SoundObject& sound = Make();
        const int kind = std::string(name).find(".wav") != std::string::npos ? SoundObject::READER_WAVE
                                                                             : SoundObject::READER_OGG;
        EXPECT_EQ(S_OK, sound.Create(0, name, kind, b3D, bFrequencyControl)) << name;
        return sound;
    }
    // Gives the recorder of the buffer the sound holds right now. Freeze and Thaw replace the
    // buffer, so a reference from before a freeze must not be used afterwards; ask again.
    static CFakeSoundBuffer& Fake(SoundObject& sound)
    {
        CFakeSoundBuffer* pFake = FakeBufferOf(sound.m_pDSBuffer);
        EXPECT_NE(nullptr, pFake);
        return *pFake;
    }
    // Needs at least one recorded SetVolume, because back() on an empty list is undefined.
    // Clearing the recorded calls just before would break it.
    static std::string LastSetVolume() { return FakeSound().CallsOf("SetVolume").back(); }

    // Runs the frame's update until the sound has played out, counting its Play calls.
    static size_t PlaysUntilSilent(SoundObject& sound)
    {
        // Plays made before this point are left out, so a caller that started the sound itself
        // adds 1 for its own Play.
        const size_t before = FakeSound().Count("Play");
        // Between two repeats the buffer is silent for a moment while m_nRepeatCount is still not
        // 0, so both conditions are needed to wait for the last repeat. The limit of 2000 rounds
        // of 5 ms ends the wait after roughly ten seconds if the sound never stops.
        for (int i = 0; i < 2000 && (sound.IsPlaying() || sound.m_nRepeatCount != 0); ++i)
        {
            UpdateAllSounds();
            Sleep(5);
        }
        EXPECT_FALSE(sound.IsPlaying());
        return FakeSound().Count("Play") - before;
    }

    // Owns the sounds made by Make and Load. They live until TearDown, so sounds from earlier rows
    // of a table are still listed and updated while later rows run.
    std::vector<std::unique_ptr<SoundObject>> m_Sounds;
};

TEST_F(SoundObjectTest, WithoutDeviceTheSoundIsListedAndHarmless)
{
    ReleaseDirectSound();
    const CLogWatch log;
    SoundObject sound;
    EXPECT_EQ(E_FAIL, sound.Create(0, "mono22050.wav", SoundObject::READER_WAVE, false, false));
    EXPECT_TRUE(log.Has("  SoundObject error: No DirectSound interface\n"));
    // The sound is in the list exactly once although Create failed, so code that walks the list
    // must cope with sounds that have no buffer.
    EXPECT_EQ(1, std::count(g_SoundObjects.begin(), g_SoundObjects.end(), &sound));
    EXPECT_EQ(nullptr, sound.m_pDSBuffer);
    EXPECT_EQ(E_FAIL, sound.PlayBuffer(true));
    EXPECT_EQ(E_FAIL, sound.Stop());
    // The call reports failure because there is no buffer to set, yet the wish is stored in
    // m_nVolume. GetVolume asks the buffer, not the stored value, and so answers 0.
    EXPECT_EQ(E_FAIL, sound.SetVolume(40));
    EXPECT_EQ(40, sound.m_nVolume);
    EXPECT_EQ(0, sound.GetVolume());
    EXPECT_FALSE(sound.IsPlaying());
    // -1 marks the missing buffer and cannot be mistaken for a sound standing at its start, which
    // reports 0.
    EXPECT_FLOAT_EQ(-1.0f, sound.GetCurrentTime());
    sound.ToggleMute();
    EXPECT_TRUE(sound.m_bMuted);
    UpdateAllSounds();
    EXPECT_EQ(S_OK, sound.RestoreBuffers());
    // Brings back the device that SetUp had made, so TearDown finds the state it expects.
    ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
}

TEST_F(SoundObjectTest, LoadsWholeSoundsIntoBuffers)
{
    const struct
    {
        DWORD id;
        const char* name;
        int kind;
        bool b3D;
        bool bFrequency;
        const char* shownName;
        DWORD bytes;
        DWORD frequency;
    } cases[] = {
        {0, "mono22050.wav", SoundObject::READER_WAVE, true, false, "mono22050.wav", 30000, 22050},
        {0, "stereo44100.wav", SoundObject::READER_WAVE, false, true, "stereo44100.wav", 105840, 44100},
        {0, "stereo44100.ogg", SoundObject::READER_OGG, false, false, "stereo44100.ogg", 264600, 44100},
        {200, "", SoundObject::READER_OGG, true, false, "Sound id 200", 44100, 22050},
    };
    for (const auto& row : cases)
    {
        // Emptied for each row, so that at(0) below is this row's own buffer creation and not that
        // of an earlier sound.
        FakeSound().m_Calls.clear();
        SoundObject& sound = Make();
        ASSERT_EQ(S_OK, sound.Create(row.id, row.name, row.kind, row.b3D, row.bFrequency)) << row.shownName;
        EXPECT_EQ(row.shownName, sound.GetName());
        EXPECT_EQ(row.bytes, sound.m_nBufferBytes);
        EXPECT_EQ(row.b3D, sound.Is3D());
        EXPECT_EQ(row.frequency, sound.GetBaseFrequency());
        const WAVEFORMATEX format = sound.m_pReader->GetFormat();
        // The length follows from the decoded bytes and the byte rate: 264600 bytes of 16-bit
        // stereo at 44100 Hz, which is 176400 bytes a second, give 1.5 s.
        EXPECT_FLOAT_EQ(static_cast<float>(row.bytes) / format.nAvgBytesPerSec, sound.GetDuration());
        // Volume control and global focus are expected on each buffer; 3D and frequency control
        // are added only when the row asked for them. DirectSound fixes these abilities at
        // creation, so they cannot be added later.
        DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        if (row.b3D)
            flags |= DSBCAPS_CTRL3D;
        if (row.bFrequency)
            flags |= DSBCAPS_CTRLFREQUENCY;
        EXPECT_EQ(FormatSoundCall("CreateSoundBuffer(0x%lx, %lu)", static_cast<unsigned long>(flags),
                                  static_cast<unsigned long>(row.bytes)),
                  FakeSound().CallsOf("CreateSoundBuffer").at(0));
        EXPECT_EQ(sizeof(DSBCAPS), sound.GetCaps().dwSize);
        EXPECT_TRUE(sound.IsSoftware());
        if (row.b3D)
        {
            DS3DBUFFER parameters = {};
            // DirectSound reads dwSize to recognise the structure, so it must be filled in before
            // the parameters are fetched.
            parameters.dwSize = sizeof(parameters);
            sound.GetObjectProperties(parameters);
            EXPECT_EQ(static_cast<DWORD>(DS3DMODE_NORMAL), parameters.dwMode);
        }
    }
    // The buffer holds the decoded sound.
    EXPECT_EQ(SoundFixtures::WaveData("stereo44100.wav"), Fake(*m_Sounds[1]).ReadBack(0, 105840));
}

TEST_F(SoundObjectTest, FailedLoadsLeaveTheSoundListedWithoutBuffer)
{
    const struct
    {
        const char* name;
        int kind;
        bool b3D;
        const char* line;
    } cases[] = {
        // 3D buffers take mono only.
        {"stereo44100.wav", SoundObject::READER_WAVE, true,
         "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for stereo44100.wav returned E_INVALIDARG\n"},
        // Its data ends early: nothing undefined is played.
        {"truncated.wav", SoundObject::READER_WAVE, false, "  WaveReadFile error: "},
        {"no such sound.ogg", SoundObject::READER_OGG, false, "  CCOggSoundRead::Open error: fopen call failed\n"},
        {"shortfmt.wav", SoundObject::READER_WAVE, false, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"mono22050.wav", 7, false, nullptr},
    };
    for (const auto& row : cases)
    {
        SoundObject& sound = Make();
        const CLogWatch log;
        EXPECT_TRUE(FAILED(sound.Create(0, row.name, row.kind, row.b3D, false))) << row.name;
        // The row with reader kind 7, which is neither the wave nor the Ogg reader, has no log
        // line to compare; for it only the failure and the missing buffers are checked.
        if (row.line)
        {
            EXPECT_TRUE(log.Has(row.line)) << row.name << "\n" << log.Text();
        }
        EXPECT_EQ(nullptr, sound.m_pDSBuffer) << row.name;
        EXPECT_EQ(nullptr, sound.m_pDS3DBuffer) << row.name;
        EXPECT_EQ(1, std::count(g_SoundObjects.begin(), g_SoundObjects.end(), &sound));
        EXPECT_EQ(E_FAIL, sound.PlayBuffer(false));
    }

    // Here the sound buffer itself can be made and the step after it fails, the request for the 3D
    // interface. Create must pass on that very error code and not a general one.
    FakeSound().Fail("QueryInterface", E_NOINTERFACE);
    SoundObject& sound = Make();
    const CLogWatch log;
    EXPECT_EQ(E_NOINTERFACE, sound.Create(0, "mono22050.wav", SoundObject::READER_WAVE, true, false));
    EXPECT_TRUE(log.Has("  SoundObject::CreateStaticBuffer error: QueryInterface for mono22050.wav returned "
                        "E_NOINTERFACE\n"));
}

// A wave file is read in steps of 100000 bytes: 30000 bytes take one step and 105840 take two. The
// 264600 bytes of the Ogg track would take three full steps, but at a little over 50000 bytes a
// step they need five or six.
TEST_F(SoundObjectTest, FillStepsReachTheLoadingScreen)
{
    const struct
    {
        const char* name;
        int minimum;
        int maximum;
    } cases[] = {
        {"mono22050.wav", 1, 1},
        {"stereo44100.wav", 2, 2},
        // The Ogg reader fills just over half of each 100000-byte step: about twice as many.
        {"stereo44100.ogg", 5, 6},
    };
    for (const auto& row : cases)
    {
        // A new counter for each row starts at 0. It is registered before Load because the
        // callbacks come during Create.
        CCountingProgress progress;
        SoundObject::SetLoadingProgressHandler(&progress);
        Load(row.name);
        EXPECT_GE(progress.m_nCalls, row.minimum) << row.name;
        EXPECT_LE(progress.m_nCalls, row.maximum) << row.name;
        EXPECT_TRUE(progress.m_bOnlyZeros);
    }
}

TEST_F(SoundObjectTest, FillNeverRunsPastItsBlockOrOnAnEmptyReader)
{
    // A normal load first gives the sound a real buffer of 30000 bytes. The scripted readers then
    // replace only the source of the next FillBuffer.
    SoundObject& sound = Load("mono22050.wav");
    const CLogWatch log;

    // Announces 10000 bytes, delivers 3000 and then nothing.
    auto* pShort = new CScriptedReader(10000, {3000, 0});
    // The sound holds its reader by a raw pointer, so the old one is deleted before its place is
    // taken. The scripted reader then belongs to the sound and is not deleted separately here.
    delete sound.m_pReader;
    sound.m_pReader = pShort;
    EXPECT_EQ(E_FAIL, sound.FillBuffer());
    EXPECT_TRUE(log.Has("  SoundObject::FillBuffer error: the data of mono22050.wav ended after 3000 of 10000 bytes\n"))
        << log.Text();
    // Each request is for the full 100000-byte step, even though only 10000 bytes were announced.
    // The second read, which returns nothing, ends the fill with an error instead of asking
    // forever.
    EXPECT_EQ((std::vector<DWORD>{100000, 100000}), pShort->m_Asked);

    // Announces 1000 bytes and fills the whole request: the block holds, the buffer takes the
    // announced bytes and silence after them.
    auto* pLong = new CScriptedReader(1000, {100000});
    // This deletes pShort, so its recorded requests have to be looked at before this line.
    delete sound.m_pReader;
    sound.m_pReader = pLong;
    EXPECT_EQ(S_OK, sound.FillBuffer());
    // One read is enough: 100000 bytes delivered already cover the 1000 announced, so no second
    // request follows.
    EXPECT_EQ((std::vector<DWORD>{100000}), pLong->m_Asked);
    EXPECT_TRUE(AllHeapsValid());
    const std::vector<BYTE> content = Fake(sound).ReadBack(0, 30000);
    ASSERT_EQ(30000u, content.size());
    EXPECT_EQ(0x40, content[0]);
    // Byte 999 is the last announced one: 999 % 7 is 5, so it must be 0x45. Byte 1000 was
    // delivered too, but lies past the announced size and must be silence, as must the rest up to
    // byte 29999.
    EXPECT_EQ(0x40 + 999 % 7, content[999]);
    EXPECT_EQ(0, content[1000]);
    EXPECT_EQ(0, content[29999]);
}

TEST_F(SoundObjectTest, LostBufferIsRestoredAndRefilledFromItsSource)
{
    SoundObject& sound = Load("mono22050.wav");
    CFakeSoundBuffer& fake = Fake(sound);
    // The loss takes the content with it.
    void* pData = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(DS_OK, fake.m_pInner->Lock(0, 0, &pData, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    // With the content zeroed, the comparison further down can only succeed if the sound was
    // filled again from its reader. A restore without a refill would leave silence.
    std::memset(pData, 0, bytes);
    fake.m_pInner->Unlock(pData, bytes, nullptr, 0);
    fake.m_bLost = true;
    // The fake refuses three restores and accepts the fourth, which gives the four Restore calls
    // counted below. The pauses add up to 30 ms, and the check asks for 25 to leave room for the
    // clock's coarseness.
    fake.m_nRestoreFailures = 3;

    FakeSound().m_Calls.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, sound.PlayBuffer(false));
    // Three pauses of 10 ms between the four attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_EQ(4u, FakeSound().Count("Restore"));
    EXPECT_EQ(1u, FakeSound().Count("Play"));
    sound.Stop();
    EXPECT_EQ(SoundFixtures::WaveData("mono22050.wav"), fake.ReadBack(0, 30000));

    // A buffer that stays lost is given up, with the call named.
    fake.m_bLost = true;
    // A negative count never runs out, so each restore fails. PlayBuffer must then stop after 50
    // attempts, return the DirectSound error and not call Play on the lost buffer.
    fake.m_nRestoreFailures = -1;
    FakeSound().m_Calls.clear();
    const CLogWatch log;
    EXPECT_EQ(DSERR_BUFFERLOST, sound.PlayBuffer(true));
    EXPECT_EQ(50u, FakeSound().Count("Restore"));
    EXPECT_EQ(0u, FakeSound().Count("Play"));
    EXPECT_TRUE(log.Has("  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for mono22050.wav returned "
                        "DSERR_BUFFERLOST\n"));

    fake.m_nRestoreFailures = 0;
    // Restoring would work again, but now the question whether the buffer is lost fails. That
    // error ends PlayBuffer as well and is returned unchanged.
    FakeSound().Fail("GetStatus", DSERR_PRIOLEVELNEEDED, 1);
    const CLogWatch statusLog;
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, sound.PlayBuffer(true));
    EXPECT_TRUE(statusLog.Has("  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for mono22050.wav "
                              "returned DSERR_PRIOLEVELNEEDED\n"));
}

TEST_F(SoundObjectTest, PlaysOnceRepeatedAndLooped)
{
    SoundObject& sound = Load("mono22050.wav", true);

    // PlayBuffer takes either a bool or a count, and the argument's type decides: PlayBuffer(true)
    // loops, while PlayBuffer(1) plays once. Keep the types exact when changing these calls.
    EXPECT_EQ(S_OK, sound.PlayBuffer(false));
    EXPECT_EQ(FormatSoundCall("Play(%s, 0x0)", Fake(sound).m_strName.c_str()), FakeSound().CallsOf("Play").back());
    EXPECT_EQ(0u, PlaysUntilSilent(sound));

    // The first play and the ones the frame's updates start.
    const struct
    {
        int count;
        size_t plays;
    } repeats[] = {{3, 3}, {0, 1}, {1, 1}};
    // A count of 3 gives one Play from PlayBuffer and two from UpdateAllSounds, each after the
    // previous one has run out. Counts of 0 and 1 both mean a single play. Without the frame's
    // update the repeats would not come.
    for (const auto& row : repeats)
    {
        EXPECT_EQ(S_OK, sound.PlayBuffer(row.count));
        EXPECT_EQ(row.plays, 1 + PlaysUntilSilent(sound)) << row.count;
        EXPECT_EQ(0, sound.m_nRepeatCount);
    }

    // Looped: still playing long after its length; a second play restarts it.
    EXPECT_EQ(S_OK, sound.PlayBuffer(true));
    EXPECT_EQ(FormatSoundCall("Play(%s, 0x%x)", Fake(sound).m_strName.c_str(), DSBPLAY_LOOPING),
              FakeSound().CallsOf("Play").back());
    Sleep(800);
    UpdateAllSounds();
    EXPECT_TRUE(sound.IsPlaying());
    const size_t plays = FakeSound().Count("Play");
    FakeSound().m_Calls.clear();
    EXPECT_EQ(S_OK, sound.PlayBuffer(true));
    // The buffer is already running, so the restart is made by moving its position to 0 alone,
    // with no second Play.
    EXPECT_EQ(0u, FakeSound().Count("Play"));
    EXPECT_EQ(FormatSoundCall("SetCurrentPosition(%s, 0)", Fake(sound).m_strName.c_str()),
              FakeSound().CallsOf("SetCurrentPosition").at(0));
    EXPECT_GT(plays, 0u);
    EXPECT_EQ(S_OK, sound.Stop());
    EXPECT_FALSE(sound.IsPlaying());
    // Stop also rewinds, so the next play begins at the start and does not continue where this one
    // ended.
    EXPECT_FLOAT_EQ(0.0f, sound.GetCurrentTime());
}

TEST_F(SoundObjectTest, PlayPositionInSeconds)
{
    // Plain sounds take part as well as 3D ones.
    for (const bool b3D : {false, true})
    {
        SoundObject& sound = Load("mono22050.wav", b3D);
        const float duration = sound.GetDuration();
        // The sound is not playing, so the position stands still and can be read back. The
        // tolerance allows for rounding the time to a whole position in the data.
        EXPECT_EQ(S_OK, sound.SetCurrentTime(0.25f));
        EXPECT_NEAR(0.25f, sound.GetCurrentTime(), 1e-3f);
        // Valid times run from 0 up to but not including the length, because the end of the data
        // is no position to play from. A refused time leaves the old position in place, which the
        // last check confirms.
        EXPECT_EQ(E_FAIL, sound.SetCurrentTime(duration));
        EXPECT_EQ(E_FAIL, sound.SetCurrentTime(-0.5f));
        EXPECT_NEAR(0.25f, sound.GetCurrentTime(), 1e-3f);
    }
}

TEST_F(SoundObjectTest, VolumeRangesAndMute)
{
    SoundObject& sound = Load("mono22050.ogg");
    const struct
    {
        int minimum;
        int maximum;
        int percent;
        LONG sent;
    } cases[] = {
        {0, 100, 50, -1505}, {0, 60, 50, -2614}, {20, 60, 50, -1990}, {0, 100, 0, -10000}, {0, 100, 100, 0},
    };
    // The percentage is first mapped into the range: 50 in 20..60 gives 40. The hundredths of a
    // decibel sent then fit 5000 * log10(v / 100), rounded: 50 gives -1505, 30 gives -2614 and 40
    // gives -1990. 0 is sent as -10000, the lowest volume DirectSound knows.
    for (const auto& row : cases)
    {
        sound.SetVolumeRange(row.minimum, row.maximum);
        EXPECT_EQ(DS_OK, sound.SetVolume(row.percent));
        EXPECT_EQ(FormatSoundCall("SetVolume(%s, %ld)", Fake(sound).m_strName.c_str(), static_cast<long>(row.sent)),
                  LastSetVolume());
    }
    // The buffer reports the mapped volume; the one-argument range applies it at once.
    sound.SetVolumeRange(60);
    // The last volume set was 100 percent, which is 60 in the range 0..60. The 50 percent set next
    // becomes 30.
    EXPECT_EQ(60, sound.GetVolume());
    sound.SetVolume(50);
    EXPECT_EQ(30, sound.GetVolume());

    sound.ToggleMute();
    EXPECT_EQ(0, sound.GetVolume());
    FakeSound().m_Calls.clear();
    // While muted, a new volume is only remembered: the call returns E_FAIL and nothing reaches
    // the buffer. Unmuting then applies it, and 70 percent of the range 0..60 is the 42 read
    // below.
    EXPECT_EQ(E_FAIL, sound.SetVolume(70));
    EXPECT_EQ(0u, FakeSound().Count("SetVolume"));
    EXPECT_EQ(70, sound.m_nVolume);
    sound.ToggleMute();
    EXPECT_EQ(42, sound.GetVolume());

    FakeSound().Fail("GetVolume", DSERR_PRIOLEVELNEEDED, 1);
    const CLogWatch log;
    // A failed query is answered with 0, the same value as for a silent sound, so only the log
    // tells the two apart.
    EXPECT_EQ(0, sound.GetVolume());
    EXPECT_TRUE(log.Has("  SoundObject::GetVolume error: GetVolume for mono22050.ogg returned DSERR_PRIOLEVELNEEDED\n"));
    FakeSound().Fail("SetVolume", DSERR_PRIOLEVELNEEDED, 1);
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, sound.SetVolume(10));
    EXPECT_TRUE(log.Has("  SoundObject::SetVolume error: SetVolume for mono22050.ogg returned DSERR_PRIOLEVELNEEDED\n"));
}

TEST_F(SoundObjectTest, MuteOfAllSoundsTogglesEachByItsOwnState)
{
    SoundObject& first = Load("mono22050.wav");
    SoundObject& second = Load("mono22050.ogg");
    first.SetVolume(80);
    second.SetVolume(60);
    // One sound is muted beforehand, so the common toggle must turn the two in opposite
    // directions. Setting all sounds to one shared state would fail here.
    second.ToggleMute();
    ToggleMuteAllSounds();
    EXPECT_TRUE(first.m_bMuted);
    EXPECT_EQ(0, first.GetVolume());
    EXPECT_FALSE(second.m_bMuted);
    EXPECT_EQ(60, second.GetVolume());
    ToggleMuteAllSounds();
    EXPECT_EQ(80, first.GetVolume());
    EXPECT_EQ(0, second.GetVolume());
}

TEST_F(SoundObjectTest, ThreeDimensionalParametersInSceneAxes)
{
    SoundObject& sound = Load("mono22050.wav", true);
    const struct
    {
        float minimum;
        float sentMinimum;
    } distances[] = {{2.5f, 2.5f}, {0.0f, FLT_EPSILON}, {-3.0f, FLT_EPSILON}};
    // A minimum distance of zero or below is replaced by FLT_EPSILON, the smallest step above
    // 1.0f, so the value sent is always positive. Larger values such as 2.5 pass unchanged.
    for (const auto& row : distances)
    {
        EXPECT_EQ(DS_OK, sound.SetObjectProperties(Vector(1, 2, 3), Vector(4, 5, 6), row.minimum, 40.0f));
        DS3DBUFFER sent = {};
        sent.dwSize = sizeof(sent);
        sound.GetObjectProperties(sent);
        // The scene's y and z change places on the way to DirectSound: position (1, 2, 3) arrives
        // as (1, 3, 2), and the velocity's z of 6 arrives as y.
        EXPECT_FLOAT_EQ(1.0f, sent.vPosition.x);
        EXPECT_FLOAT_EQ(3.0f, sent.vPosition.y);
        EXPECT_FLOAT_EQ(2.0f, sent.vPosition.z);
        EXPECT_FLOAT_EQ(6.0f, sent.vVelocity.y);
        EXPECT_FLOAT_EQ(row.sentMinimum, sent.flMinDistance) << row.minimum;
        EXPECT_FLOAT_EQ(40.0f, sent.flMaxDistance);
    }
    // The getters swap the axes back, so callers see scene axes in both directions.
    const D3DVECTOR position = sound.GetPosition();
    EXPECT_FLOAT_EQ(2.0f, position.y);
    EXPECT_FLOAT_EQ(3.0f, position.z);
    EXPECT_FLOAT_EQ(6.0f, sound.GetVelocity().z);

    // Distances alone keep the position; a record gives only its distances.
    EXPECT_EQ(DS_OK, sound.SetObjectProperties(5.0f, 50.0f));
    sound.SetPosition(Vector(7, 8, 9));
    DS3DBUFFER other = {};
    other.dwSize = sizeof(other);
    other.flMinDistance = 0.5f;
    other.flMaxDistance = 9.0f;
    // This position is a decoy. Only the two distances may be taken from the record, so the z read
    // back below is still the 9 from SetPosition and not 100.
    other.vPosition = Vector(100, 100, 100);
    sound.SetObjectProperties(other);
    float minimum = 0, maximum = 0;
    sound.GetDistanceRange(minimum, maximum);
    EXPECT_FLOAT_EQ(0.5f, minimum);
    EXPECT_FLOAT_EQ(9.0f, maximum);
    EXPECT_FLOAT_EQ(9.0f, sound.GetPosition().z);

    // A plain sound keeps what it is given and says that it cannot place it.
    SoundObject& plain = Load("mono22050.wav");
    EXPECT_EQ(E_FAIL, plain.SetObjectProperties(Vector(1, 2, 3), Vector(0, 0, 0), 1.0f, 10.0f));
    // The wish is stored in the member even though the call fails. GetPosition does not return
    // that stored value for a plain sound; it gives zeros.
    EXPECT_FLOAT_EQ(3.0f, plain.m_vPosition.z);
    EXPECT_FLOAT_EQ(0.0f, plain.GetPosition().z);
}

TEST_F(SoundObjectTest, FollowsItsObject)
{
    SoundObject& sound = Load("mono22050.ogg", true);
    SoundObject& other = Load("mono22050.wav", true);
    CTestSource source;
    source.m_Position = Vector(10, 20, 30);
    sound.SetSourceObject(&source);
    // Attaching takes over the object's position at once, before any UpdateAllSounds.
    EXPECT_FLOAT_EQ(20.0f, sound.GetPosition().y);
    EXPECT_EQ(&sound, FindSoundBySourceObject(&source));
    // The second sound has no object, so a search for null must be refused and not return the
    // first sound without one.
    EXPECT_EQ(nullptr, FindSoundBySourceObject(nullptr));

    source.m_Position = Vector(-1, -2, -3);
    UpdateAllSounds();
    EXPECT_FLOAT_EQ(-3.0f, sound.GetPosition().z);
    EXPECT_FLOAT_EQ(-3.0f, sound.m_vPosition.z);
    EXPECT_FLOAT_EQ(0.0f, other.GetPosition().z);

    // Passing null leaves the present object attached; only ClearSourceObject ends the following.
    sound.SetSourceObject(nullptr);
    EXPECT_EQ(&source, sound.GetSourceObject());
    // The source is a local variable, while the sound lives until TearDown and keeps a pointer to
    // it. Detaching it here also keeps later updates from reading an object that is gone.
    sound.ClearSourceObject();
    source.m_Position = Vector(5, 5, 5);
    UpdateAllSounds();
    EXPECT_FLOAT_EQ(-3.0f, sound.GetPosition().z);
    EXPECT_EQ(nullptr, FindSoundBySourceObject(&source));

    // The scale works when a position is converted: y of 2 becomes 4. Positions already set do not
    // move.
    SetSoundPositionScale(2.0f);
    EXPECT_FLOAT_EQ(4.0f, ScaleSoundPosition(Vector(1, 2, 3)).y);
    EXPECT_FLOAT_EQ(-3.0f, sound.GetPosition().z);
    // The scale is shared by all sounds and would carry over into the tests that follow, so it is
    // set back to 1.
    SetSoundPositionScale(1.0f);
}

// Requests are limited to 100..200000 Hz, so 50 becomes 100 and 500000 becomes 200000. The base
// frequency stays that of the data, whatever is set. The sound must be loaded with frequency
// control for this.
TEST_F(SoundObjectTest, FrequencyStaysInTheDeviceRange)
{
    SoundObject& sound = Load("mono22050.wav", false, true);
    const struct
    {
        DWORD asked;
        DWORD set;
    } cases[] = {{30000, 30000}, {50, 100}, {500000, 200000}};
    for (const auto& row : cases)
    {
        sound.SetFrequency(row.asked);
        EXPECT_EQ(row.set, sound.GetFrequency()) << row.asked;
    }
    EXPECT_EQ(22050u, sound.GetBaseFrequency());
}

TEST_F(SoundObjectTest, DeletedSoundsLeaveTheList)
{
    const size_t before = g_SoundObjects.size();
    SoundObject* pSound = new SoundObject;
    // The constructor alone puts the sound at the end of the list, before any Create.
    EXPECT_EQ(pSound, g_SoundObjects.back());
    EXPECT_EQ(S_OK, pSound->Create(0, "mono22050.wav", SoundObject::READER_WAVE, false, false));
    EXPECT_EQ(S_OK, pSound->PlayBuffer(true));
    // Copied now, because the fake buffer can no longer be asked for its name once the sound is
    // deleted.
    const std::string name = Fake(*pSound).m_strName;
    DeleteSoundObject(pSound);
    EXPECT_EQ(before, g_SoundObjects.size());
    // The sound was looping when it was deleted, and still its buffer must be released exactly
    // once.
    EXPECT_EQ(1u, FakeSound().Count("ReleaseBuffer"));
    EXPECT_EQ("ReleaseBuffer(" + name + ")", FakeSound().CallsOf("ReleaseBuffer")[0]);
}

// A frozen sound lets go of its buffer and comes back with its data where it was: playing
// looped, once or not at all, at its play position, with its volume, mute, 3D parameters and
// frequency, and with whatever changed while it was frozen. Each row freezes one sound that
// plays from byte 4000 (the fake's play cursor), changes it or not, and thaws it.
TEST_F(SoundObjectTest, FrozenSoundsComeBackWhereTheyWere)
{
    // Lies well inside the 30000 bytes of the sound and differs from 0, so a kept position can be
    // told from a rewound one.
    const DWORD AT = 4000;
    const D3DVECTOR PLACE = Vector(1, 2, 3);
    const D3DVECTOR MOVED = Vector(-4, 5, 6);
    const struct
    {
        const char* what;
        int play; // 0 stopped at AT, 1 once, 2 looped
        bool bMuted;
        std::function<void(SoundObject&)> whileFrozen;
        bool bPlaysAfter;
        DWORD playFlags;
        DWORD position;
        LONG volume;
        D3DVECTOR place;
    } cases[] = {
        {"looped", 2, false, nullptr, true, DSBPLAY_LOOPING, AT, -485, PLACE},
        {"one-shot", 1, false, nullptr, true, 0, AT, -485, PLACE},
        {"stopped stays stopped", 0, false, nullptr, false, 0, AT, -485, PLACE},
        {"muted", 2, true, nullptr, true, DSBPLAY_LOOPING, AT, -10000, PLACE},
        {"muted while frozen", 2, false, [](SoundObject& s) { s.ToggleMute(); }, true, DSBPLAY_LOOPING, AT, -10000,
         PLACE},
        {"unmuted while frozen", 2, true, [](SoundObject& s) { s.ToggleMute(); }, true, DSBPLAY_LOOPING, AT, -485,
         PLACE},
        {"volume while frozen", 1, false, [](SoundObject& s) { s.SetVolume(40); }, true, 0, AT, -1990, PLACE},
        {"stopped while frozen", 2, false, [](SoundObject& s) { s.Stop(); }, false, 0, 0, -485, PLACE},
        {"played while frozen", 0, false, [](SoundObject& s) { s.PlayBuffer(true); }, true, DSBPLAY_LOOPING, 0, -485,
         PLACE},
        {"moved while frozen", 2, false, [&](SoundObject& s) { s.SetPosition(MOVED); }, true, DSBPLAY_LOOPING, AT, -485,
         MOVED},
    };
    // In the volume column -485 is the 80 percent set below, -1990 is 40 percent and -10000 is a
    // mute. Stopping or starting the sound while frozen sets the expected position to 0; the other
    // changes keep it at AT.
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        SoundObject& sound = Load("mono22050.wav", true, true);
        sound.SetVolume(80);
        sound.SetFrequency(30000);
        sound.SetObjectProperties(PLACE, Vector(0, 0, 0), 7.0f, 900.0f);
        if (row.bMuted)
            sound.ToggleMute();
        if (row.play)
            sound.PlayBuffer(row.play == 2);
        CFakeSoundBuffer& before = Fake(sound);
        // The data and the name must be taken before Freeze, because the buffer behind this
        // reference is released there.
        const std::vector<BYTE> data = before.ReadBack(0, sound.m_nBufferBytes);
        // The cursor is fixed by hand. Left to the running device it would move on, and the
        // expected position could not be an exact number.
        before.m_dwPlayCursor = AT;
        before.m_bPlayCursorSet = true;
        const std::string oldName = before.m_strName;

        ASSERT_EQ(S_OK, sound.Freeze());
        EXPECT_TRUE(sound.IsFrozen());
        EXPECT_EQ(nullptr, sound.m_pDSBuffer);
        EXPECT_EQ(nullptr, sound.m_pDS3DBuffer);
        const std::vector<std::string> releases = FakeSound().CallsOf("ReleaseBuffer");
        EXPECT_EQ(1, std::count(releases.begin(), releases.end(), "ReleaseBuffer(" + oldName + ")"));
        // With no buffer left to ask, IsPlaying answers from the state kept at the freeze.
        EXPECT_EQ(row.play != 0, sound.IsPlaying()) << "time stands still";
        EXPECT_EQ(S_OK, sound.Freeze()) << "a second freeze changes nothing";
        if (row.whileFrozen)
            row.whileFrozen(sound);

        // Only the calls made by Thaw are left for the checks below, so at(0) is its first call of
        // each kind.
        FakeSound().m_Calls.clear();
        ASSERT_EQ(S_OK, sound.Thaw());
        EXPECT_FALSE(sound.IsFrozen());
        ASSERT_NE(nullptr, sound.m_pDSBuffer);
        CFakeSoundBuffer& after = Fake(sound);
        const std::string name = after.m_strName;
        EXPECT_EQ(FormatSoundCall("CreateSoundBuffer(0x%lx, %lu)",
                                  static_cast<unsigned long>(DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                                                             DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY),
                                  static_cast<unsigned long>(sound.m_nBufferBytes)),
                  FakeSound().CallsOf("CreateSoundBuffer").at(0));
        EXPECT_TRUE(data == after.ReadBack(0, sound.m_nBufferBytes)) << "the same data";
        EXPECT_EQ(FormatSoundCall("SetCurrentPosition(%s, %lu)", name.c_str(), static_cast<unsigned long>(row.position)),
                  FakeSound().CallsOf("SetCurrentPosition").at(0));
        // The first volume sent to the new buffer must already be the final one. A muted sound
        // that first got its normal volume would fail here, even if it were corrected afterwards.
        EXPECT_EQ(FormatSoundCall("SetVolume(%s, %ld)", name.c_str(), static_cast<long>(row.volume)),
                  FakeSound().CallsOf("SetVolume").at(0));
        const std::vector<std::string> plays = FakeSound().CallsOf("Play");
        if (row.bPlaysAfter)
        {
            ASSERT_EQ(1u, plays.size());
            EXPECT_EQ(FormatSoundCall("Play(%s, 0x%lx)", name.c_str(), static_cast<unsigned long>(row.playFlags)),
                      plays[0]);
            EXPECT_TRUE(sound.IsPlaying());
        }
        else
        {
            EXPECT_TRUE(plays.empty());
            EXPECT_FALSE(sound.IsPlaying());
        }
        EXPECT_EQ(30000u, sound.GetFrequency());
        DS3DBUFFER parameters = {};
        parameters.dwSize = sizeof(parameters);
        sound.GetObjectProperties(parameters);
        EXPECT_FLOAT_EQ(row.place.x, parameters.vPosition.x);
        EXPECT_FLOAT_EQ(row.place.z, parameters.vPosition.y) << "scene axes to DirectSound axes";
        EXPECT_FLOAT_EQ(row.place.y, parameters.vPosition.z);
        EXPECT_FLOAT_EQ(7.0f, parameters.flMinDistance);
        EXPECT_FLOAT_EQ(900.0f, parameters.flMaxDistance);
        EXPECT_EQ(S_OK, sound.Thaw()) << "a second thaw changes nothing";
        // Earlier sounds stay alive until TearDown, so a looped one is stopped before the next row
        // loads its own.
        sound.Stop();
    }
}

// A sound that cannot read its buffer back keeps it (and plays on); one that cannot make its
// buffer again stays frozen for the next thaw.
TEST_F(SoundObjectTest, FreezeAndThawThatFailKeepWhatTheyHad)
{
    SoundObject& sound = Load("mono22050.wav");
    ASSERT_EQ(S_OK, sound.PlayBuffer(true));
    // Kept for comparison: after the failed freeze the sound must still hold this same buffer, not
    // a newly made one.
    IDirectSoundBuffer* const pBuffer = sound.m_pDSBuffer;
    FakeSound().Fail("Lock", DSERR_INVALIDCALL, 1);
    {
        const CLogWatch log;
        EXPECT_EQ(DSERR_INVALIDCALL, sound.Freeze());
        EXPECT_TRUE(log.Has("  SoundObject::Freeze error: the buffer of mono22050.wav could not be read: "
                            "DSERR_INVALIDCALL\n"));
    }
    EXPECT_FALSE(sound.IsFrozen());
    EXPECT_EQ(pBuffer, sound.m_pDSBuffer);
    EXPECT_TRUE(sound.IsPlaying());

    // The Lock failure was set for one call only, so this freeze succeeds and leads to the case of
    // a failing Thaw.
    ASSERT_EQ(S_OK, sound.Freeze());
    FakeSound().Fail("CreateSoundBuffer", DSERR_ALLOCATED, 1);
    {
        const CLogWatch log;
        EXPECT_EQ(DSERR_ALLOCATED, sound.Thaw());
        EXPECT_TRUE(log.Has("  SoundObject::Thaw error: g_pDS->CreateSoundBuffer for mono22050.wav returned "
                            "DSERR_ALLOCATED\n"));
    }
    EXPECT_TRUE(sound.IsFrozen());
    // The sound still counts as playing after the failed thaw, so the next successful Thaw starts
    // it again without a new PlayBuffer.
    EXPECT_TRUE(sound.IsPlaying());
    ASSERT_EQ(S_OK, sound.Thaw());
    EXPECT_TRUE(sound.IsPlaying());
    // Without a device nothing comes back either, and the sound waits frozen.
    ASSERT_EQ(S_OK, sound.Freeze());
    // The device goes while the sound is frozen. The sound holds no DirectSound buffer at this
    // point, only its own copy of the data, which is why it can come back on the new device made
    // below.
    ReleaseDirectSound();
    EXPECT_EQ(E_FAIL, sound.Thaw());
    EXPECT_TRUE(sound.IsFrozen());
    ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    EXPECT_EQ(S_OK, sound.Thaw());
    EXPECT_TRUE(sound.IsPlaying());
}
}
