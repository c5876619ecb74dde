// The scene: packs made by the pack writer, served from a storage in memory, loaded with their
// progress, linked by parent names, named objects turned into billboards and occluders, removed
// without leaving anything behind, tuned through the tree, and drawn from the pack's camera on
// the Wine device as the golden picture shows.
#include <Engine/Scene/Scene.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/ObjectInfoPanel.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Light.h>
#include <Engine/Scene/LightSystem.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/OccluderManager.h>
#include <Engine/Scene/OctreeManager.h>
#include <Engine/Scene/PackConversion.h>
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/TuningControl.h>

#include "FakeDevice.h"
#include "MemoryStorage.h"
#include "PackFixture.h"
#include "SceneTestSupport.h"
#include "TestBitmap.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"
#include "TestVertex.h"

#include <d3dx9tex.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace ScenePackWriter;

// A box from low to high with a normal and the whole texture (repeated) on each face.
MeshDesc Box(const std::string& material, const Vector3& low, const Vector3& high, float repeat = 1)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    const float x[2] = {low.x, high.x}, y[2] = {low.y, high.y}, z[2] = {low.z, high.z};
    // Per face: the normal and four corners as (x, y, z) choices, counter-clockwise seen from outside.
    struct Face
    {
        float n[3];
        int c[4][3];
    };
    const Face faces[6] = {
        {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{0, 0, -1}, {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}},
        {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{0, 1, 0}, {{1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}}},
        {{-1, 0, 0}, {{0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}}},
        {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
    };
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Face& face : faces)
    {
        const uint16_t base = uint16_t(mesh.vertices.size());
        for (int k = 0; k < 4; ++k)
            mesh.vertices.push_back(MakeVertex(x[face.c[k][0]], y[face.c[k][1]], z[face.c[k][2]], face.n[0],
                                               face.n[1], face.n[2], uv[k][0] * repeat, uv[k][1] * repeat));
        for (uint16_t index : {0, 2, 1, 0, 3, 2})
            mesh.indices.push_back(uint16_t(base + index));
    }
    return mesh;
}

// A quad in the x-y plane from (x0, y0) to (x1, y1) at height z, facing +z.
MeshDesc Quad(const std::string& material, float x0, float y0, float x1, float y1, float z, float repeat = 1)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    mesh.vertices = {MakeVertex(x0, y0, z, 0, 0, 1, 0, repeat), MakeVertex(x1, y0, z, 0, 0, 1, repeat, repeat),
                     MakeVertex(x1, y1, z, 0, 0, 1, repeat, 0), MakeVertex(x0, y1, z, 0, 0, 1, 0, 0)};
    mesh.indices = {0, 2, 1, 0, 3, 2};
    return mesh;
}

MaterialDesc TexturedMaterial(const std::string& name, const std::string& texture)
{
    MaterialDesc material;
    material.name = name;
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    material.twoSided = true;
    material.maps.push_back(TextureMapDesc("Diffuse", texture, 16, 16));
    return material;
}

GeomObjectDesc Geometry(const std::string& name, const std::string& parent, const Matrix& local,
                        const std::vector<MeshDesc>& meshes)
{
    GeomObjectDesc object(ObjectDesc(name, parent, local));
    for (const MeshDesc& mesh : meshes)
        object.AddStaticMesh(mesh);
    return object;
}

// The picture's pack: textured ground, a crate, a tower with a roof below it in the hierarchy, a
// tree billboard, a lamp, a wall occluder hiding a magenta box, and the camera above the crate.
Pack PicturePack()
{
    Pack pack;
    pack.AddTextureImage("Grass.bmp", BmpFile(16, [](int x, int y) {
        return ((x / 4 + y / 4) % 2) ? 0x4C8A3Cu : 0x6FA655u;
    }));
    pack.AddTextureImage("Planks.bmp", BmpFile(16, [](int x, int y) {
        return (y % 4 == 0 || x == 0 || x == 15) ? 0x5A3A1Eu : 0xB07A42u;
    }));
    pack.AddTextureImage("Plaster.bmp", BmpFile(16, [](int x, int y) {
        return (y % 8 == 7 || (x + (y / 8) * 4) % 8 == 0) ? 0x9A948Au : 0xE8E0D0u;
    }));
    pack.AddTextureImage("Roof.bmp", BmpFile(16, [](int, int y) { return y % 4 < 2 ? 0xA03A2Au : 0x7A2A1Eu; }));
    pack.AddTextureImage("Tree.bmp", BmpFile(16, [](int x, int y) {
        const int dx = x - 8, dy = y - 6;
        if (dx * dx + dy * dy < 40)
            return 0x2E6B2Au;
        return std::abs(dx) < 2 ? 0x5C4022u : 0x87A9D8u;
    }));
    pack.AddTextureImage("Magenta.bmp", BmpFile(16, [](int, int) { return 0xFF00FFu; }));
    for (const char* name : {"Grass", "Planks", "Plaster", "Roof", "Tree", "Magenta"})
        pack.AddMaterial(TexturedMaterial(name, std::string(name) + ".bmp"));

    pack.AddGeomObject(Geometry("Ground01", "", Identity(), {Quad("Grass", -12, -12, 12, 12, 0, 6)}), nullptr);
    pack.AddGeomObject(Geometry("Crate01", "", Translation(-3.5f, -1, 0), {Box("Planks", {-1, -1, 0}, {1, 1, 2})}),
                       nullptr);
    // The roof names its tower before the tower comes in the pack.
    pack.AddGeomObject(Geometry("TowerRoof01", "Tower01", Translation(0, 0, 5),
                                {Box("Roof", {-1.2f, -1.2f, 0}, {1.2f, 1.2f, 0.6f})}),
                       nullptr);
    pack.AddGeomObject(Geometry("Tower01", "", Translation(3.5f, 2, 0), {Box("Plaster", {-1, -1, 0}, {1, 1, 5}, 2)}),
                       nullptr);
    // An axial billboard: a vertical quad in the object's x-z plane, turned about z to the camera.
    MeshDesc tree = Quad("Tree", -1.2f, 0, 1.2f, 3, 0);
    for (Vertex& vertex : tree.vertices)
    {
        vertex.position[2] = vertex.position[1];
        vertex.position[1] = 0;
        vertex.normal[1] = -1;
        vertex.normal[2] = 0;
    }
    pack.AddGeomObject(Geometry("bb_Tree01", "", Translation(0, 5, 0), {tree}), nullptr);
    // The occluder quad, modelled in its own x-y plane and stood up across the view; the box
    // behind it lies wholly in its shadow from the camera.
    pack.AddGeomObject(Geometry("WallOccluder01", "",
                                Multiply(RotationX(1.5707964f), Translation(-6.5f, 3, 0)),
                                {Quad("Magenta", 0, 0, 3, 3, 0)}),
                       nullptr);
    pack.AddGeomObject(Geometry("Hidden01", "", Translation(-5, 7, 0), {Box("Magenta", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1})}),
                       nullptr);

    LightDesc lamp;
    lamp.object = ObjectDesc("Lamp01", "", Translation(-4, -8, 10));
    lamp.type = LightType::Point;
    lamp.diffuse = {1, 0.95f, 0.85f, 1};
    lamp.range = 200;
    lamp.attenConst = 1;
    pack.AddLight(lamp);

    CameraDesc camera;
    camera.object = ObjectDesc("Camera1_10", "", CameraWorldMatrix({0, -15, 8}, {0, 1, 1}, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(0.9f, 4.0f / 3.0f, 1, 100);
    pack.AddCamera(camera);
    pack.SetEnvironment({0.35f, 0.35f, 0.4f, 1});
    return pack;
}

class Progress : public Scene::CLoadingProgressHandler
{
public:
    void OnProgress(int index, int total) override { m_Steps.push_back({index, total}); }
    std::vector<std::pair<int, int>> m_Steps;
};

// The pooled Direct3D buffers that meshes were uploaded into go, so that the device can be reset
// and nothing is left on a fake device that is gone.
void ReleaseDeviceBuffers()
{
    CVertexBufferManager::Instance().OnLostDevice();
    CIndexBufferManager::Instance().OnLostDevice();
}

// Packs are files of a storage in memory mounted in front of the program's resources; the
// process-wide cache drives a recording fake in front of the test device.
class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new CFakeDevice(CTestDevice::Get()));
        CDeviceStateManager::DeleteInstance();
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_nPanelObjects = CObjectInfoPanel::Instance().GetObjects().size();
    }

    void TearDown() override
    {
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        EXPECT_EQ(m_nPanelObjects, CObjectInfoPanel::Instance().GetObjects().size())
            << "every geometry object made was destroyed";
        ReleaseDeviceBuffers();
        CDeviceStateManager::DeleteInstance();
    }

    void AddPack(const std::string& name, const Pack& pack) { m_Storage.m_Files[name] = pack.Serialize(); }

    std::unique_ptr<CFakeDevice> m_pFake;
    CMemoryStorage m_Storage;
    size_t m_nPanelObjects = 0;
};

std::vector<std::string> ChildNames(const Object& object)
{
    std::vector<std::string> names;
    for (const Object* pChild : object.GetChildren())
        names.push_back(pChild->GetName());
    return names;
}
}

TEST_F(SceneTest, LoadsAPackWithProgressLinksItAndTakesItsCameraAndAmbient)
{
    AddPack("Small.sss", PackFixture::SmallPack());
    Scene scene(m_pFake.get());
    EXPECT_EQ(nullptr, scene.GetCurrentCamera());
    EXPECT_EQ(7u, scene.ParseSceneFile("Small.sss")) << "an image, a material, three objects, a light, a camera";
    EXPECT_TRUE(scene.IsParsed("Small.sss"));

    Progress progress;
    ASSERT_TRUE(scene.Load("Small.sss", &progress));
    const std::vector<std::pair<int, int>> steps = {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}};
    EXPECT_EQ(steps, progress.m_Steps);
    EXPECT_FALSE(scene.IsParsed("Small.sss")) << "the message is consumed";
    EXPECT_EQ("Small.sss", scene.GetName());

    // Names in byte order; the root is not among them.
    std::vector<std::string> names;
    for (const auto& entry : scene.GetObjects())
        names.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"Camera1_10", "Flag01", "Group01", "Spot01", "Wall01"}), names);
    EXPECT_EQ(nullptr, scene.GetObject("SceneRoot", Scene::OBJECT_ANY));

    GeomObject* pWall = scene.GetGeomObject("Wall01");
    GeomObject* pFlag = scene.GetGeomObject("Flag01");
    ASSERT_NE(nullptr, pWall);
    ASSERT_NE(nullptr, pFlag);
    EXPECT_EQ(scene.GetObject("Group01", Scene::OBJECT_ANY), pWall->GetParent());
    EXPECT_EQ("Group01", pWall->GetParentName());
    // "Scene Root" and "" name nothing of the scene: both end under the root, named after it.
    EXPECT_EQ((std::vector<std::string>{"Camera1_10", "Flag01", "Group01", "Spot01"}), ChildNames(*scene.GetRoot()));
    EXPECT_EQ("SceneRoot", scene.GetObject("Group01", Scene::OBJECT_ANY)->GetParentName());
    EXPECT_EQ("SceneRoot", pFlag->GetParentName());
    // World matrices are up to date after the load: Wall01 sits at (1, 2, 3) under an identity group.
    EXPECT_FLOAT_EQ(1, pWall->GetPosition()->x);
    EXPECT_FLOAT_EQ(3, pWall->GetPosition()->z);

    ASSERT_NE(nullptr, scene.GetCurrentCamera());
    EXPECT_EQ("Camera1_10", scene.GetCurrentCamera()->GetName());
    // Ambient (0.5, 0, 1): every object but the excluded flag takes it.
    const D3DCOLOR ambient = D3DCOLOR_ARGB(255, 128, 0, 255);
    EXPECT_EQ(ambient, scene.GetAmbientColour());
    EXPECT_TRUE(pWall->IsAmbientEnabled());
    EXPECT_EQ(ambient, pWall->GetAmbientColour());
    EXPECT_FALSE(pFlag->IsAmbientEnabled());
    // The spot light does not light the flag.
    Light* pSpot = static_cast<Light*>(scene.GetObject("Spot01", Scene::TYPE_LIGHT));
    ASSERT_NE(nullptr, pSpot);
    EXPECT_TRUE(pFlag->HasExcludedLights());
    EXPECT_EQ(std::vector<Light*>{pSpot}, pFlag->GetExcludedLights());
    EXPECT_FALSE(pWall->HasExcludedLights());
    // The light is the scene's, on its device and in its light system.
    EXPECT_EQ(std::vector<Light*>{pSpot}, scene.GetLights());
    EXPECT_EQ(m_pFake.get(), pSpot->GetDevice());
    EXPECT_TRUE(pSpot->IsEnabled());
    EXPECT_EQ(std::vector<Light*>{pSpot}, scene.GetLightSystem()->GetLights());
    // The material, its mesh and the queue: two meshes of objects with meshes.
    ASSERT_NE(nullptr, scene.GetMaterial("Stone"));
    EXPECT_EQ(scene.GetMaterial("Stone"), pWall->GetMesh(0)->GetMaterial());
    EXPECT_EQ(&scene.GetOccluderManager(), pWall->GetMesh(0)->GetOccluderSet());
    EXPECT_EQ(2u, scene.GetRenderQueue().GetSize());

    // A second pack adds to the scene; its camera does not take over.
    Pack second;
    CameraDesc camera;
    camera.object = ObjectDesc("Camera2_10", "Wall01", Identity());
    second.AddCamera(camera);
    AddPack("Second.sss", second);
    ASSERT_TRUE(scene.Load("Second.sss", nullptr));
    EXPECT_EQ("Camera1_10", scene.GetCurrentCamera()->GetName());
    ASSERT_NE(nullptr, scene.GetCamera("Camera2_10"));
    EXPECT_EQ(pWall, scene.GetCamera("Camera2_10")->GetParent()) << "a parent from an earlier load";
}

TEST_F(SceneTest, LookupsByNameAndType)
{
    AddPack("Small.sss", PackFixture::SmallPack());
    Scene scene(m_pFake.get());
    ASSERT_TRUE(scene.Load("Small.sss", nullptr));
    struct Row
    {
        const char* name;
        int type;
        bool found;
    };
    const Row rows[] = {
        {"Wall01", Scene::TYPE_GEOMETRY, true}, {"Wall01", Scene::TYPE_CAMERA, false},
        {"Wall01", Scene::OBJECT_ANY, true},    {"Spot01", Scene::TYPE_LIGHT, true},
        {"Spot01", Scene::TYPE_GEOMETRY, false}, {"Camera1_10", Scene::TYPE_CAMERA, true},
        {"wall01", Scene::OBJECT_ANY, false},   {"", Scene::OBJECT_ANY, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.found, scene.GetObject(row.name, row.type) != nullptr) << row.name << " " << row.type;
    EXPECT_EQ(nullptr, scene.GetCamera("Wall01"));
    EXPECT_EQ(nullptr, scene.GetGeomObject("Camera1_10"));
    EXPECT_EQ(nullptr, scene.GetMaterial("stone"));
}

TEST_F(SceneTest, ParseCacheIsByCaseBlindNameAndFailuresAreNotKept)
{
    const std::string bytes = PackFixture::SmallPack().Serialize();
    m_Storage.m_Files["Forest.sss"] = bytes;
    m_Storage.m_Files["Forest.SSS"] = bytes;
    Scene scene(m_pFake.get());
    EXPECT_EQ(7u, scene.ParseSceneFile("Forest.sss"));
    // Windows names files case-blind: every spelling of the name is the parsed pack.
    const struct
    {
        const char* name;
        bool parsed;
    } spellings[] = {
        {"Forest.sss", true},  {"Forest.SSS", true},  {"FOREST.SSS", true}, {"forest.sss", true},
        {"Forest.ss", false},  {"Forest.sst", false}, {"Forest_sss", false}, {"Forest.sss ", false},
    };
    for (const auto& spelling : spellings)
        EXPECT_EQ(spelling.parsed, scene.IsParsed(spelling.name)) << spelling.name;
    m_Storage.m_Closed.clear();
    ASSERT_TRUE(scene.Load("Forest.SSS", nullptr));
    EXPECT_TRUE(m_Storage.m_Closed.empty()) << "the other spelling loads the parse without reading the file again";
    EXPECT_NE(nullptr, scene.GetGeomObject("Wall01"));
    for (const auto& spelling : spellings)
        EXPECT_FALSE(scene.IsParsed(spelling.name)) << spelling.name << ": the parse is freed once loaded";

    // A cached message is loaded without opening the file again.
    Scene other(m_pFake.get());
    other.ParseSceneFile("Forest.sss");
    m_Storage.m_Files.erase("Forest.sss");
    ASSERT_TRUE(other.Load("Forest.sss", nullptr));
    EXPECT_NE(nullptr, other.GetGeomObject("Wall01"));

    // A damaged pack: logged, not kept, and nothing of it is loaded.
    m_Storage.m_Files["Broken.sss"] = bytes.substr(0, bytes.size() / 2);
    m_Storage.m_Files["Garbage.sss"] = std::string("\xFF\xFF\xFF\xFF not a pack", 15);
    for (const char* name : {"Broken.sss", "Garbage.sss"})
    {
        Scene broken(m_pFake.get());
        CLogWatch log;
        EXPECT_EQ(0u, broken.ParseSceneFile(name));
        EXPECT_TRUE(log.Has(std::string("FAILED to parse scene file: ") + name + "\n")) << log.Text();
        EXPECT_FALSE(broken.IsParsed(name));
        EXPECT_EQ(0u, broken.GetElementCount());
        EXPECT_FALSE(broken.Load(name, nullptr));
        EXPECT_TRUE(log.Has(std::string("FAILED to load scene file: ") + name + "\n")) << log.Text();
        EXPECT_TRUE(broken.GetObjects().empty());
        EXPECT_TRUE(broken.GetMaterials().empty());
        EXPECT_EQ(nullptr, broken.GetCurrentCamera());
    }

    // A pack no storage has: no message; the name stays and a second load fails the same way
    // without looking again.
    Scene missing(m_pFake.get());
    CLogWatch log;
    EXPECT_EQ(0u, missing.ParseSceneFile("Missing.sss"));
    EXPECT_FALSE(missing.Load("Missing.sss", nullptr));
    EXPECT_EQ("Missing.sss", missing.GetName());
    EXPECT_EQ(1u, log.Count("FAILED to load scene file: Missing.sss\n"));
    m_Storage.m_Files["Missing.sss"] = bytes;
    EXPECT_FALSE(missing.Load("Missing.sss", nullptr));
    EXPECT_EQ(2u, log.Count("FAILED to load scene file: Missing.sss\n"));
    EXPECT_TRUE(missing.GetObjects().empty());
}

TEST_F(SceneTest, DuplicatesAreReportedAndFreedAndCyclesRefused)
{
    Pack pack;
    MeshDesc quad = PackFixture::Quad("Stone");
    // Two objects and two materials of one name; the second object has a child of this pack.
    pack.AddMaterial(TexturedMaterial("Stone", "Stone.bmp"));
    pack.AddMaterial(TexturedMaterial("Stone", "Other.bmp"));
    pack.AddGeomObject(Geometry("Twin", "", Translation(1, 0, 0), {quad}), nullptr);
    pack.AddGeomObject(Geometry("Twin", "", Translation(2, 0, 0), {quad}), nullptr);
    pack.AddGeomObject(Geometry("TwinChild", "Twin", Identity(), {quad}), nullptr);
    // A parent cycle: each names the other.
    pack.AddGeomObject(Geometry("LoopA", "LoopB", Identity(), {}), nullptr);
    pack.AddGeomObject(Geometry("LoopB", "LoopA", Identity(), {}), nullptr);
    pack.AddGeomObject(Geometry("Self", "Self", Identity(), {}), nullptr);
    AddPack("Twins.sss", pack);

    Scene scene(m_pFake.get());
    CLogWatch log;
    ASSERT_TRUE(scene.Load("Twins.sss", nullptr));
    EXPECT_EQ(1u, log.Count("ERROR: object \"Twin\" already exists in the scene!\n")) << log.Text();
    GeomObject* pTwin = scene.GetGeomObject("Twin");
    ASSERT_NE(nullptr, pTwin);
    EXPECT_FLOAT_EQ(1, pTwin->GetPosition()->x) << "the first in the pack is kept";
    EXPECT_EQ(1u, scene.GetRenderQueue().GetParts().size() - 1) << "the refused twin is not queued";
    ASSERT_NE(nullptr, scene.GetGeomObject("TwinChild"));
    EXPECT_EQ(pTwin, scene.GetGeomObject("TwinChild")->GetParent());
    // Every geometry object made is held by the scene (the refused twin was freed): the panel
    // lists the scene's objects and the root.
    EXPECT_EQ(m_nPanelObjects + 1 + scene.GetObjects().size(), CObjectInfoPanel::Instance().GetObjects().size());
    // The last material of a name is the scene's; the earlier one lives on with the scene.
    EXPECT_EQ(scene.GetMaterial("Stone"), pTwin->GetMesh(0)->GetMaterial());

    // The cycle is refused where it would close; every object still hangs below the root, and a
    // frame's hierarchy walk ends.
    EXPECT_TRUE(log.Has("can't be linked under")) << log.Text();
    for (const char* name : {"LoopA", "LoopB", "Self"})
    {
        const Object* pObject = scene.GetObject(name, Scene::OBJECT_ANY);
        ASSERT_NE(nullptr, pObject) << name;
        const Object* pTop = pObject;
        for (int depth = 0; pTop->GetParent() && depth < 10; ++depth)
            pTop = pTop->GetParent();
        EXPECT_EQ(scene.GetRoot(), pTop) << name;
    }
    scene.GetRoot()->UpdateHierarchy();
}

TEST_F(SceneTest, RefusedDuplicatesStayInNoList)
{
    // A second light of the pack's own light name that also excludes the flag, and a second
    // occluder and a second static rock of one name.
    Pack pack = PackFixture::SmallPack();
    LightDesc twin;
    twin.object = ObjectDesc("Spot01", "", Translation(0, 0, 50));
    twin.range = 100;
    twin.excludedObjects = {"Flag01", "Wall01"};
    pack.AddLight(twin);
    for (int i = 0; i < 2; ++i)
    {
        pack.AddGeomObject(Geometry("GateOccluder", "", Identity(), {PackFixture::Quad("Stone")}), nullptr);
        pack.AddGeomObject(Geometry("Rock01", "", Translation(5, 0, 0), {PackFixture::Quad("Stone")}), nullptr);
    }
    AddPack("Twins.sss", pack);
    // A later pack whose light has a name the scene holds, excluding that pack's own banner.
    Pack later;
    LightDesc late = twin;
    late.excludedObjects = {"Banner01"};
    later.AddLight(late);
    later.AddGeomObject(Geometry("Banner01", "", Identity(), {PackFixture::Quad("Stone")}), nullptr);
    AddPack("Later.sss", later);

    Scene scene(m_pFake.get());
    CLogWatch log;
    ASSERT_TRUE(scene.Load("Twins.sss", nullptr));
    ASSERT_TRUE(scene.Load("Later.sss", nullptr));
    scene.BuildOctree();
    EXPECT_EQ(2u, log.Count("ERROR: object \"Spot01\" already exists in the scene!\n")) << log.Text();
    EXPECT_EQ(1u, log.Count("ERROR: object \"GateOccluder\" already exists in the scene!\n")) << log.Text();
    EXPECT_EQ(1u, log.Count("ERROR: object \"Rock01\" already exists in the scene!\n")) << log.Text();

    Light* pSpot = static_cast<Light*>(scene.GetObject("Spot01", Scene::TYPE_LIGHT));
    GeomObject* pFlag = scene.GetGeomObject("Flag01");
    GeomObject* pBanner = scene.GetGeomObject("Banner01");
    ASSERT_TRUE(pSpot && pFlag && pBanner);
    EXPECT_EQ(std::vector<Light*>{pSpot}, pFlag->GetExcludedLights()) << "the first light of the name only";
    EXPECT_FALSE(scene.GetGeomObject("Wall01")->HasExcludedLights()) << "only the refused light excluded it";
    EXPECT_FALSE(pBanner->HasExcludedLights());

    // Every list of the scene holds only what the scene holds.
    std::set<const Object*> held;
    for (const auto& entry : scene.GetObjects())
        held.insert(entry.second);
    std::set<const RenderQueueObjectPart*> heldParts;
    for (const auto& entry : scene.GetObjects())
        if (entry.second->GetType() == Scene::TYPE_GEOMETRY)
        {
            GeomObject* pGeom = static_cast<GeomObject*>(entry.second);
            for (int i = 0; i < pGeom->GetNumParts(); ++i)
                heldParts.insert(pGeom->GetPart(i));
            for (const Light* pLight : pGeom->GetExcludedLights())
                EXPECT_TRUE(held.count(pLight)) << entry.first << " excludes a light the scene does not hold";
        }
    EXPECT_EQ(std::vector<Light*>{pSpot}, scene.GetLights());
    EXPECT_EQ(std::vector<Light*>{pSpot}, scene.GetLightSystem()->GetLights());
    for (const RenderQueueObjectPart* pPart : scene.GetRenderQueue().GetParts())
        EXPECT_TRUE(heldParts.count(pPart)) << "a queued part of an object the scene does not hold";
    EXPECT_EQ(heldParts.size(), scene.GetRenderQueue().GetSize());
    ASSERT_EQ(1u, scene.GetOccluderManager().GetOccluders().size());
    EXPECT_EQ(scene.GetGeomObject("GateOccluder"), scene.GetOccluderManager().GetOccluders()[0].m_pObject);
    for (const StaticObject* pRecord : scene.GetCullingManager().GetStaticObjects())
        EXPECT_TRUE(held.count(pRecord->m_pObject)) << "a culling record of an object the scene does not hold";
    // Drawing turns the excluded lights off and on again around the flag.
    scene.Render();
}

TEST_F(SceneTest, NamesMakeBillboardsAndOccluders)
{
    Pack pack;
    pack.AddMaterial(TexturedMaterial("Stone", "Stone.bmp"));
    const char* names[] = {"bb_Tree", "bb2_Sign", "bb2", "bb3Lamp", "WallOccluder01", "Occluder", "occluder01",
                           "Dummy_Occluder"};
    for (const char* name : names)
        pack.AddGeomObject(Geometry(name, "", Identity(),
                                    std::string(name) == "Dummy_Occluder" ? std::vector<MeshDesc>{}
                                                                          : std::vector<MeshDesc>{PackFixture::Quad("Stone")}),
                           nullptr);
    AddPack("Names.sss", pack);
    Scene scene(m_pFake.get());
    ASSERT_TRUE(scene.Load("Names.sss", nullptr));

    struct Row
    {
        const char* name;
        bool billboard, axial, occluder;
    };
    const Row rows[] = {
        {"bb_Tree", true, true, false},         {"bb2_Sign", true, false, false},
        {"bb2", false, true, false},            {"WallOccluder01", false, true, true},
        {"Occluder", false, true, true},        {"occluder01", false, true, false},
        {"Dummy_Occluder", false, true, false},
    };
    std::vector<GeomObject*> occluders;
    for (const OccluderManager::Record& record : scene.GetOccluderManager().GetOccluders())
        occluders.push_back(record.m_pObject);
    for (const Row& row : rows)
    {
        GeomObject* pObject = scene.GetGeomObject(row.name);
        ASSERT_NE(nullptr, pObject) << row.name;
        EXPECT_EQ(row.billboard, pObject->IsBillboard()) << row.name;
        EXPECT_EQ(row.axial, pObject->IsAxial()) << row.name;
        const bool occluder = std::find(occluders.begin(), occluders.end(), pObject) != occluders.end();
        EXPECT_EQ(row.occluder, occluder) << row.name;
        // An occluder quad is neither drawn nor tested against the occluders.
        EXPECT_EQ(!row.occluder, pObject->IsVisible()) << row.name;
        EXPECT_EQ(!row.occluder, pObject->IsOccludable()) << row.name;
    }
    EXPECT_TRUE(scene.GetOccluderManager().IsEnabled());
}

TEST_F(SceneTest, RemovedObjectsLeaveNothingPointingAtThem)
{
    Pack pack = PackFixture::SmallPack();
    pack.AddGeomObject(Geometry("GateOccluder", "", Identity(), {PackFixture::Quad("Stone")}), nullptr);
    pack.AddGeomObject(Geometry("Rock01", "", Translation(5, 0, 0), {PackFixture::Quad("Stone")}), nullptr);
    AddPack("Small.sss", pack);
    Scene scene(m_pFake.get());
    ASSERT_TRUE(scene.Load("Small.sss", nullptr));
    scene.BuildOctree();

    GeomObject* pWall = scene.GetGeomObject("Wall01");
    GeomObject* pFlag = scene.GetGeomObject("Flag01");
    GeomObject* pGate = scene.GetGeomObject("GateOccluder");
    Light* pSpot = static_cast<Light*>(scene.GetObject("Spot01", Scene::TYPE_LIGHT));
    Camera* pCamera = scene.GetCurrentCamera();
    GeomObject* pRock = scene.GetGeomObject("Rock01");
    Object* pGroup = scene.GetObject("Group01", Scene::OBJECT_ANY);
    ASSERT_TRUE(pWall && pFlag && pGate && pSpot && pCamera && pRock && pGroup);
    ASSERT_EQ(pWall->GetCullingManager(), &scene.GetCullingManager());
    const auto isStatic = [&scene](GeomObject* pObject) {
        for (const StaticObject* pRecord : scene.GetCullingManager().GetStaticObjects())
            if (pRecord->m_pObject == pObject)
                return true;
        return false;
    };
    // The wall hangs below a group without meshes, which is not static: neither is the wall.
    EXPECT_FALSE(isStatic(pWall));
    ASSERT_TRUE(isStatic(pRock));
    CObjectInfoPanel::Instance().Select(pWall);

    const size_t queued = scene.GetRenderQueue().GetSize();
    scene.RemoveObject(pWall);
    std::unique_ptr<GeomObject> wall(pWall);
    EXPECT_EQ(nullptr, scene.GetObject("Wall01", Scene::OBJECT_ANY));
    EXPECT_EQ(queued - 1, scene.GetRenderQueue().GetSize());
    for (RenderQueueObjectPart* pPart : scene.GetRenderQueue().GetParts())
        EXPECT_NE(pWall->GetPart(0), pPart);
    EXPECT_EQ(nullptr, pWall->GetCullingManager());
    EXPECT_EQ(nullptr, CObjectInfoPanel::Instance().GetSelected());
    EXPECT_TRUE(pGroup->GetChildren().empty());
    EXPECT_EQ(nullptr, pWall->GetParent());
    EXPECT_EQ(nullptr, pWall->GetMesh(0)->GetOccluderSet());

    scene.RemoveObject(pRock);
    std::unique_ptr<GeomObject> rock(pRock);
    EXPECT_FALSE(isStatic(pRock));
    EXPECT_EQ(nullptr, pRock->GetCullingManager());

    scene.RemoveObject(pGate);
    std::unique_ptr<GeomObject> gate(pGate);
    EXPECT_TRUE(scene.GetOccluderManager().GetOccluders().empty());

    scene.RemoveObject(pSpot);
    std::unique_ptr<Light> spot(pSpot);
    EXPECT_TRUE(scene.GetLights().empty());
    EXPECT_TRUE(scene.GetLightSystem()->GetLights().empty());
    EXPECT_TRUE(pFlag->GetExcludedLights().empty());

    scene.RemoveObject(pCamera);
    std::unique_ptr<Camera> camera(pCamera);
    EXPECT_EQ(nullptr, scene.GetCurrentCamera());

    // Removing again, or an object the scene never held, changes nothing; a frame still runs.
    scene.RemoveObject(pWall);
    scene.RemoveObject(nullptr);
    EXPECT_EQ(queued - 3, scene.GetRenderQueue().GetSize());
    scene.Render();
}

TEST_F(SceneTest, LightsMoveToAnotherScenesLightSystem)
{
    AddPack("Small.sss", PackFixture::SmallPack());
    Scene main(m_pFake.get());
    ASSERT_TRUE(main.Load("Small.sss", nullptr));
    Pack units;
    LightDesc torch;
    torch.object = ObjectDesc("Torch01", "", Translation(0, 0, 5));
    torch.range = 10;
    torch.attenConst = 1;
    units.AddLight(torch);
    AddPack("Units.sss", units);
    {
        Scene unitScene(m_pFake.get());
        ASSERT_TRUE(unitScene.Load("Units.sss", nullptr));
        unitScene.SetLightSystem(main.GetLightSystem());
        EXPECT_FALSE(unitScene.OwnsLightSystem());
        EXPECT_EQ(main.GetLightSystem(), unitScene.GetLightSystem());
        ASSERT_EQ(2u, main.GetLightSystem()->GetLightCount());
        EXPECT_EQ("Torch01", main.GetLightSystem()->GetLights()[1]->GetName());
        EXPECT_EQ(1, main.GetLightSystem()->GetLights()[1]->GetIndex()) << "indices are assigned again";
    }
    // The units scene's lights leave the shared system with their scene.
    EXPECT_EQ(1u, main.GetLightSystem()->GetLightCount());
    main.Render();
}

TEST_F(SceneTest, LightTuningUnderThePrefix)
{
    Pack pack;
    LightDesc light;
    light.object = ObjectDesc("Omni 01", "", Translation(0, 0, 5));
    light.diffuse = {0.25f, 0.5f, 0.75f, 1};
    light.range = 40;
    light.attenConst = 1;
    light.attenLinear = 0.5f;
    light.attenQuad = 0.125f;
    pack.AddLight(light);
    AddPack("Lights.sss", pack);
    Scene scene(m_pFake.get());
    ASSERT_TRUE(scene.Load("Lights.sss", nullptr));
    Light* pLight = static_cast<Light*>(scene.GetObject("Omni 01", Scene::TYPE_LIGHT));
    ASSERT_NE(nullptr, pLight);

    TuningControl tuning;
    scene.RegisterTuning(&tuning, "Scene.");
    EXPECT_EQ(&tuning, scene.GetTuning());
    const struct
    {
        const char* name;
        float value;
    } variables[] = {
        {"Scene.Omni_01.AttenuationConst", 1},      {"Scene.Omni_01.AttenuationLinear", 0.5f},
        {"Scene.Omni_01.AttenuationQuadratic", 0.125f}, {"Scene.Omni_01.Range", pLight->GetShaderRange()},
        {"Scene.Omni_01.Enable", 1},                {"Scene.Omni_01.Color.r", 0.25f},
        {"Scene.Omni_01.Color.g", 0.5f},            {"Scene.Omni_01.Color.b", 0.75f},
    };
    for (const auto& variable : variables)
    {
        ASSERT_TRUE(tuning.Exists(variable.name)) << variable.name;
        EXPECT_FLOAT_EQ(variable.value, *tuning.GetValue(variable.name)) << variable.name;
    }
    EXPECT_TRUE(tuning.Exists("Scene.Omni_01.ShaderAttenuationSmooth"));

    tuning.NotifyValueChanged(0.4f, "Scene.Omni_01.Enable");
    EXPECT_FALSE(pLight->IsEnabled());
    tuning.NotifyValueChanged(0.6f, "Scene.Omni_01.Enable");
    EXPECT_TRUE(pLight->IsEnabled());
    // The handlers of three variables read all three from the tree.
    const auto change = [&tuning](const char* name, float value) {
        *tuning.GetValue(name) = value;
        tuning.NotifyValueChanged(value, name);
    };
    change("Scene.Omni_01.Color.g", 0.9f);
    EXPECT_FLOAT_EQ(0.9f, pLight->GetLight().Diffuse.g);
    EXPECT_FLOAT_EQ(0.9f, pLight->GetLight().Specular.g);
    EXPECT_FLOAT_EQ(0.75f, pLight->GetLight().Diffuse.b);
    change("Scene.Omni_01.AttenuationLinear", 2);
    EXPECT_FLOAT_EQ(2, pLight->GetLight().Attenuation1);
    EXPECT_FLOAT_EQ(0.125f, pLight->GetLight().Attenuation2);
    tuning.NotifyValueChanged(15, "Scene.Omni_01.Range");
    EXPECT_FLOAT_EQ(15, pLight->GetShaderRange());
    EXPECT_EQ("Omni_01_x_", Scene::MakeTuningName("Omni 01.x."));
    // Bump materials of one kind share their handlers.
    EXPECT_EQ("BumpMaterials.Stone.FresnelPower",
              tuning.ApplyHandlerRenameRules("Scene.Materials.Bump_Stone_slate.FresnelPower"));
}

TEST_F(SceneTest, TexturesFolderBesideThePackIsSearchedWhileItLoads)
{
    // Forest.sss on disk in the current folder with Forest.textures beside it.
    Pack pack;
    pack.AddMaterial(TexturedMaterial("Bark", "Bark.bmp"));
    pack.AddGeomObject(Geometry("Tree01", "", Identity(), {PackFixture::Quad("Bark")}), nullptr);
    std::vector<std::string> problems;
    ASSERT_TRUE(pack.Write("Forest.sss", &problems)) << (problems.empty() ? "" : problems[0]);
    CreateDirectoryA("Forest.textures", nullptr);
    FILE* pFile = std::fopen("Forest.textures/Bark.bmp", "wb");
    ASSERT_NE(nullptr, pFile);
    const std::string bark = BmpFile(16, [](int x, int) { return x % 2 ? 0x604020u : 0x806040u; });
    std::fwrite(bark.data(), 1, bark.size(), pFile);
    std::fclose(pFile);
    Storage::CMainStorage::Instance().Unmount(&m_Storage);
    Storage::CDiskStorage here;
    here.SetRoot(".");
    Storage::CMainStorage::Instance().Mount(&here, false);

    {
        Scene scene(m_pFake.get());
        CLogWatch log;
        ASSERT_TRUE(scene.Load("Forest.sss", nullptr));
        Material* pBark = scene.GetMaterial("Bark");
        ASSERT_NE(nullptr, pBark);
        EXPECT_NE(nullptr, pBark->GetEffect().GetDiffuseMap()->GetTexture()) << log.Text();
        Storage::IStorageFile* pAfter = Storage::CMainStorage::Instance().Open("Bark.bmp");
        EXPECT_EQ(nullptr, pAfter) << "the folder is no longer searched";
        if (pAfter)
            Storage::CMainStorage::Instance().Close(pAfter);
    }
    Storage::CMainStorage::Instance().Unmount(&here);
    Storage::CMainStorage::Instance().Mount(&m_Storage, true);
    DeleteFileA("Forest.textures/Bark.bmp");
    RemoveDirectoryA("Forest.textures");
    DeleteFileA("Forest.sss");
}

// The picture pack drawn from its camera, as the application draws a frame: the scene's Render
// between Clear and Present, on the real device.
class ScenePictureTest : public ::testing::Test
{
protected:
    static const UINT WIDTH = 320;
    static const UINT HEIGHT = 240;

    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pDevice = CTestDevice::Get();
        EffectManager::ReleaseInstance();
        CDeviceStateManager::DeleteInstance();
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        cache.Initialize(m_pDevice);
        cache.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            cache.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            cache.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        }
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
    }

    void TearDown() override
    {
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        SetShaderCamera(nullptr);
        EffectManager::ReleaseInstance();
        if (m_pDevice)
        {
            m_pDevice->SetStreamSource(0, nullptr, 0, 0);
            m_pDevice->SetStreamSource(1, nullptr, 0, 0);
            m_pDevice->SetIndices(nullptr);
            for (DWORD stage = 0; stage < 8; ++stage)
                m_pDevice->SetTexture(stage, nullptr);
        }
        ReleaseDeviceBuffers();
        CDeviceStateManager::DeleteInstance();
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    CMemoryStorage m_Storage;
};

TEST_F(ScenePictureTest, WriterPackFromItsCamera)
{
    m_Storage.m_Files["Picture.sss"] = PicturePack().Serialize();
    CLogWatch log;
    Scene scene(m_pDevice);
    Progress progress;
    const unsigned elements = scene.ParseSceneFile("Picture.sss");
    EXPECT_EQ(6u + 6u + 7u + 1u + 1u, elements);
    ASSERT_TRUE(scene.Load("Picture.sss", &progress));
    ASSERT_EQ(elements, progress.m_Steps.size());
    EXPECT_EQ(std::make_pair(int(elements), int(elements)), progress.m_Steps.back());
    scene.BuildOctree();
    EXPECT_EQ(6u, scene.GetCullingManager().GetStaticObjects().size()) << "all but the billboard";
    EXPECT_EQ(scene.GetGeomObject("Tower01"), scene.GetGeomObject("TowerRoof01")->GetParent());

    {
        CTestPicture picture(m_pDevice, WIDTH, HEIGHT, D3DCOLOR_XRGB(135, 169, 216), true);
        scene.Render();
        picture.Finish();
        picture.SavePng("ScenePack.png");
        const ImageDifference difference =
            CompareWithGolden(m_pDevice, picture.Finish(), TestDataPath("ScenePack.png"), 8);
        EXPECT_TRUE(difference.bGoldenRead);
        EXPECT_TRUE(difference.bSameSize);
        // Rasterisation of llvmpipe may move a few edge pixels.
        EXPECT_LE(difference.nDifferingPixels, WIDTH * HEIGHT / 200) << "largest " << difference.nLargestDifference;
    }
    // The box behind the occluder was not drawn; the occluder itself neither.
    GeomObject* pHidden = scene.GetGeomObject("Hidden01");
    ASSERT_NE(nullptr, pHidden);
    EXPECT_TRUE(pHidden->GetMesh(0)->IsOccludedFlag());
    EXPECT_EQ(1u, scene.GetOccluderManager().GetVolumes().size());
    EXPECT_FALSE(scene.GetGeomObject("Crate01")->GetMesh(0)->IsOccludedFlag());
    EXPECT_FALSE(log.Has("FAILED")) << log.Text();
    EXPECT_FALSE(log.Has("rror")) << log.Text();
}

// The harbour pack of the content build, from the disk folder the build makes, seen from a shot
// of the quay. Materials with bump and specular-strength maps get the specular cube and the
// town's effects as the application gives them.
TEST_F(ScenePictureTest, HarbourPackFromAQuayCamera)
{
    Storage::CDiskStorage content;
    content.SetRoot(CONTENT_DIR);
    Storage::CMainStorage::Instance().Mount(&content, false);
    CLogWatch log;
    {
        Scene scene(m_pDevice);
        const unsigned elements = scene.ParseSceneFile("veskarond.sss");
        ASSERT_GT(elements, 100u) << log.Text().substr(0, 2000);
        Progress progress;
        ASSERT_TRUE(scene.Load("veskarond.sss", &progress));
        EXPECT_EQ(elements, progress.m_Steps.size());
        scene.BuildOctree();
        EXPECT_FALSE(scene.GetCullingManager().GetStaticObjects().empty());

        IDirect3DCubeTexture9* pSpecular = nullptr;
        Storage::IStorageFile* pFile = Storage::CMainStorage::Instance().Open("Specular.dds");
        ASSERT_NE(nullptr, pFile);
        const int size = pFile->GetSize();
        ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemory(m_pDevice, pFile->GetData(size), UINT(size), &pSpecular));
        pFile->ReleaseData();
        Storage::CMainStorage::Instance().Close(pFile);
        for (const auto& entry : scene.GetMaterials())
        {
            Material* pMaterial = entry.second;
            if (!pMaterial->IsMapPresent(MaterialEffect::MAP_BUMP) ||
                !pMaterial->IsMapPresent(MaterialEffect::MAP_ENVIRONMENT_ALPHA))
                continue;
            pMaterial->GetEffect().GetSpecularMap()->TakeCubeTexture(pSpecular);
            pMaterial->SetMapPresent(MaterialEffect::MAP_SPECULAR, true);
            pMaterial->SetEffectNameTemplate("Veskarond_.*");
            pMaterial->UpdateEffect();
        }
        pSpecular->Release();

        Camera* pCamera = scene.GetCamera("Camera8_10_quayFront");
        ASSERT_NE(nullptr, pCamera);
        scene.SetCurrentCamera(pCamera);
        CTestPicture picture(m_pDevice, WIDTH, HEIGHT, D3DCOLOR_XRGB(150, 180, 215), true);
        scene.Render();
        picture.Finish();
        picture.SavePng("Harbour.png");
        const ImageDifference difference =
            CompareWithGolden(m_pDevice, picture.Finish(), TestDataPath("Harbour.png"), 8);
        EXPECT_TRUE(difference.bGoldenRead);
        EXPECT_TRUE(difference.bSameSize);
        // Rasterisation and texture filtering of llvmpipe may move a few edge pixels.
        EXPECT_LE(difference.nDifferingPixels, WIDTH * HEIGHT / 100) << "largest " << difference.nLargestDifference;
        // Culling and occluders did their work on a scene of this size.
        unsigned culled = 0;
        for (const StaticObject* pRecord : scene.GetCullingManager().GetStaticObjects())
            culled += pRecord->m_pObject->IsCulled() ? 1 : 0;
        EXPECT_GT(culled, 0u);
    }
    Storage::CMainStorage::Instance().Unmount(&content);
    EXPECT_FALSE(log.Has("FAILED")) << log.Text().substr(0, 2000);
}
