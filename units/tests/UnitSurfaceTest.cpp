// The surface of the units: the net cast down onto a ground object, its change detector, the
// file round trip against that object, and the height and node queries.
#include <Engine/Units/UnitSurface.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Utils/MainStorage.h>

#include "FakeDevice.h"
#include "FakeDeviceTest.h"
#include "MemoryStorage.h"
#include "NetFixture.h"
#include "TestDevice.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

using namespace ScenePackWriter;

namespace
{
// Only the position varies. The normal is +z even on the slope, because the checks here read
// positions alone.
Vertex At(float x, float y, float z)
{
    Vertex vertex;
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.normal[2] = 1;
    return vertex;
}

// A slope z = x / 2 over [0, 10] x [0, 10] and a flat step at z = 1 over [20, 30] x [0, 10],
// with a gap between them.
MeshDesc Ground()
{
    MeshDesc mesh;
    mesh.vertices = {At(0, 0, 0),  At(10, 0, 5),  At(10, 10, 5), At(0, 10, 0),
                     At(20, 0, 1), At(30, 0, 1), At(30, 10, 1), At(20, 10, 1)};
    // Each quad is split along the diagonal from its first corner, and no triangle shares vertices
    // with both quads. That leaves 10 < x < 20 open, so a ray cast down at x = 15 meets nothing.
    mesh.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    return mesh;
}

// Copies the bytes instead of converting the value: 5.0f gives 0x40A00000, not 5. Going through
// memcpy also avoids reading a float through a pointer of another type.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

class UnitSurfaceTest : public CFakeDeviceSceneTest
{
protected:
    void SetUp() override
    {
        CFakeDeviceSceneTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // tested here before its device and storage are used.
        if (HasFatalFailure())
            return;

        Pack pack;
        GeomObjectDesc ground(ObjectDesc("Ground01", "", Identity()));
        ground.AddStaticMesh(Ground());
        pack.AddGeomObject(ground, nullptr);
        // Lies 50 below Ground01, so a net generated from it can be told apart by its heights.
        GeomObjectDesc twice(ObjectDesc("Twice01", "", Translation(0, 0, -50)));
        twice.AddStaticMesh(Ground());
        twice.AddStaticMesh(Ground());
        pack.AddGeomObject(twice, nullptr);
        // Has no mesh at all, which gives the hash test its case of nothing to hash.
        pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Empty01", "", Identity())), nullptr);
        m_Storage.m_Files["Ground.sss"] = pack.Serialize();
        m_pScene.reset(new Scene(m_pFake.get()));
        ASSERT_TRUE(m_pScene->Load("Ground.sss", nullptr));
        // Brings the hierarchy up to date before a test relies on where an object stands, such as
        // the -50 of Twice01.
        m_pScene->GetRoot()->UpdateHierarchy();
        m_pGround = m_pScene->GetGeomObject("Ground01");
        ASSERT_NE(nullptr, m_pGround);
    }

    // Found in m_pScene and not deleted here; use it only while that scene is alive.
    GeomObject* m_pGround = nullptr;
};
}

TEST_F(UnitSurfaceTest, HashOfTheFirstMeshOnly)
{
    SurfaceHash expected;
    for (const Vertex& vertex : Ground().vertices)
    {
        // XOR does not depend on vertex order, and two equal values cancel: the two vertices at x
        // = 10 leave nothing behind in this word.
        expected.m_nH0 ^= Bits(vertex.position[0]);
        expected.m_nH1 ^= Bits(vertex.position[1]);
        expected.m_nH2 ^= Bits(vertex.position[2]);
    }
    const SurfaceHash ground = SurfaceHash::Of(m_pGround);
    EXPECT_EQ(expected.m_nH0, ground.m_nH0);
    EXPECT_EQ(expected.m_nH1, ground.m_nH1);
    EXPECT_EQ(expected.m_nH2, ground.m_nH2);
    const SurfaceHash twice = SurfaceHash::Of(m_pScene->GetGeomObject("Twice01"));
    // The OR of the three words is zero only if each of them is zero.
    EXPECT_EQ(0u, twice.m_nH0 | twice.m_nH1 | twice.m_nH2);
    const SurfaceHash empty = SurfaceHash::Of(m_pScene->GetGeomObject("Empty01"));
    EXPECT_EQ(0xAAAAAAAAu, empty.m_nH0);
    EXPECT_EQ(0xBBBBBBBBu, empty.m_nH1);
    EXPECT_EQ(0xCCCCCCCCu, empty.m_nH2);
    // A null object hashes like one without a mesh, so a caller needs no separate check.
    EXPECT_TRUE(SurfaceHash::Of(nullptr) == empty);
}

TEST_F(UnitSurfaceTest, GenerationCastsRaysDownAndTheFileRoundTrips)
{
    CUnitSurface surface;
    CLogWatch log;
    // With no object the call fails and leaves the surface uninitialized, which is also the state
    // in which Save only logs. Take empties the log, so each check sees just the lines since the
    // one before.
    EXPECT_FALSE(surface.Generate(nullptr, 6, 2));
    EXPECT_EQ("Error while generating surface. Object to generate surface does not exist.\n", log.Take());
    EXPECT_FALSE(surface.IsInitialized());
    surface.Save("Never.bin");
    EXPECT_EQ("Error while saving surface. Trying to save uninitialized surface.\n", log.Take());

    // 6 by 2 counts cells, not nodes: the 30 x 10 extent gives cells of 5 x 5 and 7 x 3 = 21
    // slots.
    ASSERT_TRUE(surface.Generate(m_pGround, 6, 2));
    EXPECT_TRUE(surface.IsInitialized());
    EXPECT_EQ(m_pGround, surface.GetSurfaceObject());
    const RegularNet& net = surface.GetNet();
    EXPECT_EQ(5.0f, net.GetCellX());
    EXPECT_EQ(5.0f, net.GetCellY());
    EXPECT_EQ(6, net.GetLastColumn());
    EXPECT_EQ(2, net.GetLastRow());
    // Column 3 (x = 15) lies over the gap; the rest are hit, heights from the mesh.
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 6; ++c)
        {
            SCOPED_TRACE(testing::Message() << r << ", " << c);
            const NetNode* pNode = net.GetNode(r, c);
            if (c == 3)
            {
                EXPECT_EQ(nullptr, pNode);
                continue;
            }
            ASSERT_NE(nullptr, pNode);
            // Columns 0 to 2 climb the slope to 0, 2.5 and 5, and columns 4 to 6 lie on the step
            // at 1. Heights come from ray hits and need a tolerance, while x is exact.
            EXPECT_NEAR(c < 3 ? 2.5f * float(c) : 1.0f, pNode->m_vPosition.z, 1e-4f);
            EXPECT_EQ(float(c) * 5, pNode->m_vPosition.x);
        }
    // 21 slots less the three of column 3.
    EXPECT_EQ(18u, net.GetNodeList().size());
    EXPECT_EQ(0.0f, net.GetLowestZ());
    EXPECT_NEAR(5.0f, net.GetHighestZ(), 1e-4f);
    // A node beside the gap has its three neighbours on its side.
    EXPECT_EQ(5u, net.GetNode(1, 2)->m_Links.size());

    // Save writes to the working folder, but Load reads through the mounted storage, so the bytes
    // are carried over by hand.
    surface.Save("Generated.bin");
    std::ifstream file("Generated.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Windows refuses to delete a file that is still open, so the stream is closed first.
    file.close();
    std::remove("Generated.bin");
    // Empty slots take no record: the file is the header and one record for each of the 18 nodes.
    ASSERT_EQ(size_t(RegularNet::FILE_HEADER_BYTES + 18 * RegularNet::FILE_RECORD_BYTES), bytes.size());
    m_Storage.m_Files["UnitSurface.bin"] = bytes;

    CUnitSurface loaded;
    ASSERT_TRUE(loaded.Load("UnitSurface.bin", m_pGround));
    EXPECT_TRUE(loaded.IsInitialized());
    ASSERT_EQ(18u, loaded.GetNet().GetNodeList().size());
    for (size_t i = 0; i < 18; ++i)
    {
        // Nodes are paired by index, so the file must keep the list order, and positions must come
        // back exactly. Links are compared by count only.
        EXPECT_EQ(net.GetNodeList()[i]->m_vPosition, loaded.GetNet().GetNodeList()[i]->m_vPosition);
        EXPECT_EQ(net.GetNodeList()[i]->m_Links.size(), loaded.GetNet().GetNodeList()[i]->m_Links.size());
    }
    EXPECT_EQ("", log.Take());

    // The file of another object is refused; the surface stays unbuilt for the caller to generate.
    CUnitSurface other;
    EXPECT_FALSE(other.Load("UnitSurface.bin", m_pScene->GetGeomObject("Twice01")));
    EXPECT_EQ("Warning trying to load surface, while object (to generate surface from) is different from hashed. \n",
              log.Take());
    EXPECT_FALSE(other.IsInitialized());
    EXPECT_EQ(nullptr, other.GetSurfaceObject());
    // The refused load does not spoil the instance, which can still generate. The slope's lowest
    // corner, at local height 0, then lies at -50.
    EXPECT_TRUE(other.Generate(m_pScene->GetGeomObject("Twice01"), 6, 2));
    EXPECT_NEAR(-50, other.GetNet().GetNode(0, 0)->m_vPosition.z, 1e-4f);
}

TEST(UnitSurfaceQueries, HeightsAndNodesNearPoints)
{
    CMemoryStorage storage;
    // The storage is a local that the global instance only points to, so it is unmounted below
    // once the file has been read.
    Storage::CMainStorage::Instance().Mount(&storage, true);
    // 5 x 5 slots of cell 2, z = x + y / 2, slot (2, 2) missing.
    storage.m_Files["UnitSurface.bin"] =
        NetFixture::FileBytes(5, 5, 2, {{2, 2}}, [](float x, float y) { return x + y / 2; });
    CUnitSurface surface;

    // Unbuilt: heights leave the point and answer true, no nodes.
    D3DXVECTOR3 point(3, 3, 77);
    // The two height queries differ on an unbuilt surface: GetHeight answers true and leaves z
    // alone, while GetTriangleHeight answers false.
    EXPECT_TRUE(surface.GetHeight(3, 3, point));
    EXPECT_EQ(77.0f, point.z);
    EXPECT_FALSE(surface.GetTriangleHeight(3, 3, point));
    EXPECT_EQ(nullptr, surface.GetNodeNearPoint(3, 3));

    ASSERT_TRUE(surface.Load("UnitSurface.bin", nullptr));
    Storage::CMainStorage::Instance().Unmount(&storage);
    const RegularNet& net = surface.GetNet();
    // Both triangles of a whole cell lie in the plane.
    for (const D3DXVECTOR2& xy : {D3DXVECTOR2(0.5f, 1.5f), D3DXVECTOR2(1.5f, 0.5f), D3DXVECTOR2(6.9f, 7.9f)})
    {
        // No height of this net is negative, so a z left at -1 would show that nothing was
        // written.
        D3DXVECTOR3 out(xy.x, xy.y, -1);
        EXPECT_TRUE(surface.GetHeight(xy.x, xy.y, out));
        EXPECT_NEAR(xy.x + xy.y / 2, out.z, 1e-4f);
        EXPECT_EQ(xy.x, out.x);
    }
    // A cell with a missing corner: beside the net within cell X + cell Y keeps its height.
    point = D3DXVECTOR3(3, 3, 4);
    // The cell around (3, 3) has its far corner at (4, 4), the missing slot (2, 2). GetHeight then
    // accepts z = 4, close to the corner heights 3, 4 and 5, but not 40, with a limit of 2 + 2 =
    // 4.
    EXPECT_FALSE(surface.GetTriangleHeight(3, 3, point));
    EXPECT_TRUE(surface.GetHeight(3, 3, point));
    EXPECT_EQ(4.0f, point.z);
    point = D3DXVECTOR3(3, 3, 40);
    EXPECT_FALSE(surface.GetHeight(3, 3, point)) << "far above the nodes";
    point = D3DXVECTOR3(30, 30, 0);
    EXPECT_FALSE(surface.GetHeight(30, 30, point));

    // The point's slot, then the eight around it in their order.
    EXPECT_EQ(net.GetNode(1, 1), surface.GetNodeNearPoint(3, 3));
    EXPECT_EQ(net.GetNode(3, 2), surface.GetNodeNearPoint(5, 5)) << "(2, 2) missing: the slot above";
    // GetNode takes row then column, so y comes first. Here -3 / 2 = -1.5 is cut toward zero to
    // column -1, whose ring reaches column 0; rounding down to -2 would find no node.
    EXPECT_EQ(net.GetNode(3, 0), surface.GetNodeNearPoint(-3, 5)) << "(2, -1) and (3, -1) empty";
    // Slot (15, 15) and its whole ring lie outside the net, so the search ends with null.
    EXPECT_EQ(nullptr, surface.GetNodeNearPoint(30, 30));
}
