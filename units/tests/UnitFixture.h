// The shared set-up of the unit tests: a units' Lua state with every class registered in the
// controller's order and the global "Manager", a small unit scene from the pack writer (two
// figures with a root dummy, a skinned mesh and a bone chain, a cart whose mesh lies outside its
// dummy, a camera), a flat 21 x 21 surface net of cells of 1 under them, a seeded rand() and
// the frame clock stepping 0.04 s.
//
// Each test program registers the fixed-step clock first:
//     const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);
#pragma once

#include "NetFixture.h"
#include "ScriptTestSupport.h"

#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Units/UnitSurface.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace UnitFixture
{
using namespace ScenePackWriter;

constexpr const char* PACK_NAME = "UnitFixture.sss";
constexpr const char* SURFACE_NAME = "UnitSurface.bin";
// The net: rows and columns of nodes, cells of 1 from (0, 0).
constexpr int NET_NODES = 21;
constexpr float FRAME_STEP = 0.04f;

// A square of side 2 around the origin in the xy plane, with its first corner at (-1, -1).
inline MeshDesc Square(const std::string& material)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    mesh.vertices = {MakeVertex(-1, -1, 0), MakeVertex(1, -1, 0),
                     MakeVertex(1, 1, 0), MakeVertex(-1, 1, 0)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// A figure as the unit packs hold them: root dummy "<name>_Dummy" at the position, the mesh
// "<name>_Mesh" (a quad 2 wide, 1 deep and 4 high, skinned to the pelvis) under it, and
// the bones "<name>_Bip01" and "<name>_Bip01 Pelvis", the pelvis turning a quarter turn about z
// over frames 0 to 30 (one second).
inline void AddFigure(Pack& pack, const std::string& name, float x, float y)
{
    std::string error;
    EXPECT_TRUE(pack.AddGeomObject(GeomObjectDesc(ObjectDesc(name + "_Dummy", "", Translation(x, y, 0))), &error))
        << error;
    GeomObjectDesc skin(ObjectDesc(name + "_Mesh", name + "_Dummy", Identity()));
    MeshDesc skinned = ScriptFixture::SkinnedTo(Square("Cloth"), name + "_Bip01 Pelvis");
    for (Vertex& vertex : skinned.vertices)
    {
        vertex.position[2] = vertex.position[1] > 0 ? 4.0f : 0.0f;
        vertex.position[1] *= 0.5f;
    }
    skin.AddStaticMesh(skinned);
    EXPECT_TRUE(pack.AddGeomObject(skin, &error)) << error;
    EXPECT_TRUE(pack.AddGeomObject(GeomObjectDesc(ObjectDesc(name + "_Bip01", name + "_Dummy", Translation(0, 0, 1))),
                                   &error))
        << error;
    GeomObjectDesc pelvis(ObjectDesc(name + "_Bip01 Pelvis", name + "_Bip01", Identity()));
    pelvis.object.animTimeEndMs = 1000;
    pelvis.object.frames.push_back({0, Identity()});
    pelvis.object.frames.push_back({1000, RotationZ(1.5707964f)});
    EXPECT_TRUE(pack.AddGeomObject(pelvis, &error)) << error;
}

// "Man01" at (5, 5), "Man02" at (15, 5); the cart: dummy "Cart01_Dummy" at (10, 15) and its
// plain mesh "Cart01_Mesh" at the scene root (outside the dummy); "Marker01" at (12, 5, 0) and
// "Camera01" at (10, -30, 10) looking at (10, 10, 0).
inline std::string PackBytes()
{
    Pack pack;
    ScriptFixture::AddWhiteMaterial(pack, "Cloth");
    AddFigure(pack, "Man01", 5, 5);
    AddFigure(pack, "Man02", 15, 5);
    std::string error;
    EXPECT_TRUE(pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Cart01_Dummy", "", Translation(10, 15, 0))), &error))
        << error;
    GeomObjectDesc cart(ObjectDesc("Cart01_Mesh", "", Translation(10, 15, 0)));
    cart.AddStaticMesh(Square("Cloth"));
    EXPECT_TRUE(pack.AddGeomObject(cart, &error)) << error;
    EXPECT_TRUE(pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Marker01", "", Translation(12, 5, 0))), &error))
        << error;

    CameraDesc camera;
    camera.object = ObjectDesc("Camera01", "", CameraWorldMatrix({10, -30, 10}, {10, 10, 0}, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(1.0f, 1.0f, 1, 1000);
    pack.AddCamera(camera);
    return pack.Serialize();
}
}

class CUnitFixture
{
public:
    CUnitFixture()
    {
        srand(1);
        GetGlobalTimer()->SetSpeed(UnitFixture::FRAME_STEP);
        m_Storage.m_Files[UnitFixture::PACK_NAME] = UnitFixture::PackBytes();
        m_Storage.m_Files[UnitFixture::SURFACE_NAME] =
            NetFixture::FileBytes(UnitFixture::NET_NODES, UnitFixture::NET_NODES, 1.0f);
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(CTestDevice::Get()));
        CLogWatch log;
        EXPECT_TRUE(m_pScene->Load(UnitFixture::PACK_NAME, nullptr)) << log.Text();
        m_pScene->GetRoot()->UpdateHierarchy();
        EXPECT_TRUE(m_Surface.Load(UnitFixture::SURFACE_NAME, nullptr)) << log.Text();

        // The controller's order: the proxy and the wrappers, then Unit, UnitManager, Manager.
        m_pState.reset(new CScriptState(m_pScene.get(), &m_Tuning));
        L = m_pState->L;
        CUnit::Register(L);
        UnitManager::Register(L);
        lua_getglobal(L, UnitManager::CLASS_NAME);
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0));
        m_pManager = UnitManager::Test(L, -1);
        lua_setglobal(L, "Manager");
        EXPECT_NE(nullptr, m_pManager);
        m_pManager->SetUnitScene(m_pScene.get());
        m_pManager->SetSurface(&m_Surface);
    }
    ~CUnitFixture()
    {
        // Closing the state finalises the manager, which destroys its units while their
        // objects still exist.
        m_pState.reset();
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
    }
    CUnitFixture(const CUnitFixture&) = delete;
    CUnitFixture& operator=(const CUnitFixture&) = delete;

    UnitManager& Manager() { return *m_pManager; }
    Scene& UnitScene() { return *m_pScene; }
    CUnitSurface& Surface() { return m_Surface; }
    CScriptState& State() { return *m_pState; }
    Object* SceneObject(const std::string& name) { return m_pScene->GetObject(name, Scene::OBJECT_ANY); }

    // A unit made as the scripts make it (its Lua object in the global of its name and a
    // coroutine of the AI function); the function is looked up in the class table or the
    // unit's own fields, so define it first, e.g. "function Unit:Idle() while true do
    // coroutine.yield() end end".
    CUnit* AddUnit(const std::string& dummy, const std::string& mesh, const std::string& name,
                   const std::string& aiFunction)
    {
        return m_pManager->CreateUnit(dummy, mesh, name, aiFunction, L);
    }

    // Frames: the clock steps 0.04 s, then the manager updates every unit once.
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            GetGlobalTimer()->Update();
            m_pManager->Update(L);
        }
    }

    std::string Run(const std::string& chunk) { return m_pState->Run(chunk); }
    std::string Eval(const std::string& expression) { return m_pState->Eval(expression); }

    lua_State* L = nullptr;

private:
    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    CUnitSurface m_Surface;
    TuningControl m_Tuning;
    std::unique_ptr<CScriptState> m_pState;
    UnitManager* m_pManager = nullptr;
};
