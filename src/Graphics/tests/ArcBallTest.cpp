/*
 * Feeds CArcBall hand-made mouse messages and checks the matrices that result, without a window.
 * The tests share a 200 x 100 ball whose numbers can be worked out by hand: first the mapping of
 * pixels to sphere points, then the rotation built from two such points, then panning and depth.
 * Drags need a button-down message before the moves, because each move is measured from the
 * previous position.
 */
#include <Engine/Graphics/ArcBall.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Packs x into the low word and y into the high word, as mouse messages carry them.
LPARAM At(int x, int y)
{
    return MAKELPARAM(x, y);
}

// A 200 × 100 window with the sphere's rim at the window's edges.
CArcBall MakeArcBall()
{
    CArcBall arcBall;
    arcBall.SetViewportSize(200, 100, 1.0f);
    arcBall.SetPanScale(1.0f);
    return arcBall;
}

// Transforms as a direction, so a matrix's translation row has no effect.
D3DXVECTOR3 Apply(const D3DXMATRIX& m, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3TransformNormal(&result, &v, &m);
    return result;
}
}

TEST(ArcBall, PointsLieOnTheSphereOrItsRim)
{
    const CArcBall arcBall = MakeArcBall();
    const D3DXVECTOR3 centre = arcBall.PointToSphere(100, 50);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), centre);
    // 30 pixels of the 100-pixel half-width give x = 0.3, and z follows from unit length: sqrt(1 -
    // 0.09).
    const D3DXVECTOR3 inside = arcBall.PointToSphere(130, 50);
    EXPECT_FLOAT_EQ(0.3f, inside.x);
    EXPECT_NEAR(std::sqrt(0.91f), inside.z, 1e-6f);
    // Off the window at (1.5, 1), longer than 1, so the point is pulled back to the rim, where z
    // is 0.
    const D3DXVECTOR3 beyond = arcBall.PointToSphere(250, 0);
    EXPECT_NEAR(1.0f, D3DXVec3Length(&beyond), 1e-6f);
    EXPECT_EQ(0.0f, beyond.z);
    EXPECT_GT(beyond.y, 0.0f) << "up is positive";
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), CArcBall().PointToSphere(10, 10)) << "no sphere before a size is given";
}

TEST(ArcBall, LeftDragRotatesByTwiceTheAngleBetweenTheSpherePoints)
{
    CArcBall arcBall = MakeArcBall();
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(100, 50)));
    EXPECT_TRUE(arcBall.IsDragging());
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, At(130, 50)));
    // The points are asin(0.3) apart about +y: the rotation turns z by twice that about y.
    const float angle = 2.0f * std::asin(0.3f);
    const D3DXVECTOR3 turned = Apply(arcBall.GetRotationMatrix(), D3DXVECTOR3(0, 0, 1));
    EXPECT_NEAR(std::sin(angle), turned.x, 1e-5f);
    EXPECT_NEAR(0.0f, turned.y, 1e-5f);
    EXPECT_NEAR(std::cos(angle), turned.z, 1e-5f);
    const D3DXVECTOR3 axis = Apply(arcBall.GetRotationMatrix(), D3DXVECTOR3(0, 1, 0));
    EXPECT_NEAR(1.0f, axis.y, 1e-5f) << "about their common normal";

    // The next move adds its own step from where the last one ended.
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, At(100, 50)));
    // Measured from the button-down point, this move would add nothing and leave the ball turned;
    // measured from the last one, it undoes the first step.
    const D3DXVECTOR3 back = Apply(arcBall.GetRotationMatrix(), D3DXVECTOR3(0, 0, 1));
    EXPECT_NEAR(0.0f, back.x, 1e-5f);
    EXPECT_NEAR(1.0f, back.z, 1e-5f);
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_LBUTTONUP, 0, At(100, 50)));
    EXPECT_FALSE(arcBall.IsDragging());
}

TEST(ArcBall, RightAndMiddleDragsMoveSidewaysAndInDepth)
{
    CArcBall arcBall = MakeArcBall();
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, At(100, 50)));
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, At(90, 40)));
    // At pan scale 1 a full window is 2 units: 10 * 2 / 200 = 0.1 across and 10 * 2 / 100 = 0.2
    // up.
    EXPECT_FLOAT_EQ(-0.1f, arcBall.GetTranslationMatrix()._41) << "10 pixels left on a 200-pixel window";
    EXPECT_FLOAT_EQ(0.2f, arcBall.GetTranslationMatrix()._42) << "10 pixels up on a 100-pixel window";
    EXPECT_EQ(0.0f, arcBall.GetTranslationMatrix()._43);

    CArcBall depth = MakeArcBall();
    EXPECT_TRUE(depth.OnMouseMessage(nullptr, WM_MBUTTONDOWN, MK_MBUTTON, At(100, 50)));
    EXPECT_TRUE(depth.OnMouseMessage(nullptr, WM_MOUSEMOVE, MK_MBUTTON, At(100, 30)));
    // Depth moves 5 units per window height, so 20 of 100 pixels give 1 and the next 10 add 0.5.
    EXPECT_FLOAT_EQ(1.0f, depth.GetTranslationMatrix()._43);
    EXPECT_EQ(0.0f, depth.GetTranslationMatrix()._41);
    // The steps accumulate.
    EXPECT_TRUE(depth.OnMouseMessage(nullptr, WM_MOUSEMOVE, MK_MBUTTON, At(100, 20)));
    EXPECT_FLOAT_EQ(1.5f, depth.GetTranslationMatrix()._43);
}

TEST(ArcBall, OtherMessagesAreNotHandled)
{
    CArcBall arcBall = MakeArcBall();
    for (UINT message : {WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_LBUTTONDBLCLK, WM_MBUTTONUP, WM_KEYDOWN})
        EXPECT_FALSE(arcBall.OnMouseMessage(nullptr, message, MK_RBUTTON, At(10, 10))) << message;
    // Such a move counts as handled, yet the exact comparisons below show that it changes neither
    // matrix.
    EXPECT_TRUE(arcBall.OnMouseMessage(nullptr, WM_MOUSEMOVE, 0, At(10, 10))) << "a move without buttons";
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(identity, arcBall.GetRotationMatrix());
    EXPECT_EQ(identity, arcBall.GetTranslationMatrix());
}
