/*
 * Measures a decoded sound and words what is wrong with it for its intended use. MeasureLevels and
 * MeasureJoin each read the Sound and fill a plain record; Problems then holds both records
 * against the caller's Limits and fixed thresholds, so they must be measured first, though the
 * join matters only for loops. CountLoadingSteps stands apart: it decodes an Ogg Vorbis file
 * itself, block by block, to count the steps that takes. Nothing is kept between calls.
 */
#include "Analysis.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scenesounds
{
namespace
{
const double AUDIBLE = 0.01;            // -40 dB
const double QUIET_RMS = 0.001;         // -60 dB
// The highest positive 16-bit value once scaled by 32768; comparing with 1.0 instead would miss
// clipping on the positive side.
const double FULL_SCALE = 32767.0 / 32768.0;

// Zero has no logarithm, so silence gets -200, far below every threshold used here, which keeps
// comparisons and differences finite. An amplitude of 0.5 gives about -6.
double Db(double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -200.0;
}

// Covers frames from up to but not including to, with all channels pooled into one value; an empty
// range gives 0.
double RmsOf(const Sound& sound, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to; ++f)
        for (int c = 0; c < sound.channels; ++c)
        {
            const double s = sound.At(f, c);
            sum += s * s;
            ++n;
        }
    return n ? std::sqrt(sum / n) : 0.0;
}

// The value below which `perMille` thousandths of the values lie.
double Percentile(std::vector<float>& values, size_t perMille)
{
    if (values.empty())
        return 0;
    // With 2000 values and perMille 999 this is index 1998; the minimum keeps perMille 1000 inside
    // the vector.
    const size_t at = std::min(values.size() - 1, values.size() * perMille / 1000);
    // Puts only the wanted value in its sorted place, cheaper than a full sort, but leaves the
    // caller's vector reordered.
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

// Both values are doubles, so formats must use floating conversions, with %.0f for whole numbers.
// A format with one conversion simply ignores b.
std::string Format(const char* format, double a, double b = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
}

Levels MeasureLevels(const Sound& sound)
{
    Levels levels;
    const size_t frames = sound.Frames();
    if (frames == 0)
        return levels;
    double peak = 0, sum = 0;
    std::vector<double> means(sound.channels, 0.0);
    // The value frames means that nothing audible was found.
    size_t firstAudible = frames, lastAudible = frames;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < sound.channels; ++c)
        {
            const double s = sound.At(f, c);
            const double a = std::fabs(s);
            peak = std::max(peak, a);
            sum += s * s;
            means[c] += s;
            // Counts samples, not frames, so one stereo frame can add two.
            if (a >= FULL_SCALE)
                ++levels.clipped;
            if (a >= AUDIBLE)
            {
                if (firstAudible == frames)
                    firstAudible = f;
                lastAudible = f;
            }
        }
    levels.peakDb = Db(peak);
    levels.rmsDb = Db(std::sqrt(sum / sound.samples.size()));
    // Takes the worst channel, so opposite offsets in two channels can't cancel out.
    for (double m : means)
        levels.offset = std::max(levels.offset, std::fabs(m / frames));
    // A sound that is never audible gets its whole length as lead-in and, below, as trailing quiet
    // too.
    levels.leadIn = static_cast<double>(firstAudible) / sound.rate;
    levels.trailingQuiet = lastAudible == frames ? sound.Seconds() : static_cast<double>(frames - 1 - lastAudible) / sound.rate;

    // Windows of 50 ms, 2205 frames at 44100 Hz. They don't overlap and a partial one at the end
    // is left out, so a quiet stretch is measured in whole windows: 12 in a row give 0.6 s.
    const size_t window = std::max<size_t>(1, sound.rate / 20);
    size_t run = 0, longest = 0;
    for (size_t f = 0; f + window <= frames; f += window)
    {
        run = RmsOf(sound, f, f + window) < QUIET_RMS ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    levels.longestQuiet = static_cast<double>(longest * window) / sound.rate;

    double head = 0;
    for (int c = 0; c < sound.channels; ++c)
        head = std::max(head, static_cast<double>(std::fabs(sound.At(0, c))));
    levels.headDb = Db(head);
    // The last 10 ms, or the whole sound if it is shorter.
    const size_t tail = std::min(frames, static_cast<size_t>(sound.rate / 100));
    levels.tailDb = Db(RmsOf(sound, frames - tail, frames));
    return levels;
}

// Judges the join by comparison with the rest of the same sound: a step or roughness that is
// ordinary inside a noisy loop isn't heard as a click. Sounds shorter than four windows of about 2
// ms return the default Join.
Join MeasureJoin(const Sound& sound)
{
    Join join;
    const size_t frames = sound.Frames();
    const size_t window = std::max<size_t>(2, static_cast<size_t>(sound.rate / 500));
    if (frames < 4 * window)
        return join;
    // Frames counted round the loop, so the join is like any other place.
    auto at = [&](size_t f, int c) { return sound.At(f % frames, c); };
    // Second difference: 0 on a straight line (0, 1, 2) and -2 on a spike (0, 1, 0). Adding frames
    // - 1 steps one frame back without going below zero in unsigned arithmetic.
    auto kink = [&](size_t f, int c) { return at(f + 1, c) - 2 * at(f, c) + at(f + frames - 1, c); };
    auto burst = [&](size_t from) {
        double sum = 0;
        for (size_t f = from; f < from + window; ++f)
            for (int c = 0; c < sound.channels; ++c)
                sum += kink(f, c) * kink(f, c);
        return std::sqrt(sum / (window * sound.channels));
    };

    std::vector<float> steps;
    steps.reserve(sound.samples.size());
    for (size_t f = 1; f < frames; ++f)
        for (int c = 0; c < sound.channels; ++c)
            steps.push_back(std::fabs(at(f, c) - at(f - 1, c)));
    std::vector<float> bursts;
    // Starting at 1 and stopping short of the end keeps the wrapped neighbours out, so the join
    // doesn't influence its own yardstick.
    for (size_t f = 1; f + window < frames; f += window)
        bursts.push_back(static_cast<float>(burst(f)));
    // High percentiles rather than maxima, so a few stray clicks inside the sound don't excuse one
    // at the join.
    const double typicalStep = Percentile(steps, 999);
    const double typicalBurst = Percentile(bursts, 990);

    double step = 0;
    for (int c = 0; c < sound.channels; ++c)
        step = std::max(step, static_cast<double>(std::fabs(at(0, c) - at(frames - 1, c))));
    // Centred on the join: a window of 88 frames covers the last 44 and the first 44.
    const double joinBurst = burst(frames - window / 2);
    // When the typical value is 0, any step at all is reported as a huge ratio and no step as 0,
    // avoiding a division by zero.
    join.stepRatio = typicalStep > 0 ? step / typicalStep : (step > 0 ? 1e9 : 0);
    join.burstRatio = typicalBurst > 0 ? joinBurst / typicalBurst : (joinBurst > 0 ? 1e9 : 0);
    // Compares 100 ms on each side, at most half the sound so that the two parts don't overlap.
    const size_t level = std::min(frames / 2, static_cast<size_t>(sound.rate / 10));
    join.levelStepDb = std::fabs(Db(RmsOf(sound, frames - level, frames)) - Db(RmsOf(sound, 0, level)));
    return join;
}

bool CountLoadingSteps(const std::string& path, LoadingSteps& result, std::string& error)
{
    const unsigned long REQUEST = 100000, MAX_DECODE_CALL = 4096;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) < 0)
    {
        error = path + ": not an Ogg Vorbis file";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    // Size as 16-bit samples: one second of stereo at 44100 Hz is 176400 bytes.
    result.bytes = static_cast<unsigned long long>(ov_pcm_total(&file, -1)) * 2 * info->channels;
    result.steps = 0;
    std::vector<char> block(REQUEST);
    unsigned long long filled = 0;
    while (filled < result.bytes)
    {
        unsigned long delivered = 0;
        // A step ends once at least half the request is filled. If each call gave its full 4096
        // bytes, 13 calls would deliver 53248 and end the step, so 176400 bytes would take 4
        // steps.
        while (REQUEST - delivered > delivered)
        {
            const int wanted = static_cast<int>(std::min(REQUEST - delivered, MAX_DECODE_CALL));
            int section = 0;
            // Asks for little-endian signed 16-bit samples. ov_read may return fewer bytes than
            // wanted, hence the loop; 0 is the end of the stream.
            const long got = ov_read(&file, block.data() + delivered, wanted, 0, 2, 1, &section);
            if (got < 0)
            {
                ov_clear(&file);
                error = path + ": error in the stream";
                return false;
            }
            if (got == 0)
                break;
            delivered += static_cast<unsigned long>(std::min<long>(got, wanted));
        }
        ++result.steps;
        // Without this exit a stream shorter than its announced length would keep the outer loop
        // running for ever.
        if (delivered == 0)
        {
            ov_clear(&file);
            error = path + ": the data ended before its announced size";
            return false;
        }
        filled += delivered;
    }
    ov_clear(&file);
    return true;
}

// Matches exact lower-case words; for any other text use keeps its value.
bool ParseUse(const std::string& text, Use& use)
{
    if (text == "loop")
        use = Use::Loop;
    else if (text == "once")
        use = Use::Once;
    else if (text == "repeat")
        use = Use::Repeat;
    else if (text == "music")
        use = Use::Music;
    else
        return false;
    return true;
}

// An empty result means that nothing was found. A channel count or rate of 0 in limits switches
// that check off, while the length bounds always apply and are inclusive.
std::vector<std::string> Problems(const Sound& sound, Use use, const Limits& limits, const Levels& levels,
                                  const Join& join)
{
    std::vector<std::string> problems;
    if (limits.channels && sound.channels != limits.channels)
        problems.push_back(Format("%.0f channels, not %.0f", sound.channels, limits.channels));
    if (limits.rate && sound.rate != limits.rate)
        problems.push_back(Format("%.0f Hz, not %.0f", sound.rate, limits.rate));
    if (sound.Seconds() < limits.shortest || sound.Seconds() > limits.longest)
        problems.push_back(Format("%.3f s long, outside its range", sound.Seconds()));
    if (levels.clipped > 0)
        problems.push_back(Format("%.0f samples at full scale", static_cast<double>(levels.clipped)));
    if (levels.peakDb > -0.1)
        problems.push_back(Format("peak %.2f dB", levels.peakDb));
    if (levels.rmsDb < -45)
        problems.push_back(Format("almost silent (%.1f dB)", levels.rmsDb));
    if (levels.offset > 0.01)
        problems.push_back(Format("offset %.4f", levels.offset));
    // Loops return early: they may well start and end in mid-sound, so the lead-in, first-frame
    // and tail checks below would wrongly fault them.
    if (use == Use::Loop)
    {
        if (levels.longestQuiet > 0.5)
            problems.push_back(Format("silent for %.2f s", levels.longestQuiet));
        if (join.stepRatio > 1.0 || join.burstRatio > 1.5)
            problems.push_back(Format("the loop clicks at its join (step x%.2f, burst x%.2f)", join.stepRatio, join.burstRatio));
        if (join.levelStepDb > 6.0)
            problems.push_back(Format("the loop jumps %.1f dB at its join", join.levelStepDb));
        return problems;
    }
    // Sounds that start on cue and may follow themselves at once.
    if (levels.leadIn > limits.maxLeadIn)
        problems.push_back(Format("heard only after %.3f s (at most %.3f)", levels.leadIn, limits.maxLeadIn));
    if (levels.headDb > -30)
        problems.push_back(Format("starts with a click (its first frame at %.1f dB)", levels.headDb));
    if (levels.tailDb > -50)
        problems.push_back(Format("ends abruptly (%.1f dB in its last 10 ms)", levels.tailDb));
    // The gap heard between plays is the end of one plus the lead-in of the next: 0.7 s and 0.4 s
    // make 1.1 s, too long for Repeat but fine for Music. Once is exempt.
    const double pause = use == Use::Music ? 2.0 : 1.0;
    if ((use == Use::Repeat || use == Use::Music) && levels.trailingQuiet + levels.leadIn > pause)
        problems.push_back(Format("a pause of %.2f s between two plays (at most %.1f)",
                                  levels.trailingQuiet + levels.leadIn, pause));
    return problems;
}
}
