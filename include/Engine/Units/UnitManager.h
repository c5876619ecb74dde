// The owner of the units' named custom paths and of the pending points scripts add one by one
// before building a path of one of the kinds "Points", "Polyline", "PointsSurface" and
// "FilletRect"; it also fills the node collections of the surface net.
#pragma once

#include <d3dx9math.h>

#include <map>
#include <string>
#include <vector>

struct lua_State;
class CPath;
class CUnitSurface;
class Scene;

class UnitManager
{
public:
    UnitManager() = default;
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetUnitScene(Scene* pScene) { m_pUnitScene = pScene; }
    Scene* GetUnitScene() const { return m_pUnitScene; }
    void SetSurface(CUnitSurface* pSurface) { m_pSurface = pSurface; }
    CUnitSurface* GetSurface() const { return m_pSurface; }

    // Script methods: arguments from the top of the stack (the last first), the manager
    // argument already removed; each returns its number of results.
    int LuaAddCustomPathPoint(lua_State* L);
    int LuaReversePathPoints(lua_State* L);
    int LuaBuildCustomPath(lua_State* L);
    int LuaRebuildCustomPath(lua_State* L);
    int LuaSetPathLoop(lua_State* L);
    int LuaGetCustomPathLength(lua_State* L);
    int LuaAddNodesToCollectionByPosition(lua_State* L);
    int LuaAddNodesToCollectionByBoundingBox(lua_State* L);

    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_PendingPathPoints.push_back(point); }
    void ReversePathPoints();
    void BuildCustomPath(const std::string& name, const std::string& kind);
    void RebuildCustomPath(const std::string& name, const std::string& kind);
    bool BuildCustomPathPoints(const std::string& name, bool rebuild);
    bool BuildCustomPathPolyline(const std::string& name, bool rebuild);
    bool BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    bool BuildCustomPathFilletRect(const std::string& name, bool rebuild);
    void SetPathLoop(const std::string& name, bool loop);
    // Null for a name without a path object.
    CPath* GetCustomPath(const std::string& name) const;
    float GetCustomPathLength(const std::string& name) const;
    // A random node of the collection; (0, 0, 0) for a missing or empty one.
    D3DXVECTOR3 GetRandomCollectionPosition(const std::string& name) const;
    void RemoveAllCustomPaths();

    const std::vector<D3DXVECTOR3>& GetPendingPathPoints() const { return m_PendingPathPoints; }
    const std::map<std::string, CPath*>& GetCustomPaths() const { return m_CustomPaths; }

private:
    enum EPathKind
    {
        PATH_POINTS,
        PATH_POLYLINE,
        PATH_POINTS_SURFACE,
        PATH_FILLET_RECT,
        PATH_UNKNOWN
    };
    static EPathKind ParsePathKind(const std::string& kind);
    bool BuildCustomPathOfKind(const std::string& name, EPathKind kind, bool rebuild);
    // The path object a build fills: the stored one when rebuilding, else a new one.
    CPath* TakeBuildPath(const std::string& name, bool rebuild);
    // Stores a built path or discards a failed one, then clears the pending points.
    bool FinishBuild(const std::string& name, CPath* pPath, bool built, bool rebuild, const char* failure);

    Scene* m_pUnitScene = nullptr;
    CUnitSurface* m_pSurface = nullptr;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PendingPathPoints;
};
