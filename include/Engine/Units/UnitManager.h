// The script-visible owner of every unit of the unit scene, published to Lua as the class
// "UnitManager": it makes units from a dummy and a mesh object, copies them with their object
// hierarchies, finds and deletes them and steps them once a frame. It also owns the named
// custom paths (kinds "Points", "Polyline", "PointsSurface" and "FilletRect") with the points
// scripts add one by one, fills the node collections of the surface net, and holds the
// collision pass that only a test switches on.
#pragma once

#include <Engine/Units/LuaClass.h>
#include <Engine/Utils/LocalTimer.h>

#include <boost/shared_ptr.hpp>
#include <d3dx9math.h>

#include <list>
#include <map>
#include <string>
#include <vector>

struct lua_State;
class CPath;
class CUnit;
class CUnitSurface;
class GeomObject;
class Object;
class Scene;

class UnitManager : public LuaClass<UnitManager>
{
public:
    // One meeting of two units that the collision pass handles.
    struct SimpleCollision
    {
        enum State
        {
            STATE_NEW = 0,
            STATE_RESOLVING = 1,
            STATE_WAITING = 2,
        };

        CUnit* m_pFirst = nullptr;
        CUnit* m_pSecond = nullptr;
        D3DXVECTOR3 m_vMeetingPoint = D3DXVECTOR3(0, 0, 0);
        int m_nState = STATE_NEW;
        float m_fStartTime = 0;
        float m_fAllowedTime = 0;

        bool Involves(const CUnit* pUnit) const { return m_pFirst == pUnit || m_pSecond == pUnit; }
    };

    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];

    // Without a state there is no resume reference (-1).
    explicit UnitManager(lua_State* L = nullptr);
    ~UnitManager();

    // ---- Units (UnitManager.cpp) ----

    void Update(lua_State* L);
    CUnit* CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                      const std::string& aiFunctionName, lua_State* L);
    CUnit* CreateUnitObject(const std::string& dummyName, const std::string& meshName, const std::string& unitName);
    CUnit* CloneUnit(const std::string& unitName, const std::string& postfix, const std::string& aiFunctionName,
                     lua_State* L);
    CUnit* CloneUnitObject(const std::string& unitName, const std::string& postfix);
    void CloneUnitHierarchy(const std::string& unitName, const std::string& postfix);
    void CloneObjectHierarchy(Object* pRoot, const std::string& postfix);
    CUnit* FindUnit(const std::string& name) const;
    void DeleteUnit(const std::string& name);
    int GetUnitCount() const { return static_cast<int>(m_Units.size()); }
    // Null for an index outside the list.
    CUnit* GetUnitAt(int index) const;
    const std::vector<CUnit*>& GetUnits() const { return m_Units; }
    // Called by a unit's destructor: the unit leaves the list, the others keep their order.
    void RemoveUnit(CUnit* pUnit);
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pAskingUnit) const;
    CUnit* GetNearestUnit(const CUnit* pUnit) const;
    void DrawDebugInfo();
    // Draws only when the debug-output flag is set.
    void DrawDebugInfoIfEnabled();
    void SetOutputDebugInfo(bool enabled);
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetUsageFrustumCulling(bool enabled);
    void SetBoundingBoxScale(float scale);
    void SetCloneUnitMeshes(bool enabled) { m_bCloneUnitMeshes = enabled; }
    bool GetCloneUnitMeshes() const { return m_bCloneUnitMeshes; }
    int GetResumeReference() const { return m_nResumeRef; }
    lua_State* GetLuaState() const { return m_pLuaState; }
    CLocalTimer& GetClock() { return m_Clock; }

    // Pushes the Lua global named after the unit, or nil (logged) when there is no such unit.
    LuaPushed PushUnit(lua_State* L, const std::string& name) const;

    // The script methods written by hand: a failure of the Lua class "Unit" while they make a
    // unit is raised in the calling script once their frames hold nothing with a destructor.
    int LuaAddUnit(lua_State* L);
    int LuaClone(lua_State* L);

private:
    // The set-up both ways of making a unit share, and the sorted insertion.
    void SetUpUnit(CUnit& unit, Object* pDummy, GeomObject* pMesh, const std::string& unitName);
    void AddToList(CUnit* pUnit);
    // The checks both ways of making a unit share (logging what is missing), and a unit
    // with no Lua side.
    bool FindNewUnitParts(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                          Object*& pDummy, GeomObject*& pMesh);
    CUnit* AddPlainUnit(Object* pDummy, GeomObject* pMesh, const std::string& unitName);
    // The bodies of the Lua methods that may have to raise a Lua error.
    LuaPushed AddUnitFromScript(lua_State* L, std::string dummyName, std::string meshName, std::string unitName,
                                const std::string& aiFunctionName);
    bool CloneFromScript(lua_State* L, const std::string& unitName, const std::string& postfix,
                         const std::string& aiFunctionName);
    int RaisePendingScriptError(lua_State* L, int results);
    // Checks shared by the clones: the source, or null with the messages of the caller.
    CUnit* FindCloneSource(const std::string& unitName, const std::string& postfix, bool hierarchyTexts) const;

    // A failure of the Lua class "Unit" while a script makes a unit, to raise in its script.
    bool m_bScriptErrorPending = false;
    std::string m_PendingScriptError;
    // Units deleted by a script while the units are being updated are destroyed after the pass.
    bool m_bUpdatingUnits = false;
    std::vector<CUnit*> m_DeferredDeletes;

public:

    // ---- The collision pass (UnitManager_Collision.cpp), run only while the switch is on ----

    void PrepareCollisionResolving();
    // True when the record is finished and is to be erased.
    bool ResolveCollisions(SimpleCollision& collision);
    bool PredictCollision(CUnit* pFirst, CUnit* pSecond, D3DXVECTOR3* pMeetingPoint, bool useUndisturbedSpeeds);
    bool PredictCollision(CUnit* pFirst, CUnit* pSecond) { return PredictCollision(pFirst, pSecond, nullptr, true); }
    void DrawCollisions();
    // The walkable test of the surface net: the four nodes around the point exist.
    bool IsWalkable(const D3DXVECTOR3& position) const;
    const std::list<boost::shared_ptr<SimpleCollision>>& GetCollisions() const { return m_Collisions; }

    // ---- Custom paths and node collections (UnitManager_Paths.cpp) ----
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetUnitScene(Scene* pScene) { m_pUnitScene = pScene; }
    Scene* GetUnitScene() const { return m_pUnitScene; }
    void SetSurface(CUnitSurface* pSurface) { m_pSurface = pSurface; }
    CUnitSurface* GetSurface() const { return m_pSurface; }

    // The path methods as scripts call them, which native code calls too: each runs its row of
    // the method table (arguments from the top of the stack, the manager already removed).
    int LuaAddCustomPathPoint(lua_State* L);
    int LuaReversePathPoints(lua_State* L);
    int LuaBuildCustomPath(lua_State* L);
    int LuaRebuildCustomPath(lua_State* L);
    int LuaSetPathLoop(lua_State* L);
    int LuaGetCustomPathLength(lua_State* L);
    int LuaAddNodesToCollectionByPosition(lua_State* L);
    int LuaAddNodesToCollectionByBoundingBox(lua_State* L);

    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_PendingPathPoints.push_back(point); }
    // The nodes of the surface net near the position, or under the geometry object's box (an
    // unknown object is logged), join the named collection.
    void AddNodesToCollectionByPosition(const std::string& name, const D3DXVECTOR3& position, float radius);
    void AddNodesToCollectionByBoundingBox(const std::string& name, const std::string& objectName);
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

    std::vector<CUnit*> m_Units;
    Scene* m_pUnitScene = nullptr;
    CUnitSurface* m_pSurface = nullptr;
    int m_nNextUnitId = 1;
    lua_State* m_pLuaState = nullptr;
    int m_nResumeRef = -1;
    std::list<boost::shared_ptr<SimpleCollision>> m_Collisions;
    CLocalTimer m_Clock;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PendingPathPoints;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
};
