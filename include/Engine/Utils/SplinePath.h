// A smooth path from control points added one by one: a chain of cubic Bezier
// pieces that starts at the first point, ends at the last and keeps its tangent
// at every joint, resampled into a CSpline for uniform-speed movement.
#pragma once

#include <Engine/Utils/DebugLineSink.h>
#include <Engine/Utils/Spline.h>

#include <d3dx9math.h>

#include <vector>

class CSplinePath
{
public:
    struct TBezierPiece
    {
        // The interval of path length this piece covers.
        float m_fT0;
        float m_fT1;
        D3DXVECTOR3 m_vB0;
        D3DXVECTOR3 m_vB1;
        D3DXVECTOR3 m_vB2;
        D3DXVECTOR3 m_vB3;
    };

    CSplinePath();

    void AddPoint(const D3DXVECTOR3& position);
    void Clear();
    // Resamples the Bezier chain into m_UniformSpline and marks the path built.
    void BuildUniform();
    void SetSamplesPerPiece(int nCount);

    // Positions by distance along the uniform spline; false, with the output
    // untouched, beyond the length.
    bool GetPosition(float distance, D3DXVECTOR3* pOut);
    float GetLength();
    void DebugDraw(IDebugLineSink& sink, const D3DXCOLOR& colour);

    // The point of the Bezier chain at path length s; false with fewer than
    // four control points or s outside [0, total length].
    bool GetBezierPoint(float s, D3DXVECTOR3* pOut);

    const D3DXVECTOR3& GetDirection() const { return m_vDirection; }
    float GetTotalLength() const { return m_fTotalLength; }

    // The cubic Bezier point at u.
    static D3DXVECTOR3* BezierPoint(D3DXVECTOR3* pOut, const D3DXVECTOR3& b0, const D3DXVECTOR3& b1,
                                    const D3DXVECTOR3& b2, const D3DXVECTOR3& b3, float u);

    std::vector<D3DXVECTOR3> m_ControlPoints;
    std::vector<TBezierPiece> m_BezierPieces;
    float m_fTotalLength = 0;
    int m_nLengthSteps = 20;
    CSpline m_UniformSpline;
    bool m_bBuilt = false;
    int m_nSamplesPerPiece = 3;
    D3DXVECTOR3 m_vDirection;

private:
    float MeasureBezier(const TBezierPiece& piece) const;
};
