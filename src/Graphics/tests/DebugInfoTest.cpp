/*
 * Checks the debug overlay: what CDebugInfo queues for lines, triangles, labels, graphs and texts,
 * and what reaches the picture when it renders. The Add calls collect geometry in SimpleMesh
 * objects and text in CachedText objects; Render sizes the buffers, turns labels and timed texts
 * into text lines and draws; ClearFrame empties the frame's queues while graphs and timed texts
 * live on. The fixture makes a new overlay for every test, after putting the small font in the
 * working folder, because the font is read on construction.
 */
#include <Engine/Graphics/DebugInfo.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include "FontImage.h"
#include "GraphicsTestDevice.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// The timed texts count down by the frame step of the global clock: a fixed step makes the
// frames reproducible. Set before any clock is made.
const bool s_bDebugClock = (SetDebugTimerMode(), true);

// Layout of the vertices behind GetVertex for world lines and triangles: 16 bytes, position and
// packed colour. It has to match the mesh's vertex format, as the raw pointer is cast without a
// check.
struct WorldVertex
{
    float x, y, z;
    D3DCOLOR colour;
};
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Red, green, blue, alpha as floats; the overlay packs them into a D3DCOLOR, so RED turns up as
// 0xFFFF0000.
const float RED[4] = {1.0f, 0.0f, 0.0f, 1.0f};
const float GREEN[4] = {0.0f, 1.0f, 0.0f, 1.0f};

D3DXVECTOR3 WorldAt(const SimpleMesh& mesh, unsigned index)
{
    const WorldVertex* v = static_cast<const WorldVertex*>(mesh.GetVertex(index));
    return D3DXVECTOR3(v->x, v->y, v->z);
}

// An overlay reading the small generated font from the working folder.
class DebugInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_bDebugClock);
        m_pDevice = GetBoundTestDevice();
        ASSERT_NE(nullptr, m_pDevice);
        // With the small font alone in the folder, text widths and line heights do not depend on
        // which test ran before.
        std::remove("NewFont.fnt");
        WriteTestFile("SmallFont.fnt", ResourceBytes("SMALLFONT.FNT"));
        m_pInfo.reset(new CDebugInfo);
        m_pInfo->SetConsoleLayout(0, 0, 12);
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    std::unique_ptr<CDebugInfo> m_pInfo;
};
}

TEST(DebugInfoFontTest, ReadsSmallFontElseNewFontElseSaysSo)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    std::remove("SmallFont.fnt");
    std::remove("NewFont.fnt");
    // The log may hold messages of earlier overlays, so each search starts at the length it had
    // before this one was made.
    const size_t start = g_Log.GetText().size();
    {
        CDebugInfo info;
        EXPECT_NE(std::string::npos, g_Log.GetText().find("CDebugInfo: FAILED to find any fonts\n", start));
        EXPECT_EQ(0u, info.GetFont().GetGlyphTableSize());
        // Texts with the empty font measure nothing and draw nothing.
        EXPECT_EQ(0, info.GetTextWidth("Hello"));
        info.AddText(10, 10, "Hello", GREEN, true);
        EXPECT_EQ(0u, info.GetImmediateText().GetQuadCount());
    }
    WriteTestFile("NewFont.fnt", ResourceBytes("NEWFONT.FNT"));
    {
        const size_t second = g_Log.GetText().size();
        CDebugInfo info;
        EXPECT_EQ(43u, info.GetFont().GetLineHeight());
        EXPECT_EQ(std::string::npos, g_Log.GetText().find("CDebugInfo:", second));
    }
    // NewFont.fnt is still there, so a height of 12 instead of 43 shows that the small font is
    // tried first.
    WriteTestFile("SmallFont.fnt", ResourceBytes("SMALLFONT.FNT"));
    {
        CDebugInfo info;
        EXPECT_EQ(12u, info.GetFont().GetLineHeight());
        // Point sampling for all three texts.
        EXPECT_FALSE(info.GetQueuedText().m_bLinearFiltering);
        EXPECT_FALSE(info.GetImmediateText().m_bLinearFiltering);
        EXPECT_FALSE(info.GetLabelText().m_bLinearFiltering);
        EXPECT_EQ(&info.GetFont(), info.GetLabelText().GetFont());
    }
    EXPECT_EQ(&CDebugInfo::Instance(), &CDebugInfo::Instance());
}

TEST_F(DebugInfoTest, LinesGetRunningIndices)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 2, 3}, c[3] = {4, 5, 6};
    m_pInfo->AddLine(a, b, RED);
    m_pInfo->AddLine(b, c, GREEN);
    const SimpleMesh& lines = m_pInfo->GetWorldLines();
    EXPECT_EQ(4u, lines.GetVertexCount());
    // Point b is stored twice, because every line brings two vertices of its own; the running
    // indices thus never refer back to an earlier line.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), lines.GetIndices());
    EXPECT_EQ(2u, lines.GetPrimitiveCount());
    EXPECT_EQ(D3DXVECTOR3(4, 5, 6), WorldAt(lines, 3));
    EXPECT_EQ(0xFF00FF00u, static_cast<const WorldVertex*>(lines.GetVertex(2))->colour);
}

TEST_F(DebugInfoTest, ShapesQueueTheirLineAndTriangleCounts)
{
    // tilted has length 1 (0.36 + 0.64), so it serves as a unit axis that lies on none of the
    // coordinate axes.
    const float centre[3] = {1, 2, 3}, up[3] = {0, 0, 1}, tilted[3] = {0.6f, 0.8f, 0};
    const float sizes[3] = {1, 2, 3};
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, 0.5f);
    const D3DXVECTOR3 corners[8] = {};
    struct Case
    {
        const char* name;
        std::function<void(CDebugInfo&)> add;
        unsigned lines, triangles;
    };
    // The counts add up from parts: a grid of 2 x 3 cells takes 3 + 4 = 7 lines, the sphere has as
    // many lines as three circles of 40, and the cone and the spokes each add 80 to the cylinder's
    // 240, so both together make 400. A grid with no cells in one direction draws nothing.
    const Case cases[] = {
        {"circle", [&](CDebugInfo& d) { d.AddCircle(2, centre, up, RED); }, 40, 0},
        {"tilted circle", [&](CDebugInfo& d) { d.AddCircle(2, centre, tilted, RED); }, 40, 0},
        {"sphere", [&](CDebugInfo& d) { d.AddSphere(2, centre, RED); }, 120, 0},
        {"octahedron", [&](CDebugInfo& d) { d.AddOctahedron(2, centre, RED); }, 12, 0},
        {"cube", [&](CDebugInfo& d) { d.AddCube(10, centre, RED); }, 12, 0},
        {"aligned box", [&](CDebugInfo& d) { d.AddAlignedBox(centre, 1, 2, 3, RED); }, 12, 0},
        {"box", [&](CDebugInfo& d) { d.AddBox(centre, sizes, rotation, RED); }, 12, 0},
        {"box corners", [&](CDebugInfo& d) { d.AddBoxCorners(corners, RED); }, 12, 0},
        {"grid 2 x 3", [&](CDebugInfo& d) { d.AddGrid(centre, 2, 3, 10, 20, RED); }, 7, 0},
        {"grid 0 x 3", [&](CDebugInfo& d) { d.AddGrid(centre, 0, 3, 10, 20, RED); }, 0, 0},
        {"grid 2 x 0", [&](CDebugInfo& d) { d.AddGrid(centre, 2, 0, 10, 20, RED); }, 0, 0},
        {"direction marker", [&](CDebugInfo& d) { d.AddDirectionMarker(centre, RED); }, 41, 0},
        {"cylinder", [&](CDebugInfo& d) { d.AddCylinder(centre, up, 5, false, false, RED, 1, 0); }, 240, 0},
        {"cylinder with cone", [&](CDebugInfo& d) { d.AddCylinder(centre, up, 5, true, false, RED, 1, 0); }, 320, 0},
        {"cylinder with spokes", [&](CDebugInfo& d) { d.AddCylinder(centre, up, 5, false, true, RED, 1, 0); }, 320, 0},
        {"cylinder with both", [&](CDebugInfo& d) { d.AddCylinder(centre, up, 5, true, true, RED, 1, 0.3f); }, 400, 0},
        {"arrow", [&](CDebugInfo& d) { d.AddArrow(centre, sizes, RED); }, 0, 6},
        {"upward arrow", [&](CDebugInfo& d) { d.AddArrow(centre, up, RED); }, 0, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pInfo->ClearFrame();
        c.add(*m_pInfo);
        EXPECT_EQ(2 * c.lines, m_pInfo->GetWorldLines().GetVertexCount());
        EXPECT_EQ(c.triangles, m_pInfo->GetTriangles().GetPrimitiveCount());
        EXPECT_EQ(3 * c.triangles, m_pInfo->GetTriangles().GetVertexCount());
    }
}

TEST_F(DebugInfoTest, ShapeGeometry)
{
    const float origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    const SimpleMesh& lines = m_pInfo->GetWorldLines();

    m_pInfo->AddCircle(2, origin, up, RED);
    EXPECT_EQ(D3DXVECTOR3(-2, 0, 0), WorldAt(lines, 0));
    // 40 segments give vertices 0 to 79; the last one closes the circle where the first began, up
    // to rounding.
    const D3DXVECTOR3 end = WorldAt(lines, 79);
    EXPECT_NEAR(-2.0f, end.x, 1e-4f);
    EXPECT_NEAR(0.0f, end.y, 1e-4f);
    EXPECT_EQ(0.0f, end.z);

    m_pInfo->ClearFrame();
    m_pInfo->AddOctahedron(2, origin, RED);
    // A set keeps one of each height: the square in the middle plane and the two tips, 0.75 of the
    // size above and below.
    std::set<float> heights;
    for (unsigned i = 0; i < lines.GetVertexCount(); ++i)
        heights.insert(WorldAt(lines, i).z);
    EXPECT_EQ((std::set<float>{-1.5f, 0.0f, 1.5f}), heights);
    EXPECT_EQ(D3DXVECTOR3(-1, -1, 0), WorldAt(lines, 0));
    // Four lines with eight vertices make the square, then come the four edges at the upper tip
    // from vertex 8 and those at the lower one from 16.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1.5f), WorldAt(lines, 8));
    EXPECT_EQ(D3DXVECTOR3(0, 0, -1.5f), WorldAt(lines, 16));

    // The cube is axis-aligned: every edge is 10 long along one axis around the centre.
    m_pInfo->ClearFrame();
    const float centre[3] = {1, 2, 3};
    m_pInfo->AddCube(10, centre, RED);
    for (unsigned i = 0; i < lines.GetVertexCount(); i += 2)
    {
        const D3DXVECTOR3 a = WorldAt(lines, i), b = WorldAt(lines, i + 1);
        for (const D3DXVECTOR3& p : {a, b})
        {
            EXPECT_EQ(5.0f, std::fabs(p.x - 1));
            EXPECT_EQ(5.0f, std::fabs(p.y - 2));
            EXPECT_EQ(5.0f, std::fabs(p.z - 3));
        }
        // Corners differ by 0 or 10 on each axis, so a sum of exactly 10 means that the edge runs
        // along one axis; a diagonal would give 20 or 30.
        const D3DXVECTOR3 d = b - a;
        EXPECT_EQ(10.0f, std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z)) << i;
    }

    // The arrow's head ends one unit beyond its end point.
    m_pInfo->ClearFrame();
    const float to[3] = {0, 4, 0};
    m_pInfo->AddArrow(origin, to, RED);
    const SimpleMesh& triangles = m_pInfo->GetTriangles();
    // 14 and 17 are the last vertices of the last two of the six triangles, which meet at the tip:
    // end point y = 4 plus 1.
    EXPECT_EQ(D3DXVECTOR3(0, 5, 0), WorldAt(triangles, 14));
    EXPECT_EQ(D3DXVECTOR3(0, 5, 0), WorldAt(triangles, 17));
    EXPECT_NEAR(0.099999994f, std::fabs(WorldAt(triangles, 0).x) + std::fabs(WorldAt(triangles, 0).z), 1e-7f);
}

TEST_F(DebugInfoTest, BuffersGrowWithSlackWhenDrawn)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    // Five lines are 10 vertices, and 10 x 1.2 = 12 is the capacity expected once they are drawn.
    for (int i = 0; i < 5; ++i)
        m_pInfo->AddLine(a, b, RED);
    {
        CTestPicture picture(m_pDevice, 64, 64, 0);
        m_pInfo->Render();
    }
    const SimpleMesh& lines = m_pInfo->GetWorldLines();
    EXPECT_EQ(12u, lines.GetVertexCapacity());
    EXPECT_EQ(12u, lines.GetIndexCapacity());
    EXPECT_EQ(12u * 16, lines.GetVertexBuffer()->GetSize());
    EXPECT_TRUE(lines.GetVertexBuffer()->IsOwnBuffer());
    EXPECT_FALSE(lines.GetIndexBuffer()->IsOwnBuffer());
    EXPECT_EQ(D3DFMT_INDEX32, lines.GetIndexBuffer()->GetFormat());
    EXPECT_EQ("SimpleMesh", lines.GetVertexBuffer()->GetName());
    // Nothing was queued for the other two: no buffers.
    EXPECT_EQ(0u, m_pInfo->GetTriangles().GetVertexCapacity());

    m_pInfo->ClearFrame();
    // 16 vertices no longer fit into 12, so the capacity grows to 19; the three triangle vertices
    // get 3.6, cut to 3, which leaves no slack at all.
    for (int i = 0; i < 8; ++i)
        m_pInfo->AddLine(a, b, RED);
    const float c[3] = {2, 2, 2};
    m_pInfo->AddTriangle(a, b, c, RED);
    {
        CTestPicture picture(m_pDevice, 64, 64, 0);
        m_pInfo->Render();
    }
    EXPECT_EQ(16u, lines.GetVertexCount());
    EXPECT_EQ(19u, lines.GetVertexCapacity());   // 16 x 1.2, cut
    EXPECT_EQ(3u, m_pInfo->GetTriangles().GetVertexCapacity());
}

TEST(SimpleMeshTest, CapacityFollowsTheVertexCountWithTwentyPerCentSlack)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    SimpleMesh mesh(D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, D3DPT_LINELIST, 2);
    const WorldVertex vertex = {0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        mesh.AddVertex(&vertex);
    mesh.Draw();
    EXPECT_EQ(12u, mesh.GetVertexCapacity());
    EXPECT_EQ(12u, mesh.GetIndexCapacity());
    // 13 exceeds the capacity of 12, and 13 x 1.2 = 15.6 is cut to 15.
    for (int i = 0; i < 3; ++i)
        mesh.AddVertex(&vertex);
    mesh.Draw();
    EXPECT_EQ(15u, mesh.GetVertexCapacity());
    EXPECT_EQ(15u, mesh.GetIndexCapacity());
    // Clear drops the vertices but not the capacity, and drawing an empty mesh does not shrink it.
    mesh.Clear();
    EXPECT_EQ(0u, mesh.GetVertexCount());
    mesh.Draw();
    EXPECT_EQ(15u, mesh.GetVertexCapacity());
}

TEST_F(DebugInfoTest, QueuedAndImmediateTexts)
{
    // The last argument chooses: false queues the text for Render, true draws it at once.
    // Positions get half a pixel added, so 10 becomes 10.5.
    m_pInfo->AddText(10, 20, "queued", GREEN, false);
    EXPECT_EQ(1u, m_pInfo->GetQueuedText().GetLines().size());
    EXPECT_EQ(10.5f, m_pInfo->GetQueuedText().GetLines().front().m_fX);
    {
        CTestPicture picture(m_pDevice, 64, 64, 0);
        m_pInfo->AddText(5, 5, "first", GREEN, true);
        EXPECT_EQ(1u, m_pInfo->GetImmediateText().GetLines().size());
        EXPECT_TRUE(m_pInfo->GetImmediateText().IsBuilt());   // drawn at once
        // Each immediate text replaces the one before, so the list stays at one entry however many
        // are drawn; the queued text is not touched.
        m_pInfo->AddText(5, 5, "second", GREEN, true);
    }
    ASSERT_EQ(1u, m_pInfo->GetImmediateText().GetLines().size());
    EXPECT_EQ("second", m_pInfo->GetImmediateText().GetLines().front().m_Text);
    EXPECT_EQ(1u, m_pInfo->GetQueuedText().GetLines().size());

    // Aligned: right edge at x.
    const int width = m_pInfo->GetTextWidth("right");
    EXPECT_GT(width, 0);
    // A horizontal alignment of 1 shifts the text left by its full width; the floor brings it back
    // to a whole pixel before the half is added.
    m_pInfo->AddTextAt(100, 50, 1.0f, 0.0f, "right", RED, false);
    EXPECT_EQ(std::floor(100.0f - width) + 0.5f, m_pInfo->GetQueuedText().GetLines().back().m_fX);
}

TEST_F(DebugInfoTest, ConsoleTextsStackAndFormattedLinesAreCut)
{
    m_pInfo->SetConsoleLayout(5, 100, 12);
    m_pInfo->AddConsoleText("a");
    m_pInfo->AddConsoleText("a much longer line");
    m_pInfo->AddConsoleText("mid");
    // The y of the next line: 100 + 3 x 12.
    EXPECT_EQ(136, m_pInfo->GetCurrentConsoleY());
    EXPECT_EQ(m_pInfo->GetTextWidth("a much longer line"), m_pInfo->GetWidestConsoleText());
    const std::vector<float> ys = {100.5f, 112.5f, 124.5f};
    size_t i = 0;
    for (const CachedText::TextLine& line : m_pInfo->GetQueuedText().GetLines())
    {
        EXPECT_EQ(5.5f, line.m_fX);
        EXPECT_EQ(ys[i++], line.m_fY);
    }

    m_pInfo->AddConsoleLine("%s = %i", "answer", 42);
    // 3000 characters are cut to 2046, here and for the timed text below.
    m_pInfo->AddConsoleLine("%s", std::string(3000, 'x').c_str());
    ASSERT_EQ(2u, m_pInfo->GetConsoleLines().size());
    EXPECT_EQ("answer = 42", m_pInfo->GetConsoleLines().front());
    EXPECT_EQ(2046u, m_pInfo->GetConsoleLines().back().size());
    m_pInfo->AddTimedText(1.0f, "%s", std::string(3000, 'y').c_str());
    EXPECT_EQ(2046u, m_pInfo->GetTimedTexts().back().m_Text.size());

    // A new frame starts the console again; the widest width stays.
    m_pInfo->ClearFrame();
    EXPECT_EQ(100, m_pInfo->GetCurrentConsoleY());
    EXPECT_TRUE(m_pInfo->GetConsoleLines().empty());
    EXPECT_TRUE(m_pInfo->GetQueuedText().GetLines().empty());
    EXPECT_EQ(m_pInfo->GetTextWidth("a much longer line"), m_pInfo->GetWidestConsoleText());
}

TEST_F(DebugInfoTest, TimedTextShowsUntilItsSecondsHaveRunOut)
{
    GetGlobalTimer()->SetSpeed(0.125f);   // the debug clock's step
    // 0.125 and 0.5 are exact in binary, so the remaining time reaches exactly 0 on the fourth
    // frame. A step such as 0.1 could leave a small rest and show the text once more.
    m_pInfo->AddTimedText(0.5f, "%s %i", "half a second", 5);
    std::vector<bool> shown;
    for (int frame = 0; frame < 6; ++frame)
    {
        // ClearFrame empties the queue but keeps the timed texts; Render queues those that have
        // time left, and the lines stay there to be looked at.
        m_pInfo->ClearFrame();
        {
            CTestPicture picture(m_pDevice, 64, 64, 0);
            m_pInfo->Render();
        }
        bool found = false;
        for (const CachedText::TextLine& line : m_pInfo->GetQueuedText().GetLines())
            found = found || line.m_Text == "half a second 5";
        shown.push_back(found);
    }
    // 0.375, 0.25, 0.125 left: shown; 0 left: removed.
    EXPECT_EQ((std::vector<bool>{true, true, true, false, false, false}), shown);
    EXPECT_TRUE(m_pInfo->GetTimedTexts().empty());
}

TEST_F(DebugInfoTest, GraphShowsTheNewestValuesRightmost)
{
    // More values than columns: of 1 to 12 the newest eight, 12 down to 5, are drawn, while all
    // twelve stay stored.
    for (int i = 1; i <= 12; ++i)
        m_pInfo->AddGraphValue("fps", static_cast<float>(i));
    m_pInfo->AddGraph(100, 50, 10, 20, "fps", 2.0f, RED, GREEN);
    const SimpleMesh& lines = m_pInfo->GetScreenLines();
    // Eight value columns (width - 2) and the four sides of the frame.
    ASSERT_EQ(2u * (8 + 4), lines.GetVertexCount());
    const float middle = (20 - 2) / 2 + 50 + 1;
    for (unsigned i = 0; i < 8; ++i)
    {
        const ScreenVertex* from = static_cast<const ScreenVertex*>(lines.GetVertex(2 * i));
        const ScreenVertex* to = static_cast<const ScreenVertex*>(lines.GetVertex(2 * i + 1));
        EXPECT_EQ(100.0f + 10 - 2 - i, from->x);
        EXPECT_EQ(middle, from->y);
        // Two pixels per unit, upwards from the zero line at 18 / 2 + 50 + 1 = 60: the rightmost
        // column, value 12 at x = 108, ends at 60 - 24 = 36. That is above the graph's y of 50, so
        // values are not cut to its height.
        EXPECT_EQ(middle - 2.0f * (12 - i), to->y);
        EXPECT_EQ(0xFFFF0000u, from->colour);
    }
    const ScreenVertex* frame = static_cast<const ScreenVertex*>(lines.GetVertex(16));
    EXPECT_EQ(100.0f, frame->x);
    EXPECT_EQ(0xFF00FF00u, frame->colour);
    EXPECT_EQ("fps", m_pInfo->GetQueuedText().GetLines().front().m_Text);
    EXPECT_EQ(101.5f, m_pInfo->GetQueuedText().GetLines().front().m_fX);
    // Graphs live on across frames; a missing one is made empty.
    m_pInfo->ClearFrame();
    m_pInfo->AddGraph(0, 0, 10, 20, "none", 1.0f, RED, GREEN);
    EXPECT_EQ(12u, m_pInfo->GetGraphs().at("fps").size());
    EXPECT_TRUE(m_pInfo->GetGraphs().at("none").empty());
    EXPECT_EQ(8u, m_pInfo->GetScreenLines().GetVertexCount());
}

TEST_F(DebugInfoTest, LabelsInFrontOfTheCameraAreDrawnLineByLine)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    // 90 degrees and aspect 1 looking along +z: a point on the axis projects to the middle of the
    // picture, a point with negative z lies behind the camera.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    cache.SetTransform(D3DTS_VIEW, view);
    cache.SetTransform(D3DTS_PROJECTION, projection);
    const float ahead[3] = {0, 0, 10}, behind[3] = {0, 0, -10};
    m_pInfo->AddLabel(ahead, "one\ntwo", GREEN, 1.0f);
    m_pInfo->AddLabel(behind, "hidden", RED, 1.0f);
    // Both are queued; the label behind the camera is left out only at Render, where the cached
    // view and projection come in.
    ASSERT_EQ(2u, m_pInfo->GetLabels().size());
    {
        CTestPicture picture(m_pDevice, 64, 64, 0);
        m_pInfo->Render();
    }
    const std::list<CachedText::TextLine>& lines = m_pInfo->GetLabelText().GetLines();
    ASSERT_EQ(2u, lines.size());
    // The centre of the 64 x 64 viewport; the second line one console line lower.
    EXPECT_EQ("one", lines.front().m_Text);
    EXPECT_EQ(32.5f, lines.front().m_fX);
    EXPECT_EQ(32.5f, lines.front().m_fY);
    EXPECT_EQ("two", lines.back().m_Text);
    EXPECT_EQ(44.5f, lines.back().m_fY);
    m_pInfo->ClearFrame();
    EXPECT_TRUE(m_pInfo->GetLabels().empty());
}

TEST_F(DebugInfoTest, QueuesStayBoundedWhenFramesAreNeverDrawn)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {0, 1, 0};
    // Nothing is rendered here, so ClearFrame alone has to keep the queues from growing; the
    // counts below are those of the last frame.
    for (int frame = 0; frame < 200; ++frame)
    {
        m_pInfo->ClearFrame();
        for (int i = 0; i < 10; ++i)
        {
            m_pInfo->AddLine(a, b, RED);
            m_pInfo->AddScreenLine(a, b, RED);
            m_pInfo->AddTriangle(a, b, c, RED);
            m_pInfo->AddLabel(a, "label", RED, 1.0f);
            m_pInfo->AddConsoleText("console");
            m_pInfo->AddConsoleLine("line %i", i);
            m_pInfo->AddText(0, 0, "text", RED, false);
        }
    }
    EXPECT_EQ(20u, m_pInfo->GetWorldLines().GetVertexCount());
    EXPECT_EQ(20u, m_pInfo->GetScreenLines().GetVertexCount());
    EXPECT_EQ(30u, m_pInfo->GetTriangles().GetVertexCount());
    EXPECT_EQ(10u, m_pInfo->GetLabels().size());
    EXPECT_EQ(10u, m_pInfo->GetConsoleLines().size());
    // Ten console texts and ten plain ones; the formatted console lines wait in a list of their
    // own.
    EXPECT_EQ(20u, m_pInfo->GetQueuedText().GetLines().size());
    EXPECT_EQ(120, m_pInfo->GetCurrentConsoleY());
}

TEST_F(DebugInfoTest, RenderDrawsLinesTrianglesAndTheConsole)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    // Top 0 and bottom 64 turn y downwards as on the screen, and z from 0 to 10 takes in the
    // shapes at z = 1.
    D3DXMatrixOrthoOffCenterLH(&projection, 0, 64, 64, 0, 0, 10);   // world x, y as pixels
    cache.SetTransform(D3DTS_VIEW, identity);
    cache.SetTransform(D3DTS_PROJECTION, projection);
    const float from[2] = {2, 60.5f}, to[2] = {60, 60.5f};
    m_pInfo->AddScreenLine(from, to, RED);
    const float a[3] = {40, 2, 1}, b[3] = {62, 2, 1}, c[3] = {62, 24, 1};
    m_pInfo->AddTriangle(a, b, c, GREEN);
    const float p[3] = {2, 40.5f, 1}, q[3] = {30, 40.5f, 1};
    const float blue[4] = {0, 0, 1, 1};
    m_pInfo->AddLine(p, q, blue);
    m_pInfo->SetConsoleLayout(8, 8, 12);
    m_pInfo->AddConsoleText("Hi");
    // The console backdrop is a screen quad of the foundation's helpers, which reach the state
    // cache through the graphics services, as in the application.
    CEngineGraphicsServices::Install();
    CTestPicture picture(m_pDevice, 64, 64, D3DCOLOR_XRGB(80, 80, 80));
    m_pInfo->Render();
    CEngineGraphicsServices::Uninstall();
    EXPECT_EQ(0xFF0000u, picture.Pixel(30, 60));
    EXPECT_EQ(0x00FF00u, picture.Pixel(58, 6));
    EXPECT_EQ(0x0000FFu, picture.Pixel(15, 40));
    EXPECT_EQ(0x505050u, picture.Pixel(45, 40));
    // The backdrop from (x - 5, y - 5) to (x + widest + 5, current y + 3), less half a pixel.
    EXPECT_EQ(0x000000u, picture.Pixel(3, 3));
    EXPECT_EQ(0x000000u, picture.Pixel(8 + m_pInfo->GetTextWidth("Hi") + 4, 22));
    EXPECT_EQ(0x505050u, picture.Pixel(2, 2));
    EXPECT_EQ(0x505050u, picture.Pixel(8, 23));
    // The white console text lies somewhere in (8, 8) .. (8 + width, 20).
    unsigned bright = 0;
    // Glyph shapes are not compared; a pixel counts as text when the top two bits of each channel
    // are set, that is from 192 up.
    for (UINT y = 8; y < 20; ++y)
        for (UINT x = 8; x < 8u + m_pInfo->GetTextWidth("Hi"); ++x)
            bright += (picture.Pixel(x, y) & 0xC0C0C0) == 0xC0C0C0 ? 1 : 0;
    EXPECT_GE(bright, 10u);
    // Render has to undo every state save it makes, or the level would stay above 0.
    EXPECT_EQ(0u, cache.GetSaveLevel());
}

TEST_F(DebugInfoTest, TakesTheFoundationsDebugLines)
{
    // Calls through the interface arrive with D3DX types and have to end in the same world lines
    // as the overlay's own calls with float arrays.
    IDebugLineSink& sink = *m_pInfo;
    sink.AddLine(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXCOLOR(0, 0, 1, 1));
    // Size 2 puts the corners at 1 and -1 around the origin; the 12 edges follow the single line,
    // so the first cube vertex has index 2.
    sink.AddCube(2, D3DXVECTOR3(0, 0, 0), D3DXCOLOR(1, 0, 0, 1));
    const SimpleMesh& lines = m_pInfo->GetWorldLines();
    ASSERT_EQ(2u * 13, lines.GetVertexCount());
    EXPECT_EQ(D3DXVECTOR3(4, 5, 6), WorldAt(lines, 1));
    EXPECT_EQ(0xFF0000FFu, static_cast<const WorldVertex*>(lines.GetVertex(0))->colour);
    EXPECT_EQ(D3DXVECTOR3(-1, -1, 1), WorldAt(lines, 2));
    EXPECT_EQ(0xFFFF0000u, static_cast<const WorldVertex*>(lines.GetVertex(2))->colour);
}
