/*
 * Checks a spline that passes through its points and is evaluated by distance along the curve.
 * AddPoint and RemovePoint mark it dirty, and the next query rebuilds the segments, each with a
 * table that maps its share of arc length to the curve parameter. Evaluate also leaves the tangent
 * of the latest position in m_vTangent, so the tests read it before they evaluate again. Drawing
 * goes to a recording sink, except in the last test, which draws one line with a real Direct3D
 * device and reads the pixels back.
 */
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Spline.h>

#include "RecordingLineSink.h"
#include "TestMaths.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

// Counts how often a text was logged since the start of the fixture.
class SplineTest : public ::testing::Test
{
protected:
    // Only text logged after the fixture was made is searched, so messages from earlier tests do
    // not disturb the counts.
    size_t CountLogged(const std::string& text) const
    {
        const std::string log = g_Log.GetText().substr(m_nLogStart);
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    size_t m_nLogStart = g_Log.GetText().size();
};

// The line break is part of the logged text, so it has to be here for the search to match the
// whole message.
const char* const TOO_FEW_POINTS = "Error: spline must have more than one point!\n";
}

TEST_F(SplineTest, TwoPointsOnALine)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(2, 3, 4));
    spline.AddPoint(D3DXVECTOR3(2, 13, 4));
    EXPECT_NEAR(10, spline.GetLength(), 1e-4f);
    ASSERT_EQ(1u, spline.m_Segments.size());
    D3DXVECTOR3 position;
    // Distance 5 of 10 is the middle of the line: y = 3 + 5 = 8.
    ASSERT_TRUE(spline.Evaluate(5, &position));
    ExpectVectorNear(D3DXVECTOR3(2, 8, 4), position, 1e-4f);
    // Checked before the next Evaluate, which overwrites the tangent.
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), spline.m_vTangent, 1e-5f);
    ASSERT_TRUE(spline.Evaluate(0, &position));
    ExpectVectorNear(D3DXVECTOR3(2, 3, 4), position, 1e-5f);
    ASSERT_TRUE(spline.Evaluate(spline.GetLength(), &position));
    ExpectVectorNear(D3DXVECTOR3(2, 13, 4), position, 1e-4f);
}

TEST_F(SplineTest, OutsideTheLengthFailsAndLeavesTheOutput)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    // Both ends of the range are valid positions, so these lie 0.1 beyond them.
    const float outside[] = {-0.1f, spline.GetLength() + 0.1f};
    for (float t : outside)
    {
        D3DXVECTOR3 position(7, 7, 7);
        EXPECT_FALSE(spline.Evaluate(t, &position)) << t;
        ExpectVectorNear(D3DXVECTOR3(7, 7, 7), position, 0);
    }
}

TEST_F(SplineTest, SegmentsRunFromPointToPointByArcLength)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(5, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    EXPECT_NEAR(10, spline.GetLength(), 1e-4f);
    ASSERT_EQ(2u, spline.m_Segments.size());
    EXPECT_EQ(0, spline.m_Segments[0]->m_fT0);
    EXPECT_NEAR(5, spline.m_Segments[0]->m_fT1, 1e-4f);
    // Compared exactly: the two segments share one boundary value, so no distance can fall into a
    // gap between them.
    EXPECT_EQ(spline.m_Segments[0]->m_fT1, spline.m_Segments[1]->m_fT0);
    EXPECT_NEAR(10, spline.m_Segments[1]->m_fT1, 1e-4f);
    // The rebuild also stores in each point its distance from the start, here 0, about 5 and about
    // 10, so that a point's place on the curve can be looked up later.
    EXPECT_EQ(0, spline.m_Points[0].m_fT);
    EXPECT_EQ(spline.m_Segments[0]->m_fT1, spline.m_Points[1].m_fT);
    EXPECT_EQ(spline.m_Segments[1]->m_fT1, spline.m_Points[2].m_fT);

    // The missing neighbours at the ends are the end points themselves.
    const CSpline::TSplineSegment& first = *spline.m_Segments[0];
    // The first segment runs from point 0 to point 1. It has no point before it, so m_vP0 repeats
    // point 0, while m_vP3 is the real third point.
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), first.m_vP0, 0);
    ExpectVectorNear(D3DXVECTOR3(10, 0, 0), first.m_vP3, 0);
    const CSpline::TSplineSegment& last = *spline.m_Segments[1];
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), last.m_vP0, 0);
    ExpectVectorNear(D3DXVECTOR3(10, 0, 0), last.m_vP3, 0);
}

TEST_F(SplineTest, ArcLengthTableRunsFromZeroToExactlyOne)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 10, 0));
    spline.AddPoint(D3DXVECTOR3(0, 30, 5));
    // Called directly because nothing here asks for a position or a length, and the segments are
    // not made until a rebuild.
    spline.Rebuild();
    for (const auto& segment : spline.m_Segments)
    {
        EXPECT_EQ(10, segment->m_nStepCount);
        // Ten steps have eleven boundaries, counting both ends.
        ASSERT_EQ(11u, segment->m_ArcLengths.size());
        EXPECT_EQ(0, segment->m_ArcLengths.front());
        // Exactly 1 and not merely close to it, so that a fraction of 1, the very end of a
        // segment, is still covered by the table.
        EXPECT_EQ(1, segment->m_ArcLengths.back());
        // Strict growth means that a given share of the length falls into one step only.
        for (size_t i = 1; i < segment->m_ArcLengths.size(); ++i)
            EXPECT_GT(segment->m_ArcLengths[i], segment->m_ArcLengths[i - 1]);
    }
}

TEST_F(SplineTest, EqualStepsOfTGiveEqualStepsAlongACurve)
{
    // Points every 30 degrees on a circle of radius 100, unevenly far apart in
    // parameter terms once the ends are counted.
    CSpline spline;
    for (int degrees = 0; degrees <= 180; degrees += 30)
    {
        const float a = degrees * PI / 180;
        spline.AddPoint(D3DXVECTOR3(100 * std::cos(a), 100 * std::sin(a), 0));
    }
    const float length = spline.GetLength();
    // Half a circle of radius 100 is about 314.2 long, and the spline may miss that by about 3.1.
    EXPECT_NEAR(100 * PI, length, 100 * PI * 0.01f);
    D3DXVECTOR3 previous;
    ASSERT_TRUE(spline.Evaluate(0, &previous));
    // The loop stops half a unit early, because the lookup ahead of t would fail beyond the
    // length.
    for (float t = 5; t + 0.5f <= length; t += 5)
    {
        D3DXVECTOR3 position, behind, ahead;
        ASSERT_TRUE(spline.Evaluate(t - 0.5f, &behind)) << t;
        ASSERT_TRUE(spline.Evaluate(t + 0.5f, &ahead)) << t;
        // Evaluated last of the three, so that m_vTangent belongs to t and not to one of its
        // neighbours.
        ASSERT_TRUE(spline.Evaluate(t, &position)) << t;
        // On this circle an arc of 5 has a chord of about 4.9995, so nearly all of the 3 percent
        // is left for the error of the arc-length tables.
        EXPECT_NEAR(5, Distance(previous, position), 5 * 0.03f) << t;
        // The tangent is the unit direction in which the curve runs there.
        D3DXVECTOR3 direction = ahead - behind;
        D3DXVec3Normalize(&direction, &direction);
        // A dot product of 0.9995 allows less than 2 degrees between the tangent and the measured
        // direction.
        EXPECT_GT(D3DXVec3Dot(&direction, &spline.m_vTangent), 0.9995f) << t;
        EXPECT_NEAR(1, D3DXVec3Length(&spline.m_vTangent), 1e-5f);
        previous = position;
    }
    // The curve passes through its points.
    for (const auto& point : spline.m_Points)
    {
        D3DXVECTOR3 position;
        // The last point's distance equals the full length, so this also relies on the end being a
        // valid position.
        ASSERT_TRUE(spline.Evaluate(point.m_fT, &position));
        ExpectVectorNear(point.m_vPosition, position, 1e-3f);
    }
}

TEST_F(SplineTest, FewerThanTwoPointsLogEveryQuery)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(1, 2, 3));
    D3DXVECTOR3 position(7, 7, 7);
    EXPECT_FALSE(spline.Evaluate(0, &position));
    EXPECT_EQ(0, spline.GetLength());
    // The failed rebuild leaves the flag set. That is why each query tries again and logs again,
    // and why a second point is enough to recover.
    EXPECT_TRUE(spline.m_bDirty);
    EXPECT_TRUE(spline.m_Segments.empty());
    EXPECT_EQ(2u, CountLogged(TOO_FEW_POINTS));
    ExpectVectorNear(D3DXVECTOR3(7, 7, 7), position, 0);

    // A second point makes it whole.
    spline.AddPoint(D3DXVECTOR3(1, 2, 13));
    EXPECT_TRUE(spline.Evaluate(5, &position));
    EXPECT_EQ(2u, CountLogged(TOO_FEW_POINTS));
}

TEST_F(SplineTest, ClearEmptiesButKeepsTheDirtyFlag)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    // The query does the rebuild and resets the dirty flag, so Clear starts from a spline that is
    // not dirty.
    EXPECT_GT(spline.GetLength(), 0);
    spline.Clear();
    EXPECT_FALSE(spline.m_bDirty);
    EXPECT_EQ(0u, spline.GetPointCount());
    D3DXVECTOR3 position;
    EXPECT_FALSE(spline.Evaluate(0, &position));
    EXPECT_EQ(0, spline.GetLength());
    // Not dirty, so nothing was rebuilt and nothing logged.
    EXPECT_EQ(0u, CountLogged(TOO_FEW_POINTS));

    // Adding a point sets the flag again, so the cleared spline rebuilds as usual at the next
    // query.
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(0, 4, 0));
    EXPECT_NEAR(4, spline.GetLength(), 1e-4f);
}

TEST_F(SplineTest, RemovePointRebuildsFromTheRest)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(3, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    EXPECT_NEAR(10, spline.GetLength(), 1e-4f);
    // Valid indexes are 0 to 2 here. An index outside them is refused and nothing is removed.
    EXPECT_FALSE(spline.RemovePoint(3));
    EXPECT_TRUE(spline.RemovePoint(0));
    EXPECT_TRUE(spline.m_bDirty);
    EXPECT_EQ(2u, spline.GetPointCount());
    // From x = 3 to x = 10 is 7. The length is worked out again by this query, not by the removal.
    EXPECT_NEAR(7, spline.GetLength(), 1e-4f);
    // The new first point counts from 0.
    EXPECT_EQ(0, spline.m_Points[0].m_fT);
    D3DXVECTOR3 position;
    ASSERT_TRUE(spline.Evaluate(0, &position));
    ExpectVectorNear(D3DXVECTOR3(3, 0, 0), position, 1e-5f);
}

TEST_F(SplineTest, CoincidentPointsGiveThatPointNotNaN)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(4, 5, 6));
    spline.AddPoint(D3DXVECTOR3(4, 5, 6));
    // Both points are the same, so the length is 0 and distance 0 is both start and end. Evaluate
    // must still succeed there.
    EXPECT_EQ(0, spline.GetLength());
    D3DXVECTOR3 position;
    ASSERT_TRUE(spline.Evaluate(0, &position));
    ExpectVectorNear(D3DXVECTOR3(4, 5, 6), position, 0);
    // Dividing step lengths by a total of 0 would give 0/0, which is NaN, and that would spread
    // into evaluated positions.
    for (float entry : spline.m_Segments[0]->m_ArcLengths)
        EXPECT_FALSE(std::isnan(entry));
}

TEST_F(SplineTest, SegmentFractionBeyondItsTableIsLoggedAndGivesItsEnd)
{
    // The spline refuses distances beyond its length, so a segment is made by hand to reach this
    // case. The end points are doubled as missing neighbours, just as the spline does it.
    CSpline::TSplineSegment segment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(8, 0, 0),
                                    D3DXVECTOR3(8, 0, 0));
    segment.Build();
    EXPECT_NEAR(8, segment.m_fLength, 1e-4f);
    const D3DXVECTOR3 end = segment.Evaluate(1.5f);
    // Tolerance 0: the result is the segment's end point itself, not a point computed beyond it.
    ExpectVectorNear(D3DXVECTOR3(8, 0, 0), end, 0);
    EXPECT_EQ(1u, CountLogged("Error! 1.500000\n"));
}

TEST_F(SplineTest, FindPointAtDistanceOnALine)
{
    CSpline spline;
    for (int x = 0; x <= 100; x += 25)
        spline.AddPoint(D3DXVECTOR3(static_cast<float>(x), 0, 0));
    D3DXVECTOR3 centre, found;
    ASSERT_TRUE(spline.Evaluate(10, &centre));
    // The first argument is a distance along the curve and the second a straight-line distance
    // from that position, so on this line the result lies near x = 30.
    ASSERT_TRUE(spline.FindPointAtDistance(10, 20, &found));
    EXPECT_NEAR(20, Distance(centre, found), 1e-3f);
    EXPECT_GT(found.x, centre.x);

    // Past the end: the last point.
    EXPECT_FALSE(spline.FindPointAtDistance(90, 20, &found));
    ExpectVectorNear(D3DXVECTOR3(100, 0, 0), found, 0);

    // A distance of 0 is met at the start itself, which is returned without any search error.
    EXPECT_TRUE(spline.FindPointAtDistance(40, 0, &found));
    ASSERT_TRUE(spline.Evaluate(40, &centre));
    ExpectVectorNear(centre, found, 0);
}

TEST_F(SplineTest, FindPointAtDistanceOnACurveKeepsTheStraightDistance)
{
    CSpline spline;
    for (int degrees = 0; degrees <= 180; degrees += 30)
    {
        const float a = degrees * PI / 180;
        spline.AddPoint(D3DXVECTOR3(50 * std::cos(a), 50 * std::sin(a), 0));
    }
    D3DXVECTOR3 centre, found;
    ASSERT_TRUE(spline.Evaluate(20, &centre));
    // On a circle of radius 50 a chord of 30 spans an arc of about 30.5, so the point found lies a
    // little beyond distance 50.
    ASSERT_TRUE(spline.FindPointAtDistance(20, 30, &found));
    EXPECT_NEAR(30, Distance(centre, found), 1e-3f);
    // Not 30 along the curve: the chord is shorter than the arc.
    D3DXVECTOR3 alongCurve;
    ASSERT_TRUE(spline.Evaluate(50, &alongCurve));
    // An arc of 30 has a chord of about 29.6 here. A search that simply added 30 to the start
    // would stop there and fail the check above.
    EXPECT_LT(Distance(centre, alongCurve), 30);
}

TEST_F(SplineTest, DebugDrawSamplesTheCurveAndMarksEveryPoint)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(100, 0, 0));
    spline.AddPoint(D3DXVECTOR3(100, 100, 0));
    CRecordingLineSink sink;
    const D3DXCOLOR colour(0, 0, 255, 255);
    spline.DebugDraw(sink, colour);
    ASSERT_EQ(1000u, sink.m_Lines.size());
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), sink.m_Lines.front().from, 0);
    for (size_t i = 1; i < sink.m_Lines.size(); ++i)
        ExpectVectorNear(sink.m_Lines[i - 1].to, sink.m_Lines[i].from, 0);
    D3DXVECTOR3 lastSample;
    // The samples are a thousandth of the length apart and stop at number 999, so the drawing ends
    // at 0.999 of the length, just short of the last point.
    ASSERT_TRUE(spline.Evaluate(999 * 0.001f * spline.GetLength(), &lastSample));
    ExpectVectorNear(lastSample, sink.m_Lines.back().to, 1e-4f);
    // The cubes mark the points that were added, with no relation to the thousand samples.
    ASSERT_EQ(3u, sink.m_Cubes.size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(5, sink.m_Cubes[i].edge);
        ExpectVectorNear(spline.m_Points[i].m_vPosition, sink.m_Cubes[i].centre, 0);
        EXPECT_EQ(colour, sink.m_Cubes[i].colour);
    }
    EXPECT_EQ(colour, sink.m_Lines[500].colour);
}

TEST_F(SplineTest, DebugDrawOfALonePointMarksItAndLogsOnce)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(1, 1, 1));
    CRecordingLineSink sink;
    spline.DebugDraw(sink, D3DXCOLOR(1, 1, 1, 1));
    EXPECT_TRUE(sink.m_Lines.empty());
    EXPECT_EQ(1u, sink.m_Cubes.size());
    // One message, not one for each of the thousand samples: drawing gives up on the curve after
    // the first failure and goes on to the points.
    EXPECT_EQ(1u, CountLogged(TOO_FEW_POINTS));
}

TEST_F(SplineTest, DebugDrawTangentFollowsTheCurve)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(0, 0, 10));
    CRecordingLineSink sink;
    spline.DebugDrawTangent(sink, 5, 3, D3DXCOLOR(1, 0, 0, 1));
    ASSERT_EQ(1u, sink.m_Lines.size());
    // The line starts at distance 5 and runs 3 units along the tangent, from z = 5 to z = 8.
    ExpectVectorNear(D3DXVECTOR3(0, 0, 5), sink.m_Lines[0].from, 1e-4f);
    ExpectVectorNear(D3DXVECTOR3(0, 0, 8), sink.m_Lines[0].to, 1e-4f);
    // Distance 50 lies beyond the length of 10, so there is no tangent to show and the count stays
    // at 1.
    spline.DebugDrawTangent(sink, 50, 3, D3DXCOLOR(1, 0, 0, 1));
    EXPECT_EQ(1u, sink.m_Lines.size());
}

namespace
{
LRESULT CALLBACK PlainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// A windowed device drawing into a 64 x 64 back buffer, with clip space as
// world space (all transforms identity) and no lighting.
class CLineDevice
{
public:
    // A constructor cannot report failure by a return value, so each failure leaves m_pDevice
    // null, and the test must check it before use.
    CLineDevice()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "SplineTestWindow";
        // The result is not needed: if the class is already registered in this process, creating
        // the window still works.
        RegisterClassA(&windowClass);
        m_hWnd = CreateWindowA("SplineTestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (m_hWnd == nullptr || m_pD3D == nullptr)
            return;
        D3DPRESENT_PARAMETERS params = {};
        params.Windowed = TRUE;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // The size is given explicitly, because the window's client area is smaller than 64 x 64
        // once its frame is taken off, and the pixel test counts on exact dimensions.
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = m_hWnd;
        m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                             &params, &m_pDevice);
    }

    ~CLineDevice()
    {
        // Released in the reverse order of creation: the device, then the object that made it,
        // then the window it draws to. The null checks cover a constructor that stopped early.
        if (m_pDevice != nullptr)
            m_pDevice->Release();
        if (m_pD3D != nullptr)
            m_pD3D->Release();
        if (m_hWnd != nullptr)
            DestroyWindow(m_hWnd);
    }

    // The back buffer as rows of 0xRRGGBB pixels.
    std::vector<DWORD> ReadBackBuffer() { return ReadBackBufferPixels(m_pDevice); }

    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
};
}

TEST_F(SplineTest, DrawLineDrawsThroughTheDevice)
{
    CLineDevice device;
    ASSERT_NE(nullptr, device.m_pDevice) << "no Direct3D device on this display";
    IDirect3DDevice9* pDevice = device.m_pDevice;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pDevice->SetTransform(D3DTS_WORLD, &identity);
    pDevice->SetTransform(D3DTS_VIEW, &identity);
    pDevice->SetTransform(D3DTS_PROJECTION, &identity);
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The device was created without a depth buffer, so depth testing is switched off.
    pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Black everywhere first, so that any pixel which is not black afterwards comes from the line.
    ASSERT_EQ(D3D_OK, pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1, 0));
    // Direct3D 9 accepts drawing calls only between BeginScene and EndScene.
    ASSERT_EQ(D3D_OK, pDevice->BeginScene());
    // A vertical line down the middle, from y = -0.5 to 0.5 in clip space.
    EXPECT_EQ(D3D_OK, CSpline::DrawLine(pDevice, D3DXVECTOR3(0.01f, -0.5f, 0.5f), D3DXVECTOR3(0.01f, 0.5f, 0.5f),
                                        D3DCOLOR_XRGB(255, 0, 0)));
    ASSERT_EQ(D3D_OK, pDevice->EndScene());

    // Read before any Present, because the discard swap effect leaves the back buffer undefined
    // after one.
    const std::vector<DWORD> pixels = device.ReadBackBuffer();
    ASSERT_EQ(64u * 64u, pixels.size());
    // The top byte of X8R8G8B8 is unused and may hold anything, so it is masked off before
    // comparing.
    const auto at = [&pixels](int x, int y) { return pixels[y * 64 + x] & 0xffffff; };
    // The line covers rows 16 to 47 of column 32 and nothing else.
    int red = 0, other = 0;
    // Clip x = 0.01 maps to (0.01 + 1) * 32 = 32.32, which is column 32. Clip y = 0.5 maps to row
    // 16 and y = -0.5 to row 48, since rows count downwards.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            if (at(x, y) == 0xff0000)
            {
                ++red;
                EXPECT_EQ(32, x) << y;
                EXPECT_GE(y, 15);
                EXPECT_LE(y, 48);
            }
            else if (at(x, y) != 0)
                ++other;
        }
    // The full line has 32 pixels. Two may be missing and one extra row is allowed at each end,
    // because drivers differ in how they draw the end pixels.
    EXPECT_GE(red, 30);
    EXPECT_EQ(0, other);
}
