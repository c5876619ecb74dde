// Checks of vectors and matrices element by element within a tolerance; `what` names the case
// in the failure message.
#pragma once

#include <d3dx9math.h>

#include <gtest/gtest.h>

#include <string>

inline void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance,
                             const std::string& what = "")
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what << " x";
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what << " y";
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what << " z";
}

inline void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance,
                             const std::string& what = "")
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(expected(row, column), actual(row, column), tolerance)
                << what << " [" << row << "][" << column << "]";
}
