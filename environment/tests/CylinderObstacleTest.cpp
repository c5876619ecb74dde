/*
 * Checks the upright cylinder that is fitted around a scene object and that birds steer around.
 * Each test loads a scene with one box, creates the cylinder from it by name and compares
 * distances, course checks and avoidance directions with values worked out by hand. Create hands
 * over a raw pointer that the caller owns, so the tests put it in a unique_ptr.
 */
#include <Engine/Environment/CylinderObstacle.h>

#include "TestLog.h"
#include "TestMaths.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace TestScene;

namespace
{
class CylinderObstacleTest : public ::testing::Test
{
protected:
    static Pack PillarPack()
    {
        Pack pack;
        pack.AddMaterial(PlainMaterial("Stone", {0.5f, 0.5f, 0.5f, 1}, {0.2f, 0.2f, 0.2f, 1}));
        // 20 wide in y (radius 10), 40 in x, 50 high, standing at the origin.
        pack.AddGeomObject(Box("Pillar", "", 0, 0, 25, 40, 20, 50, {"Stone"}), nullptr);
        return pack;
    }
    CylinderObstacleTest() : m_Loaded(PillarPack()) {}

    CLoadedScene m_Loaded;
};

}

TEST_F(CylinderObstacleTest, FitsTheObjectBoxAndAnswersDistances)
{
    std::unique_ptr<CylinderObstacle> pillar(CylinderObstacle::Create(&m_Loaded.GetScene(), "Pillar"));
    ASSERT_NE(nullptr, pillar);
    // The box is longer in x than in y, so a radius of 10 rather than 20 shows which extent is
    // used.
    EXPECT_NEAR(10, pillar->GetRadius(), 1e-4f) << "half the extent along y";
    EXPECT_NEAR(50, pillar->GetHeight(), 1e-4f);
    // The box is centred at z 25; its object stands there.
    ExpectVectorNear(D3DXVECTOR3(0, 0, 25), pillar->GetPosition(), 1e-4f, "position");

    struct Case
    {
        D3DXVECTOR3 bird;
        float distance;
        bool inside;
    };
    // Distance is measured from the surface and in the ground plane only: 30 - 10 = 20 whatever
    // the height. It turns negative inside, and exactly 0 on the surface counts as outside.
    const Case cases[] = {
        {D3DXVECTOR3(30, 0, 50), 20, false},
        {D3DXVECTOR3(5, 0, 0), -5, true},
        {D3DXVECTOR3(0, 10, 900), 0, false},
        {D3DXVECTOR3(0, 0, 0), -10, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.distance, pillar->GetDistance(c.bird), 1e-4f) << c.bird.x << ", " << c.bird.y;
        EXPECT_EQ(c.inside, pillar->IsInside(c.bird)) << c.bird.x << ", " << c.bird.y;
    }
}

TEST_F(CylinderObstacleTest, CollisionCourseAndAvoidance)
{
    std::unique_ptr<CylinderObstacle> pillar(CylinderObstacle::Create(&m_Loaded.GetScene(), "Pillar"));
    ASSERT_NE(nullptr, pillar);
    const D3DXVECTOR3 bird(30, 0, 0);
    EXPECT_TRUE(pillar->IsOnCollisionCourse(bird, D3DXVECTOR3(-1, 0, 0)));
    // The limit is the angle whose tangent is radius over distance, 10 / 30, or 18.4 degrees; the
    // heading is off by atan(0.3).
    EXPECT_TRUE(pillar->IsOnCollisionCourse(bird, D3DXVECTOR3(-1, 0.3f, 0))) << "16.7 degrees off, within 18.4";
    EXPECT_FALSE(pillar->IsOnCollisionCourse(bird, D3DXVECTOR3(-1, 1, 0))) << "45 degrees off";
    EXPECT_FALSE(pillar->IsOnCollisionCourse(bird, D3DXVECTOR3(1, 0, 0)));

    D3DXVECTOR3 out;
    // The answer is the unit vector at right angles to the heading, on the side it already leans
    // to: (0.1, 1) divided by its length 1.005.
    pillar->GetAvoidanceDirection(out, bird, D3DXVECTOR3(-1, 0.1f, 0));
    ExpectVectorNear(D3DXVECTOR3(0.0995f, 0.995f, 0), out, 1e-3f, "drifting left");
    pillar->GetAvoidanceDirection(out, bird, D3DXVECTOR3(-1, -0.1f, 0));
    ExpectVectorNear(D3DXVECTOR3(0.0995f, -0.995f, 0), out, 1e-3f, "drifting right");

    // Degenerate questions give finite answers.
    pillar->GetAvoidanceDirection(out, D3DXVECTOR3(0, 0, 3), D3DXVECTOR3(-1, 0, 0));
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y));
    pillar->GetAvoidanceDirection(out, bird, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), out) << "a vertical heading has no side";
}

TEST_F(CylinderObstacleTest, FollowsItsObjectAndReportsAMissingOne)
{
    std::unique_ptr<CylinderObstacle> pillar(CylinderObstacle::Create(&m_Loaded.GetScene(), "Pillar"));
    ASSERT_NE(nullptr, pillar);
    GeomObject* pObject = m_Loaded.Geom("Pillar");
    D3DXMATRIX moved = pObject->GetLocalMatrix();
    moved._41 += 100;
    pObject->SetLocalMatrix(moved);
    // Only the local matrix was changed; the update from the root carries the move on before the
    // pillar is asked. It was created before the move, so the answers must follow the object.
    m_Loaded.GetScene().GetRoot()->UpdateHierarchy();
    EXPECT_NEAR(-10, pillar->GetDistance(D3DXVECTOR3(100, 0, 0)), 1e-3f);
    ExpectVectorNear(D3DXVECTOR3(100, 0, 25), pillar->GetPosition(), 1e-3f, "moved");

    // Set up before the failing Create, so that the message is logged while the watch exists.
    CLogWatch mark;
    EXPECT_EQ(nullptr, CylinderObstacle::Create(&m_Loaded.GetScene(), "Mast"));
    EXPECT_TRUE(mark.Has("Error trying to add null as cylinder obstacle. No object with name \"Mast\"\n"));
}
