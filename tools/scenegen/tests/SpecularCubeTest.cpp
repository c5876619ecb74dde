// The specular cube stands on Direct3D's faces with the world's up on the cube's +Y.
#include "SpecularCube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace scenegen;

namespace
{
// A sky that paints each world axis in its own colour: red east (+x), green north (+y), blue up.
void AxisSky(const Vec3& d, float rgba[4])
{
    rgba[0] = std::max(0.0f, d.x);
    rgba[1] = std::max(0.0f, d.y);
    rgba[2] = std::max(0.0f, d.z);
    rgba[3] = 1;
}
}

TEST(SpecularCube, FaceCentresLookAlongTheSwappedWorldAxes)
{
    Image faces[6];
    SpecularCubeFaces(AxisSky, 8, 0, faces);
    // The world axis each face looks along, as the colour channel that dominates its middle:
    // cube +Y is the world's up (the sky), cube +Z the world's north; -1 for the faces that look
    // along a negative axis, which this sky leaves dark.
    const int dominant[6] = {0, -1, 2, -1, 1, -1};
    for (int face = 0; face < 6; ++face)
    {
        const Rgba& got = faces[face].at(4, 4);
        const uint8_t channels[3] = {got.r, got.g, got.b};
        for (int k = 0; k < 3; ++k)
            if (k == dominant[face])
                EXPECT_GT(channels[k], 240) << "face " << face << " channel " << k;
            else
                EXPECT_LT(channels[k], 40) << "face " << face << " channel " << k;
    }
    // The top face's first rows lie toward the cube's -Z: the world's south, not north.
    EXPECT_LT(faces[2].at(4, 0).g, 8);
    EXPECT_GT(faces[2].at(4, 7).g, 100);
    // The north face's first rows are toward the sky.
    EXPECT_GT(faces[4].at(4, 0).b, faces[4].at(4, 7).b);
}

TEST(SpecularCube, WritesSixFacesOf32BitTexelsWithoutMips)
{
    const std::vector<uint8_t> dds = SpecularCubeDds(AxisSky, 16, 2);
    EXPECT_EQ(128u + 6u * 16 * 16 * 4, dds.size());
    EXPECT_EQ(std::string("DDS "), std::string(dds.begin(), dds.begin() + 4));
}
