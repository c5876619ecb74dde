/*
 * Checks a path class that turns control points into a chain of Bezier pieces and resamples that
 * chain into a spline walked by distance. The tests feed points in with AddPoint and then ask on
 * one of two scales: GetBezierPoint takes the chain's own parameter, from 0 to GetTotalLength,
 * while GetPosition takes distance along the resampled spline, from 0 to GetLength. GetPosition
 * and GetLength build that spline on demand, and a later AddPoint makes the build stale. The
 * helpers at the top give independent curve values, and the fixture counts messages in the global
 * log.
 */
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SplinePath.h>

#include "RecordingLineSink.h"
#include "TestMaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // D3DXVec3Length takes a pointer, so the difference needs a named variable.
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

// The cubic Bezier point, written out independently of the path.
D3DXVECTOR3 Bezier(const D3DXVECTOR3& b0, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2, const D3DXVECTOR3& b3,
                   float u)
{
    // The four weights add up to (v + u) cubed, which is 1, so the result is a weighted mean of
    // the points: b0 at u = 0 and b3 at u = 1.
    const float v = 1 - u;
    return b0 * (v * v * v) + b1 * (3 * u * v * v) + b2 * (3 * u * u * v) + b3 * (u * u * u);
}

// The length of the path's Bezier chain, measured finely along GetBezierPoint.
float ChainLength(CSplinePath& path)
{
    const int steps = 20000;
    float length = 0;
    D3DXVECTOR3 previous, point;
    path.GetBezierPoint(0, &previous);
    for (int i = 1; i <= steps; ++i)
    {
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed lookup is
        // recorded and the loop goes on. Multiplying before dividing brings the last step to the
        // total length, up to rounding.
        EXPECT_TRUE(path.GetBezierPoint(path.GetTotalLength() * i / steps, &point));
        length += Distance(previous, point);
        previous = point;
    }
    return length;
}

// The first four points make one piece, five make two and six make three. The bends are uneven and
// leave the z = 0 plane, so errors in spacing or in a single axis show up.
const D3DXVECTOR3 S_CURVE[] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(40, 0, 0), D3DXVECTOR3(40, 40, 0),
                               D3DXVECTOR3(80, 40, 10), D3DXVECTOR3(80, 90, 10), D3DXVECTOR3(20, 120, 0)};

class SplinePathTest : public ::testing::Test
{
protected:
    // The search resumes one character after each match, so a message logged twice in a row counts
    // twice.
    size_t CountLogged(const std::string& text) const
    {
        const std::string log = g_Log.GetText().substr(m_nLogStart);
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // GoogleTest makes a new fixture object for each test, so this start position is taken afresh
    // and messages from earlier tests are not counted.
    size_t m_nLogStart = g_Log.GetText().size();
};
}

TEST_F(SplinePathTest, FourPointsMakeOneBezierPiece)
{
    CSplinePath path;
    for (int i = 0; i < 4; ++i)
        path.AddPoint(S_CURVE[i]);
    ASSERT_EQ(1u, path.m_BezierPieces.size());
    const CSplinePath::TBezierPiece& piece = path.m_BezierPieces[0];
    EXPECT_EQ(0, piece.m_fT0);
    // The piece's parameter range is its own length summed from chords, so with a single piece the
    // range ends at the total.
    EXPECT_EQ(path.GetTotalLength(), piece.m_fT1);
    // 20 chords fall a little short of the curve's length.
    EXPECT_NEAR(ChainLength(path), path.GetTotalLength(), ChainLength(path) * 0.005f);

    D3DXVECTOR3 point;
    ASSERT_TRUE(path.GetBezierPoint(0, &point));
    ExpectVectorNear(S_CURVE[0], point, 1e-5f);
    ASSERT_TRUE(path.GetBezierPoint(path.GetTotalLength(), &point));
    ExpectVectorNear(S_CURVE[3], point, 1e-4f);
    ASSERT_TRUE(path.GetBezierPoint(path.GetTotalLength() / 2, &point));
    // Half of the parameter range is u = 1/2, where the weights are 1/8, 3/8, 3/8 and 1/8. For
    // these points that gives (40, 20, 1.25).
    ExpectVectorNear((S_CURVE[0] + 3 * S_CURVE[1] + 3 * S_CURVE[2] + S_CURVE[3]) / 8, point, 1e-4f);
    // The direction looks ahead along the curve.
    D3DXVECTOR3 ahead = Bezier(S_CURVE[0], S_CURVE[1], S_CURVE[2], S_CURVE[3], 0.51f) - point;
    D3DXVec3Normalize(&ahead, &ahead);
    // GetDirection belongs to the latest lookup, so no other lookup may come between the one at
    // the middle and this check.
    ExpectVectorNear(ahead, path.GetDirection(), 1e-3f);
}

TEST_F(SplinePathTest, FewerThanFourPointsHaveNoPieces)
{
    CSplinePath path;
    for (int i = 0; i < 3; ++i)
    {
        path.AddPoint(S_CURVE[i]);
        EXPECT_TRUE(path.m_BezierPieces.empty());
        EXPECT_EQ(0, path.GetTotalLength());
    }
    D3DXVECTOR3 point(7, 7, 7);
    // With no piece to look in, even parameter 0 fails, although it equals the total length. The
    // sevens are a marker which shows that a failed lookup leaves the output alone.
    EXPECT_FALSE(path.GetBezierPoint(0, &point));
    EXPECT_FALSE(path.GetPosition(0, &point));
    ExpectVectorNear(D3DXVECTOR3(7, 7, 7), point, 0);
    EXPECT_EQ(0, path.GetLength());
    // Only the last control point made it into the uniform spline.
    ASSERT_EQ(1u, path.m_UniformSpline.GetPointCount());
    ExpectVectorNear(S_CURVE[2], path.m_UniformSpline.m_Points[0].m_vPosition, 0);
    // GetPosition and GetLength each query a spline of one point, and each query logs the message
    // once.
    EXPECT_EQ(2u, CountLogged("Error: spline must have more than one point!\n"));
}

TEST_F(SplinePathTest, NoControlPointsFailsCleanly)
{
    CSplinePath path;
    path.BuildUniform();
    EXPECT_EQ(1u, CountLogged("Error: spline path has no control points!\n"));
    // The path counts as built although it had nothing to build from, so the queries below do not
    // try again.
    EXPECT_TRUE(path.m_bBuilt);
    EXPECT_EQ(0u, path.m_UniformSpline.GetPointCount());
    D3DXVECTOR3 point(7, 7, 7);
    EXPECT_FALSE(path.GetPosition(0, &point));
    ExpectVectorNear(D3DXVECTOR3(7, 7, 7), point, 0);
    EXPECT_EQ(0, path.GetLength());
    CRecordingLineSink sink;
    path.DebugDraw(sink, D3DXCOLOR(0, 0, 255, 255));
    EXPECT_TRUE(sink.m_Lines.empty());
    EXPECT_TRUE(sink.m_Cubes.empty());

    // Building on demand from an empty path logs the same way.
    CSplinePath lazy;
    EXPECT_FALSE(lazy.GetPosition(1, &point));
    // One message comes from the explicit build and one from this lazy path. A total of 2 also
    // proves that the queries on the first path added none.
    EXPECT_EQ(2u, CountLogged("Error: spline path has no control points!\n"));
}

TEST_F(SplinePathTest, AFifthPointMovesTheEndAndKeepsTheFirstHalf)
{
    CSplinePath four;
    CSplinePath five;
    for (int i = 0; i < 4; ++i)
    {
        four.AddPoint(S_CURVE[i]);
        five.AddPoint(S_CURVE[i]);
    }
    five.AddPoint(S_CURVE[4]);
    ASSERT_EQ(2u, five.m_BezierPieces.size());
    // The fifth point cuts the four-point curve at its middle, u = 1/2. The first half stays as
    // piece 0, and a new piece from there to the fifth point replaces the second half.
    const float middle = four.GetTotalLength() / 2;
    EXPECT_FLOAT_EQ(middle, five.m_BezierPieces[1].m_fT0);
    EXPECT_FLOAT_EQ(five.m_BezierPieces[1].m_fT1, five.GetTotalLength());

    D3DXVECTOR3 end;
    ASSERT_TRUE(five.GetBezierPoint(five.GetTotalLength(), &end));
    ExpectVectorNear(S_CURVE[4], end, 1e-3f);
    // The kept half is compared with tolerance 0: adding a point must not move the part of the
    // curve before the joint at all.
    for (float s = 0; s < middle; s += middle / 16)
    {
        D3DXVECTOR3 before, after;
        ASSERT_TRUE(four.GetBezierPoint(s, &before));
        ASSERT_TRUE(five.GetBezierPoint(s, &after));
        ExpectVectorNear(before, after, 0);
    }

    // The joint has the same tangent on both sides and no jump.
    D3DXVECTOR3 justBefore, atJoint;
    ASSERT_TRUE(five.GetBezierPoint(middle - 0.01f, &justBefore));
    // Copied now, because the next lookup changes the path's direction.
    const D3DXVECTOR3 directionBefore = five.GetDirection();
    ASSERT_TRUE(five.GetBezierPoint(middle, &atJoint));
    EXPECT_LT(Distance(justBefore, atJoint), 0.1f);
    // A dot product of 0.999 between unit vectors allows a turn of about 2.6 degrees, enough for
    // the bend over the last 0.01 before the joint but not for a corner.
    EXPECT_GT(D3DXVec3Dot(&directionBefore, &five.GetDirection()), 0.999f);
}

TEST_F(SplinePathTest, LongerChainsDoNotPassThroughInnerPoints)
{
    CSplinePath path;
    for (const D3DXVECTOR3& point : S_CURVE)
        path.AddPoint(point);
    EXPECT_EQ(3u, path.m_BezierPieces.size());
    D3DXVECTOR3 start, end;
    ASSERT_TRUE(path.GetBezierPoint(0, &start));
    ASSERT_TRUE(path.GetBezierPoint(path.GetTotalLength(), &end));
    ExpectVectorNear(S_CURVE[0], start, 1e-5f);
    ExpectVectorNear(S_CURVE[5], end, 1e-3f);
    // GetLength measures the resampled spline, which cuts across the chain between samples, so its
    // tolerance is wider than the 0.5 percent used for the chain's own total.
    EXPECT_NEAR(ChainLength(path), path.GetLength(), ChainLength(path) * 0.02f);
}

TEST_F(SplinePathTest, UniformSplineOfFourPointsEndsOneStepAfterItsLastSample)
{
    // Evenly spaced points on a line: the Bezier runs at constant speed, so
    // path length and distance agree.
    CSplinePath path;
    // With x at 0, 10, 20 and 30 the Bezier sum reduces to x = 30u, so the total length is 30 and
    // the default three samples per piece lie 10 apart.
    for (int i = 0; i < 4; ++i)
        path.AddPoint(D3DXVECTOR3(10.0f * i, 0, 0));
    path.BuildUniform();
    const CSpline& spline = path.m_UniformSpline;
    // The samples fall at 0, 10 and 20, followed by the end point. Rounding may drop the sample at
    // 20, which would leave less than a full step to the end, so three points are enough here.
    ASSERT_GE(spline.GetPointCount(), 3u);
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), spline.m_Points.front().m_vPosition, 1e-5f);
    // Tolerance 0, because the end point is the last control point itself and not a value computed
    // from the curve.
    ExpectVectorNear(D3DXVECTOR3(30, 0, 0), spline.m_Points.back().m_vPosition, 0);
    const float step = path.GetTotalLength() / 3;
    for (size_t i = 0; i + 1 < spline.GetPointCount(); ++i)
        EXPECT_NEAR(step * i, spline.m_Points[i].m_vPosition.x, 1e-3f) << i;
    // The back of the list is the end point, so the last sample is one before it. The size check
    // above keeps this index in range.
    const D3DXVECTOR3& lastSample = spline.m_Points[spline.GetPointCount() - 2].m_vPosition;
    EXPECT_GE(30 - lastSample.x, step * 0.999f);
    EXPECT_TRUE(path.m_bBuilt);
}

TEST_F(SplinePathTest, EqualDistancesGiveEqualStepsAlongTheCurve)
{
    CSplinePath path;
    for (const D3DXVECTOR3& point : S_CURVE)
        path.AddPoint(point);
    const float length = path.GetLength();
    EXPECT_GT(length, 100);
    D3DXVECTOR3 previous;
    ASSERT_TRUE(path.GetPosition(0, &previous));
    ExpectVectorNear(S_CURVE[0], previous, 1e-4f);
    // The bound matters: GetPosition fails beyond the length, so the last partial step is left out
    // and the end is checked separately below.
    for (float distance = 2; distance <= length; distance += 2)
    {
        D3DXVECTOR3 position;
        ASSERT_TRUE(path.GetPosition(distance, &position)) << distance;
        // The arc-length tables are ten steps a segment: within 10 percent.
        EXPECT_NEAR(2, Distance(previous, position), 2 * 0.1f) << distance;
        // The path's direction is the way it moves.
        D3DXVECTOR3 moved = position - previous;
        D3DXVec3Normalize(&moved, &moved);
        // The movement is a chord over the last 2 units, while the direction is taken at its far
        // end, so a bend may part them by up to about 8 degrees.
        EXPECT_GT(D3DXVec3Dot(&moved, &path.GetDirection()), 0.99f) << distance;
        previous = position;
    }
    D3DXVECTOR3 end;
    ASSERT_TRUE(path.GetPosition(length, &end));
    ExpectVectorNear(S_CURVE[5], end, 1e-3f);

    // The Bezier chain itself, stepped by its own parameter, is far from even.
    float shortest = 1e30f, longest = 0;
    const float step = path.GetTotalLength() / 90;
    ASSERT_TRUE(path.GetBezierPoint(0, &previous));
    for (int i = 1; i <= 90; ++i)
    {
        D3DXVECTOR3 position;
        ASSERT_TRUE(path.GetBezierPoint(step * i, &position));
        shortest = std::min(shortest, Distance(previous, position));
        longest = std::max(longest, Distance(previous, position));
        previous = position;
    }
    // This contrast gives the even steps above their meaning. If the raw chain were already even,
    // they would pass without any resampling.
    EXPECT_GT(longest, 1.5f * shortest);

    D3DXVECTOR3 untouched(7, 7, 7);
    // Both ends of the range count as inside, so the failing distances lie 0.1 beyond them. One
    // marker serves both calls, since neither may write to it.
    EXPECT_FALSE(path.GetPosition(length + 0.1f, &untouched));
    EXPECT_FALSE(path.GetPosition(-0.1f, &untouched));
    ExpectVectorNear(D3DXVECTOR3(7, 7, 7), untouched, 0);
}

TEST_F(SplinePathTest, BezierLookupsOutsideTheChainFail)
{
    CSplinePath path;
    for (int i = 0; i < 4; ++i)
        path.AddPoint(S_CURVE[i]);
    D3DXVECTOR3 point(7, 7, 7);
    EXPECT_FALSE(path.GetBezierPoint(-0.01f, &point));
    EXPECT_FALSE(path.GetBezierPoint(path.GetTotalLength() + 0.01f, &point));
    ExpectVectorNear(D3DXVECTOR3(7, 7, 7), point, 0);
}

TEST_F(SplinePathTest, AddingAPointUnbuildsThePath)
{
    CSplinePath path;
    for (int i = 0; i < 4; ++i)
        path.AddPoint(S_CURVE[i]);
    // Asking for the length builds the path, which is what sets the flag checked next.
    const float fourLength = path.GetLength();
    EXPECT_TRUE(path.m_bBuilt);
    path.AddPoint(S_CURVE[4]);
    EXPECT_FALSE(path.m_bBuilt);
    // This call rebuilds with five points. A stale spline would give the old four-point length
    // again.
    EXPECT_NE(fourLength, path.GetLength());
    D3DXVECTOR3 end;
    ASSERT_TRUE(path.GetPosition(path.GetLength(), &end));
    ExpectVectorNear(S_CURVE[4], end, 1e-3f);
}

TEST_F(SplinePathTest, ClearStartsAfresh)
{
    CSplinePath path;
    for (const D3DXVECTOR3& point : S_CURVE)
        path.AddPoint(point);
    // The length query fills the uniform spline first, so that Clear has built data to drop as
    // well as points.
    EXPECT_GT(path.GetLength(), 0);
    path.Clear();
    EXPECT_TRUE(path.m_ControlPoints.empty());
    EXPECT_TRUE(path.m_BezierPieces.empty());
    EXPECT_EQ(0u, path.m_UniformSpline.GetPointCount());
    EXPECT_EQ(0, path.GetTotalLength());
    EXPECT_FALSE(path.m_bBuilt);
    for (int i = 0; i < 4; ++i)
        path.AddPoint(D3DXVECTOR3(0, 0, 5.0f * i));
    // Points at 0, 5, 10 and 15 on a line give a length of 15; anything left over from the old
    // curve would add to it.
    EXPECT_NEAR(15, path.GetLength(), 1e-2f);
}

TEST_F(SplinePathTest, SamplesPerPieceSetTheResampling)
{
    CSplinePath path;
    for (const D3DXVECTOR3& point : S_CURVE)
        path.AddPoint(point);
    path.SetSamplesPerPiece(10);
    // Setting the count rebuilds at once, even on a path that no query has built yet.
    EXPECT_TRUE(path.m_bBuilt);
    const size_t fine = path.m_UniformSpline.GetPointCount();
    // Three pieces of ten steps give samples 0 to 29 and the end point, 31 in all, or 30 when
    // rounding drops the last sample.
    EXPECT_GE(fine, 3u * 10u);
    EXPECT_LE(fine, 3u * 10u + 1u);
    // Counts that give no forward step leave only the end point, and end.
    const int counts[] = {0, -2};
    for (int count : counts)
    {
        // The earlier samples must go on each call: the count falls from about 31 to 1, and the
        // second call does not raise it to 2.
        path.SetSamplesPerPiece(count);
        ASSERT_EQ(1u, path.m_UniformSpline.GetPointCount()) << count;
        ExpectVectorNear(S_CURVE[5], path.m_UniformSpline.m_Points[0].m_vPosition, 0);
    }
}

TEST_F(SplinePathTest, BezierPointWeights)
{
    const D3DXVECTOR3 b0(0, 0, 0), b1(1, 2, 0), b2(3, 2, 1), b3(4, 0, 5);
    D3DXVECTOR3 point;
    const float fractions[] = {0, 0.25f, 0.5f, 0.9f, 1};
    for (float u : fractions)
    {
        // The function returns its output pointer, as the D3DX vector functions do, so calls can
        // be nested. At u = 0.5 these points give (2, 1.5, 1).
        EXPECT_EQ(&point, CSplinePath::BezierPoint(&point, b0, b1, b2, b3, u));
        ExpectVectorNear(Bezier(b0, b1, b2, b3, u), point, 1e-5f);
    }
}

TEST_F(SplinePathTest, DebugDrawShowsTheUniformSpline)
{
    CSplinePath path;
    for (const D3DXVECTOR3& point : S_CURVE)
        path.AddPoint(point);
    CRecordingLineSink sink;
    path.DebugDraw(sink, D3DXCOLOR(0, 0, 255, 255));
    EXPECT_TRUE(path.m_bBuilt);
    EXPECT_EQ(1000u, sink.m_Lines.size());
    // The cubes mark the resampled points, not the six control points, while the number of lines
    // does not depend on either.
    EXPECT_EQ(path.m_UniformSpline.GetPointCount(), sink.m_Cubes.size());
}
