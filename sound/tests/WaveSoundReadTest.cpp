// The wave reader on the test sounds: formats and sizes, the broken files it refuses with
// their messages, reads of every size, rewinding, and the same sound from a file on disk.
#include "SoundFixtures.h"
#include "TestLog.h"

#include <Engine/Sound/WaveSoundRead.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each row gets a fresh reader, so nothing carries over between formats. The figures in a row
// depend on each other: block is channels times 2 bytes for 16-bit samples, and bytesPerSecond is
// rate times block, as in 44100 * 4 = 176400. The upper-case name has to find the same sound that
// other tests ask for in lower case.
TEST(WaveSoundRead, OpensTheFormatsAndSizes)
{
    const struct
    {
        const char* name;
        DWORD size;
        WORD tag;
        WORD channels;
        DWORD rate;
        WORD block;
        DWORD bytesPerSecond;
        WORD extraBytes;
    } cases[] = {
        {"mono22050.wav", 30000, WAVE_FORMAT_PCM, 1, 22050, 2, 44100, 0},
        {"STEREO44100.WAV", 105840, WAVE_FORMAT_PCM, 2, 44100, 4, 176400, 0},
        {"extensible.wav", 2000, WAVE_FORMAT_EXTENSIBLE, 1, 22050, 2, 44100, 22},
    };
    for (const auto& row : cases)
    {
        CWaveSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, row.name)) << row.name;
        EXPECT_EQ(row.size, reader.GetSize()) << row.name;
        const WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(row.tag, format.wFormatTag) << row.name;
        EXPECT_EQ(row.channels, format.nChannels) << row.name;
        EXPECT_EQ(row.rate, format.nSamplesPerSec) << row.name;
        EXPECT_EQ(row.block, format.nBlockAlign) << row.name;
        EXPECT_EQ(row.bytesPerSecond, format.nAvgBytesPerSec) << row.name;
        EXPECT_EQ(16, format.wBitsPerSample) << row.name;
        EXPECT_EQ(row.extraBytes, format.cbSize) << row.name;
        // Straight after Open this count is 0 although GetSize already gives the full data size.
        EXPECT_EQ(0u, reader.GetRemaining());
        ASSERT_NE(nullptr, reader.m_pwfx);
        EXPECT_EQ(row.extraBytes, reader.m_pwfx->cbSize);
    }

    // The extra bytes stay with the reader: valid bits 16, channel mask 4, the PCM sub-format.
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "extensible.wav"));
    // GetFormat returns a plain WAVEFORMATEX, which has no room for extra bytes, so they are read
    // through m_pwfx, where they directly follow the structure.
    const BYTE* pExtra = reinterpret_cast<const BYTE*>(reader.m_pwfx) + sizeof(WAVEFORMATEX);
    const BYTE expected[22] = {16, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, std::memcmp(expected, pExtra, sizeof(expected)));
}

TEST(WaveSoundRead, RefusesWhatIsNoUsableWave)
{
    const struct
    {
        const char* name;
        const char* line;
    } cases[] = {
        {"shortfmt.wav", "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"mono22050.ogg", "  ReadMMIO error: not RIFF/WAVE format\n"},
        // An empty memory file opens; there is no first chunk to find.
        {"empty.ogg", "  ReadMMIO error: mmioDescend returned 109\n"},
        {"no such sound.wav", "  WaveOpenFile error: mmioOpen returned NULL\n"},
        {"", "  WaveOpenFile error: mmioOpen returned NULL\n"},
    };
    for (const auto& row : cases)
    {
        CWaveSoundRead reader;
        // The watch must exist before Open, since the message is logged during that call.
        const CLogWatch log;
        EXPECT_EQ(E_FAIL, reader.Open(0, row.name)) << row.name;
        EXPECT_TRUE(log.Has(row.line)) << row.name << "\n" << log.Text();
        // A refused Open leaves no handle and no format behind, and GetFormat can still be called,
        // giving a rate of 0.
        EXPECT_EQ(nullptr, reader.m_hmmio) << row.name;
        EXPECT_EQ(nullptr, reader.m_pwfx) << row.name;
        EXPECT_EQ(0u, reader.GetFormat().nSamplesPerSec);
    }
}

TEST(WaveSoundRead, ReadsGiveTheDataAndThenNothing)
{
    const std::vector<BYTE> data = SoundFixtures::WaveData("mono22050.wav");
    ASSERT_EQ(30000u, data.size());
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "mono22050.wav"));

    // The filler shows where the read stopped: with 30000 bytes of data, index 30000 is the first
    // byte that must still be 0xEE.
    std::vector<BYTE> buffer(100000, 0xEE);
    DWORD read = 1;
    EXPECT_EQ(S_OK, reader.Read(100000, buffer.data(), &read));
    EXPECT_EQ(30000u, read);
    EXPECT_EQ(0, std::memcmp(data.data(), buffer.data(), data.size()));
    EXPECT_EQ(0xEE, buffer[30000]);
    // Reading at the end of the data is a success with a count of 0, not an error.
    EXPECT_EQ(S_OK, reader.Read(100000, buffer.data(), &read));
    EXPECT_EQ(0u, read);

    // Rewound: the whole data again, now in steps that do not divide it.
    EXPECT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(30000u, reader.GetSize());
    std::vector<BYTE> again;
    std::vector<DWORD> steps;
    for (;;)
    {
        BYTE step[7000];
        ASSERT_EQ(S_OK, reader.Read(sizeof(step), step, &read));
        // The count is stored before the check for the end, so the closing 0 is part of the
        // expected list: four steps of 7000 make 28000, then 2000 remain, then nothing.
        steps.push_back(read);
        if (read == 0)
            break;
        again.insert(again.end(), step, step + read);
    }
    EXPECT_EQ((std::vector<DWORD>{7000, 7000, 7000, 7000, 2000, 0}), steps);
    EXPECT_EQ(data, again);
}

TEST(WaveSoundRead, DataShorterThanAnnouncedFailsTheRead)
{
    CWaveSoundRead reader;
    // Open accepts the announced size without noticing that data is missing; only the read finds
    // out.
    ASSERT_EQ(S_OK, reader.Open(0, "truncated.wav"));
    EXPECT_EQ(20000u, reader.GetSize());
    std::vector<BYTE> buffer(100000);
    // Starting at 1 proves that the failing read itself sets the count to 0.
    DWORD read = 1;
    const CLogWatch log;
    EXPECT_EQ(E_FAIL, reader.Read(100000, buffer.data(), &read));
    EXPECT_EQ(0u, read);
    EXPECT_TRUE(log.Has("  WaveReadFile error: ")) << log.Text();
}

TEST(WaveSoundRead, ReadsAFileOnDisk)
{
    ASSERT_TRUE(WriteTestFile("OnDisk.wav", ResourceBytes("stereo44100.wav")));
    {
        // The inner block destroys the reader before the file is deleted, because Windows normally
        // refuses to delete a file that is still open.
        CWaveSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, "OnDisk.wav"));
        EXPECT_EQ(105840u, reader.GetSize());
        std::vector<BYTE> buffer(105840);
        DWORD read = 0;
        ASSERT_EQ(S_OK, reader.Read(105840, buffer.data(), &read));
        EXPECT_EQ(105840u, read);
        EXPECT_EQ(SoundFixtures::WaveData("stereo44100.wav"), buffer);
        EXPECT_EQ(S_OK, reader.Close());
        EXPECT_EQ(nullptr, reader.m_hmmio);
    }
    EXPECT_TRUE(DeleteFileA("OnDisk.wav"));
}
}
