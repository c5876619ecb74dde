// How units move and turn: the two speed models, the smooth and the accelerated turn, the
// transform written to the root dummy, the height that follows the surface at its own speed,
// and the placement methods, stepped with the 0.04 s frame clock on the unit fixture.
#include <Engine/Units/Unit.h>

#include "UnitFixture.h"

#include <Engine/Scene/Object.h>
#include <Engine/Utils/Angles.h>

#include <cfloat>
#include <cmath>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

const char IDLE[] = "function Unit:Idle() while true do coroutine.yield() end end\n";
const float DEGREE = PI / 180;

class UnitMotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ("", m_Units.Run(IDLE));
        ASSERT_EQ("", m_Units.Run("MainScene = Proxy:GetScene()"));
        m_pMan = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Man", "Idle");
        m_pOther = m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Other", "Idle");
        ASSERT_NE(nullptr, m_pMan);
        ASSERT_NE(nullptr, m_pOther);
        // One frame, so that the clocks have a step of 0.04 s.
        m_Units.Step();
    }

    std::string Run(const std::string& chunk) { return m_Units.Run(chunk); }
    double Number(const std::string& expression) { return m_Units.State().Number(expression); }

    // Turns the unit at once so that its displayed angle is the given one.
    void FaceAngle(CUnit& unit, float angle)
    {
        const float yaw = angle - PI / 2;
        const D3DXVECTOR3 p = unit.GetPosition();
        char chunk[160];
        snprintf(chunk, sizeof(chunk), "%s:TurnToPositionAtOnce(%.7f, %.7f, %.7f)", unit.GetName().c_str(),
                 p.x + std::cos(yaw), p.y + std::sin(yaw), p.z);
        ASSERT_EQ("", Run(chunk));
    }

    CUnitFixture m_Units;
    CUnit* m_pMan = nullptr;
    CUnit* m_pOther = nullptr;
};
}

// The automatic ramp: up over the acceleration distance, flat at the max, down over the
// deceleration distance; on a stretch shorter than both the divisors stay, so it peaks low.
TEST_F(UnitMotionTest, SpeedRampOnLongAndShortStretches)
{
    struct Case
    {
        float position, length, speed;
    };
    const Case cases[] = {{0, 30, 1},  {5, 30, 5.5f}, {10, 30, 10}, {15, 30, 10}, {20, 30, 10},
                          {25, 30, 5.5f}, {30, 30, 1},  {4, 10, 4.6f}, {7, 10, 3.7f}, {4.9f, 10, 5.41f}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.speed, CUnit::SpeedRamp(c.position, c.length, 10, 1, 10, 10), 1e-5f)
            << "at " << c.position << " of " << c.length;

    // Through the speed model: the path distance along the unit's own 30-unit path.
    ASSERT_TRUE(m_pMan->GetPath().BuildSegment(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(30, 10, 0)));
    ASSERT_EQ("", Run("Man:SetUseAcceleration(true); Man:SetPositionOnPath(5)"));
    m_pMan->UpdateSpeed();
    EXPECT_NEAR(5.5f, m_pMan->GetSpeed(), 1e-5f);

    // A distance below 0.1 is stored as 0.1: at 0.05 the ramp is half way up, not at the max.
    ASSERT_EQ("", Run("Man:SetAccelerationDist(0.05); Man:SetPositionOnPath(0.05)"));
    m_pMan->UpdateSpeed();
    EXPECT_NEAR(5.5f, m_pMan->GetSpeed(), 1e-4f);

    // Switching the model off leaves the unit at its max speed; SetSpeed then lasts.
    ASSERT_EQ("", Run("Man:SetMaxSpeed(7); Man:SetUseAcceleration(false)"));
    EXPECT_EQ(7, m_pMan->GetSpeed());
    ASSERT_EQ("", Run("Man:SetSpeed(3)"));
    m_pMan->UpdateSpeed();
    EXPECT_EQ(3, m_pMan->GetSpeed());
}

// The manual model accelerates by (vmax - vmin)² / 2 / A per second toward the destination
// speed and stops exactly on it, both ways.
TEST_F(UnitMotionTest, ManualModelRisesAtConstantAccelerationAndStopsOnTheDestination)
{
    ASSERT_EQ("", Run("Man:SetUseAcceleration(true); Man:SetAccelerationType('Manual');"
                      "Man:SetSpeed(1); Man:SetDestSpeed(10)"));
    for (int step = 1; step <= 55; ++step)
    {
        m_pMan->UpdateSpeed();
        ASSERT_NEAR(1 + 4.05f * 0.04f * step, m_pMan->GetSpeed(), 1e-4f) << "step " << step;
    }
    m_pMan->UpdateSpeed();
    EXPECT_EQ(10, m_pMan->GetSpeed());
    m_pMan->UpdateSpeed();
    EXPECT_EQ(10, m_pMan->GetSpeed());

    // Down over a deceleration distance of 20: half the rate, floored at the destination.
    ASSERT_EQ("", Run("Man:SetDecelerationDist(20); Man:SetDestSpeed(9.5)"));
    m_pMan->UpdateSpeed();
    EXPECT_NEAR(10 - 2.025f * 0.04f, m_pMan->GetSpeed(), 1e-5f);
    for (int step = 0; step < 10; ++step)
        m_pMan->UpdateSpeed();
    EXPECT_EQ(9.5f, m_pMan->GetSpeed());
}

// Only the exact words are types; another text logs without the name line and keeps the type.
TEST_F(UnitMotionTest, AccelerationTypeTexts)
{
    const std::string badType =
        "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, Manual).\n";
    struct Case
    {
        const char* argument;
        std::string log;
    };
    const Case cases[] = {
        {"'Automatic'", ""},
        {"'Manual'", ""},
        {"'automatic'", badType},
        {"'Automatic '", badType},
        {"'Man'", badType},
        {"2", badType},
        {"true", "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n"
                 "\tUnit name: \"Man\"\n"},
    };
    for (const Case& c : cases)
    {
        CLogWatch log;
        ASSERT_EQ("", Run(std::string("Man:SetAccelerationType(") + c.argument + ")"));
        EXPECT_EQ(c.log, log.Lines()) << c.argument;
    }
    // Still Manual after the bad texts: the speed rises at the manual rate.
    ASSERT_EQ("", Run("Man:SetUseAcceleration(true); Man:SetSpeed(1); Man:SetDestSpeed(10)"));
    m_pMan->UpdateSpeed();
    EXPECT_NEAR(1 + 4.05f * 0.04f, m_pMan->GetSpeed(), 1e-5f);
}

// The displayed angle of a heading: its yaw plus a quarter turn, in [0, 2π).
TEST_F(UnitMotionTest, HeadingToAngleConvention)
{
    EXPECT_NEAR(PI / 2, CUnit::HeadingToAngle(D3DXVECTOR3(1, 0, 0)), 1e-6f);
    EXPECT_NEAR(PI, CUnit::HeadingToAngle(D3DXVECTOR3(0, 1, 0)), 1e-6f);
    EXPECT_NEAR(3 * PI / 2, CUnit::HeadingToAngle(D3DXVECTOR3(-1, 0, 0)), 1e-6f);
    EXPECT_NEAR(0, CUnit::HeadingToAngle(D3DXVECTOR3(0, -1, 0)), 1e-6f);
    EXPECT_NEAR(PI / 4, CUnit::HeadingToAngle(D3DXVECTOR3(1, -1, 0)), 1e-6f);
    EXPECT_NEAR(7 * PI / 4, CUnit::HeadingToAngle(D3DXVECTOR3(-1, -1, 0)), 1e-6f);
    // No heading at all counts as yaw 0.
    EXPECT_NEAR(PI / 2, CUnit::HeadingToAngle(D3DXVECTOR3(0, 0, 0)), 1e-6f);
}

// A target 350° away is reached by turning 10° the other way, 3.6° a frame (90°/s), across 0.
TEST_F(UnitMotionTest, SmoothTurnTakesTheShortWayAcrossZero)
{
    FaceAngle(*m_pMan, 5 * DEGREE);
    ASSERT_NEAR(5 * DEGREE, m_pMan->GetAngle(), 1e-5f);
    const float target = 355 * DEGREE;
    EXPECT_NEAR(1.4f * DEGREE, m_pMan->TurnTowards(target), 1e-5f);
    EXPECT_NEAR(-2.2f * DEGREE, m_pMan->TurnTowards(target), 1e-5f);
    EXPECT_FLOAT_EQ(target, m_pMan->TurnTowards(target));

    // Without smooth rotation the angle jumps.
    FaceAngle(*m_pMan, 5 * DEGREE);
    ASSERT_EQ("", Run("Man:SetUseSmoothRotation(false)"));
    EXPECT_FLOAT_EQ(200 * DEGREE, m_pMan->TurnTowards(200 * DEGREE));
}

// TurnToPosition: the own position is done at once; a point straight behind turns the heading
// at once and the displayed angle by π at 90°/s, so done after about 50 frames.
TEST_F(UnitMotionTest, TurnToPositionOfOwnPositionAndOfAPointBehind)
{
    EXPECT_EQ("true", m_Units.Eval("Man:TurnToPosition(5, 5, 0)"));

    FaceAngle(*m_pMan, PI / 2); // facing +x
    int calls = 0;
    bool done = false;
    while (!done && calls < 60)
    {
        done = m_Units.Eval("Man:TurnToPosition(4, 5, 0)") == "true";
        ++calls;
        if (calls == 1)
        {
            EXPECT_NEAR(-1, m_pMan->GetHeading().x, 1e-6f);
            EXPECT_FALSE(done);
        }
    }
    EXPECT_TRUE(done);
    EXPECT_GE(calls, 49);
    EXPECT_LE(calls, 51);
    EXPECT_FLOAT_EQ(3 * PI / 2, m_pMan->GetAngle());
    // Done: a new turn starts from the current heading.
    EXPECT_EQ("true", m_Units.Eval("Man:TurnToPosition(4, 5, 0)"));
}

// With rotation acceleration the turn ramps from the min rotation speed up and back down.
TEST_F(UnitMotionTest, AcceleratedTurnRampsItsRotationSpeed)
{
    FaceAngle(*m_pMan, PI / 2);
    ASSERT_EQ("", Run("Man:SetUseRotAcceleration(true); Man:SetMinRotSpeed(0.5); Man:SetMaxRotSpeed(2);"
                      "Man:SetRotAccelerationDist(0.5); Man:SetRotDecelerationDist(0.5)"));
    // The first step runs at the min speed: 0.5 rad/s × 0.04 s, down toward 0 (facing -y).
    EXPECT_EQ("false", m_Units.Eval("Man:TurnToPosition(5, 4, 0)"));
    EXPECT_NEAR(PI / 2 - 0.02f, m_pMan->GetAngle(), 1e-5f);
    float previous = m_pMan->GetAngle();
    float largestStep = 0;
    int calls = 1;
    while (m_Units.Eval("Man:TurnToPosition(5, 4, 0)") == "false" && calls < 200)
    {
        largestStep = std::max(largestStep, previous - m_pMan->GetAngle());
        previous = m_pMan->GetAngle();
        ++calls;
    }
    EXPECT_LT(calls, 200);
    EXPECT_NEAR(2 * 0.04f, largestStep, 1e-4f);
    EXPECT_FLOAT_EQ(0, m_pMan->GetAngle());
}

// The world matrix: scale, then the user rotation, then the unit's turn about z, then the
// position (a point on +y of the model: scaled to 2, pitched up to +z by the user angle X of
// 90°, unchanged by the turn about z, moved to the unit).
TEST_F(UnitMotionTest, WorldMatrixOrder)
{
    FaceAngle(*m_pMan, PI / 2);
    ASSERT_EQ("", Run("Man:SetUserAngleX(90); Man:SetScale(2)"));
    const D3DXMATRIX& local = m_pMan->GetObject()->GetLocalMatrix();
    D3DXVECTOR3 modelY(0, 1, 0), out;
    D3DXVec3TransformCoord(&out, &modelY, &local);
    EXPECT_NEAR(5, out.x, 1e-5f);
    EXPECT_NEAR(5, out.y, 1e-5f);
    EXPECT_NEAR(2, out.z, 1e-5f);
    // A point on +x: scaled, left by the pitch, turned by π/2 to +y.
    D3DXVECTOR3 modelX(1, 0, 0);
    D3DXVec3TransformCoord(&out, &modelX, &local);
    EXPECT_NEAR(5, out.x, 1e-5f);
    EXPECT_NEAR(7, out.y, 1e-5f);
    EXPECT_NEAR(0, out.z, 1e-5f);
    EXPECT_EQ(2, Number("Man:GetScale()"));
}

// Over a surface 2 higher the height follows at Z change speed × dt: five steps of 0.4.
TEST_F(UnitMotionTest, HeightFollowsTheSurfaceAtTheZChangeSpeed)
{
    CMemoryStorage raised;
    raised.m_Files["Raised.bin"] =
        NetFixture::FileBytes(UnitFixture::NET_NODES, UnitFixture::NET_NODES, 1.0f, {}, [](float, float) { return 2.0f; });
    Storage::CMainStorage::Instance().Mount(&raised, true);
    ASSERT_TRUE(m_Units.Surface().Load("Raised.bin", nullptr));
    Storage::CMainStorage::Instance().Unmount(&raised);

    ASSERT_EQ("", Run("Man:SetZPosChangeSpeed(10)"));
    for (int step = 1; step <= 5; ++step)
    {
        ASSERT_EQ("", Run("Man:TurnByAngle(0)"));
        EXPECT_NEAR(0.4f * step, m_pMan->GetPosition().z, 1e-5f) << "step " << step;
    }
    ASSERT_EQ("", Run("Man:TurnByAngle(0)"));
    EXPECT_FLOAT_EQ(2, m_pMan->GetPosition().z);

    // A negative speed is refused without the name line and the old one kept.
    CLogWatch log;
    ASSERT_EQ("", Run("Man:SetZPosChangeSpeed(-1)"));
    EXPECT_EQ("Units Error: Unable to set ZPosChangeSpeed as negative value. \n", log.Lines());
    EXPECT_EQ(10, Number("Man:GetZPosChangeSpeed()"));
}

// SetPosition refuses an occupied point and one off the surface; ForceSetPosition takes both.
TEST_F(UnitMotionTest, SetPositionChecksOccupancyAndSurface)
{
    const std::string name = "\tUnit name: \"Man\"\n";
    CLogWatch occupied;
    ASSERT_EQ("", Run("Man:SetPosition(15.5, 5, 0)"));
    EXPECT_EQ("Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n" + name,
              occupied.Lines());
    CLogWatch off;
    ASSERT_EQ("", Run("Man:SetPosition(40, 5, 3)"));
    EXPECT_EQ("Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n" +
                  name,
              off.Lines());
    EXPECT_EQ(D3DXVECTOR3(5, 5, 0), m_pMan->GetPosition());

    // On the surface the height comes from it, at once.
    ASSERT_EQ("", Run("Man:SetPosition(8, 9, 4)"));
    EXPECT_EQ(D3DXVECTOR3(8, 9, 0), m_pMan->GetPosition());
    EXPECT_EQ(8, m_pMan->GetObject()->GetLocalMatrix()._41);

    ASSERT_EQ("", Run("Man:ForceSetPosition(40, 5, 3)"));
    EXPECT_EQ(D3DXVECTOR3(40, 5, 3), m_pMan->GetPosition());
    ASSERT_EQ("", Run("Man:ForceSetPosition(15.5, 5, 3)"));
    EXPECT_EQ(D3DXVECTOR3(15.5f, 5, 0), m_pMan->GetPosition());
}

// Radius 0 puts the unit on the centre when it is free; an occupied centre fails all ten tries.
TEST_F(UnitMotionTest, SetRandomPositionAtRadiusZero)
{
    EXPECT_EQ("true", m_Units.Eval("Man:SetRandomPosition(8, 8, 0, 0)"));
    EXPECT_EQ(D3DXVECTOR3(8, 8, 0), m_pMan->GetPosition());

    srand(7);
    const int expectedAfterTen = [] {
        for (int i = 0; i < 10; ++i)
            rand();
        return rand();
    }();
    srand(7);
    EXPECT_EQ("false", m_Units.Eval("Man:SetRandomPosition(15, 5, 0, 0)"));
    EXPECT_EQ(expectedAfterTen, rand());
    EXPECT_EQ(D3DXVECTOR3(8, 8, 0), m_pMan->GetPosition());

    // On a circle of radius 3 around a free centre.
    EXPECT_EQ("true", m_Units.Eval("Man:SetRandomPosition(5, 14, 0, 3)"));
    const D3DXVECTOR3 offset = m_pMan->GetPosition() - D3DXVECTOR3(5, 14, 0);
    EXPECT_NEAR(3, D3DXVec3Length(&offset), 1e-5f);
}

// GetPosition and GetDirection build a Vector whatever the stack holds.
TEST_F(UnitMotionTest, PositionAndDirectionVectors)
{
    ASSERT_EQ("", Run("Vector = Vector or {}\n"
                      "P = Man:GetPosition('extra', {}, 3)\n"
                      "D = Man:GetDirection(1, 2)"));
    EXPECT_EQ(5, Number("P[1]"));
    EXPECT_EQ(5, Number("P[2]"));
    EXPECT_EQ(0, Number("P[3]"));
    EXPECT_EQ("true", m_Units.Eval("getmetatable(P) == Vector and getmetatable(D) == Vector"));
    EXPECT_NEAR(m_pMan->GetHeading().x, Number("D[1]"), 1e-6);
    EXPECT_NEAR(1, Number("D[1] * D[1] + D[2] * D[2] + D[3] * D[3]"), 1e-5);
}

// From an object: its world position, the heading its turn about z gives less a quarter turn,
// and the angle at once even with smooth rotation on.
TEST_F(UnitMotionTest, SetPositionFromObject)
{
    ASSERT_EQ("", Run("Man:SetPositionFromObject(MainScene:GetObject('Marker01'))"));
    EXPECT_EQ(D3DXVECTOR3(12, 5, 0), m_pMan->GetPosition());
    EXPECT_NEAR(0, m_pMan->GetHeading().x, 1e-6f);
    EXPECT_NEAR(-1, m_pMan->GetHeading().y, 1e-6f);
    // The heading's x is a rounding below 0, so the angle comes out as 2π rather than 0.
    EXPECT_NEAR(1, std::cos(m_pMan->GetAngle()), 1e-6f);
    // Not an object: the class check's Lua error.
    EXPECT_NE("", Run("Man:SetPositionFromObject(5)"));
}

// Random surface positions: on a node; in a ring around a point; from a collection.
TEST_F(UnitMotionTest, RandomSurfacePositions)
{
    ASSERT_EQ("", Run("R = Man:GetRandomSurfacePosition()"));
    const float x = static_cast<float>(Number("R[1]"));
    const float y = static_cast<float>(Number("R[2]"));
    EXPECT_EQ(std::floor(x), x);
    EXPECT_EQ(std::floor(y), y);
    EXPECT_TRUE(x >= 0 && x <= 20 && y >= 0 && y <= 20);

    ASSERT_EQ("", Run("E = Man:GetRandomSurfacePositionEx(10, 10, 0, 2, 3)"));
    const float dx = static_cast<float>(Number("E[1]")) - 10;
    const float dy = static_cast<float>(Number("E[2]")) - 10;
    const float ring = std::sqrt(dx * dx + dy * dy);
    EXPECT_GE(ring, 2);
    EXPECT_LE(ring, 3);

    EXPECT_EQ("true", m_Units.Eval("Man:IsValidSurfacePosition(3.5, 3.5, 99)"));
    EXPECT_EQ("false", m_Units.Eval("Man:IsValidSurfacePosition(30, 3.5, 0)"));
    ASSERT_EQ("", Run("C = Man:GetRandomSurfacePositionCollection('NoSuchCollection')"));
    EXPECT_EQ(0, Number("C[1] + C[2] + C[3]"));
}

// A unit a script makes has no objects, surface or manager: its motion and path methods answer
// without reaching any of them.
TEST_F(UnitMotionTest, ScriptMadeUnitWithoutObjects)
{
    CLogWatch log;
    ASSERT_EQ("", Run("Loose = Unit()\n"
                      "Loose:SetGetPositionFromSurface(false)\n"
                      "Loose:SetPosition(1, 2, 3)\n"
                      "Loose:TurnToPosition(4, 4, 0)\n"
                      "Loose:TurnToPositionAtOnce(0, 2, 3)\n"
                      "Loose:SetScale(2)\n"
                      "Loose:FollowPath(3, 3, 0)\n"
                      "Loose:MoveTo(2, 2, 3)\n"
                      "Loose:MoveTo(2, 2, 3)\n"
                      "Loose:FollowRoundPathPos(0, 0, 0, 1, 1, 0)\n"
                      "Loose:Move()\n"
                      "Loose:TurnToPathDirection(9, 9, 0)\n"
                      "Loose:c_TurnToUnit(Man)\n"
                      "Man:c_TurnToUnit(Loose)\n"
                      "R = Loose:GetRandomSurfacePosition()\n"
                      "E = Loose:GetRandomSurfacePositionEx(1, 1, 1, 0, 1)\n"
                      "V = Loose:IsValidSurfacePosition(1, 1, 1)\n"
                      "Loose:SetRandomPosition(1, 1, 1, 2)\n"
                      "Loose:SetCustomPath('Road')\n"
                      "Loose:SetPositionOnPath(0)\n"));
    EXPECT_EQ("nil", m_Units.Eval("R"));
    EXPECT_EQ("0", m_Units.Eval("E[1]"));
    EXPECT_EQ("false", m_Units.Eval("V"));
    EXPECT_EQ("true", m_Units.Eval("Loose:GetPosition()[1] == Loose:GetPosition()[1]"));
    EXPECT_NE(std::string::npos, log.Lines().find("Failed to set custom path 'Road' (doesn't exist)\n"));
}
