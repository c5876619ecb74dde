/*
 * Checks the geometry helpers: rays, angles, spheres, frustums, planes, vertex formats,
 * normalising and triangles against boxes. Most tests walk a table of inputs with answers worked
 * out by hand, often a pair just either side of a limit. The triangle test is also compared with a
 * second, slower method on thousands of generated triangles, for which CSequence supplies the
 * numbers and SeparatingGap the expected answer. ViewAlongX builds the camera for the two tests
 * that need a view.
 */
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Geometry.h>

#include "TestMaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The view and projection of a camera at the eye looking along +x with world +z up (its right is
// world +y): a 90-degree square frustum from 1 to the far plane.
D3DXMATRIX ViewAlongX(const D3DXVECTOR3& eye, float farPlane)
{
    D3DXMATRIX view, projection;
    // Only the direction to this point matters, not its distance of 100.
    const D3DXVECTOR3 at = eye + D3DXVECTOR3(100, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // At 90 degrees and a square aspect the view reaches as far to each side as it is deep: 50
    // ahead of the eye, the sides are 50 away.
    D3DXMatrixPerspectiveFovLH(&projection, PI / 2, 1, 1, farPlane);
    // Vectors are rows that multiply from the left, so the view has to come before the projection.
    return view * projection;
}

// An independent triangle-box test by separating axes (the three box axes, the
// triangle normal and the nine edge-axis cross products) against the cube
// -0.5 to 0.5. Returns the largest gap over all axes: above 0 the triangle is
// apart from the cube, below 0 they overlap.
float SeparatingGap(const D3DXVECTOR3 v[3])
{
    const D3DXVECTOR3 boxAxes[3] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)};
    const D3DXVECTOR3 edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    // Three box axes, one normal and 3 * 3 cross products make 13.
    D3DXVECTOR3 axes[13];
    int count = 0;
    for (const D3DXVECTOR3& axis : boxAxes)
        axes[count++] = axis;
    D3DXVec3Cross(&axes[count++], &edges[0], &edges[1]);
    for (const D3DXVECTOR3& edge : edges)
        for (const D3DXVECTOR3& axis : boxAxes)
            D3DXVec3Cross(&axes[count++], &edge, &axis);

    float gap = -1e30f;
    for (const D3DXVECTOR3& axis : axes)
    {
        const float length = D3DXVec3Length(&axis);
        // An edge parallel to a box axis gives a zero cross product, which names no direction;
        // dividing by its length would spoil the gap. Triangles lying in an axis plane often have
        // such products.
        if (length < 1e-6f)
            continue;
        // With unit axes the gap is a true distance, so one tolerance suits all of them.
        const D3DXVECTOR3 unit = axis / length;
        // Half the cube's extent along the axis. For (0.6, 0.8, 0) it is 0.5 * 1.4 = 0.7.
        const float boxRadius = 0.5f * (std::fabs(unit.x) + std::fabs(unit.y) + std::fabs(unit.z));
        float low = 1e30f, high = -1e30f;
        for (int i = 0; i < 3; ++i)
        {
            const float projection = D3DXVec3Dot(&unit, &v[i]);
            low = std::min(low, projection);
            high = std::max(high, projection);
        }
        // The first term is positive when the triangle lies wholly above the cube on this axis,
        // the second when wholly below. Projections from 0.8 to 1.2 against a radius of 0.5 give
        // max(0.3, -1.7) = 0.3. A single separating axis proves the two apart, so the maximum over
        // all axes decides.
        gap = std::max(gap, std::max(low - boxRadius, -boxRadius - high));
    }
    return gap;
}

// A fixed pseudo-random sequence so that every run tries the same triangles.
class CSequence
{
public:
    // Steps a linear congruential generator, whose unsigned state wraps at 2^32. The upper 24 bits
    // fit a float exactly and, divided by 2^24, give a fraction from 0 to just below 1, which is
    // stretched over low to high. The dropped low bits are the least random ones of such a
    // generator.
    float Next(float low, float high)
    {
        m_nState = m_nState * 1664525u + 1013904223u;
        return low + (high - low) * (m_nState >> 8) / 16777216.0f;
    }

private:
    uint32_t m_nState = 12345;
};
}

TEST(Geometry, RayBoxSlabTest)
{
    const D3DXVECTOR3 minimum(-1, -1, -1), maximum(1, 1, 1);
    const struct
    {
        // The ray starts at its origin and does not extend backwards. For the two corner cases, a
        // ray from y = -3.2 reaches x = -1 at y = 0.8, inside the box, while one from -2.5 gets
        // there at 1.5, already past it.
        D3DXVECTOR3 origin, direction;
        bool hits;
        const char* what;
    } cases[] = {
        {D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(1, 0, 0), true, "straight at the box"},
        {D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(1, 0, 0), false, "box wholly behind the origin"},
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), true, "starts inside"},
        {D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(-1, 2, 3), true, "starts inside, oblique"},
        {D3DXVECTOR3(-5, 2, 0), D3DXVECTOR3(1, 1e-6f, 0), false, "parallel to a face, outside its slab"},
        {D3DXVECTOR3(-5, 0.5f, 0), D3DXVECTOR3(1, 1e-6f, 0), true, "parallel to a face, inside its slab"},
        {D3DXVECTOR3(-5, -5, 0), D3DXVECTOR3(1, 1, 0), true, "through the box diagonally"},
        {D3DXVECTOR3(-5, -3.2f, 0), D3DXVECTOR3(1, 1, 0), true, "clips a corner"},
        {D3DXVECTOR3(-5, -2.5f, 0), D3DXVECTOR3(1, 1, 0), false, "passes beside a corner"},
        {D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(-1, 0, 0), false, "points away"},
        {D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(0, -1, 0), true, "from above"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hits, RayIntersectsBox(c.origin, c.direction, minimum, maximum)) << c.what;
}

TEST(Geometry, SlabStepNarrowsTheInterval)
{
    // The interval is both input and output: each call cuts down what the one before left, so the
    // three calls depend on their order.
    float tMin = -10, tMax = 10;
    // Starting at -3 with a step of 2, the ray enters at (-1 + 3) / 2 = 1 and leaves at (1 + 3) /
    // 2 = 2.
    EXPECT_TRUE(RayIntersectsSlab(-3, 2, -1, 1, tMin, tMax));
    EXPECT_FLOAT_EQ(1, tMin);
    EXPECT_FLOAT_EQ(2, tMax);
    // A parallel ray inside the slab leaves the interval alone.
    EXPECT_TRUE(RayIntersectsSlab(0.5f, 0, -1, 1, tMin, tMax));
    EXPECT_FLOAT_EQ(1, tMin);
    EXPECT_FLOAT_EQ(2, tMax);
    // A slab between 5 and 6 along the ray does not overlap [1, 2].
    EXPECT_FALSE(RayIntersectsSlab(-7, 1, -2, -1, tMin, tMax));
}

TEST(Geometry, DirectionToYawPitch)
{
    const float r = std::sqrt(0.5f);
    const struct
    {
        D3DXVECTOR3 direction;
        // Yaw turns from +x towards +y, and pitch is positive downwards, so straight up is -PI /
        // 2. Yaw is not folded into -PI to PI: (-r, -r, 0) gives 225 degrees, not -135.
        float yaw, pitch;
    } cases[] = {
        {D3DXVECTOR3(1, 0, 0), 0, 0},
        {D3DXVECTOR3(0, 0, 1), 0, -PI / 2},
        {D3DXVECTOR3(-1, 0, 0), 3.1415927f, 0},
        {D3DXVECTOR3(0, -1, 0), -PI / 2, 0},
        {D3DXVECTOR3(0, 1, 0), PI / 2, 0},
        {D3DXVECTOR3(r, r, 0), PI / 4, 0},
        {D3DXVECTOR3(-r, -r, 0), 5 * PI / 4, 0},
        {D3DXVECTOR3(0, r, -r), PI / 2, PI / 4},
        {D3DXVECTOR3(0, 0, 2), 0, 0},  // not normalised: the pitch is not a number
        {D3DXVECTOR3(0, 0, 0), 0, 0},
    };
    for (const auto& c : cases)
    {
        // Start values that no case expects, so an output left unwritten shows up, even for the
        // zero vector.
        float yaw = 99, pitch = 99;
        DirectionToYawPitch(c.direction, &yaw, &pitch);
        EXPECT_NEAR(c.yaw, yaw, 1e-6f) << c.direction.x << ", " << c.direction.y << ", " << c.direction.z;
        EXPECT_NEAR(c.pitch, pitch, 1e-6f) << c.direction.x << ", " << c.direction.y << ", " << c.direction.z;
    }
    // Either output may be null when the caller wants only the other.
    float yaw = 99;
    DirectionToYawPitch(D3DXVECTOR3(0, 1, 0), &yaw, nullptr);
    EXPECT_NEAR(PI / 2, yaw, 1e-6f);
    float pitch = 99;
    DirectionToYawPitch(D3DXVECTOR3(0, 0, -1), nullptr, &pitch);
    EXPECT_NEAR(PI / 2, pitch, 1e-6f);
}

TEST(Geometry, YawPitchToDirectionInvertsDirectionToYawPitch)
{
    D3DXVECTOR3 out;
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), *YawPitchToDirection(&out, 0, 0), 1e-6f);
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), *YawPitchToDirection(&out, PI / 2, 0), 1e-6f);
    // Straight down the yaw has no influence, as the horizontal part shrinks to nothing; 0.7 is
    // arbitrary.
    ExpectVectorNear(D3DXVECTOR3(0, 0, -1), *YawPitchToDirection(&out, 0.7f, PI / 2), 1e-6f);

    const D3DXVECTOR3 directions[] = {D3DXVECTOR3(0.3f, -0.5f, 0.2f), D3DXVECTOR3(-2, 1, -1), D3DXVECTOR3(-1, -3, 0.5f)};
    // Taken by value, because the loop normalises its copy in place.
    for (D3DXVECTOR3 direction : directions)
    {
        // The way back yields a unit vector, and the pitch needs one on the way there, so only
        // unit directions can survive the round trip.
        D3DXVec3Normalize(&direction, &direction);
        float yaw, pitch;
        DirectionToYawPitch(direction, &yaw, &pitch);
        EXPECT_EQ(&out, YawPitchToDirection(&out, yaw, pitch));
        ExpectVectorNear(direction, out, 1e-5f);
    }
}

TEST(Geometry, LerpAngleTakesTheShorterWayRound)
{
    const struct
    {
        // From 3 to -3 the plain difference is -6, more than half a turn, so the way goes up by 2
        // PI - 6 = 0.283 instead; half of that ends at 3.142. From 0 to 3 is just under half a
        // turn and stays direct.
        float from, to, fraction, expected;
    } cases[] = {
        {0, 1, 0.5f, 0.5f},
        {1, 0, 0.25f, 0.75f},
        {3, -3, 0.5f, 3 + (6.2831855f - 6) / 2},
        {-3, 3, 0.5f, -3 - (6.2831855f - 6) / 2},
        {6, 0.5f, 1, 6 + (6.2831855f - 5.5f)},  // the result is not wrapped
        {0, 3, 1, 3},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, LerpAngle(c.from, c.to, c.fraction), 1e-5f) << c.from << " -> " << c.to;
}

TEST(Geometry, InterpolateDirectionBlendsYawAndPitch)
{
    D3DXVECTOR3 out;
    const float r = std::sqrt(0.5f);
    EXPECT_EQ(&out, InterpolateDirection(&out, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 2, 0), 0.5f));
    ExpectVectorNear(D3DXVECTOR3(r, r, 0), out, 1e-5f);
    // From 170 to 190 degrees of yaw the way round passes 180.
    const float a = 170 * PI / 180;
    InterpolateDirection(&out, D3DXVECTOR3(std::cos(a), std::sin(a), 0), D3DXVECTOR3(std::cos(a), -std::sin(a), 0),
                         0.5f);
    ExpectVectorNear(D3DXVECTOR3(-1, 0, 0), out, 1e-5f);
    // The inputs need not have unit length: this one has length 3 and still counts as straight
    // down. Halfway between pitch 0 and PI / 2 lies 45 degrees down.
    InterpolateDirection(&out, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -3), 0.5f);
    ExpectVectorNear(D3DXVECTOR3(r, 0, -r), out, 1e-5f);
}

TEST(Geometry, SphereIntersectsBox)
{
    const D3DXVECTOR3 minimum(0, 0, 0), maximum(2, 2, 2);
    const struct
    {
        // What counts is the distance from the centre to the nearest point of the box. For (-1, 1,
        // 3) that point is (0, 1, 2), at sqrt(2) = 1.414, so a radius of 1.42 touches and 1.41
        // does not. Exact contact counts as touching.
        D3DXVECTOR3 centre;
        float radius;
        bool touches;
    } cases[] = {
        {D3DXVECTOR3(1, 1, 1), 0.1f, true},
        {D3DXVECTOR3(3, 1, 1), 1, true},  // touching a face exactly
        {D3DXVECTOR3(3, 1, 1), 0.99f, false},
        {D3DXVECTOR3(3, 3, 3), 1.74f, true},  // corner at distance sqrt(3)
        {D3DXVECTOR3(3, 3, 3), 1.73f, false},
        {D3DXVECTOR3(-1, 1, 3), 1.42f, true},
        {D3DXVECTOR3(-1, 1, 3), 1.41f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.touches, SphereIntersectsBox(minimum, maximum, c.radius, c.centre))
            << c.centre.x << ", " << c.centre.y << ", " << c.centre.z << " r " << c.radius;
}

TEST(Geometry, SphereIntersectsOrientedBox)
{
    const D3DXVECTOR3 minimum(-1, -1, -1), maximum(1, 1, 1);
    // Scaled by 2 and moved to (10, 0, 0): the box spans x 8 to 12.
    D3DXMATRIX scale, rotate, move, boxToWorld;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationZ(&rotate, PI / 2);
    D3DXMatrixTranslation(&move, 10, 0, 0);
    // The order is scale, turn, move. Moving first would scale and swing the offset too and carry
    // the box to (0, 20, 0).
    boxToWorld = scale * rotate * move;
    // The centre is 1.5 from the face at x = 12. In the box's own space that is only 0.75, so a
    // radius of 1 left unscaled there would wrongly touch.
    EXPECT_FALSE(SphereIntersectsOrientedBox(minimum, maximum, 1, boxToWorld, D3DXVECTOR3(13.5f, 0, 0)));
    EXPECT_TRUE(SphereIntersectsOrientedBox(minimum, maximum, 1.6f, boxToWorld, D3DXVECTOR3(13.5f, 0, 0)));

    // Turned by 45 degrees its corner reaches x = sqrt(2), which an unturned box would not.
    D3DXMatrixRotationZ(&rotate, PI / 4);
    // The corner at 1.414 is 0.586 from the centre, between the two radii tried. The unturned box
    // ends at x = 1, a full 1 away.
    EXPECT_TRUE(SphereIntersectsOrientedBox(minimum, maximum, 0.6f, rotate, D3DXVECTOR3(2, 0, 0)));
    EXPECT_FALSE(SphereIntersectsOrientedBox(minimum, maximum, 0.55f, rotate, D3DXVECTOR3(2, 0, 0)));
    EXPECT_FALSE(SphereIntersectsBox(minimum, maximum, 0.6f, D3DXVECTOR3(2, 0, 0)));
}

TEST(Geometry, SphereAgainstABoxWithoutInverseIsNotRuledOut)
{
    D3DXMATRIX flat;
    // A zero scale makes the matrix singular, so the sphere cannot be taken into the box's space.
    // The answer is then true, however far away the sphere is.
    D3DXMatrixScaling(&flat, 1, 1, 0);
    EXPECT_TRUE(SphereIntersectsOrientedBox(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), 1, flat,
                                            D3DXVECTOR3(100, 100, 100)));
}

TEST(Geometry, FrustumPlanesOfAViewProjection)
{
    // Looking along +x from (100, 0, 0): a 90-degree frustum from 1 to 100.
    const D3DXMATRIX viewProjection = ViewAlongX(D3DXVECTOR3(100, 0, 0), 100);
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, viewProjection);

    // The order is that of the planes in the array. NONE is 6, which equals no plane index, so
    // such a point must be inside all six.
    enum { LEFT, RIGHT, TOP, BOTTOM, NEAR_PLANE, FAR_PLANE, NONE };
    // The camera's right is world +y, its up world +z.
    const struct
    {
        // Each outside point violates just one plane. At x = 150 the depth is 50, so the side
        // planes stand at 50: 60 is out, 40 and 30 are in. A point at 100.5 is only 0.5 deep,
        // short of the near plane at 1.
        D3DXVECTOR3 point;
        int outsideOf;
    } cases[] = {
        {D3DXVECTOR3(150, 0, 0), NONE},
        {D3DXVECTOR3(150, 40, 30), NONE},
        {D3DXVECTOR3(100.5f, 0, 0), NEAR_PLANE},
        {D3DXVECTOR3(250, 0, 0), FAR_PLANE},
        {D3DXVECTOR3(150, 60, 0), RIGHT},
        {D3DXVECTOR3(150, -60, 0), LEFT},
        {D3DXVECTOR3(150, 0, 60), TOP},
        {D3DXVECTOR3(150, 0, -60), BOTTOM},
    };
    // Every point is tried on all six planes, so two planes swapped or a normal facing outwards
    // would be noticed.
    for (const auto& c : cases)
        for (int plane = 0; plane < 6; ++plane)
            EXPECT_EQ(plane == c.outsideOf, PlaneDistance(planes[plane], c.point) < 0)
                << "point " << c.point.x << ", " << c.point.y << ", " << c.point.z << " plane " << plane;
}

TEST(Geometry, VisibleBoxBoundsCutTheBoxToTheView)
{
    // Looking along +x from (0, 0, 10): a 90-degree frustum from 1 to 10000 with the camera's right
    // world +y and its up world +z, so a point (x, y, z) in front lands at y / x, (z - 10) / x.
    const D3DXMATRIX toClip = ViewAlongX(D3DXVECTOR3(0, 0, 10), 10000);
    const struct
    {
        const char* what;
        D3DXVECTOR3 minimum, maximum;
        bool visible;
        // Screen coordinates from -1 to 1. The first box gives y / x = 10 / 100 = 0.1; the box on
        // the right runs from 50 / 100 = 0.5 to 3, cut to 1. The sea lies at -10 / x, which
        // reaches the bottom edge at x = 10 and -0.002 at x = 5000. The box off to the left comes
        // no nearer than -300 / 200 = -1.5.
        float left, bottom, right, top;
    } cases[] = {
        {"a box in the middle", D3DXVECTOR3(100, -10, 0), D3DXVECTOR3(100, 10, 20), true, -0.1f, -0.1f, 0.1f, 0.1f},
        {"its far face is nearer the middle", D3DXVECTOR3(100, -10, 0), D3DXVECTOR3(200, 10, 20), true, -0.1f, -0.1f,
         0.1f, 0.1f},
        {"a box wholly behind the eye", D3DXVECTOR3(-200, -10, 0), D3DXVECTOR3(-100, 10, 20), false, 0, 0, 0, 0},
        {"a box off to the left", D3DXVECTOR3(100, -500, 0), D3DXVECTOR3(200, -300, 20), false, 0, 0, 0, 0},
        {"a box beyond the far plane", D3DXVECTOR3(20000, -10, 0), D3DXVECTOR3(20100, 10, 20), false, 0, 0, 0, 0},
        // The sea round the eye: from just below the eye's feet to near the horizon, the whole width.
        // Its corners are all out of view and its edges meet the sides far away: only the cut at the
        // near plane finds the bottom of the screen.
        {"a flat sea under the eye", D3DXVECTOR3(-5000, -5000, 0), D3DXVECTOR3(5000, 5000, 0), true, -1, -1, 1,
         -10.0f / 5000},
        {"half a box to the right", D3DXVECTOR3(100, 50, 0), D3DXVECTOR3(100, 300, 20), true, 0.5f, -0.1f, 1, 0.1f},
    };
    for (const auto& c : cases)
    {
        // A value no case expects, which shows below that a hidden box leaves the bounds alone.
        float bounds[4] = {7, 7, 7, 7};
        ASSERT_EQ(c.visible, GetVisibleBoxBounds(c.minimum, c.maximum, toClip, bounds)) << c.what;
        if (!c.visible)
        {
            EXPECT_EQ(7, bounds[0]) << c.what << ": nothing written";
            continue;
        }
        EXPECT_NEAR(c.left, bounds[0], 1e-4f) << c.what;
        EXPECT_NEAR(c.bottom, bounds[1], 1e-4f) << c.what;
        EXPECT_NEAR(c.right, bounds[2], 1e-4f) << c.what;
        EXPECT_NEAR(c.top, bounds[3], 1e-4f) << c.what;
    }
}

TEST(Geometry, PlaneDistanceIsTheSignedPlaneFunction)
{
    // The normal (1, 2, 3) is not of unit length and the result, 15, is not divided by it; it is a
    // distance only for normalised planes.
    EXPECT_FLOAT_EQ(1 * 2 + 2 * 3 + 3 * 4 - 5, PlaneDistance(D3DXPLANE(1, 2, 3, -5), D3DXVECTOR3(2, 3, 4)));
}

TEST(Geometry, DecodeFvfSizes)
{
    const struct
    {
        DWORD fvf;
        // Fields in order: normal present and its offset, diffuse present and its offset, texture
        // set count and offset. Offsets add up in bytes: position 12, normal 12, each colour 4, so
        // with all of them the textures start at 12 + 12 + 4 + 4 = 32. An absent part still
        // reports the offset it would have had.
        TFvfSizes expected;
    } cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {1, 12, 0, 24, 1, 24}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, {0, 12, 1, 12, 1, 16}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},  // no textures: the colour stays unreported
        {D3DFVF_XYZ, {0, 12, 0, 12, 0, 12}},
        {D3DFVF_XYZ | D3DFVF_NORMAL, {1, 12, 0, 24, 0, 24}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, {1, 12, 1, 24, 2, 32}},
        {D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX3, {0, 12, 0, 12, 3, 16}},
    };
    for (const auto& c : cases)
    {
        TFvfSizes sizes;
        // Filled with junk first, so that a field the function forgets to write cannot pass as
        // zero.
        std::memset(&sizes, 0xcd, sizeof(sizes));
        EXPECT_EQ(&sizes, DecodeFvfSizes(&sizes, c.fvf));
        const BYTE expected[6] = {c.expected.bHasNormal, c.expected.uNormalOffset, c.expected.bHasDiffuse,
                                  c.expected.uDiffuseOffset, c.expected.uTexCoordSetCount, c.expected.uTexCoordOffset};
        const BYTE actual[6] = {sizes.bHasNormal, sizes.uNormalOffset, sizes.bHasDiffuse,
                                sizes.uDiffuseOffset, sizes.uTexCoordSetCount, sizes.uTexCoordOffset};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(expected[i], actual[i]) << "format 0x" << std::hex << c.fvf << " field " << i;
    }
    // Six fields of one byte each, without padding.
    EXPECT_EQ(6u, sizeof(TFvfSizes));
}

TEST(Geometry, NormalizeVector3LeavesShortVectorsAlone)
{
    D3DXVECTOR3 out(7, 8, 9);
    EXPECT_EQ(&out, NormalizeVector3(&out, D3DXVECTOR3(3, 0, 4)));
    ExpectVectorNear(D3DXVECTOR3(0.6f, 0, 0.8f), out, 1e-7f);
    // Reset to values that no normalising gives. For a vector too short to have a usable direction
    // the output is not written at all, neither zeroed nor copied, so a caller must set it
    // beforehand.
    out = D3DXVECTOR3(7, 8, 9);
    NormalizeVector3(&out, D3DXVECTOR3(0, 0, 0));
    ExpectVectorNear(D3DXVECTOR3(7, 8, 9), out, 0);
    NormalizeVector3(&out, D3DXVECTOR3(1e-8f, 0, 0));
    ExpectVectorNear(D3DXVECTOR3(7, 8, 9), out, 0);
    // The output may be the input.
    D3DXVECTOR3 inPlace(0, -2, 0);
    NormalizeVector3(&inPlace, inPlace);
    ExpectVectorNear(D3DXVECTOR3(0, -1, 0), inPlace, 1e-7f);
}

TEST(Geometry, NormalizeVector3FastIsCloseToUnitLength)
{
    // Lengths from about 0.002 to 2256, as an approximation may hold at one scale and drift at
    // another.
    const D3DXVECTOR3 vectors[] = {D3DXVECTOR3(3, 0, 4), D3DXVECTOR3(-0.001f, 0.002f, 0.0005f),
                                   D3DXVECTOR3(1000, -2000, 300), D3DXVECTOR3(1, 1, 1)};
    for (const D3DXVECTOR3& vector : vectors)
    {
        D3DXVECTOR3 fast = vector;
        NormalizeVector3Fast(fast);
        D3DXVECTOR3 exact;
        D3DXVec3Normalize(&exact, &vector);
        // The tolerance is far wider than the 1e-7 of the exact version: the fast one trades
        // accuracy for speed.
        ExpectVectorNear(exact, fast, 2e-3f);
    }
}

TEST(Geometry, TriangleAgainstUnitCubeCases)
{
    const struct
    {
        D3DXVECTOR3 p, q, r;
        // 0 means touching and 1 apart, the reverse of what a bool would suggest. The last three
        // rows aim at the cut-off edges and corners: x + y is 1.1 where the cube reaches 1; x + y
        // + z is 1.7 where it reaches 1.5; and 1.3 passes under the corner, so that triangle cuts
        // the cube although all its vertices are outside.
        int expected;
        const char* what;
    } cases[] = {
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5), D3DXVECTOR3(5, 0, 5), 0, "a vertex inside"},
        {D3DXVECTOR3(0.51f, -3, -3), D3DXVECTOR3(0.51f, 3, -3), D3DXVECTOR3(0.51f, 0, 3), 1, "just outside one face"},
        {D3DXVECTOR3(0.49f, -3, -3), D3DXVECTOR3(0.49f, 3, -3), D3DXVECTOR3(0.49f, 0, 3), 0, "just inside one face"},
        {D3DXVECTOR3(-10, -10, 0), D3DXVECTOR3(20, -10, 0), D3DXVECTOR3(-10, 20, 0), 0,
         "large, around the cube: only the diagonals find it"},
        {D3DXVECTOR3(-10, -10, 0.2f), D3DXVECTOR3(20, -10, -0.3f), D3DXVECTOR3(-10, 20, 0.1f), 0,
         "large and tilted, around the cube"},
        {D3DXVECTOR3(-2, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 5, 5), 0, "an edge through the cube"},
        {D3DXVECTOR3(0.8f, 0.3f, 0), D3DXVECTOR3(0.3f, 0.8f, 0), D3DXVECTOR3(0.55f, 0.55f, 0.2f), 1,
         "beyond an edge plane"},
        {D3DXVECTOR3(0.9f, 0.4f, 0.4f), D3DXVECTOR3(0.4f, 0.9f, 0.4f), D3DXVECTOR3(0.4f, 0.4f, 0.9f), 1,
         "beyond a corner plane"},
        {D3DXVECTOR3(0.7f, 0.3f, 0.3f), D3DXVECTOR3(0.3f, 0.7f, 0.3f), D3DXVECTOR3(0.3f, 0.3f, 0.7f), 0,
         "cuts a corner off"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, TriangleIntersectsUnitCube(c.p, c.q, c.r)) << c.what;
        // The answer must not depend on which vertex comes first.
        EXPECT_EQ(c.expected, TriangleIntersectsUnitCube(c.r, c.p, c.q)) << c.what << " (vertices turned)";
    }
}

TEST(Geometry, TriangleAgainstUnitCubeAgreesWithSeparatingAxes)
{
    CSequence random;
    int touching = 0, apart = 0;
    for (int i = 0; i < 20000; ++i)
    {
        D3DXVECTOR3 v[3];
        // Centres close to the cube and sizes from 0.2 to 4 mix small triangles, inside or beside
        // it, with large ones that surround it.
        const D3DXVECTOR3 centre(random.Next(-1.5f, 1.5f), random.Next(-1.5f, 1.5f), random.Next(-1.5f, 1.5f));
        const float size = random.Next(0.2f, 4);
        for (D3DXVECTOR3& vertex : v)
            vertex = centre + D3DXVECTOR3(random.Next(-size, size), random.Next(-size, size), random.Next(-size, size));
        // Every other triangle lies in an axis plane, as floors and walls do.
        if (i % 2 == 1)
        {
            // Odd i gives 0, 1, 2, 0 and so on, so the flat triangles take the x, y and z planes
            // in turn.
            const int axis = (i / 2) % 3;
            // Gives all three vertices the centre's coordinate on that axis, which flattens the
            // triangle into the plane.
            for (D3DXVECTOR3& vertex : v)
                (axis == 0 ? vertex.x : axis == 1 ? vertex.y : vertex.z) = (axis == 0 ? centre.x : axis == 1 ? centre.y : centre.z);
        }
        const float gap = SeparatingGap(v);
        // Too close to the cube's surface to call either way.
        if (std::fabs(gap) < 1e-3f)
            continue;
        // Translated to the convention of the tested function: a positive gap is apart, hence 1.
        const int expected = gap > 0 ? 1 : 0;
        (expected == 0 ? touching : apart)++;
        // Stops at the first disagreement and prints the vertices, enough to repeat the case on
        // its own.
        ASSERT_EQ(expected, TriangleIntersectsUnitCube(v[0], v[1], v[2]))
            << "triangle " << i << ": (" << v[0].x << ", " << v[0].y << ", " << v[0].z << ") (" << v[1].x << ", "
            << v[1].y << ", " << v[1].z << ") (" << v[2].x << ", " << v[2].y << ", " << v[2].z << ")";
    }
    // Both answers must have been exercised often.
    EXPECT_GT(touching, 2000);
    // Without these counts the loop could pass while nearly all its triangles fell on one side.
    EXPECT_GT(apart, 2000);
}

TEST(Geometry, TriangleAgainstBoxMapsTheBoxOntoTheUnitCube)
{
    // The box has its centre at (2, 0, 12) and sizes 2, 2 and 4, and each axis must be divided by
    // its own size. x = 3.1 maps to 1.1 / 2 = 0.55, outside 0.5, and 2.9 to 0.45, inside. For 3.6
    // the result is 0.8, but dividing by the 4 of z would give 0.4 and a false hit.
    const D3DXVECTOR3 minimum(1, -1, 10), maximum(3, 1, 14);
    // True means touching here, unlike the 0 of the unit-cube function.
    EXPECT_TRUE(TriangleIntersectsBox(minimum, maximum, D3DXVECTOR3(2, 0, 12), D3DXVECTOR3(50, 0, 0),
                                      D3DXVECTOR3(0, 50, 0)));
    EXPECT_FALSE(TriangleIntersectsBox(minimum, maximum, D3DXVECTOR3(3.1f, -5, 0), D3DXVECTOR3(3.1f, 5, 0),
                                       D3DXVECTOR3(3.1f, 0, 30)));
    EXPECT_TRUE(TriangleIntersectsBox(minimum, maximum, D3DXVECTOR3(2.9f, -5, 0), D3DXVECTOR3(2.9f, 5, 0),
                                      D3DXVECTOR3(2.9f, 0, 30)));
    // Inside in y and z but 0.6 beyond the box in x: a unit-cube test would be fooled by the 4-unit depth.
    EXPECT_FALSE(TriangleIntersectsBox(minimum, maximum, D3DXVECTOR3(3.6f, -0.5f, 11), D3DXVECTOR3(3.6f, 0.5f, 11),
                                       D3DXVECTOR3(3.6f, 0, 13)));
}

TEST(Geometry, IsNearZero)
{
    const struct
    {
        // The limit of 1e-5 is itself excluded, on both sides of zero.
        float value;
        bool nearZero;
    } cases[] = {{0, true}, {9.9e-6f, true}, {-9.9e-6f, true}, {1e-5f, false}, {-1e-5f, false}, {0.5f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.nearZero, IsNearZero(c.value)) << c.value;
}
