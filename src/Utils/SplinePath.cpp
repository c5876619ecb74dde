/*
 * Builds a path from control points as a chain of cubic Bezier pieces and resamples it into a
 * CSpline for queries by distance. AddPoint extends the chain at once but only clears m_bBuilt;
 * the first query after that calls BuildUniform, which walks the pieces and fills m_UniformSpline.
 * Distances given to GetPosition run along that spline, whose measured length can differ a little
 * from m_fTotalLength. At least four control points are needed before a position can be found.
 */
#include <Engine/Utils/SplinePath.h>

#include <Engine/Utils/LogFile.h>

namespace
{
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 chord = b - a;
    return D3DXVec3Length(&chord);
}

D3DXVECTOR3 Midpoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return (a + b) / 2;
}
}

CSplinePath::CSplinePath() : m_vDirection(0, 0, 0) {}

D3DXVECTOR3* CSplinePath::BezierPoint(D3DXVECTOR3* pOut, const D3DXVECTOR3& b0, const D3DXVECTOR3& b1,
                                      const D3DXVECTOR3& b2, const D3DXVECTOR3& b3, float u)
{
    // The weights are worked out in double and applied in float.
    const double t = u;
    const double rest = 1.0 - t;
    const float w0 = static_cast<float>(rest * rest * rest);
    const float w1 = static_cast<float>(3.0 * t * rest * rest);
    const float w2 = static_cast<float>(3.0 * t * t * rest);
    const float w3 = static_cast<float>(t * t * t);
    *pOut = b0 * w0 + b1 * w1 + b2 * w2 + b3 * w3;
    return pOut;
}

// Sums the chords between evenly spaced parameters. The last chord goes to the stored end point,
// so rounding in the weights cannot move the end.
float CSplinePath::MeasureBezier(const TBezierPiece& piece) const
{
    float length = 0;
    D3DXVECTOR3 previous = piece.m_vB0;
    for (int i = 1; i < m_nLengthSteps; ++i)
    {
        D3DXVECTOR3 point;
        BezierPoint(&point, piece.m_vB0, piece.m_vB1, piece.m_vB2, piece.m_vB3,
                    static_cast<float>(i) / m_nLengthSteps);
        length += Distance(previous, point);
        previous = point;
    }
    return length + Distance(previous, piece.m_vB3);
}

void CSplinePath::AddPoint(const D3DXVECTOR3& position)
{
    m_ControlPoints.push_back(position);
    m_bBuilt = false;
    const size_t count = m_ControlPoints.size();
    // The first three points only collect; the fourth completes the first piece, and each point
    // after it adds one more.
    if (count < 4)
        return;
    if (count == 4)
    {
        TBezierPiece piece{0, 0, m_ControlPoints[0], m_ControlPoints[1], m_ControlPoints[2], m_ControlPoints[3]};
        piece.m_fT1 = MeasureBezier(piece);
        m_BezierPieces.push_back(piece);
        m_fTotalLength = piece.m_fT1;
        return;
    }

    // Split the last piece in the middle (de Casteljau) and start the new piece
    // there with the same tangent. The old piece stays: its second half is
    // hidden because lookups prefer the newest piece.
    const TBezierPiece last = m_BezierPieces.back();
    const D3DXVECTOR3 m1 = Midpoint(last.m_vB0, last.m_vB1);
    const D3DXVECTOR3 m2 = Midpoint(last.m_vB1, last.m_vB2);
    const D3DXVECTOR3 m3 = Midpoint(last.m_vB2, last.m_vB3);
    const D3DXVECTOR3 n1 = Midpoint(m1, m2);
    const D3DXVECTOR3 n2 = Midpoint(m2, m3);
    const D3DXVECTOR3 middle = Midpoint(n1, n2);
    // Lookups turn distance into u linearly, so half of the old range is u = 0.5, exactly the
    // split point, and the curve has no jump. If the old piece covers 0 to 100 and the new one
    // measures 80, the new one covers 50 to 130 and the total becomes 130.
    const float start = last.m_fT0 + (last.m_fT1 - last.m_fT0) / 2;
    TBezierPiece piece{start, 0, middle, n2, m_ControlPoints[count - 2], m_ControlPoints[count - 1]};
    piece.m_fT1 = start + MeasureBezier(piece);
    m_BezierPieces.push_back(piece);
    m_fTotalLength = piece.m_fT1;
}

void CSplinePath::Clear()
{
    m_ControlPoints.clear();
    m_BezierPieces.clear();
    m_UniformSpline.Clear();
    m_fTotalLength = 0;
    m_bBuilt = false;
}

bool CSplinePath::GetBezierPoint(float s, D3DXVECTOR3* pOut)
{
    if (m_ControlPoints.size() < 4 || s < 0 || s > m_fTotalLength)
        return false;
    // Newest first, since the ranges overlap. With pieces 0 to 100 and 50 to 130, distance 60
    // belongs to the second with u = 10 / 80 = 0.125, while 40 falls back to the first.
    for (auto piece = m_BezierPieces.rbegin(); piece != m_BezierPieces.rend(); ++piece)
    {
        if (s < piece->m_fT0 || s > piece->m_fT1)
            continue;
        const float u = (s - piece->m_fT0) / (piece->m_fT1 - piece->m_fT0);
        BezierPoint(pOut, piece->m_vB0, piece->m_vB1, piece->m_vB2, piece->m_vB3, u);
        D3DXVECTOR3 ahead;
        // The direction is taken towards a point slightly ahead; near the end u passes 1 and the
        // cubic simply continues.
        BezierPoint(&ahead, piece->m_vB0, piece->m_vB1, piece->m_vB2, piece->m_vB3, u + 0.01f);
        const D3DXVECTOR3 step = ahead - *pOut;
        D3DXVec3Normalize(&m_vDirection, &step);
        return true;
    }
    return false;
}

void CSplinePath::BuildUniform()
{
    m_UniformSpline.Clear();
    if (m_ControlPoints.empty())
    {
        // Nothing to sample and no last point to end on: the spline stays empty
        // (and dirty), so its queries fail.
        LogPrintf(g_Log, "Error: spline path has no control points!\n");
        m_UniformSpline.m_bDirty = true;
        m_bBuilt = true;
        return;
    }

    // The step is the average spacing over the whole path. A length of 130 with two pieces and 10
    // samples each gives 6.5.
    const float step = m_fTotalLength / (static_cast<float>(m_BezierPieces.size()) * m_nSamplesPerPiece);
    // Without pieces the step is not a number; a count below 1 would step
    // backwards for ever.
    if (step > 0)
    {
        D3DXVECTOR3 position = m_ControlPoints.front();
        // Stops while more than one step is still left after the last sample, so that the end
        // point added below does not crowd it. With length 130 and step 6.5 the samples run from 0
        // to 117, and the end at 130 makes 20 points.
        for (float s = 0; m_fTotalLength - s > step; s += step)
        {
            // A failed lookup leaves the last position, which is added again.
            GetBezierPoint(s, &position);
            m_UniformSpline.AddPoint(position);
        }
    }
    // With one to three control points this is the only point added, so queries on the spline
    // fail.
    m_UniformSpline.AddPoint(m_ControlPoints.back());
    m_bBuilt = true;
}

void CSplinePath::SetSamplesPerPiece(int nCount)
{
    m_nSamplesPerPiece = nCount;
    BuildUniform();
}

bool CSplinePath::GetPosition(float distance, D3DXVECTOR3* pOut)
{
    if (!m_bBuilt)
        BuildUniform();
    if (!m_UniformSpline.Evaluate(distance, pOut))
        return false;
    // BuildUniform and GetBezierPoint write m_vDirection too, so it is taken from the spline only
    // after a successful lookup.
    m_vDirection = m_UniformSpline.m_vTangent;
    return true;
}

float CSplinePath::GetLength()
{
    if (!m_bBuilt)
        BuildUniform();
    return m_UniformSpline.GetLength();
}

void CSplinePath::DebugDraw(IDebugLineSink& sink, const D3DXCOLOR& colour)
{
    if (!m_bBuilt)
        BuildUniform();
    m_UniformSpline.DebugDraw(sink, colour);
}
