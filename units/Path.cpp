/*
 * Describes a route as a spline, a polyline, a straight segment or an arc, and turns a distance
 * along it into a point. Each build method sets the kind and fills the data for it; GetPosition
 * and GetLength then switch on that kind. GetPosition also stores the latest position and
 * direction in the path, and the blending of one path into another reads them from there. Routes
 * over terrain need a surface, whose net supplies the nodes and whose heights can lift segments
 * and arcs onto the ground.
 */
#include <Engine/Units/Path.h>

#include <Engine/Units/RegularNet.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
const D3DXCOLOR BLUE(0, 0, 1, 1);
const D3DXCOLOR RED(1, 0, 0, 1);
const D3DXCOLOR GREEN(0, 1, 0, 1);
// Markers of a path drawn without a surface net.
const float DEFAULT_MARKER_SIZE = 100;

float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out(0, 0, 0);
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Compares exactly, without a tolerance, so only identical points count as a segment without
// length.
bool Equal(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
}

CPath::CPath()
    : m_vSegmentEnd(0, 0, 0), m_vSegmentStart(0, 0, 0), m_vPosition(0, 0, 0), m_vDirection(0, 0, 0),
      m_vArcCentre(0, 0, 0)
{
}

// Returns whether the distance still lies on the path. On a spline, a segment or a polyline with
// points, a distance past the end gives false but still writes the end point to out; an arc gives
// false and leaves out alone. Both parameters are also inputs: a looping path wraps distance in
// place, and an arc without ground takes its height from out.
bool CPath::GetPosition(float& distance, D3DXVECTOR3& out)
{
    if (m_nKind != KIND_NONE && m_bLoop)
    {
        // Only distances beyond the length are wrapped: with a length of 100, 250 becomes 50,
        // while 100 itself stays 100.
        const float length = GetLength();
        if (distance > length)
            distance = std::fmod(distance, length);
    }
    switch (m_nKind)
    {
    case KIND_SPLINE:
    {
        if (!m_Spline.m_bBuilt)
            m_Spline.BuildUniform();
        CSpline& spline = m_Spline.m_UniformSpline;
        if (spline.m_bDirty)
            spline.Rebuild();
        // The last segment's end parameter limits the evaluation, and a spline without segments
        // ends at 0. If Evaluate fails, the position stored by an earlier call is returned.
        const float end = spline.m_Segments.empty() ? 0.0f : spline.m_Segments.back()->m_fT1;
        D3DXVECTOR3 point;
        if (spline.Evaluate(std::min(distance, end), &point))
        {
            m_vPosition = point;
            m_vDirection = spline.m_vTangent;
        }
        out = m_vPosition;
        return distance <= end;
    }
    case KIND_POLYLINE:
    {
        if (m_Polyline.empty())
            return false;
        auto at = [](const TPolylinePoint& point) { return D3DXVECTOR3(point.x, point.y, point.z); };
        // At or past the last vertex the position sticks there, and the direction is that of the
        // last piece. A single vertex has no piece, so the stored direction stays.
        if (distance >= m_Polyline.back().m_fDistance)
        {
            m_vPosition = at(m_Polyline.back());
            if (m_Polyline.size() >= 2)
                m_vDirection = Normalized(m_vPosition - at(m_Polyline[m_Polyline.size() - 2]));
            out = m_vPosition;
            return false;
        }
        // Finds the first vertex beyond the distance; the check above guarantees that there is
        // one. With vertices at 0, 10 and 30, a distance of 15 stops at index 2, and the point is
        // 0.75 of the vertex at 10 plus 0.25 of the one at 30. From distance 0 on, pieces of zero
        // length are stepped over, so the span is positive.
        size_t i = 0;
        while (!(distance < m_Polyline[i].m_fDistance))
            ++i;
        // A negative distance extends the first piece backwards.
        i = std::max<size_t>(i, 1);
        const TPolylinePoint& previous = m_Polyline[i - 1];
        const TPolylinePoint& next = m_Polyline[i];
        const float span = next.m_fDistance - previous.m_fDistance;
        m_vPosition = at(previous) * ((next.m_fDistance - distance) / span) +
                      at(next) * ((distance - previous.m_fDistance) / span);
        m_vDirection = Normalized(at(next) - at(previous));
        out = m_vPosition;
        return true;
    }
    case KIND_SEGMENT:
    {
        // Without a length there is no direction to walk in, so the start is returned as an end
        // already reached.
        if (Equal(m_vSegmentStart, m_vSegmentEnd))
        {
            m_vPosition = m_vSegmentStart;
            out = m_vPosition;
            return false;
        }
        const D3DXVECTOR3 along = Normalized(m_vSegmentEnd - m_vSegmentStart);
        const float length = Length(m_vSegmentEnd - m_vSegmentStart);
        const bool inside = length > distance;
        m_vPosition = m_vSegmentStart + along * (inside ? distance : length);
        if (m_bFollowSurface && m_pSurface)
        {
            // Past the end the exact end coordinates are used rather than the computed ones. Only
            // the height is taken from the surface, and since ground starts as the current
            // position, the old height remains if GetHeight writes none.
            const float x = inside ? m_vPosition.x : m_vSegmentEnd.x;
            const float y = inside ? m_vPosition.y : m_vSegmentEnd.y;
            D3DXVECTOR3 ground = m_vPosition;
            m_pSurface->GetHeight(x, y, ground);
            m_vPosition.z = ground.z;
        }
        out = m_vPosition;
        return inside;
    }
    case KIND_ARC:
    {
        // Arc length divided by radius gives the angle in radians. The total angle itself is
        // already outside, so the end of an arc yields false.
        const float angle = SingleFloat(distance / m_fArcRadius);
        if (!(angle < m_fArcTotalAngle))
            return false;
        const float theta = m_nArcDirection == ARC_CLOCKWISE ? m_fArcStartAngle - angle : m_fArcStartAngle + angle;
        D3DXVECTOR3 point(std::cos(theta) * m_fArcRadius + m_vArcCentre.x,
                          std::sin(theta) * m_fArcRadius + m_vArcCentre.y, out.z);
        // Unlike a segment, an arc that follows the surface fails where the surface reports no
        // height.
        if (m_bFollowSurface && m_pSurface && !m_pSurface->GetHeight(point.x, point.y, point))
            return false;
        m_vPosition = point;
        // The tangent is the radius turned by a quarter circle towards the travel direction. For a
        // point at centre + (r, 0), counter-clockwise travel gives (0, 1) and clockwise travel (0,
        // -1). The height is left out, so the direction is horizontal.
        const float s = m_nArcDirection == ARC_CLOCKWISE ? 1.0f : -1.0f;
        m_vDirection = Normalized(
            D3DXVECTOR3(s * (point.y - m_vArcCentre.y), -s * (point.x - m_vArcCentre.x), 0));
        out = m_vPosition;
        return true;
    }
    default:
        return false;
    }
}

// A polyline's last vertex already carries the summed length. The arc uses the same widened radius
// as GetPosition, so both measure distance alike.
float CPath::GetLength()
{
    switch (m_nKind)
    {
    case KIND_SPLINE:
        return m_Spline.GetLength();
    case KIND_POLYLINE:
        return m_Polyline.empty() ? 0.0f : m_Polyline.back().m_fDistance;
    case KIND_SEGMENT:
        return Length(m_vSegmentEnd - m_vSegmentStart);
    case KIND_ARC:
        return m_fArcTotalAngle * m_fArcRadius;
    default:
        return 0;
    }
}

// Drops the route data and the kind. The loop flag, the surface and the last position and
// direction are kept, so builders clear the loop flag themselves.
void CPath::Reset()
{
    m_nKind = KIND_NONE;
    m_RouteNodes.clear();
    m_Spline.Clear();
    m_Polyline.clear();
}

// Stores with each vertex its distance from the start. The points (0,0,0), (3,4,0) and (3,4,12)
// get 0, 5 and 17; a repeated point gets the same distance as the one before.
void CPath::BuildPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_nKind = KIND_POLYLINE;
    m_Polyline.clear();
    float distance = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            distance += Length(points[i] - points[i - 1]);
        m_Polyline.push_back({distance, points[i].x, points[i].y, points[i].z});
    }
}

// Two or three points become a polyline, four or more the control points of a spline. With fewer
// than two the old route is already gone and the path has no kind.
bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Reset();
    if (points.size() < 2)
    {
        LogPrintf(g_Log, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    if (points.size() <= 3)
    {
        BuildPolyline(points);
        return true;
    }
    m_nKind = KIND_SPLINE;
    for (const D3DXVECTOR3& point : points)
        m_Spline.AddPoint(point);
    return true;
}

// Keeps straight pieces whatever the number of points, where BuildCustomPath would change to a
// spline from four on.
bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Reset();
    if (points.size() < 2)
    {
        LogPrintf(g_Log, "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    BuildPolyline(points);
    return true;
}

// Sets the direction here because GetPosition does not update it for segments. Identical end
// points are accepted too, and then the previous direction remains.
bool CPath::BuildSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_vSegmentStart = start;
    m_vSegmentEnd = end;
    m_nKind = KIND_SEGMENT;
    if (!Equal(start, end))
        m_vDirection = Normalized(end - start);
    return true;
}

// The total angle is in radians and its sign is not used for the sense of travel: ARC_CLOCKWISE
// selects clockwise, any other direction value counter-clockwise. The start is also kept as
// m_vSegmentStart, from which the debug drawing takes its height.
bool CPath::BuildArc(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int direction, float totalAngle)
{
    m_bLoop = false;
    m_nKind = KIND_ARC;
    m_vArcCentre = centre;
    m_vSegmentStart = start;
    m_fArcTotalAngle = totalAngle;
    m_nArcDirection = direction;
    // One percent wider than the start point.
    m_fArcRadius = 1.01f * Length(start - centre);
    float yaw = 0;
    DirectionToYawPitch(Normalized(start - centre), &yaw, nullptr);
    m_fArcStartAngle = yaw;
    // A start that coincides with the centre gives a radius of 0 and so false, although the kind
    // has already been set to an arc.
    return m_fArcRadius > 0;
}

// Lays a spline through eleven points around the centre: the start, nine in between and the end.
// Angle and radius both change evenly, so the two ends may lie at different distances from the
// centre.
bool CPath::BuildTurn(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_nKind = KIND_SPLINE;
    m_Spline.Clear();
    D3DXVECTOR3 u = start - centre;
    D3DXVECTOR3 v = end - centre;
    const float r1 = Length(u);
    const float r2 = Length(v);
    u = Normalized(u);
    v = Normalized(v);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &u, &v);
    // Gives the unsigned angle between the two radii, from 0 to pi, so the turn takes the shorter
    // way round.
    const float sweep = std::atan2(Length(cross), D3DXVec3Dot(&u, &v));
    // This is the end radius turned clockwise by a quarter circle. If the start radius leans
    // towards it, the turn is counter-clockwise: from u = (1,0) to v = (0,1), side is (1,0), the
    // cosine is 1 and its angle 0.
    const D3DXVECTOR3 side(v.y, -v.x, 0);
    const float sideLength = Length(side);
    // Rounding can push the quotient slightly past 1, where acos has no result, hence the clamp.
    const float cosine = sideLength > 0 ? std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&u, &side) / sideLength)) : 0;
    const bool counterClockwise = std::acos(cosine) < HALF_PI;
    m_Spline.AddPoint(start);
    for (int i = 1; i <= 9; ++i)
    {
        const float fraction = float(i) / 10;
        const float theta = (counterClockwise ? 1.0f : -1.0f) * float(i) * sweep / 10;
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, theta);
        D3DXVECTOR3 d;
        D3DXVec3TransformNormal(&d, &u, &rotation);
        // With radii of 10 and 20, the fifth point lies at 15, halfway through the sweep.
        const float radius = (1 - fraction) * r1 + fraction * r2;
        m_Spline.AddPoint(centre + d * radius);
    }
    m_Spline.AddPoint(end);
    return true;
}

// Needs an initialised surface. The kind is cleared first, so after any failure the path is empty
// rather than still following the old route.
bool CPath::BuildPathFromPoint(const D3DXVECTOR3& from, NetNode* pTarget)
{
    m_bLoop = false;
    m_nKind = KIND_NONE;
    if (!pTarget || !m_pSurface || !m_pSurface->IsInitialized())
        return false;
    m_RouteNodes.clear();
    if (!m_pSurface->GetNet().FindPathFromPoint(from, pTarget, m_RouteNodes, m_bThin))
        return false;
    const size_t count = m_RouteNodes.size();
    if (count == 0)
        return false;
    // Six nodes give five control points here: the start and the four inner nodes. The last node
    // is left out, so the spline stops short of the target until the caller adds an end point.
    // Shorter routes become a polyline through the start and all nodes.
    if (count >= 6)
    {
        // The first node is the entry corner beside the start; the caller ends the route.
        m_nKind = KIND_SPLINE;
        m_Spline.Clear();
        m_Spline.AddPoint(from);
        for (size_t i = 1; i + 1 < count; ++i)
            m_Spline.AddPoint(m_RouteNodes[i]->m_vPosition);
        return true;
    }
    std::vector<D3DXVECTOR3> points(1, from);
    for (const NetNode* pNode : m_RouteNodes)
        points.push_back(pNode->m_vPosition);
    BuildPolyline(points);
    return true;
}

// Routes to the node near the target, then adds the target itself as the final point.
bool CPath::BuildPathToPosition(const D3DXVECTOR3& from, float targetX, float targetY)
{
    m_bLoop = false;
    NetNode* pNode = m_pSurface ? m_pSurface->GetNodeNearPoint(targetX, targetY) : nullptr;
    if (!pNode || !BuildPathFromPoint(from, pNode))
        return false;
    // The target has no height of its own and takes that of the node. The extra piece is therefore
    // level, and its horizontal length is its full length: from (10, 10) to (13, 14) adds 5.
    const D3DXVECTOR3 target(targetX, targetY, pNode->m_vPosition.z);
    if (m_nKind == KIND_POLYLINE)
    {
        const float dx = target.x - pNode->m_vPosition.x;
        const float dy = target.y - pNode->m_vPosition.y;
        const float horizontal = std::sqrt(dx * dx + dy * dy);
        // A target exactly on the node adds nothing, which avoids a last piece without length.
        if (horizontal > 0)
            m_Polyline.push_back({m_Polyline.back().m_fDistance + horizontal, target.x, target.y, target.z});
    }
    else
        m_Spline.AddPoint(target);
    return true;
}

// Samples the path at 31 distances, a thirtieth of its length apart, and keeps the closest; of
// equally close samples the first wins. The search gives up with false as soon as one sample has
// no position. Sampling also moves the path's stored position and direction.
bool CPath::FindNearestPosition(const D3DXVECTOR3& point, D3DXVECTOR3& nearest, float& distance)
{
    const float step = SingleFloat(GetLength() / 30);
    float best = FLT_MAX;
    bool found = false;
    for (int i = 0; i <= 30; ++i)
    {
        float along = SingleFloat(float(i) * step);
        // Starts from the stored position because an arc without ground reads its height from this
        // argument.
        D3DXVECTOR3 position = m_vPosition;
        if (!GetPosition(along, position))
            return false;
        const float away = Length(position - point);
        if (!found || away < best)
        {
            found = true;
            best = away;
            nearest = position;
            distance = along;
        }
    }
    return true;
}

// Turns this path into a transition from its point at currentDistance to a point on the other
// path. Failures before the Reset leave the route as it was; a later one leaves the path empty.
bool CPath::BuildIntermediatePath(CPath* pOther, float& continueDistance, float transitionLength,
                                  float currentDistance)
{
    if (!pOther)
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    float along = currentDistance;
    D3DXVECTOR3 start = m_vPosition;
    if (!GetPosition(along, start))
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    const D3DXVECTOR3 heading = m_vDirection;
    D3DXVECTOR3 nearest;
    float nearestDistance = 0;
    if (!pOther->FindNearestPosition(start, nearest, nearestDistance))
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    // Without a transition length a straight segment to the nearest point is enough, and
    // continueDistance is not written.
    if (transitionLength == 0)
        return BuildSegment(start, nearest);
    m_bLoop = false;
    Reset();
    m_nKind = KIND_SPLINE;
    // The inner control points lie a third of the length along each heading, so the transition
    // leaves and joins in the directions of travel. For a length of 30 and a nearest distance of
    // 40 the handles are 10 long and the paths meet at 70.
    const float handle = transitionLength / 3;
    m_Spline.AddPoint(start);
    m_Spline.AddPoint(start + heading * handle);
    float ahead = nearestDistance + transitionLength;
    D3DXVECTOR3 rejoin = pOther->m_vPosition;
    if (!pOther->GetPosition(ahead, rejoin))
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        Reset();
        return false;
    }
    const D3DXVECTOR3 rejoinHeading = pOther->m_vDirection;
    m_Spline.AddPoint(rejoin - rejoinHeading * handle);
    m_Spline.AddPoint(rejoin);
    // Added up anew because GetPosition may have wrapped ahead on a looping path.
    continueDistance = nearestDistance + transitionLength;
    return true;
}

// Draws an upside-down pyramid standing on the point: the axis, four edges and a cross on top. A
// size of 100 puts the tips 100 above the point and 25 out from the axis.
void CPath::DrawMarker(IDebugLineSink& sink, const D3DXVECTOR3& point, float size, const D3DXCOLOR& colour)
{
    const float quarter = size / 4;
    const D3DXVECTOR3 top = point + D3DXVECTOR3(0, 0, size);
    const D3DXVECTOR3 tips[4] = {point + D3DXVECTOR3(quarter, 0, size), point + D3DXVECTOR3(-quarter, 0, size),
                                 point + D3DXVECTOR3(0, quarter, size), point + D3DXVECTOR3(0, -quarter, size)};
    sink.AddLine(point, top, colour);
    for (const D3DXVECTOR3& tip : tips)
        sink.AddLine(point, tip, colour);
    sink.AddLine(tips[0], tips[1], colour);
    sink.AddLine(tips[2], tips[3], colour);
}

void CPath::DrawDebug(IDebugLineSink* pDebug)
{
    if (!pDebug)
        return;
    IDebugLineSink& sink = *pDebug;
    const float size = m_pSurface ? std::max(m_pSurface->GetNet().GetCellX(), m_pSurface->GetNet().GetCellY())
                                  : DEFAULT_MARKER_SIZE;
    // Looping is switched off so that GetPosition does not wrap while drawing. The cases leave
    // with break, not return, so that the flag is restored at the end.
    const bool loop = m_bLoop;
    m_bLoop = false;
    switch (m_nKind)
    {
    case KIND_SPLINE:
        if (!m_Spline.m_ControlPoints.empty())
        {
            m_Spline.DebugDraw(sink, BLUE);
            D3DXVECTOR3 point;
            if (m_Spline.GetPosition(0, &point))
                DrawMarker(sink, point, size, RED);
            // Samples just before the end rather than at the end itself.
            if (m_Spline.GetPosition(m_Spline.GetLength() - 0.01f, &point))
                DrawMarker(sink, point, size, RED);
        }
        break;
    case KIND_POLYLINE:
        if (m_Polyline.size() >= 2)
        {
            auto at = [this](size_t i) { return D3DXVECTOR3(m_Polyline[i].x, m_Polyline[i].y, m_Polyline[i].z); };
            DrawMarker(sink, at(0), size, RED);
            for (size_t i = 1; i < m_Polyline.size(); ++i)
                sink.AddLine(at(i - 1), at(i), (i % 2) ? BLUE : RED);
            DrawMarker(sink, at(m_Polyline.size() - 1), size, RED);
        }
        break;
    case KIND_SEGMENT:
        sink.AddLine(m_vSegmentStart, m_vSegmentEnd, BLUE);
        break;
    case KIND_ARC:
    {
        // Nine chords cover the first nine tenths of the arc, since GetPosition refuses the end
        // point. A chord is drawn only if both its ends have a position.
        const float tenth = m_fArcTotalAngle * m_fArcRadius / 10;
        for (int i = 1; i <= 9; ++i)
        {
            float from = float(i - 1) * tenth;
            float to = float(i) * tenth;
            D3DXVECTOR3 a = m_vSegmentStart;
            D3DXVECTOR3 b = m_vSegmentStart;
            if (GetPosition(from, a) && GetPosition(to, b))
                sink.AddLine(a, b, GREEN);
        }
        break;
    }
    default:
        break;
    }
    m_bLoop = loop;
}
