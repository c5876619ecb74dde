// Occluders: the quad an occluder object gives, the volume behind it that each frame's camera
// makes of it (seen from either side), and the meshes that volume hides.
#include <Engine/Scene/OccluderManager.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/MainStorage.h>

#include "FakeDevice.h"
#include "FakeDeviceTest.h"
#include "MemoryStorage.h"
#include "PackFixture.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ScenePackWriter;

// A box from low to high (its eight corners are what the occlusion test looks at).
MeshDesc Box(const Vector3& low, const Vector3& high)
{
    MeshDesc mesh = PackFixture::Quad("Stone");
    mesh.vertices = {MakeVertex(low.x, low.y, low.z), MakeVertex(high.x, low.y, low.z),
                     MakeVertex(high.x, high.y, high.z), MakeVertex(low.x, high.y, high.z)};
    return mesh;
}

void AddGeometry(Pack& pack, const std::string& name, const Matrix& local, const MeshDesc& mesh)
{
    GeomObjectDesc object(ObjectDesc(name, "", local));
    object.AddStaticMesh(mesh);
    pack.AddGeomObject(object, nullptr);
}

CameraDesc Looking(const std::string& name, const Vector3& eye, const Vector3& at)
{
    CameraDesc camera;
    camera.object = ObjectDesc(name, "", CameraWorldMatrix(eye, at, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(1.0f, 1.0f, 1, 1000);
    return camera;
}

// A wall occluder 4 wide and 4 high standing in the plane y = 0 (modelled in its own x-y plane,
// stood up by a turn about x), boxes on both sides of it, and cameras on both sides.
Pack WallPack()
{
    Pack pack;
    AddGeometry(pack, "WallOccluder01", Multiply(RotationX(1.5707964f), Translation(-2, 0, 0)),
                Box({0, 0, 0}, {4, 4, 0}));
    AddGeometry(pack, "Behind", Identity(), Box({-0.5f, 4, 1}, {0.5f, 5, 2}));
    AddGeometry(pack, "PartlyBehind", Identity(), Box({1.5f, 4, 1}, {3.5f, 5, 2}));
    AddGeometry(pack, "InFront", Identity(), Box({-0.5f, -5, 1}, {0.5f, -4, 2}));
    pack.AddCamera(Looking("Camera1_10", {0, -20, 2}, {0, 0, 2}));
    pack.AddCamera(Looking("Camera2_10", {0, 20, 2}, {0, 0, 2}));
    pack.AddCamera(Looking("Camera3_10", {0, -20, 2}, {0, -40, 2}));
    pack.AddCamera(Looking("Camera4_10", {0, -20, 2}, {30, -20, 2}));
    return pack;
}

class OccluderManagerTest : public CFakeDeviceSceneTest
{
protected:
    void SetUp() override
    {
        CFakeDeviceSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Storage.m_Files["Wall.sss"] = WallPack().Serialize();
        m_pScene.reset(new Scene(m_pFake.get()));
        ASSERT_TRUE(m_pScene->Load("Wall.sss", nullptr));
        // Drawn with fixed-function states: this program has no effects.
        for (const auto& entry : m_pScene->GetObjects())
            if (entry.second->GetType() == Scene::TYPE_GEOMETRY)
                static_cast<GeomObject*>(entry.second)->GetMesh(0)->m_bUseMaterial = false;
    }

    bool Occluded(const char* name) { return m_pScene->GetGeomObject(name)->GetMesh(0)->IsOccludedFlag(); }

    void RenderFrom(const char* camera)
    {
        m_pScene->SetCurrentCamera(m_pScene->GetCamera(camera));
        m_pScene->Render();
    }
};
}

TEST_F(OccluderManagerTest, TheQuadComesFromTheBoxOfTheFirstMesh)
{
    const OccluderManager& occluders = m_pScene->GetOccluderManager();
    ASSERT_EQ(1u, occluders.GetOccluders().size());
    const OccluderManager::Record& quad = occluders.GetOccluders()[0];
    EXPECT_EQ(m_pScene->GetGeomObject("WallOccluder01"), quad.m_pObject);
    // Round the edge of a quad in its own x-y plane: min; (min x, max y); max; (max x, min y).
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), quad.m_Corners[0]);
    EXPECT_EQ(D3DXVECTOR3(0, 4, 0), quad.m_Corners[1]);
    EXPECT_EQ(D3DXVECTOR3(4, 4, 0), quad.m_Corners[2]);
    EXPECT_EQ(D3DXVECTOR3(4, 0, 0), quad.m_Corners[3]);
    for (const D3DXPLANE& plane : quad.m_Planes)
        EXPECT_EQ(D3DXPLANE(0, 0, 0, 0), plane);
    EXPECT_TRUE(occluders.IsEnabled());
    EXPECT_TRUE(occluders.GetVolumes().empty()) << "until the first frame";

    // A manager without occluders does nothing at its update.
    OccluderManager none;
    EXPECT_FALSE(none.IsEnabled());
    none.Update(m_pScene->GetCurrentCamera());
    EXPECT_EQ(nullptr, none.GetCamera());
}

TEST_F(OccluderManagerTest, TheVolumeBehindTheQuadHidesWhatLiesWhollyInIt)
{
    RenderFrom("Camera1_10");
    const OccluderManager& occluders = m_pScene->GetOccluderManager();
    ASSERT_EQ(1u, occluders.GetVolumes().size());
    const OccluderManager::Record& volume = occluders.GetVolumes()[0];
    // World corners: the quad stood up in y = 0, from x -2 to 2 and z 0 to 4.
    EXPECT_NEAR(-2, volume.m_Corners[0].x, 1e-5f);
    EXPECT_NEAR(0, volume.m_Corners[0].y, 1e-5f);
    EXPECT_NEAR(4, volume.m_Corners[2].z, 1e-5f);
    EXPECT_EQ(m_pScene->GetCurrentCamera(), occluders.GetCamera());
    EXPECT_TRUE(Occluded("Behind"));
    EXPECT_FALSE(Occluded("PartlyBehind")) << "a mesh only partly behind the quad is drawn";
    EXPECT_FALSE(Occluded("InFront"));
    EXPECT_FALSE(Occluded("WallOccluder01")) << "the occluder is never tested against itself";
    EXPECT_FALSE(m_pScene->GetGeomObject("WallOccluder01")->IsVisible());
    // Two meshes were drawn: the hidden one and the occluder were not.
    EXPECT_EQ(2u, m_pFake->Count("DrawIndexedPrimitive"));

    // From the other side the quad's other face looks at the camera: the volume turns round.
    m_pFake->ClearCalls();
    RenderFrom("Camera2_10");
    ASSERT_EQ(1u, occluders.GetVolumes().size());
    EXPECT_TRUE(Occluded("InFront"));
    EXPECT_FALSE(Occluded("Behind"));
    EXPECT_FALSE(Occluded("PartlyBehind"));
}

TEST_F(OccluderManagerTest, AQuadOutOfViewMakesNoVolume)
{
    for (const char* camera : {"Camera3_10", "Camera4_10"})
    {
        RenderFrom(camera);
        EXPECT_TRUE(m_pScene->GetOccluderManager().GetVolumes().empty()) << camera;
        EXPECT_FALSE(Occluded("Behind")) << camera;
    }
    // Back in view, the volume is there again: volumes are rebuilt every frame.
    RenderFrom("Camera1_10");
    EXPECT_EQ(1u, m_pScene->GetOccluderManager().GetVolumes().size());
    EXPECT_TRUE(Occluded("Behind"));
}

TEST_F(OccluderManagerTest, BoxTestAgainstTheVolumes)
{
    RenderFrom("Camera1_10");
    const OccluderManager& occluders = m_pScene->GetOccluderManager();
    const auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        std::vector<D3DXVECTOR3> corners;
        for (int i = 0; i < 8; ++i)
            corners.push_back(D3DXVECTOR3(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0));
        return corners;
    };
    struct Row
    {
        std::vector<D3DXVECTOR3> corners;
        bool hidden;
        const char* what;
    };
    const Row rows[] = {
        {box(-0.1f, 10, 1.9f, 0.1f, 11, 2.1f), true, "small, far behind"},
        {box(-1, 0.001f, 0.5f, 1, 1, 3.5f), true, "just behind the quad"},
        {box(-1, -1, 1, 1, 1, 2), false, "through the quad"},
        {box(-3, 5, 1, 3, 6, 2), false, "wider than the shadow"},
        {box(-0.5f, 5, 5, 0.5f, 6, 6), false, "above the shadow"},
        {box(-0.5f, -10, 1, 0.5f, -9, 2), false, "between camera and quad"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.hidden, occluders.IsBoxOccluded(row.corners.data())) << row.what;
}
