#include <Engine/Units/LuabindClasses.h>

#include "ScriptTestSupport.h"

#include <Engine/Graphics/Material.h>

#include <cstdio>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// The address as the texts write it: lower-case hexadecimal without leading zeros.
std::string Address(const void* pObject)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pObject)));
    return text;
}

class LuabindClassesTest : public ::testing::Test
{
protected:
    // The tuning tree outlives the state, with the handlers the tests' scripts gave it.
    LuabindClassesTest() : m_State(&m_Scene.Get(), &m_Tuning) {}

    CFixtureScene m_Scene;
    TuningControl m_Tuning;
    CScriptState m_State;
};
}

TEST_F(LuabindClassesTest, TextsOfTheEngineClasses)
{
    Scene& scene = m_Scene.Get();
    GeomObject* pBox = scene.GetGeomObject("Box01");
    EXPECT_EQ("Scene(" + Address(&scene) + ")", m_State.Eval("UnitScene"));
    EXPECT_EQ("GeomObject(Box01, " + Address(pBox) + ")", m_State.Eval("UnitScene:GetGeomObject('Box01')"));
    EXPECT_EQ("Mesh(" + Address(pBox->GetMesh(1)) + ")", m_State.Eval("UnitScene:GetGeomObject('Box01'):GetMesh(1)"));
    Material* pStone = scene.GetMaterial("Stone");
    EXPECT_EQ("Object(Stone, " + Address(pStone) + ")",
              m_State.Eval("UnitScene:GetGeomObject('Box01'):GetMesh(0):GetMaterial()"));
    // A geometry object answers its base class's methods.
    EXPECT_EQ("Box01", m_State.Eval("UnitScene:GetGeomObject('Box01'):GetName()"));
    EXPECT_EQ("2", m_State.Eval("UnitScene:GetGeomObject('Box01'):GetNumMeshes()"));
    EXPECT_EQ("nil", m_State.Eval("UnitScene:GetGeomObject('NoSuchObject')"));
    EXPECT_EQ("nil", m_State.Eval("UnitScene:GetGeomObject('Lamp01')"));
}

TEST_F(LuabindClassesTest, SceneObjectsThroughTheBinding)
{
    Scene& scene = m_Scene.Get();
    EXPECT_EQ("", m_State.Run("rig = UnitScene:GetGeomObject('Rig01_Dummy01')\n"
                              "rig:SetVisible(false, true); rig:EnableAmbient(true, false)\n"
                              "rig:SetEnableHardwareSkinning(false)\n"
                              "UnitScene:GetGeomObject('Box01'):GetMesh(0):GetMaterial():SetEffectNameTemplate('Basic.*')\n"
                              "UnitScene:GetGeomObject('Door01'):StartMatrixAnimation(0, 1000, 0, 1, 1, false, false)"));
    for (const char* name : {"Rig01_Dummy01", "Rig01mesh01", "Rig01_Bip01 Pelvis"})
        EXPECT_FALSE(scene.GetGeomObject(name)->IsVisible()) << name;
    EXPECT_TRUE(scene.GetGeomObject("Rig01_Dummy01")->IsAmbientEnabled());
    EXPECT_FALSE(scene.GetGeomObject("Rig01mesh01")->IsAmbientEnabled());
    EXPECT_TRUE(scene.GetGeomObject("Door01")->IsAnimationStarted(false));

    // An index past the meshes is refused and reaches Lua as nil.
    CLogWatch log;
    EXPECT_EQ("nil", m_State.Eval("UnitScene:GetGeomObject('Box01'):GetMesh(2)"));
    EXPECT_EQ("Error at function GeomObject:GetMesh mesh number 2 of \"Box01\", which has 2 meshes.\n", log.Lines());

    // Wrong arguments, nil objects and constructors raise Lua errors in the calling script.
    for (const char* call : {"UnitScene:GetGeomObject()", "UnitScene:GetGeomObject('Box01'):SetVisible(1)",
                             "UnitScene:GetGeomObject('NoSuchObject'):GetName()", "Scene()", "GeomObject()",
                             "UnitScene.GetGeomObject(Proxy, 'Box01')"})
        EXPECT_NE("", m_State.Run(call)) << call;
    EXPECT_EQ(0, lua_gettop(m_State.L));
}

TEST_F(LuabindClassesTest, TuningThroughCtrl)
{
    EXPECT_EQ(5, m_State.Number("Ctrl:Get('Units.Made', 5)"));
    EXPECT_TRUE(m_Tuning.Exists("Units.Made"));
    EXPECT_EQ(5, m_State.Number("Ctrl:Get('Units.Made', 7)"));
    *m_Tuning.GetValue("Units.Speed") = 3;
    EXPECT_EQ(3, m_State.Number("Ctrl:Get('Units.Speed', 8)"));

    // The handler runs at once with the current value and after every change.
    EXPECT_EQ("", m_State.Run("seen = {}; Ctrl:AddParameterLink('Units.Speed', function(v) seen[#seen + 1] = v end)"));
    EXPECT_EQ("3", m_State.Eval("table.concat(seen, ',')"));
    m_Tuning.NotifyValueChanged(4, "Units.Speed");
    EXPECT_EQ("3,4", m_State.Eval("table.concat(seen, ',')"));

    // A failing handler is logged each time; the tree and the script go on.
    CLogWatch log;
    EXPECT_EQ("", m_State.Run("Ctrl:AddParameterLink('Units.Fails', function(v) error('handler ' .. v) end); after = 1"));
    m_Tuning.NotifyValueChanged(2, "Units.Fails");
    EXPECT_EQ("1", m_State.Eval("after"));
    const std::string text = log.Lines();
    size_t count = 0;
    const std::string line = "Error in the Lua handler of the tuning variable \"Units.Fails\".\nLUA: ";
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    EXPECT_EQ(2u, count) << text;
    EXPECT_NE(std::string::npos, text.find("handler 0\n")) << text;
    EXPECT_NE(std::string::npos, text.find("handler 2\n")) << text;
    EXPECT_EQ(0, lua_gettop(m_State.L));
}

TEST(LuabindClasses, MissingObjectsAreNil)
{
    CScriptState state(nullptr, nullptr);
    EXPECT_EQ("nil", state.Eval("UnitScene"));
    EXPECT_EQ("nil", state.Eval("Ctrl"));
    // The classes are globals all the same, for scripts to extend.
    for (const char* name : {"Material", "Mesh", "Object", "GeomObject", "Scene", "TuningControl"})
        EXPECT_NE("nil", state.Eval(name)) << name;
}

TEST(LuabindClasses, HandlersGoWithTheStateThatMadeThem)
{
    TuningControl tuning;
    int nativeCalls = 0;
    tuning.RegisterChangeHandler("Units.Speed", [&nativeCalls](float) { ++nativeCalls; });
    CScriptState staying(nullptr, &tuning);
    EXPECT_EQ("", staying.Run("seen = 0; Ctrl:AddParameterLink('Units.Speed', function(v) seen = seen + 1 end)"));
    {
        CScriptState closing(nullptr, &tuning);
        // One link made by the chunk, one inside a coroutine, as the unit scripts run.
        EXPECT_EQ("", closing.Run("seen = 0; Ctrl:AddParameterLink('Units.Speed', function(v) seen = seen + 1 end)\n"
                                  "coroutine.wrap(function()\n"
                                  "    Ctrl:AddParameterLink('Units.Speed', function(v) seen = seen + 10 end)\n"
                                  "end)()"));
        tuning.NotifyValueChanged(2, "Units.Speed");
        EXPECT_EQ("22", closing.Eval("seen"));
    }
    // The closed state's handlers call nothing; the others go on.
    tuning.NotifyValueChanged(3, "Units.Speed");
    EXPECT_EQ(3, nativeCalls);
    EXPECT_EQ("3", staying.Eval("seen"));
    EXPECT_EQ(0, lua_gettop(staying.L));
}
