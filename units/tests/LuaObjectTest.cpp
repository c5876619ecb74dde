/*
 * Runs short Lua scripts against a fixture scene and checks the bound object wrappers from three
 * sides: what the script gets back, what is logged, and what the native scene objects hold
 * afterwards. The fixture builds the scene and the script state, then runs WRAPPERS once, so the
 * tests can use the globals P, C, D, G and M. Scripts go through Run for statements and Eval or
 * Number for values, while SceneObject and Wrapper reach the native side of the same objects.
 * World matrices follow the local ones through UpdateHierarchy, so tests that move things call it
 * before they read world placements.
 */
#include <Engine/Units/LuaObject.h>

#include "ScriptTestSupport.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Scene/AnimationController.h>
#include <Engine/Scene/Camera.h>

#include <cmath>

namespace
{
// Registered during static initialisation so that it is in place before the tests are run; the
// pointer exists only to give that call an initialiser. GoogleTest owns the environment from here
// on, so it must not be deleted.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Plain wrappers: P of the rig's root dummy, C of a mesh at (10, 0, 0), D of the door; the
// geometry wrappers G of the box (two meshes, Stone and Wood) and M of the rig's mesh.
const char WRAPPERS[] = "Vector = {}\n"
                        "MainScene = Proxy:GetScene()\n"
                        "P = MainScene:GetObject('Rig01_Dummy01')\n"
                        "C = MainScene:GetObject('Unit_a01')\n"
                        "D = MainScene:GetObject('Door01')\n"
                        "G = MainScene:GetGeomObject('Box01')\n"
                        "M = MainScene:GetGeomObject('Rig01mesh01')\n";

// GoogleTest makes a new instance for each test, so links, clones, hidden objects or a cleared
// camera in one test don't reach the next. Singletons such as the debug overlay are outside this
// and have to be cleared by the test that uses them.
class LuaObjectTest : public ::testing::Test
{
protected:
    // A constructor can't use the ASSERT macros, which return from the function, so a script error
    // here is recorded and the test body still runs.
    LuaObjectTest() : m_State(&m_Scene.Get(), &m_Tuning) { EXPECT_EQ("", m_State.Run(WRAPPERS)); }

    // The name has to exist in the scene, as the result is dereferenced without a check. Tests
    // that ask whether an object exists call GetObject themselves and compare the pointer.
    Object& SceneObject(const char* name) { return *m_Scene.Get().GetObject(name, Scene::OBJECT_ANY); }
    // Finds the native wrapper behind a script global by the name of its scene object, for checks
    // that Lua can't make, such as the animation list. With several wrappers of one name, the
    // first in the list is returned.
    lua_Object& Wrapper(const char* name)
    {
        for (lua_Object* pWrapper : m_State.m_pProxy->GetMainSceneWrapper()->GetLuaObjects())
            if (pWrapper->GetObject()->GetName() == name)
                return *pWrapper;
        // ADD_FAILURE doesn't leave the function and a reference has to be returned, so the first
        // wrapper stands in and the test goes on, already marked as failed. WRAPPERS has filled
        // the list by then.
        ADD_FAILURE() << "no wrapper of " << name;
        return *m_State.m_pProxy->GetMainSceneWrapper()->GetLuaObjects()[0];
    }
    // D3DX matrices are laid out for row vectors, so the translation is in the fourth row, _41 to
    // _43. Rotation and scale aren't compared here.
    static void ExpectTranslation(const D3DXMATRIX& m, float x, float y, float z, const char* what)
    {
        EXPECT_NEAR(x, m._41, 1e-4f) << what;
        EXPECT_NEAR(y, m._42, 1e-4f) << what;
        EXPECT_NEAR(z, m._43, 1e-4f) << what;
    }

    // The order of these members matters: m_State is constructed with pointers to the scene and
    // the tuning, and members are built in declaration order and destroyed in reverse. The script
    // state therefore goes first, while both are still alive.
    CFixtureScene m_Scene;
    TuningControl m_Tuning;
    CScriptState m_State;
};
}

// Every bad argument: its log lines, nothing changed, the script goes on.
TEST_F(LuaObjectTest, BadArguments)
{
    // The name line depends on the method that logs it, not just on the wrapper: G's Clone and
    // SetVisible end with the plain form, its mesh, skeletal and material methods with the
    // lua_GeomObject form. The AnimationController messages have no name line at all.
    const std::string plainName = "\tObject name: \"Rig01_Dummy01\"\n";
    const std::string boxName = "\tObject name: \"Box01\"\n";
    const std::string geomName = "\tlua_GeomObject name: \"Box01\"\n";
    // The result is the number of values the call returns, as text; the one word "false" instead
    // asks for the returned value itself. "0" thus means that the script gets nothing back, not
    // that it gets the number 0.
    const struct
    {
        const char* call;
        std::string logged;
        const char* result;
    } cases[] = {
        {"P:SetPosition(1, 2)", "Object Error: bad parameters at function Object::SetPosition\n" + plainName, "0"},
        {"P:Clone()", "Object Error: bad parameters at function lua_Object::Clone\n" + plainName, "0"},
        {"P:IsAnimationStarted()",
         "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n" + plainName,
         "false"},
        {"P:OutputDebugInfo(1)", "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n" + plainName, "0"},
        {"P:SetBoundingBoxSize('big')",
         "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n" + plainName, "0"},
        {"P:SetStartAnimationFromParent(true, 5)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n" + plainName, "0"},
        {"P:SetStartAnimationFromParent(true)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n" + plainName, "0"},
        {"P:SetAnimationSpeed('Walk')",
         "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n" + plainName, "0"},
        {"P:SetAnimationSpeed(nil, 2)",
         "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n" + plainName, "0"},
        {"P:RotateX('a')", "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n" + plainName, "0"},
        {"P:RotateY()", "Object Error: bad parameter (1) at function lua_Object::RotateY expected number\n" + plainName, "0"},
        {"P:RotateZ(nil)", "Object Error: bad parameter (1) at function lua_Object::RotateZ expected number\n" + plainName, "0"},
        {"P:RotateParentZ(true)",
         "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n" + plainName, "0"},
        {"P:SetScale({})", "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n" + plainName, "0"},
        {"P:StopAnimation('Walk')", "Units Error: bad parameters at function AnimationController::Stop\n", "0"},
        {"P:StopAnimation(nil, false)", "Units Error: bad parameters at function AnimationController::Stop\n", "0"},
        {"P:AddAnimation('Walk', 0)", "Units Error: bad parameters at function AnimationController::AddAnimation\n", "0"},
        {"P:StartAnimation('Walk', 1, false)", "Units Error: bad parameters at function AnimationController::Start\n", "0"},
        {"P:Link(lua_Object())", "lua_Object::Link lua_Object does not have attached Object\n", "0"},
        {"P:Unlink(lua_Object())", "lua_Object::Unlink lua_Object does not have attached Object\n", "0"},
        {"G:Clone('_x')", "Object Error: bad parameters at function lua_GeomObject::Clone\n" + boxName, "0"},
        {"G:SetVisible()", "Object Error: bad parameters at function lua_GeomObject::SetVisible\n" + boxName, "0"},
        {"G:AddMeshAnimation('Wave', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n" + geomName, "0"},
        {"G:AddSkeletalAnimation('Walk', 'Bip', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n" + geomName, "0"},
        {"G:SetMaterial('Stone')",
         "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n" + geomName, "0"},
        {"G:SetMaterial(nil, 0)",
         "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n" + geomName, "0"},
        {"G:SetMaterial('Marble', 0)", "Error at function lua_GeomObject::SetMaterial, no material with name Marble.\n" + geomName,
         "0"},
        {"G:SetMaterial('Wood', -1)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].\n" + geomName, "0"},
        {"G:SetMaterial('Wood', 2)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].\n" + geomName, "0"},
        {"G:GetMaterialName()",
         "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n" + geomName,
         "0"},
        {"G:GetMaterialName(5)",
         "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 1].\n" + geomName, "1"},
        // Wrappers a script made itself have no object.
        {"lua_Object():RotateZ(90)", "Object Error: the wrapper has no object at function lua_Object::RotateZ\n", "0"},
        {"lua_GeomObject():SetVisible(true)",
         "Object Error: the wrapper has no object at function lua_GeomObject::SetVisible\n", "0"},
        {"lua_Object():GetPosition()", "Object Error: the wrapper has no object at function lua_Object::GetPosition\n", "0"},
    };
    // A copy, not a reference: compared with a reference, the matrix would be checked against
    // itself after the loop and a change would go unseen.
    const D3DXMATRIX local = SceneObject("Rig01_Dummy01").GetLocalMatrix();
    for (const auto& test : cases)
    {
        // A new watch per case, so that the lines compared belong to this call alone.
        CLogWatch log;
        // select('#', ...) counts the returned values, which keeps no result apart from a nil
        // result: the first gives 0, the second 1.
        const std::string count = m_State.Eval(std::string("select('#', ") + test.call + ")");
        // Has to come before the branch below, which may run the call a second time and so log its
        // lines again.
        EXPECT_EQ(test.logged, log.Lines()) << test.call;
        // The count would be 1 for true as well as for false, so here the call is run again for
        // its value.
        if (std::string(test.result) == "false")
            EXPECT_EQ("false", m_State.Eval(test.call)) << test.call;
        else
            EXPECT_EQ(test.result, count) << test.call;
    }
    EXPECT_EQ("", m_State.Eval("G:GetMaterialName(5)"));
    // An exact comparison is right here, since a rejected call should not write the matrix at all,
    // not even with a rounded value.
    EXPECT_TRUE(local == SceneObject("Rig01_Dummy01").GetLocalMatrix());
    // Box01 still has its first materials, so the SetMaterial calls with a bad name or mesh number
    // in the table replaced neither.
    EXPECT_EQ("Stone", m_State.Eval("G:GetMaterialName(0)"));
    EXPECT_EQ("Wood", m_State.Eval("G:GetMaterialName(1)"));
    // Other classes as arguments raise the Lua error.
    EXPECT_NE(std::string::npos, m_State.Run("P:Link(G)").find("lua_Object expected"));
    EXPECT_NE(std::string::npos, m_State.Run("P:SetMatrixFromObject(5)").find("lua_Object expected"));
    // Neither the rejected calls nor the two raised errors may leave a value on the Lua stack,
    // where repeated calls would pile them up.
    EXPECT_EQ(0, lua_gettop(m_State.L));
}

TEST_F(LuaObjectTest, PositionsAndMatrices)
{
    // The world position as a table with the script's vector operations.
    EXPECT_EQ("", m_State.Run("p = G:GetPosition()"));
    // Lua counts from 1, so x, y and z are at 1, 2 and 3.
    EXPECT_EQ("1 2 3", m_State.Eval("p[1] .. ' ' .. p[2] .. ' ' .. p[3]"));
    EXPECT_EQ("true", m_State.Eval("getmetatable(p) == Vector"));
    // The global is looked up when the position is asked for: once it is cleared, a new table
    // comes without a metatable instead of failing.
    EXPECT_EQ("", m_State.Run("Vector = nil"));
    EXPECT_EQ("nil", m_State.Eval("getmetatable(G:GetPosition())"));

    const float pi = 3.14159265f;
    // Each expected matrix is written as rotation or scale times translation. With row vectors the
    // left factor is applied first, so the object turns or grows about its own origin and then
    // moves to its place.
    const struct
    {
        const char* script;
        const char* object;
        D3DXMATRIX local;
    } cases[] = {
        // About the own axes the position stays; twice 90 degrees is a half turn.
        {"C:RotateZ(90); C:RotateZ(90)", "Unit_a01", [pi] {
             D3DXMATRIX r, t;
             D3DXMatrixRotationZ(&r, pi);
             D3DXMatrixTranslation(&t, 10, 0, 0);
             return D3DXMATRIX(r * t);
         }()},
        // About the parent's z axis the position turns too.
        {"C:RotateParentZ(90)", "Unit_a01", [pi] {
             // The turn also carries the position round the parent's origin: (10, 0, 0) turned by
             // 90 degrees about z becomes (0, 10, 0).
             D3DXMATRIX r, t;
             D3DXMatrixRotationZ(&r, pi / 2);
             D3DXMatrixTranslation(&t, 0, 10, 0);
             return D3DXMATRIX(r * t);
         }()},
        {"C:RotateX(90)", "Unit_a01", [pi] {
             D3DXMATRIX r, t;
             D3DXMatrixRotationX(&r, pi / 2);
             D3DXMatrixTranslation(&t, 10, 0, 0);
             return D3DXMATRIX(r * t);
         }()},
        {"C:RotateY(-90)", "Unit_a01", [pi] {
             D3DXMATRIX r, t;
             D3DXMatrixRotationY(&r, -pi / 2);
             D3DXMatrixTranslation(&t, 10, 0, 0);
             return D3DXMATRIX(r * t);
         }()},
        {"C:SetScale(3)", "Unit_a01", [] {
             // The position isn't scaled: the translation stays 10 and doesn't become 30.
             D3DXMATRIX s, t;
             D3DXMatrixScaling(&s, 3, 3, 3);
             D3DXMatrixTranslation(&t, 10, 0, 0);
             return D3DXMATRIX(s * t);
         }()},
        {"C:SetMatrixFromObject(P)", "Unit_a01", [] {
             // The whole matrix is taken over, so the mesh's own x of 10 is gone and P's (0, 20,
             // 0) takes its place.
             D3DXMATRIX t;
             D3DXMatrixTranslation(&t, 0, 20, 0);
             return t;
         }()},
        // The bone's world matrix, not its local one.
        {"C:SetMatrixFromObjectAbs(MainScene:GetObject('Rig01_Bip01 Pelvis'))", "Unit_a01", [] {
             // The world height is the sum down the chain: Rig01_Dummy01 gives y = 20, Rig01_Bip01
             // adds 1 to z and the pelvis the other 1.
             D3DXMATRIX t;
             D3DXMatrixTranslation(&t, 0, 20, 2);
             return t;
         }()},
        // SetPosition drops rotation and scale.
        {"P:RotateZ(30); P:SetScale(2); P:SetPosition(5, 6, 7)", "Rig01_Dummy01", [] {
             // This case must stay last. It moves P, and the loop puts back only Unit_a01, while
             // the two matrix-copying cases above need the rig at y = 20. The world check after
             // the loop also reads the placement left here.
             D3DXMATRIX m;
             D3DXMatrixTranslation(&m, 5, 6, 7);
             return m;
         }()},
    };
    for (const auto& test : cases)
    {
        // Each case from the pack's placement.
        SceneObject("Unit_a01").SetLocalMatrix([] {
            D3DXMATRIX t;
            D3DXMatrixTranslation(&t, 10, 0, 0);
            return t;
        }());
        // Brings the world matrices in line with the placement just set, before a script such as
        // the SetMatrixFromObjectAbs one reads them.
        m_Scene.Get().GetRoot()->UpdateHierarchy();
        CLogWatch log;
        EXPECT_EQ("", m_State.Run(test.script)) << test.script;
        EXPECT_EQ("", log.Text()) << test.script;
        const D3DXMATRIX& local = SceneObject(test.object).GetLocalMatrix();
        // Elements are compared with a tolerance because the turns go through float sines and
        // cosines: two quarter turns don't give exactly the matrix of one half turn.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(static_cast<const float*>(test.local)[i], static_cast<const float*>(local)[i], 1e-4f)
                << test.script << " element " << i;
    }
    // SetPosition updates the world matrix at once.
    ExpectTranslation(SceneObject("Rig01_Dummy01").GetWorldMatrix(), 5, 6, 7, "world after SetPosition");
    EXPECT_FALSE(SceneObject("Unit_a01").IsStatic());
}

TEST_F(LuaObjectTest, EulerAnglesNamesAndDistances)
{
    // The box isn't turned. Comparing inside Lua keeps the check exact yet lets a negative zero
    // pass, as -0 == 0 there.
    EXPECT_EQ("", m_State.Run("e = G:GetEulerAngles()"));
    EXPECT_EQ("true", m_State.Eval("e[1] == 0 and e[2] == 0 and e[3] == 0"));
    // A turn about y shows in the first angle, one about z in the second; the third is always 0.
    EXPECT_EQ("", m_State.Run("D:RotateY(-30); C:RotateZ(40)"));
    m_Scene.Get().GetRoot()->UpdateHierarchy();
    // The angles are in radians and the first has its sign turned: -30 degrees about y reads as 30
    // * pi / 180 = 0.5235988.
    EXPECT_NEAR(0.5235988, m_State.Number("D:GetEulerAngles()[1]"), 1e-5);
    EXPECT_NEAR(0, m_State.Number("D:GetEulerAngles()[2]"), 1e-5);
    EXPECT_NEAR(0, m_State.Number("C:GetEulerAngles()[1]"), 1e-5);
    // The second angle keeps its sign: 40 * pi / 180 = 0.6981317.
    EXPECT_NEAR(0.6981317, m_State.Number("C:GetEulerAngles()[2]"), 1e-5);
    EXPECT_EQ(0, m_State.Number("C:GetEulerAngles()[3]"));

    EXPECT_EQ("Rig01mesh01 Rig01_Dummy01", m_State.Eval("M:GetName() .. ' ' .. M:GetParentName()"));
    EXPECT_EQ("Box01", m_State.Eval("G:GetName()"));

    // From (10, 0, 0) to the camera at (0, -50, 0).
    EXPECT_NEAR(std::sqrt(2600.0), m_State.Number("C:GetDistanceToCamera()"), 1e-3);
    // Comes after the distance check because the camera isn't put back. Without one the distance
    // is 0 with a logged line, and the script goes on.
    m_Scene.Get().SetCurrentCamera(nullptr);
    CLogWatch log;
    EXPECT_EQ(0, m_State.Number("C:GetDistanceToCamera()"));
    EXPECT_EQ("Error at function lua_Object::GetDistanceToCamera the scene has no current camera.\n", log.Lines());
}

// In Link and Unlink the receiver is the parent and the argument the child. The child's local
// matrix is worked out anew against the parent it gets, so that its world placement stays the
// same.
TEST_F(LuaObjectTest, LinkAndUnlinkKeepTheWorldPlacement)
{
    // Already a child of this object: it stays where it is.
    EXPECT_EQ("", m_State.Run("P:Link(MainScene:GetObject('Rig01_Bip01'))"));
    EXPECT_EQ("Rig01_Dummy01", SceneObject("Rig01_Bip01").GetParent()->GetName());
    ExpectTranslation(SceneObject("Rig01_Bip01").GetLocalMatrix(), 0, 0, 1, "relinked child");

    EXPECT_EQ("", m_State.Run("P:Link(C)"));
    // The reference is used through both calls below: linking moves the same native object between
    // parents and makes no new one.
    Object& child = SceneObject("Unit_a01");
    EXPECT_EQ("Rig01_Dummy01", child.GetParent()->GetName());
    EXPECT_EQ("Rig01_Dummy01", child.GetParentName());
    // World (10, 0, 0) less the parent's (0, 20, 0) gives (10, -20, 0). It is read before
    // UpdateHierarchy, so Link itself must have set it.
    ExpectTranslation(child.GetLocalMatrix(), 10, -20, 0, "linked");
    m_Scene.Get().GetRoot()->UpdateHierarchy();
    ExpectTranslation(child.GetWorldMatrix(), 10, 0, 0, "linked world");

    // Unlinking hands the child to the scene root, where the local placement is the world one
    // again.
    EXPECT_EQ("", m_State.Run("P:Unlink(C)"));
    EXPECT_EQ(m_Scene.Get().GetRoot(), child.GetParent());
    ExpectTranslation(child.GetLocalMatrix(), 10, 0, 0, "unlinked");

    // A link under the object's own descendant is refused and changes nothing.
    CLogWatch log;
    // P is the parent of Rig01_Bip01, so this link would close a loop and cut both off from the
    // root. The refusal is logged, not raised as a Lua error.
    EXPECT_EQ("", m_State.Run("MainScene:GetObject('Rig01_Bip01'):Link(P)"));
    EXPECT_TRUE(log.Has("Error: object Rig01_Dummy01 can't be linked under Rig01_Bip01, which lies below it\n"));
    EXPECT_EQ(m_Scene.Get().GetRoot(), SceneObject("Rig01_Dummy01").GetParent());
    ExpectTranslation(SceneObject("Rig01_Dummy01").GetLocalMatrix(), 0, 20, 0, "refused");
}

TEST_F(LuaObjectTest, ClonesVisibilityAndMaterials)
{
    Scene& scene = m_Scene.Get();
    // A plain clone under the same parent, also of a geometry object, without children.
    EXPECT_EQ("", m_State.Run("P:Clone('_copy')"));
    // A clone is found under the source's name with the suffix appended. The ASSERT guards the
    // pointer used in the lines after it.
    Object* pCopy = scene.GetObject("Rig01_Dummy01_copy", Scene::OBJECT_ANY);
    ASSERT_NE(nullptr, pCopy);
    EXPECT_EQ(3, pCopy->GetType());
    EXPECT_TRUE(pCopy->GetChildren().empty());
    EXPECT_EQ(scene.GetRoot(), pCopy->GetParent());

    // A geometry clone with its children, under the named parent or its own.
    EXPECT_EQ("", m_State.Run("MainScene:GetGeomObject('Rig01_Dummy01'):Clone('_g', 'Box01'); G:Clone('_h', 'Nowhere')"));
    // The suffix goes to the whole cloned subtree, as the pelvis two levels down shows. 'Nowhere'
    // names no object, so the second clone falls back to its source's parent, the root.
    GeomObject* pRig = scene.GetGeomObject("Rig01_Dummy01_g");
    ASSERT_NE(nullptr, pRig);
    EXPECT_EQ("Box01", pRig->GetParent()->GetName());
    EXPECT_NE(nullptr, scene.GetGeomObject("Rig01_Bip01 Pelvis_g"));
    ASSERT_NE(nullptr, scene.GetGeomObject("Box01_h"));
    EXPECT_EQ(scene.GetRoot(), scene.GetGeomObject("Box01_h")->GetParent());
    // The material is cloned along with the geometry and takes the suffix too, so the clone's mesh
    // doesn't use the source's Stone.
    EXPECT_EQ("Stone_h", scene.GetGeomObject("Box01_h")->GetMesh(0)->GetMaterial()->GetName());

    // Visibility of the object and, through its geometry children, of everything below.
    EXPECT_EQ("", m_State.Run("MainScene:GetGeomObject('Rig01_Dummy01'):SetVisible(false)"));
    for (const char* name : {"Rig01_Dummy01", "Rig01mesh01", "Rig01_Bip01", "Rig01_Bip01 Pelvis"})
        EXPECT_FALSE(scene.GetGeomObject(name)->IsVisible()) << name;
    // M lies below the hidden rig and G beside it. The tostring calls are needed because Lua's ..
    // operator doesn't take booleans.
    EXPECT_EQ("false true", m_State.Eval("tostring(M:IsVisible()) .. ' ' .. tostring(G:IsVisible())"));

    // A fractional mesh number is cut toward zero.
    EXPECT_EQ("", m_State.Run("G:SetMaterial('Wood', 0); G:SetMaterial('Stone', 1.9)"));
    // 1.9 became mesh 1; rounding would have made it 2, which is outside [0, 1] and would have
    // left Wood there.
    EXPECT_EQ("Wood Stone", m_State.Eval("G:GetMaterialName(0) .. ' ' .. G:GetMaterialName(1)"));
    // The pointers are equal: SetMaterial assigns the scene's own material, not a copy.
    EXPECT_EQ(scene.GetMaterial("Wood"), scene.GetGeomObject("Box01")->GetMesh(0)->GetMaterial());
}

TEST_F(LuaObjectTest, AnimationsOfTheWrappersOwnController)
{
    Object& door = SceneObject("Door01");
    EXPECT_EQ("", m_State.Run("D:AddAnimation('Open', 0, 1000); D:StartAnimation('Open', 1, false, false)"));
    EXPECT_EQ("true", m_State.Eval("D:IsAnimationStarted('Open')"));
    EXPECT_EQ("", m_State.Run("D:SetAnimationSpeed('Open', 2)"));
    // Read from the native object: the wrapper's controller has passed the speed on to the door.
    EXPECT_FLOAT_EQ(2, door.GetAnimationSpeed());
    // Without its flag StopAnimation stops nothing; with it the door stands still.
    EXPECT_EQ("", m_State.Run("D:StopAnimation('Open')"));
    // The missing flag is logged as a bad parameter, not raised, so Run reports no error and only
    // the unchanged speed shows that nothing was stopped.
    EXPECT_FLOAT_EQ(2, door.GetAnimationSpeed());
    EXPECT_EQ("", m_State.Run("D:StopAnimation('Open', false)"));
    EXPECT_FLOAT_EQ(0, door.GetAnimationSpeed());

    // The unblocked start is the same start; the animations are this wrapper's alone.
    EXPECT_EQ("", m_State.Run("D:StartUnblockedAnimation('Open', -1, false, true)"));
    EXPECT_EQ("true", m_State.Eval("D:IsAnimationStarted('Open')"));
    // Starting 'Open' again added no second entry, and the mesh's wrapper has none, since each
    // wrapper keeps its own list.
    EXPECT_EQ(1u, Wrapper("Door01").GetAnimations().GetAnimations().size());
    EXPECT_EQ(0u, Wrapper("Unit_a01").GetAnimations().GetAnimations().size());

    EXPECT_EQ("", m_State.Run("G:AddMeshAnimation('Wave', 0, 40)"));
    const AnimationController::Animation* pWave = Wrapper("Box01").GetAnimations().FindAnimation("Wave");
    // The two checks below dereference the pointer, so a missing animation has to end the test
    // here.
    ASSERT_NE(nullptr, pWave);
    EXPECT_EQ(AnimationController::KIND_MESH, pWave->m_nKind);
    EXPECT_EQ(40, pWave->m_nTo);

    CLogWatch log;
    EXPECT_EQ("false", m_State.Eval("D:IsAnimationStarted('Close')"));
    // An unknown bone isn't a Lua error: the script runs to its end and only the log tells of it.
    EXPECT_EQ("", m_State.Run("M:AddSkeletalAnimation('Walk', 'NoBone', 0, 36)"));
    EXPECT_TRUE(log.InOrder({"ERROR: At function AnimationController::IsAnimationStarted trying to get status of "
                             "unknown animation \"Close\".\n",
                             "Error while adding animation no object with name \"NoBone\"\n"}))
        << log.Lines();
}

// Each level below the starting object adds one dash. A child's whole subtree comes before its
// next sibling, which is why the pelvis with two dashes is printed ahead of Rig01mesh01.
TEST_F(LuaObjectTest, PrintHierarchyDepthFirst)
{
    CLogWatch log;
    EXPECT_EQ("", m_State.Run("P:PrintHierarchyToLog()"));
    EXPECT_EQ("Hierarchy.\n"
              "\"Rig01_Dummy01\"\n"
              "-\"Rig01_Bip01\"\n"
              "--\"Rig01_Bip01 Pelvis\"\n"
              "-\"Rig01mesh01\"\n",
              log.Lines());
}

// The name and a cube of the bounding-box size on the debug overlay, drawn by the proxy each
// frame for the main scene's wrappers.
TEST_F(LuaObjectTest, DebugInfoOnTheOverlay)
{
    CDeviceStateManager& states = CDeviceStateManager::Instance();
    states.Initialize(CTestDevice::Get());
    // The camera stands at y = -50 and looks along +y with z up. The position of a name on the
    // overlay is worked out from these view and projection matrices, so they are set before
    // anything is rendered.
    const D3DXVECTOR3 eye(0, -50, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&states.GetTransformSlot(D3DTS_VIEW), &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&states.GetTransformSlot(D3DTS_PROJECTION), 1.0f, 1.0f, 1.0f, 1000.0f);

    CDebugInfo& debug = CDebugInfo::Instance();
    // The overlay is a singleton and may hold lines from earlier tests, which would spoil the
    // counts below.
    debug.ClearFrame();
    // Rendered once before any wrapper is switched on: debug output is off at first, so no line
    // may appear.
    m_State.m_pProxy->Render(m_State.L);
    EXPECT_EQ(0u, debug.GetWorldLines().GetPrimitiveCount());

    // The geometry wrapper has no debug output of its own.
    EXPECT_NE(std::string::npos, m_State.Run("G:OutputDebugInfo(true)").find("attempt to call method 'OutputDebugInfo'"));
    EXPECT_EQ("", m_State.Run("C:OutputDebugInfo(true); P:OutputDebugInfo(true); P:SetBoundingBoxSize(10)"));
    // The rig's root lies behind this camera: its cube is drawn, its name is not.
    SceneObject("Rig01_Dummy01").SetLocalMatrix([] {
        // y = -80 is 30 units behind the eye at y = -50, so the rig's root has no meaningful place
        // on the screen.
        D3DXMATRIX t;
        D3DXMatrixTranslation(&t, 0, -80, 0);
        return t;
    }());
    m_Scene.Get().GetRoot()->UpdateHierarchy();
    m_State.m_pProxy->Render(m_State.L);

    // Two cubes of 12 edges each make 24 lines. The test must stop on another count, as the vertex
    // reads below rely on it.
    ASSERT_EQ(24u, debug.GetWorldLines().GetPrimitiveCount());
    // In list order: the rig's root with its 10-unit cube, then the mesh with the 50-unit one.
    const float* pFirst = static_cast<const float*>(debug.GetWorldLines().GetVertex(0));
    EXPECT_FLOAT_EQ(-5, pFirst[0]);
    EXPECT_FLOAT_EQ(-80 - 5, pFirst[1]);
    EXPECT_FLOAT_EQ(-5, pFirst[2]);
    // Each line has two vertices, so the first cube takes 12 * 2 = 24 of them, 0 to 23, and the
    // second starts at 24.
    const float* pSecond = static_cast<const float*>(debug.GetWorldLines().GetVertex(24));
    // C never had its size set, so its cube has the default edge of 50: the corner lies 25 from
    // the centre, at 10 - 25 = -15.
    EXPECT_FLOAT_EQ(10 - 25, pSecond[0]);
    EXPECT_FLOAT_EQ(-25, pSecond[1]);
    EXPECT_FLOAT_EQ(-25, pSecond[2]);

    const std::list<CachedText::TextLine>& lines = debug.GetQueuedText().GetLines();
    // front() on an empty list is undefined, hence the ASSERT.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Unit_a01", lines.front().m_Text);
    // (10, 0, 0) seen from (0, -50, 0) looking along +y lies left of the centre, at its height.
    EXPECT_GT(lines.front().m_fX, 0);
    // The point is 10 units to the left at depth 50. With a field of view of 1 radian that is 10 /
    // 50 / tan(0.5), about 0.37 of the half width of 32, so it projects to x near 20.
    EXPECT_LT(lines.front().m_fX, 32);
    EXPECT_NEAR(32, lines.front().m_fY, 1);
    // Leaves the shared overlay empty for tests that run later in the same process.
    debug.ClearFrame();
}
