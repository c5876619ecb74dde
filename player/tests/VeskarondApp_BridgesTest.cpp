// The bridges' volumes: a point's distance from a box of four inward-facing walls.
#include "VeskarondApp.h"

#include <gtest/gtest.h>

TEST(BridgeVolume, DistanceFromTheWallsOrTheirEdge)
{
    // The box 0 <= x <= 10, 0 <= y <= 20, walls facing inwards.
    const CVeskarondApp::BridgeVolume box = {
        D3DXPLANE(1, 0, 0, 0), D3DXPLANE(-1, 0, 0, 10), D3DXPLANE(0, 1, 0, 0), D3DXPLANE(0, -1, 0, 20)};
    struct Case
    {
        D3DXVECTOR3 point;
        float start;
        bool bInside;
        float distance;
    };
    const Case cases[] = {
        {D3DXVECTOR3(5, 5, 100), 1000000, true, 1000000}, // height does not matter
        {D3DXVECTOR3(0, 0, 0), 1000000, true, 1000000},   // on the walls counts as inside
        {D3DXVECTOR3(-3, 5, 0), 1000000, false, 3},
        {D3DXVECTOR3(14, 5, 0), 1000000, false, 4},
        {D3DXVECTOR3(5, 26, 0), 1000000, false, 6},
        {D3DXVECTOR3(-3, -4, 0), 1000000, false, 5}, // outside two walls: their edge
        {D3DXVECTOR3(13, 24, 0), 1000000, false, 5},
        {D3DXVECTOR3(-3, 5, 0), 2, false, 2}, // a nearer volume's distance stays
    };
    for (const Case& c : cases)
    {
        float distance = c.start;
        EXPECT_EQ(c.bInside, CVeskarondApp::DistanceToBridgeVolume(c.point, box, distance))
            << c.point.x << "," << c.point.y;
        EXPECT_FLOAT_EQ(c.distance, distance) << c.point.x << "," << c.point.y;
    }
}
