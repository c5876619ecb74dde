// Path shapes and their queries: polylines and splines from points, segments and arcs with
// and without the ground, loop wrapping, turns, transitions onto another path, nearest
// positions, routes over a small net and the debug drawing.
#include <Engine/Units/Path.h>

#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/MainStorage.h>

#include "MemoryStorage.h"
#include "NetFixture.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Checks each axis by itself, so the tolerance is per component and not a distance. Both arguments
// are copied to locals first, so a call passed in runs once, and the do/while (0) makes the whole
// a single statement. A bare {x, y, z} cannot be an argument, since the preprocessor would split
// it at its commas; write D3DXVECTOR3(x, y, z).
#define EXPECT_VECTOR_NEAR(expected, actual, tolerance)                                                           \
    do                                                                                                             \
    {                                                                                                              \
        const D3DXVECTOR3 e_ = (expected), a_ = (actual);                                                          \
        EXPECT_NEAR(e_.x, a_.x, tolerance);                                                                        \
        EXPECT_NEAR(e_.y, a_.y, tolerance);                                                                        \
        EXPECT_NEAR(e_.z, a_.z, tolerance);                                                                        \
    } while (0)

// Stands in for a renderer: DrawDebug is handed its address, and the tests then read the lines
// back by index. The order of calls is part of what they check, so lines must be kept in the order
// they arrive.
class CRecordingSink : public IDebugLineSink
{
public:
    struct TLine
    {
        D3DXVECTOR3 from, to;
        D3DXCOLOR colour;
    };
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override
    {
        m_Lines.push_back({from, to, colour});
    }
    void AddCube(float, const D3DXVECTOR3&, const D3DXCOLOR&) override { ++m_nCubes; }
    std::vector<TLine> m_Lines;
    int m_nCubes = 0;
};

// Gives nested brace lists an element type, so {{0, 0, 0}, {3, 4, 0}} becomes two vectors and {}
// an empty list.
std::vector<D3DXVECTOR3> Points(std::initializer_list<D3DXVECTOR3> points)
{
    return std::vector<D3DXVECTOR3>(points);
}

// A net loaded from a file made in memory: 9 x 9 slots, cells of 1, heights z = x / 2,
// so triangle heights are exact everywhere inside.
class PathOnNetTest : public ::testing::Test
{
protected:
    // The order matters: the storage has to be mounted and hold the file before Load asks for it
    // by name, and the path gets the surface only once that is loaded. If the load fails, the
    // fatal assertion skips the test body, but TearDown still runs and unmounts.
    void SetUp() override
    {
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        // Columns run along x and rows along y, so slot (r, c) becomes the node (c, r, c / 2) and
        // the net covers 0 to 8 on both axes.
        m_Storage.m_Files["UnitSurface.bin"] =
            NetFixture::FileBytes(9, 9, 1, {}, [](float x, float) { return x / 2; });
        // With no object given, the expected hash is that of the start values, which is what
        // GridHeader leaves in the file.
        ASSERT_TRUE(m_Surface.Load("UnitSurface.bin", nullptr));
        m_Path.SetSurface(&m_Surface);
    }
    // The main storage is a singleton that outlives the fixture, while m_Storage dies with it, so
    // the pointer has to be taken out here.
    void TearDown() override { Storage::CMainStorage::Instance().Unmount(&m_Storage); }

    CMemoryStorage m_Storage;
    // Declared before m_Path, which is given its address: members are destroyed in reverse order,
    // so the surface outlives the path.
    CUnitSurface m_Surface;
    CPath m_Path;
};
}

// A path that was never built has length 0 and refuses even distance 0.
TEST(Path, NewPathDefaults)
{
    CPath path;
    EXPECT_EQ(CPath::KIND_NONE, path.GetKind());
    EXPECT_TRUE(path.GetFollowSurface());
    EXPECT_FALSE(path.GetLoop());
    EXPECT_TRUE(path.GetThin());
    EXPECT_EQ(CPath::ARC_CLOCKWISE, path.m_nArcDirection);
    float distance = 0;
    D3DXVECTOR3 out;
    EXPECT_FALSE(path.GetPosition(distance, out));
    EXPECT_EQ(0.0f, path.GetLength());
}

// BuildCustomPath makes a polyline of three points and a spline of four, while
// BuildCustomPathPolyline keeps to a polyline for any of the counts tried here. Take also empties
// the watch, so each message is compared alone and the last check shows that the good builds
// logged nothing.
TEST(Path, CustomPathsChooseTheirShapeByPointCount)
{
    CPath path;
    CLogWatch log;
    EXPECT_FALSE(path.BuildCustomPath(Points({{0, 0, 0}})));
    EXPECT_EQ("Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n", log.Take());
    EXPECT_EQ(CPath::KIND_NONE, path.GetKind());
    EXPECT_FALSE(path.BuildCustomPathPolyline(Points({})));
    EXPECT_EQ("Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n",
              log.Take());

    EXPECT_TRUE(path.BuildCustomPath(Points({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}})));
    EXPECT_EQ(CPath::KIND_POLYLINE, path.GetKind());
    // Set on purpose before the next build: the loop is off by default, so without this the check
    // that a build clears it would prove nothing.
    path.SetLoop(true);
    const std::vector<D3DXVECTOR3> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    EXPECT_TRUE(path.BuildCustomPath(square));
    EXPECT_EQ(CPath::KIND_SPLINE, path.GetKind());
    EXPECT_FALSE(path.GetLoop()) << "every build clears the loop";
    EXPECT_TRUE(path.BuildCustomPathPolyline(square));
    EXPECT_EQ(CPath::KIND_POLYLINE, path.GetKind());
    // Three sides of 10; the square is not closed back to its first point.
    EXPECT_EQ(30.0f, path.GetLength());
    EXPECT_EQ("", log.Take());
}

// The first leg is a 3-4-5 triangle of length 5 and the second climbs 12 in z, 17 in all. Distance
// 4 gives 4 * (0.6, 0.8) = (2.4, 3.2); distance 11 is 6 into the climb. The joint at 5 already
// takes the direction of the second leg. From 17 on the answer is false, yet the position is still
// filled with the end point.
TEST(Path, PolylineQueriesAndLoopWrapping)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath(Points({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}})));
    EXPECT_EQ(17.0f, path.GetLength());
    struct Case
    {
        float distance;
        bool inside;
        D3DXVECTOR3 position, direction;
    } cases[] = {
        {0, true, {0, 0, 0}, {0.6f, 0.8f, 0}},
        {4, true, {2.4f, 3.2f, 0}, {0.6f, 0.8f, 0}},
        {5, true, {3, 4, 0}, {0, 0, 1}},
        {11, true, {3, 4, 6}, {0, 0, 1}},
        {17, false, {3, 4, 12}, {0, 0, 1}},
        {20, false, {3, 4, 12}, {0, 0, 1}},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.distance);
        // A copy, because GetPosition takes the distance by reference and writes the wrapped value
        // back when the path loops.
        float distance = item.distance;
        D3DXVECTOR3 out;
        EXPECT_EQ(item.inside, path.GetPosition(distance, out));
        EXPECT_VECTOR_NEAR(item.position, out, 1e-5f);
        EXPECT_VECTOR_NEAR(item.direction, path.GetDirection(), 1e-5f);
        EXPECT_EQ(item.distance, distance) << "no loop: the distance stays";
    }
    path.SetLoop(true);
    float distance = 20;
    D3DXVECTOR3 out;
    // 20 wraps to 20 - 17 = 3, and 3 * (0.6, 0.8) = (1.8, 2.4) on the first leg.
    EXPECT_TRUE(path.GetPosition(distance, out));
    EXPECT_EQ(3.0f, distance);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(1.8f, 2.4f, 0), out, 1e-5f);
    // Exactly the length does not wrap: it is the end.
    distance = 17;
    EXPECT_FALSE(path.GetPosition(distance, out));
    EXPECT_EQ(17.0f, distance);
}

// The points are evenly spaced on a straight line, so x should follow the distance. Length and
// midpoint are held only to 0.5, the two ends to 1e-3.
TEST(Path, SplineRunsFromTheFirstToTheLastPoint)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath(Points({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}})));
    const float length = path.GetLength();
    EXPECT_NEAR(40, length, 0.5f);
    float distance = 0;
    D3DXVECTOR3 out;
    EXPECT_TRUE(path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(0, 0, 0), out, 1e-3f);
    distance = length / 2;
    EXPECT_TRUE(path.GetPosition(distance, out));
    EXPECT_NEAR(length / 2, out.x, 0.5f);
    EXPECT_NEAR(1, path.GetDirection().x, 1e-3f);
    // Beyond the end the query is false but still hands out the last point, as with polylines.
    distance = length + 5;
    EXPECT_FALSE(path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(40, 0, 0), out, 1e-3f);
}

// The valid range is half open: 0 up to but not including the length. At 10 and beyond, the query
// is false and the position stays at the end point.
TEST(Path, SegmentsEndAtTheirLength)
{
    CPath path;
    ASSERT_TRUE(path.BuildSegment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    EXPECT_EQ(CPath::KIND_SEGMENT, path.GetKind());
    EXPECT_EQ(D3DXVECTOR3(1, 0, 0), path.GetDirection());
    EXPECT_EQ(10.0f, path.GetLength());
    for (float distance : {0.0f, 5.0f, 9.99f})
    {
        D3DXVECTOR3 out;
        EXPECT_TRUE(path.GetPosition(distance, out)) << distance;
        EXPECT_VECTOR_NEAR(D3DXVECTOR3(distance, 0, 0), out, 1e-5f);
    }
    for (float distance : {10.0f, 25.0f})
    {
        D3DXVECTOR3 out;
        EXPECT_FALSE(path.GetPosition(distance, out)) << distance;
        EXPECT_EQ(D3DXVECTOR3(10, 0, 0), out);
    }
    // Equal ends: the start, false, and the direction of the last build stays.
    ASSERT_TRUE(path.BuildSegment(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(2, 2, 2)));
    float distance = 0;
    D3DXVECTOR3 out;
    // The build with equal ends still returned true; the missing length shows only here, in the
    // query.
    EXPECT_FALSE(path.GetPosition(distance, out));
    EXPECT_EQ(D3DXVECTOR3(2, 2, 2), out);
    EXPECT_EQ(D3DXVECTOR3(1, 0, 0), path.GetDirection());
}

// The radius comes out as 1.01 times the distance from centre to start: 10.1 for 10 here, 2.02 for
// 2 in the test on the net. Lengths and positions follow this larger radius, so even the start of
// the arc is not exactly the point given.
TEST(Path, ArcsTurnAboutTheirCentre)
{
    CPath path;
    path.SetFollowSurface(false);
    ASSERT_TRUE(path.BuildArc(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), CPath::ARC_COUNTER_CLOCKWISE, PI));
    EXPECT_NEAR(10.1f, path.m_fArcRadius, 1e-5f);
    EXPECT_EQ(0.0f, path.m_fArcStartAngle);
    EXPECT_NEAR(10.1f * PI, path.GetLength(), 1e-4f);
    // Distance over radius is the angle turned: a quarter turn from angle 0 ends at (0, 10.1),
    // heading along -x.
    float distance = 10.1f * PI / 2;
    // The z of out is an input here: with ground following off the arc sets x and y and leaves the
    // 3 in place, through the later queries too.
    D3DXVECTOR3 out(0, 0, 3);
    EXPECT_TRUE(path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(0, 10.1f, 3), out, 1e-4f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(-1, 0, 0), path.GetDirection(), 1e-5f);
    distance = 10.1f * PI;
    EXPECT_FALSE(path.GetPosition(distance, out));

    // Clockwise from (0, 10): the angle falls, heading +x.
    ASSERT_TRUE(path.BuildArc(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 0, 0), CPath::ARC_CLOCKWISE, PI));
    EXPECT_NEAR(PI / 2, path.m_fArcStartAngle, 1e-5f);
    distance = 0;
    EXPECT_TRUE(path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(1, 0, 0), path.GetDirection(), 1e-5f);
    // The angle falls from PI / 2 by a quarter turn to 0, which is (10.1, 0), heading along -y.
    distance = 10.1f * PI / 2;
    EXPECT_TRUE(path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(10.1f, 0, 3), out, 1e-4f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(0, -1, 0), path.GetDirection(), 1e-5f);

    EXPECT_FALSE(path.BuildArc(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1), CPath::ARC_CLOCKWISE, PI))
        << "no radius";
}

// The radius grows from 10 to 20 while the angle goes from 0 to 90 degrees. Point 5 of 0 to 10 is
// halfway in both: radius 15 at 45 degrees, about (10.61, 10.61). The first and last points are
// exactly the ones passed in.
TEST(Path, TurnsSwingAroundTheCentre)
{
    CPath path;
    ASSERT_TRUE(path.BuildTurn(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 20, 0)));
    EXPECT_EQ(CPath::KIND_SPLINE, path.GetKind());
    const std::vector<D3DXVECTOR3>& points = path.m_Spline.m_ControlPoints;
    ASSERT_EQ(11u, points.size());
    EXPECT_EQ(D3DXVECTOR3(10, 0, 0), points.front());
    EXPECT_EQ(D3DXVECTOR3(0, 20, 0), points.back());
    // Counter-clockwise: the sixth point at radius 15 on the 45 degree line.
    const float half = 15 / std::sqrt(2.0f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(half, half, 0), points[5], 1e-4f);
    // The other way round the turn runs clockwise through the same quarter.
    ASSERT_TRUE(path.BuildTurn(D3DXVECTOR3(0, 20, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(half, half, 0), path.m_Spline.m_ControlPoints[5], 1e-4f);
    // Starting from (0, 20), the long way round would first lead to negative x, so a positive x
    // confirms the short quarter.
    EXPECT_GT(path.m_Spline.m_ControlPoints[1].x, 0);
}

TEST(Path, NearestPositionsAndTransitions)
{
    CPath segment;
    segment.BuildSegment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
    D3DXVECTOR3 nearest;
    float along = -1;
    // The last sample lands on the full length, where a segment query is false.
    EXPECT_FALSE(segment.FindNearestPosition(D3DXVECTOR3(3, 1, 0), nearest, along));
    // Looping does not help this segment, as a query at exactly the length does not wrap.
    segment.SetLoop(true);
    EXPECT_FALSE(segment.FindNearestPosition(D3DXVECTOR3(3, 1, 0), nearest, along));

    // A looping road of 30.125: its last sample, 30 * (30.125 / 30) in single precision, lies
    // just past the length and wraps, so the search succeeds (at exactly the length it fails).
    CPath road;
    // The 30 along x plus the short rise of 0.125 give the length of 30.125; the rise is there for
    // that length alone.
    road.BuildCustomPathPolyline(Points({{0, 10, 0}, {30, 10, 0}, {30, 10.125f, 0}}));
    EXPECT_FALSE(road.FindNearestPosition(D3DXVECTOR3(4.2f, 0, 0), nearest, along));
    road.SetLoop(true);
    const float step = 30.125f / 30;
    ASSERT_TRUE(road.FindNearestPosition(D3DXVECTOR3(4.2f, 0, 0), nearest, along));
    // Samples lie 30.125 / 30, about 1.004, apart. For x = 4.2 sample 4 at about 4.017 is closer
    // than sample 5 at about 5.021. The comparison can be exact because the expected value is the
    // same single-precision product.
    EXPECT_EQ(4 * step, along);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(4 * step, 10, 0), nearest, 1e-5f);

    CLogWatch log;
    CPath walker;
    walker.BuildCustomPathPolyline(Points({{0, 0, 0}, {5, 0, 0}}));
    // A marker value that no distance here could produce: finding it again after the zero-length
    // transition shows that neither that call nor the failed ones before it wrote to it.
    float carryOn = -7;
    EXPECT_FALSE(walker.BuildIntermediatePath(nullptr, carryOn, 3, 1));
    EXPECT_EQ("Error at function CPath::BuildIntermediatePath, new path is null.\n", log.Take());
    // The last argument is the distance on the walker itself, which is only 5 long, so 6 lies past
    // its end.
    EXPECT_FALSE(walker.BuildIntermediatePath(&road, carryOn, 3, 6));
    EXPECT_EQ("Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n",
              log.Take());
    EXPECT_EQ(CPath::KIND_POLYLINE, walker.GetKind());
    // The segment is the path whose nearest search failed above, with and without the loop.
    EXPECT_FALSE(walker.BuildIntermediatePath(&segment, carryOn, 3, 1));
    EXPECT_EQ("Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n",
              log.Take());
    EXPECT_EQ(CPath::KIND_POLYLINE, walker.GetKind()) << "unchanged";

    // Length 0: a straight segment to the nearest sample, the continue distance untouched.
    EXPECT_TRUE(walker.BuildIntermediatePath(&road, carryOn, 0, 4));
    EXPECT_EQ(CPath::KIND_SEGMENT, walker.GetKind());
    EXPECT_EQ(-7.0f, carryOn);
    // The segment starts at distance 4 on the walker, and the nearest search runs from that point,
    // not from the walker's end.
    EXPECT_EQ(D3DXVECTOR3(4, 0, 0), walker.m_vSegmentStart);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(4 * step, 10, 0), walker.m_vSegmentEnd, 1e-5f);

    // A blended spline of four points onto the road, continuing 6 further along it.
    walker.BuildCustomPathPolyline(Points({{0, 0, 0}, {5, 0, 0}}));
    // The walker has to be rebuilt first, since the last call turned it into a segment. With a
    // length of 6 from (4, 0, 0), the second point lies 2 further along the walker's direction, at
    // x = 6, although the walker ends at 5. The other two lie 4 and 6 past the nearest sample at
    // 4.017, so the distance to carry on from is about 10.017.
    EXPECT_TRUE(walker.BuildIntermediatePath(&road, carryOn, 6, 4));
    EXPECT_EQ(CPath::KIND_SPLINE, walker.GetKind());
    const std::vector<D3DXVECTOR3>& points = walker.m_Spline.m_ControlPoints;
    ASSERT_EQ(4u, points.size());
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(4, 0, 0), points[0], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(6, 0, 0), points[1], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(4 * step + 4, 10, 0), points[2], 1e-4f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(4 * step + 6, 10, 0), points[3], 1e-4f);
    EXPECT_NEAR(4 * step + 6, carryOn, 1e-5f);
    EXPECT_EQ("", log.Take());

    // A spline road that ends before the rejoining point: false and the path reset.
    CPath spline;
    spline.BuildCustomPath(Points({{0, 10, 0}, {10, 10, 0}, {20, 10, 0}, {30, 10, 0}}));
    walker.BuildCustomPathPolyline(Points({{0, 0, 0}, {5, 0, 0}}));
    // The nearest search passes this time, as the different message shows; a further 40 along a
    // road of about 30 without a loop does not.
    EXPECT_FALSE(walker.BuildIntermediatePath(&spline, carryOn, 40, 4));
    EXPECT_EQ("Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n",
              log.Take());
    // Unlike the failures above, this one does not leave the old shape in place: after it the
    // walker has to be built again before it can be followed.
    EXPECT_EQ(CPath::KIND_NONE, walker.GetKind());
    EXPECT_TRUE(walker.m_Spline.m_ControlPoints.empty());
}

TEST(Path, DebugDrawingOfEachShape)
{
    CPath polyline;
    polyline.BuildCustomPathPolyline(Points({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
    CRecordingSink sink;
    polyline.DrawDebug(&sink);
    // Two markers of 7 lines around 3 pieces, alternating blue and red from the first.
    ASSERT_EQ(17u, sink.m_Lines.size());
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), sink.m_Lines[0].from);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 100), sink.m_Lines[0].to) << "markers of 100 without a surface";
    // The arms at the top reach a quarter of the marker's height to each side: 25 for 100.
    EXPECT_EQ(D3DXVECTOR3(25, 0, 100), sink.m_Lines[1].to);
    EXPECT_EQ(D3DXVECTOR3(25, 0, 100), sink.m_Lines[5].from);
    EXPECT_EQ(D3DXVECTOR3(-25, 0, 100), sink.m_Lines[5].to);
    EXPECT_EQ(D3DXCOLOR(1, 0, 0, 1), sink.m_Lines[0].colour);
    EXPECT_EQ(D3DXCOLOR(0, 0, 1, 1), sink.m_Lines[7].colour);
    EXPECT_EQ(D3DXCOLOR(1, 0, 0, 1), sink.m_Lines[8].colour);
    EXPECT_EQ(D3DXCOLOR(0, 0, 1, 1), sink.m_Lines[9].colour);
    EXPECT_EQ(D3DXVECTOR3(0, 10, 0), sink.m_Lines[10].from);

    CPath segment;
    segment.BuildSegment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0));
    // The sink keeps adding, so it is emptied before each shape to let the indices start at 0.
    sink.m_Lines.clear();
    segment.DrawDebug(&sink);
    // A segment is its one line, without end markers.
    ASSERT_EQ(1u, sink.m_Lines.size());
    EXPECT_EQ(D3DXCOLOR(0, 0, 1, 1), sink.m_Lines[0].colour);

    CPath arc;
    arc.SetFollowSurface(false);
    arc.BuildArc(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), CPath::ARC_COUNTER_CLOCKWISE, PI);
    // Set after the build, which would clear it. Drawing has to work with the loop off and then
    // put it back.
    arc.SetLoop(true);
    sink.m_Lines.clear();
    arc.DrawDebug(&sink);
    EXPECT_EQ(9u, sink.m_Lines.size()) << "nine tenths, green";
    EXPECT_EQ(D3DXCOLOR(0, 1, 0, 1), sink.m_Lines[0].colour);
    EXPECT_TRUE(arc.GetLoop()) << "restored after drawing";

    CPath spline;
    spline.BuildCustomPath(Points({{0, 0, 0}, {10, 0, 0}, {20, 5, 0}, {30, 0, 0}}));
    sink.m_Lines.clear();
    spline.DrawDebug(&sink);
    // Two markers take 14 lines, so anything above that is at least one piece of the curve.
    ASSERT_GT(sink.m_Lines.size(), 14u);
    // The two end markers come last.
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(30, 0, 0), sink.m_Lines[sink.m_Lines.size() - 7].from, 0.1f);
    // Counted from the back, because the number of curve pieces is not fixed here: the last 7
    // lines are the end marker, the 7 before them the start marker. A polyline puts its start
    // marker first instead.
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(0, 0, 0), sink.m_Lines[sink.m_Lines.size() - 14].from, 1e-3f);
}

// The segment is built at z = 50, yet the answers carry the ground's x / 2: 1.5 at x = 3. The end
// point given for a distance past the length is set on the ground as well, 3.5 at x = 7.
TEST_F(PathOnNetTest, SegmentsAndArcsTakeTheGroundHeight)
{
    ASSERT_TRUE(m_Path.BuildSegment(D3DXVECTOR3(1, 1, 50), D3DXVECTOR3(7, 1, 50)));
    float distance = 2;
    D3DXVECTOR3 out;
    EXPECT_TRUE(m_Path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(3, 1, 1.5f), out, 1e-5f);
    distance = 8;
    EXPECT_FALSE(m_Path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(7, 1, 3.5f), out, 1e-5f);
    // Off the net the segment keeps its own height.
    ASSERT_TRUE(m_Path.BuildSegment(D3DXVECTOR3(50, 50, 9), D3DXVECTOR3(60, 50, 9)));
    distance = 1;
    EXPECT_TRUE(m_Path.GetPosition(distance, out));
    EXPECT_EQ(9.0f, out.z);

    ASSERT_TRUE(m_Path.BuildArc(D3DXVECTOR3(6, 4, 0), D3DXVECTOR3(4, 4, 0), CPath::ARC_COUNTER_CLOCKWISE, PI));
    distance = m_Path.m_fArcRadius * PI / 2;
    // A height of 40 is passed in to show that the ground replaces it: at x = 4 the result is 2.
    out = D3DXVECTOR3(0, 0, 40);
    EXPECT_TRUE(m_Path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(4, 6.02f, 2), out, 1e-4f);
    // An arc that leaves the net fails there, position unchanged.
    ASSERT_TRUE(m_Path.BuildArc(D3DXVECTOR3(10, 4, 0), D3DXVECTOR3(4, 4, 0), CPath::ARC_CLOCKWISE, PI));
    // The build succeeded although the start at x = 10 is already off the net; only the query
    // needs ground. A clockwise quarter turn with radius 6.06 leads to (4, -2.06), below the net's
    // edge at y = 0.
    const D3DXVECTOR3 before = m_Path.m_vPosition;
    distance = m_Path.m_fArcRadius * PI / 2;
    out = D3DXVECTOR3(0, 0, 40);
    EXPECT_FALSE(m_Path.GetPosition(distance, out));
    EXPECT_EQ(before, m_Path.m_vPosition);
}

TEST_F(PathOnNetTest, RoutesOverTheNet)
{
    // GetNode takes row then column, the reverse of x and y: node (4, 5) stands at x = 5, y = 4.
    RegularNet& net = m_Surface.GetNet();
    // A short route: a polyline from the start point over the route nodes.
    ASSERT_TRUE(m_Path.BuildPathFromPoint(D3DXVECTOR3(2.5f, 4.5f, 1.25f), net.GetNode(4, 5)));
    EXPECT_EQ(CPath::KIND_POLYLINE, m_Path.GetKind());
    // The entry corner that points best toward the target is (4, 3). Thinning, on by default,
    // drops (4, 4), leaving the start point, (4, 3) and (4, 5).
    ASSERT_EQ(3u, m_Path.m_Polyline.size());
    EXPECT_EQ(2.5f, m_Path.m_Polyline[0].x);
    EXPECT_EQ(5.0f, m_Path.m_Polyline[2].x);

    // To a position: the exact destination closes the polyline at the node's height.
    ASSERT_TRUE(m_Path.BuildPathToPosition(D3DXVECTOR3(2.5f, 4.5f, 1.25f), 5.5f, 4.25f));
    ASSERT_EQ(4u, m_Path.m_Polyline.size());
    EXPECT_EQ(5.5f, m_Path.m_Polyline[3].x);
    EXPECT_EQ(4.25f, m_Path.m_Polyline[3].y);
    // That is 5 / 2; the slope itself would give 2.75 at x = 5.5.
    EXPECT_EQ(2.5f, m_Path.m_Polyline[3].z) << "the height of node (4, 5)";
    // Each polyline point stores its distance from the start. The last leg is 0.5 by 0.25 with no
    // change in height, so it adds about 0.559.
    EXPECT_NEAR(m_Path.m_Polyline[2].m_fDistance + std::sqrt(0.25f + 0.0625f), m_Path.GetLength(), 1e-5f);

    // A long route, unthinned: a spline from the point over the inner route nodes.
    m_Path.SetThin(false);
    ASSERT_TRUE(m_Path.BuildPathToPosition(D3DXVECTOR3(0.5f, 4.5f, 0.25f), 8, 4));
    EXPECT_EQ(CPath::KIND_SPLINE, m_Path.GetKind());
    EXPECT_EQ(8u, m_Path.m_RouteNodes.size()) << "from the entry corner (4, 1) to (4, 8)";
    const std::vector<D3DXVECTOR3>& points = m_Path.m_Spline.m_ControlPoints;
    // The first and last of the eight route nodes are left out, and the exact start and
    // destination take their places: 8 - 2 + 2 = 8.
    ASSERT_EQ(8u, points.size()) << "start, six inner nodes, destination";
    EXPECT_EQ(D3DXVECTOR3(0.5f, 4.5f, 0.25f), points[0]);
    EXPECT_EQ(D3DXVECTOR3(8, 4, 4), points.back());
    float distance = m_Path.GetLength() + 1;
    D3DXVECTOR3 out;
    EXPECT_FALSE(m_Path.GetPosition(distance, out));
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(8, 4, 4), out, 1e-3f);

    // No target, a target off the net, or no surface: false and no shape.
    EXPECT_FALSE(m_Path.BuildPathFromPoint(D3DXVECTOR3(1, 1, 0), nullptr));
    // The spline built before is gone: a failed route build does not keep the old shape.
    EXPECT_EQ(CPath::KIND_NONE, m_Path.GetKind());
    EXPECT_FALSE(m_Path.BuildPathToPosition(D3DXVECTOR3(1, 1, 0), 100, 100));
    CPath lost;
    EXPECT_FALSE(lost.BuildPathToPosition(D3DXVECTOR3(1, 1, 0), 4, 4));
    // The node is a valid one, but it belongs to the fixture's net; the path still needs a surface
    // of its own.
    EXPECT_FALSE(lost.BuildPathFromPoint(D3DXVECTOR3(1, 1, 0), net.GetNode(4, 4)));

    // Markers take the larger cell size.
    CRecordingSink sink;
    m_Path.BuildSegment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    m_Path.BuildCustomPathPolyline(Points({{0, 0, 0}, {2, 0, 0}}));
    m_Path.DrawDebug(&sink);
    // The cells are 1 by 1, so the marker is 1 high, where a path without a surface draws 100.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), sink.m_Lines[0].to);
}
