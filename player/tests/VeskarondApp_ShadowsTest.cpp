// The scene's shadows on a small town and a small unit scene: the boxes become hidden volumes
// up to the first missing number, a walker darkens inside a box and brightens after leaving it
// while the donkeys' drivers never do, the "ShadowVolumes" branch and its switch; and the
// projection shadows' set-up and pass, which only a test switches on.
#include "DebugClockEnvironment.h"
#include "TestLog.h"
#include "TestPicture.h"
#include "TestScene.h"
#include "VeskarondApp.h"

#include <Engine/Environment/ProjectionShadows.h>
#include <Engine/Environment/ShadowVolumes.h>
#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Utils/Timer.h>
#include <Engine/Utils/TuningControl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace TestScene;

namespace
{
const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Two boxes (x and y -10..10 and 90..110, z 0..10), the second with a lid, a box without a
// mesh after a gap, a street and a wall to receive projected shadows, the scene's camera and
// the projector.
Pack TownPack()
{
    Pack pack;
    pack.AddMaterial(PlainMaterial("Stone", {0.8f, 0.6f, 0.4f, 1}, {0.4f, 0.3f, 0.2f, 1}));
    pack.AddGeomObject(Box("Shadow_box01", "", 0, 0, 5, 20, 20, 10, {"Stone"}), nullptr);
    pack.AddGeomObject(Box("Shadow_box02", "", 100, 0, 5, 20, 20, 10, {"Stone"}), nullptr);
    pack.AddGeomObject(Box("Shadow_box02_Lid", "Shadow_box02", 0, 0, 0.5f, 1, 1, 0.1f, {"Stone"}), nullptr);
    pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Shadow_box04", "", Identity())), nullptr);
    pack.AddGeomObject(Box("Street02", "", 0, 50, 0, 200, 20, 1, {"Stone"}), nullptr);
    pack.AddGeomObject(Box("Street01", "", 0, -50, 0, 200, 20, 1, {"Stone"}), nullptr);
    pack.AddGeomObject(Box("Wall01", "", 0, 80, 20, 200, 2, 40, {"Stone"}), nullptr);
    CameraDesc camera;
    camera.object = ObjectDesc("Camera1_10", "", CameraWorldMatrix({0, -300, 200}, {0, 0, 0}, {0, 0, 1}));
    pack.AddCamera(camera);
    // Straight down on the second street, for the picture.
    CameraDesc above;
    above.object = ObjectDesc("Camera2_10", "", CameraWorldMatrix({0, 50, 250}, {0, 50, 0}, {0, 1, 0}));
    pack.AddCamera(above);
    // The projector looks down from high above, beyond its near plane.
    CameraDesc projector;
    projector.object = ObjectDesc("Cam_shadow01", "", CameraWorldMatrix({0, 0, 5000}, {0, 0, 0}, {0, 1, 0}));
    pack.AddCamera(projector);
    return pack;
}

// A walker (root dummy, body, head on the body) and the two donkeys' drivers, each a dummy with
// a body.
Pack UnitPack()
{
    Pack pack;
    pack.AddMaterial(PlainMaterial("Cloth", {0.1f, 0.9f, 0.1f, 1}, {0.05f, 0.45f, 0.05f, 1}));
    pack.AddMaterial(PlainMaterial("Skin", {0.9f, 0.7f, 0.6f, 1}, {0.45f, 0.35f, 0.3f, 1}));
    pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Walker", "", Translation(50, 0, 0))), nullptr);
    pack.AddGeomObject(Box("Walker_body", "Walker", 0, 0, 1, 1, 1, 2, {"Cloth"}), nullptr);
    pack.AddGeomObject(Box("Walker_head", "Walker_body", 0, 0, 1.5f, 0.5f, 0.5f, 0.5f, {"Skin"}), nullptr);
    for (const char* driver : {"Driver01", "Driver02"})
    {
        pack.AddGeomObject(GeomObjectDesc(ObjectDesc(driver, "", Translation(0, 0, 5))), nullptr);
        pack.AddGeomObject(Box(std::string(driver) + "_body", driver, 0, 0, 1, 1, 1, 2, {"Cloth"}), nullptr);
    }
    return pack;
}

// The application over the two scenes, with the shipped tuning defaults.
class CShadowsApp : public CVeskarondApp
{
public:
    explicit CShadowsApp(CLoadedScene& town) : CVeskarondApp("")
    {
        m_Tuning.LoadControlFile(TEST_DATA_DIR "/../../../resources/TuningDefaults.txt", 2);
        m_pMainScene = &town.GetScene();
        m_pd3dDevice = town.m_pDevice.get();
    }
    ~CShadowsApp() override
    {
        ReleaseShadows();
        m_pMainScene = nullptr;
        m_pd3dDevice = nullptr;
    }
    void Change(const std::string& name, float value)
    {
        *m_Tuning.GetValue(name) = value;
        OnTuningChange(name, value);
    }
};

class ShadowsTest : public ::testing::Test
{
protected:
    ShadowsTest() : m_Town(TownPack())
    {
        m_Town.m_Storage.m_Files["Units.sss"] = UnitPack().Serialize();
        m_pUnitScene.reset(new Scene(m_Town.m_pDevice.get()));
        EXPECT_TRUE(m_pUnitScene->Load("Units.sss", nullptr));
        m_pUnitScene->GetRoot()->UpdateHierarchy();
        m_pManager.reset(new UnitManager());
        m_pManager->SetUnitScene(m_pUnitScene.get());
        // Made in this order, listed in it.
        EXPECT_NE(nullptr, m_pManager->CreateUnitObject("Driver02", "Driver02_body", "Unit_horse_donkey02master"));
        EXPECT_NE(nullptr, m_pManager->CreateUnitObject("Walker", "Walker_body", "Unit_man01"));
        EXPECT_NE(nullptr, m_pManager->CreateUnitObject("Driver01", "Driver01_body", "Unit_horse_donkey01master"));
        m_pApp.reset(new CShadowsApp(m_Town));
        GetGlobalTimer()->SetSpeed(0.1f);
    }
    ~ShadowsTest() override
    {
        m_pApp.reset();
        m_pManager.reset();
        m_pUnitScene.reset();
    }

    void MoveWalker(float x, float y, float z)
    {
        D3DXMATRIX matrix;
        D3DXMatrixTranslation(&matrix, x, y, z);
        m_pUnitScene->GetObject("Walker", Scene::OBJECT_ANY)->SetLocalMatrix(matrix);
        m_pUnitScene->GetRoot()->UpdateHierarchy();
    }
    const D3DMATERIAL9& Colours(const std::string& object, unsigned mesh = 0)
    {
        return m_pUnitScene->GetGeomObject(object)->GetMesh(mesh)->GetMaterial()->GetD3DMaterial();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_pApp->UpdateShadowVolumes();
    }

    CLoadedScene m_Town;
    std::unique_ptr<Scene> m_pUnitScene;
    std::unique_ptr<UnitManager> m_pManager;
    std::unique_ptr<CShadowsApp> m_pApp;
};
}

TEST_F(ShadowsTest, BoxesBecomeHiddenVolumesUpToTheFirstMissingNumber)
{
    CLogWatch mark;
    m_pApp->InitShadowVolumes(m_pManager.get());
    ASSERT_NE(nullptr, m_pApp->m_pShadowVolumes);
    ASSERT_EQ(2u, m_pApp->m_pShadowVolumes->GetVolumes().size());
    EXPECT_NE(nullptr, m_pApp->m_pShadowVolumes->FindVolume("Shadow_box01"));
    EXPECT_NE(nullptr, m_pApp->m_pShadowVolumes->FindVolume("Shadow_box02"));
    for (const char* name : {"Shadow_box01", "Shadow_box02", "Shadow_box02_Lid"})
        EXPECT_FALSE(m_Town.Geom(name)->IsVisible()) << name;
    EXPECT_TRUE(m_Town.Geom("Street01")->IsVisible());
    // One line for the first missing number; the box after the gap is never looked at.
    EXPECT_EQ(1u, mark.Count("Error: trying to add NULL as shadow volume"));
    EXPECT_TRUE(mark.Has("Error: trying to add NULL as shadow volume. Volume name: \"Shadow_box03\"\n"));
    EXPECT_TRUE(m_Town.Geom("Shadow_box04")->IsVisible());

    // The walker's geometry in depth-first order, tested where its root stands; the drivers not.
    const std::vector<ShadowVolumes::ShadedObject*>& shaded = m_pApp->m_pShadowVolumes->GetShadedObjects();
    ASSERT_EQ(2u, shaded.size());
    EXPECT_EQ("Walker_body", shaded[0]->m_pObject->GetName());
    EXPECT_EQ("Walker_head", shaded[1]->m_pObject->GetName());
    for (const ShadowVolumes::ShadedObject* pShaded : shaded)
    {
        EXPECT_EQ("Walker", pShaded->m_pPositionObject->GetName());
        EXPECT_FLOAT_EQ(0.7f, pShaded->m_FadeTime);
        EXPECT_FLOAT_EQ(0.95f, pShaded->m_MinFactor);
    }
    EXPECT_TRUE(m_pApp->m_bShadowVolumesEnabled);

    // Without a unit manager (no controller, or a failed units set-up) nothing is shaded.
    CLogWatch again;
    m_pApp->InitShadowVolumes();
    EXPECT_EQ(2u, m_pApp->m_pShadowVolumes->GetVolumes().size());
    EXPECT_TRUE(m_pApp->m_pShadowVolumes->GetShadedObjects().empty());
    EXPECT_EQ(1u, again.Count("Error: trying to add NULL as shadow volume"));
}

TEST_F(ShadowsTest, WalkerDarkensInABoxAndBrightensAfterLeavingWhileTheDriversNeverDo)
{
    m_pApp->InitShadowVolumes(m_pManager.get());
    const D3DMATERIAL9 body = Colours("Walker_body");
    const D3DMATERIAL9 head = Colours("Walker_head");
    const D3DMATERIAL9 driver = Colours("Driver01_body");

    // The drivers stand inside the first box from the start.
    Frames(3);
    EXPECT_FLOAT_EQ(body.Diffuse.g, Colours("Walker_body").Diffuse.g);

    MoveWalker(100, 0, 0); // on the second box's floor
    Frames(1);
    // The ambient target is within one step of 0.1 s; the diffuse light goes in 0.7 s.
    EXPECT_NEAR(0.95f * body.Ambient.g, Colours("Walker_body").Ambient.g, 1e-6f);
    EXPECT_NEAR((1 - 0.1f / 0.7f) * body.Diffuse.g, Colours("Walker_body").Diffuse.g, 1e-5f);
    Frames(6);
    for (const char* name : {"Walker_body", "Walker_head"})
    {
        const D3DMATERIAL9& base = std::string(name) == "Walker_body" ? body : head;
        EXPECT_NEAR(0.95f * base.Emissive.b, Colours(name).Emissive.b, 1e-6f) << name;
        EXPECT_NEAR(0, Colours(name).Diffuse.r, 1e-5f) << name;
        EXPECT_NEAR(0, Colours(name).Specular.r, 1e-5f) << name;
        EXPECT_FLOAT_EQ(base.Diffuse.a, Colours(name).Diffuse.a) << name;
    }

    MoveWalker(50, 0, 0);
    Frames(3);
    EXPECT_FLOAT_EQ(body.Ambient.g, Colours("Walker_body").Ambient.g);
    EXPECT_NEAR(3 * 0.1f / 0.7f * body.Diffuse.g, Colours("Walker_body").Diffuse.g, 1e-5f);
    Frames(5);
    EXPECT_FLOAT_EQ(body.Diffuse.g, Colours("Walker_body").Diffuse.g);
    EXPECT_FLOAT_EQ(head.Specular.r, Colours("Walker_head").Specular.r);

    for (const char* name : {"Driver01_body", "Driver02_body"})
    {
        EXPECT_FLOAT_EQ(driver.Diffuse.g, Colours(name).Diffuse.g) << name;
        EXPECT_FLOAT_EQ(driver.Ambient.g, Colours(name).Ambient.g) << name;
    }
}

TEST_F(ShadowsTest, TheBranchRetunesTheFadeAndItsSwitchFreezesIt)
{
    m_pApp->InitShadowVolumes(m_pManager.get());
    const D3DMATERIAL9 body = Colours("Walker_body");
    MoveWalker(0, 0, 5);
    Frames(1);
    const float halfway = Colours("Walker_body").Diffuse.g;
    EXPECT_LT(halfway, body.Diffuse.g);

    // Switched off, the walker keeps the colours it has reached, inside and outside.
    m_pApp->Change("ShadowVolumes.Enable", 0);
    EXPECT_FALSE(m_pApp->m_bShadowVolumesEnabled);
    Frames(4);
    MoveWalker(50, 0, 0);
    Frames(4);
    EXPECT_FLOAT_EQ(halfway, Colours("Walker_body").Diffuse.g);
    // Another branch leaves the switch; a value that is not 0 turns it on.
    *m_pApp->GetTuning().GetValue("ShadowVolumes.Enable") = 0.5f;
    m_pApp->OnTuningChange("Shadow.Color.R", 0.2f);
    EXPECT_FALSE(m_pApp->m_bShadowVolumesEnabled);
    m_pApp->OnTuningChange("ShadowVolumes.Enable", 0.5f);
    EXPECT_TRUE(m_pApp->m_bShadowVolumesEnabled);
    Frames(1);
    EXPECT_NEAR(halfway + 0.1f / 0.7f * body.Diffuse.g, Colours("Walker_body").Diffuse.g, 1e-5f);

    // Any variable of the branch writes fade time and factor into every record: a fade time of
    // 0 switches at once.
    *m_pApp->GetTuning().GetValue("ShadowVolumes.MinFactor") = 0.5f;
    m_pApp->Change("ShadowVolumes.FadeTime", 0);
    MoveWalker(0, 0, 5);
    Frames(1);
    EXPECT_FLOAT_EQ(0.5f, m_pApp->m_pShadowVolumes->GetShadedObjects()[1]->m_MinFactor);
    EXPECT_NEAR(0.5f * body.Ambient.g, Colours("Walker_body").Ambient.g, 1e-6f);
    EXPECT_FLOAT_EQ(0, Colours("Walker_body").Diffuse.g);
}

TEST_F(ShadowsTest, ShadowedObjectsListIsReadAgainOnEveryCall)
{
    CLogWatch mark;
    EXPECT_TRUE(m_pApp->LoadShadowedObjects(&m_Town.GetScene()).empty());
    EXPECT_TRUE(mark.Has("Error: Failed to open strings file name \"ShadowedObjects.txt\".\n"));

    m_Town.m_Storage.m_Files["ShadowedObjects.txt"] = "Wall.*\r\nStreet0.\n\nStreet\n";
    std::vector<GeomObject*> objects = m_pApp->LoadShadowedObjects(&m_Town.GetScene());
    ASSERT_EQ(3u, objects.size());
    EXPECT_EQ("Wall01", objects[0]->GetName());
    EXPECT_EQ("Street01", objects[1]->GetName());
    EXPECT_EQ("Street02", objects[2]->GetName());

    m_Town.m_Storage.m_Files["ShadowedObjects.txt"] = "Street02";
    objects = m_pApp->LoadShadowedObjects(&m_Town.GetScene());
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ("Street02", objects[0]->GetName());
}

TEST_F(ShadowsTest, CasterColourFadesToNeutralGreyNearTheBridges)
{
    // With no bridge, or a fade distance of 0, the caster has the shadow colour (0.2, 0.3, 0.32).
    const D3DCOLOR shadow = CVeskarondApp::ToColour(0.2f, 0.3f, 0.32f, 1);
    EXPECT_EQ(shadow, m_pApp->GetShadowCasterColour(D3DXVECTOR3(0, 0, 0)));
    m_pApp->m_BridgeVolumes.push_back(
        {D3DXPLANE(1, 0, 0, 0), D3DXPLANE(-1, 0, 0, 10), D3DXPLANE(0, 1, 0, 0), D3DXPLANE(0, -1, 0, 20)});
    EXPECT_EQ(shadow, m_pApp->GetShadowCasterColour(D3DXVECTOR3(5, 5, 0)));

    *m_pApp->GetTuning().GetValue("Shadow.BridgeFadeDistance") = 100;
    struct Case
    {
        D3DXVECTOR3 position;
        float t;
    };
    const Case cases[] = {
        {D3DXVECTOR3(5, 5, 0), 0},      // under the bridge
        {D3DXVECTOR3(-50, 5, 0), 0.5f}, // half the fade distance away
        {D3DXVECTOR3(-60, -80, 0), 1},  // at the fade distance, past a corner
        {D3DXVECTOR3(500, 5, 0), 1},
    };
    for (const Case& c : cases)
    {
        const float neutral = (1 - c.t) * 0.499f;
        EXPECT_EQ(CVeskarondApp::ToColour(c.t * 0.2f + neutral, c.t * 0.3f + neutral, c.t * 0.32f + neutral, 1),
                  m_pApp->GetShadowCasterColour(c.position))
            << c.position.x << ", " << c.position.y;
    }
    EXPECT_EQ(0xFF7F7F7Fu, m_pApp->GetShadowCasterColour(D3DXVECTOR3(5, 5, 0)));
}

TEST_F(ShadowsTest, ProjectionShadowsSetUpAndDrawWhenSwitchedOn)
{
    m_Town.GetScene().SetCurrentCamera(m_Town.GetScene().GetCamera("Camera1_10"));
    m_Town.m_Storage.m_Files["ShadowedObjects.txt"] = "Street0.\nWall01\n";
    m_pApp->InitProjectionShadows();
    ASSERT_TRUE(m_pApp->m_bProjectionShadowsReady);

    // Half size below quality 4.
    EXPECT_TRUE(m_pApp->m_ShadowTarget.IsValid());
    EXPECT_EQ(512u, m_pApp->m_ShadowTarget.GetWidth());
    EXPECT_EQ(512u, m_pApp->m_ShadowTarget.GetHeight());
    Camera* pProjector = m_Town.GetScene().GetCamera("Cam_shadow01");
    ASSERT_EQ(pProjector, m_pApp->m_pShadowCamera);
    EXPECT_FLOAT_EQ(1000, pProjector->GetNearPlane());
    EXPECT_FLOAT_EQ(250000, pProjector->GetFarPlane());
    EXPECT_FLOAT_EQ(0.02f, pProjector->GetFOV());
    *m_pApp->GetTuning().GetValue("Shadow.CameraFov") = 0.05f;
    m_pApp->GetTuning().NotifyHandlersOf("Shadow.CameraFov");
    EXPECT_FLOAT_EQ(0.05f, pProjector->GetFOV());

    ASSERT_NE(nullptr, m_pApp->m_pShadowMaterial);
    EXPECT_EQ("ShadowMaterial", m_pApp->m_pShadowMaterial->GetName());
    EXPECT_FLOAT_EQ(1, m_pApp->m_pShadowMaterial->GetD3DMaterial().Diffuse.a);
    EXPECT_FLOAT_EQ(1, m_pApp->m_pShadowMaterial->GetD3DMaterial().Ambient.g);
    ASSERT_NE(nullptr, m_pApp->m_pShadowBlur);
    EXPECT_TRUE(m_pApp->m_pShadowBlur->IsValid());

    // The receivers are copies out of the scene, in the list's order, with their own materials.
    ASSERT_NE(nullptr, m_pApp->m_pProjectionShadows);
    EXPECT_TRUE(m_pApp->m_pProjectionShadows->IsEnabled());
    const std::vector<GeomObject*>& receivers = m_pApp->m_pProjectionShadows->GetShadowedObjects();
    ASSERT_EQ(3u, receivers.size());
    EXPECT_EQ("Street01ShadowedObject", receivers[0]->GetName());
    EXPECT_EQ("Street02ShadowedObject", receivers[1]->GetName());
    EXPECT_EQ("Wall01ShadowedObject", receivers[2]->GetName());
    EXPECT_EQ(nullptr, m_Town.GetScene().GetGeomObject("Wall01ShadowedObject"));
    EXPECT_NE(m_Town.Geom("Wall01")->GetMesh(0)->GetMaterial(), receivers[2]->GetMesh(0)->GetMaterial());
    EXPECT_TRUE(m_pApp->m_ShadowCasters.empty()) << "no unit controller";

    // The units cast: made visible, drawn with the shadow material and their own put back.
    GeomObject* pBody = m_pUnitScene->GetGeomObject("Walker_body");
    Material* pOwn = pBody->GetMesh(0)->GetMaterial();
    pBody->SetVisible(false, true);
    m_pApp->AddShadowCasters(*m_pManager);
    ASSERT_EQ(3u, m_pApp->m_ShadowCasters.size());
    EXPECT_EQ("Unit_man01", m_pApp->m_ShadowCasters[1].first->GetName());
    EXPECT_EQ(pBody, m_pApp->m_ShadowCasters[1].second);
    EXPECT_TRUE(pBody->IsVisible());
    EXPECT_TRUE(m_pUnitScene->GetGeomObject("Walker_head")->IsVisible());

    m_Town.GetDevice().ClearCalls();
    m_pApp->UpdateProjectionShadows();
    EXPECT_EQ(pOwn, pBody->GetMesh(0)->GetMaterial());
    EXPECT_FALSE(pBody->IsAmbientEnabled()) << "the unit had no ambient colour of its own";
    EXPECT_GE(m_Town.GetDevice().Count("DrawIndexedPrimitive"), 3u + 3u) << "casters and receivers";
    EXPECT_NE(nullptr, m_pApp->m_pProjectionShadows->GetTexture());
}

TEST_F(ShadowsTest, ProjectionShadowsStayOffWithoutATarget)
{
    m_Town.GetDevice().Fail("CreateTexture", E_OUTOFMEMORY);
    m_pApp->m_bFullQuality = true;
    m_pApp->InitProjectionShadows();
    EXPECT_FALSE(m_pApp->m_bProjectionShadowsReady);
    EXPECT_EQ(nullptr, m_pApp->m_pShadowMaterial);
    EXPECT_EQ(nullptr, m_pApp->m_pProjectionShadows);
    // The second try is at half the size.
    EXPECT_EQ(2u, m_Town.GetDevice().Count("CreateTexture"));
    m_pApp->UpdateProjectionShadows();
}

TEST_F(ShadowsTest, ProjectedShadowOfAUnitDarkensTheStreetUnderIt)
{
    // The walker made 40 times larger, standing on the second street; the view from straight
    // above the street, over a frame of 0x404040 grey.
    D3DXMATRIX scaling, translation, matrix;
    D3DXMatrixScaling(&scaling, 40, 40, 40);
    D3DXMatrixTranslation(&translation, 0, 50, 0);
    D3DXMatrixMultiply(&matrix, &scaling, &translation);
    m_pUnitScene->GetObject("Walker", Scene::OBJECT_ANY)->SetLocalMatrix(matrix);
    m_pUnitScene->GetRoot()->UpdateHierarchy();
    m_Town.GetScene().SetCurrentCamera(m_Town.GetScene().GetCamera("Camera2_10"));
    m_Town.m_Storage.m_Files["ShadowedObjects.txt"] = "Street02\n";
    // The projector sees 250 units across the ground: the walker's silhouette and the drivers'.
    *m_pApp->GetTuning().GetValue("Shadow.CameraFov") = 0.05f;
    m_pApp->InitProjectionShadows();
    m_pApp->AddShadowCasters(*m_pManager);
    ASSERT_TRUE(m_pApp->m_pProjectionShadows && m_pApp->m_pProjectionShadows->IsEnabled());

    CTestPicture picture(m_Town.m_pReal, 128, 128, 0x404040);
    m_Town.GetScene().GetCamera("Camera2_10")->SetupView(nullptr);
    m_pApp->UpdateProjectionShadows();
    picture.SavePng("ProjectedUnitShadow.png");
    // Under the walker the street takes the shadow colour; along the street away from it the
    // target's neutral grey leaves the frame (almost) as it was.
    // The shadow colour (0.2, 0.3, 0.32) doubled into the frame.
    const DWORD under = picture.Pixel(64, 65);
    EXPECT_NEAR(0x1A, int((under >> 16) & 0xFF), 3) << std::hex << under;
    EXPECT_NEAR(0x26, int((under >> 8) & 0xFF), 3) << std::hex << under;
    EXPECT_NEAR(0x2A, int(under & 0xFF), 3) << std::hex << under;
    const DWORD along = picture.Pixel(40, 65);
    EXPECT_NEAR(0x40, int(along & 0xFF), 3) << std::hex << along;
    EXPECT_EQ(0x404040u, picture.Pixel(64, 100)) << "off the street";
    const ImageDifference difference =
        CompareWithGolden(m_Town.m_pReal, picture.Finish(), TestDataPath("ProjectedUnitShadow.png"), 4);
    EXPECT_TRUE(difference.bGoldenRead && difference.bSameSize);
    EXPECT_LE(difference.nDifferingPixels, 128u * 128u / 100) << "largest " << difference.nLargestDifference;
}
