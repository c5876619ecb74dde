/*
 * Builds a net of height nodes over a scene object and answers height and node queries against it.
 * The net comes either from Generate, which casts rays down on the object, or from Load, which
 * reads a saved one matched by the object's hash. Both link the nodes, finish the build and only
 * then raise the initialized flag, on which Save and the queries depend. Nodes can be missing
 * where a ray hit nothing, so the queries test each node they fetch before using it.
 */
#include <Engine/Units/UnitSurface.h>

#include <Engine/Scene/GeomObject.h>
#include <Engine/Utils/LogFile.h>

#include <cmath>

bool CUnitSurface::Generate(GeomObject* pSurfaceObject, int widthCells, int heightCells)
{
    if (!pSurfaceObject)
    {
        LogPrintf(g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    const D3DXVECTOR3 minimum = pSurfaceObject->GetWorldBoundsMin(false);
    const D3DXVECTOR3 maximum = pSurfaceObject->GetWorldBoundsMax(false);
    m_pSurfaceObject = pSurfaceObject;
    // A row of n cells needs n + 1 nodes: 4 by 3 cells make 5 by 4 nodes, which is why both loops
    // below run up to and including the cell count.
    m_Net.Init(minimum.x, minimum.y, maximum.x - minimum.x, maximum.y - minimum.y, widthCells + 1, heightCells + 1);
    const D3DXVECTOR3 down(0, 0, -1);
    for (int r = 0; r <= heightCells; ++r)
        for (int c = 0; c <= widthCells; ++c)
        {
            const D3DXVECTOR3 origin(float(c) * m_Net.GetCellX() + minimum.x, float(r) * m_Net.GetCellY() + minimum.y,
                                     maximum.z + 1);
            D3DXVECTOR3 hit;
            if (pSurfaceObject->IntersectRay(hit, origin, down))
                m_Net.AddNode(r, c, hit.z);
        }
    m_Net.LinkNodes();
    m_Net.FinishBuild();
    m_bInitialized = true;
    return true;
}

bool CUnitSurface::Load(const std::string& fileName, GeomObject* pSurfaceObject)
{
    if (!m_Net.Load(fileName, SurfaceHash::Of(pSurfaceObject)))
        return false;
    m_Net.LinkNodes();
    m_Net.FinishBuild();
    m_bInitialized = true;
    m_pSurfaceObject = pSurfaceObject;
    return true;
}

void CUnitSurface::Save(const std::string& fileName)
{
    if (!m_bInitialized)
    {
        LogPrintf(g_Log, "Error while saving surface. Trying to save uninitialized surface.\n");
        return;
    }
    m_Net.Save(fileName, SurfaceHash::Of(m_pSurfaceObject));
}

bool CUnitSurface::GetTriangleHeight(float x, float y, D3DXVECTOR3& out)
{
    if (!m_bInitialized)
        return false;
    const int r = m_Net.RowOf(y);
    const int c = m_Net.ColumnOf(x);
    const NetNode* p00 = m_Net.GetNode(r, c);
    const NetNode* p01 = m_Net.GetNode(r, c + 1);
    const NetNode* p11 = m_Net.GetNode(r + 1, c + 1);
    const NetNode* p10 = m_Net.GetNode(r + 1, c);
    if (!p00 || !p01 || !p11 || !p10)
        return false;
    // The cell is split along its diagonal from (r, c) to (r + 1, c + 1).
    const float dx = std::fabs(p00->m_vPosition.x - x);
    const float dy = std::fabs(p00->m_vPosition.y - y);
    // The offsets are compared after scaling by the shape of the cell. In a cell 2 wide and 1
    // high, a point at 0.5, 0.5 gives 0.5 < 0.5 * 2, so it lies in the triangle that has p10 as
    // its third corner.
    const D3DXVECTOR3& third =
        dx < dy * (m_Net.GetCellX() / m_Net.GetCellY()) ? p10->m_vPosition : p01->m_vPosition;
    const D3DXVECTOR3 a = p00->m_vPosition - third;
    const D3DXVECTOR3 b = p11->m_vPosition - third;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &a, &b);
    D3DXVec3Normalize(&normal, &normal);
    // Solves the plane through the three corners for z at (x, y). The sign of the normal cancels
    // in the quotient, so the winding of the corners does not matter.
    out = D3DXVECTOR3(x, y, third.z - ((x - third.x) * normal.x + (y - third.y) * normal.y) / normal.z);
    return true;
}

bool CUnitSurface::GetHeight(float x, float y, D3DXVECTOR3& inOut)
{
    // Without a net every point is accepted and keeps its height, while GetTriangleHeight answers
    // false in the same state.
    if (!m_bInitialized)
        return true;
    if (GetTriangleHeight(x, y, inOut))
        return true;
    // A point just beside the net counts as on the ground but keeps its own height.
    const NetNode* pNearest = m_Net.GetNearestNode(inOut);
    if (!pNearest)
        return false;
    // The distance is measured in three dimensions, so a point far above or below the edge fails
    // too.
    const D3DXVECTOR3 offset = pNearest->m_vPosition - inOut;
    return D3DXVec3Length(&offset) <= m_Net.GetCellX() + m_Net.GetCellY();
}

NetNode* CUnitSurface::GetNodeNearPoint(float x, float y)
{
    if (!m_bInitialized)
        return nullptr;
    const int r = m_Net.RowOf(y);
    const int c = m_Net.ColumnOf(x);
    // The node of the point's own cell comes first, then the eight around it, so a hole in the net
    // still yields a neighbour.
    static const int OFFSETS[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& offset : OFFSETS)
        if (NetNode* pNode = m_Net.GetNode(r + offset[0], c + offset[1]))
            return pNode;
    return nullptr;
}
