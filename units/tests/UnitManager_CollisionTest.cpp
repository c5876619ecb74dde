// The manager's collision pass on its test switch: the look ahead along two paths, the
// walkable test of the net, each kind of resolution (slow-down, a step aside chosen by what
// is walkable, halting while one unit already steps aside), the release and the debug marks.
#include <Engine/Units/UnitManager.h>

#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitSurface.h>

#include "NetFixture.h"
#include "ScriptTestSupport.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/SimpleMesh.h>

#include <cfloat>
#include <cmath>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

const float FRAME_SECONDS = 0.04f;
const float CELL = 1;

// Dummies for three units and one body they share.
std::string UnitsPack()
{
    using namespace ScenePackWriter;
    Pack pack;
    ScriptFixture::AddWhiteMaterial(pack, "Cloth");
    for (const char* name : {"DummyA", "DummyB", "DummyC"})
        ScriptFixture::AddGeometry(pack, name, "", Identity(), {});
    ScriptFixture::AddGeometry(pack, "Body", "", Identity(), {"Cloth"});
    return pack.Serialize();
}

class UnitManagerCollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetGlobalTimer()->SetSpeed(FRAME_SECONDS);
        m_Storage.m_Files["Units.sss"] = UnitsPack();
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(CTestDevice::Get()));
        ASSERT_TRUE(m_pScene->Load("Units.sss", nullptr));
        // A 30 x 30 net of unit cells over (0, 0) to (29, 29).
        NetFixture::Build(m_Surface.GetNet(), 30, 30, CELL);
        m_Manager.SetUnitScene(m_pScene.get());
        m_Manager.SetSurface(&m_Surface);
        L = InitLuaState();
    }
    void TearDown() override
    {
        CUnit::SetCollisionSwitchForTesting(false);
        for (CUnit* pUnit : std::vector<CUnit*>(m_Manager.GetUnits()))
            delete pUnit;
        lua_close(L);
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
    }

    // A unit at the start of a straight path along the direction, walking at the speed.
    CUnit* Walker(const char* dummy, D3DXVECTOR3 start, D3DXVECTOR3 direction, float speed, float radius = 0.5f)
    {
        return Walker(m_Manager, dummy, start, direction, speed, radius);
    }
    CUnit* Walker(UnitManager& manager, const char* dummy, D3DXVECTOR3 start, D3DXVECTOR3 direction, float speed,
                  float radius = 0.5f)
    {
        Object* pDummy = m_pScene->GetObject(dummy, Scene::OBJECT_ANY);
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, start.x, start.y, start.z);
        pDummy->SetLocalMatrix(place);
        m_pScene->GetRoot()->UpdateHierarchy();
        CUnit* pUnit = manager.CreateUnitObject(dummy, "Body", std::string("Unit") + dummy);
        EXPECT_NE(nullptr, pUnit);
        D3DXVec3Normalize(&direction, &direction);
        Face(*pUnit, direction);
        pUnit->SetSpeed(speed);
        pUnit->SetRadius(radius);
        pUnit->GetPath().SetFollowSurface(false);
        EXPECT_TRUE(pUnit->GetPath().BuildSegment(start, start + direction * 20.0f));
        return pUnit;
    }
    // Turns the unit at once through its script method, whichever way the method counts.
    void Face(CUnit& unit, const D3DXVECTOR3& direction)
    {
        for (float sign : {1.0f, -1.0f})
        {
            const D3DXVECTOR3 point = unit.GetPosition() + direction * (10.0f * sign);
            lua_settop(L, 0);
            lua_pushnumber(L, point.x);
            lua_pushnumber(L, point.y);
            lua_pushnumber(L, point.z);
            unit.LuaTurnToPositionAtOnce(L);
            lua_settop(L, 0);
            const D3DXVECTOR3 heading = unit.GetHeading();
            if (D3DXVec3Dot(&heading, &direction) > 0.999f)
                return;
        }
        ADD_FAILURE() << "cannot turn " << unit.GetName();
    }
    // Where the unit's path ends.
    static D3DXVECTOR3 PathEnd(CUnit& unit)
    {
        CPath& path = unit.GetPath();
        float at = path.GetLength() * 0.9999f;
        D3DXVECTOR3 place(FLT_MAX, FLT_MAX, FLT_MAX);
        EXPECT_TRUE(path.GetPosition(at, place));
        return place;
    }
    UnitManager::SimpleCollision& OnlyRecord() { return OnlyRecord(m_Manager); }
    static UnitManager::SimpleCollision& OnlyRecord(UnitManager& manager)
    {
        EXPECT_EQ(1u, manager.GetCollisions().size());
        return *manager.GetCollisions().front();
    }
    void StepClock(int frames)
    {
        for (int i = 0; i < frames; ++i)
            GetGlobalTimer()->Update();
    }

    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    CUnitSurface m_Surface;
    UnitManager m_Manager;
    lua_State* L = nullptr;
};
}

TEST_F(UnitManagerCollisionTest, TheWalkableTestNeedsAllFourNodesOfTheCell)
{
    CUnitSurface surface;
    NetFixture::Build(surface.GetNet(), 30, 30, CELL, {{5, 5}});
    m_Manager.SetSurface(&surface);
    struct Case
    {
        D3DXVECTOR3 point;
        bool walkable;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, true},    {{28.9f, 28.9f, 0}, true},
        // The last row and column have no cell above them; off the grid there is none.
        {{29.2f, 10, 0}, false},    {{10, 29.2f, 0}, false},    {{-1.5f, 3, 0}, false},
        {{3, -1.5f, 0}, false},
        // Cut toward zero, less than a cell before the grid still counts as its first cell.
        {{-0.5f, 3, 0}, true},      {{3, -0.5f, 0}, true},
        // The four cells around the missing node (row 5, column 5).
        {{4.5f, 4.5f, 0}, false},   {{5.5f, 4.5f, 0}, false},   {{4.5f, 5.5f, 0}, false},
        {{5.5f, 5.5f, 0}, false},   {{6.5f, 5.5f, 0}, true},    {{5.5f, 3.5f, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.walkable, m_Manager.IsWalkable(c.point)) << c.point.x << ", " << c.point.y;
    UnitManager bare;
    EXPECT_FALSE(bare.IsWalkable({0.5f, 0.5f, 0}));
    m_Manager.SetSurface(&m_Surface);
}

TEST_F(UnitManagerCollisionTest, ThePredictionLooksAheadAlongBothPaths)
{
    // Head on, 4 apart at 2 a second each: they touch (1 apart) after 0.75 s, in the middle.
    CUnit* pA = Walker("DummyA", {10, 10, 0}, {1, 0, 0}, 2);
    CUnit* pB = Walker("DummyB", {14, 10, 0}, {-1, 0, 0}, 2);
    D3DXVECTOR3 meeting(0, 0, 0);
    EXPECT_TRUE(m_Manager.PredictCollision(pA, pB, &meeting, false));
    EXPECT_NEAR(12, meeting.x, 0.05f);
    EXPECT_NEAR(10, meeting.y, 1e-4f);

    // Too slow to meet within 1.5 s; then the undisturbed speeds decide.
    pA->SetSpeed(0.5f);
    pB->SetSpeed(0.5f);
    EXPECT_FALSE(m_Manager.PredictCollision(pA, pB, nullptr, false));
    pA->SetSpeed(2);
    pA->Halt();
    EXPECT_EQ(0, pA->GetSpeed());
    EXPECT_FALSE(m_Manager.PredictCollision(pA, pB, nullptr, false));
    EXPECT_TRUE(m_Manager.PredictCollision(pA, pB));

    // 25 radius sums apart nothing is looked for, even at a speed that would meet at once.
    CUnit* pC = Walker("DummyC", {10, 35, 0}, {0, -1, 0}, 1000);
    pC->SetRadius(0.5f);
    pA->SetRadius(0.5f);
    pA->RestoreSpeed();
    EXPECT_FALSE(m_Manager.PredictCollision(pA, pC, nullptr, false));
    // A path that ends ends the look ahead.
    pB->GetPath().BuildSegment({14, 10, 0}, {13.9f, 10, 0});
    EXPECT_FALSE(m_Manager.PredictCollision(pA, pB, nullptr, false));
}

TEST_F(UnitManagerCollisionTest, SwitchedOffThePassLeavesTheUnitsAlone)
{
    CUnit* pA = Walker("DummyA", {10, 10, 0}, {1, 0, 0}, 2);
    CUnit* pB = Walker("DummyB", {14, 10, 0}, {-1, 0, 0}, 2);
    EXPECT_FALSE(CUnit::IsCollisionSwitchOn());
    for (int i = 0; i < 3; ++i)
    {
        StepClock(1);
        m_Manager.Update(L);
    }
    EXPECT_TRUE(m_Manager.GetCollisions().empty());
    EXPECT_EQ(CUnit::STATE_MOVING, pA->GetState());
    EXPECT_EQ(CUnit::STATE_MOVING, pB->GetState());

    // Switched on, the same meeting is recorded once and resolved.
    CUnit::SetCollisionSwitchForTesting(true);
    EXPECT_TRUE(CUnit::IsCollisionSwitchOn());
    m_Manager.Update(L);
    m_Manager.Update(L);
    ASSERT_EQ(1u, m_Manager.GetCollisions().size());
    EXPECT_EQ(UnitManager::SimpleCollision::STATE_RESOLVING, OnlyRecord().m_nState);
}

TEST_F(UnitManagerCollisionTest, HeadOnTheFirstUnitStepsAsideWhereItCanWalk)
{
    struct Case
    {
        const char* what;
        std::set<NetFixture::Slot> holes;
        float speedB;
        bool firstSteps;
        float side;    // along y: the first unit's right is -y, the second's +y
    };
    // Holes at row 9 take away A's right (y 9.x); rows 11 its left (y 11.x).
    std::set<NetFixture::Slot> right, both;
    for (int c = 0; c < 30; ++c)
    {
        right.insert({9, c});
        both.insert({9, c});
        both.insert({11, c});
    }
    const Case cases[] = {
        {"right walkable", {}, 2, true, -1},
        {"only left walkable", right, 2, true, 1},
        {"neither side", both, 2, false, -1},
        {"the second is faster", {}, 2.5f, false, 1},
    };
    for (const Case& c : cases)
    {
        CUnitSurface surface;
        NetFixture::Build(surface.GetNet(), 30, 30, CELL, c.holes);
        UnitManager manager;
        manager.SetUnitScene(m_pScene.get());
        manager.SetSurface(&surface);
        CUnit* pA = Walker(manager, "DummyA", {10, 10.5f, 0}, {1, 0, 0}, 2);
        CUnit* pB = Walker(manager, "DummyB", {14, 10.5f, 0}, {-1, 0, 0}, c.speedB);
        manager.PrepareCollisionResolving();
        manager.PrepareCollisionResolving();
        ASSERT_EQ(1u, manager.GetCollisions().size()) << c.what;
        UnitManager::SimpleCollision& record = OnlyRecord(manager);
        EXPECT_EQ(pA, record.m_pFirst);
        EXPECT_EQ(UnitManager::SimpleCollision::STATE_NEW, record.m_nState);
        EXPECT_FALSE(manager.ResolveCollisions(record)) << c.what;
        EXPECT_EQ(UnitManager::SimpleCollision::STATE_RESOLVING, record.m_nState) << c.what;

        CUnit* pStepping = c.firstSteps ? pA : pB;
        CUnit* pStaying = c.firstSteps ? pB : pA;
        EXPECT_EQ(CUnit::STATE_RESOLVE, pStepping->GetState()) << c.what;
        EXPECT_EQ(CUnit::STATE_MOVING, pStaying->GetState()) << c.what;
        // The detour ends one step to the side, two heading lengths on.
        const D3DXVECTOR3 end = pStepping->GetPosition() + D3DXVECTOR3(0, c.side, 0) + pStepping->GetHeading() * 2.0f;
        const D3DXVECTOR3 miss = PathEnd(*pStepping) - end;
        EXPECT_LT(D3DXVec3Length(&miss), 0.05f) << c.what;
        delete pA;
        delete pB;
    }
}

TEST_F(UnitManagerCollisionTest, OnCrossingCoursesTheLaterUnitSlowsDown)
{
    // A reaches (10, 10) after 1 s, B after 1.25 s.
    CUnit* pA = Walker("DummyA", {8, 10, 0}, {1, 0, 0}, 2);
    CUnit* pB = Walker("DummyB", {10, 7.5f, 0}, {0, 1, 0}, 2);
    m_Manager.PrepareCollisionResolving();
    UnitManager::SimpleCollision& record = OnlyRecord();
    EXPECT_FALSE(m_Manager.ResolveCollisions(record));
    EXPECT_FLOAT_EQ(2, pA->GetSpeed());
    EXPECT_FLOAT_EQ(1, pB->GetSpeed());
    EXPECT_FLOAT_EQ(2, pB->GetUndisturbedSpeed());
    EXPECT_EQ(CUnit::STATE_MOVING, pB->GetState());
    // The allowed time is the later unit's time to the meeting point.
    const D3DXVECTOR3 toMeeting = record.m_vMeetingPoint - pB->GetPosition();
    EXPECT_FLOAT_EQ(D3DXVec3Length(&toMeeting) / 2, record.m_fAllowedTime);
}

TEST_F(UnitManagerCollisionTest, AStandingUnitOnACrossingCourseIsTheOneSlowed)
{
    // B stands where A passes: its time to the meeting is infinite, so A is never the later.
    CUnit* pA = Walker("DummyA", {8, 10, 0}, {1, 0, 0}, 2);
    CUnit* pB = Walker("DummyB", {10, 10.2f, 0}, {0, 1, 0}, 0);
    m_Manager.PrepareCollisionResolving();
    UnitManager::SimpleCollision& record = OnlyRecord();
    EXPECT_FALSE(m_Manager.ResolveCollisions(record));
    EXPECT_FLOAT_EQ(2, pA->GetSpeed());
    EXPECT_EQ(0, pB->GetSpeed());
    EXPECT_TRUE(std::isinf(record.m_fAllowedTime));

    // Swapped in the list, the standing unit is still the one slowed.
    UnitManager swapped;
    swapped.SetUnitScene(m_pScene.get());
    swapped.SetSurface(&m_Surface);
    CUnit* pStanding = Walker(swapped, "DummyC", {10, 10.2f, 0}, {0, 1, 0}, 0);
    CUnit* pWalking = Walker(swapped, "DummyA", {8, 10, 0}, {1, 0, 0}, 2);
    ASSERT_EQ(pStanding, swapped.GetUnitAt(0));
    swapped.PrepareCollisionResolving();
    EXPECT_FALSE(swapped.ResolveCollisions(OnlyRecord(swapped)));
    EXPECT_FLOAT_EQ(2, pWalking->GetSpeed());
    delete pStanding;
    delete pWalking;
}

TEST_F(UnitManagerCollisionTest, AMeetingWhileOneUnitStepsAsideWaitsWithTheOtherHalted)
{
    CUnit* pA = Walker("DummyA", {10, 10.5f, 0}, {1, 0, 0}, 2);
    CUnit* pC = Walker("DummyC", {10, 8, 0}, {0, 1, 0}, 1.5f);
    pA->PushAlong({0, -1, 0});
    ASSERT_EQ(CUnit::STATE_RESOLVE, pA->GetState());

    UnitManager::SimpleCollision waiting;
    waiting.m_pFirst = pA;
    waiting.m_pSecond = pC;
    EXPECT_FALSE(m_Manager.ResolveCollisions(waiting));
    EXPECT_EQ(UnitManager::SimpleCollision::STATE_WAITING, waiting.m_nState);
    EXPECT_EQ(0, pC->GetSpeed());
    EXPECT_FLOAT_EQ(1.5f, pC->GetUndisturbedSpeed());
    EXPECT_EQ(CUnit::STATE_RESOLVE, pA->GetState());
    // Still stepping aside: the record waits on.
    EXPECT_FALSE(m_Manager.ResolveCollisions(waiting));
    EXPECT_EQ(UnitManager::SimpleCollision::STATE_WAITING, waiting.m_nState);

    // Free again but still on a meeting course: resolved afresh next time.
    pA->RestoreSpeed();
    ASSERT_EQ(CUnit::STATE_MOVING, pA->GetState());
    pA->GetPath().BuildSegment({10, 10.5f, 0}, {30, 10.5f, 0});
    pC->GetPath().BuildSegment({13, 8, 0}, {13, 28, 0});
    EXPECT_FALSE(m_Manager.ResolveCollisions(waiting));
    EXPECT_EQ(UnitManager::SimpleCollision::STATE_NEW, waiting.m_nState);

    // No longer meeting: both get their speeds back and the record is done.
    waiting.m_nState = UnitManager::SimpleCollision::STATE_WAITING;
    pC->GetPath().BuildSegment({25, 8, 0}, {25, 28, 0});
    EXPECT_TRUE(m_Manager.ResolveCollisions(waiting));
    EXPECT_FLOAT_EQ(1.5f, pC->GetSpeed());
    EXPECT_FLOAT_EQ(2, pA->GetSpeed());
}

TEST_F(UnitManagerCollisionTest, AResolutionIsReleasedAfterItsAllowedTime)
{
    // Crossing: B slows; the pair keeps meeting while the clock runs.
    Walker("DummyA", {8, 10, 0}, {1, 0, 0}, 2);
    CUnit* pB = Walker("DummyB", {10, 7.5f, 0}, {0, 1, 0}, 2);
    m_Manager.PrepareCollisionResolving();
    UnitManager::SimpleCollision& record = OnlyRecord();
    ASSERT_FALSE(m_Manager.ResolveCollisions(record));
    record.m_fAllowedTime = 2;
    // Nobody walks in this test, so the meeting stays predicted past the first second.
    StepClock(30);
    EXPECT_FALSE(m_Manager.ResolveCollisions(record));
    StepClock(15);
    EXPECT_FALSE(m_Manager.ResolveCollisions(record));
    EXPECT_FLOAT_EQ(1, pB->GetSpeed());
    StepClock(6);
    EXPECT_TRUE(m_Manager.ResolveCollisions(record));
    EXPECT_FLOAT_EQ(2, pB->GetSpeed());

    // Past one second and no longer meeting: released before the allowed time.
    UnitManager::SimpleCollision again = record;
    again.m_nState = UnitManager::SimpleCollision::STATE_RESOLVING;
    again.m_fStartTime = static_cast<float>(m_Manager.GetClock().GetTime());
    again.m_fAllowedTime = 100;
    pB->SlowDown(0.5f);
    StepClock(20);
    pB->GetPath().BuildSegment({20, 7.5f, 0}, {20, 27.5f, 0});
    EXPECT_FALSE(m_Manager.ResolveCollisions(again));
    StepClock(6);
    EXPECT_TRUE(m_Manager.ResolveCollisions(again));
    EXPECT_FLOAT_EQ(2, pB->GetSpeed());
}

TEST_F(UnitManagerCollisionTest, DebugMarksOfTheRecords)
{
    CUnit* pA = Walker("DummyA", {10, 10, 0}, {1, 0, 0}, 2);
    Walker("DummyB", {14, 10, 0}, {-1, 0, 0}, 2);
    m_Manager.PrepareCollisionResolving();
    CDebugInfo& debug = CDebugInfo::Instance();
    debug.ClearFrame();
    m_Manager.DrawCollisions();
    const unsigned newLines = debug.GetWorldLines().GetPrimitiveCount();
    ASSERT_GE(newLines, 3u);
    // The last two lines run from the raised units to the raised meeting point, in white.
    const SimpleMesh& lines = debug.GetWorldLines();
    const D3DXVECTOR3 meeting = OnlyRecord().m_vMeetingPoint;
    const float* pFrom = static_cast<const float*>(lines.GetVertex(2 * (newLines - 2)));
    const float* pTo = static_cast<const float*>(lines.GetVertex(2 * (newLines - 2) + 1));
    EXPECT_FLOAT_EQ(pA->GetPosition().x, pFrom[0]);
    EXPECT_FLOAT_EQ(0.5f, pFrom[2]);
    EXPECT_FLOAT_EQ(meeting.x, pTo[0]);
    EXPECT_FLOAT_EQ(meeting.z + 0.5f, pTo[2]);

    // Vertices are a position and a colour: the marker first, yellow while new, then white lines.
    const auto colourOf = [&](unsigned vertex) {
        return *reinterpret_cast<const D3DCOLOR*>(static_cast<const float*>(lines.GetVertex(vertex)) + 3);
    };
    EXPECT_EQ(D3DCOLOR_ARGB(255, 255, 255, 0), colourOf(0));
    EXPECT_EQ(D3DCOLOR_ARGB(255, 255, 255, 255), colourOf(2 * (newLines - 1)));

    // Resolving, the marker turns red: the same lines in another colour.
    ASSERT_FALSE(m_Manager.ResolveCollisions(OnlyRecord()));
    debug.ClearFrame();
    m_Manager.DrawCollisions();
    EXPECT_EQ(newLines, debug.GetWorldLines().GetPrimitiveCount());
    EXPECT_EQ(D3DCOLOR_ARGB(255, 255, 0, 0), colourOf(0));
    debug.ClearFrame();
}
