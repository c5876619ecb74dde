/*
 * Checks the matrices and derived vectors of the look-at camera against values worked out by hand.
 * The defaults are read from a new camera, then two LookAt calls on one object show which vectors
 * are normalised and that a second call replaces the first.
 */
#include <Engine/Graphics/LookAtCamera.h>

#include "TestMaths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Transforms a point, so the translation row of the matrix counts as well.
D3DXVECTOR3 Point(const D3DXMATRIX& m, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3TransformCoord(&result, &v, &m);
    return result;
}

// -0 and 0 are the same here.
void ExpectIdentity(const D3DXMATRIX& m, const char* what)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(row == column ? 1.0f : 0.0f, m(row, column)) << what << " [" << row << "][" << column << "]";
}

}

TEST(LookAtCamera, NewCameraLooksAlongZWithTheDefaultProjection)
{
    const CLookAtCamera camera;
    ExpectIdentity(camera.GetViewMatrix(), "view");
    ExpectIdentity(camera.GetBillboardMatrix(), "billboard");
    EXPECT_EQ(0.7853982f, camera.m_fFieldOfView);
    EXPECT_EQ(1.0f, camera.m_fAspect);
    EXPECT_EQ(1.0f, camera.m_fNear);
    EXPECT_EQ(1000.0f, camera.m_fFar);
    const D3DXMATRIX& projection = camera.GetProjectionMatrix();
    // Half of the 0.7853982 field of view is 0.3926991, and 1 / tan of it is about 2.414; the
    // aspect of 1 makes _22 equal to _11.
    EXPECT_NEAR(1.0f / std::tan(0.3926991f), projection._11, 1e-5f);
    EXPECT_NEAR(projection._11, projection._22, 1e-6f);
    EXPECT_NEAR(1000.0f / 999.0f, projection._33, 1e-6f);
    EXPECT_EQ(1.0f, projection._34);
    EXPECT_NEAR(-1000.0f / 999.0f, projection._43, 1e-5f);
}

TEST(LookAtCamera, LookAtDerivesDirectionSideViewAndBillboard)
{
    CLookAtCamera camera;
    camera.LookAt(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 2, 13), D3DXVECTOR3(0, 1, 0));
    ExpectVectorNear(D3DXVECTOR3(0, 0, 1), camera.m_ViewDirection, 1e-5f, "direction, normalised");
    // (0, 0, 1) × (0, 1, 0) gives (-1, 0, 0).
    ExpectVectorNear(D3DXVECTOR3(-1, 0, 0), camera.m_Side, 1e-5f, "direction × up");
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), Point(camera.GetViewMatrix(), D3DXVECTOR3(1, 2, 3)), 1e-5f, "the eye");
    ExpectVectorNear(D3DXVECTOR3(0, 0, 10), Point(camera.GetViewMatrix(), D3DXVECTOR3(1, 2, 13)), 1e-5f,
                     "the look-at point");

    camera.LookAt(D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(7, 0, 0), D3DXVECTOR3(0, 2, 0));
    // (1, 0, 0) × (0, 2, 0) gives (0, 0, 2): the length of the up vector stays in the side vector.
    ExpectVectorNear(D3DXVECTOR3(0, 0, 2), camera.m_Side, 1e-5f, "not normalised");
    // The billboard turns the camera's forward into the world's view direction, with no translation.
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), Point(camera.GetBillboardMatrix(), D3DXVECTOR3(0, 0, 1)), 1e-5f,
                     "billboard");
    EXPECT_EQ(0.0f, camera.GetBillboardMatrix()._41);
}
