// The unit manager as the scripts drive it: AddUnit with its repeated names and postfixes,
// clones with their copied hierarchies and renamed bones, GetUnit, DeleteUnit and the handle a
// deleted unit leaves in Lua, the options applied to all units, the nearest unit, occupied
// places, the frame's update and the log lines of destruction.
#include <Engine/Units/UnitManager.h>

#include "UnitFixture.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Scene/Mesh.h>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

const char IDLE[] = "function Unit:Idle() while true do coroutine.yield() end end\n";

class UnitManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ("", m_Units.Run(IDLE)); }

    Object* Find(const std::string& name) { return m_Units.SceneObject(name); }
    std::string BoneOf(const std::string& mesh)
    {
        GeomObject* pMesh = m_Units.UnitScene().GetGeomObject(mesh);
        return pMesh && pMesh->GetMesh(0) && !pMesh->GetMesh(0)->m_Bones.empty() ? pMesh->GetMesh(0)->m_Bones[0].m_Name
                                                                                  : "";
    }

    CUnitFixture m_Units;
};
}

// The first AddUnit of a name uses the objects as they are; each repeat copies the dummy's
// hierarchy with the postfix _01, _02, ..., and names the unit "_" + mesh name + postfix.
TEST_F(UnitManagerTest, AddUnitRepeatsCopyTheFigureWithPostfixes)
{
    CLogWatch log;
    EXPECT_EQ("Unit", m_Units.Eval("type(Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Walker', 'Idle')) == 'userdata' "
                                   "and getmetatable(Walker) == Unit and 'Unit'"));
    EXPECT_EQ("true", m_Units.Eval("Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Walker', 'Idle') == _Man01_Mesh_01"));
    EXPECT_EQ("_Man01_Mesh_02", m_Units.Eval("Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Walker', 'Idle'):GetName()"));
    EXPECT_EQ("", log.Lines());
    ASSERT_EQ(3, m_Units.Manager().GetUnitCount());
    EXPECT_EQ("Walker", m_Units.Manager().GetUnitAt(0)->GetName());
    EXPECT_EQ("_Man01_Mesh_01", m_Units.Manager().GetUnitAt(1)->GetName());

    // The copy hangs where the figure hangs, bone for bone, and its skin binds to its own bones.
    for (const char* postfix : {"_01", "_02"})
    {
        const std::string p = postfix;
        Object* pDummy = Find("Man01_Dummy" + p);
        ASSERT_NE(nullptr, pDummy) << p;
        EXPECT_EQ(m_Units.UnitScene().GetRoot(), pDummy->GetParent());
        const std::vector<Object*>& sources = Find("Man01_Dummy")->GetChildren();
        ASSERT_EQ(sources.size(), pDummy->GetChildren().size());
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(sources[i]->GetName() + p, pDummy->GetChildren()[i]->GetName());
        EXPECT_EQ(Find("Man01_Bip01" + p), Find("Man01_Bip01 Pelvis" + p)->GetParent());
        EXPECT_EQ("Man01_Bip01 Pelvis" + p, BoneOf("Man01_Mesh" + p));
        EXPECT_EQ("Man01_Dummy" + p, m_Units.Eval("_Man01_Mesh" + p + ":GetRootDummyName()"));
        EXPECT_EQ("Man01_Mesh" + p, m_Units.Eval("_Man01_Mesh" + p + ":GetGeomObjectName()"));
    }
    EXPECT_EQ("Man01_Bip01 Pelvis", BoneOf("Man01_Mesh"));
    EXPECT_EQ(nullptr, Find("Man01_Dummy_01_02"));

    // A mesh outside its dummy is copied on its own, beside its source.
    EXPECT_EQ("", m_Units.Run("Manager:AddUnit('Cart01_Dummy', 'Cart01_Mesh', 'Cart', 'Idle')\n"
                              "Manager:AddUnit('Cart01_Dummy', 'Cart01_Mesh', 'Cart', 'Idle')"));
    ASSERT_NE(nullptr, Find("Cart01_Mesh_01"));
    EXPECT_EQ(m_Units.UnitScene().GetRoot(), Find("Cart01_Mesh_01")->GetParent());
    EXPECT_EQ("Cart01_Dummy_01", m_Units.Eval("_Cart01_Mesh_01:GetRootDummyName()"));
    EXPECT_EQ("", log.Lines());
}

// The repeat count grows also when the call then fails; a name first taken by a clone has count
// 0 and is refused as an existing unit.
TEST_F(UnitManagerTest, AddUnitCountsFailuresAndRefusesTakenNames)
{
    CLogWatch log;
    EXPECT_EQ("nil", m_Units.Eval("Manager:AddUnit('NoDummy', 'Man02_Mesh', 'Ghost', 'Idle')"));
    EXPECT_EQ("Error while adding unit. Unit dummy name \"NoDummy\" is incorrect\n", log.Lines());
    EXPECT_EQ("_Man02_Mesh_01", m_Units.Eval("Manager:AddUnit('Man02_Dummy', 'Man02_Mesh', 'Ghost', 'Idle'):GetName()"));

    CLogWatch refused;
    EXPECT_EQ("true", m_Units.Eval("Manager:Clone('_Man02_Mesh_01', 'B', 'Idle')"));
    EXPECT_EQ("nil", m_Units.Eval("Manager:AddUnit('Man02_Dummy', 'Man02_Mesh', '_Man02_Mesh_01B', 'Idle')"));
    EXPECT_EQ("Error while adding unit. Unit with name \"_Man02_Mesh_01B\" already exist.\n", refused.Lines());

    CLogWatch bad;
    EXPECT_EQ("", m_Units.Run("Manager:AddUnit('Man02_Dummy', 'Man02_Mesh', 'Ghost')"));
    EXPECT_EQ("Units Error: bad parameters at function UnitManager::AddUnit\n", bad.Lines());
}

// A failing class "Unit" is an error of the script that asked for the unit; nothing is made.
TEST_F(UnitManagerTest, AFailingUnitClassRaisesInTheScript)
{
    ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Model", "Idle"));
    ASSERT_EQ("", m_Units.Run("RealUnit = Unit; Unit = function() error('no units today') end"));
    CLogWatch log;
    EXPECT_NE(std::string::npos,
              m_Units.Run("Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Refused', 'Idle')").find("no units today"));
    EXPECT_NE(std::string::npos, m_Units.Run("Manager:Clone('Model', '_r', 'Idle')").find("no units today"));
    ASSERT_EQ("", m_Units.Run("Unit = function() return 5 end"));
    EXPECT_NE(std::string::npos, m_Units.Run("Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Number', 'Idle')")
                                     .find("bad result of Unit() (Unit expected, got number)"));
    EXPECT_EQ("", log.Lines());
    EXPECT_EQ(1, m_Units.Manager().GetUnitCount());
    EXPECT_EQ(0, lua_gettop(m_Units.L));

    ASSERT_EQ("", m_Units.Run("Unit = RealUnit"));
    EXPECT_EQ("Again", m_Units.Eval("Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Again', 'Idle'):GetName()"));
}

// A clone copies the unit's whole hierarchy with renamed bones and takes over its options.
TEST_F(UnitManagerTest, ClonesCopyTheHierarchyAndTheOptions)
{
    CUnit* pSource = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Rider", "Idle");
    ASSERT_NE(nullptr, pSource);
    pSource->SetSpeed(3);
    pSource->SetBoundingBoxScale(1.5f);
    pSource->SetUseFrustumCulling(true);
    pSource->SetOutputDebugInfo(true);

    CLogWatch log;
    EXPECT_EQ("true", m_Units.Eval("Manager:Clone('Rider', '_c', 'Idle')"));
    EXPECT_EQ("", log.Lines());
    CUnit* pClone = m_Units.Manager().FindUnit("Rider_c");
    ASSERT_NE(nullptr, pClone);
    EXPECT_EQ(Find("Man01_Dummy_c"), pClone->GetObject());
    EXPECT_EQ(m_Units.UnitScene().GetGeomObject("Man01_Mesh_c"), pClone->GetGeomObject());
    EXPECT_EQ("Man01_Bip01 Pelvis_c", BoneOf("Man01_Mesh_c"));
    EXPECT_EQ(Find("Man01_Bip01_c"), Find("Man01_Bip01 Pelvis_c")->GetParent());
    EXPECT_EQ(3, pClone->GetSpeed());
    EXPECT_EQ(1.5f, pClone->GetBoundingBoxScale());
    EXPECT_TRUE(pClone->GetUseFrustumCulling());
    EXPECT_TRUE(pClone->GetOutputDebugInfo());
    EXPECT_EQ(pSource->GetPriority() + 1, pClone->GetPriority());
    EXPECT_EQ("thread", m_Units.Eval("type(Rider_c_coroutine)"));

    // A number is taken as its text; without the clone meshes the copy shares the buffers.
    EXPECT_EQ("", m_Units.Run("Manager:SetCloneUnitMeshes(false)"));
    EXPECT_FALSE(m_Units.Manager().GetCloneUnitMeshes());
    EXPECT_EQ("true", m_Units.Eval("Manager:Clone('Rider', 3, 'Idle')"));
    EXPECT_NE(nullptr, m_Units.Manager().FindUnit("Rider3"));
    EXPECT_EQ("Man01_Bip01 Pelvis3", BoneOf("Man01_Mesh3"));

    // Natively, without a Lua object.
    CUnit* pObjectClone = m_Units.Manager().CloneUnitObject("Rider", "_n");
    ASSERT_NE(nullptr, pObjectClone);
    EXPECT_EQ(-1, pObjectClone->GetScriptObjectReference());
    EXPECT_TRUE(pObjectClone->GetCoroutines().empty());
    EXPECT_EQ(3, pObjectClone->GetSpeed());
}

TEST_F(UnitManagerTest, CloneMessages)
{
    ASSERT_NE(nullptr, m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Source", "Idle"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Cart01_Dummy", "Cart01_Mesh", "Wagon", "Idle"));
    ASSERT_EQ("true", m_Units.Eval("Manager:Clone('Source', '_x', 'Idle')"));
    const struct
    {
        const char* call;
        std::string log;
    } cases[] = {
        {"Manager:Clone()", "Error at function UnitManager::Clone() bad parameter 3 string expected.\n"},
        {"Manager:Clone('Idle')", "Error at function UnitManager::Clone() bad parameter 2 string expected.\n"},
        {"Manager:Clone({}, '_y', 'Idle')", "Error at function UnitManager::Clone() bad parameter 1 string expected.\n"},
        {"Manager:Clone('Nobody', '_y', 'Idle')", "Error at function UnitManager::Clone no unit with name Nobody.\n"},
        {"Manager:Clone('Source', '', 'Idle')",
         "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n"},
        {"Manager:Clone('Source', '_y', '')",
         "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n"},
        {"Manager:Clone('Source', '_x', 'Idle')",
         "Error at function UnitManager::Clone bad clone name postfix (unit with name Source_x already exist).\n"},
        // The cart's mesh is outside its dummy: the copy of the hierarchy has no mesh.
        {"Manager:Clone('Wagon', '_y', 'Idle')", "Error while adding unit. Unit mesh name \"Cart01_Mesh_y\" is incorrect\n"},
    };
    for (const auto& c : cases)
    {
        const size_t units = m_Units.Manager().GetUnitCount();
        CLogWatch log;
        EXPECT_EQ("false", m_Units.Eval(c.call)) << c.call;
        EXPECT_EQ(c.log, log.Lines()) << c.call;
        EXPECT_EQ(units, m_Units.Manager().GetUnitCount()) << c.call;
    }
    EXPECT_EQ(nullptr, Find("Man01_Dummy_x_x"));

    // The hierarchy copy repeats the checks in its own words.
    const struct
    {
        const char* name;
        const char* postfix;
        std::string log;
    } hierarchy[] = {
        {"Nobody", "_z", "Error at function UnitManager::CloneUnitHierarchy no unit with name Nobody.\n"},
        {"Source", "", "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty string).\n"},
        {"Source", "_x",
         "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name Source_x already exist).\n"},
    };
    for (const auto& c : hierarchy)
    {
        CLogWatch log;
        m_Units.Manager().CloneUnitHierarchy(c.name, c.postfix);
        EXPECT_EQ(c.log, log.Lines()) << c.name << c.postfix;
    }
    // A copy whose names are taken is reported and still added (the scene refuses it).
    CLogWatch taken;
    m_Units.Manager().CloneObjectHierarchy(Find("Marker01"), "");
    EXPECT_EQ("[Clone] ERROR: Scene already contains object with name Marker01\n"
              "ERROR: object \"Marker01\" already exists in the scene!\n",
              taken.Lines());
}

TEST_F(UnitManagerTest, GetUnit)
{
    ASSERT_NE(nullptr, m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Finder", "Idle"));
    ASSERT_NE(nullptr, m_Units.Manager().CreateUnitObject("Man02_Dummy", "Man02_Mesh", "Plain"));
    CLogWatch log;
    EXPECT_EQ("true", m_Units.Eval("Manager:GetUnit('Finder') == Finder"));
    // A unit without a Lua object: whatever its global holds.
    EXPECT_EQ("nil", m_Units.Eval("Manager:GetUnit('Plain')"));
    EXPECT_EQ("", m_Units.Run("Plain = 5"));
    EXPECT_EQ("5", m_Units.Eval("Manager:GetUnit('Plain')"));
    EXPECT_EQ("", log.Lines());
    EXPECT_EQ("nil", m_Units.Eval("Manager:GetUnit('Nobody')"));
    EXPECT_EQ("nil", m_Units.Eval("Manager:GetUnit()"));
    EXPECT_EQ("Error at function UnitManager::GetUnit no unit with name Nobody.\n"
              "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n",
              log.Lines());
}

// A deleted unit leaves the list and hides its figure; its Lua object stays, inert: every call
// logs and does nothing, and unit arguments refuse it.
TEST_F(UnitManagerTest, DeleteUnitLeavesAnInertLuaObject)
{
    CUnit* pFirst = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "First", "Idle");
    ASSERT_NE(nullptr, pFirst);
    ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Second", "Idle"));
    pFirst->SetOutputDebugInfo(true);
    CLogWatch log;
    EXPECT_EQ("", m_Units.Run("First.Note = 'kept'; Manager:DeleteUnit('First')"));
    EXPECT_EQ("\tUnit \"First\" deleted.\n", log.Lines());
    ASSERT_EQ(1, m_Units.Manager().GetUnitCount());
    EXPECT_EQ("Second", m_Units.Manager().GetUnitAt(0)->GetName());
    EXPECT_FALSE(m_Units.UnitScene().GetGeomObject("Man01_Dummy")->IsVisible());
    EXPECT_FALSE(m_Units.UnitScene().GetGeomObject("Man01_Mesh")->IsVisible());
    EXPECT_FALSE(m_Units.UnitScene().GetGeomObject("Man01_Bip01 Pelvis")->IsVisible());

    CLogWatch inert;
    EXPECT_EQ("kept", m_Units.Eval("First.Note"));
    EXPECT_EQ("0", m_Units.Eval("select('#', First:GetName())"));
    EXPECT_EQ("false", m_Units.Eval("Second:GetDistanceToUnit(First)"));
    EXPECT_EQ("Error at function Unit::GetName: its object has been deleted.\n"
              "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n\tUnit name: \"Second\"\n",
              inert.Lines());

    CLogWatch again;
    EXPECT_EQ("", m_Units.Run("Manager:DeleteUnit('First'); Manager:DeleteUnit()"));
    EXPECT_EQ("Error while deleting unit. No unit with name. \"First\"\n", again.Lines());

    // The last one: the list is empty, and the update only checks the stack.
    EXPECT_EQ("", m_Units.Run("collectgarbage(); Manager:DeleteUnit('Second'); collectgarbage()"));
    EXPECT_EQ(0, m_Units.Manager().GetUnitCount());
    CLogWatch empty;
    m_Units.Step(2);
    EXPECT_EQ("", empty.Lines());
}

// Even when nothing in Lua holds a unit's object any more, the collector only lets go of it:
// the unit stays with its manager, which still destroys it.
TEST_F(UnitManagerTest, TheCollectorNeverDestroysAManagedUnit)
{
    CUnit* pKept = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Kept", "Idle");
    ASSERT_NE(nullptr, pKept);
    luaL_unref(m_Units.L, LUA_REGISTRYINDEX, pKept->GetScriptObjectReference());
    pKept->SetScriptObjectReference(-1);
    CLogWatch log;
    EXPECT_EQ("", m_Units.Run("Kept = nil; collectgarbage(); collectgarbage()"));
    ASSERT_EQ(1, m_Units.Manager().GetUnitCount());
    EXPECT_EQ("Kept", m_Units.Manager().GetUnitAt(0)->GetName());
    // The coroutine now gets nil as its script object; Idle does not mind.
    m_Units.Step();
    EXPECT_EQ("", log.Lines());
    pKept->SetOutputDebugInfo(true);
    m_Units.Manager().DeleteUnit("Kept");
    EXPECT_EQ("\tUnit \"Kept\" deleted.\n", log.Lines());
}

// A unit that deletes itself from its own coroutine, and one that deletes a later unit, during
// the pass: both leave the list at once and are destroyed when the pass is over.
TEST_F(UnitManagerTest, DeletingUnitsDuringTheUpdate)
{
    ASSERT_EQ("", m_Units.Run("function Unit:Quit() Manager:DeleteUnit(self:GetName()); coroutine.yield() end\n"
                              "function Unit:Purge() Manager:DeleteUnit('Victim'); while true do coroutine.yield() end end\n"
                              "Ran = ''\n"
                              "function Unit:Note() while true do Ran = Ran .. self:GetName() .. ' '; coroutine.yield() end end\n"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Quitter", "Quit"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Purger", "Purge"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Cart01_Dummy", "Cart01_Mesh", "Victim", "Note"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Marker01", "Man02_Mesh", "Witness", "Note"));
    CLogWatch log;
    m_Units.Step(2);
    EXPECT_EQ("", log.Lines());
    EXPECT_EQ("Witness Witness ", m_Units.Eval("Ran"));
    ASSERT_EQ(2, m_Units.Manager().GetUnitCount());
    EXPECT_EQ("Purger", m_Units.Manager().GetUnitAt(0)->GetName());
    EXPECT_EQ("Witness", m_Units.Manager().GetUnitAt(1)->GetName());
    EXPECT_EQ("0", m_Units.Eval("select('#', Quitter:GetName())"));
}

// Options for all units reach the units that exist at the call only.
TEST_F(UnitManagerTest, OptionsForAllUnits)
{
    // Before any unit: nothing to change, nothing logged.
    CLogWatch log;
    EXPECT_EQ("", m_Units.Run("Manager:SetBoundingBoxScale(1.2)"));
    CUnit* pEarly = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Early", "Idle");
    ASSERT_NE(nullptr, pEarly);
    EXPECT_EQ(1.0f, pEarly->GetBoundingBoxScale());
    EXPECT_EQ("", m_Units.Run("Manager:SetBoundingBoxScale(1.2); Manager:SetUsageFrustumCulling(true);"
                              "Manager:OutputDebugInfo(true)"));
    CUnit* pLate = m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Late", "Idle");
    ASSERT_NE(nullptr, pLate);
    EXPECT_EQ(1.2f, pEarly->GetBoundingBoxScale());
    EXPECT_NEAR(-1.2f, pEarly->GetBoundingBoxCorners()[0].x, 1e-5f);
    EXPECT_TRUE(pEarly->GetUseFrustumCulling());
    EXPECT_TRUE(pEarly->GetOutputDebugInfo());
    EXPECT_EQ(1.0f, pLate->GetBoundingBoxScale());
    EXPECT_FALSE(pLate->GetUseFrustumCulling());
    EXPECT_FALSE(pLate->GetOutputDebugInfo());
    EXPECT_TRUE(m_Units.Manager().GetOutputDebugInfo());
    EXPECT_EQ("", log.Lines());
}

// The nearest other unit in 3D (the first in list order on a tie), and places occupied by
// another unit's radius plus the asker's, in x and y only.
TEST_F(UnitManagerTest, NearestUnitAndOccupiedPlaces)
{
    CUnit* pLeft = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Left", "Idle"); // (5, 5)
    ASSERT_NE(nullptr, pLeft);
    EXPECT_EQ("nil", m_Units.Eval("Left:GetNearestUnit()"));
    CUnit* pRight = m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Right", "Idle"); // (15, 5)
    ASSERT_NE(nullptr, pRight);
    EXPECT_EQ(pLeft, m_Units.Manager().GetNearestUnit(pRight));
    // The cart at (10, 15) is farther from both.
    CUnit* pCart = m_Units.AddUnit("Cart01_Dummy", "Cart01_Mesh", "Cart", "Idle");
    ASSERT_NE(nullptr, pCart);
    EXPECT_EQ("Right", m_Units.Eval("Left:GetNearestUnit():GetName()"));
    EXPECT_EQ("Left", m_Units.Eval("Right:GetNearestUnit():GetName()"));
    // Equally far from both: the earlier one.
    EXPECT_EQ("Left", m_Units.Eval("Cart:GetNearestUnit():GetName()"));

    // Radii of 1 each: another unit within 2 in x and y.
    ASSERT_EQ(1.0f, pRight->GetRadius());
    EXPECT_TRUE(m_Units.Manager().IsPositionOccupied(D3DXVECTOR3(16.9f, 5, 0), pLeft));
    EXPECT_TRUE(m_Units.Manager().IsPositionOccupied(D3DXVECTOR3(15, 5, 100), pLeft));
    EXPECT_FALSE(m_Units.Manager().IsPositionOccupied(D3DXVECTOR3(17.1f, 5, 0), pLeft));
    // The asker itself never counts.
    EXPECT_FALSE(m_Units.Manager().IsPositionOccupied(D3DXVECTOR3(15, 5, 0), pRight));
    EXPECT_TRUE(m_Units.Manager().IsPositionOccupied(D3DXVECTOR3(5, 5, 0), pRight));
}

// The update leaves the stack as it found it, and with debug output on draws the custom paths.
TEST_F(UnitManagerTest, UpdateKeepsTheStackAndDrawsThePaths)
{
    ASSERT_NE(nullptr, m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Stepper", "Idle"));
    lua_State* L = m_Units.L;
    lua_pushnumber(L, 1);
    lua_pushstring(L, "kept");
    CLogWatch log;
    m_Units.Step(3);
    EXPECT_EQ(2, lua_gettop(L));
    EXPECT_STREQ("kept", lua_tostring(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ("", log.Lines());

    CDebugInfo& debug = CDebugInfo::Instance();
    debug.ClearFrame();
    EXPECT_EQ("", m_Units.Run("Manager:AddCustomPathPoint(1, 1, 0); Manager:AddCustomPathPoint(9, 1, 0);"
                              "Manager:BuildCustomPath('Lane', 'Polyline')"));
    ASSERT_NE(nullptr, m_Units.Manager().GetCustomPath("Lane"));
    m_Units.Step();
    EXPECT_EQ(0u, debug.GetWorldLines().GetPrimitiveCount());
    m_Units.Manager().SetOutputDebugInfo(true);
    m_Units.Manager().GetUnitAt(0)->SetOutputDebugInfo(false);
    m_Units.Step();
    EXPECT_LT(0u, debug.GetWorldLines().GetPrimitiveCount());
    debug.ClearFrame();
}

// Destroying the manager destroys its units (a line only for those with debug output on), then
// logs its own line.
TEST(UnitManagerLifetimeTest, DestructionLogLines)
{
    std::unique_ptr<CUnitFixture> pUnits(new CUnitFixture);
    ASSERT_EQ("", pUnits->Run(IDLE));
    ASSERT_NE(nullptr, pUnits->AddUnit("Man01_Dummy", "Man01_Mesh", "Quiet", "Idle"));
    CUnit* pLoud = pUnits->AddUnit("Man02_Dummy", "Man02_Mesh", "Loud", "Idle");
    ASSERT_NE(nullptr, pLoud);
    pLoud->SetOutputDebugInfo(true);
    CLogWatch log;
    pUnits.reset();
    const std::string lines = log.Lines();
    EXPECT_EQ(0u, lines.find("\tUnit \"Loud\" deleted.\nUnit manager deleted. \n")) << lines;
    EXPECT_EQ(std::string::npos, lines.find("Quiet")) << lines;
}
