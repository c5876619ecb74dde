// The unit manager's named custom paths, pending points and node collections.
#include <Engine/Units/UnitManager.h>

#include "ScriptTexts.h"

#include <Engine/Scene/Scene.h>
#include <Engine/Units/LuaClass.h>
#include <Engine/Units/Path.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cmath>

namespace
{
const int FILLET_MIN_SUBDIVISIONS = 5;

// Gives the angle in the form std::cos and std::sin take; the pitch isn't needed, hence the null
// pointer.
float Yaw(const D3DXVECTOR3& direction)
{
    float yaw = 0;
    DirectionToYawPitch(direction, &yaw, nullptr);
    return yaw;
}
}

// The map owns its paths, so pointers obtained earlier from GetCustomPath are invalid after this
// call. An entry can hold null after a failed rebuild, and deleting null does nothing.
void UnitManager::RemoveAllCustomPaths()
{
    for (auto& entry : m_CustomPaths)
        delete entry.second;
    m_CustomPaths.clear();
}

// Order carries meaning for the builders. For a FilletRect the third point holds the radius and
// subdivisions, so reversing three such points would turn that carrier into the first end of the
// axis.
void UnitManager::ReversePathPoints()
{
    std::reverse(m_PendingPathPoints.begin(), m_PendingPathPoints.end());
}

// The match is exact and case-sensitive; any other text gives PATH_UNKNOWN, which both callers log
// and refuse before a builder runs.
UnitManager::EPathKind UnitManager::ParsePathKind(const std::string& kind)
{
    if (kind == "Points")
        return PATH_POINTS;
    if (kind == "Polyline")
        return PATH_POLYLINE;
    if (kind == "PointsSurface")
        return PATH_POINTS_SURFACE;
    if (kind == "FilletRect")
        return PATH_FILLET_RECT;
    return PATH_UNKNOWN;
}

bool UnitManager::BuildCustomPathOfKind(const std::string& name, EPathKind kind, bool rebuild)
{
    switch (kind)
    {
    case PATH_POINTS:
        return BuildCustomPathPoints(name, rebuild);
    case PATH_POLYLINE:
        return BuildCustomPathPolyline(name, rebuild);
    case PATH_POINTS_SURFACE:
        return BuildCustomPathPointsSurface(name, rebuild);
    case PATH_FILLET_RECT:
        return BuildCustomPathFilletRect(name, rebuild);
    default:
        return false;
    }
}

// Builds a path under a name not yet in use, from the points collected so far. The builders log
// their own failures, so the result of the dispatch isn't passed on.
void UnitManager::BuildCustomPath(const std::string& name, const std::string& kind)
{
    if (name.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty "
                         "string.\n");
        // The points are dropped with the refused request, so they can't end up in the next path.
        m_PendingPathPoints.clear();
        return;
    }
    // An entry that holds no path counts as well: a name left empty by a failed rebuild is still
    // refused here, while RebuildCustomPath accepts it.
    if (m_CustomPaths.count(name))
    {
        LogPrintf(g_Log,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
                  "exist.\n",
                  name.c_str());
        m_PendingPathPoints.clear();
        return;
    }
    if (m_PendingPathPoints.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, no added path "
                         "points.\n");
        return;
    }
    const EPathKind pathKind = ParsePathKind(kind);
    if (pathKind == PATH_UNKNOWN)
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
        return;
    }
    BuildCustomPathOfKind(name, pathKind, false);
}

// Unlike BuildCustomPath, this accepts a name already in use and reshapes the stored object, so
// pointers to it stay valid when the build succeeds. An unknown name gets a new path.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& kind)
{
    if (name.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, path name is "
                         "empty string.\n");
        m_PendingPathPoints.clear();
        return;
    }
    if (m_PendingPathPoints.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path "
                         "points.\n");
        return;
    }
    const EPathKind pathKind = ParsePathKind(kind);
    if (pathKind == PATH_UNKNOWN)
    {
        LogPrintf(g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
        return;
    }
    BuildCustomPathOfKind(name, pathKind, true);
}

// Hands a builder the path to fill. A stored path still belongs to the map, but a new one belongs
// to the builder until FinishBuild stores or deletes it, so each way out of a builder after this
// call must settle that.
CPath* UnitManager::TakeBuildPath(const std::string& name, bool rebuild)
{
    CPath* pPath = nullptr;
    if (rebuild)
    {
        // Looking the name up enters it, with no path, when it was absent.
        CPath*& pStored = m_CustomPaths[name];
        pPath = pStored;
    }
    if (!pPath)
        pPath = new CPath();
    // Set on reused paths too, so a rebuild works with the manager's current surface.
    pPath->SetSurface(m_pSurface);
    return pPath;
}

// Closes a build: a good path goes into the map, a failed one is deleted, and the pending points
// are used up either way. Storing a reused path again just writes the same pointer.
bool UnitManager::FinishBuild(const std::string& name, CPath* pPath, bool built, bool rebuild, const char* failure)
{
    if (built)
        m_CustomPaths[name] = pPath;
    else
    {
        // Uses find, not the index operator, so a failed build adds no entry for its name.
        const auto stored = m_CustomPaths.find(name);
        // The entry must let go of the path before the delete; otherwise GetCustomPath would hand
        // out a dangling pointer and RemoveAllCustomPaths would delete it twice.
        if (stored != m_CustomPaths.end() && stored->second == pPath)
            stored->second = nullptr;
        delete pPath;
        LogPrintf(g_Log, "%s", failure);
    }
    m_PendingPathPoints.clear();
    return built;
}

bool UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild)
{
    CPath* pPath = TakeBuildPath(name, rebuild);
    const bool built = pPath->BuildCustomPath(m_PendingPathPoints);
    return FinishBuild(name, pPath, built, rebuild,
                       "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
}

bool UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild)
{
    CPath* pPath = TakeBuildPath(name, rebuild);
    const bool built = pPath->BuildCustomPathPolyline(m_PendingPathPoints);
    return FinishBuild(name, pPath, built, rebuild,
                       "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n");
}

// Routes each leg between neighbouring points over the surface net, strings the node positions
// together and builds one path from them. The pending points serve only as waypoints.
bool UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild)
{
    if (m_PendingPathPoints.size() < 2)
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return false;
    }
    const auto stored = m_CustomPaths.find(name);
    // True only when a rebuild found a stored path. It decides whether a failed leg may delete
    // pPath or must leave it to the map.
    const bool hadPath = rebuild && stored != m_CustomPaths.end() && stored->second;
    CPath* pPath = TakeBuildPath(name, rebuild);
    std::vector<D3DXVECTOR3> route;
    // Each pass handles one leg, so 4 points give 3 legs.
    for (size_t i = 0; i + 1 < m_PendingPathPoints.size(); ++i)
    {
        const D3DXVECTOR3& from = m_PendingPathPoints[i];
        const D3DXVECTOR3& to = m_PendingPathPoints[i + 1];
        NetNode* pDestination = m_pSurface ? m_pSurface->GetNodeNearPoint(to.x, to.y) : nullptr;
        if (!pDestination)
        {
            LogPrintf(g_Log, "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not "
                             "found\n");
            // A leg without a destination node is left out and the build goes on, whereas a leg
            // without a route ends the whole build.
            continue;
        }
        RegularNet& net = m_pSurface->GetNet();
        NetNode* pEntry = net.GetEntryNode(from, pDestination);
        std::vector<NetNode*> nodes;
        bool found = pEntry != nullptr;
        // When the entry node is already the destination, the leg is that single node and no
        // search is needed.
        if (pEntry == pDestination)
            nodes.push_back(pDestination);
        else if (pEntry)
            found = net.FindPath(pEntry, pDestination, nodes, true);
        if (!found)
        {
            LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of "
                             "paths.\n");
            m_PendingPathPoints.clear();
            // A path made for this build goes; a stored one keeps its old shape.
            if (!hadPath)
            {
                const auto entry = m_CustomPaths.find(name);
                if (entry != m_CustomPaths.end() && entry->second == pPath)
                    entry->second = nullptr;
                delete pPath;
            }
            // The stored path is still untouched in shape here, because BuildCustomPath runs only
            // after every leg has been handled.
            return false;
        }
        for (const NetNode* pNode : nodes)
            route.push_back(pNode->m_vPosition);
    }
    const D3DXVECTOR3& first = m_PendingPathPoints.front();
    const D3DXVECTOR3& last = m_PendingPathPoints.back();
    // The path counts as closed only if the last point repeats the first exactly, as in A, B, C,
    // A.
    const bool closed = first.x == last.x && first.y == last.y && first.z == last.z;
    // The route runs through net nodes, not the given points, so its ends may differ even for a
    // closed request. Repeating the first node closes it, unless the route already ends there.
    if (closed && !route.empty() && route.front() != route.back())
        route.push_back(route.front());
    const bool built = pPath->BuildCustomPath(route);
    return FinishBuild(name, pPath, built, rebuild,
                       "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
}

// Builds a closed outline around the segment p0 to p1: two straight sides at the radius from it,
// joined by a half circle around each end. The third pending point is no position: its x is the
// radius and its y the subdivisions.
bool UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild)
{
    if (m_PendingPathPoints.size() < 3)
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                         "points for fillet rect path must be 3.\n");
        return false;
    }
    // These values are copied, not referenced, because the pending list is cleared below and then
    // refilled with the outline.
    const D3DXVECTOR3 p0 = m_PendingPathPoints[0];
    const D3DXVECTOR3 p1 = m_PendingPathPoints[1];
    const float radius = m_PendingPathPoints[2].x;
    const float subdivisionValue = m_PendingPathPoints[2].y;
    // The carrier's y, cut toward zero; a value no int holds counts as too small.
    int subdivisions = std::fabs(subdivisionValue) < 2.0e9f ? int(subdivisionValue) : 0;
    // A y of 8.7 gives 8, and 3.9 gives 3, which is raised to 5. The minimum also keeps half at 2
    // or more, so the divisions by it are never by zero.
    subdivisions = std::max(subdivisions, FILLET_MIN_SUBDIVISIONS);
    m_PendingPathPoints.clear();

    const D3DXVECTOR3 axis = p1 - p0;
    const float length = D3DXVec3Length(&axis);
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &axis);
    // The axis direction turned a quarter to the right in the ground plane: d = (1, 0, 0) gives n
    // = (0, -1, 0).
    const D3DXVECTOR3 n(d.y, -d.x, 0);
    const D3DXVECTOR3 middle = (p0 + p1) / 2;
    const int half = subdivisions / 2;
    // Each half circle has subdivisions + 2 steps; 6 subdivisions give steps of PI / 8.
    const float step = PI / float(subdivisions + 2);
    // The outline is written into the pending list itself, since BuildCustomPathPoints reads its
    // input from there.
    std::vector<D3DXVECTOR3>& points = m_PendingPathPoints;

    // Starts at the middle of one side. With p0 = (0, 0), p1 = (10, 0), radius 2 and 6
    // subdivisions, half is 3 and the points run from (5, 2) to (10, 2).
    for (int i = 0; i <= half; ++i)
        points.push_back(middle - n * radius + d * (length / 2 / float(half)) * float(i));
    const float theta0 = Yaw(-n);
    // The arc leaves out both its ends: the side before it has placed the first, and the next loop
    // places the last at j = 0. In the example that leaves 7 points.
    for (int j = 1; j <= subdivisions + 1; ++j)
        points.push_back(D3DXVECTOR3(p1.x + radius * std::cos(theta0 - float(j) * step),
                                     p1.y + radius * std::sin(theta0 - float(j) * step), p1.z));
    // Runs back along the whole opposite side, in the example from (10, -2) to (0, -2) in 7
    // points.
    for (int j = 0; j <= subdivisions; ++j)
        points.push_back(middle + n * radius + d * (length / 2 - (length / float(subdivisions)) * float(j)));
    const float theta1 = Yaw(n);
    // This arc goes one step further than the first and includes its end, because the last loop
    // starts at k = 1, one spacing past it.
    for (int j = 1; j <= subdivisions + 2; ++j)
        points.push_back(D3DXVECTOR3(p0.x + radius * std::cos(theta1 - float(j) * step),
                                     p0.y + radius * std::sin(theta1 - float(j) * step), p0.z));
    // Stops one spacing short of the middle, where the closing point goes: the example adds (1.67,
    // 2) and (3.33, 2).
    for (int k = 1; k <= half - 1; ++k)
        points.push_back(p0 - n * radius + d * (length / 2 / float(half)) * float(k));
    // Repeats the first point to close the outline, 29 points in the example. The standard allows
    // push_back of a vector's own element even if the storage has to grow.
    points.push_back(points.front());
    return BuildCustomPathPoints(name, rebuild);
}

// A name without a path is ignored silently.
void UnitManager::SetPathLoop(const std::string& name, bool loop)
{
    if (CPath* pPath = GetCustomPath(name))
        pPath->SetLoop(loop);
}

// Null means either an unknown name or an entry whose build failed. The map keeps ownership, so
// callers must not delete the result.
CPath* UnitManager::GetCustomPath(const std::string& name) const
{
    const auto found = m_CustomPaths.find(name);
    return found == m_CustomPaths.end() ? nullptr : found->second;
}

float UnitManager::GetCustomPathLength(const std::string& name) const
{
    CPath* pPath = GetCustomPath(name);
    if (!pPath)
    {
        LogPrintf(g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
        // A missing path is logged and reported as length 0.
        return 0;
    }
    return pPath->GetLength();
}

// Returns the origin when there is no surface or the collection yields no node.
D3DXVECTOR3 UnitManager::GetRandomCollectionPosition(const std::string& name) const
{
    const NetNode* pNode = m_pSurface ? m_pSurface->GetNet().GetRandomNodeOfCollection(name) : nullptr;
    return pNode ? pNode->m_vPosition : D3DXVECTOR3(0, 0, 0);
}

void UnitManager::AddNodesToCollectionByPosition(const std::string& name, const D3DXVECTOR3& position, float radius)
{
    if (m_pSurface)
        m_pSurface->GetNet().AddNodesToCollection(name, radius, position);
}

void UnitManager::AddNodesToCollectionByBoundingBox(const std::string& name, const std::string& objectName)
{
    GeomObject* pObject = m_pUnitScene ? m_pUnitScene->GetGeomObject(objectName) : nullptr;
    // The missing object is logged whether or not a surface is set; a missing surface alone makes
    // the call do nothing.
    if (!pObject)
        LogPrintf(g_Log, ScriptText::COLLECTION_NO_GEOM_OBJECT, objectName.c_str());
    else if (m_pSurface)
        m_pSurface->GetNet().AddNodesToCollection(name, pObject);
}

// The path methods that native code calls too, by their rows of the method table.
int UnitManager::LuaAddCustomPathPoint(lua_State* L) { return Invoke(L, "AddCustomPathPoint"); }
// The wrappers pass on the int from Invoke, which for a Lua C function is the number of results
// left on the stack.
int UnitManager::LuaReversePathPoints(lua_State* L) { return Invoke(L, "ReversePathPoints"); }
int UnitManager::LuaBuildCustomPath(lua_State* L) { return Invoke(L, "BuildCustomPath"); }
int UnitManager::LuaRebuildCustomPath(lua_State* L) { return Invoke(L, "RebuildCustomPath"); }
int UnitManager::LuaSetPathLoop(lua_State* L) { return Invoke(L, "SetPathLoop"); }
int UnitManager::LuaGetCustomPathLength(lua_State* L) { return Invoke(L, "GetCustomPathLength"); }
int UnitManager::LuaAddNodesToCollectionByPosition(lua_State* L) { return Invoke(L, "AddNodesToCollectionByPosition"); }
int UnitManager::LuaAddNodesToCollectionByBoundingBox(lua_State* L)
{
    return Invoke(L, "AddNodesToCollectionByBoundingBox");
}
