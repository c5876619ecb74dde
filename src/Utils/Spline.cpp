/*
 * Runs a smooth curve through a list of points and answers queries by distance travelled along it.
 * Adding or removing a point only sets m_bDirty; the next query rebuilds one Catmull-Rom segment
 * per pair of neighbouring points and gives each a range of distances. Evaluate picks the segment
 * whose range holds the distance, and the segment's table turns the fraction of its length into a
 * curve parameter. Evaluate also leaves the direction in m_vTangent, so other queries that go
 * through it, debug drawing included, overwrite that value.
 */
#include <Engine/Utils/Spline.h>

#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cmath>

namespace
{
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 chord = b - a;
    return D3DXVec3Length(&chord);
}
}

CSpline::TSplineSegment::TSplineSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                        const D3DXVECTOR3& p3)
    : m_vP0(p0), m_vP1(p1), m_vP2(p2), m_vP3(p3), m_vDirection(0, 0, 0)
{
}

D3DXVECTOR3 CSpline::TSplineSegment::PointAt(float fParameter) const
{
    D3DXVECTOR3 point;
    D3DXVec3CatmullRom(&point, &m_vP0, &m_vP1, &m_vP2, &m_vP3, fParameter);
    return point;
}

// Measures the segment and fills m_ArcLengths, where entry i is the share of the length covered at
// parameter i / m_nStepCount. Evaluate relies on this table, so Build must run first.
void CSpline::TSplineSegment::Build()
{
    // Chords at 0, 0.1, 0.15, ... 1: the first chord is twice as long as the others.
    m_fLength = 0;
    D3DXVECTOR3 previous = PointAt(0);
    // The limit lies slightly above 1 because the repeated float additions may land just past 1,
    // and the chord to the end point would then be lost.
    for (float parameter = 0.1f; parameter < 1.000001f; parameter += 0.05f)
    {
        const D3DXVECTOR3 point = PointAt(parameter);
        m_fLength += Distance(previous, point);
        previous = point;
    }

    m_ArcLengths.assign(m_nStepCount + 1, 0.0f);
    float covered = 0;
    previous = PointAt(0);
    for (int i = 1; i < m_nStepCount; ++i)
    {
        const D3DXVECTOR3 point = PointAt(static_cast<float>(i) / m_nStepCount);
        covered += Distance(previous, point);
        previous = point;
        // A segment of no length (its ends coincide) gets an even table
        // instead of 0 / 0.
        m_ArcLengths[i] = m_fLength > 0 ? covered / m_fLength : static_cast<float>(i) / m_nStepCount;
    }
    // Set outright instead of computed: the length and the table use different sample steps, so
    // the sum need not come out at 1, and a fraction of 1 has to find an interval.
    m_ArcLengths[m_nStepCount] = 1.0f;
}

// Finds the first interval that ends at or after the fraction and interpolates inside it, which
// makes equal fractions cover roughly equal distances. With 10 steps, i = 3 and half of the
// interval covered, the parameter is (0.5 + 3 - 1) / 10 = 0.25. A fraction above 1 is logged and
// gives the end point, with m_vDirection left as it was.
D3DXVECTOR3 CSpline::TSplineSegment::Evaluate(float fFraction)
{
    for (int i = 1; i <= m_nStepCount; ++i)
    {
        if (fFraction > m_ArcLengths[i])
            continue;
        const float width = m_ArcLengths[i] - m_ArcLengths[i - 1];
        const float within = width > 0 ? (fFraction - m_ArcLengths[i - 1]) / width : 0.0f;
        const float parameter = (within + i - 1) / m_nStepCount;
        const D3DXVECTOR3 position = PointAt(parameter);
        // The direction comes from a point slightly behind. At parameter 0 that point lies at
        // -0.01, where the cubic simply continues backwards.
        const D3DXVECTOR3 step = position - PointAt(parameter - 0.01f);
        D3DXVec3Normalize(&m_vDirection, &step);
        return position;
    }
    LogPrintf(g_Log, "Error! %f\n", fFraction);
    return m_vP2;
}

CSpline::CSpline() : m_vTangent(0, 0, 0) {}

void CSpline::AddPoint(const D3DXVECTOR3& position)
{
    m_Points.push_back(TSplinePoint{0, position});
    m_bDirty = true;
}

bool CSpline::RemovePoint(size_t index)
{
    if (index >= m_Points.size())
        return false;
    m_Points.erase(m_Points.begin() + index);
    m_bDirty = true;
    return true;
}

size_t CSpline::GetPointCount() const
{
    return m_Points.size();
}

// m_bDirty keeps its value. Without segments Evaluate fails, and without points GetLength gives 0.
void CSpline::Clear()
{
    m_Points.clear();
    m_Segments.clear();
}

void CSpline::Rebuild()
{
    m_Segments.clear();
    // The spline stays dirty here, so each later query tries again and logs again until a second
    // point is added.
    if (m_Points.size() < 2)
    {
        LogPrintf(g_Log, "Error: spline must have more than one point!\n");
        return;
    }
    m_bDirty = false;

    // A missing neighbour at either end is replaced by the end point itself.
    const size_t last = m_Points.size() - 1;
    // Each point's m_fT is its distance from the start: segments of length 10 and 5 give the
    // points 0, 10 and 15. The last one is therefore the length of the whole spline.
    m_Points[0].m_fT = 0;
    float t0 = 0;
    for (size_t i = 0; i < last; ++i)
    {
        const D3DXVECTOR3& before = m_Points[i == 0 ? 0 : i - 1].m_vPosition;
        const D3DXVECTOR3& after = m_Points[std::min(i + 2, last)].m_vPosition;
        auto segment =
            std::make_shared<TSplineSegment>(before, m_Points[i].m_vPosition, m_Points[i + 1].m_vPosition, after);
        segment->Build();
        segment->m_fT0 = t0;
        segment->m_fT1 = t0 + segment->m_fLength;
        m_Points[i + 1].m_fT = segment->m_fT1;
        t0 = segment->m_fT1;
        m_Segments.push_back(segment);
    }
}

bool CSpline::Evaluate(float t, D3DXVECTOR3* pOut)
{
    if (m_bDirty)
        Rebuild();
    for (const auto& segment : m_Segments)
    {
        // Both ends belong to a segment, so a distance exactly on a joint is answered by the
        // earlier one. Outside the spline no segment fits and *pOut is left untouched.
        if (t < segment->m_fT0 || t > segment->m_fT1)
            continue;
        const float span = segment->m_fT1 - segment->m_fT0;
        // A segment of no length is its end point.
        const float fraction = span > 0 ? (t - segment->m_fT0) / span : 1.0f;
        *pOut = segment->Evaluate(fraction);
        m_vTangent = segment->m_vDirection;
        return true;
    }
    return false;
}

float CSpline::GetLength()
{
    if (m_bDirty)
        Rebuild();
    return m_Points.empty() ? 0.0f : m_Points.back().m_fT;
}

// Finds the first point further along the curve that lies at the given straight-line distance from
// the point at t. If the spline ends before that, or t is outside it, the result is false and
// *pOut is the last point; an empty spline leaves *pOut alone.
bool CSpline::FindPointAtDistance(float t, float radius, D3DXVECTOR3* pOut)
{
    D3DXVECTOR3 centre;
    if (!Evaluate(t, &centre))
    {
        if (!m_Points.empty())
            *pOut = m_Points.back().m_vPosition;
        return false;
    }
    if (!(radius > 0))
    {
        *pOut = centre;
        return true;
    }

    // Walk in steps of 0.05 radius until a sample lies beyond the radius, then
    // take the point at exactly that distance on the chord from the previous sample.
    D3DXVECTOR3 previous = centre;
    D3DXVECTOR3 sample;
    const float step = 0.05f * radius;
    // The straight distance cannot outgrow the way travelled, apart from measuring error, so the
    // first 0.95 radius needs no samples.
    for (float s = t + 0.95f * radius; Evaluate(s, &sample); s += step)
    {
        if (Distance(centre, sample) > radius)
        {
            const D3DXVECTOR3 start = previous - centre;
            const D3DXVECTOR3 chord = sample - previous;
            const float a = D3DXVec3Dot(&chord, &chord);
            const float b = D3DXVec3Dot(&start, &chord);
            const float c = D3DXVec3Dot(&start, &start) - radius * radius;
            // The larger root of a*u*u + 2*b*u + c = 0, which lies between 0 and 1 because the
            // previous sample is within the radius and this one beyond it. With radius 10, start 8
            // and chord 4 on one line, a = 16, b = 32 and c = -36, so u = (-32 + 40) / 16 = 0.5
            // and the point is at 10.
            const float u = (-b + std::sqrt(std::max(0.0f, b * b - a * c))) / a;
            *pOut = previous + chord * u;
            return true;
        }
        previous = sample;
        // A step too small to move s at this distance would never end.
        if (!(s + step > s))
            break;
    }
    *pOut = m_Points.back().m_vPosition;
    return false;
}

void CSpline::DebugDraw(IDebugLineSink& sink, const D3DXCOLOR& colour)
{
    const float length = GetLength();
    if (m_Points.empty())
        return;
    // Without segments every sample would fail and log the rebuild error again.
    D3DXVECTOR3 previous = m_Points.front().m_vPosition;
    for (int i = 0; i < 1000 && !m_Segments.empty(); ++i)
    {
        D3DXVECTOR3 sample;
        if (!Evaluate(i * 0.001f * length, &sample))
            continue;
        sink.AddLine(previous, sample, colour);
        previous = sample;
    }
    for (const TSplinePoint& point : m_Points)
        sink.AddCube(5, point.m_vPosition, colour);
}

void CSpline::DebugDrawTangent(IDebugLineSink& sink, float t, float length, const D3DXCOLOR& colour)
{
    D3DXVECTOR3 position;
    if (!Evaluate(t, &position))
        return;
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_vTangent);
    sink.AddLine(position, position + direction * length, colour);
}

HRESULT CSpline::DrawLine(IDirect3DDevice9* pDevice, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                          D3DCOLOR colour)
{
    struct TLineVertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    // The vertex layout must match the format set below: three floats of position, then the
    // colour. The vertices are read straight from this array, and the format stays set on the
    // device afterwards.
    const TLineVertex vertices[2] = {{from.x, from.y, from.z, colour}, {to.x, to.y, to.z, colour}};
    const HRESULT hr = pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    if (FAILED(hr))
        return hr;
    return pDevice->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, sizeof(TLineVertex));
}
