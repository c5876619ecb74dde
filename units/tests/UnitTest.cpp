// The unit object as the manager makes it and steps it: its coroutines resumed each frame with
// the script object, culling against the camera, the culling box, the field of view, variables,
// the one-frame debug strings, the debug panel on the overlay, destruction and the handle that a
// deleted unit leaves behind in Lua.
#include <Engine/Units/Unit.h>

#include "UnitFixture.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/Camera.h>

#include "SimpleMesh.h"

#include <cmath>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

const char IDLE[] = "function Unit:Idle() while true do coroutine.yield() end end\n";

class UnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ("", m_Units.Run(IDLE));
        m_pMan = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Man", "Idle");
        ASSERT_NE(nullptr, m_pMan);
    }

    CUnitFixture m_Units;
    CUnit* m_pMan = nullptr;
};
}

// The behaviour function runs as a coroutine, resumed once a frame with the unit's script
// object; every yield hands it back the same object. Once it has returned, every frame's resume
// fails and is logged, and the unit still updates.
TEST_F(UnitTest, CoroutinesRunOncePerFrameAndAFinishedOneIsLoggedEveryFrame)
{
    ASSERT_EQ("", m_Units.Run("Seen = {}\n"
                              "function Unit:Twice(self2)\n"
                              "  Seen[#Seen + 1] = (self == Walker) and 'self' or 'other'\n"
                              "  local again = coroutine.yield()\n"
                              "  Seen[#Seen + 1] = (again == Walker) and 'yield' or 'other'\n"
                              "end\n"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Walker", "Twice"));
    EXPECT_EQ("thread", m_Units.Eval("type(Walker_coroutine)"));
    EXPECT_EQ("0", m_Units.Eval("#Seen"));

    CLogMark log;
    m_Units.Step();
    EXPECT_EQ("self", m_Units.Eval("Seen[1]"));
    m_Units.Step();
    EXPECT_EQ("yield", m_Units.Eval("Seen[2]"));
    EXPECT_EQ("", PlainLog(log));

    CLogMark finished;
    m_Units.Step(2);
    const std::string once = "Error while updating units (coroutine Walker_coroutine).\n"
                             "LUA: cannot resume dead coroutine\n";
    EXPECT_EQ(once + once, PlainLog(finished));
    EXPECT_EQ(2u, m_Units.Manager().GetUnitCount());
}

// Coroutines added later are numbered from 2 and resumed after the first, in order, each with
// the script object; a function that is no function still makes an entry, logged every frame.
TEST_F(UnitTest, AddedCoroutinesAreNumberedAndResumedInOrder)
{
    ASSERT_EQ("", m_Units.Run("Order = ''\n"
                              "function Unit.Tick(u) while true do Order = Order .. u:GetName() .. '1 '; coroutine.yield() end end\n"
                              "function Unit.Tock(u) while true do Order = Order .. tostring(u == Ticker) .. '2 '; coroutine.yield() end end\n"
                              "function Unit.Tack(u) while true do Order = Order .. '3 '; coroutine.yield() end end\n"));
    CUnit* pTicker = m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Ticker", "Tick");
    ASSERT_NE(nullptr, pTicker);
    CLogMark log;
    EXPECT_EQ("", m_Units.Run("Ticker:AddCoroutine('Tock'); Ticker:AddCoroutine('Tack')"));
    ASSERT_EQ(3u, pTicker->GetCoroutines().size());
    EXPECT_EQ("Ticker_coroutine", pTicker->GetCoroutines()[0].m_Name);
    EXPECT_EQ("Ticker_coroutine2", pTicker->GetCoroutines()[1].m_Name);
    EXPECT_EQ("Ticker_coroutine3", pTicker->GetCoroutines()[2].m_Name);
    EXPECT_EQ("thread", m_Units.Eval("type(Ticker_coroutine3)"));
    m_Units.Step(2);
    EXPECT_EQ("Ticker1 true2 3 Ticker1 true2 3 ", m_Units.Eval("Order"));
    EXPECT_EQ("", PlainLog(log));

    // Not a function: coroutine.create fails, the entry stays and fails at every resume.
    CLogMark missing;
    EXPECT_EQ("", m_Units.Run("Ticker:AddCoroutine('NoSuchFunction')"));
    const std::string created = PlainLog(missing);
    EXPECT_EQ(0u, created.find("Error in CUnit::AddCoroutine (unit: Ticker, coroutine: NoSuchFunction).\nLUA: "))
        << created;
    CLogMark resumed;
    m_Units.Step();
    EXPECT_EQ(0u, PlainLog(resumed).find("Error while updating units (coroutine Ticker_coroutine4).\nLUA: "))
        << PlainLog(resumed);
}
