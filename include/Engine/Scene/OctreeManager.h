// Static-object culling: the scene's geometry objects that never move are frozen (their world
// matrices are no longer recomputed), sorted once into a fixed quadtree of depth 3 over x and y
// (the full z range in every node), and every frame the nodes outside the camera's frustum mark
// their objects culled, so that their meshes are skipped when drawn.
#pragma once

#include <d3dx9math.h>

#include <string>
#include <vector>

class GeomObject;
class Scene;

class StaticObject
{
public:
    explicit StaticObject(GeomObject* pObject) : m_pObject(pObject), m_BoxMaximum(0, 0, 0), m_BoxMinimum(0, 0, 0) {}

    // The object's world-space box without its children; a point at the origin (logged) for
    // an object without meshes.
    void UpdateBoundingPoints();

    GeomObject* m_pObject;
    D3DXVECTOR3 m_BoxMaximum;
    D3DXVECTOR3 m_BoxMinimum;
};

class OctreeNode
{
public:
    OctreeNode();
    ~OctreeNode();
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // Owned; empty for a leaf, four otherwise.
    std::vector<OctreeNode*> m_Children;
    // Every static object whose box lies wholly inside this node's box.
    std::vector<StaticObject*> m_StaticObjects;
    D3DXVECTOR3 m_Corners[8];
    D3DXVECTOR3 m_BoxMaximum;
    D3DXVECTOR3 m_BoxMinimum;
    bool m_bVisible = true;
    bool m_bFullyInside = false;
};

class COctreeManager
{
public:
    static const int DEPTH = 3;

    explicit COctreeManager(Scene* pScene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Marks the scene's still geometry static and makes a record for each (run once).
    void CollectStaticObjects();
    // The root takes the list and the union of the boxes; a child the objects of its parent's
    // list that lie wholly inside its quarter; depth 0 is a leaf.
    void Build(OctreeNode* pNode, const std::vector<StaticObject*>& objects, OctreeNode* pParent, int depth);
    // Marks objects of nodes outside the current frustum culled and of nodes wholly inside not
    // culled; descends into nodes that are partly inside.
    void Cull(OctreeNode* pNode);
    // The object leaves the static set and every node; its culled flag is cleared.
    void RemoveStaticObject(GeomObject* pObject);
    // Leaves the static set and the excluded list, and stops pointing at this manager (an object
    // taken out of its scene).
    void ForgetObject(GeomObject* pObject);
    void AddExcludedStaticObject(GeomObject* pObject);
    void AddExcludedStaticObject(const std::string& name);
    // Records, excluded list and node tree (a fresh empty root stays).
    void Clear();

    OctreeNode* GetRoot() const { return m_pRoot; }
    const std::vector<StaticObject*>& GetStaticObjects() const { return m_StaticObjects; }
    const std::vector<GeomObject*>& GetExcludedObjects() const { return m_ExcludedObjects; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }

private:
    static void RemoveFromNodes(OctreeNode* pNode, const StaticObject* pRecord);
    static void SetCulled(const std::vector<StaticObject*>& objects, bool culled);

    Scene* m_pScene;
    std::vector<StaticObject*> m_StaticObjects;
    std::vector<GeomObject*> m_ExcludedObjects;
    OctreeNode* m_pRoot;
    bool m_bEnabled = true;
};
