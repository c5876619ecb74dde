/*
 * Drives the script proxy from both ends: the tests run Lua text through CScriptState, compare the
 * returned strings, then look at the same proxy through m_pProxy in C++. Run gives back an error
 * text, empty on success, while Eval and Number give the value of an expression. Within a test the
 * calls share one Lua state, so globals set by one Run are visible to the lines after it. A
 * CLogWatch has to exist before the call whose log lines it is to catch.
 */
#include <Engine/Units/LuaProxy.h>

#include "ScriptTestSupport.h"

#include <cmath>

namespace
{
// The initialiser does the work: the environment is registered during static initialisation,
// before the tests run. GoogleTest owns the object from then on, so it must not be deleted here.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// m_State is declared last because it takes the addresses of the main scene and the tuning tree.
// They are built before it and destroyed after it; moving it up would break both.
class LuaProxyTest : public ::testing::Test
{
protected:
    LuaProxyTest() : m_UnitScene(nullptr), m_State(&m_MainScene.Get(), &m_Tuning)
    {
        // Marks the second scene: UnitThing is here and Box01 in the main scene, so HasObject
        // tells which scene a wrapper stands for.
        m_UnitScene.AddObject(new Object("UnitThing"));
    }

    CFixtureScene m_MainScene;
    Scene m_UnitScene;
    TuningControl m_Tuning;
    CScriptState m_State;
};
}

TEST_F(LuaProxyTest, MainSceneWrapperIsMadeOnceAndFollowsTheGlobal)
{
    EXPECT_EQ("", m_State.Run("first = Proxy:GetScene(); second = Proxy:GetScene()"));
    EXPECT_EQ("true", m_State.Eval("first == second and first == MainScene"));
    EXPECT_EQ(0u, m_State.Eval("first").find("lua_Scene ("));
    EXPECT_EQ("true", m_State.Eval("MainScene:HasObject('Box01')"));
    ASSERT_NE(nullptr, m_State.m_pProxy->GetMainSceneWrapper());
    EXPECT_EQ(&m_MainScene.Get(), m_State.m_pProxy->GetMainSceneWrapper()->GetScene());
    // The proxy hands out whatever the global holds now.
    EXPECT_EQ("", m_State.Run("MainScene = nil; collectgarbage()"));
    EXPECT_EQ("nil", m_State.Eval("Proxy:GetScene()"));
    // Clearing the Lua global does not touch the native side: the proxy still holds a wrapper with
    // a scene, although GetScene has just given the script nil.
    EXPECT_NE(nullptr, m_State.m_pProxy->GetMainSceneWrapper()->GetScene());
}

TEST_F(LuaProxyTest, ScenesByName)
{
    m_State.m_pProxy->AddScene(&m_UnitScene, "UnitScene");
    // The lookup also defines a global named like the scene, which is why UnitScene can be used
    // below without the script assigning it.
    EXPECT_EQ("", m_State.Run("unit = Proxy:GetSceneByName('UnitScene')"));
    EXPECT_EQ("true", m_State.Eval("unit == UnitScene and unit == Proxy:GetSceneByName('UnitScene')"));
    EXPECT_EQ("true", m_State.Eval("UnitScene:HasObject('UnitThing') and not UnitScene:HasObject('Box01')"));
    EXPECT_EQ(m_State.m_pProxy->GetNamedScenes()[0]->m_pWrapper->GetScene(), &m_UnitScene);

    CLogWatch log;
    EXPECT_EQ("nil", m_State.Eval("Proxy:GetSceneByName('NoScene')"));
    EXPECT_EQ("nil", m_State.Eval("Proxy:GetSceneByName({})"));
    EXPECT_EQ("Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n", log.Lines());

    // Two records of one name: both are wrapped, the check reports the extra value, the last one wins.
    m_State.m_pProxy->AddScene(&m_MainScene.Get(), "Twice");
    m_State.m_pProxy->AddScene(&m_UnitScene, "Twice");
    CLogWatch twice;
    // UnitThing is in the scene added last, so true shows which of the two wrappers reached the
    // caller. The size of 2 in the message is one value per matching record.
    EXPECT_EQ("true", m_State.Eval("Proxy:GetSceneByName('Twice'):HasObject('UnitThing')"));
    EXPECT_EQ("Error: Stack size error at function \"lua_Proxy::GetSceneByName\".\n"
              "       Correct stack size: 1, current size: 2.\n",
              twice.Lines());
}

TEST_F(LuaProxyTest, TuningValues)
{
    *m_Tuning.GetValue("Units.People.NumWalking") = 4;
    EXPECT_EQ(4, m_State.Number("Proxy:GetCtrlValue('Units.People.NumWalking')"));
    // Exists is asked before and after the read because GetCtrlValue creates a missing variable
    // with the value 0, so a misspelt path in a script adds an entry to the tree.
    EXPECT_FALSE(m_Tuning.Exists("Units.Missing"));
    EXPECT_EQ(0, m_State.Number("Proxy:GetCtrlValue('Units.Missing')"));
    EXPECT_TRUE(m_Tuning.Exists("Units.Missing"));

    CLogWatch log;
    EXPECT_EQ("nil", m_State.Eval("Proxy:GetCtrlValue({})"));
    m_State.m_pProxy->SetTuning(nullptr);
    EXPECT_EQ("nil", m_State.Eval("Proxy:GetCtrlValue('Units.People.NumWalking')"));
    EXPECT_EQ("nil", m_State.Eval("Proxy:ValueChanged('Units.People.NumWalking')"));
    EXPECT_EQ("", m_State.Run("Proxy:RegisterInCtrl('Speed', 'Horse', false, 'OnSpeed')"));
    EXPECT_EQ("Error: Bad parameter(1) at function lua_Proxy::GetCtrlValue expected string.\n"
              "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"
              "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n"
              "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n",
              log.Lines());
    EXPECT_TRUE(m_State.m_pProxy->GetCtrlValues().empty());
}

TEST_F(LuaProxyTest, BoundGlobalsAndHandlerCoroutines)
{
    *m_Tuning.GetValue("LuaVariables.Horse") = 7;
    // The arguments are the global to set, the variable below LuaVariables, whether to call a
    // handler, and the handler's name. Registering acts at once: Horse is 7, so Speed becomes 7
    // and OnSpeed(7) runs up to its yield.
    EXPECT_EQ("", m_State.Run("calls = {}\n"
                              "function OnSpeed(value) calls[#calls + 1] = value; coroutine.yield(); calls.after = true end\n"
                              "Proxy:RegisterInCtrl('Speed', 'Horse', true, 'OnSpeed')"));
    EXPECT_EQ(7, m_State.Number("Speed"));
    EXPECT_EQ("7", m_State.Eval("table.concat(calls, ',')"));
    EXPECT_EQ("thread", m_State.Eval("type(OnSpeed_coroutine)"));
    EXPECT_EQ("suspended", m_State.Eval("coroutine.status(OnSpeed_coroutine)"));

    // A refresh updates every bound value, whichever variable changed, and starts a new coroutine.
    EXPECT_EQ("", m_State.Run("first = OnSpeed_coroutine; Proxy:RegisterInCtrl('Plain', 'Cart', false, 'Unused')"));
    *m_Tuning.GetValue("LuaVariables.Horse") = 9;
    *m_Tuning.GetValue("LuaVariables.Cart") = 3;
    m_State.m_pProxy->UpdateCtrlValues(m_State.L);
    EXPECT_EQ(9, m_State.Number("Speed"));
    EXPECT_EQ(3, m_State.Number("Plain"));
    EXPECT_EQ("7,9", m_State.Eval("table.concat(calls, ',')"));
    // Nil proves that the refresh did not resume the first coroutine, which would have run past
    // its yield and set the field.
    EXPECT_EQ("nil", m_State.Eval("calls.after"));
    EXPECT_EQ("false", m_State.Eval("first == OnSpeed_coroutine"));
    EXPECT_EQ("nil", m_State.Eval("Unused_coroutine"));
    EXPECT_EQ(2u, m_State.m_pProxy->GetCtrlValues().size());
    EXPECT_EQ("LuaVariables.Cart", m_State.m_pProxy->GetCtrlValues()[1]->GetTuningPath());

    // Failing and missing handlers are logged; the globals are set all the same.
    CLogWatch log;
    EXPECT_EQ("", m_State.Run("function OnBad(value) error('bad handler ' .. value) end\n"
                              "Proxy:RegisterInCtrl('Bad', 'Horse', true, 'OnBad')\n"
                              "Proxy:RegisterInCtrl('Lost', 'Horse', true, 'NoSuchHandler')"));
    EXPECT_EQ(9, m_State.Number("Bad"));
    EXPECT_EQ(9, m_State.Number("Lost"));
    const std::string text = log.Lines();
    EXPECT_NE(std::string::npos,
              text.find("Error while updating ctrl values (coroutine OnBad_coroutine).\nLUA: [string \"function OnBad"))
        << text;
    EXPECT_NE(std::string::npos, text.find("bad handler 9\nLUA: ")) << text;
    EXPECT_EQ(std::string::npos, text.find("Stack size")) << text;
    EXPECT_EQ(0, lua_gettop(m_State.L));
}

// Each call must log exactly one line, so the checks run from parameter 4 down and stop at the
// first mismatch. With no arguments 4 is named; with a number in third place 4 passes and 3 is
// named.
TEST_F(LuaProxyTest, RegisterInCtrlReportsTheHighestBadParameterFirst)
{
    const struct
    {
        const char* call;
        const char* message;
    } cases[] = {
        {"Proxy:RegisterInCtrl()", "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n"},
        {"Proxy:RegisterInCtrl('G', 'C', 1, 'H')",
         "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n"},
        {"Proxy:RegisterInCtrl('G', nil, true, 'H')",
         "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n"},
        {"Proxy:RegisterInCtrl({}, 'C', false, 'H')",
         "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n"},
    };
    for (const auto& test : cases)
    {
        CLogWatch log;
        EXPECT_EQ("", m_State.Run(test.call)) << test.call;
        EXPECT_EQ(test.message, log.Lines()) << test.call;
    }
    EXPECT_TRUE(m_State.m_pProxy->GetCtrlValues().empty());
    EXPECT_EQ("nil", m_State.Eval("G"));
}

// The list takes 100 names: of the 101 added, Value100 is found and Value101 is dropped. Render
// has to run the script before it clears the list, or seen would be false.
TEST_F(LuaProxyTest, ChangedValuesAreLimitedAndClearedEachFrame)
{
    for (int i = 1; i <= 101; ++i)
        m_State.m_pProxy->AddChangedValue("Units.Value" + std::to_string(i));
    EXPECT_EQ("true", m_State.Eval("Proxy:ValueChanged('Units.Value100')"));
    EXPECT_EQ("false", m_State.Eval("Proxy:ValueChanged('Units.Value101')"));
    EXPECT_EQ("false", m_State.Eval("Proxy:ValueChanged('units.value1')"));
    CLogWatch log;
    EXPECT_EQ("nil", m_State.Eval("Proxy:ValueChanged()"));
    EXPECT_EQ("Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n", log.Lines());
    EXPECT_EQ("", m_State.Run("function lua_Proxy:Render() seen = self:ValueChanged('Units.Value1') end"));
    m_State.m_pProxy->Render(m_State.L);
    EXPECT_EQ("true", m_State.Eval("seen"));
    EXPECT_EQ("false", m_State.Eval("Proxy:ValueChanged('Units.Value1')"));
}

TEST_F(LuaProxyTest, MessagesReachEveryListenerInOrder)
{
    CRecordingListener first, second;
    m_State.m_pProxy->AddMessageListener(&first);
    m_State.m_pProxy->AddMessageListener(&second);
    m_State.m_pProxy->AddMessageListener(&first);
    // One removal takes away one of the two registrations of first, so each message still reaches
    // it once. Were duplicates ignored on adding, its list would end up empty.
    m_State.m_pProxy->RemoveMessageListener(&first);
    // Lua accepts a number where a string is wanted, so 5 arrives as text, while the table further
    // down is refused.
    EXPECT_EQ("", m_State.Run("Proxy:SendMessage('StopDonekyWheel'); Proxy:SendMessage(5)"));
    CLogWatch log;
    EXPECT_EQ("", m_State.Run("Proxy:SendMessage({})"));
    EXPECT_EQ("Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n", log.Lines());
    EXPECT_EQ((std::vector<std::string>{"StopDonekyWheel", "5"}), first.m_Messages);
    EXPECT_EQ((std::vector<std::string>{"StopDonekyWheel", "5"}), second.m_Messages);
}

TEST_F(LuaProxyTest, ScriptClockFollowsTheFrameClock)
{
    EXPECT_EQ(0, m_State.Number("Proxy:GetTime()"));
    for (int i = 0; i < 3; ++i)
        GetGlobalTimer()->Update();
    // Three updates of 0.01 add up to 0.03, while GetElapsedTime gives just the latest step. The
    // float comparison absorbs the rounding of the sum.
    EXPECT_FLOAT_EQ(0.03f, static_cast<float>(m_State.Number("Proxy:GetTime()")));
    EXPECT_FLOAT_EQ(0.01f, static_cast<float>(m_State.Number("Proxy:GetElapsedTime()")));
}

TEST_F(LuaProxyTest, InitRunsAsCoroutine)
{
    EXPECT_EQ("", m_State.Run("function lua_Proxy:Init() MainScene = self:GetScene(); coroutine.yield(); late = 1 end"));
    // True means that the coroutine started without an error, not that it finished: it is parked
    // at the yield and late stays nil.
    EXPECT_TRUE(m_State.m_pProxy->Init(m_State.L));
    EXPECT_EQ("true", m_State.Eval("MainScene == Proxy:GetScene()"));
    EXPECT_EQ("suspended", m_State.Eval("coroutine.status(Proxy_Coroutine)"));
    EXPECT_EQ("nil", m_State.Eval("late"));
    EXPECT_EQ(0, lua_gettop(m_State.L));

    // Lua labels a chunk run from a string with its source and shortens a long one with dots,
    // hence the cut-off script in the message. A missing Init logs one line, where a missing
    // Render logs two.
    const struct
    {
        const char* script;
        const char* logged;
    } failures[] = {
        {"function lua_Proxy:Init() error('init failed') end",
         "LUA: [string \"function lua_Proxy:Init() error('init failed'...\"]:1: init failed\n"},
        {"lua_Proxy.Init = nil", "LUA: bad argument #1 to '?' (function expected, got nil)\n"},
    };
    for (const auto& failure : failures)
    {
        EXPECT_EQ("", m_State.Run(failure.script));
        CLogWatch log;
        EXPECT_FALSE(m_State.m_pProxy->Init(m_State.L)) << failure.script;
        EXPECT_EQ(failure.logged, log.Lines()) << failure.script;
        EXPECT_EQ(0, lua_gettop(m_State.L));
    }
}

TEST_F(LuaProxyTest, RenderStartsAFreshCoroutineEveryFrame)
{
    EXPECT_EQ("", m_State.Run("frames = 0\n"
                              "function lua_Proxy:Render() frames = frames + 1; coroutine.yield(); frames = 100 end"));
    CLogWatch log;
    for (int i = 0; i < 3; ++i)
        m_State.m_pProxy->Render(m_State.L);
    // Each frame's coroutine runs to its yield and is then abandoned, which gives 3. A resumed one
    // would have set frames to 100.
    EXPECT_EQ(3, m_State.Number("frames"));
    EXPECT_EQ("", log.Text());

    // A failing Render is logged each frame; a missing one logs the failed start and resume.
    EXPECT_EQ("", m_State.Run("function lua_Proxy:Render() error('no frame') end"));
    CLogWatch failed;
    m_State.m_pProxy->Render(m_State.L);
    EXPECT_EQ("Proxy:Render() failed : [string \"function lua_Proxy:Render() error('no frame')...\"]:1: no frame\n",
              failed.Lines());
    EXPECT_EQ("", m_State.Run("lua_Proxy.Render = nil"));
    CLogWatch missing;
    m_State.m_pProxy->Render(m_State.L);
    EXPECT_EQ("LUA: bad argument #1 to '?' (function expected, got nil)\n"
              "LUA: bad argument #1 to '?' (coroutine expected)\n",
              missing.Lines());

    // The height of the stack between frames is watched.
    lua_pushnil(m_State.L);
    // The nil pushed above leaves the stack one slot higher than before. Has looks for a single
    // line because Render is still nil here and logs its own messages too.
    CLogWatch changing;
    m_State.m_pProxy->Render(m_State.L);
    EXPECT_TRUE(changing.Has("ERROR stack size is changing."));
    lua_settop(m_State.L, 0);
}

// Unlike Render, a missing CameraChanged is silent, so scripts may leave it out. Defining,
// replacing or removing the function takes effect at the next call.
TEST_F(LuaProxyTest, CameraChangedRunsOnlyWhenDefined)
{
    CLogWatch log;
    m_State.m_pProxy->OnCameraChanged(m_State.L);
    EXPECT_EQ("", log.Text());
    EXPECT_EQ("", m_State.Run("changes = 0; function lua_Proxy:CameraChanged() changes = changes + 1 end"));
    m_State.m_pProxy->OnCameraChanged(m_State.L);
    m_State.m_pProxy->OnCameraChanged(m_State.L);
    EXPECT_EQ(2, m_State.Number("changes"));
    EXPECT_EQ("", m_State.Run("function lua_Proxy:CameraChanged() error('camera') end"));
    m_State.m_pProxy->OnCameraChanged(m_State.L);
    EXPECT_EQ("LUA: [string \"function lua_Proxy:CameraChanged() error('cam...\"]:1: camera\n", log.Lines());
    EXPECT_EQ("", m_State.Run("lua_Proxy.CameraChanged = nil"));
    CLogWatch removed;
    m_State.m_pProxy->OnCameraChanged(m_State.L);
    EXPECT_EQ("", removed.Text());
    EXPECT_EQ(0, lua_gettop(m_State.L));
}

TEST_F(LuaProxyTest, DeleteSceneFreesTheWrappersOnce)
{
    // Prepares both kinds of object wrapper for DeleteScene: a plain one with debug output on, and
    // a geometry and a plain one without it.
    EXPECT_EQ("", m_State.Run("MainScene = Proxy:GetScene(); box = MainScene:GetObject('Box01'); box:OutputDebugInfo(true)"
                              "\ngeom = MainScene:GetGeomObject('Unit_a01'); quiet = MainScene:GetObject('Unit_b02')"));
    CLogWatch log;
    m_State.m_pProxy->DeleteScene();
    // Only wrappers with their debug output on say so.
    EXPECT_EQ("\tLuaObject \"Box01\" deleted.\n", log.Lines());
    EXPECT_EQ(nullptr, m_State.m_pProxy->GetMainSceneWrapper());
    // The userdata left behind are inert: no method reaches the freed wrappers.
    EXPECT_NE("", m_State.Run("box:GetName()"));
    EXPECT_NE("", m_State.Run("MainScene:HasObject('Box01')"));
    EXPECT_NE("", m_State.Run("geom:GetName()"));
    EXPECT_EQ("", m_State.Run("box = nil; geom = nil; quiet = nil; MainScene = nil; collectgarbage()"));
}
