// Geometry objects: their render-queue parts and sort keys, the mesh-frame animation, visibility
// and ambient through the hierarchy, bounds, lights switched off around a draw, picking by a
// screen point, the projected rectangle and clones with their materials.
#include <Engine/Scene/GeomObject.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/Light.h>
#include <Engine/Scene/LightSystem.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/MainStorage.h>

#include "FakeDevice.h"
#include "FakeDeviceTest.h"
#include "MemoryStorage.h"
#include "PackFixture.h"
#include "SceneTestSupport.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The variable exists so that the registration runs during static initialisation, before the tests
// start. The test framework takes ownership of the environment and deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

using namespace ScenePackWriter;

// The order of the meshes becomes the index later passed to GetMesh and GetPart. An empty parent
// name puts the object directly below the scene root.
GeomObjectDesc Geometry(const std::string& name, const std::string& parent, const Matrix& local,
                        const std::vector<MeshDesc>& meshes)
{
    GeomObjectDesc object(ObjectDesc(name, parent, local));
    for (const MeshDesc& mesh : meshes)
        object.AddStaticMesh(mesh);
    return object;
}

// Works on a copy and changes only the format, which is enough to send the mesh to a different
// pooled vertex buffer.
MeshDesc WithFormat(MeshDesc mesh, uint32_t format)
{
    mesh.vertexFormat = format;
    return mesh;
}

// Up is the z axis, so eye and at must not lie on one vertical line. The view is 1 radian wide and
// square, which the pixel positions in the picking test depend on.
CameraDesc Looking(const std::string& name, const Vector3& eye, const Vector3& at)
{
    CameraDesc camera;
    camera.object = ObjectDesc(name, "", CameraWorldMatrix(eye, at, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(1.0f, 1.0f, 1, 1000);
    return camera;
}

// A test fills a Pack, calls Load, and then calls SetUpView if it needs distances, picking or a
// draw. References taken from a scene become invalid with the next Load, which replaces the scene.
class GeomObjectTest : public CFakeDeviceSceneTest
{
protected:
    void SetUp() override
    {
        CFakeDeviceSceneTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it is checked
        // here before the fake device is used.
        if (HasFatalFailure())
            return;
        // The picking test counts in these pixels: the centre of the view is (32, 32).
        const D3DVIEWPORT9 viewport = {0, 0, 64, 64, 0, 1};
        m_pFake->SetViewport(&viewport);
    }

    Scene& Load(const Pack& pack)
    {
        m_Storage.m_Files["Objects.sss"] = pack.Serialize();
        m_pScene.reset(new Scene(m_pFake.get()));
        // The function returns a reference, and the fatal ASSERT form can only be used in a
        // function returning void.
        EXPECT_TRUE(m_pScene->Load("Objects.sss", nullptr));
        return *m_pScene;
    }

    // Publishes the camera's view and frustum as a frame does.
    void SetUpView(const char* camera)
    {
        Camera* pCamera = m_pScene->GetCamera(camera);
        ASSERT_NE(nullptr, pCamera);
        m_pScene->SetCurrentCamera(pCamera);
        // World matrices are brought up to date before SetupView, which would otherwise publish a
        // view from an old camera position.
        m_pScene->GetRoot()->UpdateHierarchy();
        pCamera->SetupView(m_pFake.get());
    }
};

// Reads the buffer that is drawn, not the mesh's own vertex data. The position is the first 12
// bytes of a vertex, so its third float is z.
float FirstZ(const Mesh& mesh)
{
    float position[3];
    std::memcpy(position, const_cast<Mesh&>(mesh).m_pVertexBuffer->GetData(false), 12);
    return position[2];
}
}

TEST_F(GeomObjectTest, PartsSortByBufferGroupDistanceAndTransparency)
{
    Pack pack;
    // Two meshes of one format share a pooled buffer; the third format pools apart.
    pack.AddGeomObject(Geometry("Near", "", Translation(0, 10, 0),
                                {PackFixture::Quad("Stone"), PackFixture::Quad("Stone", 1)}),
                       nullptr);
    pack.AddGeomObject(Geometry("Far", "", Translation(0, 20, 0), {PackFixture::Quad("Stone")}), nullptr);
    pack.AddGeomObject(Geometry("Other", "", Translation(0, 15, 0),
                                {WithFormat(PackFixture::Quad("Stone"), FVF_POSITION_NORMAL)}),
                       nullptr);
    // From the origin looking along +y, the distance of each object is simply its y: 10, 15 or 20.
    pack.AddCamera(Looking("Camera1_10", {0, 0, 0}, {0, 1, 0}));
    Scene& scene = Load(pack);
    SetUpView("Camera1_10");
    // Objects whose meshes use a material with an alpha map are transparent.
    Material* pGlass = new Material();
    pGlass->SetName("Glass");
    pGlass->SetMapPresent(MaterialEffect::MAP_ALPHA, true);
    // The material must be in the scene before the glass objects are constructed, because their
    // meshes refer to it by name.
    scene.AddMaterial(pGlass);
    Pack glassPack;
    glassPack.AddGeomObject(Geometry("GlassNear", "", Translation(0, 10, 0), {PackFixture::Quad("Glass")}), nullptr);
    glassPack.AddGeomObject(Geometry("GlassFar", "", Translation(0, 20, 0), {PackFixture::Quad("Glass")}), nullptr);
    // These objects join a scene that is already loaded; the second pack only carries their
    // descriptions.
    for (int i = 0; i < 2; ++i)
    {
        GeomObject* pObject = new GeomObject(glassPack.Message().geomobject(i), &scene);
        scene.AddObject(pObject);
    }
    // The new objects missed the update inside SetUpView, and without this one their distances
    // would be taken from stale world matrices.
    scene.GetRoot()->UpdateHierarchy();

    // Priority and key are meaningful only after UpdateSortKey, so a part is handed out only once
    // that has run.
    const auto part = [&scene](const char* name, int index) {
        RenderQueueObjectPart* pPart = scene.GetGeomObject(name)->GetPart(index);
        pPart->UpdateSortKey();
        return pPart;
    };
    // The order of these calls matters: groups are numbered on first request, so asking for Other
    // before Near would give Other the lower number.
    RenderQueueObjectPart* pNear0 = part("Near", 0);
    RenderQueueObjectPart* pNear1 = part("Near", 1);
    RenderQueueObjectPart* pFar = part("Far", 0);
    RenderQueueObjectPart* pOther = part("Other", 0);
    EXPECT_EQ(pNear0->m_nPriority, pNear1->m_nPriority);
    EXPECT_EQ(pNear0->m_nPriority, pFar->m_nPriority) << "one pooled vertex buffer, one group";
    EXPECT_GE(pNear0->m_nPriority, GeomObjectPart::OPAQUE_PRIORITY);
    EXPECT_EQ(pNear0->m_nPriority + 1, pOther->m_nPriority) << "the next group number, in order of first request";
    EXPECT_FLOAT_EQ(10.0f, pNear0->m_fKey);
    // The part index adds 0.0001 to the distance: 10 + 1 * 0.0001. Parts of one object therefore
    // keep their order without overtaking an object that is noticeably farther away.
    EXPECT_FLOAT_EQ(10.0001f, pNear1->m_fKey);
    EXPECT_FLOAT_EQ(20.0f, pFar->m_fKey);
    RenderQueueObjectPart* pGlassNear = part("GlassNear", 0);
    RenderQueueObjectPart* pGlassFar = part("GlassFar", 0);
    EXPECT_EQ(GeomObjectPart::TRANSPARENT_PRIORITY, pGlassNear->m_nPriority);
    // Transparent parts use the negated distance, so an ascending sort puts -20 before -10 and
    // draws from back to front.
    EXPECT_FLOAT_EQ(-10.0f, pGlassNear->m_fKey);
    EXPECT_FLOAT_EQ(-20.0f, pGlassFar->m_fKey);
    EXPECT_TRUE(RenderQueue::ComparePartsLess(pGlassFar, pGlassNear)) << "the farthest is drawn first";
    // The priority is computed once; the part of an index is made once.
    const int32_t priority = pOther->m_nPriority;
    part("Other", 0);
    EXPECT_EQ(priority, pOther->m_nPriority);
    EXPECT_EQ(pOther, scene.GetGeomObject("Other")->GetPart(0));
    EXPECT_EQ(2, scene.GetGeomObject("Near")->GetNumParts());
    EXPECT_TRUE(scene.GetGeomObject("GlassNear")->IsTransparent());
    EXPECT_FALSE(scene.GetGeomObject("Near")->IsTransparent());
}

TEST_F(GeomObjectTest, MeshFramesBlendByThePositionOfTheAnimation)
{
    Pack pack;
    GeomObjectDesc flag(ObjectDesc("Flag01", "", Identity()));
    // Frames lie at 0, 40 and 80 ms, and the z of each quad equals its frame number, so a blended
    // z reads directly as a position between frames.
    for (int f = 0; f < 3; ++f)
        flag.meshFrames.push_back({40 * f, {PackFixture::Quad("Cloth", float(f))}});
    pack.AddGeomObject(flag, nullptr);
    pack.AddGeomObject(Geometry("Still01", "", Identity(), {PackFixture::Quad("Cloth")}), nullptr);
    Scene& scene = Load(pack);
    GeomObject& object = *scene.GetGeomObject("Flag01");
    ASSERT_EQ(3u, object.GetMeshFrameCount());
    EXPECT_EQ(0u, object.GetMeshAnimationStart());
    EXPECT_EQ(80u, object.GetMeshAnimationEnd());
    Mesh& mesh = *object.GetMesh(0);
    // Remembered to show that a refused start leaves the buffer as it was, whereas an accepted one
    // turns it into a dynamic buffer.
    const DWORD usage = mesh.m_pVertexBuffer->GetUsage();

    // Ranges that cannot run change nothing.
    object.SetStatic(true);
    // The first range is empty and the second runs backwards; both are refused before the static
    // flag is touched.
    object.StartMeshAnimation(40, 40, 0, 1, 1, false);
    object.StartMeshAnimation(80, 40, 0, 1, 1, false);
    EXPECT_FALSE(object.IsMeshAnimationRunning());
    EXPECT_TRUE(object.IsStatic());
    EXPECT_EQ(usage, mesh.m_pVertexBuffer->GetUsage());
    GeomObject& still = *scene.GetGeomObject("Still01");
    still.StartMeshAnimation(0, 80, 0, 1, 1, false);
    EXPECT_FALSE(still.IsMeshAnimationRunning()) << "fewer than two frames";

    struct Row
    {
        unsigned startMs, toMs;
        float z;
        const char* what;
    };
    // The blend weight is the time since the earlier frame over the gap: 20 / 40 = 0.5 gives z
    // 0.5, and (60 - 40) / 40 = 0.5 gives z 1.5. At exactly 80 there is no later frame to blend
    // with, and at 150 the lookup falls back to frame 0.
    const Row rows[] = {
        {20, 80, 0.5f, "half way from frame 0 to 1"},
        {60, 80, 1.5f, "half way from frame 1 to 2"},
        {80, 80, 2.0f, "exactly on the last frame time: the last frame"},
        {150, 200, 0.0f, "after the last frame: frame 0 unblended"},
    };
    // The clock is not advanced between start and update, so the animation is sampled exactly at
    // startMs.
    SetClock(1);
    for (const Row& row : rows)
    {
        // Each row restarts an animation that is already running; no stop is needed in between.
        object.StartMeshAnimation(0, row.toMs, row.startMs, 1, 1, false);
        ASSERT_TRUE(object.IsMeshAnimationRunning()) << row.what;
        EXPECT_FALSE(object.IsStatic()) << "a running animation is not static";
        EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), mesh.m_pVertexBuffer->GetUsage()) << row.what;
        object.UpdateMeshAnimation();
        EXPECT_NEAR(row.z, FirstZ(mesh), 1e-5f) << row.what;
    }
    // The blend writes the buffer only: the vertex data keeps frame 0.
    float z;
    // Skips x and y, 4 bytes each, to reach the z of the first vertex.
    std::memcpy(&z, mesh.m_pVertexData->data() + 8, 4);
    EXPECT_EQ(0.0f, z);
}

TEST_F(GeomObjectTest, VisibilityAmbientAndBoundsThroughTheHierarchy)
{
    Pack pack;
    pack.AddGeomObject(Geometry("Top", "", Identity(), {PackFixture::Quad("Stone")}), nullptr);
    pack.AddGeomObject(Geometry("Child", "Top", Translation(2, 0, 0), {PackFixture::Quad("Stone")}), nullptr);
    pack.AddCamera(Looking("Camera1_10", {0, -10, 0}, {0, 0, 0}));
    pack.AddGeomObject(Geometry("BelowCamera", "Camera1_10", Identity(), {PackFixture::Quad("Stone")}), nullptr);
    Scene& scene = Load(pack);
    GeomObject& top = *scene.GetGeomObject("Top");
    // The camera hangs below the top as a plain child that is no geometry object.
    Camera* pCamera = scene.GetCamera("Camera1_10");
    // The camera leaves the child list of its old parent before it is linked again, so that it
    // does not hang in two lists.
    pCamera->GetParent()->Unlink(pCamera);
    pCamera->SetParent(nullptr);
    top.Link(pCamera);
    scene.GetRoot()->UpdateHierarchy();

    // The second argument passes the change on to the children. Visibility goes down through
    // geometry objects only, so the camera shields what hangs below it; ambient has no such limit.
    top.SetVisible(false, true);
    EXPECT_FALSE(scene.GetGeomObject("Child")->IsVisible());
    EXPECT_TRUE(scene.GetGeomObject("BelowCamera")->IsVisible()) << "the walk stops at other kinds";
    top.EnableAmbient(true, true);
    EXPECT_TRUE(scene.GetGeomObject("BelowCamera")->IsAmbientEnabled()) << "ambient reaches through them";
    top.SetAmbientColour(0xFF102030);
    EXPECT_EQ(0xFF102030u, top.GetAmbientColour());

    // World bounds with and without the children; none at all for an object without meshes.
    EXPECT_EQ(D3DXVECTOR3(1, 1, 0), top.GetWorldBoundsMax(false));
    // The quad spans 0 to 1 in x and y, and the child is moved by 2 in x, so the joint maximum is
    // 2 + 1 = 3.
    EXPECT_EQ(D3DXVECTOR3(3, 1, 0), top.GetWorldBoundsMax(true));
    // BelowCamera lies at y = -10 and would pull this minimum down, so geometry below the camera
    // is not counted in the bounds.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), top.GetWorldBoundsMin(true));
    EXPECT_EQ(D3DXVECTOR3(1, 1, 0), top.GetLocalBoundsSize());
    GeomObject empty("Empty");
    // With nothing to enclose the box stays inside out, minimum above maximum. Merging it with a
    // real box by min and max leaves that box unchanged.
    EXPECT_EQ(D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX), empty.GetWorldBoundsMin(true));
    EXPECT_EQ(D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX), empty.GetWorldBoundsMax(true));
    EXPECT_EQ(0, empty.GetNumParts());
    // One quad of four vertices and two triangles: the counts leave the children out.
    EXPECT_EQ(4, top.GetVertexCount());
    EXPECT_EQ(2, top.GetFaceCount());
}

TEST_F(GeomObjectTest, LightsAreSwitchedOffAroundTheDrawOnly)
{
    Pack pack;
    pack.AddGeomObject(Geometry("Hut01", "", Identity(), {PackFixture::Quad("Stone")}), nullptr);
    // Near01 is about 1 from the hut and within its range of 5; Distant01 is about 99 away and
    // beyond it. Excluded01 reaches the hut easily with 500, so only its exclusion list can switch
    // it off.
    const struct
    {
        const char* name;
        float x, range;
    } lights[] = {{"Near01", 0, 5}, {"Distant01", 100, 5}, {"Excluded01", 0, 500}};
    for (const auto& light : lights)
    {
        LightDesc desc;
        desc.object = ObjectDesc(light.name, "", Translation(light.x, 0, 1));
        desc.range = light.range;
        desc.attenConst = 1;
        if (std::string(light.name) == "Excluded01")
            desc.excludedObjects = {"Hut01"};
        pack.AddLight(desc);
    }
    pack.AddCamera(Looking("Camera1_10", {0.5f, -10, 5}, {0.5f, 0.5f, 0}));
    Scene& scene = Load(pack);
    GeomObject& hut = *scene.GetGeomObject("Hut01");
    hut.GetMesh(0)->m_bUseMaterial = false;
    hut.GetMesh(0)->m_pMaterial = nullptr;   // no material: range culling applies
    SetUpView("Camera1_10");
    scene.GetLightSystem()->Update();
    const int distant = static_cast<Light*>(scene.GetObject("Distant01", Scene::TYPE_LIGHT))->GetIndex();
    const int excluded = static_cast<Light*>(scene.GetObject("Excluded01", Scene::TYPE_LIGHT))->GetIndex();
    const int nearIndex = static_cast<Light*>(scene.GetObject("Near01", Scene::TYPE_LIGHT))->GetIndex();
    // The light has to be on before the draw, or there would be no switching off and on again to
    // observe.
    ASSERT_TRUE(CDeviceStateManager::Instance().IsLightEnabled(DWORD(distant)));

    // Drops the calls made during set-up, so that what is recorded next comes from the draw alone.
    m_pFake->ClearCalls();
    hut.RenderMesh(m_pFake.get(), 0);
    const std::vector<std::string> calls = m_pFake->CallsOf("LightEnable");
    // Looks for the recorded text of a call and says nothing about order. That the lights end up
    // on is checked separately through the state manager.
    const auto has = [&calls](int index, int on) {
        const std::string call = "LightEnable(" + std::to_string(index) + ", " + std::to_string(on) + ")";
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(has(distant, 0) && has(distant, 1)) << "out of range: off for the draw, on again";
    EXPECT_TRUE(has(excluded, 0) && has(excluded, 1)) << "excluded whatever its range";
    EXPECT_FALSE(has(nearIndex, 0));
    EXPECT_EQ(1u, m_pFake->Count("DrawIndexedPrimitive"));
    for (int index : {distant, excluded, nearIndex})
        EXPECT_TRUE(CDeviceStateManager::Instance().IsLightEnabled(DWORD(index))) << index;

    // Without range culling only the excluded light goes off.
    hut.SetLightRangeCulling(false);
    m_pFake->ClearCalls();
    hut.RenderMesh(m_pFake.get(), 0);
    const std::vector<std::string> second = m_pFake->CallsOf("LightEnable");
    // One call off and one on for Excluded01; Distant01 now stays on although it is out of range.
    EXPECT_EQ(2u, second.size());
}

TEST_F(GeomObjectTest, PickingAndTheProjectedRectangle)
{
    Pack pack;
    // A 2 x 2 quad in the plane y = 0 facing a camera 10 in front of it.
    MeshDesc wall = PackFixture::Quad("Stone");
    for (Vertex& vertex : wall.vertices)
    {
        // z must be taken from y before y is cleared. In the other order every z would be -1 and
        // the wall would shrink to a line. Here 0 to 1 becomes -1 to 1.
        vertex.position[2] = vertex.position[1] * 2 - 1;
        vertex.position[0] = vertex.position[0] * 2 - 1;
        vertex.position[1] = 0;
    }
    pack.AddGeomObject(Geometry("Wall01", "", Identity(), {wall}), nullptr);
    pack.AddCamera(Looking("Camera1_10", {0, -10, 0}, {0, 0, 0}));
    // The same place as the first camera but facing the other way, so the wall is entirely behind
    // it.
    pack.AddCamera(Looking("Camera2_10", {0, -10, 0}, {0, -20, 0}));
    Scene& scene = Load(pack);
    SetUpView("Camera1_10");
    GeomObject& object = *scene.GetGeomObject("Wall01");
    float distance = -1;
    EXPECT_TRUE(object.HitTest(32, 32, &distance)) << "the centre of the 64 x 64 view";
    EXPECT_NEAR(10, distance, 1e-3f);
    // Reset so that the check after the miss can tell that a failed test leaves the distance
    // untouched.
    distance = -1;
    // At distance 10 half the view covers 10 * tan(0.5), about 5.5 units, so the wall's half width
    // of 1 is about 6 pixels. It spans roughly 26 to 38, far from pixel 2.
    EXPECT_FALSE(object.HitTest(2, 2, &distance)) << "a corner of the view misses it";
    EXPECT_EQ(-1, distance);

    D3DXVECTOR3 point;
    EXPECT_TRUE(object.IntersectRay(point, D3DXVECTOR3(0.5f, -5, 0.5f), D3DXVECTOR3(0, 1, 0)));
    EXPECT_NEAR(0, point.y, 1e-5f);
    // Parallel to the ray before, but at x = 5, outside the wall's -1 to 1.
    EXPECT_FALSE(object.IntersectRay(point, D3DXVECTOR3(5, -5, 0), D3DXVECTOR3(0, 1, 0)));

    float minX, minY, maxX, maxY;
    object.GetProjectedBounds(scene.GetCamera("Camera1_10"), minX, minY, maxX, maxY);
    EXPECT_LT(minX, 32);
    EXPECT_GT(maxX, 32);
    EXPECT_NEAR(64 - maxX, minX, 1e-3f) << "centred";
    // Wholly behind the camera: the rectangle stays empty.
    object.GetProjectedBounds(scene.GetCamera("Camera2_10"), minX, minY, maxX, maxY);
    EXPECT_EQ(FLT_MAX, minX);
    EXPECT_EQ(FLT_MAX, minY);
    // This is FLT_MIN, the smallest positive normal float, not the negative limit that the world
    // bounds use. The minimum still lies above the maximum, which marks the rectangle as empty.
    EXPECT_EQ(1.1754944e-38f, maxX);
    EXPECT_EQ(1.1754944e-38f, maxY);
}

TEST_F(GeomObjectTest, ClonesTakeTheirChildrenAndShareMaterialsPerSuffix)
{
    Pack pack;
    MaterialDesc coat;
    coat.name = "Coat";
    pack.AddMaterial(coat);
    pack.AddGeomObject(Geometry("Horse", "", Translation(1, 0, 0), {PackFixture::Quad("Coat")}), nullptr);
    pack.AddGeomObject(Geometry("Saddle", "Horse", Translation(0, 0, 1), {PackFixture::Quad("Coat")}), nullptr);
    Scene& scene = Load(pack);
    GeomObject& horse = *scene.GetGeomObject("Horse");
    // The suffix is appended to the names of the objects and of their materials. The fifth
    // argument asks for separate vertex buffers and the last one for the children; the second
    // clone below reverses both.
    GeomObject* pClone = horse.Clone("_2", &scene, nullptr, true, false, true, true);
    ASSERT_NE(nullptr, pClone);
    EXPECT_EQ(pClone, scene.GetGeomObject("Horse_2"));
    GeomObject* pSaddle = scene.GetGeomObject("Saddle_2");
    ASSERT_NE(nullptr, pSaddle);
    EXPECT_EQ(pClone, pSaddle->GetParent());
    EXPECT_EQ(scene.GetRoot(), pClone->GetParent());
    // The clone is both linked to a parent and added to the scene, so a second entry in the root's
    // list would be easy to miss.
    EXPECT_EQ(1u, std::count(scene.GetRoot()->GetChildren().begin(), scene.GetRoot()->GetChildren().end(),
                             static_cast<Object*>(pClone)))
        << "linked once";
    Material* pCoat2 = scene.GetMaterial("Coat_2");
    ASSERT_NE(nullptr, pCoat2);
    EXPECT_EQ(pCoat2, pClone->GetMesh(0)->GetMaterial());
    EXPECT_EQ(pCoat2, pSaddle->GetMesh(0)->GetMaterial()) << "one copy per suffix";
    EXPECT_EQ(horse.GetMesh(0)->m_pVertexBuffer, pClone->GetMesh(0)->m_pVertexBuffer) << "meshes shared";
    // Only the vertex buffer is shared. The clone has a Mesh object of its own, which lets it
    // carry Coat_2 while the original keeps Coat.
    EXPECT_EQ(1, pClone->GetMesh(0)->GetRefCount());
    EXPECT_EQ(pClone, pClone->GetMesh(0)->GetOwner());
    // A clone with its own meshes gets its own vertex buffer; without recursion no children.
    GeomObject* pOwn = horse.Clone("_3", &scene, nullptr, true, true, true, false);
    EXPECT_NE(horse.GetMesh(0)->m_pVertexBuffer, pOwn->GetMesh(0)->m_pVertexBuffer);
    EXPECT_EQ(nullptr, scene.GetGeomObject("Saddle_3"));
    // Clones have no current world position until the hierarchy is updated. Saddle_2 then combines
    // its parent's x of 1 with its own z of 1.
    scene.GetRoot()->UpdateHierarchy();
    EXPECT_FLOAT_EQ(1, pSaddle->GetPosition()->x);
    EXPECT_FLOAT_EQ(1, pSaddle->GetPosition()->z);
}
