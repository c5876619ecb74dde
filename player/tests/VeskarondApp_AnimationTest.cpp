// The scene application's animated objects on a small harbour pack: ships and boats rocked by
// their own tuning, missing ships logged, hull masks out of the scene leaving only depth, the
// flags looped, the fires additive with their own materials and noise-driven flip-books.
#include "DebugClockEnvironment.h"
#include "MemoryStorage.h"
#include "TestBitmap.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace
{
using namespace ScenePackWriter;

// Registered while the program's globals are initialised, hence before any test runs. Googletest
// takes ownership of the environment, sets it up before the first test and tears it down after the
// last, so the pointer must not be deleted here.
const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Sets an absolute time, not a step. The tests decide in this way at which moment animations and
// noise are evaluated.
void SetClock(float seconds) { GetGlobalTimer()->SetTime(seconds); }

// A square centred on the origin in the plane of the given z: size 4 puts its corners at -2 and 2.
// The texture's v runs against y, so the upper edge (y = 1) gets v = 0. The material is given by
// name only, so the pack must hold one of that name.
MeshDesc Quad(const std::string& material, float size, float z)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        Vertex v;
        v.position[0] = (c[0] - 0.5f) * size;
        v.position[1] = (c[1] - 0.5f) * size;
        v.position[2] = z;
        v.normal[2] = 1;
        v.texCoords[0][0] = c[0];
        v.texCoords[0][1] = 1 - c[1];
        mesh.vertices.push_back(v);
    }
    // Two triangles sharing the diagonal from corner 0 to corner 2, both turning the same way, so
    // a culling mode keeps or drops them together.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// Ship nodes (without "Pinta_01" and "Stmaria_01"), a mask under "Ship01", a flag of three mesh
// frames, two fires with a four-frame flip-book and a fire without meshes.
Pack HarbourPack()
{
    Pack pack;
    MaterialDesc hull;
    hull.name = "Mask";
    hull.diffuse = {1, 1, 1, 0};
    pack.AddMaterial(hull);
    MaterialDesc fire;
    fire.name = "Fire";
    fire.diffuse = {1, 1, 1, 0};
    TextureMapDesc flipBook("DiffuseAlpha", "fire_00.bmp", 8, 8);
    // Emptied first, so that the list ends up with exactly the four frames added below; the fire
    // test counts them.
    flipBook.textures.clear();
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = "fire_0" + std::to_string(i) + ".bmp";
        pack.AddTextureImage(name, SolidBmp(8, 0x402000u * uint32_t(i + 1)));
        flipBook.textures.push_back(name);
    }
    fire.maps.push_back(flipBook);
    pack.AddMaterial(fire);

    // All six nodes stand unturned at the origin, so at rest they share one world matrix. The ship
    // test relies on that when it compares every ship with the resting Ship03.
    for (const char* node : {"Nina_01", "Ship01", "Ship02", "Ship03", "Boat01", "Boat02"})
        pack.AddGeomObject(GeomObjectDesc(ObjectDesc(node, "", Translation(0, 0, 0))), nullptr);
    // Placed relative to Ship01 without any offset, so its world matrix equals its parent's at
    // every moment. The quad itself lies at height 1, above the ship's origin.
    GeomObjectDesc mask(ObjectDesc("Ship_mask01", "Ship01", Identity()));
    mask.AddStaticMesh(Quad("Mask", 4, 1));
    pack.AddGeomObject(mask, nullptr);

    GeomObjectDesc flag(ObjectDesc("Tower_flag01", "", Translation(20, 0, 0)));
    // Frames at 0, 40 and 80 ms with sizes 1, 1.25 and 1.5. The last time is the length of the
    // animation, which the flag test expects as 0.08 seconds.
    for (int frame = 0; frame < 3; ++frame)
        flag.meshFrames.push_back({40 * frame, {Quad("Mask", 1.0f + 0.25f * frame, 0)}});
    pack.AddGeomObject(flag, nullptr);

    // Both billboards name the same material on purpose: the fire test checks that each one ends
    // up with its own.
    for (const char* name : {"bb_Fire01", "bb_Fire02"})
    {
        GeomObjectDesc billboard(ObjectDesc(name, "", Translation(-20, 0, 0)));
        billboard.AddStaticMesh(Quad("Fire", 2, 0));
        pack.AddGeomObject(billboard, nullptr);
    }
    // Has a node but nothing to draw, which is the case InitFire must report and pass over.
    pack.AddGeomObject(GeomObjectDesc(ObjectDesc("bb_Fire03", "", Identity())), nullptr);
    return pack;
}

// The application with the pack loaded as its main scene on the test device.
class CHarbourApp : public CVeskarondApp
{
public:
    // The order matters. The clock goes to 0 before anything is loaded, the storage is mounted
    // before Load looks for the pack, and the device is set and its state manager initialised
    // before the scene is built on it.
    CHarbourApp() : CVeskarondApp("")
    {
        SetClock(0);
        m_Storage.m_Files["Harbour.sss"] = HarbourPack().Serialize();
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pd3dDevice = CTestDevice::Get();
        // The state manager is a singleton that remembers render states. A new one is started so
        // that nothing cached by an earlier test is carried over.
        CDeviceStateManager::DeleteInstance();
        CDeviceStateManager::Instance().Initialize(m_pd3dDevice);
        m_pMainScene = new Scene(m_pd3dDevice);
        // Kept for the tests to assert on, because googletest's ASSERT macros return from the
        // function and cannot be used in a constructor.
        m_bLoaded = m_pMainScene->Load("Harbour.sss", nullptr);
        // The rocking variables of the defaults that the pack's ships use.
        for (const char* ship : {"Nina", "Ship01", "Ship03", "Boat01", "Boat02"})
        {
            const bool still = std::string(ship) == "Ship03";
            // Ship03 gets 0 for both values, Nina strength 0.1 with frequency 0.1, and Ship01 and
            // the boats strength 0.1 with frequency 0.3. Only x and y are written.
            const float strength = still ? 0 : 0.1f, frequency = still ? 0 : std::string(ship) == "Nina" ? 0.1f : 0.3f;
            const std::string prefix = std::string("NoiseObjects.") + ship + ".Rotation.";
            *m_Tuning.GetValue(prefix + "Strength.x") = strength;
            *m_Tuning.GetValue(prefix + "Strength.y") = strength;
            *m_Tuning.GetValue(prefix + "Frequency.x") = frequency;
            *m_Tuning.GetValue(prefix + "Frequency.y") = frequency;
        }
    }
    // The application's resources go first, while scene and device are still there, and then the
    // scene. The storage is unmounted in the body because m_Storage dies right after it. Both
    // pointers are null by the time the base class destructor runs.
    ~CHarbourApp() override
    {
        DeleteAppResources();
        delete m_pMainScene;
        m_pMainScene = nullptr;
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        m_pd3dDevice = nullptr;
    }

    // Composes the scene at a time.
    void Pose(float seconds)
    {
        SetClock(seconds);
        m_pMainScene->GetRoot()->UpdateHierarchy();
    }
    // Returns a copy, so a matrix taken at one pose can be compared with a later one. The name
    // must exist in the scene, as the result of the search is used unchecked.
    D3DXMATRIX World(const char* name) { return m_pMainScene->GetObject(name, Scene::OBJECT_ANY)->GetWorldMatrix(); }
    // Writes the value and then announces it under its name. Assigning through GetValue alone, as
    // the constructor does, changes the number without telling those who react to a change.
    void SetTuning(const std::string& name, float value)
    {
        *m_Tuning.GetValue(name) = value;
        m_Tuning.NotifyValueChanged(value, name);
    }

    CMemoryStorage m_Storage;
    bool m_bLoaded = false;
};

// Compares bit for bit, with no tolerance. "No motion" therefore means exactly the same matrix,
// and even 0 against -0 would count as a difference.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(VeskarondAppAnimation, ShipsRockByTheirOwnVariablesAndMissingShipsAreLogged)
{
    CHarbourApp app;
    ASSERT_TRUE(app.m_bLoaded) << g_Log.GetText();
    // The log is shared by the whole run. Its length is taken first, so that only the lines
    // written by InitShips are searched.
    const size_t start = g_Log.GetText().size();
    app.InitShips();
    EXPECT_NE(std::string::npos, LogSince(start).find("Error at CVeskarondApp::AddNoiseObject no object with name "
                                                      "Pinta_01\n"));
    EXPECT_NE(std::string::npos, LogSince(start).find("Error at CVeskarondApp::AddNoiseObject no object with name "
                                                      "Stmaria_01\n"));
    // Nina, the three ships and the two boats.
    EXPECT_EQ(6u, app.m_NoiseModifiers.size());
    // A ship without variables in the defaults gets them at 0.
    EXPECT_TRUE(app.GetTuning().Exists("NoiseObjects.Ship02.Rotation.Strength.x"));
    EXPECT_EQ(0, *app.GetTuning().GetValue("NoiseObjects.Ship02.Rotation.Frequency.y"));

    app.Pose(0);
    // Taken from the ship that never moves, and used as the resting pose of all the others, which
    // the pack puts in the same place.
    const D3DXMATRIX rest = app.World("Ship03");
    app.Pose(7.5f);
    EXPECT_TRUE(SameMatrix(rest, app.World("Ship03"))) << "all six values 0: no motion";
    EXPECT_TRUE(SameMatrix(rest, app.World("Ship02")));
    EXPECT_FALSE(SameMatrix(rest, app.World("Nina_01")));
    EXPECT_FALSE(SameMatrix(rest, app.World("Ship01")));
    EXPECT_FALSE(SameMatrix(rest, app.World("Boat01")));
    // The mask moves with its ship.
    EXPECT_TRUE(SameMatrix(app.World("Ship01"), app.World("Ship_mask01")));

    // One boat's strengths to 0 stops it at once; the other boat rocks on.
    app.SetTuning("NoiseObjects.Boat01.Rotation.Strength.x", 0);
    app.SetTuning("NoiseObjects.Boat01.Rotation.Strength.y", 0);
    app.Pose(9.25f);
    EXPECT_TRUE(SameMatrix(rest, app.World("Boat01")));
    EXPECT_FALSE(SameMatrix(rest, app.World("Boat02")));
}

TEST(VeskarondAppAnimation, SeededRunsRockTheSameWay)
{
    D3DXMATRIX first;
    for (int run = 0; run < 2; ++run)
    {
        // Seeded before the application is made, so that every number drawn from std::rand during
        // construction and InitShips is the same in both runs. Both runs also go through the same
        // poses, 0 and then 3.5.
        std::srand(7);
        CHarbourApp app;
        ASSERT_TRUE(app.m_bLoaded);
        app.InitShips();
        app.Pose(0);
        app.Pose(3.5f);
        if (run == 0)
            first = app.World("Boat02");
        else
            EXPECT_TRUE(SameMatrix(first, app.World("Boat02")));
    }
}

TEST(VeskarondAppAnimation, MasksLeaveTheSceneAndOnlyTheirDepthBehind)
{
    CHarbourApp app;
    ASSERT_TRUE(app.m_bLoaded);
    // Looked up before InitShipMasks, because afterwards the scene no longer finds the mask by
    // name.
    GeomObject* pMask = app.GetMainScene()->GetGeomObject("Ship_mask01");
    ASSERT_NE(nullptr, pMask);
    app.InitShipMasks();
    ASSERT_EQ(1u, app.m_ShipMasks.size());
    EXPECT_EQ(pMask, app.m_ShipMasks[0]);
    EXPECT_EQ(nullptr, app.GetMainScene()->GetGeomObject("Ship_mask01"));
    // Out of the scene's list, but still linked to its ship, so the mask goes on following Ship01.
    EXPECT_EQ(app.GetMainScene()->GetObject("Ship01", Scene::OBJECT_ANY), pMask->GetParent());
    app.Pose(0);

    // Looking down on the mask (4 x 4 at height 1): it keeps the background's colour, and a
    // quad drawn behind it afterwards shows only around it.
    IDirect3DDevice9* pDevice = app.GetDevice();
    CTestPicture picture(pDevice, 64, 64, D3DCOLOR_XRGB(10, 60, 120));
    IDirect3DSurface9* pDepth = nullptr;
    // As large as the 64 x 64 picture and, like it, without multisampling: Direct3D 9 needs the
    // depth surface to fit the render target.
    ASSERT_EQ(D3D_OK, pDevice->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &pDepth,
                                                         nullptr));
    pDevice->SetDepthStencilSurface(pDepth);
    pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // A camera almost straight above, as the engine's cameras look (along their negative z).
    Camera camera("Camera1_10");
    D3DXMATRIX view, world;
    // The eye stands half a unit off the vertical. Exactly above the target, the view direction
    // would be parallel to the up vector and the look-at matrix could not be formed.
    const D3DXVECTOR3 eye(0, -0.5f, 10), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The inverse of a view matrix is the camera's place in the world, with the viewing direction
    // in its third row. That row is then turned round to suit cameras that look along their
    // negative z.
    D3DXMatrixInverse(&world, nullptr, &view);
    world._31 = -world._31, world._32 = -world._32, world._33 = -world._33;
    camera.SetWorldMatrix(world);
    camera.SetAspectRatio(1);
    camera.SetNearPlane(1);
    camera.SetFarPlane(100);
    camera.UpdateProjection();
    camera.UpdateView();
    camera.SetupView(pDevice);
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.SetRenderState(D3DRS_ZENABLE, TRUE);
    cache.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // No culling, so the result does not depend on which side of the mask faces the camera.
    cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    app.RenderShipMasks();

    // Vertices already in screen coordinates, so the mask's transforms do not touch them and z
    // goes to the depth test as it stands.
    struct ScreenVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const D3DCOLOR behind = D3DCOLOR_XRGB(250, 200, 0);
    // Covers the whole picture at depth 0.9. The mask is about 9 from the eye and, with planes at
    // 1 and 100, has the depth 100/99 * (1 - 1/9), roughly 0.898, so it lies just in front. The
    // margin is small: with the eye one unit higher the mask would be at about 0.909, and the quad
    // would cover it.
    const ScreenVertex quad[4] = {{0, 0, 0.9f, 1, behind}, {64, 0, 0.9f, 1, behind}, {0, 64, 0.9f, 1, behind},
                                  {64, 64, 0.9f, 1, behind}};
    // Straight to the device: whatever the mask's pass left there.
    const D3DRENDERSTATETYPE off[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LIGHTING, D3DRS_FOGENABLE,
                                      D3DRS_STENCILENABLE};
    for (D3DRENDERSTATETYPE state : off)
        pDevice->SetRenderState(state, FALSE);
    // All four channels are written again; otherwise a colour mask left by the pass would hide the
    // quad everywhere and the corner check would fail.
    pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetTexture(0, nullptr);
    // With no texture, no shaders and stage 1 switched off, the pixel is the vertex colour alone,
    // so the checks can compare exact values.
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    // The device holds its own reference to the surface, so it is unbound before the test gives up
    // the last one.
    pDevice->SetDepthStencilSurface(nullptr);
    pDepth->Release();
    // 0xFAC800 is the quad's 250, 200, 0, and 0x0A3C78 below is the background's 10, 60, 120.
    EXPECT_EQ(DWORD(0xFAC800), picture.Pixel(2, 2)) << "around the mask the quad shows";
    EXPECT_EQ(DWORD(0x0A3C78), picture.Pixel(32, 32)) << "the mask shows no colour, and its depth hides the quad";
    // Stage 0 goes back to the Direct3D defaults, texture times current colour. The changes above
    // went past the state manager, which therefore could not undo them, and the device is used by
    // other tests too.
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

TEST(VeskarondAppAnimation, FlagsLoopTheirMeshFrames)
{
    CHarbourApp app;
    ASSERT_TRUE(app.m_bLoaded);
    GeomObject* pFlag = app.GetMainScene()->GetGeomObject("Tower_flag01");
    ASSERT_TRUE(pFlag && pFlag->GetMeshFrameCount() == 3);
    app.InitFlags();
    const GeomObject::MeshAnimationState& state = pFlag->GetMeshAnimationState();
    EXPECT_TRUE(state.m_bRunning);
    EXPECT_EQ(-1, state.m_nLoops);
    // The whole clip, 80 ms from the first mesh frame to the last. At speed 2 one pass takes 0.04
    // seconds, so the pose at 10 seconds comes after some 250 passes.
    EXPECT_FLOAT_EQ(0.08f, state.m_fRangeLength);
    EXPECT_FLOAT_EQ(2.0f, static_cast<float>(pFlag->GetMeshAnimationState().m_Clock.GetSpeed()));
    app.Pose(10.0f);
    EXPECT_TRUE(pFlag->IsMeshAnimationRunning()) << "looped for ever";
}

TEST(VeskarondAppAnimation, FiresDrawAdditivelyWithOwnMaterialsAndNoiseDrivenRates)
{
    // The offsets between the fires are random; a fixed seed gives every run the same ones.
    std::srand(1);
    CHarbourApp app;
    ASSERT_TRUE(app.m_bLoaded);
    Material* pShared = app.GetMainScene()->GetMaterial("Fire");
    ASSERT_NE(nullptr, pShared);
    *app.GetTuning().GetValue("Fire.Animation.Frequency") = 0.1f;
    *app.GetTuning().GetValue("Fire.Animation.Strength") = 15;
    *app.GetTuning().GetValue("Fire.Animation.Median") = 30;
    const size_t start = g_Log.GetText().size();
    app.InitFire();
    EXPECT_NE(std::string::npos,
              LogSince(start).find("Error at CVeskarondApp::InitFire object bb_Fire03 has no mesh with a material\n"));
    ASSERT_EQ(2u, app.m_NoiseAnimations.size());

    GeomObject* pFires[2] = {app.GetMainScene()->GetGeomObject("bb_Fire01"), app.GetMainScene()->GetGeomObject("bb_Fire02")};
    // Each billboard has swapped the shared material for one named after itself, while the
    // flip-book keeps its four frames. Separate materials are what lets each fire run at its own
    // rate.
    for (GeomObject* pFire : pFires)
    {
        ASSERT_NE(nullptr, pFire);
        Material* pOwn = pFire->GetMesh(0)->GetMaterial();
        EXPECT_NE(pShared, pOwn);
        EXPECT_EQ(pFire->GetName() + "_fireMaterial", pOwn->GetName());
        EXPECT_TRUE(pFire->GetMesh(0)->IsTransparent());
        EXPECT_EQ(4u, pOwn->GetEffect().GetDiffuseAlphaMap()->GetFrames().size());
    }
    EXPECT_NE(pFires[0]->GetMesh(0)->GetMaterial(), pFires[1]->GetMesh(0)->GetMaterial());

    // The offsets grow by 10 to 100 from one fire to the next.
    const NoiseParameter& a = app.m_NoiseAnimations.front();
    const NoiseParameter& b = app.m_NoiseAnimations.back();
    EXPECT_GE(a.m_fOffset, 10.0f);
    EXPECT_LE(a.m_fOffset, 100.0f);
    // The second offset builds on the first, so it lies between 20 and 200 and is never equal to
    // it. This distance keeps the two fires out of step in the noise.
    EXPECT_GE(b.m_fOffset - a.m_fOffset, 10.0f);
    EXPECT_LE(b.m_fOffset - a.m_fOffset, 100.0f);

    // Two fires with the same tuning flicker differently, around 30 frames a second.
    float values[2][8];
    for (int frame = 0; frame < 8; ++frame)
    {
        // Samples every half second from 0.5 to 4. Both records are updated at the same time, so a
        // difference between them comes from their offsets alone.
        SetClock(0.5f * float(frame + 1));
        int k = 0;
        for (NoiseParameter& record : app.m_NoiseAnimations)
            values[k++][frame] = record.Update();
    }
    bool differ = false;
    for (int frame = 0; frame < 8; ++frame)
    {
        // One differing sample is enough. The bounds below hold for all of them: the median 30
        // plus or minus the strength 15.
        differ = differ || values[0][frame] != values[1][frame];
        EXPECT_GE(values[0][frame], 15.0f);
        EXPECT_LE(values[0][frame], 45.0f);
    }
    EXPECT_TRUE(differ);

    // Strength 0: exactly the median. A negative rate keeps the flip-book inside its frames.
    app.SetTuning("Fire.Animation.Strength", 0);
    for (NoiseParameter& record : app.m_NoiseAnimations)
        EXPECT_EQ(30.0f, record.Update());
    // The strength is still 0, so the rate is exactly -45 frames a second.
    app.SetTuning("Fire.Animation.Median", -45);
    SetClock(6.0f);
    // Hands the new rate to the flip-books at 6 seconds. Half a second later the animation has run
    // 22.5 frames backwards; a plain C++ remainder by 4 could then be negative, so the index has
    // to be wrapped into 0 to 3.
    app.UpdateNoiseAnimations();
    DiffuseAlphaMap* pMap = pFires[0]->GetMesh(0)->GetMaterial()->GetEffect().GetDiffuseAlphaMap();
    for (float t : {6.5f, 9.0f, 20.0f})
    {
        SetClock(t);
        const int index = pMap->GetFrameIndex();
        EXPECT_GE(index, 0) << t;
        EXPECT_LT(index, 4) << t;
    }
    // Back to a forward rate on the same map, to see that the index stays in range after the
    // change of direction as well.
    app.SetTuning("Fire.Animation.Median", 30);
    app.UpdateNoiseAnimations();
    for (float t : {21.0f, 21.1f, 23.7f})
    {
        SetClock(t);
        const int index = pMap->GetFrameIndex();
        EXPECT_GE(index, 0) << t;
        EXPECT_LT(index, 4) << t;
    }
}

TEST(VeskarondAppAnimation, FireOverridesMakeTheBillboardsAdditive)
{
    CHarbourApp app;
    ASSERT_TRUE(app.m_bLoaded);
    app.InitFire();
    GeomObject* pFire = app.GetMainScene()->GetGeomObject("bb_Fire01");
    ASSERT_NE(nullptr, pFire);
    // The overrides are applied while the object draws.
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Saved before the object sets its overrides and restored at the end, so the blending does not
    // leak into later drawing.
    cache.PushStates();
    pFire->SetRenderStates();
    // Together the two factors add light: the source times its alpha goes on top of the full
    // background. A source of 200 at alpha 0.5 over a background of 100 gives 200, and black adds
    // nothing.
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), cache.GetRenderState(D3DRS_SRCBLEND));
    EXPECT_EQ(DWORD(D3DBLEND_ONE), cache.GetRenderState(D3DRS_DESTBLEND));
    cache.PopStates();
}
}
