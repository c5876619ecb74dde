/*
 * Checks box-shaped shadow volumes and the darkening of objects whose position object stands
 * inside one. ShadowPack supplies the boxes and a walker; the tests register them with AddVolume
 * and AddShadowedObject, move the walker, set the timer speed and call Update. Each Update moves a
 * record's ambient and diffuse factors towards their targets and writes the scaled base colours
 * into material copies owned by that object's meshes. The timer is global, so its speed is set
 * again before each test.
 */
#include <Engine/Environment/ShadowVolumes.h>

#include <Engine/Environment/ShadowVolume.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Utils/Timer.h>

#include "DebugClockEnvironment.h"
#include "TestLog.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestScene;

namespace
{
// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object. With these clocks the tests expect a frame time equal to the timer speed:
// SetSpeed(0.02f) makes one Update a step of 0.02 s.
const ::testing::Environment* const s_pClocks = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

Pack ShadowPack()
{
    Pack pack;
    pack.AddMaterial(PlainMaterial("Stone", {0.8f, 0.6f, 0.4f, 1}, {0.4f, 0.3f, 0.2f, 1}));
    pack.AddMaterial(PlainMaterial("Cloth", {0.1f, 0.9f, 0.1f, 1}, {0.05f, 0.45f, 0.05f, 1}));
    // x and y from -10 to 10, z from 0 to 10.
    pack.AddGeomObject(Box("Shadow_box01", "", 0, 0, 5, 20, 20, 10, {"Stone"}), nullptr);
    // A child of the first box, there to show that hiding a volume hides its children too.
    pack.AddGeomObject(Box("Shadow_box01_Lid", "Shadow_box01", 0, 0, 0.5f, 1, 1, 0.1f, {"Stone"}), nullptr);
    pack.AddGeomObject(Box("Shadow_box02", "", 100, 0, 5, 20, 20, 10, {"Stone", "Cloth"}, 2), nullptr);
    pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Shadow_box03", "", Identity())), nullptr);
    // A walker: a root dummy with a body of two meshes, a head on the body and a hat.
    pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Walker", "", Translation(50, 0, 0))), nullptr);
    pack.AddGeomObject(Box("WalkerBody", "Walker", 0, 0, 1, 1, 1, 2, {"Cloth", "Stone"}, 2), nullptr);
    pack.AddGeomObject(Box("WalkerHead", "WalkerBody", 0, 0, 2.5f, 0.5f, 0.5f, 0.5f, {"Stone"}), nullptr);
    pack.AddGeomObject(Box("WalkerHat", "Walker", 0, 0, 3, 0.5f, 0.5f, 0.2f, {"Cloth"}), nullptr);
    return pack;
}

void MoveTo(CLoadedScene& loaded, const std::string& name, float x, float y, float z)
{
    // The name must exist, as the pointer is used unchecked. The new matrix replaces the whole
    // local one, so the coordinates are a place, not an offset. The update from the root then
    // carries the move to the children's world matrices.
    Object* pObject = loaded.GetScene().GetObject(name, Scene::OBJECT_ANY);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    pObject->SetLocalMatrix(matrix);
    loaded.GetScene().GetRoot()->UpdateHierarchy();
}

class ShadowVolumesTest : public ::testing::Test
{
protected:
    ShadowVolumesTest() : m_Loaded(ShadowPack()), m_Volumes(&m_Loaded.GetScene()) {}
    void SetUp() override { GetGlobalTimer()->SetSpeed(0.01f); }

    // A record with chosen settings over the walker's body, at rest outside.
    ShadowVolumes::ShadedObject& Body(float fadeTime, float minFactor)
    {
        // The record is added once and reused by later calls, while the settings and both factors
        // are reset each time. Walker is the position object, so moving it decides whether the
        // body is in shadow.
        if (!m_Volumes.FindShadedObject("WalkerBody"))
            m_Volumes.AddShadowedObject(&m_Loaded.GetScene(), "WalkerBody", "Walker");
        ShadowVolumes::ShadedObject& body = *m_Volumes.FindShadedObject("WalkerBody");
        body.m_FadeTime = fadeTime;
        body.m_MinFactor = minFactor;
        body.m_AmbientFactor = body.m_DiffuseFactor = 1;
        return body;
    }

    CLoadedScene m_Loaded;
    ShadowVolumes m_Volumes;
};
}

TEST_F(ShadowVolumesTest, VolumesAreHiddenWorldBoxesWithInwardFaces)
{
    ASSERT_TRUE(m_Volumes.AddVolume("Shadow_box01"));
    EXPECT_FALSE(m_Loaded.Geom("Shadow_box01")->IsVisible());
    EXPECT_FALSE(m_Loaded.Geom("Shadow_box01_Lid")->IsVisible());
    ShadowVolume* pVolume = m_Volumes.FindVolume("Shadow_box01");
    ASSERT_NE(nullptr, pVolume);
    ASSERT_EQ(8u, pVolume->GetCorners().size());
    // Box centre (0, 0, 5) with size 20, 20, 10 gives the minimum corner at index 0 and the
    // maximum at index 1.
    EXPECT_EQ(D3DXVECTOR3(-10, -10, 0), pVolume->GetCorners()[0]);
    EXPECT_EQ(D3DXVECTOR3(10, 10, 10), pVolume->GetCorners()[1]);
    EXPECT_EQ(D3DXVECTOR3(-10, 10, 0), pVolume->GetCorners()[7]);

    struct Case
    {
        D3DXVECTOR3 point;
        bool inside;
    };
    // Points on a face, an edge or a corner count as inside; 0.01 beyond a face is outside.
    const Case cases[] = {
        {D3DXVECTOR3(0, 0, 5), true},   {D3DXVECTOR3(10, 0, 5), true},  {D3DXVECTOR3(-10, -10, 0), true},
        {D3DXVECTOR3(0, 10, 10), true}, {D3DXVECTOR3(10.01f, 0, 5), false}, {D3DXVECTOR3(0, -10.01f, 5), false},
        {D3DXVECTOR3(0, 0, -0.01f), false}, {D3DXVECTOR3(0, 0, 10.01f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, pVolume->IsInside(c.point)) << c.point.x << ", " << c.point.y << ", " << c.point.z;

    // The volume stays where the box was when it was built.
    MoveTo(m_Loaded, "Shadow_box01", 500, 0, 0);
    EXPECT_TRUE(pVolume->IsInside(D3DXVECTOR3(0, 0, 5)));
}

TEST_F(ShadowVolumesTest, VolumeFaultsAreLogged)
{
    CLogWatch mark;
    EXPECT_FALSE(m_Volumes.AddVolume("Shadow_box04"));
    EXPECT_TRUE(mark.Has("Error: trying to add NULL as shadow volume. Volume name: \"Shadow_box04\"\n"));

    // More than one mesh only earns a warning, so this volume is kept and is the one counted
    // below.
    EXPECT_TRUE(m_Volumes.AddVolume("Shadow_box02"));
    EXPECT_TRUE(mark.Has("Warning: Shadow volume \"Shadow_box02\" must contain one mesh, but it has 2.\n"));

    // A box without a mesh has no corners: warned and refused.
    EXPECT_FALSE(m_Volumes.AddVolume("Shadow_box03"));
    EXPECT_TRUE(mark.Has("Warning: Shadow volume \"Shadow_box03\" must contain one mesh, but it has 0.\n"));
    EXPECT_EQ(1u, m_Volumes.GetVolumes().size());
    EXPECT_EQ(nullptr, m_Volumes.FindVolume("Shadow_box03"));

    m_Volumes.AddShadowedObject(&m_Loaded.GetScene(), "Nobody", "Walker");
    EXPECT_TRUE(mark.Has("Error: trying to add NULL as shadowed object. Object name: \"Nobody\"\n"));
    m_Volumes.AddShadowedObject(&m_Loaded.GetScene(), "WalkerBody", "Nowhere");
    EXPECT_TRUE(mark.Has("Error: trying to add NULL as position object. Object name: \"Nowhere\"\n"));
    // A shaded object without meshes is skipped.
    m_Volumes.AddShadowedObject(&m_Loaded.GetScene(), "Walker", "Walker");
    EXPECT_TRUE(m_Volumes.GetShadedObjects().empty());
}

// The walk visits the body, then its child the head, then the hat; the walker has no mesh and gets
// no record, but serves as position object for all three.
TEST_F(ShadowVolumesTest, ShadedObjectsGetMaterialCopiesInDepthFirstOrder)
{
    Material* pCloth = m_Loaded.GetScene().GetMaterial("Cloth");
    m_Volumes.AddShadowedObjects(m_Loaded.GetScene().GetObject("Walker", Scene::OBJECT_ANY));
    const std::vector<ShadowVolumes::ShadedObject*>& shaded = m_Volumes.GetShadedObjects();
    ASSERT_EQ(3u, shaded.size());
    EXPECT_EQ("WalkerBody", shaded[0]->m_pObject->GetName());
    EXPECT_EQ("WalkerHead", shaded[1]->m_pObject->GetName());
    EXPECT_EQ("WalkerHat", shaded[2]->m_pObject->GetName());
    for (const ShadowVolumes::ShadedObject* pShaded : shaded)
        EXPECT_EQ("Walker", pShaded->m_pPositionObject->GetName());

    GeomObject* pBody = m_Loaded.Geom("WalkerBody");
    Material* pCopy = pBody->GetMesh(0)->GetMaterial();
    EXPECT_NE(pCloth, pCopy);
    // The copy's name joins material, object and mesh index. Stone and Cloth are shared with other
    // objects, which would darken too if the originals were faded.
    EXPECT_EQ("ClothWalkerBody_Mesh_0", pCopy->GetName());
    EXPECT_EQ("StoneWalkerBody_Mesh_1", pBody->GetMesh(1)->GetMaterial()->GetName());
    EXPECT_EQ(pCopy, m_Loaded.GetScene().GetMaterial("ClothWalkerBody_Mesh_0")) << "the scene keeps the copy";
    EXPECT_FLOAT_EQ(0.9f, shaded[0]->m_BaseColors.Diffuse.g);
    EXPECT_FLOAT_EQ(1, shaded[0]->m_FadeTime);
    EXPECT_FLOAT_EQ(0, shaded[0]->m_MinFactor);

    m_Volumes.SetFadeTime(0.7f);
    m_Volumes.SetMinFactor(0.95f);
    // Comes after SetMinFactor, which writes the same field in the existing records.
    m_Volumes.SetObjectMinFactor("WalkerHat", 0.5f);
    EXPECT_FLOAT_EQ(0.7f, shaded[1]->m_FadeTime);
    EXPECT_FLOAT_EQ(0.95f, shaded[1]->m_MinFactor);
    EXPECT_FLOAT_EQ(0.5f, shaded[2]->m_MinFactor);
}

TEST_F(ShadowVolumesTest, FadesInAndOutOfABox)
{
    ASSERT_TRUE(m_Volumes.AddVolume("Shadow_box01"));
    ShadowVolumes::ShadedObject& body = Body(0.7f, 0.95f);
    GeomObject* pBody = m_Loaded.Geom("WalkerBody");

    // Outside at rest: nothing is written.
    pBody->GetMesh(0)->GetMaterial()->GetD3DMaterial().Diffuse.r = 0.123f;
    GetGlobalTimer()->SetSpeed(0.02f);
    m_Volumes.Update();
    // A write would have put back the base red, 0.1.
    EXPECT_FLOAT_EQ(0.123f, pBody->GetMesh(0)->GetMaterial()->GetD3DMaterial().Diffuse.r);

    // On the box's face counts as inside.
    MoveTo(m_Loaded, "Walker", 10, 0, 0);
    m_Volumes.Update();
    // The ambient rate is the min factor over the fade time, about 1.357 per second, so 0.02 s
    // takes it to 0.9729; the diffuse factor loses 0.02 / 0.7 and stands at 0.9714.
    const float ambientRate = 0.95f / 0.7f;
    EXPECT_NEAR(1 - ambientRate * 0.02f, body.m_AmbientFactor, 1e-5f);
    EXPECT_NEAR(1 - 0.02f / 0.7f, body.m_DiffuseFactor, 1e-5f);
    // Both meshes take the first mesh's colours, scaled.
    for (unsigned i = 0; i < 2; ++i)
    {
        // Mesh 1 was Stone but now shows Cloth's colours. Diffuse and specular follow the diffuse
        // factor, ambient and emissive the ambient factor; alpha and power are not scaled.
        const D3DMATERIAL9& written = pBody->GetMesh(i)->GetMaterial()->GetD3DMaterial();
        EXPECT_NEAR(0.1f * body.m_DiffuseFactor, written.Diffuse.r, 1e-6f) << i;
        EXPECT_NEAR(0.45f * body.m_AmbientFactor, written.Ambient.g, 1e-6f) << i;
        EXPECT_NEAR(0.5f * body.m_DiffuseFactor, written.Specular.b, 1e-6f) << i;
        EXPECT_NEAR(0.3f * body.m_AmbientFactor, written.Emissive.b, 1e-6f) << i;
        EXPECT_FLOAT_EQ(1, written.Diffuse.a) << i;
        EXPECT_FLOAT_EQ(8, written.Power) << i;
    }

    // The ambient target is reached after about 0.037 s, the diffuse light is gone after 0.7 s.
    m_Volumes.Update();
    // Two steps would reach 0.9457, so the factor is stopped at the min factor.
    EXPECT_FLOAT_EQ(0.95f, body.m_AmbientFactor);
    // With the two updates before, 36 steps make 0.72 s, just past the fade time, and the factor
    // stops at 0.
    for (int frame = 0; frame < 34; ++frame)
        m_Volumes.Update();
    EXPECT_FLOAT_EQ(0, body.m_DiffuseFactor);

    // Half way out the fade turns around from where it is.
    MoveTo(m_Loaded, "Walker", 50, 0, 0);
    // 0.35 s is half the fade time, which brings the diffuse factor from 0 to 0.5, while the
    // ambient, only 0.05 short, is capped at 1.
    GetGlobalTimer()->SetSpeed(0.35f);
    m_Volumes.Update();
    EXPECT_NEAR(0.5f, body.m_DiffuseFactor, 1e-5f);
    EXPECT_FLOAT_EQ(1, body.m_AmbientFactor);
    MoveTo(m_Loaded, "Walker", 0, 0, 5);
    GetGlobalTimer()->SetSpeed(0.1f);
    m_Volumes.Update();
    // 0.5 - 0.1429 is 0.3571; a fade begun anew from 1 would give 0.8571.
    EXPECT_NEAR(0.5f - 0.1f / 0.7f, body.m_DiffuseFactor, 1e-5f);
}

TEST_F(ShadowVolumesTest, FadeEdgeCases)
{
    struct Case
    {
        const char* what;
        float fadeTime, minFactor, dt;
        float ambient, diffuse;
    };
    const Case cases[] = {
        {"fade time 0 switches at once", 0, 0.4f, 0.001f, 0.4f, 0},
        {"min factor above 1 keeps the ambient", 0.5f, 1.5f, 0.25f, 1, 0.5f},
        {"negative min factor lets it go to 0", 0.5f, -1, 0.6f, 0, 0},
        {"min factor 0.5 at its rate", 1, 0.5f, 0.25f, 0.875f, 0.75f},
    };
    for (const Case& c : cases)
    {
        // Body sets both factors back to 1, so the cases don't depend on each other. The frame
        // time and the inside flag are passed directly, without timer or volumes.
        ShadowVolumes::ShadedObject& body = Body(c.fadeTime, c.minFactor);
        m_Volumes.UpdateObjectShading(body, c.dt, 1, true);
        EXPECT_NEAR(c.ambient, body.m_AmbientFactor, 1e-6f) << c.what;
        EXPECT_NEAR(c.diffuse, body.m_DiffuseFactor, 1e-6f) << c.what;
    }
    // A target factor below the min factor caps the ambient target.
    ShadowVolumes::ShadedObject& body = Body(0, 0.9f);
    // The ambient target is the smaller of 0.9 and 0.3, and fade time 0 reaches it in one call.
    m_Volumes.UpdateObjectShading(body, 0.01f, 0.3f, true);
    EXPECT_FLOAT_EQ(0.3f, body.m_AmbientFactor);
}
