/*
 * Builds the six faces of a blurred sky cube map by asking a sampler for colours round each
 * texel's direction. SpecularCubeFaces does the geometry and the averaging, and SpecularCubeDds
 * packs its faces, in the same order, into a DDS file.
 */
#include "SpecularCube.h"

#include "Dds.h"

#include <cmath>

namespace scenegen
{
void SpecularCubeFaces(const SkySampler& sky, int size, int blurTaps, Image faces[6])
{
    for (int f = 0; f < 6; ++f)
    {
        faces[f] = Image(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // Texel centres, not corners: with size 4 the columns lie at -0.75, -0.25, 0.25
                // and 0.75.
                const float sc = (x + 0.5f) / size * 2 - 1, tc = (y + 0.5f) / size * 2 - 1;
                // Direct3D's direction of the texel in the cube's own frame (y up)...
                Vec3 c;
                switch (f)
                {
                case 0: c = {1, -tc, -sc}; break;
                case 1: c = {-1, -tc, sc}; break;
                case 2: c = {sc, 1, tc}; break;
                case 3: c = {sc, -1, -tc}; break;
                case 4: c = {sc, -tc, 1}; break;
                default: c = {-sc, -tc, -1}; break;
                }
                // ... and in the world (z up), where the shaders' lookups come from.
                const Vec3 d = Normalize(Vec3(c.x, c.z, c.y));
                // A helper nearly parallel to d would make the cross product vanish, so steep
                // directions use the x axis.
                const Vec3 helper = std::fabs(d.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
                const Vec3 a = Normalize(Cross(d, helper)), b = Cross(d, a);
                float sum[4] = {0, 0, 0, 0};
                int n = 0;
                // blurTaps 2 gives 25 samples, 0 gives one; a negative value would leave n at 0
                // for the division.
                for (int i = -blurTaps; i <= blurTaps; ++i)
                    for (int j = -blurTaps; j <= blurTaps; ++j)
                    {
                        float colour[4];
                        sky(Normalize(d + a * (i * 0.12f) + b * (j * 0.12f)), colour);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += colour[k];
                        ++n;
                    }
                faces[f].at(x, y) = ToRgba(sum[0] / n, sum[1] / n, sum[2] / n, 1);
            }
    }
}

std::vector<uint8_t> SpecularCubeDds(const SkySampler& sky, int size, int blurTaps)
{
    Image faces[6];
    SpecularCubeFaces(sky, size, blurTaps, faces);
    return EncodeCubeDds(faces, DdsPixels::X8R8G8B8);
}
}
