// The player's flock, finishing materials, shared ambient colour and late alpha pass over a small
// scene of its own: a gull template with a wing beat, stone, wood and other materials, a walker.
#include "DebugClockEnvironment.h"
#include "TestBitmap.h"
#include "TestLog.h"
#include "TestScene.h"
#include "VeskarondApp.h"

#include <Engine/Environment/Boids.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Utils/Timer.h>
#include <Engine/Utils/TuningControl.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace TestScene;

namespace
{
// Registered while the program's statics are set up, so before main runs the tests. GoogleTest
// takes the object over and deletes it, so nothing here frees it; the constant only gives the call
// a place at namespace scope.
const ::testing::Environment* const s_pClocks = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Every kind shares one grey picture, as the tests ask which maps are present and not what they
// show. "Light" reads texture coordinate set 1 and the other kinds set 0, so {"Diffuse", "Light"}
// gives two maps on sets 0 and 1.
MaterialDesc WithMaps(const std::string& name, const std::vector<std::string>& kinds)
{
    MaterialDesc material = PlainMaterial(name, {0.8f, 0.7f, 0.6f, 1}, {0.4f, 0.3f, 0.2f, 1});
    for (const std::string& kind : kinds)
        material.maps.push_back(TextureMapDesc(kind, "Grey.bmp", 2, 2, kind == "Light" ? 1 : 0));
    return material;
}

// The map lists are the data of the upgrade test. Stone and wood, the latter with an extra Alpha
// map, are expected to be upgraded. "Shiny" has all the stone's maps plus Environment and
// "Plaster" lacks Bump and EnvAlpha, so both must stay as they are. Changing a list here changes
// what that test proves.
Pack HarbourPack()
{
    Pack pack;
    pack.AddTextureImage("Grey.bmp", SolidBmp(2, 0x808080));
    pack.AddMaterial(WithMaps("Bump_Stone_Quay", {"Diffuse", "Bump", "Light", "EnvAlpha"}));
    pack.AddMaterial(WithMaps("Bump_Wood_Pier", {"Diffuse", "Alpha", "Bump", "Light", "EnvAlpha"}));
    pack.AddMaterial(WithMaps("Shiny", {"Diffuse", "Bump", "Environment", "Light", "EnvAlpha"}));
    pack.AddMaterial(WithMaps("Plaster", {"Diffuse", "Light"}));
    pack.AddMaterial(WithMaps("Gull", {"DiffuseAlpha"}));
    pack.AddGeomObject(Box("Quay01", "", 0, 0, 0, 10, 10, 1, {"Bump_Stone_Quay"}), nullptr);
    // A second user of the stone material: it is upgraded once.
    pack.AddGeomObject(Box("Quay02", "", 20, 0, 0, 10, 10, 1, {"Bump_Stone_Quay"}), nullptr);
    // The wood comes first in the list, because the swap is later looked for on this object's mesh
    // 0.
    pack.AddGeomObject(Box("Pier01", "", 40, 0, 0, 10, 10, 1, {"Bump_Wood_Pier", "Plaster"}, 2), nullptr);
    pack.AddGeomObject(Box("Shop01", "", 60, 0, 0, 10, 10, 1, {"Shiny"}), nullptr);
    // The gull template: two mesh frames a second apart, and a wing below it.
    GeomObjectDesc gull(ObjectDesc("Seagull01", "", Translation(0, 0, 50)));
    // The times are in milliseconds: the last frame at 1000 gives the copies' animation end of
    // 1000 that the flock test reads back.
    gull.meshFrames.push_back({0, {Cube("Gull")}});
    gull.meshFrames.push_back({1000, {Cube("Gull")}});
    pack.AddGeomObject(gull, nullptr);
    // A child of the template, with it as the parent's name, so the tests can see that hiding,
    // copying and colouring the gull reach its children as well.
    pack.AddGeomObject(Box("Seagull01_Wing", "Seagull01", 0, 0, 0, 1, 1, 1, {"Gull"}), nullptr);
    pack.AddGeomObject(Box("Unit_walk01", "", 0, 10, 0, 1, 1, 2, {"Plaster"}), nullptr);
    return pack;
}

class CTestApp : public CVeskarondApp
{
public:
    CTestApp() : CVeskarondApp("") {}
};

// The members' order matters: m_App is declared after m_Loaded and so destroyed before it, which
// lets the flock go while the scene objects its birds refer to still exist.
class VeskarondAppEnvironmentTest : public ::testing::Test
{
protected:
    VeskarondAppEnvironmentTest() : m_Loaded(HarbourPack())
    {
        // The tests compare with values of the shipped control file, so it has to be loaded before
        // a flock, a colour or a material reads its tuning.
        EXPECT_TRUE(m_App.GetTuning().LoadControlFileResource());
        m_App.SetMainSceneForTest(&m_Loaded.GetScene());
        m_App.SetDeviceForTest(m_Loaded.m_pDevice.get());
        GetGlobalTimer()->SetSpeed(0.01f);
    }
    ~VeskarondAppEnvironmentTest() override
    {
        // The scene belongs to the fixture; the flock goes with the application.
        m_App.SetMainSceneForTest(nullptr);
        m_App.SetDeviceForTest(nullptr);
    }

    // The value is written first and announced second, so that a listener which reads the tuning
    // finds the new number. Writing through GetValue alone changes the number but tells nobody,
    // which is enough for values set before the Init call that reads them.
    void SetTuning(const std::string& name, float value)
    {
        *m_App.GetTuning().GetValue(name) = value;
        m_App.GetTuning().NotifyValueChanged(value, name);
    }

    CLoadedScene m_Loaded;
    CTestApp m_App;
};
}

TEST_F(VeskarondAppEnvironmentTest, BirdCountFollowsTheQuality)
{
    // Indexed by the quality: none at 0, otherwise twice the quality plus 2, so quality 3 gives 8
    // birds.
    const int expected[5] = {0, 4, 6, 8, 10};
    for (int quality = 0; quality < 5; ++quality)
    {
        // A scene of its own for each quality, because InitBoids hides the template and adds named
        // copies; in a shared scene the second pass would start from the first one's leftovers.
        CLoadedScene loaded(HarbourPack());
        m_App.SetMainSceneForTest(&loaded.GetScene());
        m_App.m_GraphicsQuality = quality;
        m_App.InitBoids();
        // Quality 0 still makes a flock object, just one without birds, so the count below can be
        // asked for at every quality.
        ASSERT_NE(nullptr, m_App.m_pBoids);
        EXPECT_EQ(size_t(expected[quality]), m_App.m_pBoids->GetNumBoids()) << quality;
        EXPECT_FALSE(loaded.Geom("Seagull01")->IsVisible()) << "the template is hidden, also without birds";
        EXPECT_FALSE(loaded.Geom("Seagull01_Wing")->IsVisible());
        // The flock goes before the scene of this pass does, as its birds point to objects in that
        // scene. The null keeps the application from holding a deleted flock.
        delete m_App.m_pBoids;
        m_App.m_pBoids = nullptr;
    }
    // The last pass's scene is gone by now; the application must not be left pointing to it.
    m_App.SetMainSceneForTest(&m_Loaded.GetScene());
}

TEST_F(VeskarondAppEnvironmentTest, BirdsAreNamedCopiesWithTheirOwnWingBeat)
{
    m_App.m_GraphicsQuality = 4;
    // A fixed seed repeats the C library's random sequence, so whatever the flock draws from it is
    // the same in each run.
    std::srand(5);
    m_App.InitBoids();
    Boids& flock = *m_App.m_pBoids;
    ASSERT_EQ(10u, flock.GetNumBoids());
    Scene& scene = m_Loaded.GetScene();
    for (int i = 0; i < 10; ++i)
    {
        char name[64];
        // Copies are numbered from 02, after the template's own 01: bird 0 is "Seagull01Seagull02"
        // and bird 9 is "Seagull01Seagull11".
        std::snprintf(name, sizeof(name), "Seagull01Seagull%02d", i + 2);
        GeomObject* pCopy = scene.GetGeomObject(name);
        ASSERT_NE(nullptr, pCopy) << name;
        EXPECT_EQ(pCopy, flock.GetBoid(size_t(i))->GetReferenceObject());
        EXPECT_EQ(pCopy, flock.GetBoid(size_t(i))->GetMovedObject());
        EXPECT_TRUE(pCopy->IsVisible());
        EXPECT_TRUE(pCopy->IsMeshAnimationRunning());
        EXPECT_EQ(1000u, pCopy->GetMeshAnimationEnd()) << "30 frames of 1/30 s";
        // The speed is drawn per bird, so the test checks a range around 2 and not one number.
        const float speed = static_cast<float>(pCopy->GetMeshAnimationState().m_Clock.GetSpeed());
        EXPECT_GE(speed, 1.8f) << name;
        EXPECT_LE(speed, 2.2f) << name;
        // The first 16 characters are "Seagull01" (9) and "Seagull" (7), which leaves the number:
        // "Seagull01Seagull02" gives "02" and the material "GullSeagull02". Each bird thus has a
        // material copy of its own name.
        EXPECT_EQ("GullSeagull" + std::string(name).substr(16), pCopy->GetMesh(0)->GetMaterial()->GetName());
        // Skipping 9 characters drops "Seagull01" and leaves the copy's suffix, so the first
        // bird's wing is "Seagull01_WingSeagull02".
        EXPECT_NE(nullptr, scene.GetGeomObject(std::string("Seagull01_Wing") + (name + 9))) << "children copied";
        const D3DXVECTOR3& heading = flock.GetBoid(size_t(i))->GetDirection();
        EXPECT_NEAR(1, D3DXVec3Length(&heading), 1e-5f);
        EXPECT_GT(heading.z, 0) << "a little upward";
    }
    // The shipped tuning reached every bird, with the noise on.
    const Boid& bird = *flock.GetBoid(0);
    // These numbers are the shipped control file's, not the code's: a new tuning of the birds has
    // to be followed here and in the radius check of the next flock test.
    EXPECT_FLOAT_EQ(60, bird.GetSpeed());
    EXPECT_FLOAT_EQ(5, bird.GetCollisionFactor());
    EXPECT_FLOAT_EQ(90, bird.GetCollisionCheckRadius());
    EXPECT_FLOAT_EQ(0.01f, bird.GetScale());
    EXPECT_TRUE(bird.IsNoiseEnabled());
    EXPECT_EQ(D3DXVECTOR3(3, 3, 3), bird.GetNoiseScale());
    EXPECT_EQ(D3DXVECTOR3(40, 940, 240), flock.GetAreaPosition());
    EXPECT_TRUE(flock.GetUsageSmoothedUpdate());
    EXPECT_EQ(5, flock.GetMaxUpdates());
    EXPECT_FALSE(flock.IsMeasureNext()) << "the set-up's first update measured";
}

TEST_F(VeskarondAppEnvironmentTest, WingSpeedsCollapseWhenTheMaximumIsBelowTheMinimum)
{
    *m_App.GetTuning().GetValue("Boids.WingWaveSpeed.Min") = 3;
    *m_App.GetTuning().GetValue("Boids.WingWaveSpeed.Max") = 1;
    // With a minimum of 3 above a maximum of 1, the range shrinks to a sliver at the minimum:
    // speeds lie between 3 and 3.01. The 1e-6 below leaves room for rounding.
    m_App.m_GraphicsQuality = 1;
    m_App.InitBoids();
    for (size_t i = 0; i < m_App.m_pBoids->GetNumBoids(); ++i)
    {
        GeomObject* pCopy = m_App.m_pBoids->GetBoid(i)->GetReferenceObject();
        const double speed = pCopy->GetMeshAnimationState().m_Clock.GetSpeed();
        EXPECT_GE(speed, 3.0 - 1e-6);
        EXPECT_LE(speed, 3.01 + 1e-6);
    }
}

TEST_F(VeskarondAppEnvironmentTest, BoidsBranchChangesAreReappliedAndMeasuredAgain)
{
    m_App.m_GraphicsQuality = 2;
    m_App.InitBoids();
    Boids& flock = *m_App.m_pBoids;
    ASSERT_FALSE(flock.IsMeasureNext());
    SetTuning("Boids.SetToAll.Speed", 25);
    SetTuning("Boids.MaxUpdates", -2);
    // The call names the speed alone, yet the checks after it also cover MaxUpdates and the
    // request for a new measurement, since a change in the branch applies the branch as a whole.
    m_App.OnTuningChange("Boids.SetToAll.Speed", 25);
    for (size_t i = 0; i < flock.GetNumBoids(); ++i)
        EXPECT_FLOAT_EQ(25, flock.GetBoid(i)->GetSpeed());
    EXPECT_EQ(1, flock.GetMaxUpdates()) << "below 1 acts as 1";
    EXPECT_TRUE(flock.IsMeasureNext());

    // Every frame pushes the collision radius again, and moves the birds.
    flock.GetBoid(0)->SetCollisionCheckRadius(1);
    // A copy and not a reference, as the update moves the bird and the comparison at the end needs
    // the old place.
    const D3DXVECTOR3 before = flock.GetBoid(0)->GetPosition();
    m_App.UpdateBoids();
    // The radius of 1 set by hand lasts until the next update, which brings back the tuning's 90.
    // The same update does the pending measurement and so clears its flag.
    EXPECT_FLOAT_EQ(90, flock.GetBoid(0)->GetCollisionCheckRadius());
    EXPECT_FALSE(flock.IsMeasureNext());
    EXPECT_NE(before, flock.GetBoid(0)->GetPosition());
}

TEST_F(VeskarondAppEnvironmentTest, OnlyTheTwoMapSetsAreUpgraded)
{
    // Starts before InitMaterials, so that the check near the end covers the upgrade's messages
    // too.
    CLogWatch log;
    m_App.InitMaterials();
    Scene& scene = m_Loaded.GetScene();
    Material* pStone = scene.GetMaterial("Bump_Stone_Quay");
    Material* pWood = scene.GetMaterial("Bump_Wood_Pier");
    for (Material* pMaterial : {pStone, pWood})
    {
        EXPECT_TRUE(pMaterial->IsMapPresent(MaterialEffect::MAP_SPECULAR)) << pMaterial->GetName();
        // The name pattern limits the choice of an effect to the player's own ones; the simple
        // copies checked below have ".*", which matches any name.
        EXPECT_EQ("Veskarond_.*", pMaterial->GetEffectNameTemplate()) << pMaterial->GetName();
    }
    for (const char* name : {"Shiny", "Plaster"})
    {
        EXPECT_FALSE(scene.GetMaterial(name)->IsMapPresent(MaterialEffect::MAP_SPECULAR)) << name;
        EXPECT_NE("Veskarond_.*", scene.GetMaterial(name)->GetEffectNameTemplate()) << name;
    }
    // One swap per upgraded material, on its first mesh; the simple copy without the specular,
    // environment-alpha and bump maps.
    ASSERT_EQ(2u, m_App.m_WaterPassMaterials.size());
    const WaterPassMaterialSwap& first = m_App.m_WaterPassMaterials.front();
    EXPECT_EQ(pWood, first.pFull) << "ascending name order: Pier01 before Quay01";
    EXPECT_EQ(m_Loaded.Geom("Pier01")->GetMesh(0), first.pMesh);
    EXPECT_EQ("Bump_Wood_Pier_simple", first.pSimple->GetName());
    // Only two swaps exist although three objects use upgraded materials: Quay02 shares the stone
    // with Quay01, and the swap sits on the first mesh found in name order.
    const WaterPassMaterialSwap& second = m_App.m_WaterPassMaterials.back();
    EXPECT_EQ(m_Loaded.Geom("Quay01")->GetMesh(0), second.pMesh);
    for (const WaterPassMaterialSwap& swap : m_App.m_WaterPassMaterials)
    {
        EXPECT_FALSE(swap.pSimple->IsMapPresent(MaterialEffect::MAP_SPECULAR));
        EXPECT_FALSE(swap.pSimple->IsMapPresent(MaterialEffect::MAP_ENVIRONMENT_ALPHA));
        EXPECT_FALSE(swap.pSimple->IsMapPresent(MaterialEffect::MAP_BUMP));
        EXPECT_TRUE(swap.pSimple->IsMapPresent(MaterialEffect::MAP_DIFFUSE));
        EXPECT_EQ(".*", swap.pSimple->GetEffectNameTemplate());
    }
    // Without an effect library the upgraded materials have no technique: the Fresnel power has
    // nothing to reach, and nothing is reported for it.
    SetTuning("Bump.FresnelPower", 5);
    EXPECT_FALSE(log.Has("FresnelPower"));
    // Called while the scene and the device are still set; the fixture's destructor takes both
    // away before the application itself goes.
    m_App.DeleteAppResources();
}

TEST_F(VeskarondAppEnvironmentTest, GullsShareTheUnitsAmbientColour)
{
    m_App.m_GraphicsQuality = 1;
    m_App.InitBoids();
    // The birds are made first, so that the copies are in the scene when the ambient colour is
    // bound to its objects.
    m_App.InitUnitAmbient();
    Scene& scene = m_Loaded.GetScene();
    GeomObject* pCopy = scene.GetGeomObject("Seagull01Seagull02");
    ASSERT_NE(nullptr, pCopy);
    for (GeomObject* pObject : {pCopy, scene.GetGeomObject("Seagull01"), scene.GetGeomObject("Seagull01_Wing")})
    {
        EXPECT_TRUE(pObject->IsAmbientEnabled()) << pObject->GetName();
        // The shipped colour, packed to 8 bits a channel with rounding: 0.4 becomes 102 and 0.39
        // becomes 99. Both sides go through the same conversion, so they can be compared exactly.
        EXPECT_EQ(D3DCOLOR(D3DXCOLOR(0.3f, 0.4f, 0.39f, 1)), pObject->GetAmbientColour()) << pObject->GetName();
    }
    // No unit scene: the units' binding makes nothing, also in the main scene.
    EXPECT_FALSE(scene.GetGeomObject("Unit_walk01")->IsAmbientEnabled());
    // Changes one channel after the binding: red and blue keep their values, and the bird follows
    // without a second InitUnitAmbient.
    SetTuning("Ambient.Units.g", 1.0f);
    EXPECT_EQ(D3DCOLOR(D3DXCOLOR(0.3f, 1.0f, 0.39f, 1)), pCopy->GetAmbientColour());
    EXPECT_FALSE(scene.GetGeomObject("Quay01")->IsAmbientEnabled());
}

TEST_F(VeskarondAppEnvironmentTest, BirdsLeaveTheSceneAndAreDrawnLastBlended)
{
    // Without a flock the pass does nothing.
    m_Loaded.GetDevice().ClearCalls();
    // This early call must not count as the one that builds the list: the flock made below still
    // has to be collected.
    m_App.RenderLateAlphaObjects();
    EXPECT_TRUE(m_Loaded.GetDevice().m_Calls.empty());

    m_App.m_GraphicsQuality = 1;
    m_App.InitBoids();
    // Wherever the flock put them, the birds count as in view.
    for (size_t i = 0; i < m_App.m_pBoids->GetNumBoids(); ++i)
        m_App.m_pBoids->GetBoid(i)->GetReferenceObject()->GetMesh(0)->SetFrustumTest(false);
    m_Loaded.GetDevice().ClearCalls();
    CDeviceStateManager& states = CDeviceStateManager::Instance();
    // The pass changes blend states, and an equal save level before and after shows that each save
    // it made was matched by a restore.
    const unsigned level = states.GetSaveLevel();
    m_App.RenderLateAlphaObjects();
    EXPECT_EQ(level, states.GetSaveLevel());
    ASSERT_EQ(4u, m_App.m_LateAlphaObjects.size());
    Scene& scene = m_Loaded.GetScene();
    for (GeomObject* pBird : m_App.m_LateAlphaObjects)
    {
        // Once out of the scene, the birds are no longer drawn by the scene's own rendering, which
        // leaves them to this pass. The flag below keeps a mesh from setting its own material over
        // the pass's blending.
        EXPECT_EQ(nullptr, scene.GetGeomObject(pBird->GetName())) << "out of the scene";
        EXPECT_FALSE(pBird->GetMesh(0)->m_bUseMaterial);
    }
    EXPECT_EQ(m_App.m_LateAlphaObjects[0]->GetMesh(0)->GetMaterial(), m_App.m_pLateAlphaMaterial);
    const std::vector<std::string> calls = m_Loaded.GetDevice().m_Calls;
    // Gives the position of the first such call, or the number of calls when there is none, so
    // "less than the size" means that the call was made.
    auto at = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const std::string blend = FormatCall("SetRenderState(%d, 0x%lx)", int(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    const std::string source = FormatCall("SetRenderState(%d, 0x%lx)", int(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    const std::string dest =
        FormatCall("SetRenderState(%d, 0x%lx)", int(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_LT(at(blend), ptrdiff_t(calls.size()));
    EXPECT_LT(at(source), ptrdiff_t(calls.size()));
    EXPECT_LT(at(dest), ptrdiff_t(calls.size()));
    // Every bird's mesh after the blend states, whatever its template's material says.
    size_t draws = 0;
    // Counts from the destination blend onwards, so a bird drawn before that state would be missed
    // and the sum would fall short of 4. The 21 characters are the length of
    // "DrawIndexedPrimitive(".
    for (size_t i = size_t(at(dest)); i < calls.size(); ++i)
        draws += calls[i].compare(0, 21, "DrawIndexedPrimitive(") == 0;
    EXPECT_EQ(4u, draws);

    // The next frame only draws: the list is built once.
    m_App.RenderLateAlphaObjects();
    EXPECT_EQ(4u, m_App.m_LateAlphaObjects.size());
}
