// A Catmull-Rom spline through a list of points, parameterised by approximate
// arc length: Evaluate(t) is the point t units of length from the first point.
// Unit paths move along it at constant speed and turn to its tangent.
#pragma once

#include <Engine/Utils/DebugLineSink.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>
#include <memory>
#include <vector>

class CSpline
{
public:
    struct TSplinePoint
    {
        // Arc length from the first point; 0 until the spline is built.
        float m_fT;
        D3DXVECTOR3 m_vPosition;
    };

    // The curve from m_vP1 (parameter 0) to m_vP2 (parameter 1), with a table
    // that turns a fraction of its length into a curve parameter.
    struct TSplineSegment
    {
        TSplineSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);

        // Measures the length and fills the arc-length table.
        void Build();
        // The point at the length fraction (0 to 1); sets m_vDirection.
        D3DXVECTOR3 Evaluate(float fFraction);
        D3DXVECTOR3 PointAt(float fParameter) const;

        float m_fT0 = 0;
        float m_fT1 = 0;
        int m_nStepCount = 10;
        D3DXVECTOR3 m_vP0;
        D3DXVECTOR3 m_vP1;
        D3DXVECTOR3 m_vP2;
        D3DXVECTOR3 m_vP3;
        float m_fLength = 0;
        // Entry i: the fraction of the length covered at parameter i / step count.
        std::vector<float> m_ArcLengths;
        D3DXVECTOR3 m_vDirection;
    };

    CSpline();

    void AddPoint(const D3DXVECTOR3& position);
    // Removes the point and marks the spline for rebuilding; false for an index
    // out of range.
    bool RemovePoint(size_t index);
    size_t GetPointCount() const;
    // Empties points and segments; the dirty flag stays as it is.
    void Clear();

    // With fewer than two points logs an error and stays dirty.
    void Rebuild();
    // False, with the output untouched, when t lies outside every segment.
    // On success m_vTangent is the evaluated segment's direction.
    bool Evaluate(float t, D3DXVECTOR3* pOut);
    float GetLength();

    // The point beyond t whose straight-line distance from the point at t is
    // the radius; false, with the last point in the output, when the spline
    // ends before that.
    bool FindPointAtDistance(float t, float radius, D3DXVECTOR3* pOut);

    // Lines between 1000 samples along the curve and a cube of edge 5 at every point.
    void DebugDraw(IDebugLineSink& sink, const D3DXCOLOR& colour);
    // A line of that length along the tangent at t.
    void DebugDrawTangent(IDebugLineSink& sink, float t, float length, const D3DXCOLOR& colour);
    // Draws one line at once with the device's current transforms and states.
    static HRESULT DrawLine(IDirect3DDevice9* pDevice, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                            D3DCOLOR colour);

    std::vector<TSplinePoint> m_Points;
    D3DXVECTOR3 m_vTangent;
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_bDirty = true;
};
