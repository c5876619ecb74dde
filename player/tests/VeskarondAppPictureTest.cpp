// Pictures of the player's environment steps on the Wine device with the shipped effects and
// tuning: a small harbour of pillars seen north and south through the fog that follows the view,
// and gulls of the flock drawn by the late alpha pass in two frames.
#include "DebugClockEnvironment.h"
#include "MemoryStorage.h"
#include "TestBitmap.h"
#include "TestDevice.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "TestPicture.h"
#include "TestVertex.h"
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Environment/Boids.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Graphics/Technique.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/Timer.h>
#include <Engine/Utils/TuningControl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace ScenePackWriter;

namespace
{
const ::testing::Environment* const s_pClocks = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// 128 by 96 is 4 to 3, the aspect ratio given to the packs' cameras, so the pictures are not
// stretched. The goldens have this size too and must be made anew if it changes.
const UINT WIDTH = 128;
const UINT HEIGHT = 96;

// A box from its centre and size, of 12 triangles with outward normals.
MeshDesc BoxMesh(const std::string& material, float cx, float cy, float cz, float sx, float sy, float sz)
{
    // Each face gets four vertices of its own, because a corner shared by three faces could not
    // hold three normals. That makes 24 vertices and 36 indices for a box.
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    static const float AXES[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float half[3] = {sx / 2, sy / 2, sz / 2}, centre[3] = {cx, cy, cz};
    for (const auto& n : AXES)
    {
        const int axis = n[0] != 0 ? 0 : n[1] != 0 ? 1 : 2;
        // The two directions within the face, taken in cyclic order: for a face along y (1) they
        // are z (2) and x (0).
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        // Taken before the face's vertices are added, so that the indices 0 to 3 below can be
        // moved to this face: the third face starts at 8.
        const uint16_t base = static_cast<uint16_t>(mesh.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            float p[3];
            p[axis] = centre[axis] + n[axis] * half[axis];
            p[a] = centre[a] + c[0] * half[a];
            p[b] = centre[b] + c[1] * half[b];
            // The corner signs double as texture coordinates: -1 becomes 0 and 1 becomes 1, so the
            // texture covers each face once.
            mesh.vertices.push_back(MakeVertex(p[0], p[1], p[2], n[0], n[1], n[2], (c[0] + 1) / 2, (c[1] + 1) / 2));
        }
        // Counter-clockwise seen from outside for a positive axis; the other way round otherwise.
        const bool flip = (n[axis] > 0) != (axis == 1);
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        const uint16_t flipped[6] = {0, 2, 1, 0, 3, 2};
        for (int i = 0; i < 6; ++i)
            mesh.indices.push_back(static_cast<uint16_t>(base + (flip ? flipped[i] : order[i])));
    }
    return mesh;
}

// White diffuse and ambient colours leave the texture's colour unchanged by the material, so the
// plain bitmaps decide the colours in the pictures.
MaterialDesc DiffuseMaterial(const std::string& name, const std::string& texture)
{
    MaterialDesc material;
    material.name = name;
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    material.maps.push_back(TextureMapDesc("Diffuse", texture, 4, 4, 0));
    material.twoSided = true;
    return material;
}

void AddBox(Pack& pack, const std::string& name, const std::string& material, float cx, float cy, float cz, float sx,
            float sy, float sz)
{
    // The object stays at the origin with an identity matrix; the position is in the vertices
    // themselves.
    GeomObjectDesc box(ObjectDesc(name, "", Identity()));
    box.AddStaticMesh(BoxMesh(material, cx, cy, cz, sx, sy, sz));
    pack.AddGeomObject(box, nullptr);
}

// Ground, and pillars to the north and the south at fog distances.
Pack FogPack()
{
    Pack pack;
    pack.AddTextureImage("Sand.bmp", SolidBmp(4, D3DCOLOR_XRGB(190, 170, 120)));
    pack.AddTextureImage("Stone.bmp", SolidBmp(4, D3DCOLOR_XRGB(200, 120, 90)));
    pack.AddMaterial(DiffuseMaterial("Sand", "Sand.bmp"));
    pack.AddMaterial(DiffuseMaterial("Stone", "Stone.bmp"));
    // Centred at -5 with a height of 10, so its upper side lies at z = 0, where the pillars stand.
    AddBox(pack, "Ground01", "Sand", 0, 0, -5, 30000, 30000, 10);
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < 3; ++i)
        {
            // 1500, 4000 and 6500 units away, and at x = -900, 0 and 900, so that the three do not
            // hide one another and show three strengths of fog.
            const float distance = 1500.0f + 2500.0f * i;
            AddBox(pack, "Pillar" + std::to_string(side) + std::to_string(i), "Stone", (i - 1) * 900.0f,
                   side * distance, 300, 300, 300, 600);
        }
    // Both cameras stand at the same point, 150 above the ground, and differ only in looking along
    // +y or -y. The pillars are mirrored as well, so what tells the two pictures apart is the fog.
    pack.AddCamera({ObjectDesc("Camera1_10", "", CameraWorldMatrix({0, 0, 150}, {0, 1000, 150}, {0, 0, 1})),
                    PerspectiveFovLH(1.0f, 4.0f / 3.0f, 10, 20000)});
    pack.AddCamera({ObjectDesc("Camera2_10", "", CameraWorldMatrix({0, 0, 150}, {0, -1000, 150}, {0, 0, 1})),
                    PerspectiveFovLH(1.0f, 4.0f / 3.0f, 10, 20000)});
    return pack;
}

// The gull template (two mesh frames a second apart) over a ground, seen from below the area.
Pack GullPack()
{
    Pack pack;
    pack.AddTextureImage("Sand.bmp", SolidBmp(4, D3DCOLOR_XRGB(190, 170, 120)));
    pack.AddTextureImage("Gull.bmp", SolidBmp(4, D3DCOLOR_XRGB(240, 240, 235)));
    pack.AddMaterial(DiffuseMaterial("Sand", "Sand.bmp"));
    pack.AddMaterial(DiffuseMaterial("Gull", "Gull.bmp"));
    AddBox(pack, "Ground01", "Sand", 0, 0, -5, 30000, 30000, 10);
    GeomObjectDesc gull(ObjectDesc("Seagull01", "", Identity()));
    // Body and wings, the wings raised in the second frame.
    MeshFrameDesc down{0, {BoxMesh("Gull", 0, 0, 0, 160, 30, 20)}};
    // 40 higher and 120 wide where the first frame is 160, so the beat can be seen in a small
    // picture.
    MeshFrameDesc up{1000, {BoxMesh("Gull", 0, 0, 40, 120, 30, 20)}};
    gull.meshFrames.push_back(down);
    gull.meshFrames.push_back(up);
    pack.AddGeomObject(gull, nullptr);
    // Looks at (40, 940, 240), the centre of the flock's area in the shipped tuning, from 380
    // units before it and 60 below. If the tuning moves the area, this camera has to follow.
    pack.AddCamera({ObjectDesc("Camera1_10", "", CameraWorldMatrix({40, 560, 180}, {40, 940, 240}, {0, 0, 1})),
                    PerspectiveFovLH(1.0f, 4.0f / 3.0f, 10, 20000)});
    return pack;
}

// A stone slab with the maps of the specular upgrade (Diffuse, Bump, Light on the second uv set,
// EnvAlpha) under a point light, seen at a grazing angle so that it mirrors the sky.
Pack StonePack()
{
    Pack pack;
    pack.AddTextureImage("Stone.bmp", SolidBmp(4, D3DCOLOR_XRGB(150, 140, 130)));
    // (128, 128, 255) is a normal pointing straight out of the surface, so the bump map is present
    // for the upgrade but leaves the slab flat.
    pack.AddTextureImage("Flat.bmp", SolidBmp(4, D3DCOLOR_XRGB(128, 128, 255)));
    pack.AddTextureImage("White.bmp", SolidBmp(4, D3DCOLOR_XRGB(255, 255, 255)));
    pack.AddTextureImage("Shade.bmp", SolidBmp(4, D3DCOLOR_XRGB(120, 120, 120)));
    MaterialDesc stone;
    stone.name = "Bump_Stone_Quay";
    stone.diffuse = {1, 1, 1, 1};
    stone.ambient = {1, 1, 1, 1};
    stone.maps.push_back(TextureMapDesc("Diffuse", "Stone.bmp", 4, 4, 0));
    stone.maps.push_back(TextureMapDesc("Bump", "Flat.bmp", 4, 4, 0));
    stone.maps.push_back(TextureMapDesc("Light", "Shade.bmp", 4, 4, 1));
    stone.maps.push_back(TextureMapDesc("EnvAlpha", "White.bmp", 4, 4, 0));
    pack.AddMaterial(stone);
    MeshDesc slab = BoxMesh("Bump_Stone_Quay", 0, 0, -5, 2000, 2000, 10);
    slab.vertexFormat = FVF_POSITION_NORMAL_TEX2;
    for (Vertex& vertex : slab.vertices)
    {
        // The first set runs from 0 to 4 and repeats the stone four times along each side. The
        // second is that divided by 4 again, from 0 to 1, so the light map covers a face once. The
        // second line needs the values already scaled by the first.
        vertex.texCoords[0][0] *= 4, vertex.texCoords[0][1] *= 4;
        vertex.texCoords[1][0] = vertex.texCoords[0][0] / 4, vertex.texCoords[1][1] = vertex.texCoords[0][1] / 4;
    }
    GeomObjectDesc quay(ObjectDesc("Quay01", "", Identity()));
    quay.AddStaticMesh(slab);
    pack.AddGeomObject(quay, nullptr);
    LightDesc sun;
    // On the far side of the slab from the camera, which is at y = -900, so that light is
    // reflected towards the viewer.
    sun.object = ObjectDesc("Sun01", "", Translation(0, 3000, 2000));
    sun.diffuse = {1, 0.95f, 0.85f, 0};
    sun.range = 100000;
    sun.attenConst = 1;
    pack.AddLight(sun);
    // 250 up and 900 back gives a view of about 16 degrees above the slab, the grazing angle that
    // brings out the reflection.
    pack.AddCamera({ObjectDesc("Camera1_10", "", CameraWorldMatrix({0, -900, 250}, {0, 0, 0}, {0, 0, 1})),
                    PerspectiveFovLH(1.0f, 4.0f / 3.0f, 10, 20000)});
    return pack;
}

class CPictureApp : public CVeskarondApp
{
public:
    CPictureApp() : CVeskarondApp("") {}
};

class VeskarondAppPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pDevice = CTestDevice::Get();
        // Both are shared by the whole program and may still hold what an earlier test left;
        // dropping them makes them start again with this device.
        EffectManager::ReleaseInstance();
        CDeviceStateManager::DeleteInstance();
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        cache.Initialize(m_pDevice);
        cache.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        cache.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        // The framework's services behind the storage's texture helpers.
        CEngineGraphicsServices::Install();
        // The storage holds a pointer to a member of the fixture, so TearDown has to unmount it
        // before the fixture goes.
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        ASSERT_TRUE(m_App.GetTuning().LoadControlFileResource());
        m_App.SetDeviceForTest(m_pDevice);
        // Also undoes the speed of 0.5 that the gulls' test leaves on the global timer.
        GetGlobalTimer()->SetSpeed(0.01f);
    }

    // GoogleTest calls this even when an assertion in SetUp failed, so the device may still be
    // null here.
    void TearDown() override
    {
        m_App.SetMainSceneForTest(nullptr);
        m_App.SetDeviceForTest(nullptr);
        // Released here and not with the members, because the scene must go while the managers it
        // was loaded with are still there, and after the application has let go of it.
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        EffectManager::ReleaseInstance();
        if (m_pDevice)
        {
            // The device keeps a reference to every buffer and texture set on it. They are taken
            // off first, so that the buffer managers below can really free theirs.
            m_pDevice->SetStreamSource(0, nullptr, 0, 0);
            m_pDevice->SetIndices(nullptr);
            for (DWORD stage = 0; stage < 8; ++stage)
                m_pDevice->SetTexture(stage, nullptr);
        }
        CVertexBufferManager::Instance().OnLostDevice();
        CIndexBufferManager::Instance().OnLostDevice();
        CEngineGraphicsServices::Uninstall();
        CDeviceStateManager::DeleteInstance();
    }

    void Load(const Pack& pack)
    {
        // Writes the pack as a file in memory and reads it back by name, so the pictures also pass
        // through the engine's own loader. Textures come from the same pack.
        m_Storage.m_Files["Picture.sss"] = pack.Serialize();
        m_pScene.reset(new Scene(m_pDevice));
        ASSERT_TRUE(m_pScene->Load("Picture.sss", nullptr));
        // Works out the world matrices before a camera or a mesh is used.
        m_pScene->GetRoot()->UpdateHierarchy();
        m_App.SetMainSceneForTest(m_pScene.get());
    }

    // The picture against its golden: llvmpipe may move a few edge pixels.
    void ExpectGolden(CTestPicture& picture, const std::string& name)
    {
        // The last number is the count of pixels allowed to differ: 12288 / 100 gives 122, about
        // one in a hundred.
        ExpectPictureMatches(m_pDevice, picture.Finish(), name, 8, WIDTH * HEIGHT / 100);
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    CPictureApp m_App;
};
}

TEST_F(VeskarondAppPictureTest, FogColourFollowsTheHeading)
{
    Load(FogPack());
    m_App.m_FogController.Init(m_App.GetTuning(), "Fog.Controller");
    DWORD fogColours[2];
    const char* cameras[2] = {"Camera1_10", "Camera2_10"};
    const char* goldens[2] = {"FogNorth.png", "FogSouth.png"};
    for (int i = 0; i < 2; ++i)
    {
        Camera* pCamera = m_pScene->GetCamera(cameras[i]);
        ASSERT_NE(nullptr, pCamera);
        m_pScene->SetCurrentCamera(pCamera);
        pCamera->UpdateView();
        CTestPicture picture(m_pDevice, WIDTH, HEIGHT, D3DCOLOR_XRGB(128, 128, 128), true);
        // The controller takes the heading from this camera, so the camera is made current and its
        // view updated first; UpdateFog then puts the colour into the device states.
        m_App.m_FogController.SetCamera(pCamera);
        m_App.UpdateFog();
        // Read from the state cache before rendering, so the check of the numbers does not depend
        // on the picture.
        fogColours[i] = CDeviceStateManager::Instance().GetRenderState(D3DRS_FOGCOLOR);
        m_pScene->Render();
        // The states outlive the picture, so fog left on would also reach whatever is drawn next,
        // the comparison included.
        CDeviceStateManager::Instance().SetRenderState(D3DRS_FOGENABLE, FALSE);
        ExpectGolden(picture, goldens[i]);
    }
    // North is the controller's heading 270, south its heading 90.
    EXPECT_EQ(CVeskarondApp::ToColour(0.35f, 0.47f, 0.53f, 1), fogColours[0]);
    EXPECT_EQ(CVeskarondApp::ToColour(0.09f, 0.18f, 0.23f, 1), fogColours[1]);
    // The fog is worked out per pixel from the table mode, with the squared exponential curve.
    EXPECT_EQ(DWORD(D3DFOG_EXP2), CDeviceStateManager::Instance().GetRenderState(D3DRS_FOGTABLEMODE));
}

TEST_F(VeskarondAppPictureTest, GullsFlyAndBeatTheirWings)
{
    Load(GullPack());
    *m_App.GetTuning().GetValue("Boids.SetToAll.Scale") = 0.4f;
    *m_App.GetTuning().GetValue("Boids.AreaDimension.x") = 300;
    *m_App.GetTuning().GetValue("Boids.AreaDimension.y") = 300;
    *m_App.GetTuning().GetValue("Boids.AreaDimension.z") = 100;
    // Quality 3 gives 8 birds. This and the tuning above are set before InitBoids, which reads
    // them as it makes the flock.
    m_App.m_GraphicsQuality = 3;
    // The places and headings in the goldens belong to this seed; another seed, or one more random
    // draw before the flock is made, calls for new goldens.
    std::srand(2026);
    m_App.InitBoids();
    ASSERT_EQ(8u, m_App.m_pBoids->GetNumBoids());
    m_pScene->SetCurrentCamera(m_pScene->GetCamera("Camera1_10"));
    const char* goldens[2] = {"GullsFrame1.png", "GullsFrame2.png"};
    D3DXVECTOR3 first;
    for (int frame = 0; frame < 2; ++frame)
    {
        // A much faster clock in the second frame, so that the birds move and beat their wings far
        // enough to be seen.
        GetGlobalTimer()->SetSpeed(frame == 0 ? 0.01f : 0.5f);
        GetGlobalTimer()->Update();
        // The order is the frame's: the timer first, then the birds that read it, then the world
        // matrices that the drawing uses.
        m_App.UpdateBoids();
        m_pScene->GetRoot()->UpdateHierarchy();
        CTestPicture picture(m_pDevice, WIDTH, HEIGHT, D3DCOLOR_XRGB(150, 180, 210), true);
        m_pScene->Render();
        // After the scene, because blended birds need the finished picture behind them.
        m_App.RenderLateAlphaObjects();
        ExpectGolden(picture, goldens[frame]);
        if (frame == 0)
            first = m_App.m_pBoids->GetBoid(0)->GetPosition();
    }
    EXPECT_NE(first, m_App.m_pBoids->GetBoid(0)->GetPosition()) << "the birds moved between the frames";
}

TEST_F(VeskarondAppPictureTest, StoneAtFullQualityMirrorsTheSpecularCube)
{
    // The player's real cube map is put in place before InitMaterials, which looks it up by name
    // for the upgraded stone.
    m_Storage.m_Files["Specular.dds"] = ReadTestFile(std::string(CONTENT_DIR) + "/Specular.dds");
    // A DDS file begins with 128 bytes of signature and header, so a missing or empty file stops
    // the test here, with the folder in the message, and not later as a wrong picture.
    ASSERT_GT(m_Storage.m_Files["Specular.dds"].size(), 128u) << CONTENT_DIR;
    Load(StonePack());
    CLogWatch log;
    m_App.InitMaterials();
    Material* pStone = m_pScene->GetMaterial("Bump_Stone_Quay");
    ASSERT_NE(nullptr, pStone);
    ASSERT_NE(nullptr, pStone->GetTechnique()) << log.Text();
    // The pattern "Veskarond_.*" leaves several names open; this one shows which effect the
    // stone's set of maps leads to.
    EXPECT_EQ("Veskarond_DLBpS", pStone->GetTechnique()->GetEffectName());
    EXPECT_NE(nullptr, pStone->GetEffect().GetSpecularMap()->GetTexture());
    *m_App.GetTuning().GetValue("Bump.FresnelPower") = 3;
    // Here the stone has a technique, unlike in the test without an effect library, so the value
    // goes on to a real shader variable and a wrong name would be reported in the log.
    m_App.GetTuning().NotifyValueChanged(3, "Bump.FresnelPower");
    EXPECT_FALSE(log.Has("Can't find variable")) << log.Text();
    ASSERT_EQ(1u, m_App.m_WaterPassMaterials.size());

    m_pScene->SetCurrentCamera(m_pScene->GetCamera("Camera1_10"));
    CTestPicture picture(m_pDevice, WIDTH, HEIGHT, D3DCOLOR_XRGB(128, 128, 128), true);
    m_pScene->Render();
    ExpectGolden(picture, "StoneQuality4.png");
    EXPECT_FALSE(log.Has("FAILED")) << log.Text();
    // Has to come before TearDown, which takes the scene and the device away from the application.
    m_App.DeleteAppResources();
}
