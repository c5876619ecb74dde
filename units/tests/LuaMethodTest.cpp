// The typed adapter of the bound methods: a small class bound through the frame shows how
// parameters are taken and numbered, what a rejected one logs and returns, how results are
// pushed and when the stack check reports; then every row of the six real method tables is
// checked for texts that fit their parameters.
#include <Engine/Units/LuaClass.h>
#include <Engine/Units/LuaObject.h>
#include <Engine/Units/LuaProxy.h>
#include <Engine/Units/LuaScene.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitManager.h>

#include "LuaEval.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
const char* const FIND_TEXTS[] = {"Find: no name\n"};

class CProbe : public LuaClass<CProbe>
{
public:
    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];
    static const char* const NAME_LINE;
    const char* ScriptName() const { return "Probe01"; }

    void Place(const D3DXVECTOR3& point, float radius)
    {
        m_vPoint = point;
        m_fRadius = radius;
    }
    std::string Describe() const
    {
        char text[64];
        snprintf(text, sizeof(text), "%g %g %g %g", m_vPoint.x, m_vPoint.y, m_vPoint.z, m_fRadius);
        return text;
    }
    float Doubled(float value) const { return value * 2; }
    std::optional<std::string> Find(const std::string& name) const
    {
        return name == "known" ? std::optional<std::string>("found") : std::nullopt;
    }
    LuaPushed PushTwo(lua_State* L, bool flag)
    {
        lua_pushboolean(L, flag);
        lua_pushnumber(L, 7);
        return {2};
    }
    // Both leave one value more than they return.
    LuaPushed PushSpare(lua_State* L)
    {
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        return {1};
    }
    void LeaveSpare(lua_State* L) { lua_pushnil(L); }
    void Ignore(const std::string&) {}

    // The rows as native code runs them.
    int LuaPlace(lua_State* L) { return Invoke(L, "Place"); }
    int LuaMissing(lua_State* L) { return Invoke(L, "Missing"); }

private:
    D3DXVECTOR3 m_vPoint = D3DXVECTOR3(0, 0, 0);
    float m_fRadius = 0;
};

const char* const CProbe::CLASS_NAME = "Probe";
const char* const CProbe::NAME_LINE = "\tprobe: %s\n";

const CProbe::MethodEntry CProbe::METHODS[] = {
    Bind<&CProbe::Place>("Place", Bad("Place: bad parameter %d\n"), StackCheck("CProbe::Place")),
    Bind<&CProbe::Describe>("Describe"),
    Bind<&CProbe::Doubled>("Doubled", Bad("Doubled: no number\n", LUA_RETURNS_ZERO).WithoutNameLine()),
    Bind<&CProbe::Find>("Find", BadEach(FIND_TEXTS, LUA_RETURNS_NIL).WithNameLine("\tasked: %s\n")),
    Bind<&CProbe::PushTwo>("PushTwo", Bad("PushTwo: no flag\n", LUA_RETURNS_FALSE), StackCheck("CProbe::PushTwo")),
    Bind<&CProbe::PushSpare>("PushSpare", StackCheckBeforeAfter("PushSpare: stack\n")),
    Bind<&CProbe::LeaveSpare>("LeaveSpare", StackCheck("CProbe::LeaveSpare")),
    Bind<&CProbe::Ignore>("Ignore"),
    {},
};

// A state with the probe class and P, one probe; Results(...) gives a call's result count and
// its results as text.
class LuaMethodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        ASSERT_NE(nullptr, L);
        luaL_openlibs(L);
        CProbe::Register(L);
        ASSERT_EQ(0, luaL_dostring(L, "P = Probe()\n"
                                      "function Results(...)\n"
                                      "  local texts = {}\n"
                                      "  for i = 1, select('#', ...) do texts[i] = tostring((select(i, ...))) end\n"
                                      "  return select('#', ...) .. ': ' .. table.concat(texts, ', ')\n"
                                      "end\n"));
        lua_getglobal(L, "P");
        m_pProbe = CProbe::Test(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(nullptr, m_pProbe);
    }
    void TearDown() override { lua_close(L); }

    lua_State* L = nullptr;
    CProbe* m_pProbe = nullptr;
};
}

TEST_F(LuaMethodTest, ArgumentsResultsAndChecks)
{
    struct Case
    {
        const char* call;
        const char* log;
        const char* results;
    } cases[] = {
        // A vector takes three numbers: the radius is parameter 4, read first.
        {"P:Place(1, 2, 3, 4)", "", "0: "},
        {"P:Describe()", "", "1: 1 2 3 4"},
        {"P:Place(1, 2, 3)", "Place: bad parameter 1\n\tprobe: Probe01\n", "0: "},
        {"P:Place(1, 2, 'z', 4)", "Place: bad parameter 3\n\tprobe: Probe01\n", "0: "},
        {"P:Place(1, 2, 3, {})", "Place: bad parameter 4\n\tprobe: Probe01\n", "0: "},
        // A rejected call changes nothing.
        {"P:Describe()", "", "1: 1 2 3 4"},
        // Extra arguments are below the ones taken, which come from the top.
        {"P:Place('x', 5, 6, 7, 8)", "", "0: "},
        {"P:Describe()", "", "1: 5 6 7 8"},
        {"P:Doubled('2.5')", "", "1: 5"},
        {"P:Doubled('x')", "Doubled: no number\n", "1: 0"},
        {"P:Find('known')", "", "1: found"},
        {"P:Find('other')", "", "1: nil"},
        {"P:Find({})", "Find: no name\n\tasked: Probe01\n", "1: nil"},
        {"P:PushTwo(true)", "", "2: true, 7"},
        {"P:PushTwo(1)", "PushTwo: no flag\n\tprobe: Probe01\n", "1: false"},
        {"P:PushSpare()", "PushSpare: stack\n       Stack size before 1 after 2\n", "1: 2"},
        {"P:LeaveSpare()",
         "Error: Stack size error at function \"CProbe::LeaveSpare\".\n       Correct stack size: 0, current size: 1.\n",
         "0: "},
        // A row without a text logs nothing.
        {"P:Ignore(5)", "", "0: "},
        {"P:Ignore({})", "", "0: "},
    };
    for (const Case& c : cases)
    {
        const CLogWatch log;
        EXPECT_EQ(c.results, LuaEvalText(L, std::string("Results(") + c.call + ")")) << c.call;
        EXPECT_EQ(c.log, log.Lines()) << c.call;
    }
}

// The values taken before the rejected one stay removed; it and those below it stay.
TEST_F(LuaMethodTest, ARejectedCallLeavesTheUntakenValues)
{
    const CLogWatch log;
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    lua_pushstring(L, "z");
    lua_pushnumber(L, 4);
    EXPECT_EQ(0, m_pProbe->LuaPlace(L));
    EXPECT_EQ(3, lua_gettop(L));
    EXPECT_STREQ("z", lua_tostring(L, -1));
    EXPECT_EQ("Place: bad parameter 3\n\tprobe: Probe01\n", log.Lines());
    lua_settop(L, 0);

    EXPECT_THROW(m_pProbe->LuaMissing(L), std::invalid_argument);
}

namespace
{
// Whether the text may be formatted with the parameter's number alone: "%d" once at the most.
bool TakesOnlyTheNumber(const char* text)
{
    int conversions = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p != '%')
            continue;
        if (p[1] != 'd')
            return false;
        ++conversions;
        ++p;
    }
    return conversions <= 1;
}

template <class T>
void ExpectRowsFit(const char* table)
{
    std::set<std::string> names;
    for (const typename T::MethodEntry* pEntry = T::METHODS; pEntry->name; ++pEntry)
    {
        SCOPED_TRACE(std::string(table) + ":" + pEntry->name);
        EXPECT_TRUE(names.insert(pEntry->name).second) << "a second row of the name";
        EXPECT_NE(pEntry->method == nullptr, pEntry->adapter == nullptr) << "a method or an adapter";
        const LuaBadArgument& bad = pEntry->bad;
        if (bad.m_ppTexts)
        {
            EXPECT_EQ(pEntry->parameters, bad.m_nTexts) << "one text per parameter";
        }
        for (int parameter = 1; parameter <= pEntry->parameters; ++parameter)
        {
            const char* text = bad.TextFor(parameter);
            EXPECT_TRUE(!text || TakesOnlyTheNumber(text)) << text;
        }
    }
}
}

TEST(LuaMethodTables, EveryRowsTextsFitItsParameters)
{
    ExpectRowsFit<CUnit>("Unit");
    ExpectRowsFit<UnitManager>("UnitManager");
    ExpectRowsFit<lua_Proxy>("lua_Proxy");
    ExpectRowsFit<lua_Scene>("lua_Scene");
    ExpectRowsFit<lua_Object>("lua_Object");
    ExpectRowsFit<lua_GeomObject>("lua_GeomObject");
    ExpectRowsFit<CProbe>("Probe");
}
