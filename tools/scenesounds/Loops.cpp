/*
 * Cuts and joins sounds by mixing frames, with no state kept between calls. The crossfades weight
 * one side by a sine and the other by the cosine of the same angle, so the squares of the two
 * weights add up to one; the wrap adds frames at full weight. Results are built in copies, and
 * lengths or formats that do not fit throw std::runtime_error, so the sounds passed in stay as
 * they are.
 */
#include "Loops.h"

#include <cmath>
#include <stdexcept>

namespace scenesounds
{
Sound CrossfadeLoop(const Sound& source, size_t length, size_t fade)
{
    if (length == 0 || fade > length || length + fade > source.Frames())
        throw std::runtime_error("a crossfaded loop needs its length and fade inside the source");
    Sound loop = source;
    loop.samples.resize(length * source.channels);
    const double quarter = 1.5707963267948966;
    // In play, frame 0 follows the last frame, so it has to be nearly all tail: with length 10 and
    // fade 4 it is 0.20 of source frame 0 plus 0.98 of source frame 10, the one right after the
    // cut.
    for (size_t i = 0; i < fade; ++i)
    {
        // The head fades in while the tail past the cut fades out.
        const double x = (i + 0.5) / fade;
        const float head = static_cast<float>(std::sin(quarter * x));
        const float tail = static_cast<float>(std::cos(quarter * x));
        for (int c = 0; c < source.channels; ++c)
            loop.At(i, c) = head * source.At(i, c) + tail * source.At(length + i, c);
    }
    return loop;
}

Sound Chain(const std::vector<Sound>& pieces, size_t fade)
{
    if (pieces.empty())
        throw std::runtime_error("a chain needs pieces");
    Sound chain = pieces.front();
    const double quarter = 1.5707963267948966;
    for (size_t p = 1; p < pieces.size(); ++p)
    {
        const Sound& next = pieces[p];
        if (next.rate != chain.rate || next.channels != chain.channels)
            throw std::runtime_error("the pieces of a chain differ in format");
        if (fade > chain.Frames() || fade > next.Frames())
            throw std::runtime_error("a piece of the chain is shorter than its fade");
        // The fade overlaps the two and adds no length: 100 frames and a piece of 80 with a fade
        // of 10 mix from frame 90 on and give 170.
        const size_t start = chain.Frames() - fade;
        for (size_t i = 0; i < fade; ++i)
        {
            const double x = (i + 0.5) / fade;
            const float in = static_cast<float>(std::sin(quarter * x));
            const float out = static_cast<float>(std::cos(quarter * x));
            for (int c = 0; c < chain.channels; ++c)
                chain.At(start + i, c) = out * chain.At(start + i, c) + in * next.At(i, c);
        }
        chain.samples.insert(chain.samples.end(), next.samples.begin() + fade * next.channels, next.samples.end());
    }
    return chain;
}

Sound WrapLoop(const Sound& source, size_t length)
{
    if (length == 0 || length > source.Frames())
        throw std::runtime_error("a wrapped loop needs its length inside the source");
    Sound loop = source;
    loop.samples.resize(length * source.channels);
    // A tail longer than the loop goes round again: with length 10, source frame 23 lands on frame
    // 3. The sums are not scaled, so they may pass 1.0.
    for (size_t i = length; i < source.Frames(); ++i)
        for (int c = 0; c < source.channels; ++c)
            loop.At(i % length, c) += source.At(i, c);
    return loop;
}
}
