// The Ogg Vorbis reader on the test sounds: the output formats and sizes, the half-filled
// reads, rewinding and the remaining count, refusals with their messages, a numbered
// resource, and files on disk that are closed exactly once.
#include "SoundFixtures.h"
#include "TestLog.h"

#include <Engine/Sound/OggSoundRead.h>

#include <gtest/gtest.h>

namespace
{
// Reads from the reader's current position to the end and joins the pieces; pSteps, if given,
// receives the size of each non-empty read. A failed read ends the loop just as the end of the
// stream does, so callers check the total size. A second pass needs Reset first.
std::vector<BYTE> DecodeAll(COggSoundRead& reader, std::vector<DWORD>* pSteps = nullptr)
{
    std::vector<BYTE> decoded;
    std::vector<BYTE> step(100000);
    for (;;)
    {
        // Zeroed on each pass, so an old count is never taken for new data.
        DWORD read = 0;
        if (FAILED(reader.Read(100000, step.data(), &read)) || read == 0)
            break;
        if (pSteps)
            pSteps->push_back(read);
        // Only the first read bytes are new; the rest of step is left from earlier passes.
        decoded.insert(decoded.end(), step.begin(), step.begin() + read);
    }
    return decoded;
}

TEST(OggSoundRead, OpensToSixteenBitPcm)
{
    // A frame is one sample for each channel, so 66150 stereo frames make 66150 * 4 = 264600
    // bytes.
    const struct
    {
        DWORD id;
        const char* name;
        WORD channels;
        DWORD rate;
        DWORD frames;
    } cases[] = {
        {0, "mono22050.ogg", 1, 22050, 22050},
        {0, "Stereo44100.OGG", 2, 44100, 66150},
        {200, "", 1, 22050, 22050},
    };
    for (const auto& row : cases)
    {
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(row.id, row.name)) << row.name;
        const WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
        EXPECT_EQ(row.channels, format.nChannels);
        EXPECT_EQ(row.rate, format.nSamplesPerSec);
        EXPECT_EQ(16, format.wBitsPerSample);
        EXPECT_EQ(2 * row.channels, format.nBlockAlign);
        EXPECT_EQ(2u * row.channels * row.rate, format.nAvgBytesPerSec);
        EXPECT_EQ(0, format.cbSize);
        EXPECT_EQ(2u * row.channels * row.frames, reader.GetSize()) << row.name;
        // The remaining count is in frames, while GetSize is in bytes.
        EXPECT_EQ(row.frames, reader.GetRemaining()) << row.name;
        EXPECT_NEAR(static_cast<double>(row.frames) / row.rate, reader.GetDuration(), 1e-3);
        EXPECT_FLOAT_EQ(0.0f, reader.GetCurrentTime());
    }
}

TEST(OggSoundRead, ReadsFillJustOverHalfOfEachRequest)
{
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "stereo44100.ogg"));
    std::vector<DWORD> steps;
    const std::vector<BYTE> decoded = DecodeAll(reader, &steps);
    EXPECT_EQ(264600u, decoded.size());
    // 264600 bytes at no more than 54095 a read need at least five reads.
    ASSERT_GE(steps.size(), 5u);
    // The last read is left out, as it may fall short of half.
    for (size_t i = 0; i + 1 < steps.size(); ++i)
    {
        // Half of the request is 50000. The upper bound is 49999 + 4096: a read still one byte
        // short of half may take one more piece of up to 4096 bytes.
        EXPECT_GE(steps[i], 50000u) << i;
        EXPECT_LE(steps[i], 54095u) << i;
    }
    // The last one meets the end of the stream and gives what was left.
    EXPECT_LE(steps.back(), 54095u);
    EXPECT_EQ(0u, reader.GetRemaining());
    EXPECT_NEAR(1.5, reader.GetCurrentTime(), 1e-3);

    // Rewound, the same samples come again.
    EXPECT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(66150u, reader.GetRemaining());
    // Comparing all the bytes shows that the rewind neither skips nor repeats samples.
    EXPECT_EQ(decoded, DecodeAll(reader));

    // The samples are the fixture's two sines (440 Hz left, 660 Hz right, half scale): the
    // left channel crosses zero about 880 times a second.
    unsigned crossings = 0;
    // A stereo frame takes four bytes with the left sample first. Starting at 4 leaves a previous
    // frame to compare with.
    for (size_t at = 4; at + 4 <= decoded.size(); at += 4)
    {
        // The low byte comes first, and the cast restores the sign: FF FF is 65535 and becomes -1.
        const short before = static_cast<short>(decoded[at - 4] | decoded[at - 3] << 8);
        const short now = static_cast<short>(decoded[at] | decoded[at + 1] << 8);
        if ((before < 0) != (now < 0))
            ++crossings;
    }
    // 880 crossings a second for 1.5 seconds make 1320; the slack allows for lossy coding and the
    // ends.
    EXPECT_NEAR(1320, static_cast<int>(crossings), 10);
}

TEST(OggSoundRead, RefusesWhatIsNoOggVorbis)
{
    // Wave data under an Ogg name, so that opening the file succeeds and the decoder is what
    // refuses it.
    ASSERT_TRUE(WriteTestFile("NotOgg.ogg", ResourceBytes("mono22050.wav")));
    // The message tells which way was taken: ov_open_callbacks, ov_open for the file written
    // above, or fopen when nothing was found. The texts stop at the minus sign, so any negative
    // error code matches.
    const struct
    {
        const char* name;
        const char* line;
    } cases[] = {
        {"empty.ogg", "  CCOggSoundRead::Open error: ov_open_callbacks returned -"},
        {"mono22050.wav", "  CCOggSoundRead::Open error: ov_open_callbacks returned -"},
        {"NotOgg.ogg", "  CCOggSoundRead::Open error: ov_open returned -"},
        {"no such sound.ogg", "  CCOggSoundRead::Open error: fopen call failed\n"},
        {"", "  CCOggSoundRead::Open error: fopen call failed\n"},
    };
    for (const auto& row : cases)
    {
        COggSoundRead reader;
        const CLogWatch log;
        EXPECT_EQ(E_FAIL, reader.Open(0, row.name)) << row.name;
        EXPECT_TRUE(log.Has(row.line)) << row.name << "\n" << log.Text();
        BYTE buffer[16];
        // Starts at 1, so the zero below proves that even a failing Read sets the count.
        DWORD read = 1;
        EXPECT_EQ(E_FAIL, reader.Read(sizeof(buffer), buffer, &read));
        EXPECT_EQ(0u, read);
        EXPECT_EQ(0u, reader.GetRemaining());
        // Close must succeed on a reader that never opened.
        EXPECT_EQ(S_OK, reader.Close());
        EXPECT_EQ(nullptr, reader.m_pFile);
        EXPECT_EQ(nullptr, reader.m_hResource);
    }
    // The file that failed is closed: it can be deleted.
    EXPECT_TRUE(DeleteFileA("NotOgg.ogg"));
}

TEST(OggSoundRead, FileOnDiskIsHeldUntilClose)
{
    ASSERT_TRUE(WriteTestFile("OnDisk.ogg", ResourceBytes("mono22050.ogg")));
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "OnDisk.ogg"));
    EXPECT_NE(nullptr, reader.m_pFile);
    EXPECT_EQ(nullptr, reader.m_hResource);
    EXPECT_EQ(44100u, reader.GetSize());
    // Windows refuses the deletion while the reader has the file open, which proves that it is
    // held.
    EXPECT_FALSE(DeleteFileA("OnDisk.ogg"));
    EXPECT_EQ(44100u, DecodeAll(reader).size());
    // Decoding to the end does not close the file, so it can still be rewound.
    EXPECT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(22050u, reader.GetRemaining());
    EXPECT_EQ(S_OK, reader.Close());
    EXPECT_EQ(nullptr, reader.m_pFile);
    EXPECT_TRUE(DeleteFileA("OnDisk.ogg"));
    // A second Close has to find nothing to do, because closing the same C file twice is
    // undefined.
    EXPECT_EQ(S_OK, reader.Close());
}
}
