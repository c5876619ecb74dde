/*
 * Builds a lute as one mesh with one picture. SlungLute paints the picture first, then has a
 * single Builder append the bowl, the soundboard, the neck and the pegbox to the same part. Vertex
 * returns the index of the corner it stores and Triangle reads stored positions, so corners must
 * be added before the faces that use them. The uvs pick the dark or the light half of the picture,
 * so its layout and the uv numbers have to change together.
 */
#include "UnitProps.h"

#include <cmath>

namespace scenegen
{
namespace
{
// The staves and the rose are sized in pixels, so another picture size would change their
// proportions on the lute.
const int PICTURE = 64;

struct Builder
{
    MadePart& part;

    uint16_t Vertex(const Vec3& p, const Vec3& n, float u, float v)
    {
        part.positions.push_back(p);
        part.normals.push_back(Normalize(n));
        part.uvs.push_back({u, v});
        // Indices are 16 bits wide, so a part must stay below 65536 vertices; the lute has 99 + 22
        // + 48 = 169.
        return uint16_t(part.positions.size() - 1);
    }
    // The source's front faces wind so that (b - a) x (c - a) points into the solid.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, const Vec3& outward)
    {
        // Callers may give the corners in either order, since `outward` settles the winding; its
        // length does not matter, just its side.
        const Vec3 n = Cross(part.positions[b] - part.positions[a], part.positions[c] - part.positions[a]);
        if (Dot(n, outward) > 0)
            std::swap(b, c);
        part.indices.insert(part.indices.end(), {a, b, c});
    }
    // A box of flat faces: centre, three half-axes; uvs in the wood half of the picture.
    void Box(const Vec3& centre, const Vec3 axes[3])
    {
        for (int a = 0; a < 3; ++a)
            for (const float side : {-1.0f, 1.0f})
            {
                // Each face gets four corners of its own, because shared ones could not carry a
                // flat normal per face.
                const Vec3 n = axes[a] * side;
                const Vec3& u = axes[(a + 1) % 3];
                const Vec3& w = axes[(a + 2) % 3];
                const Vec3 c = centre + n;
                const uint16_t i0 = Vertex(c - u - w, n, 0.05f, 0.1f), i1 = Vertex(c + u - w, n, 0.45f, 0.1f),
                               i2 = Vertex(c + u + w, n, 0.45f, 0.9f), i3 = Vertex(c - u + w, n, 0.05f, 0.9f);
                Triangle(i0, i1, i2, n);
                Triangle(i0, i2, i3, n);
            }
    }
};

// Left half: the bowl's dark ribs and the neck; right half: the spruce soundboard with its rose.
Image LutePicture(Tint wood, uint32_t seed)
{
    Image image(PICTURE, PICTURE);
    for (int y = 0; y < PICTURE; ++y)
        for (int x = 0; x < PICTURE; ++x)
        {
            // Brightness runs from 0.8 to 1. The seed shifts the waves by its remainder mod 7, so
            // seeds 3 and 10 give the same grain.
            const float grain = 0.9f + 0.1f * std::sin(float(y) * 0.9f + float(seed % 7) + std::sin(float(x) * 0.3f) * 2);
            if (x < PICTURE / 2)
            {
                // Ribs of the bowl: light and dark staves.
                const float rib = (x / 4) % 2 ? 1.0f : 0.78f;
                image.at(x, y) = ToRgba(wood.r * rib * grain, wood.g * rib * grain, wood.b * rib * grain);
            }
            else
            {
                const float dx = float(x - PICTURE * 3 / 4), dy = float(y - PICTURE * 3 / 8);
                const float d = std::sqrt(dx * dx + dy * dy);
                // A ring one pixel wide around a checkerboard; adding 8 keeps both numbers
                // positive inside the rose, so the parity alternates evenly across its centre.
                const float rose = d < 5.5f ? (d > 4.5f ? 0.45f : 0.25f + 0.15f * float((int(dx + 8) ^ int(dy + 8)) & 1)) : 1;
                image.at(x, y) = ToRgba(0.86f * rose * grain, 0.72f * rose * grain, 0.48f * rose * grain);
            }
        }
    return image;
}
}

MadePart SlungLute(const std::string& attachPoint, float length, float depth, Tint wood, uint32_t seed)
{
    MadePart part;
    part.attachPoint = attachPoint;
    part.picture = LutePicture(wood, seed);
    Builder b{part};
    // Across the back: the soundboard faces back (+z), the neck points up over one shoulder.
    const Vec3 axis = Normalize({-0.45f, 1, 0}), board{0, 0, 1}, side = Cross(board, axis);
    const Vec3 centre{0.05f, -0.55f, 0.3f};
    // The body's 0.55, the neck's 0.33 and the pegbox's 0.12 add up to the whole length. It must
    // be above zero, as widths are divided by below.
    const float bodyLength = 0.55f * length, width = 0.38f * length;
    const int along = 10, around = 8;
    // Half the width at t, from the tail (0) to the neck (1). The sine's angle stops short of 0
    // and PI, so the ends stay blunt: about 0.36, 0.85 and 0.20 of width / 2 at t = 0, 0.5 and 1.
    auto half = [&](float t) {
        return width / 2 * std::pow(std::sin(PI * (0.05f + 0.9f * t)), 0.6f) * (1.1f - 0.5f * t);
    };
    auto at = [&](float t) { return centre + axis * (bodyLength * (t - 0.45f)); };
    // The bowl.
    std::vector<uint16_t> bowl;
    for (int i = 0; i <= along; ++i)
    {
        const float t = float(i) / along, r = half(t), d = depth * r / (width / 2);
        for (int j = 0; j <= around; ++j)
        {
            const float phi = PI * float(j) / around;
            const Vec3 p = at(t) + side * (r * std::cos(phi)) - board * (d * std::sin(phi));
            // An ellipse's normal divides by the half-axes where its point multiplies by them; the
            // lower bounds prevent a division by zero in a flat bowl.
            const Vec3 n = side * (std::cos(phi) / std::max(r, 1e-3f)) - board * (std::sin(phi) / std::max(d, 1e-3f));
            bowl.push_back(b.Vertex(p, n, 0.05f + 0.4f * float(j) / around, 0.05f + 0.9f * t));
        }
    }
    for (int i = 0; i < along; ++i)
        for (int j = 0; j < around; ++j)
        {
            // Rows hold around + 1 = 9 corners, so i = 1, j = 2 joins corners 11 and 20.
            const uint16_t a = bowl[size_t(i * (around + 1) + j)], c = bowl[size_t((i + 1) * (around + 1) + j)];
            const Vec3 out = part.normals[a];
            b.Triangle(a, uint16_t(a + 1), uint16_t(c + 1), out);
            b.Triangle(a, uint16_t(c + 1), c, out);
        }
    // The soundboard, a strip between the bowl's two rims.
    std::vector<uint16_t> rim;
    for (int i = 0; i <= along; ++i)
    {
        // The rim points are stored again with the board's normal, which keeps the edge to the
        // bowl sharp.
        const float t = float(i) / along, r = half(t);
        for (const float s : {1.0f, -1.0f})
            rim.push_back(b.Vertex(at(t) + side * (r * s), board, 0.75f + 0.24f * s * r / (width / 2), 0.98f - 0.9f * t));
    }
    for (int i = 0; i < along; ++i)
    {
        const uint16_t a = rim[size_t(2 * i)], c = rim[size_t(2 * i + 2)];
        b.Triangle(a, uint16_t(a + 1), uint16_t(c + 1), board);
        b.Triangle(a, uint16_t(c + 1), c, board);
    }
    // The neck and the pegbox, bent back.
    const float neck = 0.33f * length, thick = 0.03f * length;
    const Vec3 neckAxes[3] = {axis * (neck / 2), side * (0.035f * length), board * thick};
    // Lowered by its half thickness, so the neck's face lies flush with the soundboard.
    const Vec3 neckCentre = at(1) + axis * (neck / 2) - board * thick;
    b.Box(neckCentre, neckAxes);
    const Vec3 bent = Normalize(axis * 0.5f - board * 0.85f);
    const float box = 0.12f * length;
    const Vec3 boxAxes[3] = {bent * (box / 2), side * (0.03f * length), Normalize(Cross(side, bent)) * thick};
    b.Box(neckCentre + axis * (neck / 2) + bent * (box / 2), boxAxes);
    return part;
}
}
