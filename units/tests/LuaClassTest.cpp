/*
 * Checks how the engine's classes look and behave from Lua: class tables and instances, field
 * lookup, argument errors, collection, exceptions, the stack helpers and the limits of the
 * sandbox. Most tests build their own CScriptState, so globals set in one do not reach another.
 * Run executes a chunk and gives an empty string on success or the error text, while Eval gives an
 * expression's value as text. Where a failure is logged instead of raised, a CLogWatch created
 * before the call catches the lines. Two tests drive the helpers on a bare lua_State, which they
 * close themselves.
 */
#include <Engine/Units/LuaClass.h>

#include "ScriptTestSupport.h"

#include <cstdio>
#include <stdexcept>

namespace
{
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. googletest takes ownership of the environment, so nothing here deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Lets a C++ exception start inside a native method called from a script.
class CThrowingListener : public IMessageListener
{
public:
    void OnMessage(const std::string&) override { throw std::runtime_error("listener failed"); }
};
}

TEST(LuaClass, ClassTablesAndInstances)
{
    CScriptState state;
    // The text form: class name, a blank and the pointer in parentheses.
    const std::string text = state.Eval("Proxy");
    ASSERT_EQ(0u, text.find("lua_Proxy (")) << text;
    EXPECT_EQ(')', text.back());
    // The pointer differs from run to run, so only its presence is checked: the text must be
    // longer than the one with empty parentheses.
    EXPECT_GT(text.size(), std::string("lua_Proxy ()").size());

    // The class table is what getmetatable shows, and the global of the class name.
    EXPECT_EQ("true", state.Eval("getmetatable(Proxy) == lua_Proxy"));
    // Lua passes the called table as first argument to __call, just as the colon form does, so one
    // function can serve both ways of constructing.
    EXPECT_EQ("true", state.Eval("lua_Proxy.new == getmetatable(lua_Proxy).__call"));

    // Both constructor forms make new instances; a second proxy is an instance of its own.
    EXPECT_EQ("", state.Run("a = lua_Scene(); b = lua_Scene:new(); p2 = Proxy:new()"));
    EXPECT_EQ(0u, state.Eval("a").find("lua_Scene ("));
    EXPECT_EQ(0u, state.Eval("b").find("lua_Scene ("));
    EXPECT_EQ("false", state.Eval("a == b"));
    EXPECT_EQ(0u, state.Eval("p2").find("lua_Proxy ("));
    EXPECT_EQ("false", state.Eval("p2 == Proxy"));
}

TEST(LuaClass, LookupOrderClassFirstThenInstanceFields)
{
    CScriptState state;
    EXPECT_EQ("", state.Run("function lua_Proxy:Render() return 'class' end"));
    EXPECT_EQ("true", state.Eval("Proxy.Render == lua_Proxy.Render"));
    // Writing a class entry's name on an instance stores it in the instance table, unseen.
    EXPECT_EQ("", state.Run("Proxy.Render = 1"));
    // The instance now holds the number 1 under this name; calling it would fail if instance
    // fields were looked up first.
    EXPECT_EQ("class", state.Eval("Proxy:Render()"));
    EXPECT_EQ("", state.Run("Proxy.Speed = 1"));
    EXPECT_EQ("1", state.Eval("Proxy.Speed"));
    // Fields belong to one instance; native methods and "new" to all.
    EXPECT_EQ("nil", state.Eval("Proxy:new().Speed"));
    EXPECT_EQ("true", state.Eval("Proxy.GetTime == lua_Proxy.GetTime and Proxy.new == lua_Proxy.new"));
}

TEST(LuaClass, SelfAndArgumentsOfAnotherClassRaiseTheArgumentError)
{
    CScriptState state;
    EXPECT_EQ("", state.Run("g = lua_GeomObject(); o = lua_Object()"));
    // The geometry wrapper is not accepted as its base class.
    EXPECT_NE(std::string::npos, state.Run("lua_Object.GetName(g)").find("lua_Object expected"));
    EXPECT_NE(std::string::npos, state.Run("o:Link(g)").find("lua_Object expected"));
    // Written with a dot, the call takes its self from the argument list, which lets the test hand
    // a number to the method.
    EXPECT_NE(std::string::npos, state.Run("lua_Proxy.GetTime(5)").find("lua_Proxy expected"));
    // The state goes on working after the errors.
    EXPECT_EQ("", state.Run("x = Proxy:GetTime()"));
}

TEST(LuaClass, ConstructorWithoutTheClassTableIsALoggedFailure)
{
    CScriptState state;
    CLogWatch log;
    // select('#', ...) counts the results, so 0 means that nothing came back, not even a nil. The
    // dot call is what leaves the class table out.
    EXPECT_EQ("0", state.Eval("select('#', lua_Scene.new())"));
    EXPECT_EQ("Error at function lua_Scene.new: no class table given; call lua_Scene() or lua_Scene:new().\n",
              log.Lines());
}

TEST(LuaClass, CollectedInstanceFreesItsObject)
{
    CScriptState state;
    CLogWatch log;
    // The reference must go first, or the instance would still be reachable. Lua runs finalizers
    // in one collection and may release the memory only in a later one, hence two.
    EXPECT_EQ("", state.Run("local p = Proxy:new(); p.x = {}; p = nil; collectgarbage(); collectgarbage()"));
    EXPECT_EQ(1u, log.Count("Lua proxy deleted.\n"));
}

TEST(LuaClass, ExceptionOfAMethodIsLoggedAndTheScriptGoesOn)
{
    CScriptState state;
    CThrowingListener listener;
    state.m_pProxy->AddMessageListener(&listener);
    CLogWatch log;
    // An empty result shows that the exception did not become a Lua error; the assignment to after
    // shows that the rest of the chunk still ran.
    EXPECT_EQ("", state.Run("Proxy:SendMessage('x'); after = 1"));
    EXPECT_EQ("1", state.Eval("after"));
    EXPECT_EQ("Error at function lua_Proxy::SendMessage: listener failed.\n", log.Lines());
}

TEST(LuaClass, StackSizeCheckReportsBothLines)
{
    lua_State* L = InitLuaState();
    ASSERT_NE(nullptr, L);
    EXPECT_EQ(0, lua_gettop(L));
    CLogWatch log;
    LuaCheckStackSize(L, "Test::Same", 0);
    EXPECT_EQ("", log.Text());
    lua_pushnil(L);
    // One nil is on the stack while 3 is given as the correct size; both numbers must appear in
    // the message.
    LuaCheckStackSize(L, "lua_Proxy::GetTime", 3);
    EXPECT_EQ("Error: Stack size error at function \"lua_Proxy::GetTime\".\n"
              "       Correct stack size: 3, current size: 1.\n",
              log.Lines());
    lua_close(L);
}

TEST(LuaClass, BooleanArgumentsAreBooleansOnly)
{
    lua_State* L = InitLuaState();
    bool value = false;
    EXPECT_FALSE(LuaPopBoolean(L, value));
    // Lua itself would treat 1 and 'true' as true in a condition, but the helper accepts only the
    // boolean type. A rejected value stays on the stack, whereas the accepted one below is popped.
    for (const char* rejected : {"return nil", "return 1", "return 'true'"})
    {
        luaL_dostring(L, rejected);
        EXPECT_FALSE(LuaPopBoolean(L, value)) << rejected;
        EXPECT_EQ(1, lua_gettop(L)) << rejected;
        // Empties the stack, or the leftover value would spoil the size check of the next round.
        lua_settop(L, 0);
    }
    lua_pushboolean(L, 1);
    EXPECT_TRUE(LuaPopBoolean(L, value));
    EXPECT_TRUE(value);
    EXPECT_EQ(0, lua_gettop(L));
    lua_close(L);
}

// Folders on disk can be mounted in the root storage: a script reaches no file, process or
// engine internals, whatever it tries.
TEST(LuaClass, ScriptsCannotReachFiles)
{
    // The file really exists while the attempts run, so an error cannot simply come from a missing
    // file.
    const char* const path = "script-secret.txt";
    FILE* pFile = std::fopen(path, "w");
    ASSERT_NE(nullptr, pFile);
    std::fputs("x = 'read from disk'", pFile);
    std::fclose(pFile);

    CScriptState state;
    for (const char* name : {"io", "package", "require", "module", "dofile", "loadfile", "debug", "ffi", "jit",
                             "os.execute", "os.remove", "os.rename", "os.getenv", "os.exit", "os.tmpname"})
        EXPECT_EQ("nil", state.Eval(name)) << name;
    for (const char* name : {"os.clock", "coroutine.create", "coroutine.resume", "string.format", "table.insert",
                             "math.random", "loadstring", "pcall"})
        EXPECT_EQ("function", state.Eval(std::string("type(") + name + ")")) << name;

    const char* const attempts[] = {
        "dofile('script-secret.txt')",
        "loadfile('script-secret.txt')()",
        "io.open('script-secret.txt'):read('*a')",
        "require('script-secret')",
        "package.loadlib('kernel32.dll', 'GetTickCount')",
    };
    for (const char* attempt : attempts)
        EXPECT_NE("", state.Run(attempt)) << attempt;
    // The file's only statement sets x, so nil shows that no attempt executed it.
    EXPECT_EQ("nil", state.Eval("x"));
    std::remove(path);
}

TEST(LuaClass, RandomSequencesDifferBetweenStates)
{
    CScriptState first, second;
    // Two draws from a million values each make a chance match of independent sequences about one
    // in 10^12.
    EXPECT_NE(first.Eval("math.random(1, 1000000) .. ' ' .. math.random(1, 1000000)"),
              second.Eval("math.random(1, 1000000) .. ' ' .. math.random(1, 1000000)"));
    EXPECT_EQ(0, lua_gettop(first.L));
}
