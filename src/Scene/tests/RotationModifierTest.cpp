/*
 * Checks the modifier that turns an object's world matrix by an angle taken from its own clock.
 * The tests set the debug clock by hand, read the angle through Angle and build the expected
 * matrix from it, because the start angle is random. They therefore need the clock to stand still
 * between reading the angle and calling Apply. Matrices use the row-vector order of D3DX, so the
 * factor on the left acts first.
 */
#include <Engine/Scene/RotationModifier.h>

#include <Engine/Scene/Object.h>

#include "SceneTestSupport.h"
#include "TestMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Registered during static initialisation, since googletest must know an environment before the
// tests run. The framework takes ownership of the object, so nothing here deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    return matrix;
}

float Angle(CRotationModifier& modifier)
{
    // The remainder is taken in double before narrowing. Near 10000 a float has steps of about
    // 0.001, which would use up the tolerances below.
    return static_cast<float>(std::fmod(modifier.GetClock().GetTime(), double(6.2831855f)));
}
}

TEST(RotationModifier, TurnsOneRadianASecondAboutTheWorldZFromARandomAngle)
{
    SetClock(100);
    CRotationModifier wheel;
    EXPECT_EQ("Undefined", wheel.GetName());
    EXPECT_FALSE(wheel.IsStopped());
    const double start = wheel.GetClock().GetTime();
    EXPECT_GE(start, 0);
    EXPECT_LE(start, 10000);

    Object object("Wheel");
    object.SetWorldMatrix(Translation(5, 0, 0));
    // Half a second at the default speed adds 0.5 to the random start.
    SetClock(100.5f);
    const float angle = Angle(wheel);
    EXPECT_NEAR(std::fmod(start + 0.5, double(6.2831855f)), angle, 1e-3);
    wheel.Apply(&object);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, angle);
    // The turn comes after the translation, so the object swings round the world origin on a
    // circle of radius 5 instead of spinning in place.
    ExpectMatrixNear(Translation(5, 0, 0) * turn, object.GetWorldMatrix(), 1e-4f, "world");
}

TEST(RotationModifier, CoordinateSystemsAndAxes)
{
    SetClock(200);
    Object parent("Cart"), wheel("Wheel");
    parent.Link(&wheel);
    D3DXMATRIX parentWorld;
    D3DXMatrixRotationZ(&parentWorld, 0.5f);
    parentWorld = parentWorld * Translation(10, 20, 0);
    parent.SetWorldMatrix(parentWorld);
    wheel.SetLocalMatrix(Translation(1, 0, 2));
    // The parent is both turned and moved, so the three coordinate systems give different results
    // and a mix-up shows.
    const D3DXMATRIX composed = wheel.GetLocalMatrix() * parentWorld;

    const struct
    {
        CRotationModifier::TSystemCoordinate system;
        CRotationModifier::TAxis axis;
        const char* what;
    } cases[] = {
        {CRotationModifier::SystemLocal, CRotationModifier::AxisX, "local x"},
        {CRotationModifier::SystemWorld, CRotationModifier::AxisY, "world y"},
        {CRotationModifier::SystemParent, CRotationModifier::AxisZ, "parent z"},
    };
    for (const auto& c : cases)
    {
        CRotationModifier modifier;
        modifier.SetSystemCoordinate(c.system);
        modifier.SetAxis(c.axis);
        // Apply changes the world matrix, so every case must start again from the composed pose.
        wheel.SetWorldMatrix(composed);
        const float angle = Angle(modifier);
        D3DXMATRIX turn;
        if (c.axis == CRotationModifier::AxisX)
            D3DXMatrixRotationX(&turn, angle);
        else if (c.axis == CRotationModifier::AxisY)
            D3DXMatrixRotationY(&turn, angle);
        else
            D3DXMatrixRotationZ(&turn, angle);
        modifier.Apply(&wheel);
        // The place of the turn selects the system: before the whole pose for local, after it for
        // world, between the local matrix and the parent for parent.
        const D3DXMATRIX expected = c.system == CRotationModifier::SystemLocal   ? turn * composed
                                    : c.system == CRotationModifier::SystemWorld ? composed * turn
                                                                                 : wheel.GetLocalMatrix() * turn * parentWorld;
        ExpectMatrixNear(expected, wheel.GetWorldMatrix(), 1e-4f, c.what);
    }

    // Values outside the enumerations turn nothing.
    for (int bad : {0, 1})
    {
        CRotationModifier modifier;
        if (bad == 0)
            modifier.SetSystemCoordinate(static_cast<CRotationModifier::TSystemCoordinate>(3));
        else
            modifier.SetAxis(static_cast<CRotationModifier::TAxis>(5));
        wheel.SetWorldMatrix(composed);
        modifier.Apply(&wheel);
        // Compared byte for byte: the matrix must be left alone, not merely come out close.
        EXPECT_EQ(0, std::memcmp(&composed, &wheel.GetWorldMatrix(), sizeof(D3DXMATRIX))) << bad;
    }
}

TEST(RotationModifier, StopsBelowFltEpsilonAndResumesFromItsAngle)
{
    SetClock(300);
    CRotationModifier wheel;
    Object object("Wheel");
    object.SetWorldMatrix(Translation(0, 3, 0));
    object.SetStatic(true);
    SetClock(301);
    wheel.Apply(&object);
    // Apply clears the static flag of an object it turns.
    EXPECT_FALSE(object.IsStatic());
    const float angle = Angle(wheel);

    // The magnitude is what counts, so a tiny negative speed stops the wheel too.
    for (float speed : {0.0f, 1e-8f, -1e-8f})
    {
        wheel.SetSpeed(speed);
        EXPECT_TRUE(wheel.IsStopped()) << speed;
    }
    // The 49 seconds that pass while stopped must not be added to the angle.
    SetClock(350);
    object.SetWorldMatrix(Translation(0, 3, 0));
    wheel.Apply(&object);
    // Stopped: the pose as composed, not the last angle.
    ExpectMatrixNear(Translation(0, 3, 0), object.GetWorldMatrix(), 1e-4f, "stopped");
    EXPECT_NEAR(angle, Angle(wheel), 1e-5f);

    wheel.SetSpeed(-2);
    EXPECT_FALSE(wheel.IsStopped());
    SetClock(350.25f);
    // A quarter second at -2 takes 0.5 off the angle. The full turn added first keeps the expected
    // value positive: 0.3 would give about 6.083, not -0.2.
    EXPECT_NEAR(std::fmod(double(angle) - 0.5 + 6.2831855, 6.2831855), Angle(wheel), 1e-4);
}
