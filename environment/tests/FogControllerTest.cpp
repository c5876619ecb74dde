/*
 * Checks how a fog colour and density are chosen from a viewing direction. The heading blends the
 * two neighbouring points of a ring of eight, and a pitch beyond the start of a band then blends
 * that result toward the band's colour. The fixture loads the default tuning values and binds the
 * controller to them; tests change values through SetValue and read the outcome after Update or
 * UpdateFromAngles. Angles in the tuning tree are in degrees, those of the controller in radians.
 */
#include <Engine/Environment/FogController.h>

#include <Engine/Scene/Camera.h>
#include <Engine/Utils/TuningControl.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const float DEGREE = 0.017453292f;

// A camera world matrix that looks from eye toward at (the camera's view axis is its -z).
D3DXMATRIX LookingWorld(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
{
    // Up is z, so the line from eye to at must not be vertical, or the look-at matrix has no side
    // axis.
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXMATRIX view, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixInverse(&world, nullptr, &view);
    // The inverse of a left-handed view has its third row along the view direction; turning that
    // row round makes the view axis -z.
    world._31 = -world._31, world._32 = -world._32, world._33 = -world._33;
    return world;
}

void ExpectColor(const D3DXCOLOR& expected, const D3DXCOLOR& actual, float tolerance, const std::string& what)
{
    EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
    EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
    EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
    EXPECT_NEAR(expected.a, actual.a, tolerance) << what;
}

void SetValue(TuningControl& tuning, const std::string& name, float value)
{
    *tuning.GetValue(name) = value;
    // Writing the value does not tell the controller anything; the notification makes it take the
    // value over, so it has to come after the write.
    tuning.NotifyValueChanged(value, name);
}

class FogControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults have to be loaded before Init for the controller to start from them. The
        // tree is declared before the controller, so it is destroyed after it.
        ASSERT_TRUE(m_Tuning.LoadControlFileResource());
        m_Fog.Init(m_Tuning, "Fog.Controller");
    }

    TuningControl m_Tuning;
    FogController m_Fog;
};
}

TEST_F(FogControllerTest, DefaultsGiveEightPointsFortyFiveDegreesApart)
{
    ASSERT_EQ(8u, m_Fog.GetPoints().size());
    const float colours[8][3] = {{0.16f, 0.22f, 0.270029f}, {0.10f, 0.19f, 0.24f}, {0.09f, 0.18f, 0.23f},
                                 {0.09f, 0.18f, 0.24f},     {0.11f, 0.18f, 0.24f}, {0.20f, 0.30f, 0.33f},
                                 {0.35f, 0.47f, 0.53f},     {0.19f, 0.31f, 0.35f}};
    for (unsigned k = 0; k < 8; ++k)
    {
        // Point k belongs to heading 45 * k, so index 2 is "Points.90".
        const FogController::Point& point = m_Fog.GetPoints()[k];
        EXPECT_NEAR(45.0f * k * DEGREE, point.Angle, 1e-5f) << k;
        ExpectColor(D3DXCOLOR(colours[k][0], colours[k][1], colours[k][2], 1), point.Color, 1e-6f,
                    "point " + std::to_string(k));
        EXPECT_EQ(0, point.Density) << "no density line in the defaults";
    }
}

TEST_F(FogControllerTest, CameraLookingAlongMinusYGetsPointNinety)
{
    Camera camera("View");
    camera.SetWorldMatrix(LookingWorld(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, -100, 10)));
    // The view is refreshed after each new world matrix, before the controller reads the camera.
    camera.UpdateView();
    m_Fog.SetCamera(&camera);
    ExpectColor(D3DXCOLOR(0.09f, 0.18f, 0.23f, 1), m_Fog.Update(), 1e-5f, "heading 90");
    EXPECT_EQ(0, m_Fog.UpdateDensity());

    // Looking along +y is heading 270 in the controller's sense.
    camera.SetWorldMatrix(LookingWorld(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 100, 10)));
    camera.UpdateView();
    ExpectColor(D3DXCOLOR(0.35f, 0.47f, 0.53f, 1), m_Fog.Update(), 1e-5f, "heading 270");

    // Steeply down: the low band colour.
    camera.SetWorldMatrix(LookingWorld(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, -100)));
    camera.UpdateView();
    // The view is about 89.5 degrees off the horizon, past the end of either band. Both bands have
    // this colour by default, so the check does not tell them apart.
    ExpectColor(D3DXCOLOR(0.10f, 0.21f, 0.28f, 1), m_Fog.Update(), 1e-5f, "looking down");
}

TEST_F(FogControllerTest, WithoutACameraTheLastColourStays)
{
    // Gives the controller a known colour first, that of the point at 90 degrees, which Update
    // must then return without a camera.
    m_Fog.UpdateFromAngles(90 * DEGREE, 0);
    m_Fog.SetCamera(nullptr);
    ExpectColor(D3DXCOLOR(0.09f, 0.18f, 0.23f, 1), m_Fog.Update(), 1e-6f, "kept");
}

TEST_F(FogControllerTest, HeadingsBlendNeighbouringPoints)
{
    struct Case
    {
        float yawDegrees;
        D3DXCOLOR expected;
    };
    // Pitch 0 lies in neither band, so only the ring counts. At 22.5 degrees the red is halfway
    // between 0.16 and 0.10, which is 0.13. The heading -22.5 wraps to 337.5 and has to give the
    // same colour.
    const Case cases[] = {
        {0, D3DXCOLOR(0.16f, 0.22f, 0.270029f, 1)},
        {45, D3DXCOLOR(0.10f, 0.19f, 0.24f, 1)},
        {22.5f, D3DXCOLOR(0.13f, 0.205f, 0.2550145f, 1)},
        {247.5f, D3DXCOLOR(0.275f, 0.385f, 0.43f, 1)},
        // Between the last point and the first one.
        {337.5f, D3DXCOLOR(0.175f, 0.265f, 0.3100145f, 1)},
        {-22.5f, D3DXCOLOR(0.175f, 0.265f, 0.3100145f, 1)},
        {360, D3DXCOLOR(0.16f, 0.22f, 0.270029f, 1)},
    };
    for (const Case& c : cases)
    {
        m_Fog.UpdateFromAngles(FogController::WrapAngle(c.yawDegrees * DEGREE), 0);
        ExpectColor(c.expected, m_Fog.GetColor(), 2e-5f, "yaw " + std::to_string(c.yawDegrees));
    }
}

TEST_F(FogControllerTest, StartAngleTurnsEveryPoint)
{
    SetValue(m_Tuning, "Fog.Controller.StartAngle", 100);
    // Angles past a full turn wrap: point 6 is 270 + 100 = 370, so 10. The ring is then no longer
    // sorted by index, and the step from point 5 to point 6 crosses zero.
    const float expected[8] = {100, 145, 190, 235, 280, 325, 10, 55};
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(expected[k] * DEGREE, m_Fog.GetPoints()[k].Angle, 1e-4f) << k;

    // Heading 0 lies between point 5 (325) and point 6 (10), 35/45 of the way.
    m_Fog.UpdateFromAngles(0, 0);
    const float t = 35.0f / 45.0f;
    const D3DXCOLOR p5(0.20f, 0.30f, 0.33f, 1), p6(0.35f, 0.47f, 0.53f, 1);
    ExpectColor(p5 * (1 - t) + p6 * t, m_Fog.GetColor(), 1e-4f, "blend 35/45");

    // A point changed afterwards keeps the start angle.
    SetValue(m_Tuning, "Fog.Controller.Points.90.R", 1.0f);
    // Point 2 is at 90 + 100 = 190; reloading one point must not drop the start angle.
    EXPECT_NEAR(190 * DEGREE, m_Fog.GetPoints()[2].Angle, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, m_Fog.GetPoints()[2].Color.r);
}

TEST_F(FogControllerTest, BandsActBeyondTheirStartAndReachTheirColourAtTheirEnd)
{
    const D3DXCOLOR heading(0.16f, 0.22f, 0.270029f, 1);
    const D3DXCOLOR band(0.10f, 0.21f, 0.28f, 1);
    // The bands start out with equal colours; a different red makes it visible which one acted.
    SetValue(m_Tuning, "Fog.Controller.HorizLowAngle.Color.R", 0.9f);
    const D3DXCOLOR low(0.9f, 0.21f, 0.28f, 1);
    struct Case
    {
        float pitchDegrees;
        D3DXCOLOR expected;
    };
    // Negative pitches use the high band, 35 to 65, and positive ones the low band, 25 to 50. At
    // -50 the weight is (50 - 35) / 30 = 0.5, and at 37.5 it is 12.5 / 25 = 0.5. Past the end the
    // weight stays 1.
    const Case cases[] = {
        {0, heading},
        // Exactly at the starts: strict comparisons leave the heading colour.
        {-35, heading},
        {25, heading},
        {-50, band * 0.5f + heading * 0.5f},
        {37.5f, low * 0.5f + heading * 0.5f},
        {-65, band},
        {-80, band},
        {50, low},
        {89, low},
    };
    for (const Case& c : cases)
    {
        m_Fog.UpdateFromAngles(0, c.pitchDegrees * DEGREE);
        ExpectColor(c.expected, m_Fog.GetColor(), 1e-4f, "pitch " + std::to_string(c.pitchDegrees));
    }
}

TEST_F(FogControllerTest, BandEdgeCases)
{
    // Max equal to min: full band colour as soon as the pitch passes the start.
    SetValue(m_Tuning, "Fog.Controller.HorizLowAngle.MaxAngle", 25);
    // The band has no width now, so a plain division by max minus min would be by zero.
    m_Fog.UpdateFromAngles(0, 25.01f * DEGREE);
    ExpectColor(D3DXCOLOR(0.10f, 0.21f, 0.28f, 1), m_Fog.GetColor(), 1e-5f, "step band");
    EXPECT_FALSE(std::isnan(m_Fog.GetColor().r));

    // Both bands could act with negative starts: the high band wins.
    SetValue(m_Tuning, "Fog.Controller.HorizHiAngle.MinAngle", -10);
    SetValue(m_Tuning, "Fog.Controller.HorizHiAngle.Color.R", 0.5f);
    SetValue(m_Tuning, "Fog.Controller.HorizLowAngle.MinAngle", -10);
    m_Fog.UpdateFromAngles(0, 0);
    // The high band now runs from -10 to 65, so pitch 0 is 10 of 75 into it. The low band could
    // act as well, but its red of 0.10 does not appear in the sum.
    EXPECT_NEAR(0.5f * (10.0f / 75.0f) + 0.16f * (65.0f / 75.0f), m_Fog.GetColor().r, 1e-5f);

    // Densities blend like the colours.
    SetValue(m_Tuning, "Fog.Controller.Points.0.Density", 0.004f);
    SetValue(m_Tuning, "Fog.Controller.Points.45.Density", 0.002f);
    // Both starts go back so that pitch 0 is outside the bands again and the density comes from
    // the two points alone: (0.004 + 0.002) / 2.
    SetValue(m_Tuning, "Fog.Controller.HorizHiAngle.MinAngle", 35);
    SetValue(m_Tuning, "Fog.Controller.HorizLowAngle.MinAngle", 25);
    m_Fog.UpdateFromAngles(22.5f * DEGREE, 0);
    EXPECT_NEAR(0.003f, m_Fog.GetDensity(), 1e-7f);
}

TEST(FogControllerAngles, WrapDistanceAndBetween)
{
    const float turn = 6.2831855f;
    EXPECT_NEAR(1.0f, FogController::WrapAngle(1.0f + turn), 1e-6f);
    EXPECT_NEAR(turn - 1.0f, FogController::WrapAngle(-1.0f), 1e-6f);
    // The distance is measured in one direction only: 0.5 across zero, but nearly a full turn with
    // the ends swapped.
    EXPECT_NEAR(0.5f, FogController::ForwardDistance(turn - 0.25f, 0.25f), 1e-6f);
    EXPECT_NEAR(turn - 0.5f, FogController::ForwardDistance(0.25f, turn - 0.25f), 1e-5f);
    // The range begins 0.2 before zero and ends 0.2 after it, so a plain comparison of the numbers
    // would miss 0.1.
    EXPECT_TRUE(FogController::IsBetween(0.1f, turn - 0.2f, 0.2f));
    EXPECT_TRUE(FogController::IsBetween(0.2f, 0.1f, 0.2f)) << "both ends inside";
    EXPECT_FALSE(FogController::IsBetween(0.3f, 0.1f, 0.2f));

    FogController empty;
    // Loaded points have alpha 1, so alpha 0 shows that no colour was taken from any point.
    empty.UpdateFromAngles(1, 0);
    EXPECT_EQ(0, empty.GetColor().a) << "no points: no colour";
}
