// Helpers of the unit-scripting tests: a real units' Lua state with the classes registered in
// the controller's order, chunks run and values read back, a small scene loaded from a pack of
// the pack writer through the root storage, the fixed-step clock and a recording listener.
#pragma once

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/MessageListener.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Units/LuaClass.h>
#include <Engine/Units/LuaObject.h>
#include <Engine/Units/LuaProxy.h>
#include <Engine/Units/LuaScene.h>
#include <Engine/Units/LuabindClasses.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/Timer.h>
#include <Engine/Utils/TuningControl.h>

#include "DebugClockEnvironment.h"
#include "LuaEval.h"
#include "MemoryStorage.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestVertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class CRecordingListener : public IMessageListener
{
public:
    void OnMessage(const std::string& message) override { m_Messages.push_back(message); }

    std::vector<std::string> m_Messages;
};

namespace ScriptFixture
{
using namespace ScenePackWriter;

inline MeshDesc Quad(const std::string& material)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    mesh.vertices = {MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(1, 1, 0), MakeVertex(0, 1, 0)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// A plain white material of the name.
inline void AddWhiteMaterial(Pack& pack, const std::string& name)
{
    MaterialDesc material;
    material.name = name;
    material.diffuse = {1, 1, 1, 1};
    pack.AddMaterial(material);
}

// The mesh skinned wholly to one bone, as the unit figures' meshes are.
inline MeshDesc SkinnedTo(MeshDesc mesh, const std::string& bone)
{
    mesh.vertexFormat = FVF_SKINNED_NORMAL_TEX1;
    for (Vertex& vertex : mesh.vertices)
    {
        vertex.weights[0] = 1;
        vertex.boneIndices[0] = 0;
    }
    mesh.bones = {{bone, 0}};
    return mesh;
}

inline void AddGeometry(Pack& pack, const std::string& name, const std::string& parent, const Matrix& local,
                        const std::vector<std::string>& materials)
{
    GeomObjectDesc object(ObjectDesc(name, parent, local));
    for (const std::string& material : materials)
        object.AddStaticMesh(Quad(material));
    std::string error;
    EXPECT_TRUE(pack.AddGeomObject(object, &error)) << error;
}

// Names chosen for the searches (Unit_ anywhere, at the start, geometry only) and a small rig:
// a root dummy with a mesh and a bone chain, as the unit figures are built.
inline std::string ScenePackBytes()
{
    Pack pack;
    for (const char* name : {"Stone", "Wood"})
        AddWhiteMaterial(pack, name);
    AddGeometry(pack, "Box01", "", Translation(1, 2, 3), {"Stone", "Wood"});
    AddGeometry(pack, "Unit_a01", "", Translation(10, 0, 0), {"Stone"});
    AddGeometry(pack, "Unit_b02", "", Identity(), {});
    AddGeometry(pack, "Old_Unit_c", "", Identity(), {});
    AddGeometry(pack, "Rig01_Dummy01", "", Translation(0, 20, 0), {});
    // The rig's mesh is skinned to its pelvis bone.
    GeomObjectDesc skin(ObjectDesc("Rig01mesh01", "Rig01_Dummy01", Identity()));
    skin.AddStaticMesh(SkinnedTo(Quad("Stone"), "Rig01_Bip01 Pelvis"));
    std::string skinError;
    EXPECT_TRUE(pack.AddGeomObject(skin, &skinError)) << skinError;
    AddGeometry(pack, "Rig01_Bip01", "Rig01_Dummy01", Translation(0, 0, 1), {});
    AddGeometry(pack, "Rig01_Bip01 Pelvis", "Rig01_Bip01", Translation(0, 0, 1), {});

    // A door that swings open over one second.
    GeomObjectDesc door(ObjectDesc("Door01", "", Identity()));
    door.object.animTimeEndMs = 1000;
    door.object.frames.push_back({1000, RotationZ(1.5f)});
    std::string error;
    EXPECT_TRUE(pack.AddGeomObject(door, &error)) << error;

    LightDesc light;
    light.object = ObjectDesc("Lamp01", "", Translation(0, 0, 100));
    light.type = LightType::Point;
    light.diffuse = {1, 1, 1, 0};
    light.range = 500;
    light.attenConst = 1;
    pack.AddLight(light);

    CameraDesc camera;
    camera.object = ObjectDesc("Camera01", "", CameraWorldMatrix({0, -50, 0}, {0, 0, 0}, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(1.0f, 1.0f, 1, 1000);
    pack.AddCamera(camera);
    return pack.Serialize();
}
}

// A scene of the fixture pack, read through the root storage like the shipped packs, plus the
// plain object "Unit_dummy" (packs hold no plain objects).
class CFixtureScene
{
public:
    static constexpr const char* PACK_NAME = "ScriptFixture.sss";

    CFixtureScene()
    {
        m_Storage.m_Files[PACK_NAME] = ScriptFixture::ScenePackBytes();
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(CTestDevice::Get()));
        CLogWatch log;
        EXPECT_TRUE(m_pScene->Load(PACK_NAME, nullptr)) << log.Text();
        m_pScene->AddObject(new Object("Unit_dummy"));
        m_pScene->GetRoot()->UpdateHierarchy();
    }
    ~CFixtureScene() { Storage::CMainStorage::Instance().Unmount(&m_Storage); }

    Scene& Get() { return *m_pScene; }

private:
    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
};

// A units' Lua state as the controller sets it up, as far as this library goes: the proxy in
// "Proxy", the scene and object classes, the engine classes, the main scene and the tuning tree.
class CScriptState
{
public:
    explicit CScriptState(Scene* pMainScene = nullptr, TuningControl* pTuning = nullptr)
    {
        L = InitLuaState();
        lua_Proxy::Register(L);
        lua_getglobal(L, lua_Proxy::CLASS_NAME);
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0));
        m_pProxy = lua_Proxy::Test(L, -1);
        lua_setglobal(L, "Proxy");
        lua_Scene::Register(L);
        lua_Object::Register(L);
        lua_GeomObject::Register(L);
        m_pProxy->SetMainScene(pMainScene);
        m_pProxy->SetTuning(pTuning);
        RegisterLuabindClasses(L);
        SetLuabindGlobal(L, "UnitScene", pMainScene);
        SetLuabindGlobal(L, "Ctrl", pTuning);
    }
    ~CScriptState()
    {
        // The wrappers the proxy deletes itself go first, so that closing frees each object once.
        m_pProxy->DeleteScene();
        lua_close(L);
    }
    CScriptState(const CScriptState&) = delete;
    CScriptState& operator=(const CScriptState&) = delete;

    // Runs a chunk; the error text, or empty when it ran. The stack is as before.
    std::string Run(const std::string& chunk)
    {
        const int height = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, height);
        return error;
    }
    // The value of an expression as text (tostring), or the error text after "error: ".
    std::string Eval(const std::string& expression) { return LuaEvalText(L, expression); }
    double Number(const std::string& expression)
    {
        const int height = lua_gettop(L);
        double value = -12345;
        if (luaL_loadstring(L, ("return " + expression).c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
            lua_isnumber(L, -1))
            value = lua_tonumber(L, -1);
        else
            ADD_FAILURE() << "not a number: " << expression;
        lua_settop(L, height);
        return value;
    }

    lua_State* L;
    lua_Proxy* m_pProxy;
};
