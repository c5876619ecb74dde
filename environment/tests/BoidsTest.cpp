/*
 * Checks a flock of birds against headings, positions and matrices worked out by hand. A typical
 * test loads a small scene, adds birds by object name, switches on one steering rule, runs an
 * update of 0.1 and compares. The expected headings share one pattern: the old heading plus a unit
 * direction times the rule's factor times the step, then normalised. The global timer and the rand
 * sequence are shared state, so the fixture sets the timer before each test, and tests that depend
 * on drawn values seed rand first.
 */
#include <Engine/Environment/Boids.h>

#include <Engine/Environment/CylinderObstacle.h>
#include <Engine/Utils/Timer.h>

#include "DebugClockEnvironment.h"
#include "TestLog.h"
#include "TestMaths.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace TestScene;

namespace
{
// Registration during static initialisation puts the clocks in place before the tests run. The
// test framework owns the object and deletes it.
const ::testing::Environment* const s_pClocks = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

bool IsFinite(const D3DXMATRIX& m)
{
    // The matrix converts to a pointer to its 16 consecutive floats, so one loop covers axes and
    // translation, and a single NaN or infinity fails the check.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(static_cast<const float*>(m)[i]))
            return false;
    return true;
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}

// Bird objects are groups: the flock only needs their names and matrices.
Pack BirdPack(int birds)
{
    Pack pack;
    pack.AddMaterial(PlainMaterial("Stone", {0.5f, 0.5f, 0.5f, 1}, {0.2f, 0.2f, 0.2f, 1}));
    for (int i = 0; i < birds; ++i)
        pack.AddGeomObject(GeomObjectDesc(ObjectDesc("Bird" + std::to_string(i), "", Identity())), nullptr);
    // Centred at z 25 and 20 wide, so it stands on the ground and gives an obstacle of radius 10.
    pack.AddGeomObject(Box("Pillar", "", 0, 0, 25, 20, 20, 50, {"Stone"}), nullptr);
    return pack;
}

// A flock that records the steps it is run with.
class CRecordingBoids : public Boids
{
public:
    using Boids::Boids;
    // Each step is noted before the base class moves the birds, a measuring step of 0 included. It
    // works because Tick reaches Update through the virtual call.
    void Update(float dt) override
    {
        m_Steps.push_back(dt);
        Boids::Update(dt);
    }
    std::vector<float> m_Steps;
};

class BoidsTest : public ::testing::Test
{
protected:
    // The fixture is built anew for each test, so birds moved in one test are back in place for
    // the next. Three birds means the names Bird0 to Bird2.
    BoidsTest() : m_Loaded(BirdPack(3)) {}
    // The timer is global and one test sets it to 0.35; without this line that frame time would
    // carry over to the tests after it.
    void SetUp() override { GetGlobalTimer()->SetSpeed(0.01f); }

    // A bird with every rule weight zero, so that a test switches on only what it looks at.
    Boid* QuietBird(Boids& flock, int index, const D3DXVECTOR3& position, const D3DXVECTOR3& heading)
    {
        // One object serves as both reference and moved object. The result of AddBoid is used
        // unchecked, so index has to be 0 to 2. The bird keeps its starting speed of 100; tests
        // that need it to stay put set the speed to 0.
        const std::string name = "Bird" + std::to_string(index);
        Boid* pBird = flock.AddBoid(name, name);
        pBird->SetPosition(position);
        pBird->SetDirection(heading);
        pBird->SetCenterOfMassFactor(0);
        pBird->SetCollisionFactor(0);
        pBird->SetAreaDimensionsFactor(0);
        pBird->SetFlockDirectionFactor(0);
        pBird->SetObstacleCorrectionFactor(0);
        // A factor of 1 leaves the climb alone; the starting value of 0.98 would shrink z a little
        // in every update.
        pBird->SetZAxizMovementFactor(1);
        return pBird;
    }

    CLoadedScene m_Loaded;
};
}

TEST(BoidsSplit, LongFramesAreSplitIntoBoundedSteps)
{
    struct Case
    {
        float dt;
        bool smoothed;
        float maxDelta;
        int maxUpdates;
        std::vector<float> steps;
    };
    // A frame of 0.35 with steps of at most 0.1 needs four: three full ones and a rest of 0.05. If
    // the count exceeds the limit, the frame is shared out evenly and the steps grow past the
    // maximum: 0.35 / 2 = 0.175, 0.8 / 5 = 0.16. Without smoothing, or with a limit of 0, the
    // frame stays whole.
    const Case cases[] = {
        {0.35f, true, 0.1f, 5, {0.1f, 0.1f, 0.1f, 0.05f}},
        {0.35f, true, 0.1f, 2, {0.175f, 0.175f}},
        {0.35f, false, 0.1f, 5, {0.35f}},
        {0.8f, true, 0.1f, 5, {0.16f, 0.16f, 0.16f, 0.16f, 0.16f}},
        {0.1f, true, 0.1f, 5, {0.1f}},
        {0.05f, true, 0.1f, 5, {0.05f}},
        {0.35f, true, 0.1f, 0, {0.35f}},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> steps = Boids::SplitFrameTime(c.dt, c.smoothed, c.maxDelta, c.maxUpdates);
        // A mismatch has to stop the test here, because the loop below indexes both lists by one
        // size.
        ASSERT_EQ(c.steps.size(), steps.size()) << c.dt << " / " << c.maxUpdates;
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(c.steps[i], steps[i], 1e-6f) << c.dt << " step " << i;
    }
}

TEST_F(BoidsTest, TickMeasuresOnceThenSplitsTheFrame)
{
    CRecordingBoids flock(&m_Loaded.GetScene());
    ASSERT_NE(nullptr, flock.AddBoid("Bird0", "Bird0"));
    flock.SetUsageSmoothedUpdate(true);
    flock.SetMaxUpdates(5);
    EXPECT_TRUE(flock.IsMeasureNext()) << "a new bird re-times the update";
    // The timer's speed acts as the frame time. Tick is expected to run one step of 0, then 0.1
    // three times and 0.05, which makes five.
    GetGlobalTimer()->SetSpeed(0.35f);
    flock.Tick();
    ASSERT_EQ(5u, flock.m_Steps.size());
    EXPECT_EQ(0, flock.m_Steps[0]) << "the measuring update";
    EXPECT_NEAR(0.1f, flock.GetMaxUpdateDelta(), 1e-6f) << "a cheap update leaves the longest step";
    EXPECT_NEAR(0.05f, flock.m_Steps[4], 1e-6f);
    EXPECT_FALSE(flock.IsMeasureNext());

    flock.m_Steps.clear();
    // A new update limit does not ask for a new measurement, so no step of 0 leads the list.
    // Halving a float is exact, which allows the comparison without a tolerance.
    flock.SetMaxUpdates(2);
    flock.Tick();
    EXPECT_EQ((std::vector<float>{0.175f, 0.175f}), flock.m_Steps);

    flock.m_Steps.clear();
    flock.SetMaxUpdateDelta(0.1f);
    flock.SetUsageSmoothedUpdate(false);
    flock.Tick();
    EXPECT_EQ((std::vector<float>{0, 0.35f}), flock.m_Steps) << "a new longest step measures again";

    // The setter raises anything below 1 to 1.
    flock.SetMaxUpdates(-3);
    EXPECT_EQ(1, flock.GetMaxUpdates());
}

TEST_F(BoidsTest, AddBoidDrawsHeadingPositionAndClockInThatOrder)
{
    Boids flock(&m_Loaded.GetScene());
    flock.SetAreaPosition(40, 940, 240);
    flock.SetAreaDimension(740, 640, 250);
    // Either name failing leaves the flock empty. These calls come before the seeding, so they
    // cannot shift the draws compared below.
    EXPECT_EQ(nullptr, flock.AddBoid("Missing", "Bird0"));
    EXPECT_EQ(nullptr, flock.AddBoid("Bird0", "Missing"));
    EXPECT_EQ(0u, flock.GetNumBoids());

    std::srand(1234);
    // Three draws for the heading, three for the position, one for the clock. Seeding again with
    // the same number replays them inside AddBoid, so a changed order or an extra draw there fails
    // this test.
    float draws[7];
    for (float& draw : draws)
        draw = float(std::rand()) / 32767.0f;
    std::srand(1234);
    Boid* pBird = flock.AddBoid("Bird0", "Bird1");
    ASSERT_NE(nullptr, pBird);
    EXPECT_EQ(m_Loaded.Geom("Bird0"), pBird->GetReferenceObject());
    EXPECT_EQ(m_Loaded.GetScene().GetObject("Bird1", Scene::OBJECT_ANY), pBird->GetMovedObject());
    // A draw from 0 to 1 is stretched to -1 to 1 before normalising: 0.75 becomes 0.5.
    ExpectVectorNear(Normalised(D3DXVECTOR3(draws[0] * 2 - 1, draws[1] * 2 - 1, draws[2] * 2 - 1)),
                     pBird->GetDirection(), 1e-6f, "heading");
    // Centre minus half the size plus draw times size: x runs from 40 - 370 = -330 to 410.
    ExpectVectorNear(D3DXVECTOR3(40 - 370 + draws[3] * 740, 940 - 320 + draws[4] * 640, 240 - 125 + draws[5] * 250),
                     pBird->GetPosition(), 1e-3f, "position");
    EXPECT_NEAR(draws[6] * 1000, pBird->GetTimer().GetTime(), 1e-3);
    EXPECT_TRUE(flock.IsInsideArea(pBird->GetPosition()));
    EXPECT_FLOAT_EQ(100, pBird->GetSpeed());
    EXPECT_FLOAT_EQ(0.98f, pBird->GetZAxizMovementFactor());
    EXPECT_FALSE(pBird->IsNoiseEnabled());
    EXPECT_EQ(pBird, flock.GetBoid(0));
    EXPECT_EQ(nullptr, flock.GetBoid(1));
}

TEST_F(BoidsTest, AreaTestIsStrict)
{
    Boids flock(&m_Loaded.GetScene());
    flock.SetAreaPosition(0, 0, 0);
    // The dimension is the full width, so each side lies 50 from the centre.
    flock.SetAreaDimension(100, 100, 100);
    EXPECT_TRUE(flock.IsInsideArea(D3DXVECTOR3(49.9f, -49.9f, 0)));
    EXPECT_FALSE(flock.IsInsideArea(D3DXVECTOR3(50, 0, 0)));
    EXPECT_FALSE(flock.IsInsideArea(D3DXVECTOR3(0, 0, -50)));

    // A bird exactly on the boundary is outside and turns toward the centre.
    Boid* pBird = QuietBird(flock, 0, D3DXVECTOR3(50, 0, 0), D3DXVECTOR3(0, 1, 0));
    // The unit direction to the centre is (-1, 0, 0); times factor 1 and step 0.1 it adds -0.1 to
    // x.
    pBird->SetAreaDimensionsFactor(1);
    flock.Update(0.1f);
    ExpectVectorNear(Normalised(D3DXVECTOR3(-0.1f, 1, 0)), pBird->GetDirection(), 1e-6f, "turned inward");
    // The bird turns first and then moves along the new heading, by speed 100 times 0.1 = 10.
    ExpectVectorNear(D3DXVECTOR3(50, 0, 0) + pBird->GetDirection() * 10.0f, pBird->GetPosition(), 1e-4f, "moved");
}

TEST_F(BoidsTest, StepOfZeroOnlyRewritesTheMatrix)
{
    Boids flock(&m_Loaded.GetScene());
    Boid* pBird = flock.AddBoid("Bird0", "Bird0");
    const D3DXVECTOR3 position = pBird->GetPosition(), heading = pBird->GetDirection();
    // A far-off translation proves that the matrix is written again even though nothing moves. The
    // measuring step in Tick relies on a step of 0 leaving the flight unchanged.
    D3DXMATRIX garbage;
    D3DXMatrixTranslation(&garbage, 1e6f, 0, 0);
    pBird->GetMovedObject()->SetLocalMatrix(garbage);
    flock.Update(0);
    EXPECT_EQ(position, pBird->GetPosition());
    EXPECT_EQ(heading, pBird->GetDirection());
    const D3DXMATRIX& local = pBird->GetMovedObject()->GetLocalMatrix();
    ExpectVectorNear(position, D3DXVECTOR3(local._41, local._42, local._43), 1e-3f, "translation");
}

TEST_F(BoidsTest, MatrixPointsTheModelAlongTheHeading)
{
    Boids flock(&m_Loaded.GetScene());
    Boid* pBird = QuietBird(flock, 0, D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(1, 0, 0));
    pBird->SetScale(0.01f);
    pBird->UpdateWorldMatrix();
    // The side is heading cross z: (1, 0, 0) x (0, 0, 1) = (0, -1, 0), then scaled by 0.01. Row
    // vectors are used, so the fourth row holds the position.
    const D3DXMATRIX& m = pBird->GetMovedObject()->GetLocalMatrix();
    // Rows: model X to the right of the heading, model Y along it, model Z up; scaled.
    ExpectVectorNear(D3DXVECTOR3(0, -0.01f, 0), D3DXVECTOR3(m._11, m._12, m._13), 1e-6f, "model x");
    ExpectVectorNear(D3DXVECTOR3(0.01f, 0, 0), D3DXVECTOR3(m._21, m._22, m._23), 1e-6f, "model y");
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0.01f), D3DXVECTOR3(m._31, m._32, m._33), 1e-6f, "model z");
    ExpectVectorNear(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(m._41, m._42, m._43), 1e-5f, "position");
    EXPECT_FALSE(pBird->GetMovedObject()->IsStatic());

    // Straight up there is no side of its own: the last one stays, no number is lost.
    pBird->SetDirection(D3DXVECTOR3(0, 0, 1));
    // Heading cross z is zero here. The side expected below is the one left by the first
    // UpdateWorldMatrix, so that call has to come earlier.
    pBird->UpdateWorldMatrix();
    const D3DXMATRIX& up = pBird->GetMovedObject()->GetLocalMatrix();
    EXPECT_TRUE(IsFinite(up));
    ExpectVectorNear(D3DXVECTOR3(0, -0.01f, 0), D3DXVECTOR3(up._11, up._12, up._13), 1e-6f, "kept side");
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0.01f), D3DXVECTOR3(up._21, up._22, up._23), 1e-6f, "heading up");
}

TEST_F(BoidsTest, SeparationCohesionAndAlignment)
{
    Boids flock(&m_Loaded.GetScene());
    flock.SetAreaDimension(1000, 1000, 1000);
    Boid* pA = QuietBird(flock, 0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    Boid* pB = QuietBird(flock, 1, D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 1, 0));
    pA->SetCollisionFactor(5);
    // With speed 0 the birds stay 10 apart through all the updates, and each rule can be worked
    // out from the same positions.
    pA->SetSpeed(0);
    pB->SetSpeed(0);
    flock.Update(0.1f);
    // Factor 5 times step 0.1 gives a push of 0.5 straight away from the neighbour.
    ExpectVectorNear(Normalised(D3DXVECTOR3(-0.5f, 1, 0)), pA->GetDirection(), 1e-6f, "pushed away");

    // Beyond the radius nobody pushes; cohesion pulls toward the centre of mass (5, 0, 0).
    pA->SetDirection(D3DXVECTOR3(0, 1, 0));
    // The collision factor is still 5; the radius of 9 against a distance of 10 is what silences
    // it.
    pA->SetCollisionCheckRadius(9);
    pA->SetCenterOfMassFactor(2);
    flock.Update(0.1f);
    ExpectVectorNear(D3DXVECTOR3(5, 0, 0), flock.GetCenterOfMass(), 1e-6f, "centre of mass");
    // Factor 2 times step 0.1 gives a pull of 0.2 along x.
    ExpectVectorNear(Normalised(D3DXVECTOR3(0.2f, 1, 0)), pA->GetDirection(), 1e-6f, "pulled in");

    // Alignment: toward the neighbours' mean heading, only within its radius.
    pA->SetCenterOfMassFactor(0);
    pA->SetDirection(D3DXVECTOR3(0, 1, 0));
    pB->SetDirection(D3DXVECTOR3(1, 0, 0));
    pA->SetFlockDirectionFactor(1);
    pA->SetFlockDirectionCheckRadius(9);
    flock.Update(0.1f);
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), pA->GetDirection(), 1e-6f, "out of range");
    // The radius now equals the distance, so this also fixes that the limit itself counts as in
    // range. The bird's own heading is not part of the mean, or the pull would not be exactly
    // along x.
    pA->SetFlockDirectionCheckRadius(10);
    flock.Update(0.1f);
    ExpectVectorNear(Normalised(D3DXVECTOR3(0.1f, 1, 0)), pA->GetDirection(), 1e-6f, "aligned");
}

TEST_F(BoidsTest, DegenerateFlocksStayFinite)
{
    Boids flock(&m_Loaded.GetScene());
    // A lone bird: its own centre of mass, no neighbours.
    Boid* pA = flock.AddBoid("Bird0", "Bird0");
    pA->SetPosition(D3DXVECTOR3(0, 0, 0));
    pA->SetDirection(D3DXVECTOR3(0, 1, 0));
    // The direction to its own centre of mass has length zero, which must not be turned into a NaN
    // by normalising.
    flock.Update(0.1f);
    EXPECT_TRUE(std::isfinite(pA->GetDirection().x));
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), pA->GetDirection(), 1e-6f, "lone bird flies on");

    // Two birds at one point.
    Boid* pB = flock.AddBoid("Bird1", "Bird1");
    pA->SetPosition(D3DXVECTOR3(0, 0, 0));
    pB->SetPosition(D3DXVECTOR3(0, 0, 0));
    pB->SetDirection(D3DXVECTOR3(0, 0, 1));
    // Repeated updates feed each result into the next, so a NaN from the zero distance would
    // spread into the values checked below.
    for (int i = 0; i < 3; ++i)
        flock.Update(0.1f);
    for (Boid* pBird : {pA, pB})
    {
        EXPECT_TRUE(std::isfinite(pBird->GetPosition().x) && std::isfinite(pBird->GetDirection().z));
        EXPECT_TRUE(IsFinite(pBird->GetMovedObject()->GetLocalMatrix()));
    }
}

TEST_F(BoidsTest, VerticalDampingOfOneKeepsTheClimb)
{
    Boids flock(&m_Loaded.GetScene());
    flock.SetAreaDimension(1000, 1000, 1000);
    Boid* pBird = QuietBird(flock, 0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0.6f, 0.8f));
    flock.Update(0.1f);
    ExpectVectorNear(D3DXVECTOR3(0, 0.6f, 0.8f), pBird->GetDirection(), 1e-6f, "undamped");
    // The factor scales z before normalising: 0.8 becomes 0.4. The undamped update left the
    // heading as it was, so the sum starts from the same numbers.
    pBird->SetZAxizMovementFactor(0.5f);
    flock.Update(0.1f);
    ExpectVectorNear(Normalised(D3DXVECTOR3(0, 0.6f, 0.4f)), pBird->GetDirection(), 1e-6f, "damped");
}

TEST_F(BoidsTest, NoiseBobsBirdsOutOfStep)
{
    Boids flock(&m_Loaded.GetScene());
    // A fixed seed gives the two clocks the same differing start times on each run.
    std::srand(99);
    Boid* pA = flock.AddBoid("Bird0", "Bird0");
    Boid* pB = flock.AddBoid("Bird1", "Bird1");
    EXPECT_NE(pA->GetTimer().GetTime(), pB->GetTimer().GetTime());
    // At the origin the matrix translation consists of the bob alone.
    for (Boid* pBird : {pA, pB})
        pBird->SetPosition(D3DXVECTOR3(0, 0, 0));
    flock.SetNoiseScaleToAll(D3DXVECTOR3(3, 3, 3));
    flock.SetNoiseFrequencyToAll(D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    flock.EnableNoiseToAll();
    pA->UpdateWorldMatrix();
    pB->UpdateWorldMatrix();
    const D3DXMATRIX& a = pA->GetMovedObject()->GetLocalMatrix();
    const D3DXMATRIX& b = pB->GetMovedObject()->GetLocalMatrix();
    EXPECT_NE(a._41, b._41) << "each bird's clock starts at its own time";
    // The noise may exceed its scale slightly, hence the margin of a tenth.
    EXPECT_LE(std::fabs(a._41), 3.0f * 1.1f);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), pA->GetPosition()) << "the bob is drawn, not flown";
}

TEST_F(BoidsTest, ObstaclesSteerBirdsAround)
{
    Boids flock(&m_Loaded.GetScene());
    flock.SetAreaDimension(1000, 1000, 1000);
    EXPECT_EQ(nullptr, flock.AddCylinderObstacle("Missing"));
    ASSERT_NE(nullptr, flock.AddCylinderObstacle("Pillar"));
    ASSERT_EQ(1u, flock.GetNumObstacles());
    // The bird is 30 from the axis and the radius is 10, which leaves a distance of 20.
    Boid* pBird = QuietBird(flock, 0, D3DXVECTOR3(30, 0, 0), D3DXVECTOR3(-1, 0.1f, 0));
    pBird->SetObstacleCorrectionFactor(3);
    pBird->SetObstacleCheckDistance(50);
    pBird->SetSpeed(0);
    flock.Update(0.1f);
    // Distance 20 is within 50 but beyond 50 / 3: only the swerve, to the side it drifts.
    const D3DXVECTOR3 swerve = Normalised(D3DXVECTOR3(0.1f, 1, 0));
    // The swerve is at right angles to the heading: -1 * 0.1 + 0.1 * 1 = 0. Its weight is factor 3
    // times step 0.1.
    ExpectVectorNear(Normalised(Normalised(D3DXVECTOR3(-1, 0.1f, 0)) + swerve * 0.3f), pBird->GetDirection(), 1e-5f,
                     "swerved");

    // On the axis the swerve has no side: the bird is pushed by nothing that is not a number.
    pBird->SetPosition(D3DXVECTOR3(0, 0, 10));
    flock.Update(0.1f);
    EXPECT_TRUE(std::isfinite(pBird->GetDirection().x) && std::isfinite(pBird->GetDirection().y));
}
