// The scene's sounds as the player loads them: resources of the program named after their files,
// decoded by the engine's sound objects into real DirectSound buffers (3D ones only take mono),
// in the scene's load order, with the loading steps that the loading bar counts on; and the music,
// resource 200, as the Ogg stream reads it.
#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/OggSoundRead.h>
#include <Engine/Sound/SoundObject.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The steps the scene loading reserves for its sounds: it ends at 100 % when they report as many.
const int LOADING_STEPS = 463;

// Bytes a second of 16-bit mono at 13654 Hz: below this the stream cannot keep its buffer filled.
const DWORD STREAM_BYTES_PER_SECOND = 27307;

struct Expected
{
    const char* name;
    bool b3D;
    WORD channels;
    DWORD rate;
    float shortest, longest;   // seconds
};

// In the scene's load order: the town, the musicians' pieces (played a few times in a row), the
// other loops, the hoof beats, the neighs and the brays.
const Expected SOUNDS[] = {
    {"torvane_ambience.ogg", true, 1, 44100, 20, 90},
    {"guitar_1.ogg", true, 1, 44100, 8, 20},
    {"lute_1.ogg", true, 1, 44100, 8, 20},
    {"lute_2.ogg", true, 1, 44100, 8, 20},
    {"lute_4.ogg", true, 1, 44100, 8, 20},
    {"shore.ogg", true, 1, 44100, 10, 40},
    {"surf.ogg", false, 2, 44100, 10, 40},
    {"squeaks.ogg", true, 1, 44100, 10, 40},
    {"seagulls_2.ogg", true, 1, 44100, 10, 40},
    {"wind.ogg", false, 2, 22050, 10, 40},
    {"horse_1_1.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_2.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_3.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_4.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_5.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_6.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_7.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_8.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_1_9.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_1.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_2.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_3.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_4.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_5.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_6.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"donkey_1_7.ogg", true, 1, 44100, 0.1f, 0.3f},
    {"horse_3.ogg", true, 1, 44100, 0.5f, 3},
    {"horse_6.ogg", true, 1, 44100, 0.5f, 3},
    {"donkey_2.ogg", true, 1, 44100, 1, 4},
    {"donkey_3.ogg", true, 1, 44100, 1, 4},
};

class CCountingProgress : public SoundObject::CLoadingProgressHandler
{
public:
    void OnProgress(int, int) override { ++m_nSteps; }
    int m_nSteps = 0;
};

class ContentSoundsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow())); }
    void TearDown() override
    {
        SoundObject::SetLoadingProgressHandler(nullptr);
        ReleaseDirectSound();
    }
};

TEST_F(ContentSoundsTest, EverySoundLoadsInItsKindAndTheStepsFillTheLoadingBar)
{
    CCountingProgress progress;
    SoundObject::SetLoadingProgressHandler(&progress);
    std::vector<std::unique_ptr<SoundObject>> sounds;
    for (const Expected& e : SOUNDS)
    {
        SCOPED_TRACE(e.name);
        // The format as the reader gives it to the buffer.
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, e.name));
        const WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(e.channels, format.nChannels);
        EXPECT_EQ(e.rate, format.nSamplesPerSec);
        if (e.b3D)
        {
            EXPECT_EQ(1, format.nChannels) << "3D buffers take mono data only";
        }
        const DWORD bytes = reader.GetSize();
        EXPECT_EQ(0u, bytes % format.nBlockAlign);

        // Loaded as the scene loads it: a whole buffer of the decoded size, of the right kind.
        const int before = progress.m_nSteps;
        sounds.push_back(std::make_unique<SoundObject>());
        SoundObject& sound = *sounds.back();
        ASSERT_EQ(S_OK, sound.Create(0, e.name, SoundObject::READER_OGG, e.b3D, false));
        EXPECT_EQ(e.b3D, sound.Is3D());
        EXPECT_EQ(bytes, sound.GetCaps().dwBufferBytes);
        EXPECT_GE(sound.GetDuration(), e.shortest);
        EXPECT_LE(sound.GetDuration(), e.longest);
        // One step per request of 100000 bytes, each filled at least half.
        const int steps = progress.m_nSteps - before;
        EXPECT_GE(steps, static_cast<int>((bytes + 99999) / 100000));
        EXPECT_LE(steps, static_cast<int>((bytes + 49999) / 50000));
    }
    EXPECT_EQ(LOADING_STEPS, progress.m_nSteps);
}

TEST_F(ContentSoundsTest, TheMusicIsAStereoStreamOfCdRate)
{
    COggSoundRead music;
    ASSERT_EQ(S_OK, music.Open(200, ""));
    const WAVEFORMATEX format = music.GetFormat();
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_GE(format.nAvgBytesPerSec, STREAM_BYTES_PER_SECOND);
    EXPECT_GE(music.GetDuration(), 90.0f);
    EXPECT_LE(music.GetDuration(), 240.0f);
    // Decodable to its end, every byte it announced.
    std::vector<BYTE> block(100000);
    DWORD total = 0, got = 0;
    do
    {
        ASSERT_EQ(S_OK, music.Read(static_cast<DWORD>(block.size()), block.data(), &got));
        total += got;
    } while (got > 0);
    EXPECT_EQ(music.GetSize(), total);
}
}
