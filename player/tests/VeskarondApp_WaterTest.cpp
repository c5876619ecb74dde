// The scene application's water set-up on the water tests' small harbour: what each level leaves
// in the scene and hands the water, the program's own object lists, the glow, the material swaps
// around the passes, and a missing sea.
#include "GraphicsClockEnvironment.h"
#include "VeskarondApp.h"
#include "WaterFixture.h"

#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/FarObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/RenderQueue.h>
#include <Engine/Utils/SystemUtils.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace WaterFixture;

namespace
{
const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CGraphicsClockEnvironment);

// The harbour with a glow and a sky object, and lists naming its objects: under the water the
// two floors and the yellow box, above it the red box and the bump-mapped rock, a line that is no
// pattern, and a line that matches nothing.
Pack WaterHarbourPack()
{
    Pack pack = HarbourPack();
    GeomObjectDesc glow(ObjectDesc("Glow01", "", Translation(0, 80, 20)));
    glow.AddStaticMesh(Square("Sand", 10, 0));
    pack.AddGeomObject(glow, nullptr);
    GeomObjectDesc sky(ObjectDesc("Sky01", "", Identity()));
    sky.AddStaticMesh(Square("Sea", 400, 50));
    pack.AddGeomObject(sky, nullptr);
    return pack;
}

class CWaterApp : public CVeskarondApp
{
public:
    explicit CWaterApp(int level, bool withOcean = true) : CVeskarondApp("")
    {
        GetGlobalTimer()->SetTime(0);
        m_Storage.m_Files["Harbour.sss"] = WaterHarbourPack().Serialize();
        m_Storage.m_Files["UnderwaterObjects.txt"] = "Bottom0[23]\r\nBelow01\r\nNoSuchObject";
        m_Storage.m_Files["AbovewaterObjects.txt"] = "Above01\nRock01\n(unclosed\nAbove01";
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pd3dDevice = Device();
        LoadShippedTuning(m_Tuning);
        m_pMainScene = new Scene(m_pd3dDevice);
        m_bLoaded = m_pMainScene->Load("Harbour.sss", nullptr);
        if (Camera* pCamera = m_pMainScene->GetCamera("Camera01"))
            m_pMainScene->SetCurrentCamera(pCamera);
        m_pMainScene->GetRoot()->UpdateHierarchy();
        if (!withOcean)
        {
            GeomObject* pOcean = m_pMainScene->GetGeomObject("Ocean01");
            m_pMainScene->RemoveObject(pOcean);
            delete pOcean;
        }
        // The sky box's part: one far object drawn by the main queue, as the sky-box set-up makes it.
        if (GeomObject* pSky = m_pMainScene->GetGeomObject("Sky01"))
        {
            m_pMainScene->RemoveObject(pSky);
            m_pSkyObject = pSky;
            m_FarObjects.push_back(std::make_shared<FarObject>(pSky));
            m_pMainScene->GetRenderQueue().Add(m_FarObjects.back().get());
        }
        m_WaterLevel = level;
    }
    ~CWaterApp() override
    {
        DeleteAppResources();
        m_FarObjects.clear();
        delete m_pSkyObject;
        delete m_pMainScene;
        m_pMainScene = nullptr;
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        m_pd3dDevice = nullptr;
    }
    bool HasObject(const std::string& name) const { return m_pMainScene->GetGeomObject(name) != nullptr; }
    bool InReflectionQueue(RenderQueueObject* pObject)
    {
        const std::vector<RenderQueueObjectPart*>& queue = m_Water.GetReflectionQueue();
        return std::find(queue.begin(), queue.end(), pObject->GetPart(0)) != queue.end();
    }
    std::vector<std::string> Names(const std::vector<ShallowWater::CloneRecord>& records) const
    {
        std::vector<std::string> names;
        for (const ShallowWater::CloneRecord& record : records)
            names.push_back(record.m_pObject->GetName());
        return names;
    }
    // One frame's water as the frame step runs it around the scene.
    void DrawFrame(CFramePicture& picture)
    {
        RenderWaterTextures();
        m_pMainScene->Render();
        RenderWaterSurface();
        picture.Finish();
    }

    CMemoryStorage m_Storage;
    bool m_bLoaded = false;
    GeomObject* m_pSkyObject = nullptr;
};

// Both lists as the program carries them, line by line.
const char* const UNDERWATER[] = {"Bottom02",        "Bottom03",  "Main_Island02", "Continent_near02",
                                  "Continent_far02", "Stmaria01", "Nina01",        "Pinta01",
                                  "Ship02Wall_brick04", "Post01", "Wall_brick05",  "Socle02"};
const char* const ABOVEWATER[] = {"Stmaria01",          "Pinta01",        "Nina01",         "Main_Island01",
                                  "Main_Island02",      "Continent_near01", "Continent_near02", "Continent_far01",
                                  "Ship02Wall_brick05", "Wall_brick04",   "Socle03",        "Wall_brick01",
                                  "Socle02",            "Buildings_stucco02", "Roof_slate02", "Buildings_wood_painted01",
                                  "Roof_slate02",       "Buildings_stucco03"};

// The glow's own render states, as its draw sets them: additive, without fog.
void ExpectDrawnAdditivelyWithoutFog(GeomObject& glow, const std::string& label)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    cache.SetRenderState(D3DRS_FOGENABLE, TRUE);
    glow.SetRenderStates();
    EXPECT_EQ(static_cast<DWORD>(FALSE), cache.GetRenderState(D3DRS_FOGENABLE)) << label;
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCALPHA), cache.GetRenderState(D3DRS_SRCBLEND)) << label;
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), cache.GetRenderState(D3DRS_DESTBLEND)) << label;
    cache.PopStates();
}
}    // namespace

class VeskarondAppWaterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(nullptr, Device()); }
};

TEST_F(VeskarondAppWaterTest, TheProgramCarriesBothObjectLists)
{
    std::vector<std::string> under, above;
    ReadStringList("UnderwaterObjects.txt", under);
    ReadStringList("AbovewaterObjects.txt", above);
    EXPECT_EQ(std::vector<std::string>(std::begin(UNDERWATER), std::end(UNDERWATER)), under);
    EXPECT_EQ(std::vector<std::string>(std::begin(ABOVEWATER), std::end(ABOVEWATER)), above);
}

TEST_F(VeskarondAppWaterTest, LevelZeroKeepsASimpleCopyAndReadsNothing)
{
    CLogWatch log;
    CWaterApp app(0);
    ASSERT_TRUE(app.m_bLoaded) << log.Text();
    app.InitWater();
    EXPECT_FALSE(app.HasObject("Ocean01"));
    EXPECT_FALSE(app.HasObject("Bottom03"));
    ASSERT_TRUE(app.HasObject("Ocean01_simple"));
    GeomObject* pSimple = app.GetMainScene()->GetGeomObject("Ocean01_simple");
    EXPECT_TRUE(pSimple->GetMesh(0)->m_bTransparent);
    EXPECT_EQ(pSimple, app.m_Water.GetSimpleWaterObject());
    EXPECT_EQ(0, app.m_Water.GetMode());
    EXPECT_EQ(nullptr, app.m_pEnvironmentTexture);
    EXPECT_EQ(nullptr, app.m_pBumpTexture);
    EXPECT_TRUE(app.m_Water.GetUnderwaterClones().empty());
    EXPECT_TRUE(app.m_Water.GetReflectionQueue().empty());
    EXPECT_FALSE(log.Has("Failed to open strings file")) << "no list is read at level 0";
    EXPECT_TRUE(app.HasObject("Glow01")) << "the glow is the water's only from level 1";
    // Among the scene's parts it is still drawn additively without fog.
    ExpectDrawnAdditivelyWithoutFog(*app.GetMainScene()->GetGeomObject("Glow01"), "level 0");
    // The simple water's map scrolls the mixer's texture.
    ASSERT_NE(nullptr, app.m_Water.GetMixerTexture());
    EXPECT_EQ(app.m_Water.GetMixerTexture()->GetTexture(), app.m_Water.GetSimpleDiffuseMap()->GetFrames().front());
}

TEST_F(VeskarondAppWaterTest, LevelsOneAndTwoHandTheWaterTheirLists)
{
    for (int level : {1, 2})
    {
        CLogWatch log;
        CWaterApp app(level);
        ASSERT_TRUE(app.m_bLoaded) << log.Text();
        app.InitWater();
        const std::string label = "level " + std::to_string(level);
        EXPECT_FALSE(app.HasObject("Ocean01")) << label;
        EXPECT_FALSE(app.HasObject("Ocean01_simple")) << label;
        EXPECT_TRUE(app.HasObject("Bottom03")) << label;
        EXPECT_EQ(level, app.m_Water.GetMode()) << label;
        ASSERT_NE(nullptr, app.m_Water.GetWaterObject()) << label;
        EXPECT_EQ("Ocean01", app.m_Water.GetWaterObject()->GetName());
        EXPECT_EQ(nullptr, app.m_Water.GetSimpleWaterObject());
        // The program's textures, loaded through the storage.
        EXPECT_NE(nullptr, app.m_pEnvironmentTexture) << label;
        EXPECT_NE(nullptr, app.m_pBumpTexture) << label;

        // Under the water, in line order and by name within a line; the line that matches nothing adds nothing.
        EXPECT_EQ((std::vector<std::string>{"Bottom02", "Bottom03", "Below01"}), app.Names(app.m_Water.GetUnderwaterClones()));
        const std::vector<GeomObject*>& depth = app.m_Water.GetPond().GetDepthObjects();
        ASSERT_EQ(3u, depth.size());
        EXPECT_EQ("Below01", depth[2]->GetName());
        // Above it: a line twice is added twice; the bad line is logged and skipped; only the
        // rock's bump material needs a pass copy.
        if (level == 1)    // (a bad pattern is logged once per process)
            EXPECT_TRUE(log.Has("invalid regular expression \"(unclosed\"")) << log.Text();
        EXPECT_EQ((std::vector<std::string>{"Rock01"}), app.Names(app.m_Water.GetAboveWaterClones()));
        GeomObject* pAbove = app.GetMainScene()->GetGeomObject("Above01");
        EXPECT_TRUE(app.InReflectionQueue(pAbove)) << "a box without pass copies is still mirrored";
        EXPECT_EQ(2, std::count(app.m_Water.GetReflectionQueue().begin(), app.m_Water.GetReflectionQueue().end(),
                                pAbove->GetPart(0)));
        // "SpecularOccluders.txt" is not carried: logged, and an empty list.
        EXPECT_TRUE(log.Has("Error: Failed to open strings file name \"SpecularOccluders.txt\".\n"));
        EXPECT_TRUE(app.m_Water.GetSpecularOccluders().empty());

        // The sky is mirrored, with the reflection's fog; the glow is a far object, out of the
        // scene, additive without fog, drawn by the main queue but not mirrored.
        EXPECT_TRUE(app.InReflectionQueue(app.m_FarObjects.front().get()));
        EXPECT_TRUE(app.m_Water.HasReflectionFog());
        EXPECT_FALSE(app.HasObject("Glow01"));
        ASSERT_EQ(2u, app.m_FarObjects.size());
        FarObject* pGlow = app.m_FarObjects.back().get();
        EXPECT_EQ(pGlow, app.m_Water.GetGlowObject());
        EXPECT_EQ("Glow01", pGlow->GetObject()->GetName());
        EXPECT_FALSE(app.InReflectionQueue(pGlow));
        ExpectDrawnAdditivelyWithoutFog(*pGlow->GetObject(), label);
    }
}

TEST_F(VeskarondAppWaterTest, PassesDrawWithTheCheaperMaterialsAndGiveTheFullOnesBack)
{
    CWaterApp app(1);
    ASSERT_TRUE(app.m_bLoaded);
    app.InitWater();
    // A cheaper copy of the red box's material, with an alpha map: the swap sets the alpha flag
    // from the material it gives.
    GeomObject* pAbove = app.GetMainScene()->GetGeomObject("Above01");
    Mesh* pMesh = pAbove->GetMesh(0);
    Material* pFull = pMesh->GetMaterial();
    std::unique_ptr<Material> pSimple(new Material(*pFull, pFull->GetName() + "_simple"));
    pSimple->SetMapPresent(MaterialEffect::MAP_DIFFUSE_ALPHA, true);
    app.m_WaterPassMaterials.push_back({pFull, pSimple.get(), pMesh});

    // Which material the mesh has while the reflection pass draws it.
    struct CSpy : RenderQueueObject, RenderQueueObjectPart
    {
        int GetNumParts() override { return 1; }
        RenderQueueObjectPart* GetPart(int) override { return this; }
        void UpdateSortKey() override {}
        void Render() override { seen = pMesh->GetMaterial(); }
        Mesh* pMesh = nullptr;
        Material* seen = nullptr;
    } spy;
    spy.pMesh = pMesh;
    app.m_Water.AddReflectionQueueObject(&spy);

    CFramePicture picture(0xFF808080);
    app.DrawFrame(picture);
    EXPECT_EQ(pSimple.get(), spy.seen);
    EXPECT_EQ(pFull, pMesh->GetMaterial());
    EXPECT_FALSE(pMesh->IsTransparent()) << "the alpha flag follows the full material again";
    app.m_WaterPassMaterials.clear();
}

TEST_F(VeskarondAppWaterTest, WithoutTheSeaNothingIsBuiltAndTheFrameDrawsNoWater)
{
    CLogWatch log;
    CWaterApp app(2, false);
    ASSERT_TRUE(app.m_bLoaded) << log.Text();
    app.InitWater();
    EXPECT_TRUE(log.Has("Error at CVeskarondApp::InitWater no object with name Ocean01, the scene has no water\n"));
    EXPECT_EQ(0, app.m_WaterLevel);
    EXPECT_EQ(nullptr, app.m_pEnvironmentTexture);
    EXPECT_TRUE(app.m_Water.GetUnderwaterClones().empty());
    EXPECT_TRUE(app.HasObject("Bottom03") && app.HasObject("Glow01"));
    CFramePicture picture(0xFF808080);
    app.DrawFrame(picture);
    EXPECT_NE(0xDEADBEEFu, picture.Pixel(80, 60));
}
