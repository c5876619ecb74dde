/*
 * Exercises the scene wrapper that scripts hold as MainScene: looking up objects, searching names
 * by regular expression and cloning a rig. The tests call its methods in Lua, compare the result
 * texts, then inspect the Scene and the wrapper list in C++ to see what changed. Lookups add
 * wrappers to that list and publish them as globals named after the object, so the order of calls
 * within a test matters. Bad calls are expected to log a line and let the script go on.
 */
#include <Engine/Units/LuaScene.h>

#include "ScriptTestSupport.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/SimpleMesh.h>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

class LuaSceneTest : public ::testing::Test
{
protected:
    // Each test starts with MainScene set. EXPECT is used because the fatal ASSERT macros return
    // from the function, which a constructor does not allow.
    LuaSceneTest() : m_State(&m_Scene.Get(), &m_Tuning) { EXPECT_EQ("", m_State.Run("MainScene = Proxy:GetScene()")); }

    // Dereferences without a check: the proxy's pointer becomes null after DeleteScene, so a test
    // that calls that must not come here afterwards.
    lua_Scene& Wrapper() { return *m_State.m_pProxy->GetMainSceneWrapper(); }

    CFixtureScene m_Scene;
    TuningControl m_Tuning;
    CScriptState m_State;
};
}

TEST_F(LuaSceneTest, WrappersAreMadeOnceAndListed)
{
    // The first call makes the wrapper and sets the global Box01; the second returns the same one,
    // so the list has one entry for two calls.
    EXPECT_EQ("", m_State.Run("a = MainScene:GetObject('Box01'); b = MainScene:GetObject('Box01')"));
    EXPECT_EQ("true", m_State.Eval("a == b and a == Box01"));
    EXPECT_EQ(0u, m_State.Eval("a").find("lua_Object ("));
    ASSERT_EQ(1u, Wrapper().GetLuaObjects().size());
    EXPECT_EQ(m_Scene.Get().GetObject("Box01", Scene::OBJECT_ANY), Wrapper().GetLuaObjects()[0]->GetObject());
    EXPECT_EQ(&m_Scene.Get(), Wrapper().GetLuaObjects()[0]->GetScene());

    // Any kind of object has a plain wrapper; only geometry objects a geometry wrapper.
    EXPECT_EQ("Unit_dummy", m_State.Eval("MainScene:GetObject('Unit_dummy'):GetName()"));
    CLogWatch log;
    // Unit_dummy is in the scene but is not a geometry object, so this fails although GetObject
    // has just worked for the same name.
    EXPECT_EQ("nil", m_State.Eval("MainScene:GetGeomObject('Unit_dummy')"));
    EXPECT_EQ("nil", m_State.Eval("MainScene:GetObject('NoSuchObject')"));
    EXPECT_EQ("nil", m_State.Eval("MainScene:GetObject()"));
    EXPECT_EQ("nil", m_State.Eval("MainScene:GetGeomObject({})"));
    // The dummy's plain wrapper made just before is warned about, then the lookup fails.
    EXPECT_EQ("Warning. There is object and GeomObject in scene with name \"Unit_dummy\"\n"
              "Error in function Scene:GetGeomObject() no object with name \"Unit_dummy\"\n"
              "Error in function Scene:GetObject() no object with name \"NoSuchObject\"\n"
              "Error in function Scene:GetObject bad parameters\n"
              "Error in function Scene:GetObject bad parameters\n",
              log.Lines());
    // The entries are Box01 and Unit_dummy; the four failed lookups added none.
    EXPECT_EQ(2u, Wrapper().GetLuaObjects().size());
}

TEST_F(LuaSceneTest, GeometryWrapperAfterAPlainOneWarnsAndTakesTheGlobal)
{
    EXPECT_EQ("", m_State.Run("plain = MainScene:GetObject('Unit_a01')"));
    CLogWatch log;
    EXPECT_EQ("", m_State.Run("geom = MainScene:GetGeomObject('Unit_a01')"));
    EXPECT_EQ("Warning. There is object and GeomObject in scene with name \"Unit_a01\"\n", log.Lines());
    EXPECT_EQ(0u, m_State.Eval("geom").find("lua_GeomObject ("));
    // The global Unit_a01 now means the geometry wrapper. The plain one is a separate object that
    // the script still holds in its own variable.
    EXPECT_EQ("true", m_State.Eval("geom == Unit_a01 and geom ~= plain"));
    ASSERT_EQ(2u, Wrapper().GetLuaObjects().size());
    EXPECT_EQ(lua_Object::KIND_OBJECT, Wrapper().GetLuaObjects()[0]->GetKind());
    EXPECT_EQ(lua_Object::KIND_GEOM_OBJECT, Wrapper().GetLuaObjects()[1]->GetKind());
    // Asked again, the geometry wrapper is found after the warning about the plain one.
    EXPECT_EQ("true", m_State.Eval("MainScene:GetGeomObject('Unit_a01') == geom"));
    EXPECT_EQ(2u, Wrapper().GetLuaObjects().size());
}

// A listed wrapper lives on when a script drops its global: the proxy draws it every frame.
TEST_F(LuaSceneTest, ListedWrapperOutlivesItsGlobal)
{
    EXPECT_EQ("", m_State.Run("MainScene:GetObject('Box01'):OutputDebugInfo(true); Box01 = nil; collectgarbage()"));
    // One collection is not enough: Lua finalises a dead userdata in one cycle and frees its
    // memory in a later one. The throwaway tables encourage reuse of anything freed too early,
    // before the wrapper is read below.
    EXPECT_EQ("", m_State.Run("for i = 1, 1000 do local t = {} end; collectgarbage()"));
    ASSERT_EQ(1u, Wrapper().GetLuaObjects().size());
    const lua_Object& wrapper = *Wrapper().GetLuaObjects()[0];
    EXPECT_EQ("Box01", wrapper.GetObject()->GetName());
    EXPECT_TRUE(wrapper.GetOutputDebugInfo());

    CDebugInfo& debug = CDebugInfo::Instance();
    // CDebugInfo is a shared instance, so it is emptied first and the 12 primitives counted come
    // from this Render alone. It is emptied again afterwards to leave nothing for other tests.
    debug.ClearFrame();
    m_State.m_pProxy->Render(m_State.L);
    EXPECT_EQ(12u, debug.GetWorldLines().GetPrimitiveCount());
    debug.ClearFrame();
    // The scene wrapper hands out whatever the global holds now.
    EXPECT_EQ("nil", m_State.Eval("MainScene:GetObject('Box01')"));
}

// The table starts with six x entries and names are written from index 1, so the x left over show
// how far it was touched. For '^Unit_' over geometry objects the count is 2, two names stand in
// front and four x remain.
TEST_F(LuaSceneTest, NameSearchesInNameOrder)
{
    const struct
    {
        const char* call;
        const char* count;
        const char* names;
    } cases[] = {
        // Found anywhere in the name, whatever the kind.
        {"MainScene:FillTableWithObjectNames(t, 'Unit_.*')", "4", "Old_Unit_c Unit_a01 Unit_b02 Unit_dummy x x"},
        {"MainScene:FillTableWithObjectNames(t, '^Unit_')", "3", "Unit_a01 Unit_b02 Unit_dummy x x x"},
        {"MainScene:FillTableWithGeomObjectNames(t, '^Unit_')", "2", "Unit_a01 Unit_b02 x x x x"},
        {"MainScene:FillTableWithGeomObjectNames(t, 'Lamp|Camera')", "0", "x x x x x x"},
        {"MainScene:FillTableWithObjectNames(t, 'Lamp|Camera')", "2", "Camera01 Lamp01 x x x x"},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ("", m_State.Run("t = {'x', 'x', 'x', 'x', 'x', 'x'}")) << test.call;
        // This call returns the count and also fills t, so it has to run before the table is
        // joined. For 'Lamp|Camera' the join gives Camera01 first: the names decide the order, not
        // the pattern.
        EXPECT_EQ(test.count, m_State.Eval(test.call)) << test.call;
        EXPECT_EQ(test.names, m_State.Eval("table.concat(t, ' ')")) << test.call;
    }
    EXPECT_EQ(0, lua_gettop(m_State.L));
}

// Wrong arguments return no value, while a pattern that does not compile returns the count 0.
// select('#') tells these apart by counting the results: 0 for the former and 1 for the latter,
// whose value is checked at the end.
TEST_F(LuaSceneTest, NameSearchFailures)
{
    const struct
    {
        const char* call;
        const char* results;
        const char* logged;
    } cases[] = {
        {"MainScene:FillTableWithObjectNames('Unit')", "0",
         "Error at function Scene::FillTableWithObjectNames invalid parameter count.\n"},
        {"MainScene:FillTableWithGeomObjectNames({}, 'a', 'b')", "0",
         "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n"},
        {"MainScene:FillTableWithGeomObjectNames({}, {})", "0",
         "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n"},
        {"MainScene:FillTableWithObjectNames({})", "0",
         "Error at function Scene::FillTableWithObjectNames bad parameter 1, expected string.\n"},
        {"MainScene:FillTableWithObjectNames(5, 'Unit')", "0",
         "Error at function Scene::FillTableWithObjectNames the table to fill is not a table.\n"},
        // A pattern that does not compile is reported and finds nothing.
        {"MainScene:FillTableWithObjectNames({}, '(Unit')", "1",
         "Error at function Scene::FillTableWithObjectNames invalid regular expression \"(Unit\".\n"},
    };
    for (const auto& test : cases)
    {
        CLogWatch log;
        EXPECT_EQ(test.results, m_State.Eval(std::string("select('#', ") + test.call + ")")) << test.call;
        EXPECT_NE(std::string::npos, log.Lines().find(test.logged)) << test.call << "\n" << log.Lines();
    }
    EXPECT_EQ("0", m_State.Eval("MainScene:FillTableWithObjectNames({}, '(Unit')"));
}

TEST_F(LuaSceneTest, HasObjectForEveryKind)
{
    for (const char* name : {"Box01", "Lamp01", "Camera01", "Unit_dummy"})
        EXPECT_EQ("true", m_State.Eval(std::string("MainScene:HasObject('") + name + "')")) << name;
    EXPECT_EQ("false", m_State.Eval("MainScene:HasObject('box01')"));
    CLogWatch log;
    // Without a name the answer is false, not nil, and the logged line is the one GetObject uses.
    EXPECT_EQ("false", m_State.Eval("MainScene:HasObject()"));
    EXPECT_EQ("Error in function Scene:GetObject bad parameters\n", log.Lines());
}

TEST_F(LuaSceneTest, CloningARigRenamesItsBones)
{
    Scene& scene = m_Scene.Get();
    // Cloning is asked for by the mesh but starts at its parent, Rig01_Dummy01. The returned name
    // is that of the cloned mesh, not of the subtree's top.
    EXPECT_EQ("Rig01mesh01_A", m_State.Eval("MainScene:CloneUnitObject('Rig01mesh01', '_A')"));

    // The whole subtree of the mesh's parent, each clone under the clone of its parent.
    const struct
    {
        const char* name;
        const char* parent;
    } clones[] = {
        {"Rig01_A_Dummy01", "SceneRoot"},
        {"Rig01mesh01_A", "Rig01_A_Dummy01"},
        {"Rig01_A_Bip01", "Rig01_A_Dummy01"},
        {"Rig01_Bip01 Pelvis_A", "Rig01_A_Bip01"},
    };
    // The suffix does not always go at the end: Rig01_Dummy01 becomes Rig01_A_Dummy01, while
    // Rig01mesh01 becomes Rig01mesh01_A. That is why the table spells out each name.
    for (const auto& clone : clones)
    {
        Object* pClone = scene.GetGeomObject(clone.name);
        ASSERT_NE(nullptr, pClone) << clone.name;
        ASSERT_NE(nullptr, pClone->GetParent()) << clone.name;
        EXPECT_EQ(clone.parent, pClone->GetParent()->GetName()) << clone.name;
    }
    EXPECT_EQ(2u, scene.GetGeomObject("Rig01_A_Dummy01")->GetChildren().size());
    // The sources keep their own hierarchy.
    EXPECT_EQ(2u, scene.GetGeomObject("Rig01_Dummy01")->GetChildren().size());

    // Materials are copies under the suffixed name; the placement is the source's.
    GeomObject* pMesh = scene.GetGeomObject("Rig01mesh01_A");
    ASSERT_EQ(1u, pMesh->GetNumMeshes());
    ASSERT_NE(nullptr, pMesh->GetMesh(0)->GetMaterial());
    EXPECT_EQ("Stone_A", pMesh->GetMesh(0)->GetMaterial()->GetName());
    EXPECT_EQ(pMesh->GetMesh(0)->GetMaterial(), scene.GetMaterial("Stone_A"));
    scene.GetRoot()->UpdateHierarchy();
    const D3DXVECTOR3 position = *scene.GetGeomObject("Rig01_Bip01 Pelvis_A")->GetPosition();
    EXPECT_FLOAT_EQ(20, position.y);
    EXPECT_FLOAT_EQ(2, position.z);

    // The skinned clone looks its bone up under the cloned name; the source keeps its own.
    ASSERT_EQ(1u, pMesh->GetMesh(0)->m_Bones.size());
    // Had the clone kept the old name, it would look up the source's bone. The check on the source
    // guards the other side: renaming through shared bone data would change its name too.
    EXPECT_EQ("Rig01_Bip01 Pelvis_A", pMesh->GetMesh(0)->m_Bones[0].m_Name);
    EXPECT_EQ("Rig01_Bip01 Pelvis", scene.GetGeomObject("Rig01mesh01")->GetMesh(0)->m_Bones[0].m_Name);

    // Meshes built anew instead of cloned give the same hierarchy.
    EXPECT_EQ("Rig01mesh01_B", m_State.Eval("MainScene:CloneUnitObject('Rig01mesh01', '_B', false)"));
    EXPECT_NE(nullptr, scene.GetGeomObject("Rig01_B_Bip01"));
    EXPECT_EQ(1u, scene.GetGeomObject("Rig01mesh01_B")->GetNumMeshes());

    // A second clone of one suffix leaves nothing half made behind.
    const size_t objects = scene.GetObjects().size();
    // Counted separately because the top of a clone is attached to SceneRoot: an abandoned one
    // could be absent from the object list and still hang there.
    const size_t rootChildren = scene.GetRoot()->GetChildren().size();
    CLogWatch again;
    EXPECT_EQ("Rig01mesh01_A", m_State.Eval("MainScene:CloneUnitObject('Rig01mesh01', '_A')"));
    EXPECT_TRUE(again.Has("ERROR: object \"Rig01_A_Dummy01\" already exists in the scene!\n"));
    EXPECT_EQ(objects, scene.GetObjects().size());
    EXPECT_EQ(rootChildren, scene.GetRoot()->GetChildren().size());
}

// Each failure returns no value at all and logs exactly one line, and the object count taken
// before the loop shows that no partial clone stays behind. Unit_dummy is refused although the
// scene has an object of that name, as it is no geometry object.
TEST_F(LuaSceneTest, CloneFailuresCreateNothing)
{
    const size_t objects = m_Scene.Get().GetObjects().size();
    const struct
    {
        const char* call;
        const char* logged;
    } cases[] = {
        {"MainScene:CloneUnitObject('Rig01mesh01')",
         "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n"},
        {"MainScene:CloneUnitObject('Rig01mesh01', {}, true)",
         "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n"},
        {"MainScene:CloneUnitObject({}, '_A')", "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n"},
        {"MainScene:CloneUnitObject('Unit_dummy', '_A')",
         "Error at function Scene::CloneUnitObject. Failed to find unit object Unit_dummy in scene.\n"},
    };
    for (const auto& test : cases)
    {
        CLogWatch log;
        EXPECT_EQ("0", m_State.Eval(std::string("select('#', ") + test.call + ")")) << test.call;
        EXPECT_EQ(test.logged, log.Lines()) << test.call;
    }
    EXPECT_EQ(objects, m_Scene.Get().GetObjects().size());
}

TEST_F(LuaSceneTest, WrapperWithoutASceneLogsInsteadOfFailing)
{
    CLogWatch log;
    // Calling lua_Scene() in a script makes a wrapper with no scene behind it. Its methods must
    // cope with that: GetObject reports the name as not found, the search returns no value and
    // HasObject answers false.
    EXPECT_EQ("", m_State.Run("s = lua_Scene(); a = s:GetObject('Box01'); n = select('#', s:FillTableWithObjectNames({}, 'x'))"));
    EXPECT_EQ("nil", m_State.Eval("a"));
    EXPECT_EQ("0", m_State.Eval("n"));
    EXPECT_EQ("false", m_State.Eval("s:HasObject('Box01')"));
    const std::string text = log.Lines();
    EXPECT_NE(std::string::npos, text.find("Error in function Scene:GetObject() no object with name \"Box01\"\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Error at function Scene::FillTableWithObjectNames the wrapper has no scene.\n"))
        << text;
}
