/*
 * Collects debug shapes, text, labels and graphs during a frame and draws them over the scene in
 * Render. World shapes reduce to Line or Triangle, which append coloured vertices to shared
 * meshes, while text goes to a queued block or, when immediate, is drawn at the call. Render draws
 * lines first, then triangles, labels and the console with its backdrop. ClearFrame then empties
 * what belongs to the frame; timed texts and graph values live on. A frame therefore adds, renders
 * once and clears, in that order.
 */
#include <Engine/Graphics/DebugInfo.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LocalTimer.h>
#include <Engine/Utils/LogFile.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Positions are in world space and pass through the view and projection when drawn. The member
// order has to match WORLD_FVF.
struct WorldVertex
{
    float x, y, z;
    D3DCOLOR colour;
};
static_assert(sizeof(WorldVertex) == 16, "world debug vertices are 16 bytes");

// Positions are already pixels, and rhw marks them as transformed, so the camera has no effect on
// them.
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(ScreenVertex) == 20, "screen debug vertices are 20 bytes");

const DWORD WORLD_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
const DWORD SCREEN_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The factor the arrow's shaft is written with, as the single-precision value it has.
const float ARROW_SHAFT = 0.099999994f;

// The two formatting buffers are shared: formatting is not reentrant.
char s_ConsoleLineBuffer[CDebugInfo::FORMAT_BUFFER_BYTES];
char s_TimedTextBuffer[CDebugInfo::FORMAT_BUFFER_BYTES];

D3DXVECTOR3 Vec(const float* p)
{
    return D3DXVECTOR3(p[0], p[1], p[2]);
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 result;
    D3DXVec3Cross(&result, &a, &b);
    return result;
}

// D3DXVec3Normalize turns a zero vector into a zero vector, so equal arrow ends give a zero
// direction instead of a division by zero.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

// In-plane axes of a circle about a normal, not normalised.
void CircleAxes(const D3DXVECTOR3& normal, D3DXVECTOR3& u, D3DXVECTOR3& v)
{
    // The cross product with z vanishes as the normal nears +z, so y takes its place there. A
    // normal of (0, 0, 1) gives u = (-1, 0, 0) and v = (0, -1, 0).
    u = normal.z > 0.9f ? Cross(normal, D3DXVECTOR3(0.0f, 1.0f, 0.0f)) : Cross(normal, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    v = Cross(normal, u);
}

// The world point in viewport pixels with the cache's view and projection (the scene's
// world-to-screen projection); z is the undivided clip-space depth.
D3DXVECTOR3 ProjectToViewport(CDeviceStateManager& cache, IDirect3DDevice9* pDevice, const D3DXVECTOR3& point)
{
    // Without a device the viewport stays zero and points land at x = 0, y = 0.
    D3DVIEWPORT9 viewport = {};
    if (pDevice)
        pDevice->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    // D3DX multiplies row vectors from the left, so the view matrix comes first.
    D3DXMatrixMultiply(&viewProjection, &cache.GetTransformSlot(D3DTS_VIEW), &cache.GetTransformSlot(D3DTS_PROJECTION));
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &viewProjection);
    // The divided coordinates run from -1 to 1, with y pointing up, and become pixels with y
    // pointing down. In a viewport of 800×600, 0.5 for both gives x = 600 and y = 150.
    return D3DXVECTOR3((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width),
                       (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(viewport.Height), clip.z);
}
}

// The object is made at the first call, not at program start, because its constructor loads a font
// and fetches the state manager.
CDebugInfo& CDebugInfo::Instance()
{
    static std::unique_ptr<CDebugInfo> s_pInstance;
    if (!s_pInstance)
        s_pInstance.reset(new CDebugInfo);
    return *s_pInstance;
}

CDebugInfo::CDebugInfo()
    : m_pWorldLines(new SimpleMesh(WORLD_FVF, sizeof(WorldVertex), D3DPT_LINELIST, 2)),
      m_pScreenLines(new SimpleMesh(SCREEN_FVF, sizeof(ScreenVertex), D3DPT_LINELIST, 2)),
      m_pTriangles(new SimpleMesh(WORLD_FVF, sizeof(WorldVertex), D3DPT_TRIANGLELIST, 3)),
      m_pClock(new CLocalTimer(1.0f, 0.0f, GetGlobalTimer()))
{
    m_pCache = &CDeviceStateManager::Instance();
    // The second font is tried only when the first fails to load. With neither, a message is
    // logged and construction goes on.
    if (!m_Font.Load("SmallFont.fnt") && !m_Font.Load("NewFont.fnt"))
        LogPrintf(g_Log, "CDebugInfo: FAILED to find any fonts\n");
    // Three separate texts share the font: immediate text and labels clear their own layout before
    // use, which must not disturb the lines queued for Render. Point filtering keeps unscaled
    // glyphs sharp.
    for (CachedText* text : {&m_QueuedText, &m_ImmediateText, &m_LabelText})
    {
        text->SetFont(&m_Font);
        text->m_bLinearFiltering = false;
    }
}

CDebugInfo::~CDebugInfo() = default;

// The end of the path for world-space line shapes. A line list has no shared vertices, so each
// segment adds two of its own.
void CDebugInfo::Line(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour)
{
    const WorldVertex a = {from.x, from.y, from.z, colour};
    const WorldVertex b = {to.x, to.y, to.z, colour};
    m_pWorldLines->AddVertex(&a);
    m_pWorldLines->AddVertex(&b);
}

void CDebugInfo::Triangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DCOLOR colour)
{
    for (const D3DXVECTOR3* p : {&a, &b, &c})
    {
        const WorldVertex vertex = {p->x, p->y, p->z, colour};
        m_pTriangles->AddVertex(&vertex);
    }
}

void CDebugInfo::AddLine(const float* pFrom, const float* pTo, const float* pColour)
{
    Line(Vec(pFrom), Vec(pTo), PackColour(pColour));
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour)
{
    Line(from, to, PackColour(colour));
}

void CDebugInfo::AddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour)
{
    AddAlignedBox(centre, edge, edge, edge, colour);
}

// Coordinates are viewport pixels, with y growing downwards.
void CDebugInfo::AddScreenLine(const float* pFrom, const float* pTo, const float* pColour)
{
    const D3DCOLOR colour = PackColour(pColour);
    const ScreenVertex a = {pFrom[0], pFrom[1], 0.0f, 1.0f, colour};
    const ScreenVertex b = {pTo[0], pTo[1], 0.0f, 1.0f, colour};
    m_pScreenLines->AddVertex(&a);
    m_pScreenLines->AddVertex(&b);
}

void CDebugInfo::AddTriangle(const float* pA, const float* pB, const float* pC, const float* pColour)
{
    Triangle(Vec(pA), Vec(pB), Vec(pC), PackColour(pColour));
}

void CDebugInfo::AddCircle(float radius, const float* pCentre, const float* pNormal, const float* pColour)
{
    const D3DCOLOR colour = PackColour(pColour);
    const D3DXVECTOR3 centre = Vec(pCentre);
    D3DXVECTOR3 u, v;
    CircleAxes(Vec(pNormal), u, v);
    // One fortieth of a full turn, 2π / 40, so the 40 segments close the circle. Changing the
    // count means changing the step.
    const float step = 0.15707964f;
    auto point = [&](float angle) { return centre + u * std::cos(angle) * radius + v * std::sin(angle) * radius; };
    float angle = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        Line(point(angle), point(angle + step), colour);
        angle += step;
    }
}

// Draws three circles about the same centre, one in the plane across each axis.
void CDebugInfo::AddSphere(float radius, const float* pCentre, const float* pColour)
{
    const float axes[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (const float* axis : axes)
        AddCircle(radius, pCentre, axis, pColour);
}

void CDebugInfo::AddOctahedron(float size, const float* pCentre, const float* pColour)
{
    const D3DCOLOR colour = PackColour(pColour);
    const D3DXVECTOR3 c = Vec(pCentre);
    // The size is the edge of the middle square. A size of 2 puts its corners 1 away from the
    // centre along x and y, and the two peaks 1.5 above and below in z.
    const float h = size / 2.0f;
    const D3DXVECTOR3 corners[4] = {D3DXVECTOR3(c.x - h, c.y - h, c.z), D3DXVECTOR3(c.x - h, c.y + h, c.z),
                                    D3DXVECTOR3(c.x + h, c.y + h, c.z), D3DXVECTOR3(c.x + h, c.y - h, c.z)};
    const D3DXVECTOR3 top(c.x, c.y, c.z + 1.5f * h);
    const D3DXVECTOR3 bottom(c.x, c.y, c.z - 1.5f * h);
    for (int i = 0; i < 4; ++i)
        Line(corners[i], corners[(i + 1) % 4], colour);
    for (const D3DXVECTOR3& corner : corners)
        Line(top, corner, colour);
    for (const D3DXVECTOR3& corner : corners)
        Line(bottom, corner, colour);
}

void CDebugInfo::AddCube(float edge, const float* pCentre, const float* pColour)
{
    AddAlignedBox(pCentre, edge, edge, edge, pColour);
}

void CDebugInfo::BoxLines(const D3DXVECTOR3* k, D3DCOLOR colour)
{
    // Corners 0 to 3 run round one face and 4 to 7 round the opposite one in the same sense, so
    // corner i + 4 faces corner i. The first eight edges are the two faces, the last four join
    // them.
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
    for (const auto& edge : edges)
        Line(k[edge[0]], k[edge[1]], colour);
}

void CDebugInfo::AddAlignedBox(const float* pCentre, float sizeX, float sizeY, float sizeZ, const float* pColour)
{
    const float sizes[3] = {sizeX, sizeY, sizeZ};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddBox(pCentre, sizes, identity, pColour);
}

void CDebugInfo::AddBox(const float* pCentre, const float* pSizes, const D3DXMATRIX& rotation, const float* pColour)
{
    const float x = pSizes[0] / 2.0f, y = pSizes[1] / 2.0f, z = pSizes[2] / 2.0f;
    // Listed in the order BoxLines expects: the face at +z first, then the one at -z.
    const D3DXVECTOR3 local[8] = {D3DXVECTOR3(-x, -y, z), D3DXVECTOR3(-x, y, z), D3DXVECTOR3(x, y, z),
                                  D3DXVECTOR3(x, -y, z), D3DXVECTOR3(-x, -y, -z), D3DXVECTOR3(-x, y, -z),
                                  D3DXVECTOR3(x, y, -z), D3DXVECTOR3(x, -y, -z)};
    const D3DXVECTOR3 centre = Vec(pCentre);
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // Corners turn about the box's own middle before the centre is added. TransformNormal
        // ignores the matrix's translation, so a full world matrix does not move the box twice.
        D3DXVec3TransformNormal(&corners[i], &local[i], &rotation);
        corners[i] += centre;
    }
    BoxLines(corners, PackColour(pColour));
}

// The eight corners have to come in the order BoxLines joins them, four round one face and then
// their counterparts.
void CDebugInfo::AddBoxCorners(const D3DXVECTOR3* pCorners, const float* pColour)
{
    BoxLines(pCorners, PackColour(pColour));
}

void CDebugInfo::AddGrid(const float* pCentre, int cellsX, int cellsY, float width, float height,
                         const float* pColour)
{
    // Guards the divisions by the cell counts below.
    if (cellsX < 1 || cellsY < 1)
        return;
    const D3DCOLOR colour = PackColour(pColour);
    const D3DXVECTOR3 c = Vec(pCentre);
    // The grid lies in the xy plane at the centre's z. n cells need n + 1 lines: 4 cells over a
    // width of 8 about 0 stand at -4, -2, 0, 2 and 4.
    for (int i = 0; i <= cellsX; ++i)
    {
        const float x = c.x + static_cast<float>(i) * (width / static_cast<float>(cellsX)) - width / 2.0f;
        Line(D3DXVECTOR3(x, c.y + height / 2.0f, c.z), D3DXVECTOR3(x, c.y - height / 2.0f, c.z), colour);
    }
    for (int j = 0; j <= cellsY; ++j)
    {
        const float y = c.y + static_cast<float>(j) * (height / static_cast<float>(cellsY)) - height / 2.0f;
        Line(D3DXVECTOR3(c.x + width / 2.0f, y, c.z), D3DXVECTOR3(c.x - width / 2.0f, y, c.z), colour);
    }
}

// Draws a narrow wire cone that points along +z: a ring of radius 0.1 at the position and an apex
// one unit away.
void CDebugInfo::AddDirectionMarker(const float* pPosition, const float* pColour)
{
    const D3DCOLOR colour = PackColour(pColour);
    const D3DXVECTOR3 p = Vec(pPosition);
    const D3DXVECTOR3 apex = p + D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    const D3DXVECTOR3 u(-1.0f, 0.0f, 0.0f), v(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 previous;
    // The step is 2π / 20, and i runs up to 20 so that the last ring point falls on the first and
    // closes the ring. The first pass has no previous point and draws just the line to the apex.
    for (int i = 0; i <= 20; ++i)
    {
        const float angle = static_cast<float>(i) * 0.31415927f;
        const D3DXVECTOR3 ring = p + u * 0.1f * std::cos(angle) + v * 0.1f * std::sin(angle);
        if (i >= 1)
            Line(previous, ring, colour);
        Line(apex, ring, colour);
        previous = ring;
    }
}

void CDebugInfo::AddCylinder(const float* pBase, const float* pAxis, float length, bool topCone, bool baseSpokes,
                             const float* pColour, float radius, float startAngle)
{
    const D3DCOLOR colour = PackColour(pColour);
    const D3DXVECTOR3 base = Vec(pBase), axis = Vec(pAxis);
    D3DXVECTOR3 u, v;
    CircleAxes(axis, u, v);
    // One eightieth of a full turn, matched to the 80 passes of the loop; startAngle shifts where
    // the segments begin.
    const float step = 0.07853982f;
    auto rim = [&](float angle) { return base + u * radius * std::cos(angle) + v * radius * std::sin(angle); };
    float angle = startAngle;
    for (int i = 0; i < 80; ++i)
    {
        const D3DXVECTOR3 p = rim(angle), p2 = rim(angle + step);
        // The length multiplies the axis as passed, so it is the true height for a unit axis.
        const D3DXVECTOR3 q = p + length * axis, q2 = p2 + length * axis;
        Line(p, p2, colour);
        if (baseSpokes)
            Line(base, p, colour);
        Line(q, q2, colour);
        // These lines run from the centre of the base to the far rim, giving a cone with its point
        // at the base.
        if (topCone)
            Line(base, q, colour);
        Line(p, q, colour);
        angle += step;
    }
}

void CDebugInfo::AddArrow(const float* pFrom, const float* pTo, const float* pColour)
{
    const D3DCOLOR colour = PackColour(pColour);
    const D3DXVECTOR3 from = Vec(pFrom), to = Vec(pTo);
    const D3DXVECTOR3 n = Normalised(to - from);
    // As in CircleAxes, y replaces z when the arrow runs along +z, where the cross product would
    // vanish. Here the result is normalised, so the arrow's thickness does not depend on its
    // direction.
    const D3DXVECTOR3 p =
        Normalised(n.z >= 0.99f ? Cross(n, D3DXVECTOR3(0.0f, 1.0f, 0.0f)) : Cross(n, D3DXVECTOR3(0.0f, 0.0f, 1.0f)));
    const D3DXVECTOR3 q = Normalised(Cross(n, p));
    // The shaft is two flat strips crossed at right angles, about 0.2 wide, so that it can be seen
    // from the side in any view. Two triangles make up each strip.
    for (const D3DXVECTOR3& side : {p, q})
    {
        const D3DXVECTOR3 s = side * ARROW_SHAFT;
        Triangle(from - s, from + s, to + s, colour);
        Triangle(to + s, to - s, from - s, colour);
    }
    // The head starts at the end point and reaches one unit beyond it, with a base one unit wide.
    // Its size does not change with the arrow's length.
    const D3DXVECTOR3 tip = to + n;
    Triangle(to - p / 2.0f, to + p / 2.0f, tip, colour);
    Triangle(to - q / 2.0f, to + q / 2.0f, tip, colour);
}

void CDebugInfo::AddText(unsigned x, unsigned y, const char* text, const float* pColour, bool immediate)
{
    const float position[2] = {static_cast<float>(x), static_cast<float>(y)};
    if (!immediate)
    {
        m_QueuedText.AddText(text, position, pColour, 1.0f);
        return;
    }
    // Clear also drops the built flag; without it Draw would show the layout of the previous
    // immediate text.
    m_ImmediateText.Clear();
    m_ImmediateText.AddText(text, position, pColour, 1.0f);
    m_ImmediateText.Draw();
}

void CDebugInfo::AddTextAt(unsigned x, unsigned y, float alignmentX, float alignmentY, const char* text,
                           const float* pColour, bool immediate)
{
    const float position[2] = {static_cast<float>(x), static_cast<float>(y)};
    const float alignment[2] = {alignmentX, alignmentY};
    if (!immediate)
    {
        m_QueuedText.AddAlignedText(text, position, alignment, pColour, 1.0f);
        return;
    }
    m_ImmediateText.Clear();
    m_ImmediateText.AddAlignedText(text, position, alignment, pColour, 1.0f);
    m_ImmediateText.Draw();
}

// The width in pixels at scale 1, with the fraction cut off. Only the font matters here, not the
// lines queued so far.
int CDebugInfo::GetTextWidth(const char* text) const
{
    return static_cast<int>(m_QueuedText.MeasureText(text, 1.0f));
}

// Text and colour are copied, so the caller's buffers may go. The position is projected in Render,
// with the view and projection set at that time.
void CDebugInfo::AddLabel(const float* pPosition, const char* text, const float* pColour, float scale)
{
    Label label;
    label.m_Position = Vec(pPosition);
    label.m_Text = text;
    std::memcpy(label.m_Colour, pColour, sizeof(label.m_Colour));
    label.m_fScale = scale;
    m_Labels.push_back(label);
}

// Moves the running line down and records the widest text; Render takes the backdrop's height and
// width from these two. ClearFrame resets the line position but leaves the width.
void CDebugInfo::AddConsoleText(const char* text)
{
    AddText(static_cast<unsigned>(m_nConsoleX), static_cast<unsigned>(m_nCurrentConsoleY), text, WHITE, false);
    m_nCurrentConsoleY += m_nConsoleLineHeight;
    m_nWidestConsoleText = std::max(m_nWidestConsoleText, GetTextWidth(text));
}

void CDebugInfo::AddConsoleLine(const char* format, ...)
{
    std::memset(s_ConsoleLineBuffer, 0, sizeof(s_ConsoleLineBuffer));
    va_list arguments;
    va_start(arguments, format);
    // The size given to vsnprintf includes the terminator, so at most FORMAT_MAX_CHARACTERS
    // characters stay and longer text is cut.
    std::vsnprintf(s_ConsoleLineBuffer, FORMAT_MAX_CHARACTERS + 1, format, arguments);
    va_end(arguments);
    m_ConsoleLines.push_back(s_ConsoleLineBuffer);
}

void CDebugInfo::AddTimedText(float seconds, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(s_TimedTextBuffer, FORMAT_MAX_CHARACTERS + 1, format, arguments);
    va_end(arguments);
    // The entry holds its own copy of the text, which frees the shared buffer for the next call.
    // The seconds are counted down in UpdateTimedTexts.
    m_TimedTexts.push_back({seconds, s_TimedTextBuffer});
}

// The first value under a name creates its series. ClearFrame leaves the series alone, so a graph
// shows a history over many frames.
void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    m_Graphs[name].push_back(value);
}

void CDebugInfo::AddGraph(int x, int y, int width, int height, const std::string& name, float scale,
                          const float* pColour, const float* pFrameColour)
{
    AddText(static_cast<unsigned>(x + 1), static_cast<unsigned>(y + 1), name.c_str(), pColour, false);
    // An unknown name creates an empty series, so the title and frame are still drawn.
    const std::vector<float>& values = m_Graphs[name];
    // The zero line of the graph: y = 10 and a height of 102 give 50 + 10 + 1 = 61.
    const int middle = (height - 2) / 2 + y + 1;
    // Walks back from the newest value, one column each, until the inside of the frame is full or
    // the values run out. With x = 10 and width 102 the newest stands at column 110 and the
    // hundredth at 11.
    for (int i = 0; i < width - 2 && i < static_cast<int>(values.size()); ++i)
    {
        const float value = values[values.size() - 1 - i];
        const float column = static_cast<float>(x + width - 2 - i);
        const float from[2] = {column, static_cast<float>(middle)};
        // Screen y grows downwards, so positive values are subtracted to rise: 3 at scale 10 ends
        // 30 pixels above the middle. The bar is not limited to the frame.
        const float to[2] = {column, static_cast<float>(middle) - scale * value};
        AddScreenLine(from, to, pColour);
    }
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fr = static_cast<float>(x + width), fb = static_cast<float>(y + height);
    const float frame[4][2][2] = {{{fx, fy}, {fr, fy}}, {{fx, fy}, {fx, fb}}, {{fr, fy}, {fr, fb}}, {{fx, fb}, {fr, fb}}};
    for (const auto& side : frame)
        AddScreenLine(side[0], side[1], pFrameColour);
}

void CDebugInfo::SetConsoleLayout(int x, int y, int lineHeight)
{
    m_nConsoleX = x;
    m_nConsoleY = y;
    m_nConsoleLineHeight = lineHeight;
    // The running line returns to the new top as well, so a call in mid-frame makes later console
    // text start there again.
    m_nCurrentConsoleY = y;
}

void CDebugInfo::UpdateTimedTexts()
{
    // Read once before the loop, so each entry loses the same time in a frame.
    const float elapsed = static_cast<float>(m_pClock->GetElapsedTime());
    for (auto entry = m_TimedTexts.begin(); entry != m_TimedTexts.end();)
    {
        entry->m_fSecondsLeft -= elapsed;
        if (entry->m_fSecondsLeft > 0.0f)
        {
            AddConsoleText(entry->m_Text.c_str());
            ++entry;
        }
        else
        {
            // erase returns the entry after the removed one, so the iterator must not be advanced
            // as well.
            entry = m_TimedTexts.erase(entry);
        }
    }
}

void CDebugInfo::DrawLabels()
{
    // Labels are laid out anew in each Render, since their screen positions follow the camera.
    m_LabelText.Clear();
    for (const Label& label : m_Labels)
    {
        const D3DXVECTOR3 screen = ProjectToViewport(*m_pCache, m_pDevice, label.m_Position);
        // Skips points at or in front of the near plane, where the division by w could mirror a
        // label from behind the camera onto the screen. Written as a negation, it also rejects a
        // NaN.
        if (!(screen.z > 0.0f))
            continue;
        std::vector<std::string> lines;
        boost::algorithm::split(lines, label.m_Text, boost::algorithm::is_any_of("\n"));
        const float x = std::floor(screen.x), y = std::floor(screen.y);
        for (size_t k = 0; k < lines.size(); ++k)
        {
            // Lines of one label are spaced by the console's line height, whatever the label's own
            // scale.
            const float position[2] = {x, y + static_cast<float>(k) * static_cast<float>(m_nConsoleLineHeight)};
            m_LabelText.AddText(lines[k], position, label.m_Colour, label.m_fScale);
        }
    }
    m_LabelText.Draw();
}

// Besides drawing, this ages the timed texts and adds them to the console, so a second call in one
// frame would count the time and list the texts again.
void CDebugInfo::Render()
{
    if (!m_pDevice)
        m_pDevice = m_pCache->GetDevice();
    CDeviceStateManager& cache = *m_pCache;
    cache.PushStates();
    if (m_pDevice)
        m_pDevice->SetPixelShader(nullptr);
    ApplyDrawStates(cache, DEBUG_LINE_STATES);
    if (m_pDevice)
        m_pDevice->SetTexture(0, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The vertices are already in world space; a world matrix left over from the scene would move
    // them.
    cache.SetTransform(D3DTS_WORLD, identity);
    m_pWorldLines->Draw();
    m_pScreenLines->Draw();

    if (m_pDevice)
        m_pDevice->SetPixelShader(nullptr);
    ApplyDrawStates(cache, DEBUG_SHAPE_STATES);
    if (m_pDevice)
    {
        m_pDevice->SetTexture(0, nullptr);
        m_pDevice->SetTexture(1, nullptr);
    }
    m_pTriangles->Draw();

    // Has to come before the backdrop and the queued text are drawn, because it adds console lines
    // to that text and moves the position that sizes the backdrop.
    UpdateTimedTexts();
    DrawLabels();
    // Equal positions mean that no console line was added, so no backdrop is drawn.
    if (m_nCurrentConsoleY != m_nConsoleY && m_pDevice)
    {
        const RECT backdrop = {m_nConsoleX - 5, m_nConsoleY - 5, m_nConsoleX + m_nWidestConsoleText + 5,
                               m_nCurrentConsoleY + 3};
        DrawTextureQuad(m_pDevice, backdrop, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                        D3DCOLOR_ARGB(255, 0, 0, 0));
    }
    // Drawn after the backdrop, which would otherwise cover the text.
    m_QueuedText.Draw();
    cache.PopStates();
}

// Readies the containers for the next frame and returns the console to its top line. Clearing the
// queued text also makes the next Render lay it out again.
void CDebugInfo::ClearFrame()
{
    m_pWorldLines->Clear();
    m_pScreenLines->Clear();
    m_pTriangles->Clear();
    m_QueuedText.Clear();
    m_Labels.clear();
    m_nCurrentConsoleY = m_nConsoleY;
    m_ConsoleLines.clear();
}
