// Units walking toward their goals frame by frame on the unit fixture's flat net: planning once,
// the exact end, a goal off the net, the crowd factor, pushing a lower-priority unit aside, the
// avoid arc around a collision, two units meeting head-on, straight lines and round paths, the
// direct path operations and the collision switch with the operations of the collision pass.
#include <Engine/Units/Unit.h>

#include "UnitFixture.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Utils/Angles.h>

#include <cfloat>
#include <cmath>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

const char IDLE[] = "function Unit:Idle() while true do coroutine.yield() end end\n";

float PlaneDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

class UnitPathFollowingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ("", m_Units.Run(IDLE));
        m_pMan = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Man", "Idle");
        m_pOther = m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Other", "Idle");
        ASSERT_NE(nullptr, m_pMan);
        ASSERT_NE(nullptr, m_pOther);
        m_Units.Step();
    }
    void TearDown() override { CUnit::SetCollisionSwitchForTesting(false); }

    std::string Run(const std::string& chunk) { return m_Units.Run(chunk); }
    double Number(const std::string& expression) { return m_Units.State().Number(expression); }
    void Place(CUnit& unit, float x, float y)
    {
        char chunk[96];
        snprintf(chunk, sizeof(chunk), "%s:ForceSetPosition(%.7f, %.7f, 0)", unit.GetName().c_str(), x, y);
        ASSERT_EQ("", Run(chunk));
    }

    CUnitFixture m_Units;
    CUnit* m_pMan = nullptr;
    CUnit* m_pOther = nullptr;
};
}

// The same goal every frame plans once, then advances speed × dt a call; only a change of x or
// y plans again. At the end the unit stands exactly on the goal and is on position at once.
TEST_F(UnitPathFollowingTest, FollowPathPlansOnceAndEndsExactlyOnTheGoal)
{
    EXPECT_EQ("true", m_Units.Eval("Man:OnPosition()"));
    ASSERT_EQ("", Run("Man:FollowPath(5, 15, 0)"));
    EXPECT_EQ("false", m_Units.Eval("Man:OnPosition()"));
    EXPECT_EQ("Moving", m_Units.Eval("Man:GetUnitState()"));
    EXPECT_EQ(0, Number("Man:GetPositionOnPath()"));
    const float length = static_cast<float>(Number("Man:GetPathLength()"));
    EXPECT_NEAR(10, length, 0.05f);
    for (int call = 1; call <= 3; ++call)
    {
        ASSERT_EQ("", Run("Man:FollowPath(5, 15, 0)"));
        EXPECT_NEAR(0.4f * call, Number("Man:GetPositionOnPath()"), 1e-5) << call;
    }
    EXPECT_NEAR(5, m_pMan->GetPosition().x, 1e-3f);
    EXPECT_NEAR(6.2f, m_pMan->GetPosition().y, 1e-2f);
    EXPECT_NEAR(1, m_pMan->GetHeading().y, 1e-3f);
    // Only z differs: no new plan.
    ASSERT_EQ("", Run("Man:FollowPath(5, 15, 7)"));
    EXPECT_NEAR(1.6f, Number("Man:GetPositionOnPath()"), 1e-5);

    int calls = 0;
    while (m_Units.Eval("Man:OnPosition()") == "false" && calls < 100)
    {
        ASSERT_EQ("", Run("Man:FollowPath(5, 15, 0)"));
        ++calls;
    }
    EXPECT_LT(calls, 100);
    EXPECT_EQ(5, m_pMan->GetPosition().x);
    EXPECT_EQ(15, m_pMan->GetPosition().y);
    EXPECT_EQ(0, Number("Man:GetPositionOnPath()"));

    // A new x plans afresh from where the unit stands.
    ASSERT_EQ("", Run("Man:FollowPath(9, 15, 0)"));
    EXPECT_EQ("false", m_Units.Eval("Man:OnPosition()"));
    EXPECT_NEAR(4, Number("Man:GetPathLength()"), 0.05);
}

// A goal off the net ends the walk at once; with debug output the frame shows the error string,
// a red marker on the unit and on the goal and a line between them.
TEST_F(UnitPathFollowingTest, GoalOffTheNet)
{
    CDebugInfo& debug = CDebugInfo::Instance();
    debug.ClearFrame();
    ASSERT_EQ("", Run("Man:OutputDebugInfo(true); Man:FollowPath(40, 5, 0)"));
    EXPECT_EQ("true", m_Units.Eval("Man:OnPosition()"));
    EXPECT_TRUE(CUnit::IsUnset(m_pMan->GetTarget()));
    ASSERT_EQ(1u, m_pMan->GetDebugStrings().size());
    EXPECT_EQ("___Debug_Error: Failed to build path", m_pMan->GetDebugStrings()[0]);
    // Two markers of seven lines and the joining line.
    ASSERT_EQ(15u, debug.GetWorldLines().GetPrimitiveCount());
    const float* pPost = static_cast<const float*>(debug.GetWorldLines().GetVertex(1));
    EXPECT_FLOAT_EQ(5, pPost[0]);
    EXPECT_FLOAT_EQ(10, pPost[2]);
    const float* pGoalTip = static_cast<const float*>(debug.GetWorldLines().GetVertex(2 * 8 + 1));
    EXPECT_FLOAT_EQ(40 + 2.5f, pGoalTip[0]);
    EXPECT_EQ(D3DXVECTOR3(5, 5, 0), m_pMan->GetPosition());

    // Without debug output nothing is drawn.
    debug.ClearFrame();
    ASSERT_EQ("", Run("Man:OutputDebugInfo(false); Man:FollowPath(40, 6, 0)"));
    EXPECT_EQ(0u, debug.GetWorldLines().GetPrimitiveCount());
}

// Near is closer than twice the radius sum; colliding closer than the radii weighted by the
// crowd factors, which drop by 0.25 a second while units walk near each other.
TEST_F(UnitPathFollowingTest, NearAndCollidingWithCrowdFactors)
{
    Place(*m_pOther, 8, 5);
    ASSERT_EQ("", Run("Man:SetRadius(2); Other:SetRadius(2)"));
    EXPECT_TRUE(m_pMan->DetectCollisions());
    ASSERT_EQ(1u, m_pMan->GetCollidingUnits().size());
    EXPECT_EQ(m_pOther, m_pMan->GetCollidingUnits()[0]);
    EXPECT_EQ("true", m_Units.Eval("Man:WasCollisionDetected()"));

    // Walking side by side 3 apart with radius 1: near, never colliding.
    ASSERT_EQ("", Run("Man:SetRadius(1); Other:SetRadius(1); Man:SetSpeed(1); Other:SetSpeed(1)"));
    for (int frame = 0; frame < 52; ++frame)
    {
        m_Units.Step();
        m_pMan->FollowPathStep(D3DXVECTOR3(5, 19, 0));
        m_pOther->FollowPathStep(D3DXVECTOR3(8, 19, 0));
        ASSERT_EQ(CUnit::STATE_MOVING, m_pMan->GetState()) << frame;
    }
    EXPECT_NEAR(0.5f, m_pMan->GetCrowdFactor(), 1e-4f);
    EXPECT_NEAR(0.5f, m_pOther->GetCrowdFactor(), 1e-4f);
    ASSERT_EQ("", Run("Man:SetRadius(2); Other:SetRadius(2)"));
    EXPECT_FALSE(m_pMan->DetectCollisions());
    EXPECT_TRUE(m_pMan->GetCollidingUnits().empty());

    // A radius of -1000 takes a unit out: nothing collides, whoever asks.
    Place(*m_pOther, 5.5f, m_pMan->GetPosition().y);
    ASSERT_EQ("", Run("Man:SetRadius(-1000)"));
    EXPECT_FALSE(m_pMan->DetectCollisions());
    ASSERT_EQ("", Run("Other:SetRadius(1)"));
    EXPECT_FALSE(m_pOther->DetectCollisions());
}

// In a crowd the factor falls below 0.1; a second later one unit of the crowd slows down to
// 50 % to 75 % for at least 3 seconds (its neighbour, seeing it slowed, does not), and gets its
// speed back once nobody is near.
TEST_F(UnitPathFollowingTest, CrowdSlowDown)
{
    Place(*m_pOther, 8, 2);
    Place(*m_pMan, 5, 2);
    ASSERT_EQ("", Run("Man:SetSpeed(1); Other:SetSpeed(1)"));
    auto frame = [this] {
        m_Units.Step();
        m_pMan->FollowPathStep(D3DXVECTOR3(5, 19, 0));
        m_pOther->FollowPathStep(D3DXVECTOR3(8, 19, 0));
    };
    int frames = 0;
    while (m_pMan->GetCrowdFactor() >= 0.1f && frames < 200)
    {
        frame();
        ++frames;
    }
    ASSERT_LT(frames, 200);
    EXPECT_EQ(1, m_pMan->GetSpeed());
    for (int i = 0; i < 25; ++i)
        frame();
    EXPECT_EQ(1, m_pMan->GetSpeed());
    frame();
    EXPECT_GE(m_pMan->GetSpeed(), 0.5f);
    EXPECT_LE(m_pMan->GetSpeed(), 0.75f);
    EXPECT_EQ(1, m_pMan->GetUndisturbedSpeed());
    const float slowed = m_pMan->GetSpeed();
    for (int i = 0; i < 100; ++i)
        frame();
    EXPECT_EQ(1, m_pOther->GetSpeed());
    // Still near after 3 s: still slow.
    EXPECT_EQ(slowed, m_pMan->GetSpeed());

    Place(*m_pOther, 18, 18);
    m_Units.Step();
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 19, 0));
    EXPECT_EQ(slowed, m_pMan->GetSpeed());
    m_Units.Step();
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 19, 0));
    EXPECT_EQ(1, m_pMan->GetSpeed());
    EXPECT_EQ(1, m_pMan->GetCrowdFactor());
}

// A unit of priority 5 that pushes moves a colliding unit of priority 3 beside its own path,
// 1.01 radius sums from itself, and walks on; the pushed unit pauses 0.5 s, then plans again.
TEST_F(UnitPathFollowingTest, PushingALowerPriorityUnitAside)
{
    m_pMan->SetPriority(5);
    m_pOther->SetPriority(3);
    ASSERT_EQ("", Run("Man:PushLowerPriorityFromPath(true)"));
    Place(*m_pOther, 5.5f, 6.5f);
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 15, 0));
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 15, 0));
    EXPECT_EQ(CUnit::STATE_MOVING, m_pMan->GetState());
    EXPECT_NEAR(0.4f, m_pMan->GetPathDistance(), 1e-5f);
    const D3DXVECTOR3 man = m_pMan->GetPosition();
    const D3DXVECTOR3 pushed = m_pOther->GetPosition();
    EXPECT_NEAR(2.02f, PlaneDistance(man, pushed), 1e-3f);
    const float along = 6.5f - man.y;
    EXPECT_NEAR(man.x + std::sqrt(2.02f * 2.02f - along * along), pushed.x, 2e-3f);
    EXPECT_NEAR(6.5f, pushed.y, 2e-3f);
    EXPECT_TRUE(CUnit::IsUnset(m_pOther->GetTarget()));

    // Paused: a call does nothing for 0.5 s.
    m_pOther->FollowPathStep(D3DXVECTOR3(15, 15, 0));
    EXPECT_TRUE(CUnit::IsUnset(m_pOther->GetTarget()));
    m_Units.Step(13);
    m_pOther->FollowPathStep(D3DXVECTOR3(15, 15, 0));
    EXPECT_EQ(D3DXVECTOR3(15, 15, 0), m_pOther->GetTarget());
    EXPECT_FALSE(m_pOther->IsArrived());

    // Without pushing the walker restores its step and walks an avoid arc instead.
    Place(*m_pOther, man.x + 0.3f, man.y + 1.2f);
    ASSERT_EQ("", Run("Man:PushLowerPriorityFromPath(false)"));
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 15, 0));
    EXPECT_EQ(CUnit::STATE_RESOLVE, m_pMan->GetState());
    EXPECT_EQ(CPath::KIND_ARC, m_pMan->GetPath().GetKind());
}

// With priority while resolving, a unit meeting one of higher priority builds its arc without a
// step and waits 0.3 s before it walks on.
TEST_F(UnitPathFollowingTest, PriorityWhileResolvingWaits)
{
    m_pOther->SetPriority(5);
    ASSERT_EQ("", Run("Man:SetAllowPriorityWhileResolving(true)"));
    Place(*m_pOther, 5, 6.5f);
    const D3DXVECTOR3 goal(5, 15, 0);
    m_pMan->FollowPathStep(goal);
    m_pMan->FollowPathStep(goal);
    EXPECT_EQ(CUnit::STATE_RESOLVE, m_pMan->GetState());
    EXPECT_TRUE(m_pMan->WasCollisionDetected());
    const D3DXVECTOR3 waiting = m_pMan->GetPosition();
    EXPECT_EQ(D3DXVECTOR3(5, 5, 0), waiting);
    for (int frame = 0; frame < 7; ++frame)
    {
        m_Units.Step();
        m_pMan->FollowPathStep(goal);
        ASSERT_EQ(waiting, m_pMan->GetPosition()) << frame;
    }
    // Still in the way after the pause: another arc fails and the wait starts again.
    m_Units.Step();
    m_pMan->FollowPathStep(goal);
    EXPECT_EQ(waiting, m_pMan->GetPosition());
    EXPECT_EQ(CUnit::STATE_RESOLVE, m_pMan->GetState());
    // Once the other unit has gone the walk goes on after the new pause.
    Place(*m_pOther, 18, 18);
    m_Units.Step(8);
    m_pMan->FollowPathStep(goal);
    EXPECT_NE(waiting, m_pMan->GetPosition());
}

// The sweep of the avoid arc: 80 % to 120 % of π minus twice the angle off the heading, at least
// 0.5; half the time to walk it is the resolve time.
TEST_F(UnitPathFollowingTest, AvoidArcSpan)
{
    ASSERT_EQ("", Run("Man:TurnToPositionAtOnce(5, 6, 0)"));
    Place(*m_pOther, 5, 6.5f);
    srand(3);
    const float first = static_cast<float>(rand()) / 32767.0f;
    const float second = static_cast<float>(rand()) / 32767.0f;
    srand(3);
    m_pMan->BuildAvoidPath(0, m_pOther, 1);
    const CPath& headOn = m_pMan->GetPath();
    EXPECT_EQ(CPath::KIND_ARC, headOn.GetKind());
    EXPECT_NEAR((first * 0.4f + 0.8f) * PI, headOn.m_fArcTotalAngle, 1e-5f);
    EXPECT_NEAR(1.01f * 1.5f, headOn.m_fArcRadius, 1e-5f);
    EXPECT_GE(headOn.m_fArcTotalAngle, 0.8f * PI);
    EXPECT_LE(headOn.m_fArcTotalAngle, 1.2f * PI);

    // 80° off the heading: π - 2α is below 0.5, so 0.5 is taken.
    const float alpha = 80 * PI / 180;
    Place(*m_pOther, 5 + 1.5f * std::sin(alpha), 5 + 1.5f * std::cos(alpha));
    m_pMan->BuildAvoidPath(0, m_pOther, 2);
    EXPECT_NEAR((second * 0.4f + 0.8f) * 0.5f, m_pMan->GetPath().m_fArcTotalAngle, 1e-5f);
    EXPECT_EQ(CPath::ARC_COUNTER_CLOCKWISE, m_pMan->GetPath().m_nArcDirection);
}

// Two units head-on, both avoiding: both enter Avoid on the side the higher-priority one chose,
// turn apart at the rotation speed and are back to Moving within 3 seconds.
TEST_F(UnitPathFollowingTest, TwoUnitsHeadOnAvoidEachOther)
{
    Place(*m_pOther, 5, 13);
    m_pMan->SetPriority(2);
    ASSERT_EQ("", Run("Man:AllowAvoidingCollisions(true); Other:AllowAvoidingCollisions(true)"));
    const D3DXVECTOR3 manGoal(5, 19, 0), otherGoal(5, 1, 0);
    bool bothAvoiding = false;
    int frame = 0;
    for (; frame < 10 && !bothAvoiding; ++frame)
    {
        m_Units.Step();
        m_pMan->FollowPathStep(manGoal);
        m_pOther->FollowPathStep(otherGoal);
        bothAvoiding = m_pMan->GetState() == CUnit::STATE_AVOID && m_pOther->GetState() == CUnit::STATE_AVOID;
    }
    ASSERT_TRUE(bothAvoiding);
    EXPECT_EQ(m_pMan->GetAvoidSide(), m_pOther->GetAvoidSide());

    // One avoid step turns each heading by 90°/s × 0.04 s the same way round: they part.
    const D3DXVECTOR3 before = m_pMan->GetHeading();
    m_Units.Step();
    m_pMan->FollowPathStep(manGoal);
    m_pOther->FollowPathStep(otherGoal);
    const D3DXVECTOR3 after = m_pMan->GetHeading();
    const float turned = std::acos(std::min(1.0f, D3DXVec3Dot(&before, &after)));
    EXPECT_NEAR(0.04f * PI / 2, turned, 1e-3f);
    EXPECT_LT((m_pMan->GetPosition().x - 5) * (m_pOther->GetPosition().x - 5), 0);

    int avoiding = 0;
    while ((m_pMan->GetState() == CUnit::STATE_AVOID || m_pOther->GetState() == CUnit::STATE_AVOID) && avoiding < 80)
    {
        m_Units.Step();
        m_pMan->FollowPathStep(manGoal);
        m_pOther->FollowPathStep(otherGoal);
        ++avoiding;
    }
    EXPECT_LE(avoiding, 76);
    EXPECT_NE(CUnit::STATE_AVOID, m_pMan->GetState());
}

// MoveTo walks a straight line to the exact goal; the current x and y is on position at once;
// a unit standing on the line is walked round on an avoid arc (Resolve) and the walk ends.
TEST_F(UnitPathFollowingTest, MoveToThroughMovingAndResolve)
{
    ASSERT_EQ("", Run("Man:MoveTo(5, 9, 0)"));
    EXPECT_EQ(CPath::KIND_SEGMENT, m_pMan->GetPath().GetKind());
    EXPECT_FLOAT_EQ(4, static_cast<float>(Number("Man:GetPathLength()")));
    int calls = 0;
    while (!m_pMan->IsArrived() && calls < 20)
    {
        ASSERT_EQ("", Run("Man:MoveTo(5, 9, 0)"));
        ++calls;
    }
    // Ten steps of 0.4 reach the end of the 4-unit line, or one more when the sum lands on it.
    EXPECT_GE(calls, 10);
    EXPECT_LE(calls, 11);
    EXPECT_EQ(D3DXVECTOR3(5, 9, 0), m_pMan->GetPosition());
    ASSERT_EQ("", Run("Man:SetSpeed(0); Man:MoveTo(5, 9, 3)"));
    EXPECT_TRUE(m_pMan->IsArrived());

    Place(*m_pOther, 5, 12);
    ASSERT_EQ("", Run("Man:SetSpeed(5)"));
    m_pMan->MoveToStep(D3DXVECTOR3(5, 15, 0));
    bool resolved = false;
    calls = 0;
    while (!m_pMan->IsArrived() && calls < 300)
    {
        m_Units.Step();
        m_pMan->MoveToStep(D3DXVECTOR3(5, 15, 0));
        resolved = resolved || m_pMan->GetState() == CUnit::STATE_RESOLVE;
        ASSERT_GE(PlaneDistance(m_pMan->GetPosition(), m_pOther->GetPosition()), 1.0f) << calls;
        ++calls;
    }
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(m_pMan->IsArrived());
    EXPECT_EQ(D3DXVECTOR3(5, 15, 0), m_pMan->GetPosition());
    EXPECT_EQ(CUnit::STATE_MOVING, m_pMan->GetState());
}

// FollowPath round a unit standing on the route: Resolve walks the avoid arc; when the resolve
// time is used up the unit plans from where it stands, the target is unset so that the next
// call plans afresh, and the walk ends on the goal.
TEST_F(UnitPathFollowingTest, FollowPathThroughResolve)
{
    Place(*m_pOther, 5, 8);
    const D3DXVECTOR3 goal(5, 15, 0);
    bool resolved = false, replanned = false;
    int frames = 0;
    m_pMan->FollowPathStep(goal);
    while (!m_pMan->IsArrived() && frames < 300)
    {
        m_Units.Step();
        const bool wasResolving = m_pMan->GetState() == CUnit::STATE_RESOLVE;
        m_pMan->FollowPathStep(goal);
        resolved = resolved || m_pMan->GetState() == CUnit::STATE_RESOLVE;
        if (wasResolving && m_pMan->GetState() == CUnit::STATE_MOVING && CUnit::IsUnset(m_pMan->GetTarget()))
            replanned = true;
        ASSERT_GE(PlaneDistance(m_pMan->GetPosition(), m_pOther->GetPosition()), 1.0f) << frames;
        ++frames;
    }
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(replanned);
    EXPECT_TRUE(m_pMan->IsArrived());
    EXPECT_EQ(D3DXVECTOR3(5, 15, 0), m_pMan->GetPosition());
}

// TurnToPathDirection plans toward the point and turns to the path's direction a metre along it;
// a point off the net is done at once.
TEST_F(UnitPathFollowingTest, TurnToPathDirection)
{
    ASSERT_EQ("", Run("Man:TurnToPositionAtOnce(6, 5, 0)"));
    EXPECT_EQ("false", m_Units.Eval("Man:TurnToPathDirection(5, 15, 0)"));
    EXPECT_EQ(D3DXVECTOR3(5, 15, 0), m_pMan->GetTarget());
    EXPECT_FALSE(m_pMan->IsArrived());
    EXPECT_NEAR(1, m_pMan->GetHeading().y, 1e-3f);
    EXPECT_EQ(D3DXVECTOR3(5, 5, 0), m_pMan->GetPosition());
    int calls = 1;
    while (m_Units.Eval("Man:TurnToPathDirection(5, 15, 0)") == "false" && calls < 60)
        ++calls;
    // A quarter turn at 90°/s in 0.04 s steps.
    EXPECT_NEAR(25, calls, 1);
    EXPECT_NEAR(PI, m_pMan->GetAngle(), 2e-3f);

    EXPECT_EQ("true", m_Units.Eval("Man:TurnToPathDirection(40, 5, 0)"));
    EXPECT_TRUE(CUnit::IsUnset(m_pMan->GetTarget()));
}

// A round path about a centre to a destination: built once, it keeps its distance from the
// centre and ends exactly on the destination.
TEST_F(UnitPathFollowingTest, RoundPathThroughMoving)
{
    Place(*m_pMan, 5, 10);
    Place(*m_pOther, 18, 18);
    ASSERT_EQ("", Run("Man:FollowRoundPathPos(10, 10, 0, 15, 10, 0)"));
    EXPECT_FALSE(m_pMan->IsArrived());
    const float length = m_pMan->GetPath().GetLength();
    // The spline through the turn's points cuts slightly inside the circle.
    EXPECT_NEAR(5 * PI, length, 0.7f);
    int calls = 0;
    while (!m_pMan->IsArrived() && calls < 100)
    {
        ASSERT_EQ("", Run("Man:FollowRoundPathPos(10, 10, 0, 15, 10, 0)"));
        if (!m_pMan->IsArrived())
        {
            EXPECT_NEAR(5, PlaneDistance(m_pMan->GetPosition(), D3DXVECTOR3(10, 10, 0)), 0.25f) << calls;
        }
        ++calls;
    }
    EXPECT_NEAR(length / 0.4f, calls, 1.01f);
    EXPECT_EQ(D3DXVECTOR3(15, 10, 0), m_pMan->GetPosition());
}

// Move walks the built path without planning; SetPositionOnPath jumps along it and refuses a
// distance past the end and an occupied point.
TEST_F(UnitPathFollowingTest, BuildPathMoveAndPositionOnPath)
{
    EXPECT_EQ("true", m_Units.Eval("Man:BuildPath(5, 15, 0)"));
    EXPECT_EQ(D3DXVECTOR3(5, 5, 0), m_pMan->GetPosition());
    EXPECT_EQ("true", m_Units.Eval("Man:BuildPath(5, 15, 0)"));
    ASSERT_EQ("", Run("Man:Move(); Man:Move()"));
    EXPECT_NEAR(0.8f, Number("Man:GetPositionOnPath()"), 1e-5);
    EXPECT_NEAR(5.8f, m_pMan->GetPosition().y, 1e-2f);
    EXPECT_EQ("false", m_Units.Eval("Man:BuildPath(40, 15, 0)"));
    EXPECT_TRUE(CUnit::IsUnset(m_pMan->GetTarget()));

    // Planned again from where the unit stands.
    EXPECT_EQ("true", m_Units.Eval("Man:BuildPath(5, 15, 0)"));
    const float start = m_pMan->GetPosition().y;
    EXPECT_EQ("true", m_Units.Eval("Man:SetPositionOnPath(2)"));
    EXPECT_NEAR(start + 2, m_pMan->GetPosition().y, 2e-2f);
    EXPECT_EQ(2, Number("Man:GetPositionOnPath()"));

    const std::string name = "\tUnit name: \"Man\"\n";
    CLogWatch past;
    EXPECT_EQ("false", m_Units.Eval("Man:SetPositionOnPath(Man:GetPathLength() + 1)"));
    EXPECT_EQ("Warning unable to set new path position, failed to get position from path.\n" + name, past.Lines());
    Place(*m_pOther, 5, start + 4.5f);
    CLogWatch occupied;
    EXPECT_EQ("false", m_Units.Eval("Man:SetPositionOnPath(4.5)"));
    EXPECT_EQ("Warning unable to set new path position, collisions detected.\n" + name, occupied.Lines());
    EXPECT_EQ(2, Number("Man:GetPositionOnPath()"));
}

// Custom paths by name: copied into the unit's path; a missing one and a failed join logged.
TEST_F(UnitPathFollowingTest, CustomAndIntermediatePaths)
{
    CLogWatch missing;
    ASSERT_EQ("", Run("Man:SetCustomPath('Nowhere')"));
    EXPECT_EQ("Failed to set custom path 'Nowhere' (doesn't exist)\n", missing.Lines());

    ASSERT_EQ("", Run("Manager:AddCustomPathPoint(2, 2, 0); Manager:AddCustomPathPoint(12, 2, 0);"
                      "Manager:BuildCustomPath('Road', 'Points')"));
    ASSERT_EQ("", Run("Man:SetCustomPath('Road')"));
    EXPECT_FALSE(m_pMan->IsArrived());
    EXPECT_FLOAT_EQ(10, static_cast<float>(Number("Man:GetPathLength()")));
    EXPECT_EQ("true", m_Units.Eval("Man:SetPositionOnPath(4)"));
    EXPECT_EQ(D3DXVECTOR3(6, 2, 0), m_pMan->GetPosition());
    EXPECT_FALSE(m_pMan->IsArrived());

    CLogWatch noPath;
    EXPECT_EQ("nil", m_Units.Eval("Man:BuildIntermediatePath('Nowhere', 3)"));
    EXPECT_EQ("Error at function CUnit::BuildIntermediatePath, no path with name Nowhere.\n\tUnit name: \"Man\"\n",
              noPath.Lines());
}

// The collision switch is off at start; on, the walk keeps the crowd factor at 1 and ignores
// overlaps. The collision pass's operations: a push path in Resolve, halting, restoring.
TEST_F(UnitPathFollowingTest, CollisionSwitchAndThePassOperations)
{
    EXPECT_FALSE(CUnit::IsCollisionSwitchOn());
    CUnit::SetCollisionSwitchForTesting(true);
    Place(*m_pOther, 5, 7);
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 15, 0));
    for (int i = 0; i < 5; ++i)
        m_pMan->FollowPathStep(D3DXVECTOR3(5, 15, 0));
    EXPECT_EQ(CUnit::STATE_MOVING, m_pMan->GetState());
    EXPECT_FALSE(m_pMan->WasCollisionDetected());
    EXPECT_EQ(1, m_pMan->GetCrowdFactor());
    EXPECT_NEAR(2, m_pMan->GetPathDistance(), 1e-4f);

    ASSERT_EQ("", Run("Man:TurnToPositionAtOnce(5, 20, 0)"));
    const D3DXVECTOR3 start = m_pMan->GetPosition();
    m_pMan->PushAlong(D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(CUnit::STATE_RESOLVE, m_pMan->GetState());
    EXPECT_EQ(CPath::KIND_SPLINE, m_pMan->GetPath().GetKind());
    EXPECT_EQ(0, m_pMan->GetPathDistance());
    // A second push while one is active changes nothing; neither do a halt or a slow-down.
    m_pMan->PushAlong(D3DXVECTOR3(-5, 0, 0));
    m_pMan->Halt();
    m_pMan->SlowDown(0.5f);
    EXPECT_EQ(10, m_pMan->GetSpeed());
    // The push path is walked while resolving, without the countdown.
    m_pMan->FollowPathStep(D3DXVECTOR3(5, 15, 0));
    EXPECT_EQ(CUnit::STATE_RESOLVE, m_pMan->GetState());
    EXPECT_NEAR(0.4f, m_pMan->GetPathDistance(), 1e-5f);
    EXPECT_GT(m_pMan->GetPosition().x, start.x);
    // Restoring plans toward the target again.
    m_pMan->RestoreSpeed();
    EXPECT_EQ(CUnit::STATE_MOVING, m_pMan->GetState());
    EXPECT_EQ(0, m_pMan->GetPathDistance());

    // Halting saves the speed once; restoring brings it back.
    m_pMan->Halt();
    EXPECT_EQ(0, m_pMan->GetSpeed());
    EXPECT_EQ(10, m_pMan->GetUndisturbedSpeed());
    m_pMan->Halt();
    m_pMan->RestoreSpeed();
    EXPECT_EQ(10, m_pMan->GetSpeed());
    m_pMan->SlowDown(0.5f);
    EXPECT_EQ(5, m_pMan->GetSpeed());
    m_pMan->RestoreSpeed();
    EXPECT_EQ(10, m_pMan->GetSpeed());
}
