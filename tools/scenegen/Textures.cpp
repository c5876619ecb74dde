/*
 * Paints the scene's textures pixel by pixel from seeded noise and simple shapes, so equal
 * arguments give an equal picture. The materials with relief fill a Surface with colour, height
 * and gloss in one pass; their Texture functions return just its colour, and NormalMap and
 * GlossMap turn the other two layers into pictures. SurfaceFromPicture makes such a Surface from
 * an existing image instead. In the painters u runs to the right and v down the picture, both from
 * 0 to just under 1, except where a function recentres or flips them. The sizes have to be
 * positive, since they are divisors throughout.
 */
#include "Textures.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>

namespace scenegen
{
namespace
{
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Eased step from 0 at e0 to 1 at e1, flat at both ends. Smooth(0.70, 0.76, 0.73) has t = 0.5 and
// returns 0.5. The two edges must differ, or the division is by zero.
float Smooth(float e0, float e1, float x)
{
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Only the colour is scaled by k; alpha goes through as given.
Rgba Shade(Tint c, float k, float a = 1) { return ToRgba(c.r * k, c.g * k, c.b * k, a); }
Tint Mix(Tint a, Tint b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
// Tiling fractal noise over a picture of `size` pixels with `cells` noise cells across.
float TileFbm(int x, int y, int size, int cells, uint32_t seed, int octaves)
{
    // cells is both the scale and the last argument, the period: at x = size the coordinate is
    // exactly cells, where the noise repeats. A caller that multiplies x by a whole number keeps
    // the repeat and squeezes the pattern along that axis.
    return Fbm(float(x) * cells / size, float(y) * cells / size, seed, octaves, cells);
}
}

Image StuccoTexture(int size, Tint colour, uint32_t seed)
{
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float coarse = TileFbm(x, y, size, 4, seed, 4);
            const float fine = TileFbm(x, y, size, 64, seed + 7, 2);
            // Water stains run down from the top of each repeat (one storey).
            const float streak = TileFbm(x, 0, size, 16, seed + 11, 2) * Smooth(0.0f, 1.0f, float(y) / size);
            // The stain noise was read at y = 0, so it has one value per column and grows from
            // nothing at the top row to full strength at the bottom. Squaring it keeps weak
            // streaks faint: 0.5 darkens by 0.025, 1 by 0.10.
            float k = 0.86f + 0.16f * coarse + 0.08f * (fine - 0.5f) - 0.10f * streak * streak;
            // A worn patch showing the stone underneath.
            const float patch = TileFbm(x, y, size, 6, seed + 23, 3);
            Tint c = colour;
            if (patch > 0.70f)
                c = Mix(colour, {0.62f, 0.57f, 0.50f}, Smooth(0.70f, 0.76f, patch));
            image.at(x, y) = Shade(c, k);
        }
    return image;
}

Surface PaintedBoardsSurface(int size, Tint paint, uint32_t seed)
{
    Surface out(size);
    const int boards = 8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Integer arithmetic finds the board and the place across it. With size 256 a board is
            // 32 pixels wide, so x = 40 is on board 1 with within = 320 % 256 / 256 = 0.25.
            const int board = x * boards / size;
            const float within = float(x * boards % size) / size;
            // Adding the board number to the seed breaks the grain at each board edge. Eight times
            // x against half of y draws it out into streaks along the board.
            const float grain = TileFbm(x * 8, y / 2, size, 16, seed + board, 3);
            const float wear = TileFbm(x, y, size, 8, seed + 5, 4);
            float k = 0.80f + 0.12f * grain + 0.06f * (Random01(board, 0, seed) - 0.5f);
            const bool gap = within < 0.04f || within > 0.97f;
            if (gap)
                k *= 0.45f;   // the gap between boards
            Tint c = paint;
            // Paint flakes off where the noise is high: bare grey wood, a little lower and dull.
            const float flake = Smooth(0.66f, 0.72f, wear);
            if (wear > 0.66f)
                c = Mix(paint, {0.45f, 0.40f, 0.34f}, flake);
            out.colour.at(x, y) = Shade(c, k);
            // The last two arguments are height and gloss. Sound paint stands at 0.85 or more with
            // gloss 0.45; fully flaked wood is 0.15 lower with gloss 0.12, and a gap drops to 0.1
            // and 0.05.
            out.Set(x, y, gap ? 0.1f : 0.85f + 0.1f * grain - 0.15f * flake, gap ? 0.05f : 0.45f - 0.33f * flake);
        }
    return out;
}

// Same arguments, same surface: this picture lines up with the normal and gloss maps made from
// PaintedBoardsSurface.
Image PaintedBoardsTexture(int size, Tint paint, uint32_t seed)
{
    return PaintedBoardsSurface(size, paint, seed).colour;
}

Surface SlateSurface(int size, uint32_t seed)
{
    Surface out(size);
    const int rows = 16, columns = 12;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int row = y * rows / size;
            const float fy = float(y * rows % size) / size;
            // Odd rows move by half a slate, so that the side splits do not line up from one row
            // to the next. The even number of rows keeps this alternation going across the top and
            // bottom of the repeat.
            const float shift = (row & 1) ? 0.5f : 0.0f;
            const float cx = float(x) * columns / size + shift;
            // The remainder joins the slate cut by the picture's edge. In an odd row the last
            // pixels have cx just under 12.5 and the first 0.5, and both give column 0 and thus
            // one tone.
            const int column = int(std::floor(cx)) % columns;
            const float fx = cx - std::floor(cx);
            const float tone = Random01(column, row, seed);
            const float grain = TileFbm(x, y, size, 32, seed + 3, 3);
            float k = 0.55f + 0.25f * tone + 0.15f * grain;
            // Each slate is darker at its lower edge (the overlap shadow) and split at its sides.
            k *= 0.75f + 0.25f * (1 - fy);
            const bool split = fx < 0.04f || fx > 0.97f || fy > 0.93f;
            if (split)
                k *= 0.45f;
            const Tint slate = Mix({0.33f, 0.36f, 0.42f}, {0.40f, 0.38f, 0.40f}, tone);
            const float moss = TileFbm(x, y, size, 8, seed + 9, 3);
            // Moss starts at 0.68 and is full at 0.8. The same value tints the slate, raises it
            // slightly and takes away its gloss, so the three layers agree.
            const float mossy = moss > 0.68f ? Smooth(0.68f, 0.8f, moss) : 0.0f;
            const Tint c = Mix(slate, {0.42f, 0.44f, 0.30f}, mossy);
            out.colour.at(x, y) = Shade(c, k * 1.25f);
            // A slate thickens toward its lower edge, where it lies over the next row.
            out.Set(x, y, split ? 0.05f : 0.35f + 0.5f * fy + 0.1f * grain + 0.1f * mossy, 0.5f * (1 - mossy) * (split ? 0.3f : 1.0f));
        }
    return out;
}

Image SlateTexture(int size, uint32_t seed)
{
    return SlateSurface(size, seed).colour;
}

// Stones in running bond, each odd row moved by half a stone. rows has to be even for the bond to
// carry on across a vertical repeat, because with an odd count the last and first rows are both
// unshifted. rows and columns must be at least 1.
Surface AshlarSurface(int size, Tint stone, int rows, int columns, uint32_t seed)
{
    Surface out(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int row = y * rows / size;
            const float fy = float(y * rows % size) / size;
            const float cx = float(x) * columns / size + ((row & 1) ? 0.5f : 0.0f);
            const int column = int(std::floor(cx)) % columns;
            const float fx = cx - std::floor(cx);
            const float tone = Random01(column, row, seed);
            const float grain = TileFbm(x, y, size, 32, seed + 1, 3);
            const float edge = std::min(std::min(fx, 1 - fx) * columns, std::min(fy, 1 - fy) * rows * 0.6f);
            // face is 0 in the joint and 1 on the flat of the stone. It drives brightness, height
            // and gloss together, so a joint is dark, deep and dull at the same place.
            const float face = Smooth(0.0f, 0.06f, edge);   // mortar joints and rounded arrises
            float k = 0.70f + 0.22f * tone + 0.18f * (grain - 0.5f);
            k *= 0.55f + 0.45f * face;
            const Tint c = Mix(stone, {stone.r * 0.85f, stone.g * 0.88f, stone.b * 0.9f}, tone);
            out.colour.at(x, y) = Shade(c, k * 1.15f);
            out.Set(x, y, 0.8f * face + 0.2f * grain, (0.2f + 0.3f * tone) * face + 0.04f);
        }
    return out;
}

Image AshlarTexture(int size, Tint stone, int rows, int columns, uint32_t seed)
{
    return AshlarSurface(size, stone, rows, columns, seed).colour;
}

Surface PlanksSurface(int size, Tint wood, int strakes, uint32_t seed)
{
    Surface out(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int strake = y * strakes / size;
            const float fy = float(y * strakes % size) / size;
            // Halving x and multiplying y by 6 lays the grain along the planks, and the strake
            // number in the seed gives each strake its own.
            const float grain = TileFbm(x / 2, y * 6, size, 16, seed + strake, 3);
            // Each strake gets a random offset for its butt joints, two to a picture width. With
            // butt = 0.3 they fall where 2u + 0.3 is whole, at u = 0.35 and 0.85. Since 2 is a
            // whole number, the pattern also meets itself at the picture's sides.
            const float butt = Random01(strake, 0, seed);
            const float fx = std::fmod(float(x) / size * 2 + butt, 1.0f);
            float k = 0.72f + 0.22f * grain + 0.10f * (Random01(strake, 1, seed) - 0.5f);
            const bool seam = fy < 0.06f, joint = fx < 0.01f;
            if (seam)
                k *= 0.5f;   // seam, caulked with pitch
            if (joint)
                k *= 0.6f;   // butt joint
            out.colour.at(x, y) = Shade(wood, k);
            // The pitch in the seams shines; the planks' grain stands out a little.
            out.Set(x, y, seam ? 0.15f : (joint ? 0.4f : 0.75f + 0.25f * grain), seam ? 0.5f : 0.12f + 0.2f * grain);
        }
    return out;
}

Image PlanksTexture(int size, Tint wood, int strakes, uint32_t seed)
{
    return PlanksSurface(size, wood, strakes, seed).colour;
}

Image CanvasTexture(int size, bool cross, uint32_t seed)
{
    Image image(size, size);
    const int cloths = 8;   // sails were sewn from vertical cloths
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float weave = TileFbm(x, y, size, 128, seed, 1);
            const float stain = TileFbm(x, y, size, 4, seed + 3, 4);
            float k = 0.86f + 0.05f * weave + 0.10f * (stain - 0.5f);
            // The + 1 keeps the limit above zero in small pictures, so each cloth has a seam at
            // its first column. At size 512 the limit is 6 and x * 8 steps by 8, which leaves one
            // dark column in every 64.
            if ((x * cloths) % size < size / 100 + 1)
                k *= 0.85f;
            Tint c{0.92f, 0.87f, 0.76f};
            if (cross)
            {
                // The red cross of the discovery fleets, a little off the centre line.
                const float u = float(x) / size - 0.5f, v = float(y) / size - 0.45f;
                // The upright runs from v = 0.15 to 0.75 and the crossbar from u = 0.24 to 0.76;
                // both are 0.11 thick.
                const bool bar = (std::fabs(u) < 0.055f && std::fabs(v) < 0.30f) ||
                                 (std::fabs(v) < 0.055f && std::fabs(u) < 0.26f);
                if (bar)
                    c = {0.62f, 0.10f, 0.08f};
            }
            image.at(x, y) = Shade(c, k);
        }
    return image;
}

// lit changes only the colour of the panes, so a lit and an unlit picture of the same size,
// shutters and seed match everywhere else.
Image WindowTexture(int size, Tint shutters, bool lit, uint32_t seed)
{
    // A casement in a stone frame: shutters open to both sides, leaded panes in the middle.
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = float(x) / size, v = float(y) / size;
            const float grain = TileFbm(x, y * 4, size, 16, seed, 2);
            Rgba c;
            // The tests run from the outside in, and the first match wins: lintel and sill take
            // the whole width, then the outer 22% on each side is shutter, the next 5% is frame,
            // and the middle 46% is left for the panes.
            if (v > 0.90f || v < 0.06f)
                c = Shade({0.72f, 0.68f, 0.60f}, 0.9f + 0.1f * grain);   // lintel and sill
            else if (u < 0.22f || u > 0.78f)
            {
                const float board = std::fmod(u * 20, 1.0f);
                c = Shade(shutters, (0.75f + 0.2f * grain) * (board < 0.1f ? 0.6f : 1.0f));
            }
            else if (u < 0.27f || u > 0.73f)
                c = Shade({0.30f, 0.22f, 0.15f}, 0.9f);                 // frame
            else
            {
                // The place inside one pane, 0 to 1 each way. A pane is 1/16 of the picture wide,
                // counted from the frame's inner edge, and 1/14 high.
                const float pu = std::fmod((u - 0.27f) * 16, 1.0f), pv = std::fmod(v * 14, 1.0f);
                const bool lead = pu < 0.12f || pv < 0.12f || std::fabs(u - 0.5f) < 0.015f;
                if (lead)
                    c = Shade({0.18f, 0.16f, 0.14f}, 1);
                else if (lit)
                    c = Shade({1.0f, 0.78f, 0.42f}, 0.8f + 0.2f * grain);
                else
                    c = Shade({0.22f, 0.28f, 0.32f}, 0.7f + 0.5f * (1 - v) * grain);
            }
            image.at(x, y) = c;
        }
    return image;
}

Image DoorTexture(int size, Tint wood, uint32_t seed)
{
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = float(x) / size, v = float(y) / size;
            const float grain = TileFbm(x * 4, y / 2, size, 16, seed, 3);
            float k = 0.7f + 0.25f * grain;
            // Stone at the sides and the top only; the wood runs down to the bottom edge. The jamb
            // is written first and skips the rest, so neither board gaps nor straps cross it.
            if (u < 0.08f || u > 0.92f || v < 0.06f)
            {
                image.at(x, y) = Shade({0.66f, 0.62f, 0.55f}, 0.85f + 0.1f * grain);   // stone jamb
                continue;
            }
            if (std::fmod(u * 6, 1.0f) < 0.06f)
                k *= 0.55f;
            if (std::fabs(v - 0.3f) < 0.02f || std::fabs(v - 0.75f) < 0.02f)
                k *= 0.4f;   // iron straps
            image.at(x, y) = Shade(wood, k);
        }
    return image;
}

Image WaterTexture(int size, uint32_t seed)
{
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float a = TileFbm(x, y, size, 8, seed, 5);
            const float b = TileFbm(x + size / 3, y, size, 32, seed + 1, 2);
            // The value is 0 where the noise passes its middle, which draws thin winding lines of
            // deep colour. The power below 1 narrows them: a distance of 0.1 already becomes about
            // 0.25.
            const float ripple = std::pow(std::fabs(a - 0.5f) * 2, 0.6f);
            const Tint deep{0.10f, 0.26f, 0.30f}, light{0.28f, 0.46f, 0.48f};
            const Tint c = Mix(deep, light, Clamp01(ripple * 0.8f + b * 0.3f));
            image.at(x, y) = Shade(c, 1);
        }
    return image;
}

// The height uses the same noise settings as the first layer of WaterTexture, so with equal size
// and seed the slopes follow that picture. It is computed into an array first because each pixel
// needs its four neighbours.
Image WaterNormalTexture(int size, uint32_t seed)
{
    std::vector<float> height(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            height[size_t(y) * size + x] = TileFbm(x, y, size, 8, seed, 5);
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Neighbours wrap round so that the map tiles. size is added before the remainder
            // because -1 % size is negative in C++.
            auto h = [&](int px, int py) { return height[size_t((py + size) % size) * size + (px + size) % size]; };
            const float dx = (h(x + 1, y) - h(x - 1, y)) * 6, dy = (h(x, y + 1) - h(x, y - 1)) * 6;
            const float len = std::sqrt(dx * dx + dy * dy + 1);
            // The normal (-dx, -dy, 1) / len is moved from -1..1 into 0..1. Level water gives
            // (0.5, 0.5, 1); dx = 1 with dy = 0 gives about (0.15, 0.5, 0.85). Alpha carries the
            // height.
            image.at(x, y) = ToRgba(0.5f - 0.5f * dx / len, 0.5f - 0.5f * dy / len, 0.5f + 0.5f / len, h(x, y));
        }
    return image;
}

Image FlagTexture(int size, int design)
{
    // 0: the town's banner (gold ship on red over blue waves); 1: quartered red and gold.
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = float(x) / size, v = float(y) / size;
            Tint c;
            if (design == 0)
            {
                c = v < 0.62f ? Tint{0.70f, 0.10f, 0.09f} : Tint{0.10f, 0.20f, 0.50f};
                // A white wave line, about four waves across, whose centre swings between v = 0.75
                // and 0.81.
                if (v > 0.62f && std::fabs(std::sin(u * 25) * 0.03f + 0.78f - v) < 0.025f)
                    c = {0.95f, 0.92f, 0.85f};
                // The hull narrows downward, from a half width of 0.22 at v = 0.42 to about 0.12
                // at 0.55. The sail is widest at its middle, v = 0.28.
                const bool hull = v > 0.42f && v < 0.55f && std::fabs(u - 0.5f) < 0.22f - (v - 0.42f) * 0.8f;
                const bool mast = std::fabs(u - 0.5f) < 0.015f && v > 0.12f && v < 0.45f;
                const bool sail = v > 0.16f && v < 0.40f && std::fabs(u - 0.5f) < 0.12f - std::fabs(v - 0.28f) * 0.2f;
                if (hull || mast || sail)
                    c = {0.92f, 0.74f, 0.20f};
            }
            else
            {
                const bool a = (u < 0.5f) == (v < 0.5f);
                c = a ? Tint{0.72f, 0.12f, 0.10f} : Tint{0.90f, 0.72f, 0.18f};
            }
            // Comes after the design so that the strip covers either one. Design numbers other
            // than 0 all take the quartered flag.
            if (u < 0.03f)
                c = {0.85f, 0.83f, 0.78f};   // the hoist
            image.at(x, y) = Shade(c, 0.95f + 0.05f * Random01(x, y, 77));
        }
    return image;
}

// One picture of a looping flame, for frame from 0 to frames - 1; frames must not be 0. Pixels
// without heat keep the transparent black the image starts with.
Image FireFrame(int size, int frame, int frames)
{
    Image image(size, size, {0, 0, 0, 0});
    const float t = float(frame) / frames;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = (float(x) / size - 0.5f) * 2, v = 1 - float(y) / size;   // v up
            // Noise scrolling upward; the loop closes because the phase wraps with the frames.
            const float rise = v * 3 - t * 3;
            const float n = Fbm(u * 3 + 10, rise, 91, 4, 0) * 0.6f +
                            Fbm(u * 6 + 20, rise * 2, 92, 3, 0) * 0.4f;
            const float loopN = Fbm(u * 3 + 10, rise + 3, 91, 4, 0) * 0.6f +
                                Fbm(u * 6 + 20, rise * 2 + 6, 92, 3, 0) * 0.4f;
            // Closes the loop by blending. At t = 0 only n counts, read at v * 3; as t nears 1
            // only loopN counts, whose phase of rise + 3 has come back to v * 3. The last frame
            // therefore leads into the first without a jump.
            const float noise = n * (1 - t) + loopN * t;
            // The half width shrinks from 0.6 at the foot to 0.05 at the tip, and never reaches 0,
            // which would break the division below.
            const float width = 0.55f * (1 - v) + 0.05f;
            const float shape = Clamp01(1 - std::fabs(u) / width) * Clamp01(1.1f - v * 1.05f);
            // The subtraction cuts weak heat away and gives the flame a ragged edge. The last
            // factor fades the lowest twelfth, so the flame does not start on a hard line.
            const float heat = Clamp01(shape * 1.6f * (0.55f + noise) - 0.35f) * Clamp01(v * 12);
            if (heat <= 0)
                continue;
            // The channels come in one after another as heat rises. Heat 0.3 gives about (0.66,
            // 0.23, 0), a dark red; heat 1 gives (1, 1, 0.6), a pale yellow.
            const float r = Clamp01(heat * 2.2f), g = Clamp01(heat * 1.6f - 0.25f), b = Clamp01(heat * 1.4f - 0.8f);
            image.at(x, y) = ToRgba(r, g, b, Clamp01(heat * 1.8f));
        }
    return image;
}

Image GlowTexture(int size)
{
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            const float d = std::sqrt(u * u + v * v);
            // The factor 1 - d brings the halo to zero at the inscribed circle, so the square's
            // edge does not show when the glow is drawn. At d = 0.5 the core is gone and alpha is
            // about 0.04.
            const float core = std::exp(-d * d * 60), halo = std::exp(-d * 4.0f) * Clamp01(1 - d);
            const float a = Clamp01(core + halo * 0.55f);
            image.at(x, y) = ToRgba(1.0f, 0.86f + 0.14f * core, 0.62f + 0.38f * core, a);
        }
    return image;
}

Image GullTexture(int size)
{
    // Left half: the body (white, grey back); right half: the wing (grey, black tips, white edge).
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = float(x) / size, v = float(y) / size;
            Tint c;
            if (u < 0.5f)
                c = v < 0.4f ? Tint{0.72f, 0.75f, 0.78f} : Tint{0.96f, 0.96f, 0.95f};
            else
            {
                const float span = (u - 0.5f) * 2;
                c = span > 0.8f ? Tint{0.12f, 0.12f, 0.13f} : Tint{0.66f, 0.70f, 0.75f};
                // Tested after the tip, so the white edge runs on through the black as well.
                if (v > 0.85f)
                    c = {0.95f, 0.95f, 0.95f};
            }
            image.at(x, y) = Shade(c, 1);
        }
    return image;
}

Image Tinted(const Image& source, Tint tint, float dirt, uint32_t seed)
{
    Image out = source;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            Rgba& p = out.at(x, y);
            // dirt is the largest share of brightness the noise can take away: with dirt 0.3 a
            // noise of 0.5 leaves 0.85. At 0 the picture is only tinted. Alpha is kept either way.
            const float n = 1 - dirt * TileFbm(x, y, out.width, 4, seed, 4);
            p = ToRgba(p.r / 255.0f * tint.r * n, p.g / 255.0f * tint.g * n, p.b / 255.0f * tint.b * n, p.a / 255.0f);
        }
    return out;
}

Surface SurfaceFromPicture(const Image& picture)
{
    // Relief from the picture's light and dark: its detail above a wide blur, so that large
    // changes of tone do not tilt the whole surface. Light parts are high and shine a little.
    const int w = picture.width, h = picture.height;
    // A Surface has a single size, so the picture has to be square.
    Surface out(w);
    out.colour = picture;
    std::vector<float> lum(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const Rgba& p = picture.at(x, y);
            lum[size_t(y) * w + x] = (0.3f * p.r + 0.59f * p.g + 0.11f * p.b) / 255.0f;
        }
    // Box mean done in two passes, along the rows and then down the columns. For radius 16 that is
    // 33 + 33 reads a pixel instead of 33 * 33, with the same result. Both passes wrap, so a
    // tiling picture gets tiling relief; the radius must not exceed the picture's side.
    auto blur = [&](const std::vector<float>& in, int radius) {
        std::vector<float> tmp(in.size()), result(in.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                float sum = 0;
                for (int d = -radius; d <= radius; ++d)
                    sum += in[size_t(y) * w + (x + d + w) % w];
                tmp[size_t(y) * w + x] = sum / (2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                float sum = 0;
                for (int d = -radius; d <= radius; ++d)
                    sum += tmp[size_t((y + d + h) % h) * w + x];
                result[size_t(y) * w + x] = sum / (2 * radius + 1);
            }
        return result;
    };
    // The narrow blur removes single-pixel noise from the relief. Below 32 pixels the wide radius
    // becomes 0, and wide is then the brightness itself.
    const std::vector<float> fine = blur(lum, 1), wide = blur(lum, w / 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const size_t i = size_t(y) * w + x;
            // Even areas have fine equal to wide and sit at height 0.5; a spot 0.1 lighter than
            // its surroundings rises to 0.7. Gloss runs from 0.08 for black to 0.53 for white.
            out.Set(x, y, Clamp01(0.5f + 2.0f * (fine[i] - wide[i])), Clamp01(0.08f + 0.45f * lum[i]));
        }
    return out;
}

// strength multiplies the height difference across two texels, so 0 gives a flat map and larger
// values steeper relief. The same relief drawn at twice the size has about half the difference per
// step and needs twice the strength to look alike.
Image NormalMap(const Surface& surface, float strength)
{
    const int size = surface.size;
    Image image(size, size);
    auto h = [&](int x, int y) { return surface.height[size_t((y + size) % size) * size + (x + size) % size]; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Tangent space: x along u, y along v (down the picture), z out of the surface.
            const float dx = (h(x + 1, y) - h(x - 1, y)) * strength, dy = (h(x, y + 1) - h(x, y - 1)) * strength;
            const float len = std::sqrt(dx * dx + dy * dy + 1);
            image.at(x, y) = ToRgba(0.5f - 0.5f * dx / len, 0.5f - 0.5f * dy / len, 0.5f + 0.5f / len);
        }
    return image;
}

Image GlossMap(const Surface& surface)
{
    Image image(surface.size, surface.size);
    for (int y = 0; y < surface.size; ++y)
        for (int x = 0; x < surface.size; ++x)
        {
            // The gloss layer is stored row by row, like the height, and goes equally into red,
            // green and blue.
            const float g = surface.gloss[size_t(y) * surface.size + x];
            image.at(x, y) = ToRgba(g, g, g);
        }
    return image;
}

Image RailingAlpha(int size)
{
    // A railing of turned balusters between a handrail and a bottom rail: white is wood.
    Image image(size, size);
    const int balusters = 8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = std::fmod(float(x) * balusters / size, 1.0f) - 0.5f, v = float(y) / size;
            const bool rail = v < 0.12f || v > 0.88f;
            // The squared sine swells three times down the height, at v = 1/6, 1/2 and 5/6,
            // between half widths of 0.10 and 0.15 of the spacing. Squaring keeps the baluster
            // from getting thinner than 0.10.
            const float width = 0.10f + 0.05f * std::sin(v * 9.42478f) * std::sin(v * 9.42478f);
            const bool baluster = std::fabs(u) < width;
            const float a = rail || baluster ? 1.0f : 0.0f;
            image.at(x, y) = ToRgba(a, a, a);
        }
    return image;
}

Image BarrelTexture(int size, uint32_t seed)
{
    // Staves round the barrel (u) and two iron hoops near each end (v).
    Image image(size, size);
    const int staves = 12;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int stave = x * staves / size;
            const float within = float(x * staves % size) / size, v = float(y) / size;
            const float grain = TileFbm(x * 4, y / 3, size, 16, seed + stave, 3);
            float k = (0.74f + 0.2f * grain + 0.1f * (Random01(stave, 0, seed) - 0.5f)) * (within < 0.05f ? 0.55f : 1.0f);
            // Distance to the nearest of the four hoop centres. The limit of 0.025 makes each hoop
            // 5% of the height, and hoops replace the wood colour, so the gaps between staves stop
            // at them.
            const float d = std::min({std::fabs(v - 0.1f), std::fabs(v - 0.22f), std::fabs(v - 0.78f), std::fabs(v - 0.9f)});
            if (d < 0.025f)
                image.at(x, y) = Shade({0.20f, 0.19f, 0.18f}, 0.8f + 0.3f * grain);
            else
                image.at(x, y) = Shade({0.50f, 0.34f, 0.20f}, k);
        }
    return image;
}

Image CrateTexture(int size, uint32_t seed)
{
    // Boards nailed inside a frame of battens.
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = float(x) / size, v = float(y) / size;
            const float grain = TileFbm(x / 2, y * 5, size, 16, seed, 3);
            const bool frame = u < 0.1f || u > 0.9f || v < 0.1f || v > 0.9f;
            // Five boards, with a gap at the top of each. The gap at v = 0 falls under the frame,
            // so four remain visible.
            const bool gap = std::fmod(v * 5, 1.0f) < 0.04f;
            float k = 0.75f + 0.22f * grain;
            if (!frame && gap)
                k *= 0.4f;
            image.at(x, y) = Shade(frame ? Tint{0.52f, 0.40f, 0.26f} : Tint{0.66f, 0.54f, 0.36f}, k);
        }
    return image;
}
}
