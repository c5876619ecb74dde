#include "Synthesis.h"

#include "Loops.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace scenesounds
{
namespace
{
const double PI = 3.14159265358979323846;

// Uniform numbers from the standard engine, by our own mapping, so they do not depend on the
// library's distributions.
class Random
{
public:
    explicit Random(uint32_t seed) : m_Engine(seed) {}
    double Uniform() { return (m_Engine() >> 8) * (1.0 / 16777216.0); }
    double Between(double low, double high) { return low + (high - low) * Uniform(); }
    double Signed() { return 2.0 * Uniform() - 1.0; }

private:
    std::mt19937 m_Engine;
};

// Band-pass (constant peak gain) after the well-known audio-cookbook formulas.
class BandPass
{
public:
    BandPass(double centre, double q, int rate)
    {
        const double w = 2.0 * PI * centre / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        m_b0 = alpha / a0;
        m_b2 = -alpha / a0;
        m_a1 = -2.0 * std::cos(w) / a0;
        m_a2 = (1.0 - alpha) / a0;
    }
    double Next(double x)
    {
        const double y = m_b0 * x + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

private:
    double m_b0, m_b2, m_a1, m_a2;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// A two-pole resonance: one mode of a timber, a rope or the mast.
class Resonator
{
public:
    Resonator(double frequency, double bandwidth, double gain, int rate)
    {
        const double r = std::exp(-PI * bandwidth / rate);
        m_a1 = 2.0 * r * std::cos(2.0 * PI * frequency / rate);
        m_a2 = r * r;
        m_gain = gain * (1.0 - r);
    }
    double Next(double x)
    {
        const double y = m_gain * x + m_a1 * m_y1 - m_a2 * m_y2;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

private:
    double m_a1, m_a2, m_gain;
    double m_y1 = 0, m_y2 = 0;
};

double Smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

void ScalePeak(Sound& sound, double peak)
{
    float highest = 0.0f;
    for (float s : sound.samples)
        highest = std::max(highest, std::fabs(s));
    if (highest <= 0.0f)
        return;
    const float gain = static_cast<float>(peak / highest);
    for (float& s : sound.samples)
        s *= gain;
}

// ---- Bray ---------------------------------------------------------------------------------------

struct Formant
{
    double frequency, bandwidth, level;
};

// Vowel-like colours: the open, nasal "haw" and the narrow, whistling "hee".
const Formant HAW_FORMANTS[] = {{650, 180, 1.0}, {1100, 220, 0.75}, {2500, 350, 0.6}, {3600, 500, 0.3}};
const Formant HEE_FORMANTS[] = {{420, 150, 0.45}, {2100, 300, 1.0}, {3000, 350, 0.5}};

struct Syllable
{
    bool inhale;        // "hee" when true, "haw" when false
    double seconds;
    double fromHz, peakHz, toHz;
    double level;
};

struct BrayShape
{
    uint32_t seed;
    std::vector<Syllable> syllables;
    double gap;         // between two syllables, seconds
};

BrayShape ShapeOf(int variant)
{
    if (variant == 1)
        return {1201,
                {{true, 0.22, 560, 700, 640, 0.30},
                 {false, 0.40, 270, 300, 210, 0.80},
                 {true, 0.30, 600, 820, 760, 0.45},
                 {false, 0.46, 280, 310, 205, 1.00},
                 {true, 0.30, 620, 840, 780, 0.45},
                 {false, 0.44, 275, 305, 200, 0.95},
                 {true, 0.26, 600, 780, 700, 0.35},
                 {false, 0.52, 260, 285, 160, 0.70}},
                0.035};
    if (variant == 2)
        return {2203,
                {{true, 0.25, 700, 920, 860, 0.40},
                 {false, 0.36, 330, 360, 250, 1.00},
                 {true, 0.27, 720, 960, 880, 0.45},
                 {false, 0.38, 320, 350, 240, 0.90},
                 {true, 0.22, 680, 880, 800, 0.30},
                 {false, 0.45, 300, 330, 190, 0.65}},
                0.03};
    throw std::runtime_error("no bray variant " + std::to_string(variant));
}

double PitchAt(const Syllable& s, double x)
{
    if (s.inhale)
    {
        // The inhale rises to its peak and sags a little before it breaks off.
        const double rise = s.fromHz + (s.peakHz - s.fromHz) * Smoothstep(x / 0.6);
        return x < 0.6 ? rise : s.peakHz + (s.toHz - s.peakHz) * Smoothstep((x - 0.6) / 0.4);
    }
    // The exhale jumps in high and falls away as the breath runs out.
    const double rise = s.fromHz + (s.peakHz - s.fromHz) * Smoothstep(x / 0.15);
    return x < 0.15 ? rise : s.peakHz * std::pow(s.toHz / s.peakHz, std::pow((x - 0.15) / 0.85, 1.3));
}

double FormantGain(const Formant* formants, size_t count, double frequency)
{
    double gain = 0.02;
    for (size_t i = 0; i < count; ++i)
    {
        const double d = (frequency - formants[i].frequency) / (0.5 * formants[i].bandwidth);
        gain += formants[i].level / (1.0 + d * d);
    }
    return gain;
}

void RenderSyllable(const Syllable& s, Random& random, int rate, std::vector<double>& out, size_t start)
{
    const size_t frames = static_cast<size_t>(s.seconds * rate);
    const Formant* formants = s.inhale ? HEE_FORMANTS : HAW_FORMANTS;
    const size_t formantCount = s.inhale ? std::size(HEE_FORMANTS) : std::size(HAW_FORMANTS);
    const double roughness = s.inhale ? 0.12 : 0.6;
    const double jitterDepth = s.inhale ? 0.015 : 0.035;
    const double noiseLevel = s.inhale ? 0.9 : 0.4;
    BandPass breath(s.inhale ? 2600.0 : 1500.0, 0.9, rate);
    const double attack = s.inhale ? 0.03 : 0.045, release = 0.06;

    double phase = 0.0;             // of the fundamental, in cycles
    double jitter = 0.0, jitterTarget = 0.0;
    double hiss = 0.0;              // the breath noise, softened above a few kHz
    std::vector<double> gains;
    if (out.size() < start + frames)
        out.resize(start + frames, 0.0);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double x = t / s.seconds;
        if (i % (rate / 200) == 0)
            jitterTarget = random.Signed();
        jitter += (jitterTarget - jitter) * 0.004;
        const double f0 = PitchAt(s, x) * (1.0 + 0.015 * std::sin(2.0 * PI * 5.5 * t) + jitterDepth * jitter);
        phase += f0 / rate;
        const int harmonics = std::max(1, static_cast<int>(0.45 * rate / f0));
        if (i % 32 == 0)
        {
            gains.resize(harmonics);
            for (int k = 1; k <= harmonics; ++k)
                gains[k - 1] = FormantGain(formants, formantCount, k * f0) / std::pow(k, 0.9);
        }
        double voice = 0.0;
        const double angle = 2.0 * PI * phase;
        for (int k = 1; k <= static_cast<int>(gains.size()) && k <= harmonics; ++k)
            voice += gains[k - 1] * std::sin(k * angle);
        // A rough exhale: every other glottal cycle a little weaker, as a strained voice does.
        voice *= 1.0 + roughness * std::sin(0.5 * angle);
        const double pulse = 0.6 + 0.4 * (0.5 + 0.5 * std::cos(angle));
        hiss += (breath.Next(random.Signed()) - hiss) * 0.5;
        const double noise = hiss * noiseLevel * pulse;
        const double envelope = Smoothstep(t / attack) * Smoothstep((s.seconds - t) / release) *
                                (0.85 + 0.15 * std::sin(PI * x));
        out[start + i] += s.level * envelope * (voice + noise);
    }
}
}

Sound Bray(int variant, int rate)
{
    const BrayShape shape = ShapeOf(variant);
    Random random(shape.seed);
    std::vector<double> mix;
    // A few milliseconds of lead-in, so the first syllable's attack is whole.
    size_t at = static_cast<size_t>(0.004 * rate);
    for (const Syllable& s : shape.syllables)
    {
        RenderSyllable(s, random, rate, mix, at);
        at += static_cast<size_t>((s.seconds + shape.gap * random.Between(0.7, 1.3)) * rate);
    }
    mix.resize(at + static_cast<size_t>(0.08 * rate), 0.0);
    Sound sound = Silence(rate, 1, mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        sound.samples[i] = static_cast<float>(mix[i]);
    ScalePeak(sound, 0.7);
    return sound;
}

// ---- Creaks -------------------------------------------------------------------------------------

namespace
{
struct Mode
{
    double frequency, bandwidth, gain;
};

struct CreakKind
{
    std::vector<Mode> modes;
    double slowHz, fastHz;          // the stick-slip rate at the ends and in the middle of a creak
    double shortest, longest;       // seconds
    double level;
};

// Hull planking, a rope working in its block, and the mast in its step.
const CreakKind HULL = {{{190, 40, 1.0}, {340, 50, 0.8}, {560, 60, 0.6}, {910, 80, 0.4}, {1500, 120, 0.2}},
                        18, 55, 0.9, 1.6, 1.0};
const CreakKind ROPE = {{{780, 40, 1.0}, {1230, 50, 0.7}, {1960, 70, 0.5}, {2890, 100, 0.3}},
                        70, 190, 0.25, 0.55, 0.45};
const CreakKind MAST = {{{110, 20, 1.0}, {240, 30, 0.7}, {370, 40, 0.4}}, 9, 20, 1.4, 2.2, 0.7};

// One creak, from its first slip to the end of its ringing.
std::vector<double> RenderCreak(const CreakKind& kind, Random& random, int rate)
{
    const double seconds = random.Between(kind.shortest, kind.longest);
    const size_t frames = static_cast<size_t>((seconds + 0.4) * rate);
    std::vector<double> excitation(frames, 0.0);
    double t = random.Between(0.0, 0.02);
    while (t < seconds)
    {
        const double x = t / seconds;
        const double envelope = std::pow(std::sin(PI * x), 1.5) * random.Between(0.75, 1.0);
        const size_t at = static_cast<size_t>(t * rate);
        excitation[at] += envelope;
        // The slip itself rasps for a few milliseconds.
        for (size_t i = 1; i < static_cast<size_t>(0.003 * rate) && at + i < frames; ++i)
            excitation[at + i] += 0.15 * envelope * random.Signed();
        const double hz = kind.slowHz + (kind.fastHz - kind.slowHz) * std::pow(std::sin(PI * x), 0.7);
        t += (1.0 / hz) * (1.0 + 0.08 * random.Signed());
    }
    std::vector<Resonator> modes;
    for (const Mode& m : kind.modes)
        modes.emplace_back(m.frequency * random.Between(0.97, 1.03), m.bandwidth, m.gain, rate);
    std::vector<double> out(frames, 0.0);
    for (size_t i = 0; i < frames; ++i)
    {
        double y = 0.0;
        for (Resonator& r : modes)
            y += r.Next(excitation[i]);
        out[i] = kind.level * y;
    }
    return out;
}
}

Sound Creaks(double seconds, uint32_t seed, int rate)
{
    const size_t length = static_cast<size_t>(seconds * rate);
    if (length == 0)
        throw std::runtime_error("creaks need a length");
    Random random(seed);
    std::vector<double> mix(length, 0.0);
    auto place = [&](const std::vector<double>& creak, double at) {
        const size_t start = static_cast<size_t>(at * rate);
        for (size_t i = 0; i < creak.size(); ++i)
            mix[(start + i) % length] += creak[i];
    };
    // Six rolls in the loop; each leans one way with the hull creaking and back with a rope,
    // and now and then the mast groans.
    const int rolls = 6;
    const double period = seconds / rolls;
    for (int r = 0; r < rolls; ++r)
    {
        const double roll = r * period;
        place(RenderCreak(HULL, random, rate), roll + period * random.Between(0.05, 0.2));
        const int ropes = 1 + static_cast<int>(random.Uniform() * 2.0);
        for (int k = 0; k < ropes; ++k)
            place(RenderCreak(ROPE, random, rate), roll + period * random.Between(0.45, 0.9));
        if (r % 2 == 1)
            place(RenderCreak(MAST, random, rate), roll + period * random.Between(0.3, 0.5));
    }
    float highest = 0.0f;
    for (double s : mix)
        highest = std::max(highest, static_cast<float>(std::fabs(s)));

    // Water lapping at the hull, swelling with the roll, under the creaks; made a little longer and
    // crossfaded into a loop of the same length.
    const size_t fade = static_cast<size_t>(0.5 * rate);
    Sound water = Silence(rate, 1, length + fade);
    BandPass low(260.0, 0.7, rate), high(700.0, 1.2, rate);
    for (size_t i = 0; i < water.Frames(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.55 + 0.45 * std::sin(2.0 * PI * t / period);
        const double n = random.Signed();
        water.samples[i] = static_cast<float>(swell * (low.Next(n) + 0.4 * high.Next(n)));
    }
    const Sound lapping = CrossfadeLoop(water, length, fade);
    float lappingPeak = 0.0f;
    for (float s : lapping.samples)
        lappingPeak = std::max(lappingPeak, std::fabs(s));

    Sound sound = Silence(rate, 1, length);
    const double waterGain = lappingPeak > 0.0f ? 0.06 * highest / lappingPeak : 0.0;
    for (size_t i = 0; i < length; ++i)
        sound.samples[i] = static_cast<float>(mix[i] + waterGain * lapping.samples[i]);
    ScalePeak(sound, 0.7);
    return sound;
}
}
