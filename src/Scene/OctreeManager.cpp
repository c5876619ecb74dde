/*
 * Culls still geometry against the view frustum in groups, through a tree of boxes.
 * CollectStaticObjects picks the objects and makes their records, UpdateBoundingPoints fills in
 * the world boxes, and Build sorts the records into nodes, in that order and after the exclusions
 * are added. Cull then walks down from the root and sets the culled flag on the objects
 * themselves. The records belong to m_StaticObjects while nodes hold plain pointers to them, so a
 * record must leave the nodes before it is deleted.
 */
#include <Engine/Scene/OctreeManager.h>

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Geometry.h>

#include <algorithm>
#include <cfloat>

namespace
{
void SetBoxCorners(OctreeNode& node)
{
    const D3DXVECTOR3& a = node.m_BoxMinimum;
    const D3DXVECTOR3& b = node.m_BoxMaximum;
    // Bits 0, 1 and 2 of the index choose the high side of x, y and z: corner 5 is binary 101, so
    // high x, low y, high z.
    for (int i = 0; i < 8; ++i)
        node.m_Corners[i] = D3DXVECTOR3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
}

bool Contains(const OctreeNode& node, const StaticObject& object)
{
    const D3DXVECTOR3& high = node.m_BoxMaximum;
    const D3DXVECTOR3& low = node.m_BoxMinimum;
    return high.x >= object.m_BoxMaximum.x && high.y >= object.m_BoxMaximum.y && high.z >= object.m_BoxMaximum.z &&
           object.m_BoxMinimum.x >= low.x && object.m_BoxMinimum.y >= low.y && object.m_BoxMinimum.z >= low.z;
}
}

void StaticObject::UpdateBoundingPoints()
{
    if (m_pObject->GetNumMeshes() == 0)
    {
        LogPrintf(g_Log,
                  "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  m_pObject->GetName().c_str());
        // An object without meshes gets a point box at the origin, so Build still reads defined
        // values.
        m_BoxMaximum = m_BoxMinimum = D3DXVECTOR3(0, 0, 0);
        return;
    }
    m_BoxMaximum = m_pObject->GetWorldBoundsMax(false);
    m_BoxMinimum = m_pObject->GetWorldBoundsMin(false);
}

OctreeNode::OctreeNode() : m_BoxMaximum(0, 0, 0), m_BoxMinimum(0, 0, 0)
{
    for (D3DXVECTOR3& corner : m_Corners)
        corner = D3DXVECTOR3(0, 0, 0);
}

OctreeNode::~OctreeNode()
{
    for (OctreeNode* pChild : m_Children)
        delete pChild;
}

COctreeManager::COctreeManager(Scene* pScene) : m_pScene(pScene), m_pRoot(new OctreeNode) {}

COctreeManager::~COctreeManager()
{
    // Clear leaves a fresh, empty root behind, which is why the root is deleted once more.
    Clear();
    delete m_pRoot;
}

void COctreeManager::CollectStaticObjects()
{
    // Bones are gathered here and cleared after the loop, because a bone visited later in the loop
    // could otherwise be marked static again.
    std::vector<Object*> boneObjects;
    for (const auto& entry : m_pScene->GetObjects())
    {
        if (!entry.second || entry.second->GetType() != 0)
            continue;
        GeomObject* pObject = static_cast<GeomObject*>(entry.second);
        pObject->SetCullingManager(this);
        if (pObject->GetNumMeshes() == 0 || pObject->IsBillboard())
            continue;
        bool hasBones = false;
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
            for (const MeshBone& bone : pObject->GetMesh(i)->m_Bones)
            {
                hasBones = true;
                Object* pBone = m_pScene->GetGeomObject(bone.m_Name);
                if (pBone && std::find(boneObjects.begin(), boneObjects.end(), pBone) == boneObjects.end())
                    boneObjects.push_back(pBone);
            }
        if (hasBones ||
            std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), pObject) != m_ExcludedObjects.end())
            continue;
        pObject->SetStatic(true);
        m_StaticObjects.push_back(new StaticObject(pObject));
    }
    // Whatever moves a skinned mesh moves, and so does everything below it.
    for (Object* pBone : boneObjects)
        pBone->ClearStatic();
    // An object stays still only when the top of its branch does.
    for (Object* pChild : std::vector<Object*>(m_pScene->GetRoot()->GetChildren()))
        if (!pChild->IsStatic())
            pChild->ClearStatic();
}

// Fills one node and replaces its subtree. Without a parent the node is the root: it takes all the
// objects and its box grows to fit them. Otherwise the caller has set the box, and only objects
// wholly inside it are kept, so one that straddles a split stays in the parent's list and in no
// child. Depth counts the levels below the node: 2 gives 1 + 4 + 16 nodes.
void COctreeManager::Build(OctreeNode* pNode, const std::vector<StaticObject*>& objects, OctreeNode* pParent,
                           int depth)
{
    if (!pParent)
    {
        pNode->m_StaticObjects = objects;
        // The box starts inside out, so that the first object's box replaces both of its corners.
        pNode->m_BoxMaximum = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        pNode->m_BoxMinimum = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        for (const StaticObject* pObject : objects)
        {
            D3DXVec3Maximize(&pNode->m_BoxMaximum, &pNode->m_BoxMaximum, &pObject->m_BoxMaximum);
            D3DXVec3Minimize(&pNode->m_BoxMinimum, &pNode->m_BoxMinimum, &pObject->m_BoxMinimum);
        }
    }
    else
    {
        pNode->m_StaticObjects.clear();
        for (StaticObject* pObject : objects)
            if (Contains(*pNode, *pObject))
                pNode->m_StaticObjects.push_back(pObject);
    }
    SetBoxCorners(*pNode);
    for (OctreeNode* pChild : pNode->m_Children)
        delete pChild;
    pNode->m_Children.clear();
    if (depth <= 0)
        return;

    // Only x and y are halved and each child spans the full z range, hence four children. For x
    // from 0 to 10, hx is 5: children 0 and 2 get 0 to 5, children 1 and 3 get 5 to 10.
    const D3DXVECTOR3 low = pNode->m_BoxMinimum, high = pNode->m_BoxMaximum;
    const float hx = (high.x - low.x) * 0.5f, hy = (high.y - low.y) * 0.5f;
    for (int i = 0; i < 4; ++i)
    {
        OctreeNode* pChild = new OctreeNode;
        pChild->m_BoxMinimum = low;
        pChild->m_BoxMaximum = high;
        // Children 0 and 1 take the upper half of y, 0 and 2 the lower half of x.
        if (i % 2 == 0)
            pChild->m_BoxMaximum.x = high.x - hx;
        else
            pChild->m_BoxMinimum.x = low.x + hx;
        if (i < 2)
            pChild->m_BoxMinimum.y = low.y + hy;
        else
            pChild->m_BoxMaximum.y = high.y - hy;
        pNode->m_Children.push_back(pChild);
        Build(pChild, pNode->m_StaticObjects, pNode, depth - 1);
    }
}

// Flags are set only where a node is settled as a whole, fully outside or fully inside. Objects of
// a node that is merely crossed, and that lie in no settled child, keep the flag they had, so the
// caller has to clear the flags before each pass, as Scene::Render does.
void COctreeManager::Cull(OctreeNode* pNode)
{
    if (!pNode || pNode->m_StaticObjects.empty())
        return;
    const D3DXPLANE* planes = GetCurrentFrustumPlanes();
    pNode->m_bVisible = true;
    pNode->m_bFullyInside = false;
    int positive = 0;
    for (int p = 0; p < 6; ++p)
    {
        int inside = 0;
        for (const D3DXVECTOR3& corner : pNode->m_Corners)
            if (PlaneDistance(planes[p], corner) > 0)
                ++inside;
        positive += inside;
        // With no corner in front of this one plane, the whole box is out of view and the other
        // planes need no test.
        if (inside == 0)
        {
            pNode->m_bVisible = false;
            break;
        }
    }
    // 48 is 6 planes times 8 corners: every corner is in front of every plane.
    pNode->m_bFullyInside = pNode->m_bVisible && positive == 48;
    if (!pNode->m_bVisible)
    {
        SetCulled(pNode->m_StaticObjects, true);
        return;
    }
    if (pNode->m_bFullyInside)
    {
        SetCulled(pNode->m_StaticObjects, false);
        return;
    }
    for (OctreeNode* pChild : pNode->m_Children)
        Cull(pChild);
}

void COctreeManager::SetCulled(const std::vector<StaticObject*>& objects, bool culled)
{
    for (StaticObject* pObject : objects)
        pObject->m_pObject->SetCulled(culled);
}

void COctreeManager::RemoveStaticObject(GeomObject* pObject)
{
    const auto it = std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                                 [pObject](const StaticObject* pRecord) { return pRecord->m_pObject == pObject; });
    if (it == m_StaticObjects.end())
        return;
    StaticObject* pRecord = *it;
    RemoveFromNodes(m_pRoot, pRecord);
    m_StaticObjects.erase(it);
    delete pRecord;
    // No later Cull reaches the object, so a culled flag left over from the last pass would stay
    // set.
    pObject->SetCulled(false);
}

// The node boxes are not shrunk, so after a removal they may be looser than the objects left in
// them need.
void COctreeManager::RemoveFromNodes(OctreeNode* pNode, const StaticObject* pRecord)
{
    const auto it = std::find(pNode->m_StaticObjects.begin(), pNode->m_StaticObjects.end(), pRecord);
    if (it != pNode->m_StaticObjects.end())
        pNode->m_StaticObjects.erase(it);
    for (OctreeNode* pChild : pNode->m_Children)
        RemoveFromNodes(pChild, pRecord);
}

void COctreeManager::ForgetObject(GeomObject* pObject)
{
    RemoveStaticObject(pObject);
    m_ExcludedObjects.erase(std::remove(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), pObject),
                            m_ExcludedObjects.end());
    if (pObject->GetCullingManager() == this)
        pObject->SetCullingManager(nullptr);
}

// An exclusion takes effect at the next CollectStaticObjects; a record already made stays in the
// tree.
void COctreeManager::AddExcludedStaticObject(GeomObject* pObject)
{
    if (pObject)
        m_ExcludedObjects.push_back(pObject);
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    GeomObject* pObject = m_pScene->GetGeomObject(name);
    if (!pObject)
    {
        LogPrintf(g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    m_ExcludedObjects.push_back(pObject);
}

void COctreeManager::Clear()
{
    for (StaticObject* pRecord : m_StaticObjects)
        delete pRecord;
    m_StaticObjects.clear();
    m_ExcludedObjects.clear();
    delete m_pRoot;
    m_pRoot = new OctreeNode;
}
