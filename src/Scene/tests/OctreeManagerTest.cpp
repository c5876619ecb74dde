// Static-object culling: which geometry the manager takes as static, the quadtree over x and y
// it builds from their boxes, and the culled flags one frame's frustum gives them.
#include <Engine/Scene/OctreeManager.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Scene.h>

#include "FakeDevice.h"
#include "FakeDeviceTest.h"
#include "MemoryStorage.h"
#include "PackFixture.h"
#include "TestDevice.h"
#include "TestLog.h"

#include <Engine/Utils/MainStorage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ScenePackWriter;

// A flat box from (x0, y0) to (x1, y1), 1 high.
MeshDesc Slab(float x0, float y0, float x1, float y1)
{
    MeshDesc mesh = PackFixture::Quad("Stone");
    mesh.vertices = {MakeVertex(x0, y0, 0), MakeVertex(x1, y0, 0),
                     MakeVertex(x1, y1, 1), MakeVertex(x0, y1, 1)};
    return mesh;
}

GeomObjectDesc Geometry(const std::string& name, const std::string& parent, const std::vector<MeshDesc>& meshes)
{
    GeomObjectDesc object(ObjectDesc(name, parent, Identity()));
    for (const MeshDesc& mesh : meshes)
        object.AddStaticMesh(mesh);
    return object;
}

// An orthographic camera straight above the origin, looking down, half-widths hx and hy.
CameraDesc TopCamera(const std::string& name, float hx, float hy)
{
    CameraDesc camera;
    camera.object = ObjectDesc(name, "", CameraWorldMatrix({0, 0, 100}, {0, 0, 0}, {0, 1, 0}));
    camera.projection = OrthoLH(2 * hx, 2 * hy, 1, 1000);
    return camera;
}

class OctreeManagerTest : public CFakeDeviceSceneTest
{
protected:
    Scene& Load(const Pack& pack)
    {
        m_Storage.m_Files["Town.sss"] = pack.Serialize();
        m_pScene.reset(new Scene(m_pFake.get()));
        EXPECT_TRUE(m_pScene->Load("Town.sss", nullptr));
        return *m_pScene;
    }

    bool IsStatic(const std::string& name) const
    {
        for (const StaticObject* pRecord : m_pScene->GetCullingManager().GetStaticObjects())
            if (pRecord->m_pObject->GetName() == name)
                return true;
        return false;
    }

    // Names of the static objects a node lists.
    static std::vector<std::string> Listed(const OctreeNode& node)
    {
        std::vector<std::string> names;
        for (const StaticObject* pRecord : node.m_StaticObjects)
            names.push_back(pRecord->m_pObject->GetName());
        return names;
    }
};

size_t CountNodes(const OctreeNode& node)
{
    size_t count = 1;
    for (const OctreeNode* pChild : node.m_Children)
        count += CountNodes(*pChild);
    return count;
}
}

TEST_F(OctreeManagerTest, StillGeometryIsStaticUnlessABranchOrABoneMovesIt)
{
    Pack pack;
    pack.AddGeomObject(Geometry("House01", "", {Slab(0, 0, 1, 1)}), nullptr);
    pack.AddGeomObject(Geometry("Door01", "House01", {Slab(0, 0, 1, 1)}), nullptr);
    pack.AddGeomObject(Geometry("bb_Tree01", "", {Slab(0, 0, 1, 1)}), nullptr);
    pack.AddGeomObject(Geometry("Group01", "", {}), nullptr);
    pack.AddGeomObject(Geometry("Barrel01", "Group01", {Slab(0, 0, 1, 1)}), nullptr);
    pack.AddGeomObject(Geometry("Crate01", "", {Slab(0, 0, 1, 1)}), nullptr);
    // A skinned rider moved by its bones; the hand hangs below the arm bone.
    MeshDesc body = Slab(0, 0, 1, 1);
    body.vertexFormat = FVF_SKINNED_NORMAL_TEX1;
    for (Vertex& vertex : body.vertices)
    {
        vertex.weights[0] = 1;
        vertex.boneIndices[0] = 0;
    }
    body.bones = {{"Arm01", 0}, {"Spine01", 1}};
    pack.AddGeomObject(Geometry("Rider01", "", {body}), nullptr);
    pack.AddGeomObject(Geometry("Arm01", "", {Slab(0, 0, 1, 1)}), nullptr);
    pack.AddGeomObject(Geometry("Hand01", "Arm01", {Slab(0, 0, 1, 1)}), nullptr);
    Scene& scene = Load(pack);
    // A branch under a plain dummy.
    Object* pDummy = new Object("Dummy01");
    scene.AddObject(pDummy);
    GeomObject* pUnder = new GeomObject(pack.Message().geomobject(0), &scene);
    pUnder->SetName("UnderDummy01");
    pDummy->Link(pUnder);
    scene.AddObject(pUnder);
    CLogWatch log;
    scene.GetCullingManager().AddExcludedStaticObject("Crate01");
    scene.GetCullingManager().AddExcludedStaticObject("Nothing01");
    EXPECT_TRUE(log.Has("Error at function COctreeManager::AddExcludedStaticObject no object with name Nothing01\n"));
    EXPECT_EQ(1u, scene.GetCullingManager().GetExcludedObjects().size());

    scene.BuildOctree();
    struct Row
    {
        const char* name;
        bool isStatic;
    };
    const Row rows[] = {
        {"House01", true},      {"Door01", true},    {"bb_Tree01", false}, {"Group01", false},
        {"Barrel01", false},    {"Crate01", false},  {"Rider01", false},   {"Arm01", false},
        {"Hand01", false},      {"UnderDummy01", false},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(row.isStatic, IsStatic(row.name)) << row.name;
        EXPECT_EQ(row.isStatic, scene.GetObject(row.name, Scene::OBJECT_ANY)->IsStatic()) << row.name;
        // Every geometry object now knows the manager, so that it can leave the set later.
        EXPECT_EQ(&scene.GetCullingManager(), scene.GetGeomObject(row.name)->GetCullingManager()) << row.name;
    }

    // An object that starts to move leaves the set and every node for good.
    GeomObject* pDoor = scene.GetGeomObject("Door01");
    pDoor->SetCulled(true);
    pDoor->ClearStatic();
    EXPECT_FALSE(IsStatic("Door01"));
    EXPECT_FALSE(pDoor->IsCulled());
    std::function<void(const OctreeNode&)> check = [&](const OctreeNode& node) {
        const std::vector<std::string> names = Listed(node);
        EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "Door01"));
        for (const OctreeNode* pChild : node.m_Children)
            check(*pChild);
    };
    check(*scene.GetCullingManager().GetRoot());
}

TEST_F(OctreeManagerTest, QuadtreeOfDepthThreeOverXAndY)
{
    Pack pack;
    // The union is x 0..16, y 0..8; Middle straddles the root's split lines.
    pack.AddGeomObject(Geometry("Corner", "", {Slab(0, 0, 1, 1)}), nullptr);
    pack.AddGeomObject(Geometry("Far", "", {Slab(15, 7, 16, 8)}), nullptr);
    pack.AddGeomObject(Geometry("Middle", "", {Slab(7, 3, 9, 5)}), nullptr);
    pack.AddGeomObject(Geometry("UpperLeft", "", {Slab(1, 5, 3, 7)}), nullptr);
    Scene& scene = Load(pack);
    scene.BuildOctree();
    const OctreeNode& root = *scene.GetCullingManager().GetRoot();
    EXPECT_EQ(85u, CountNodes(root));
    EXPECT_EQ(D3DXVECTOR3(16, 8, 1), root.m_BoxMaximum);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), root.m_BoxMinimum);
    EXPECT_EQ((std::vector<std::string>{"Corner", "Far", "Middle", "UpperLeft"}), Listed(root));
    // Children: 0 low x high y, 1 high x high y, 2 low x low y, 3 high x low y; z whole.
    ASSERT_EQ(4u, root.m_Children.size());
    const OctreeNode& upperLeft = *root.m_Children[0];
    EXPECT_EQ(D3DXVECTOR3(0, 4, 0), upperLeft.m_BoxMinimum);
    EXPECT_EQ(D3DXVECTOR3(8, 8, 1), upperLeft.m_BoxMaximum);
    EXPECT_EQ(D3DXVECTOR3(8, 4, 0), root.m_Children[1]->m_BoxMinimum);
    EXPECT_EQ(D3DXVECTOR3(8, 4, 1), root.m_Children[2]->m_BoxMaximum);
    EXPECT_EQ(D3DXVECTOR3(8, 0, 0), root.m_Children[3]->m_BoxMinimum);
    EXPECT_EQ((std::vector<std::string>{"UpperLeft"}), Listed(upperLeft));
    EXPECT_EQ((std::vector<std::string>{"Far"}), Listed(*root.m_Children[1]));
    EXPECT_EQ((std::vector<std::string>{"Corner"}), Listed(*root.m_Children[2]));
    EXPECT_TRUE(Listed(*root.m_Children[3]).empty());
    // The corner object is listed on its way down to the smallest node that holds it.
    const OctreeNode& leaf = *root.m_Children[2]->m_Children[2]->m_Children[2];
    EXPECT_TRUE(leaf.m_Children.empty());
    EXPECT_EQ((std::vector<std::string>{"Corner"}), Listed(leaf));
    EXPECT_EQ(D3DXVECTOR3(2, 1, 1), leaf.m_BoxMaximum);
    // The eight corners of a node.
    for (const D3DXVECTOR3& corner : leaf.m_Corners)
    {
        EXPECT_TRUE(corner.x == 0 || corner.x == 2);
        EXPECT_TRUE(corner.y == 0 || corner.y == 1);
        EXPECT_TRUE(corner.z == 0 || corner.z == 1);
    }
    EXPECT_NE(leaf.m_Corners[0], leaf.m_Corners[7]);
}

TEST_F(OctreeManagerTest, CullingByTheFrustumOfTheFrame)
{
    Pack pack;
    // The union is x -30..30, y -3..3. West and East lie in quarters of quarters outside the
    // view of x -10..10; Straddle crosses the root's split lines, so only the root lists it.
    pack.AddGeomObject(Geometry("West", "", {Slab(-30, 2, -28, 3)}), nullptr);
    pack.AddGeomObject(Geometry("Centre", "", {Slab(-1, -3, 1, -2)}), nullptr);
    pack.AddGeomObject(Geometry("East", "", {Slab(28, 2, 30, 3)}), nullptr);
    pack.AddGeomObject(Geometry("Straddle", "", {Slab(-2, -3, 2, 3)}), nullptr);
    pack.AddCamera(TopCamera("Camera1_10", 10, 10));
    pack.AddCamera(TopCamera("Camera2_10", 40, 40));
    Scene& scene = Load(pack);
    // Drawn with fixed-function states: this program has no effects.
    for (const auto& entry : scene.GetObjects())
        if (entry.second->GetType() == Scene::TYPE_GEOMETRY)
            static_cast<GeomObject*>(entry.second)->GetMesh(0)->m_bUseMaterial = false;
    scene.BuildOctree();
    scene.Render();
    for (const char* name : {"Centre", "Straddle"})
        EXPECT_FALSE(scene.GetGeomObject(name)->IsCulled()) << name;
    for (const char* name : {"West", "East"})
        EXPECT_TRUE(scene.GetGeomObject(name)->IsCulled()) << name;
    // Culled objects draw nothing; the others draw.
    EXPECT_EQ(2u, m_pFake->Count("DrawIndexedPrimitive"));

    // A camera that sees everything: the root lies wholly inside and clears every flag.
    scene.SetCurrentCamera(scene.GetCamera("Camera2_10"));
    scene.Render();
    EXPECT_TRUE(scene.GetCullingManager().GetRoot()->m_bFullyInside);
    for (const char* name : {"West", "Centre", "East", "Straddle"})
        EXPECT_FALSE(scene.GetGeomObject(name)->IsCulled()) << name;

    // With the manager switched off the flags stay as they are.
    scene.GetGeomObject("Centre")->SetCulled(true);
    scene.GetCullingManager().SetEnabled(false);
    scene.Render();
    EXPECT_TRUE(scene.GetGeomObject("Centre")->IsCulled());
}

TEST_F(OctreeManagerTest, ANodeTouchingAPlaneIsOutside)
{
    struct Row
    {
        float halfWidth;
        bool culled;
    };
    // The objects lie from x = 10 to 12: a view of half-width 10 touches them at distance 0.
    const Row rows[] = {{10, true}, {10.5f, false}, {9, true}};
    for (const Row& row : rows)
    {
        Pack pack;
        pack.AddGeomObject(Geometry("Edge01", "", {Slab(10, -1, 11, 1)}), nullptr);
        pack.AddGeomObject(Geometry("Edge02", "", {Slab(11, -1, 12, 1)}), nullptr);
        pack.AddCamera(TopCamera("Camera1_10", row.halfWidth, 10));
        Scene& scene = Load(pack);
        scene.BuildOctree();
        scene.Render();
        EXPECT_EQ(row.culled, scene.GetGeomObject("Edge01")->IsCulled()) << row.halfWidth;
        EXPECT_EQ(row.culled, scene.GetGeomObject("Edge02")->IsCulled()) << row.halfWidth;
        EXPECT_EQ(!row.culled, scene.GetCullingManager().GetRoot()->m_bVisible) << row.halfWidth;
    }
}

TEST_F(OctreeManagerTest, BoxesOfStaticObjects)
{
    Pack pack;
    pack.AddGeomObject(Geometry("Empty01", "", {}), nullptr);
    GeomObjectDesc moved(ObjectDesc("Moved01", "", Translation(10, 20, 30)));
    moved.AddStaticMesh(Slab(0, 0, 2, 3));
    pack.AddGeomObject(moved, nullptr);
    Scene& scene = Load(pack);
    StaticObject moving(scene.GetGeomObject("Moved01"));
    moving.UpdateBoundingPoints();
    EXPECT_EQ(D3DXVECTOR3(10, 20, 30), moving.m_BoxMinimum);
    EXPECT_EQ(D3DXVECTOR3(12, 23, 31), moving.m_BoxMaximum);

    StaticObject empty(scene.GetGeomObject("Empty01"));
    empty.m_BoxMaximum = D3DXVECTOR3(5, 5, 5);
    CLogWatch log;
    empty.UpdateBoundingPoints();
    EXPECT_TRUE(log.Has("Error while updating bounding points for static object Empty01, object doesn't contain "
                        "meshes.\n"));
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), empty.m_BoxMaximum);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), empty.m_BoxMinimum);

    // A scene without static objects never culls: the flags stay clear.
    Pack still;
    still.AddCamera(TopCamera("Camera1_10", 1, 1));
    still.AddGeomObject(Geometry("bb_Far01", "", {Slab(500, 500, 501, 501)}), nullptr);
    Scene& other = Load(still);
    other.BuildOctree();
    other.Render();
    EXPECT_TRUE(other.GetCullingManager().GetStaticObjects().empty());
    EXPECT_FALSE(other.GetGeomObject("bb_Far01")->IsCulled());
}
