// The scene-sound tool's own pieces on small made-up sounds, on the build machine: loops and their
// joins (a plain cut clicks, the tool's loops do not), levels and the rules of each use, the loading
// steps of an Ogg sound, the synthesised bray and creaks, and MIDI lengths.
#include "Analysis.h"
#include "Loops.h"
#include "MidiFile.h"
#include "Sound.h"
#include "Synthesis.h"

#include <vorbis/vorbisenc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace scenesounds;

namespace
{
const double PI = 3.14159265358979323846;

// The names are fixed, so a later call with the same name gives the same path, and each test
// removes its file when it is done. Without TMPDIR the files go to /tmp.
std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/scenesounds_test_" + name;
}

// A tone with a slow swell, like a sustained sound: continuous, so a plain cut breaks it.
Sound Tone(double seconds, double hz, int rate = 44100)
{
    // A fraction of a frame is dropped here: 0.2 s at 44100 Hz gives 8820 frames.
    Sound s = Silence(rate, 1, static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < s.Frames(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The swell moves the factor between 0.6 and 1.0, so the tone's amplitude stays between
        // 0.3 and 0.5 and never nears full scale.
        s.samples[i] = static_cast<float>(0.5 * (0.8 + 0.2 * std::sin(2 * PI * 0.3 * t)) * std::sin(2 * PI * hz * t));
    }
    return s;
}

// Low-passed noise, like wind: no step of it is large.
Sound Breeze(double seconds, int channels, uint32_t seed, int rate = 22050)
{
    // The generator's raw output is used rather than a standard distribution, because the standard
    // fixes the numbers of mt19937 for a seed but not those of the distributions.
    std::mt19937 random(seed);
    Sound s = Silence(rate, channels, static_cast<size_t>(seconds * rate));
    std::vector<double> state(channels, 0.0);
    for (size_t i = 0; i < s.Frames(); ++i)
        for (int c = 0; c < channels; ++c)
        {
            // A one-pole low-pass: each frame moves the state 5 % of the way towards a new random
            // value in [-0.5, 0.5). The state cannot leave that range, so after the gain of 4 two
            // neighbouring frames differ by 0.2 at the very most. Each channel has its own state
            // and draws, so the channels differ.
            state[c] += 0.05 * ((random() / 4294967296.0 - 0.5) - state[c]);
            s.At(i, c) = static_cast<float>(4.0 * state[c]);
        }
    return s;
}

// Short bursts that start and end quietly, like waves.
Sound Waves(double seconds, int rate = 44100)
{
    Sound s = Silence(rate, 1, static_cast<size_t>(seconds * rate));
    // The burst at 3.7 s lasts 1.2 s, so `seconds` must be at least 4.9 or samples are written
    // past the end. With 7 s the last burst runs from 5.6 to 6.8 s, wholly behind a cut at 5 s,
    // while the third is over at 4.9 s.
    for (double start : {0.3, 2.1, 3.7, seconds - 1.4})
        for (size_t i = 0; i < static_cast<size_t>(1.2 * rate); ++i)
        {
            const double t = static_cast<double>(i) / rate;
            // The half sine over 1.2 s is zero at both ends of the burst, so a burst brings no
            // step of its own. Adding rather than assigning lets bursts overlap.
            s.samples[static_cast<size_t>(start * rate) + i] +=
                static_cast<float>(0.4 * std::sin(PI * t / 1.2) * std::sin(2 * PI * 180 * t));
        }
    return s;
}

// Keeps the first `frames` frames with no fade, which leaves whatever jump the cut makes. The
// samples are interleaved, hence the product with the channel count.
Sound Cut(const Sound& source, size_t frames)
{
    Sound cut = source;
    cut.samples.resize(frames * source.channels);
    return cut;
}

// Where between `around` and a tenth of a second later the sound is farthest from its first frame:
// a cut there is sure to jump.
size_t FarthestFromStart(const Sound& s, size_t around)
{
    // The result is a length, not an index: a sound cut to f frames ends on frame f - 1, which
    // meets frame 0 when it loops. So `around` must be at least 1, and the sound needs another
    // tenth of a second behind it. Only the first channel is compared.
    size_t best = around;
    for (size_t f = around; f < around + s.rate / 10; ++f)
        if (std::fabs(s.At(f - 1, 0) - s.At(0, 0)) > std::fabs(s.At(best - 1, 0) - s.At(0, 0)))
            best = f;
    return best;
}

// Adding the tail of a sound onto its start leaves this total as it was, apart from float
// rounding. It is summed in double so that hundreds of thousands of samples add little error of
// their own.
double Sum(const Sound& s)
{
    double sum = 0;
    for (float v : s.samples)
        sum += v;
    return sum;
}

// Encodes the whole sound as one Ogg Vorbis stream: three header packets, then audio in chunks,
// then an end mark. Returns false if the encoder refuses the channels and rate or the file cannot
// be opened.
bool WriteOgg(const std::string& path, const Sound& sound)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, sound.channels, sound.rate, 0.4f) != 0)
        return false;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    // A decoder needs these three packets first and in this order: identification, comments,
    // codebooks.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    std::ofstream out(path, std::ios::binary);
    ogg_page page;
    // Takes either page function, as both have the same signature: ogg_stream_pageout gives a page
    // only once enough data has gathered, ogg_stream_flush forces out what is there. Each is
    // called until it has no more pages.
    auto write = [&](int (*next)(ogg_stream_state*, ogg_page*)) {
        while (next(&stream, &page))
        {
            out.write(reinterpret_cast<char*>(page.header), page.header_len);
            out.write(reinterpret_cast<char*>(page.body), page.body_len);
        }
    };
    // Flushing here ends the header pages, so that the audio begins on a fresh page as the Vorbis
    // format demands.
    write(ogg_stream_flush);
    const size_t chunk = 1024;
    for (size_t at = 0;; at += chunk)
    {
        // The test of `at` comes before the subtraction, which would wrap round in size_t once
        // `at` is past the end. A sound of 8820 frames gives eight chunks of 1024, one of 628 and
        // then 0.
        const size_t frames = at < sound.Frames() ? std::min(chunk, sound.Frames() - at) : 0;
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
        // The encoder wants one array per channel, while the sound is interleaved.
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < sound.channels; ++c)
                buffer[c][i] = sound.At(at + i, c);
        // A count of 0 tells the encoder that the sound has ended. It then releases the blocks it
        // was holding back and marks the last packet, so this call must also be made in the final
        // pass.
        vorbis_analysis_wrote(&dsp, static_cast<int>(frames));
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            // No packet is taken from the analysis itself: the block goes through the bitrate
            // management, which hands out the finished packets below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                write(ogg_stream_pageout);
            }
        }
        if (frames == 0)
            break;
    }
    write(ogg_stream_flush);
    // The info is cleared last because the encoder state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return static_cast<bool>(out);
}

// ---- Loops --------------------------------------------------------------------------------------

TEST(Loops, APlainCutClicksAndTheToolsLoopsDoNot)
{
    // At 4 s this tone is 1766.8 periods in, so a plain cut ends near -0.47 while the start is at
    // 0: a clear jump.
    const Sound tone = Tone(6.0, 441.7);
    // Noise might by chance end close to where it began, so the plain cut of the breeze is placed
    // by FarthestFromStart instead of at a round length.
    const Sound breeze = Breeze(6.0, 2, 5);
    const Sound waves = Waves(7.0);
    const size_t second = 44100;
    struct Case
    {
        const char* what;
        Sound loop;
        bool clicks;
    };
    // Both crossfades leave enough source behind the loop: 4 s of loop and 0.5 s of fade out of 6
    // s. The breeze counts its frames at 22050 Hz, so `second` does not apply to it.
    const Case cases[] = {
        {"a tone cut off", Cut(tone, 4 * second), true},
        {"a breeze cut off", Cut(breeze, FarthestFromStart(breeze, 4 * 22050)), true},
        {"a tone crossfaded", CrossfadeLoop(tone, 4 * second, second / 2), false},
        {"a breeze crossfaded", CrossfadeLoop(breeze, 4 * 22050, 22050 / 2), false},
        {"waves wrapped", WrapLoop(waves, 5 * second), false},
    };
    for (const Case& c : cases)
    {
        const Join join = MeasureJoin(c.loop);
        // Any problem at all counts as a click here, so the seamless cases must also pass the
        // other rules for a loop, such as those on level, offset and silence.
        const std::vector<std::string> problems = Problems(c.loop, Use::Loop, Limits(), MeasureLevels(c.loop), join);
        EXPECT_EQ(c.clicks, !problems.empty()) << c.what << ": step x" << join.stepRatio << ", burst x" << join.burstRatio;
    }
}

TEST(Loops, LengthsAndWhatTheyKeep)
{
    const Sound waves = Waves(7.0);
    const Sound wrapped = WrapLoop(waves, 5 * 44100);
    EXPECT_EQ(5u * 44100, wrapped.Frames());
    // Nothing of the source is lost or faded: what ran past the cut is on the start.
    EXPECT_NEAR(Sum(waves), Sum(wrapped), 1e-3);

    const Sound breeze = Breeze(3.0, 2, 9);
    EXPECT_EQ(2u * 22050, CrossfadeLoop(breeze, 2 * 22050, 1000).Frames());
    EXPECT_EQ(2, CrossfadeLoop(breeze, 2 * 22050, 1000).channels);
    const Sound chain = Chain({breeze, breeze, breeze}, 2000);
    // Three pieces have two joins, and each join overlaps 2000 frames: 3 * 66150 - 4000 = 194450.
    EXPECT_EQ(3 * breeze.Frames() - 2 * 2000, chain.Frames());

    EXPECT_THROW(CrossfadeLoop(breeze, breeze.Frames(), 1), std::runtime_error);   // nothing to fade in
    // A wrapped loop may not be longer than its source, here by a single frame.
    EXPECT_THROW(WrapLoop(breeze, breeze.Frames() + 1), std::runtime_error);
    EXPECT_THROW(Chain({breeze, Tone(1.0, 300)}, 100), std::runtime_error);       // formats differ
}

// ---- Levels and the rules of each use -------------------------------------------------------------

TEST(Levels, WhatEachUseRefuses)
{
    const Limits limits;
    auto problems = [&](const Sound& s, Use use) { return Problems(s, use, limits, MeasureLevels(s), MeasureJoin(s)); };
    // Looks for one expected message among all that were found, so a made-up sound may break
    // further rules without failing its check.
    auto mentions = [](const std::vector<std::string>& found, const std::string& text) {
        for (const std::string& p : found)
            if (p.find(text) != std::string::npos)
                return true;
        return false;
    };

    // A clean one-shot: struck at once, dying away.
    Sound clop = Silence(44100, 1, 8820);
    for (size_t i = 0; i < clop.Frames(); ++i)
    {
        const double t = i / 44100.0;
        // A 2 ms ramp avoids a click at the start, and the decay by e every 20 ms leaves about
        // 0.00003 after 0.2 s. The variants below each spoil one thing in this sound.
        clop.samples[i] = static_cast<float>(0.6 * std::min(1.0, t / 0.002) * std::exp(-t / 0.02) * std::sin(2 * PI * 300 * t));
    }
    EXPECT_TRUE(problems(clop, Use::Once).empty());

    Sound clipped = clop;
    clipped.samples[100] = 1.0f;
    EXPECT_TRUE(mentions(problems(clipped, Use::Once), "full scale"));

    Sound clicking = clop;
    clicking.samples[0] = 0.3f;
    EXPECT_TRUE(mentions(problems(clicking, Use::Once), "starts with a click"));

    // After 0.1 s the envelope is still about 0.6 * exp(-5) = 0.004, and even that counts as an
    // abrupt end.
    Sound abrupt = Cut(clop, clop.Frames() / 2);
    EXPECT_TRUE(mentions(problems(abrupt, Use::Once), "ends abruptly"));

    // 4410 frames put 0.1 s of silence before the strike.
    Sound late = Silence(44100, 1, 4410);
    late.samples.insert(late.samples.end(), clop.samples.begin(), clop.samples.end());
    EXPECT_TRUE(mentions(problems(late, Use::Once), "heard only after"));

    // Played in a row, a long silent tail is a pause between the plays.
    Sound paused = clop;
    // The added 66150 samples are 1.5 s of silence. The same sound passes for a single play and is
    // refused only when it repeats.
    paused.samples.resize(clop.samples.size() + 66150, 0.0f);
    EXPECT_TRUE(problems(paused, Use::Once).empty());
    EXPECT_TRUE(mentions(problems(paused, Use::Repeat), "a pause of"));

    Sound offset = Tone(3.0, 200);
    for (float& v : offset.samples)
        v += 0.05f;
    EXPECT_TRUE(mentions(problems(offset, Use::Loop), "offset"));

    // A loop with a silent gap, and one far too quiet.
    Sound gap = CrossfadeLoop(Tone(6.0, 441.7), 4 * 44100, 22050);
    for (size_t i = 44100; i < 2 * 44100; ++i)
        gap.samples[i] = 0.0f;
    EXPECT_TRUE(mentions(problems(gap, Use::Loop), "silent for"));
    Sound faint = CrossfadeLoop(Tone(6.0, 441.7), 4 * 44100, 22050);
    for (float& v : faint.samples)
        v *= 0.001f;
    EXPECT_TRUE(mentions(problems(faint, Use::Loop), "almost silent"));

    // The default limits accept mono and stereo at either rate, as the cases above show. Here the
    // stereo breeze at 22050 Hz breaks both the channel and the rate limit, and its crossfaded
    // join must add no third problem.
    Limits mono;
    mono.channels = 1;
    mono.rate = 44100;
    const Sound stereo = CrossfadeLoop(Breeze(3.0, 2, 3), 2 * 22050, 4000);   // at 22050 Hz
    EXPECT_EQ(2u, Problems(stereo, Use::Loop, mono, MeasureLevels(stereo), MeasureJoin(stereo)).size());
}

// ---- Loading steps ------------------------------------------------------------------------------

TEST(LoadingSteps, OneStepPerRequestFilledAtLeastHalf)
{
    const Sound sounds[] = {Tone(0.2, 300), Tone(5.0, 300), Breeze(4.0, 2, 1, 44100)};
    for (const Sound& s : sounds)
    {
        const std::string path = TempPath("steps.ogg");
        ASSERT_TRUE(WriteOgg(path, s));
        LoadingSteps steps;
        std::string error;
        ASSERT_TRUE(CountLoadingSteps(path, steps, error)) << error;
        // Two bytes for each 16-bit sample. Vorbis keeps the exact length, so the decoded size
        // equals that of the source.
        const unsigned long long bytes = 2ull * s.channels * s.Frames();
        EXPECT_EQ(bytes, steps.bytes);
        // Both bounds are divisions rounded up, for steps of at most 54096 and at least 50000
        // bytes, the last one excepted. The 5 s tone has 441000 bytes, which allows exactly 9
        // steps; the stereo breeze has 705600, which allows 14 or 15.
        EXPECT_GE(steps.steps, (bytes + 54095) / 54096);
        EXPECT_LE(steps.steps, (bytes + 49999) / 50000);
        std::remove(path.c_str());
    }
    LoadingSteps steps;
    std::string error;
    const std::string path = TempPath("not.ogg");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is read.
    std::ofstream(path) << "not a sound";
    EXPECT_FALSE(CountLoadingSteps(path, steps, error));
    EXPECT_NE(std::string::npos, error.find("not an Ogg Vorbis file"));
    std::remove(path.c_str());
}

// ---- Synthesis ----------------------------------------------------------------------------------

TEST(Synthesis, BraysStartAtOnceAndEndInSilence)
{
    for (int variant : {1, 2})
    {
        const Sound bray = Bray(variant, 44100);
        const Levels levels = MeasureLevels(bray);
        EXPECT_EQ(1, bray.channels);
        EXPECT_GT(bray.Seconds(), 1.5);
        EXPECT_LT(bray.Seconds(), 4.0);
        // -3.1 dB is a peak of about 0.70 of full scale.
        EXPECT_NEAR(-3.1, levels.peakDb, 0.1);
        // Checked as a repeated sound, the stricter use for its tail: a long silence at the end
        // would count as a pause between calls.
        EXPECT_TRUE(Problems(bray, Use::Repeat, Limits(), levels, MeasureJoin(bray)).empty()) << variant;
    }
    // Each call its own, the same every build.
    EXPECT_NE(Bray(1, 44100).samples, Bray(2, 44100).samples);
    EXPECT_EQ(Bray(2, 44100).samples, Bray(2, 44100).samples);
    EXPECT_THROW(Bray(3, 44100), std::runtime_error);
}

TEST(Synthesis, CreaksLoopSeamlesslyFromTheirSeed)
{
    const Sound creaks = Creaks(8.0, 7, 44100);
    EXPECT_EQ(8u * 44100, creaks.Frames());
    const Levels levels = MeasureLevels(creaks);
    EXPECT_TRUE(Problems(creaks, Use::Loop, Limits(), levels, MeasureJoin(creaks)).empty());
    // The samples are compared exactly, with no tolerance: one seed must give the same floats
    // every time, and the next seed others.
    EXPECT_EQ(creaks.samples, Creaks(8.0, 7, 44100).samples);
    EXPECT_NE(creaks.samples, Creaks(8.0, 8, 44100).samples);
}

// ---- MIDI lengths -------------------------------------------------------------------------------

TEST(Midi, LengthFollowsTheTempoChangesToTheLastEvent)
{
    // One track, 480 ticks a quarter: 0.6 s quarters for two quarters, then 0.3 s quarters for
    // two more; the notes use running status.
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,   // tempo 600000
        0x00, 0x90, 60, 100,                         // note on
        0x87, 0x40, 60, 0,                           // 960 ticks on: note off by running status
        0x00, 0xFF, 0x51, 0x03, 0x04, 0x93, 0xE0,   // tempo 300000
        0x87, 0x40, 64, 0,                           // 960 ticks on
        0x00, 0xFF, 0x2F, 0x00};
    // Header of 6 bytes, format 0, one track, and 0x01E0 = 480 ticks a quarter. The track's length
    // goes into the last byte alone, so the track must stay under 256 bytes; it has 30.
    std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                       static_cast<unsigned char>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    const std::string path = TempPath("tune.mid");
    auto save = [&](const std::vector<unsigned char>& bytes) {
        // Opening truncates the file, so a shorter version leaves nothing of the one before, and
        // the temporary closes it before MidiSeconds reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    save(file);
    double seconds = 0;
    std::string error;
    ASSERT_TRUE(MidiSeconds(path, seconds, error)) << error;
    // The delta 0x87 0x40 is 7 * 128 + 64 = 960 ticks, two quarters. That gives 2 * 0.6 s before
    // the tempo change and 2 * 0.3 s after it.
    EXPECT_NEAR(1.8, seconds, 1e-9);

    // The track header still announces 30 bytes but only 24 follow, and the data stops inside the
    // last note event.
    std::vector<unsigned char> cut(file.begin(), file.end() - 6);
    save(cut);
    EXPECT_FALSE(MidiSeconds(path, seconds, error));
    save({'R', 'I', 'F', 'F'});
    EXPECT_FALSE(MidiSeconds(path, seconds, error));
    std::remove(path.c_str());
}
}
