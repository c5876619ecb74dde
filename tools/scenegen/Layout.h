// The plan of the harbour town in world units (7.5 to the metre, z up, water level 0): where the
// quay, the streets, the square, the tower, the ships and the far shores lie. The generators and
// the camera shots share it, so that a shot aims at what is really there.
#pragma once

#include "Math.h"

#include <vector>

namespace scenegen
{
const float METRE = 7.5f;
const float GROUND = 15.0f;          // quay and town level above the water
const float SEA_FLOOR = -45.0f;      // the harbour basin in front of the quay

struct Rect
{
    float x0, y0, x1, y1;
    bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    float Width() const { return x1 - x0; }
    float Depth() const { return y1 - y0; }
    Vec3 Centre(float z = GROUND) const { return {(x0 + x1) / 2, (y0 + y1) / 2, z}; }
};

// The town plateau: flat at GROUND, the sea to the north (+y) beyond the quay wall at y = 0.
const Rect TOWN{-1150, -1900, 1150, 0};
const Rect QUAY{-1150, -160, 1150, 0};
const Rect SQUARE{-500, -1105, 500, -735};

// Streets: north-south at three x positions, east-west between the rows of blocks.
struct Street
{
    Rect area;
};
std::vector<Rect> StreetRects();     // every street strip (without the quay and the square)
std::vector<Rect> BlockRects();      // the building blocks between the streets
bool IsWaterfrontBlock(const Rect& block);

// The tower at the west end of the quay, on a plinth in the water.
const Rect TOWER{-1235, -45, -1165, 25};
const float TOWER_TOP = 250.0f;

// Moorings.
struct Mooring
{
    const char* name;   // rocking node
    Vec3 position;      // waterline centre
    float heading;      // radians about z; 0: the bow points along +x
};
const Mooring STMARIA{"Stmaria_01", {180, 720, 0}, 0.35f};
const Mooring PINTA{"Pinta_01", {-430, 470, 0}, -0.25f};
const Mooring NINA{"Nina_01", {640, 430, 0}, 0.15f};

// The flock flies inside this box (the tuning defaults' area).
const Vec3 FLOCK_CENTRE{40, 940, 240};

// The sun: the direction toward it, low over the sea for a late afternoon light.
Vec3 SunDirection();
}
