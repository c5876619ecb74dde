/*
 * Checks that a rotation modifier turns an object by three noise angles. A plain noise source
 * given the same offsets, frequencies and strengths reads the same set clock, so its output
 * supplies the angles for the expected matrix.
 */
#include <Engine/Scene/NoiseRotation.h>

#include <Engine/Scene/Object.h>

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

D3DXMATRIX Placed()
{
    D3DXMATRIX turn, move;
    D3DXMatrixRotationZ(&turn, 0.4f);
    D3DXMatrixTranslation(&move, 50, -20, 3);
    return turn * move;
}
}

TEST(NoiseRotation, RocksAboutTheObjectsOwnAxes)
{
    SetClock(30);
    CNoiseRotation rotation;
    CNoiseCoord reference;
    for (CNoiseCoord* pNoise : {static_cast<CNoiseCoord*>(&rotation), &reference})
    {
        pNoise->SetStartOffsets(-40, 12, 77);
        pNoise->SetFrequencies(0.7f, 0.3f, 1.1f);
        pNoise->SetStrength(0.05f, 0.02f, 0.08f);
    }
    EXPECT_EQ("NoiseRotation", rotation.GetName());
    Object ship("Ship01");
    ship.SetWorldMatrix(Placed());
    ship.SetStatic(true);
    SetClock(31.5f);
    rotation.Apply(&ship);

    const D3DXVECTOR3 angles = reference.Evaluate();
    ASSERT_NE(0, angles.x);
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, angles.x);
    D3DXMatrixRotationY(&ry, angles.y);
    D3DXMatrixRotationZ(&rz, angles.z);
    // With row vectors the leftmost factor acts first: the object turns about y, then x, then z in
    // its own frame, and the placement comes last, so the translation of 50, -20, 3 does not
    // change.
    const D3DXMATRIX expected = ry * rx * rz * Placed();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(expected)[i], static_cast<const float*>(ship.GetWorldMatrix())[i], 1e-5f);
    EXPECT_FALSE(ship.IsStatic());
}

TEST(NoiseRotation, WithoutStrengthTheMatrixStaysExactly)
{
    SetClock(40);
    CNoiseRotation rotation;
    rotation.SetStartOffsets(5, 5, 5);
    Object boat("Boat01");
    boat.SetWorldMatrix(Placed());
    SetClock(41.25f);
    rotation.Apply(&boat);
    const D3DXMATRIX placed = Placed();
    // The comparison is byte for byte, so even a rounding difference in a last bit would fail.
    EXPECT_EQ(0, std::memcmp(&placed, &boat.GetWorldMatrix(), sizeof(D3DXMATRIX)));
}
