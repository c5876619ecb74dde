// One route through the scene: the path a unit walks or a named custom path. A spline, a
// polyline, a segment or an arc, queried by distance along it for a position and a heading.
#pragma once

#include <Engine/Utils/SplinePath.h>

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

class CUnitSurface;
class IDebugLineSink;
struct NetNode;

class CPath
{
public:
    enum EKind
    {
        KIND_NONE = 0,
        KIND_SPLINE = 1,
        KIND_POLYLINE = 2,
        KIND_SEGMENT = 3,
        KIND_ARC = 4
    };
    // Arc directions: the angle decreases (clockwise seen from above) or increases with distance.
    static constexpr int32_t ARC_CLOCKWISE = 1;
    static constexpr int32_t ARC_COUNTER_CLOCKWISE = 2;

    struct TPolylinePoint
    {
        float m_fDistance;
        float x, y, z;
    };

    CPath();

    // True while the distance lies inside the path; a looping path wraps the caller's distance.
    bool GetPosition(float& distance, D3DXVECTOR3& out);
    float GetLength();
    D3DXVECTOR3 GetDirection() const { return m_vDirection; }
    void Reset();

    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    bool BuildSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    bool BuildArc(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int direction, float totalAngle);
    bool BuildTurn(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    bool BuildPathFromPoint(const D3DXVECTOR3& from, NetNode* pTarget);
    bool BuildPathToPosition(const D3DXVECTOR3& from, float targetX, float targetY);
    bool BuildIntermediatePath(CPath* pOther, float& continueDistance, float transitionLength, float currentDistance);
    bool FindNearestPosition(const D3DXVECTOR3& point, D3DXVECTOR3& nearest, float& distance);
    void DrawDebug(IDebugLineSink* pDebug);

    void SetSurface(CUnitSurface* pSurface) { m_pSurface = pSurface; }
    CUnitSurface* GetSurface() const { return m_pSurface; }
    void SetFollowSurface(bool follow) { m_bFollowSurface = follow; }
    bool GetFollowSurface() const { return m_bFollowSurface; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    bool GetLoop() const { return m_bLoop; }
    void SetThin(bool thin) { m_bThin = thin; }
    bool GetThin() const { return m_bThin; }
    int32_t GetKind() const { return m_nKind; }

    CUnitSurface* m_pSurface = nullptr;
    std::vector<NetNode*> m_RouteNodes;
    CSplinePath m_Spline;
    std::vector<TPolylinePoint> m_Polyline;
    D3DXVECTOR3 m_vSegmentEnd;
    D3DXVECTOR3 m_vSegmentStart;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vDirection;
    int32_t m_nKind = KIND_NONE;
    D3DXVECTOR3 m_vArcCentre;
    float m_fArcRadius = 0;
    float m_fArcStartAngle = 0;
    float m_fArcTotalAngle = 0;
    int32_t m_nArcDirection = ARC_CLOCKWISE;
    bool m_bFollowSurface = true;
    bool m_bLoop = false;
    bool m_bThin = true;

private:
    void BuildPolyline(const std::vector<D3DXVECTOR3>& points);
    void DrawMarker(IDebugLineSink& sink, const D3DXVECTOR3& point, float size, const D3DXCOLOR& colour);
};
