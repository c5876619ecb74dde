#include "Town.h"
#include "Layout.h"
#include "MeshBuilder.h"
#include "Noise.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>

namespace scenegen
{
namespace
{
float Smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// ---- Land ---------------------------------------------------------------------------------

// Distance outside the town plateau (0 inside).
float DistanceToTown(float x, float y)
{
    const float dx = std::max({TOWN.x0 - x, 0.0f, x - TOWN.x1});
    const float dy = std::max({TOWN.y0 - y, 0.0f, y - TOWN.y1});
    return std::sqrt(dx * dx + dy * dy);
}

// The coast of the main island: the quay's bay between two headlands.
float CoastY(float x)
{
    const float ax = std::fabs(x);
    return 650 * Smoothstep(1150, 1900, ax) - 950 * Smoothstep(2500, 3600, ax);
}

float IslandHeight(float x, float y)
{
    const float inland = CoastY(x) - y;   // > 0 on land
    float natural;
    if (inland > 0)
    {
        const float hills = Fbm(x / 900, y / 900, 17, 4);
        natural = 3 + 30 * Smoothstep(0, 260, inland) + 360 * Smoothstep(-1700, -3600, y) * hills +
                  70 * hills * Smoothstep(0, 600, inland);
    }
    else
        natural = std::max(-90.0f, 3 + inland * 0.16f);
    // The plateau of the town, with a slope of a few hundred units around it.
    const float blend = Smoothstep(0, 350, DistanceToTown(x, y));
    const float h = GROUND + (natural - GROUND) * blend;
    // In front of the quay the harbour basin is deep: the quay wall stands in the water.
    const float basin = y >= 0 ? 1 - Smoothstep(TOWN.x1, TOWN.x1 + 350, std::fabs(x)) : 0;
    return h + (std::min(h, SEA_FLOOR - 8) - h) * basin;
}

struct Heightfield
{
    int nx, ny;
    float x0, y0, cell;
    std::function<float(float, float)> height;

    Vec3 Point(int i, int j) const
    {
        const float x = x0 + i * cell, y = y0 + j * cell;
        return {x, y, height(x, y)};
    }
    Vec3 Normal(int i, int j) const
    {
        const Vec3 a = Point(i - 1, j), b = Point(i + 1, j), c = Point(i, j - 1), d = Point(i, j + 1);
        return Normalize(Cross(b - a, d - c));
    }
};

// Splits a heightfield into an above-water and a below-water object (all in the first when the
// second name is empty) and textures each
// triangle by height and slope; cells for which skip() holds are left out.
void BuildHeightfield(Scene& scene, const Heightfield& field, const std::string& above, const std::string& below,
                      float uvScale, const std::function<const char*(float z, float slope)>& material,
                      const std::function<bool(float, float)>& skip)
{
    MeshBuilder up, down;
    for (int j = 0; j < field.ny; ++j)
        for (int i = 0; i < field.nx; ++i)
        {
            const float cx = field.x0 + (i + 0.5f) * field.cell, cy = field.y0 + (j + 0.5f) * field.cell;
            if (skip && skip(cx, cy))
                continue;
            const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            Vertex v[4];
            for (int k = 0; k < 4; ++k)
            {
                v[k].position = field.Point(corners[k][0], corners[k][1]);
                v[k].normal = field.Normal(corners[k][0], corners[k][1]);
                v[k].uv0 = {v[k].position.x / uvScale, -v[k].position.y / uvScale};
            }
            const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& t : tris)
            {
                const Vertex tri[3] = {v[t[0]], v[t[1]], v[t[2]]};
                const float minZ = std::min({tri[0].position.z, tri[1].position.z, tri[2].position.z});
                const float meanZ = (tri[0].position.z + tri[1].position.z + tri[2].position.z) / 3;
                const Vec3 n = Normalize(Cross(tri[1].position - tri[0].position, tri[2].position - tri[0].position));
                const float slope = 1 - std::fabs(n.z);
                std::vector<Vertex> verts(tri, tri + 3);
                // Up-facing: keep the winding whose cross product points up.
                std::vector<uint32_t> idx = n.z > 0 ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0, 2, 1};
                (minZ < 0 && !below.empty() ? down : up).Indexed(material(meanZ, slope), verts, idx);
            }
        }
    scene.Add(MakeGeometry(above, up.Take()));
    if (!below.empty())
        scene.Add(MakeGeometry(below, down.Take()));
}

const char* IslandMaterial(float z, float slope)
{
    if (slope > 0.45f)
        return mat::ROCK;
    if (z < 9)
        return z < 1.5f ? mat::SEA_FLOOR : mat::SAND;
    return slope > 0.25f ? mat::DIRT : mat::GRASS;
}

// ---- Street life ----------------------------------------------------------------------------

// A lantern hanging from an iron arm that leaves the wall (local y = 0 plane) toward -y.
void WallLantern(MeshBuilder& b, const Vec3& at)
{
    const float arm = 0.6f * METRE;
    b.Box(mat::IRON, {at.x - 0.15f, at.y - arm, at.z}, {at.x + 0.15f, at.y, at.z + 0.25f}, METRE, 0x3F);
    const Vec3 c = at + Vec3(0, -arm, -0.15f);
    b.Box(mat::IRON, {c.x - 0.9f, c.y - 0.9f, c.z - 0.25f}, {c.x + 0.9f, c.y + 0.9f, c.z}, METRE, 0x3F);
    b.Box(mat::LANTERN, {c.x - 0.7f, c.y - 0.7f, c.z - 2.2f}, {c.x + 0.7f, c.y + 0.7f, c.z - 0.25f}, 2, 0x1F);
}

void Barrel(MeshBuilder& b, const Vec3& base, float radius, float height)
{
    // Three bands, bellied in the middle.
    const int sides = 10;
    b.Cylinder(mat::BARREL, base, base + Vec3(0, 0, height * 0.3f), radius, radius * 1.12f, sides, 0.3f);
    b.Cylinder(mat::BARREL, base + Vec3(0, 0, height * 0.3f), base + Vec3(0, 0, height * 0.7f), radius * 1.12f,
               radius * 1.12f, sides, 0.4f);
    b.Cylinder(mat::BARREL, base + Vec3(0, 0, height * 0.7f), base + Vec3(0, 0, height), radius * 1.12f, radius, sides,
               0.3f, true);
}

void Cart(MeshBuilder& b)
{
    // A two-wheeled hand cart, its bed along local x, the shafts toward +x, standing at the origin.
    const float z = 0.75f * METRE, half = 0.85f * METRE, length = 1.7f * METRE;
    b.Box(mat::TIMBER, {-length, -half, z}, {length * 0.3f, half, z + 0.8f}, 2 * METRE);
    for (float side : {-1.0f, 1.0f})
    {
        b.Box(mat::TIMBER, {-length, side * half - 0.4f, z + 0.8f}, {length * 0.3f, side * half + 0.4f, z + 3.2f}, 2 * METRE);
        // The wheel: a thick disc on the axle, and the shaft forward to the ground.
        b.Cylinder(mat::TIMBER, {-length * 0.35f, side * (half + 0.6f), z}, {-length * 0.35f, side * (half + 1.6f), z},
                   z, z, 12, 1, true);
        b.Cylinder(mat::SPAR, {length * 0.3f, side * (half - 0.6f), z + 0.4f}, {length * 1.7f, side * (half - 1.4f), 1.2f},
                   0.45f, 0.35f, 5);
    }
    b.Box(mat::TIMBER, {-length * 0.35f - 0.4f, -half - 0.6f, z - 0.4f}, {-length * 0.35f + 0.4f, half + 0.6f, z + 0.4f},
          2 * METRE);
}

void Crate(MeshBuilder& b, const Vec3& base, float size)
{
    b.Box(mat::CRATE, {base.x - size / 2, base.y - size / 2, base.z}, {base.x + size / 2, base.y + size / 2, base.z + size},
          size, 0x2F);
}

void Sack(MeshBuilder& b, const Vec3& base)
{
    b.Box(mat::SACK, {base.x - 2.6f, base.y - 1.7f, base.z}, {base.x + 2.6f, base.y + 1.7f, base.z + 2.2f}, 4, 0x2F);
    b.Box(mat::SACK, {base.x - 1.9f, base.y - 1.2f, base.z + 2.2f}, {base.x + 1.9f, base.y + 1.2f, base.z + 2.9f}, 4, 0x2F);
}

void LanternPost(MeshBuilder& b, const Vec3& base)
{
    const float height = 3.4f * METRE;
    b.Box(mat::SOCLE, base + Vec3(-1.2f, -1.2f, 0), base + Vec3(1.2f, 1.2f, 1.0f), METRE, 0x2F);
    b.Cylinder(mat::IRON, base + Vec3(0, 0, 1.0f), base + Vec3(0, 0, height), 0.45f, 0.35f, 6);
    b.Box(mat::IRON, base + Vec3(-1.1f, -1.1f, height), base + Vec3(1.1f, 1.1f, height + 0.3f), METRE, 0x3F);
    b.Box(mat::LANTERN, base + Vec3(-0.9f, -0.9f, height + 0.3f), base + Vec3(0.9f, 0.9f, height + 2.6f), 2, 0x2F);
    b.Box(mat::IRON, base + Vec3(-1.2f, -1.2f, height + 2.6f), base + Vec3(1.2f, 1.2f, height + 3.0f), METRE, 0x3F);
}

// Goods and carts standing on the quay, in the square and at street corners, each group turned
// about z at its place; the walking surface leaves their footprints out.
struct Cargo
{
    Vec3 at;
    float angle;
    int barrels, crates, sacks;
    bool cart;
};
const Cargo CARGO[] = {
    {{-530, -40, GROUND}, 0.2f, 5, 4, 0, false},      // by the Pinta
    {{190, -45, GROUND}, -0.1f, 2, 6, 4, false},      // by the Santa Maria
    {{660, -38, GROUND}, 0.4f, 6, 2, 0, false},       // by the Nina
    {{-760, -58, GROUND}, 0.0f, 0, 0, 3, true},       // a cart on the quay
    {{950, -55, GROUND}, 0.3f, 3, 3, 2, false},
    {{-375, -805, GROUND}, 0.0f, 2, 2, 2, false},     // the square, by the stalls
    {{185, -1035, GROUND}, 0.0f, 1, 3, 3, false},
    {{390, -1060, GROUND}, 0.6f, 0, 0, 2, true},      // a cart in the square
    {{-1080, -272, GROUND}, 0.0f, 3, 0, 0, false},    // street corners, against the houses
    {{720, -322, GROUND}, 0.0f, 2, 1, 0, false},
    {{-300, -673, GROUND}, 0.0f, 3, 0, 0, false},
    {{880, -1533, GROUND}, 0.0f, 2, 2, 0, false},
};
// Lantern posts along the quay's edge and at the corners of the square.
const Vec3 LANTERN_POSTS[] = {{-1000, -22, GROUND}, {-640, -22, GROUND}, {-280, -22, GROUND}, {80, -22, GROUND},
                              {440, -22, GROUND},   {800, -22, GROUND},  {-490, -745, GROUND}, {490, -745, GROUND},
                              {-490, -1095, GROUND}, {490, -1095, GROUND}};

// Builds one group at the origin (local coordinates) into b.
void BuildCargo(MeshBuilder& b, const Cargo& c)
{
    const float r = 0.45f * METRE, h = 0.95f * METRE, crate = 0.95f * METRE;
    for (int i = 0; i < c.barrels; ++i)
    {
        // A row of barrels, every third one on top of the two beside it.
        if (i % 3 == 2)
            Barrel(b, {(i - 1.5f) * 2.3f * r, 0, h}, r, h);
        else
            Barrel(b, {i * 2.3f * r, 0, 0}, r, h);
    }
    const float x0 = c.barrels > 0 ? (c.barrels + 0.5f) * 2.3f * r : 0;
    for (int i = 0; i < c.crates; ++i)
    {
        const int column = i / 2, level = i % 2;
        Crate(b, {x0 + column * crate * 1.05f + level * 0.6f, level * 0.5f, level * crate}, crate);
    }
    for (int i = 0; i < c.sacks; ++i)
        Sack(b, {-6.0f - (i % 2) * 6, -1.0f + (i / 2) * 4.5f, 0});
    if (c.cart)
        Cart(b);
}

// The footprint a group leaves out of the walking surface: its local bounds, placed, as a box.
std::vector<Rect> PropFootprints()
{
    std::vector<Rect> out;
    for (const Cargo& c : CARGO)
    {
        MeshBuilder b;
        BuildCargo(b, c);
        Rect r{1e9f, 1e9f, -1e9f, -1e9f};
        const Mat4 placement = Mat4::RotationZ(c.angle) * Mat4::Translation(c.at);
        for (const Mesh& mesh : b.Take())
            for (const Vertex& v : mesh.vertices)
            {
                const Vec3 p = placement.TransformPoint(v.position);
                r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
            }
        out.push_back({r.x0 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2});
    }
    for (const Vec3& p : LANTERN_POSTS)
        out.push_back({p.x - 3, p.y - 3, p.x + 3, p.y + 3});
    return out;
}

// A wooden railing from a to b along the ground, seen from both sides (two faces back to back).
void Railing(MeshBuilder& b, const Vec3& a, const Vec3& c)
{
    const float height = 1.1f * METRE;
    const Vec3 up{0, 0, height};
    const Vec3 side = Normalize(Cross(c - a, {0, 0, 1}));
    b.QuadMapped(mat::RAILING, a, c, c + up, a + up, side, 1.6f * METRE, height);
    b.QuadMapped(mat::RAILING, c, a, a + up, c + up, -side, 1.6f * METRE, height);
}

// Cuts the rectangles out of a set of rectangles: each cut leaves up to four pieces.
std::vector<Rect> Subtract(std::vector<Rect> areas, const std::vector<Rect>& holes)
{
    for (const Rect& h : holes)
    {
        std::vector<Rect> next;
        for (const Rect& a : areas)
        {
            if (h.x1 <= a.x0 || h.x0 >= a.x1 || h.y1 <= a.y0 || h.y0 >= a.y1)
            {
                next.push_back(a);
                continue;
            }
            const float x0 = std::max(a.x0, h.x0), x1 = std::min(a.x1, h.x1);
            if (h.y0 > a.y0)
                next.push_back({a.x0, a.y0, a.x1, h.y0});
            if (h.y1 < a.y1)
                next.push_back({a.x0, h.y1, a.x1, a.y1});
            const float y0 = std::max(a.y0, h.y0), y1 = std::min(a.y1, h.y1);
            if (x0 > a.x0)
                next.push_back({a.x0, y0, x0, y1});
            if (x1 < a.x1)
                next.push_back({x1, y0, a.x1, y1});
        }
        areas = std::move(next);
    }
    return areas;
}

// ---- Houses -------------------------------------------------------------------------------

struct HouseTargets
{
    MeshBuilder* walls;
    MeshBuilder* roofs;
    MeshBuilder* socles;
};

struct House
{
    float width, depth;
    int storeys;
    bool wooden;          // painted boards above a stucco ground floor, jettied
    int colour;           // index into the stucco or board palette
    bool gableToStreet;   // ridge at right angles to the street
    int shutters;         // 0 green, 1 red
    uint32_t seed;
};

const float STOREY = 3.1f * METRE;

// A house with its front on local y = 0 facing -y, left side at x = 0, standing on z = GROUND.
void BuildHouse(const House& h, const Mat4& placement, HouseTargets targets, bool waterfront)
{
    for (MeshBuilder* b : {targets.walls, targets.roofs, targets.socles})
        b->SetTransform(placement);
    const float plinth = 0.7f * METRE;
    const float w = h.width, d = h.depth;
    // Plinth slightly proud of the walls.
    targets.socles->Box(mat::SOCLE, {-0.6f, -0.6f, GROUND - 2}, {w + 0.6f, d + 0.6f, GROUND + plinth}, 3 * METRE, 0x0F);
    float z = GROUND + plinth;
    float jetty = 0;
    const float wallTop = GROUND + plinth + h.storeys * STOREY;
    for (int s = 0; s < h.storeys; ++s)
    {
        const bool boards = h.wooden && s > 0;
        if (boards)
            jetty += 0.45f * METRE;   // each upper storey overhangs the street a little
        const char* wall = boards ? mat::BOARDS[h.colour % 4] : mat::STUCCO[h.colour % 4];
        const float top = z + STOREY;
        const Vec3 lo{0, -jetty, z}, hi{w, d, top};
        // Front, back and sides; a jetty's underside closes the overhang.
        targets.walls->QuadMapped(wall, {lo.x, lo.y, z}, {hi.x, lo.y, z}, {hi.x, lo.y, top}, {lo.x, lo.y, top},
                                  {0, -1, 0}, 4 * METRE, 4 * METRE);
        targets.walls->QuadMapped(wall, {hi.x, hi.y, z}, {lo.x, hi.y, z}, {lo.x, hi.y, top}, {hi.x, hi.y, top},
                                  {0, 1, 0}, 4 * METRE, 4 * METRE);
        targets.walls->QuadMapped(wall, {lo.x, hi.y, z}, {lo.x, lo.y, z}, {lo.x, lo.y, top}, {lo.x, hi.y, top},
                                  {-1, 0, 0}, 4 * METRE, 4 * METRE);
        targets.walls->QuadMapped(wall, {hi.x, lo.y, z}, {hi.x, hi.y, z}, {hi.x, hi.y, top}, {hi.x, lo.y, top},
                                  {1, 0, 0}, 4 * METRE, 4 * METRE);
        if (jetty > 0)
        {
            const Vec3 q[4] = {{0, -jetty, z}, {w, -jetty, z}, {w, -jetty + 0.45f * METRE, z}, {0, -jetty + 0.45f * METRE, z}};
            const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 0.1f}, {0, 0.1f}};
            targets.walls->Quad(mat::TIMBER, q, uv, {0, 0, -1});
            // The beam that carries the jetty.
            targets.walls->Box(mat::TIMBER, {-0.2f, -jetty - 0.3f, z - 0.35f * METRE}, {w + 0.2f, -jetty + 1.0f, z + 0.1f},
                               2 * METRE, 0x3F);
        }
        // Windows on the front and back; the ground floor has a door in front.
        const int count = std::max(1, int(w / (2.6f * METRE)));
        const float ww = 1.05f * METRE, wh = 1.45f * METRE;
        for (int k = 0; k < count; ++k)
        {
            const float cx = w * (k + 0.5f) / count;
            const bool door = s == 0 && k == count / 2;
            const uint32_t r = Hash(h.seed * 31 + s * 7 + k);
            const bool lit = (r % 100) < 22;
            const char* window = lit ? mat::WINDOWS[2] : mat::WINDOWS[h.shutters];
            const float off = 0.25f;
            if (door)
            {
                const float dw = 1.2f * METRE, dh = 2.3f * METRE;
                targets.walls->QuadMapped(mat::DOOR, {cx - dw / 2, -jetty - off, z}, {cx + dw / 2, -jetty - off, z},
                                          {cx + dw / 2, -jetty - off, z + dh}, {cx - dw / 2, -jetty - off, z + dh},
                                          {0, -1, 0}, dw, dh);
                // Every third house has a lantern on an iron bracket beside its door.
                if (h.seed % 3 == 0)
                    WallLantern(*targets.walls, {cx + dw / 2 + 0.6f * METRE, -jetty, z + dh + 0.5f * METRE});
            }
            else
            {
                const float wz = z + (s == 0 ? 1.0f : 0.85f) * METRE;
                targets.walls->QuadMapped(window, {cx - ww, -jetty - off, wz}, {cx + ww, -jetty - off, wz},
                                          {cx + ww, -jetty - off, wz + wh}, {cx - ww, -jetty - off, wz + wh},
                                          {0, -1, 0}, 2 * ww, wh);
            }
            if (!waterfront || s > 0)
            {
                const float wz = z + 0.85f * METRE;
                const char* back = (r >> 8) % 100 < 15 ? mat::WINDOWS[2] : mat::WINDOWS[h.shutters];
                targets.walls->QuadMapped(back, {w - cx + ww, d + off, wz}, {w - cx - ww, d + off, wz},
                                          {w - cx - ww, d + off, wz + wh}, {w - cx + ww, d + off, wz + wh},
                                          {0, 1, 0}, 2 * ww, wh);
            }
        }
        z = top;
    }
    // Roof: a steep slate gable, its ridge along the street or at right angles to it.
    const float overhang = 0.5f * METRE;
    const float pitch = 1.05f;   // rise over run, about 46 degrees
    const float y0 = -jetty - overhang, y1 = d + overhang, x0 = -overhang * 0.5f, x1 = w + overhang * 0.5f;
    const char* gableWall = h.wooden ? mat::BOARDS[h.colour % 4] : mat::STUCCO[h.colour % 4];
    if (!h.gableToStreet)
    {
        const float ym = (y0 + y1) / 2, rise = (ym - y0) * pitch;
        const float zr = wallTop + rise;
        const Vec3 front[4] = {{x0, y0, wallTop - overhang * pitch}, {x1, y0, wallTop - overhang * pitch}, {x1, ym, zr}, {x0, ym, zr}};
        const Vec3 back[4] = {{x1, y1, wallTop - overhang * pitch}, {x0, y1, wallTop - overhang * pitch}, {x0, ym, zr}, {x1, ym, zr}};
        const float slopeLen = Length(front[2] - front[1]) / (4 * METRE), len = (x1 - x0) / (4 * METRE);
        const Vec2 uv[4] = {{0, slopeLen}, {len, slopeLen}, {len, 0}, {0, 0}};
        targets.roofs->Quad(mat::SLATE, front, uv, {0, -1, 1});
        targets.roofs->Quad(mat::SLATE, back, uv, {0, 1, 1});
        // Gable ends.
        for (int side = 0; side < 2; ++side)
        {
            const float x = side ? w : 0;
            const Vec3 t[3] = {{x, -jetty, wallTop}, {x, d, wallTop}, {x, (d - jetty) / 2, wallTop + ((d + jetty) / 2) * pitch}};
            const Vec2 tuv[3] = {{0, 1}, {1, 1}, {0.5f, 0}};
            targets.walls->Triangle(gableWall, t, tuv, {side ? 1.0f : -1.0f, 0, 0});
        }
        // A chimney on the ridge.
        const float cx = w * (0.25f + 0.5f * Random01(int(h.seed), 3, 9));
        targets.walls->Box(mat::SOCLE, {cx - 0.5f * METRE, ym - 0.5f * METRE, zr - 2.5f * METRE},
                           {cx + 0.5f * METRE, ym + 0.5f * METRE, zr + 1.1f * METRE}, 1.5f * METRE, 0x2F);
    }
    else
    {
        const float xm = (x0 + x1) / 2, rise = (xm - x0) * pitch;
        const float zr = wallTop + rise;
        const Vec3 left[4] = {{x0, y1, wallTop - overhang * pitch}, {x0, y0, wallTop - overhang * pitch}, {xm, y0, zr}, {xm, y1, zr}};
        const Vec3 right[4] = {{x1, y0, wallTop - overhang * pitch}, {x1, y1, wallTop - overhang * pitch}, {xm, y1, zr}, {xm, y0, zr}};
        const float slopeLen = Length(left[2] - left[1]) / (4 * METRE), len = (y1 - y0) / (4 * METRE);
        const Vec2 uv[4] = {{0, slopeLen}, {len, slopeLen}, {len, 0}, {0, 0}};
        targets.roofs->Quad(mat::SLATE, left, uv, {-1, 0, 1});
        targets.roofs->Quad(mat::SLATE, right, uv, {1, 0, 1});
        // The stepped-gable front of a merchant's house: a triangle with a small window.
        for (int side = 0; side < 2; ++side)
        {
            const float y = side ? d : -jetty;
            const Vec3 t[3] = {{0, y, wallTop}, {w, y, wallTop}, {w / 2, y, wallTop + (w / 2) * pitch}};
            const Vec2 tuv[3] = {{0, 1}, {1, 1}, {0.5f, 0}};
            targets.walls->Triangle(gableWall, t, tuv, {0, side ? 1.0f : -1.0f, 0});
        }
        const float wz = wallTop + 0.6f * METRE;
        targets.walls->QuadMapped(mat::WINDOWS[h.shutters], {w / 2 - 0.8f * METRE, -jetty - 0.25f, wz},
                                  {w / 2 + 0.8f * METRE, -jetty - 0.25f, wz}, {w / 2 + 0.8f * METRE, -jetty - 0.25f, wz + 1.2f * METRE},
                                  {w / 2 - 0.8f * METRE, -jetty - 0.25f, wz + 1.2f * METRE}, {0, -1, 0}, 1.6f * METRE, 1.2f * METRE);
    }
}

// Lines a block edge with a terrace of houses. `start` is the left end of the row as seen from
// the street, `along` the unit direction along the row, the houses face -normal (the street).
void BuildTerrace(const Vec3& start, const Vec3& along, float length, float depth, uint32_t seed,
                  HouseTargets targets, bool waterfront, float woodShare, int* woodenCount,
                  std::vector<std::pair<Mat4, House>>* houses)
{
    float pos = 0;
    int n = 0;
    while (length - pos > 4 * METRE)
    {
        const uint32_t r = Hash(seed * 131 + uint32_t(n));
        float width = (5.5f + (r % 100) / 100.0f * 3.5f) * METRE;
        if (length - pos - width < 5 * METRE)
            width = length - pos;
        House h;
        h.width = width;
        h.depth = depth * (0.85f + ((r >> 8) % 16) / 100.0f);
        h.storeys = 2 + int((r >> 12) % 3);
        h.wooden = ((r >> 16) % 100) < woodShare * 100;
        h.colour = int((r >> 20) % 4);
        h.gableToStreet = ((r >> 24) % 100) < 40;
        h.shutters = int((r >> 28) & 1);
        h.seed = r;
        if (h.wooden && woodenCount)
            ++*woodenCount;
        const Vec3 side = Vec3(-along.y, along.x, 0);   // into the block (away from the street)
        const Vec3 origin = start + along * pos;
        const Mat4 placement = Mat4::Frame(along, side, {0, 0, 1}, origin);
        if (houses)
            houses->push_back({placement, h});
        else
            BuildHouse(h, placement, targets, waterfront);
        pos += width;
        ++n;
    }
}

// ---- Helpers for flat pieces ---------------------------------------------------------------

void FlatRect(MeshBuilder& b, const char* material, const Rect& r, float z, float uvScale)
{
    b.QuadMapped(material, {r.x0, r.y0, z}, {r.x1, r.y0, z}, {r.x1, r.y1, z}, {r.x0, r.y1, z}, {0, 0, 1}, uvScale, uvScale,
                 {r.x0 / uvScale, r.y0 / uvScale});
}

// A flag of grid cells hanging from a pole along local +x, waving in frames 40 ms apart.
Object WavingFlag(const std::string& name, const char* material, const Mat4& placement, float length, float height,
                  int frames, float phase)
{
    Object flag;
    flag.name = name;
    flag.matrixFrames.push_back({0, placement});
    const int cx = 12, cz = 6;
    for (int f = 0; f < frames; ++f)
    {
        const float t = float(f) / frames;
        std::vector<Vertex> verts;
        auto offset = [&](float x, float z) {
            const float u = x / length;
            return u * (0.18f * length) * std::sin(2 * PI * (u * 1.3f - t) + phase) +
                   u * 0.05f * length * std::sin(2 * PI * (z / height + 2 * t));
        };
        for (int j = 0; j <= cz; ++j)
            for (int i = 0; i <= cx; ++i)
            {
                const float x = length * i / cx, z = -height * j / cz;
                Vertex v;
                v.position = {x * (1 - 0.05f * std::fabs(offset(x, z)) / length), offset(x, z), z - 0.04f * x};
                v.uv0 = {float(i) / cx, float(j) / cz};
                verts.push_back(v);
            }
        std::vector<uint16_t> idx;
        for (int j = 0; j < cz; ++j)
            for (int i = 0; i < cx; ++i)
            {
                const uint16_t a = uint16_t(j * (cx + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + cx + 1), d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, b, d, a, d, c});
            }
        // Normals from the waving surface.
        for (Vertex& v : verts)
            v.normal = {};
        for (size_t k = 0; k < idx.size(); k += 3)
        {
            Vertex& a = verts[idx[k]];
            Vertex& b = verts[idx[k + 1]];
            Vertex& c = verts[idx[k + 2]];
            const Vec3 n = Cross(b.position - a.position, c.position - a.position);
            a.normal += n; b.normal += n; c.normal += n;
        }
        for (Vertex& v : verts)
            v.normal = Normalize(v.normal);
        Mesh mesh;
        mesh.material = material;
        mesh.vertices = std::move(verts);
        mesh.indices = std::move(idx);
        flag.meshFrames.push_back({f * 40, {std::move(mesh)}});
    }
    return flag;
}
}

void BuildLand(Scene& scene)
{
    // The main island round the town; the plateau itself is the town floor.
    Heightfield island{72, 54, -3600, -3800, 100, IslandHeight};
    BuildHeightfield(scene, island, "Main_Island01", "Main_Island02", 12 * METRE, IslandMaterial,
                     [](float x, float y) { return TOWN.Contains(x, y); });

    // The opposite shore across the strait, and the hills beyond it, hazy in the fog.
    auto nearShore = [](float x, float y) {
        const float coast = 3400 + 500 * std::sin(x / 1700) + 300 * Fbm(x / 1200, 1, 5, 3);
        const float inland = y - coast;
        if (inland < 0)
            return std::max(-120.0f, inland * 0.12f + 2);
        return 2 + 40 * Smoothstep(0, 200, inland) + 520 * Fbm(x / 1500, y / 1500, 6, 4) * Smoothstep(0, 1500, inland);
    };
    Heightfield nearField{56, 14, -9000, 2800, 320, nearShore};
    BuildHeightfield(scene, nearField, "Continent_near01", "Continent_near02", 30 * METRE,
                     [](float z, float slope) { return z < 8 ? mat::SAND : (slope > 0.4f ? mat::ROCK : mat::GRASS); },
                     nullptr);
    auto farShore = [](float x, float y) {
        const float coast = 7000 + 600 * std::sin(x / 2500 + 1);
        const float inland = y - coast;
        if (inland < 0)
            return std::max(-150.0f, inland * 0.1f + 2);
        return 2 + 1500 * Fbm(x / 3000, y / 3000, 8, 4) * Smoothstep(0, 3000, inland);
    };
    Heightfield farField{40, 10, -16000, 6400, 800, farShore};
    BuildHeightfield(scene, farField, "Continent_far01", "Continent_far02", 80 * METRE,
                     [](float, float) { return mat::FAR_LAND; }, nullptr);
}

void BuildTown(Scene& scene)
{
    // Floor: quay, streets, square and the ground under the blocks.
    MeshBuilder floor;
    FlatRect(floor, mat::QUAY, QUAY, GROUND, 6 * METRE);
    FlatRect(floor, mat::SQUARE, SQUARE, GROUND, 5 * METRE);
    for (const Rect& r : StreetRects())
        FlatRect(floor, mat::COBBLES, r, GROUND, 4 * METRE);
    for (const Rect& r : BlockRects())
        FlatRect(floor, mat::YARD, r, GROUND, 8 * METRE);
    scene.Add(MakeGeometry("Town_ground01", floor.Take()));

    // Quay walls: the face above the water and the face below it, a mole to the east.
    MeshBuilder above, below, mole;
    above.QuadMapped(mat::QUAY_WALL, {TOWN.x1, 0, 0}, {TOWN.x0, 0, 0}, {TOWN.x0, 0, GROUND}, {TOWN.x1, 0, GROUND}, {0, 1, 0},
                     8 * METRE, 8 * METRE * 15 / GROUND);
    below.QuadMapped(mat::QUAY_WALL, {TOWN.x1, 0, SEA_FLOOR}, {TOWN.x0, 0, SEA_FLOOR}, {TOWN.x0, 0, 0}, {TOWN.x1, 0, 0},
                     {0, 1, 0}, 8 * METRE, 8 * METRE);
    // Coping stones along the edge.
    above.Box(mat::SOCLE, {TOWN.x0, -6, GROUND}, {TOWN.x1, 2, GROUND + 1.5f}, 2 * METRE, 0x2C);
    scene.Add(MakeGeometry("Wall_brick01", above.Take()));
    scene.Add(MakeGeometry("Wall_brick05", below.Take()));
    // The mole: a stone pier from the east end of the quay into the harbour.
    const Rect moleRect{1040, 0, 1110, 900};
    mole.Box(mat::QUAY_WALL, {moleRect.x0, moleRect.y0, 0}, {moleRect.x1, moleRect.y1, GROUND - 3}, 8 * METRE, 0x0F | 0x08);
    mole.Box(mat::SOCLE, {moleRect.x0 - 2, moleRect.y0, GROUND - 3}, {moleRect.x1 + 2, moleRect.y1 + 2, GROUND - 1.5f}, 2 * METRE, 0x2F);
    FlatRect(mole, mat::QUAY, {moleRect.x0, moleRect.y0, moleRect.x1, moleRect.y1}, GROUND - 1.5f, 6 * METRE);
    Railing(mole, {moleRect.x0 + 0.5f, moleRect.y0 + 10, GROUND - 1.5f}, {moleRect.x0 + 0.5f, moleRect.y1, GROUND - 1.5f});
    Railing(mole, {moleRect.x1 - 0.5f, moleRect.y1, GROUND - 1.5f}, {moleRect.x1 - 0.5f, moleRect.y0 + 10, GROUND - 1.5f});
    scene.Add(MakeGeometry("Wall_brick04", mole.Take()));
    MeshBuilder moleFoot;
    moleFoot.Box(mat::QUAY_WALL, {moleRect.x0 - 6, moleRect.y0, SEA_FLOOR}, {moleRect.x1 + 6, moleRect.y1 + 6, 0}, 8 * METRE, 0x0F);
    scene.Add(MakeGeometry("Wall_brick02", moleFoot.Take()));

    // A timber jetty by the second ship: its piles and planking, split at the water.
    MeshBuilder jettyAbove, jettyBelow;
    const Rect jetty{-1000, 0, -960, 320};
    for (float y = 30; y <= jetty.y1; y += 58)
        for (float x : {jetty.x0 + 3, jetty.x1 - 3})
        {
            jettyAbove.Cylinder(mat::TIMBER, {x, y, 0}, {x, y, GROUND - 1}, 2.2f, 2.0f, 6);
            jettyBelow.Cylinder(mat::TIMBER, {x, y, SEA_FLOOR}, {x, y, 0}, 2.4f, 2.2f, 6);
        }
    jettyAbove.Box(mat::DECK, {jetty.x0, jetty.y0, GROUND - 3}, {jetty.x1, jetty.y1, GROUND - 1}, 4 * METRE);
    Railing(jettyAbove, {jetty.x0 + 0.5f, jetty.y0 + 20, GROUND - 1}, {jetty.x0 + 0.5f, jetty.y1, GROUND - 1});
    Railing(jettyAbove, {jetty.x1 - 0.5f, jetty.y1, GROUND - 1}, {jetty.x1 - 0.5f, jetty.y0 + 20, GROUND - 1});
    scene.Add(MakeGeometry("Ship02Wall_brick05", jettyAbove.Take()));
    scene.Add(MakeGeometry("Ship02Wall_brick04", jettyBelow.Take()));

    // Mooring posts in the water along the quay.
    MeshBuilder posts;
    for (float x = -820; x <= 900; x += 190)
    {
        posts.Cylinder(mat::TIMBER, {x, 60, SEA_FLOOR}, {x, 60, GROUND + 6}, 2.6f, 2.2f, 7, 6, true);
    }
    scene.Add(MakeGeometry("Post01", posts.Take()));
    // Bollards on the quay.
    MeshBuilder bollards;
    for (float x = -1050; x <= 1050; x += 150)
        bollards.Cylinder(mat::IRON, {x, -12, GROUND}, {x, -12, GROUND + 5}, 2.2f, 1.8f, 8, 1, true);
    scene.Add(MakeGeometry("Bollards01", bollards.Take()));

    // Houses: the waterfront row in its own objects (the water reflects them), the rest per block.
    std::vector<Rect> blocks = BlockRects();
    int blockIndex = 0, stuccoName = 4, woodName = 2, roofName = 3, socleName = 4;
    std::vector<std::pair<Mat4, House>> waterfront;
    for (const Rect& block : blocks)
    {
        ++blockIndex;
        if (IsWaterfrontBlock(block))
        {
            // Facing the quay (north): the row runs from east to west as seen from the water.
            BuildTerrace({block.x1, block.y1, 0}, {-1, 0, 0}, block.Width(), block.Depth() - 4, 900 + blockIndex, {},
                         true, 0.35f, nullptr, &waterfront);
            continue;
        }
        MeshBuilder stucco, wood, roofs, socles;
        MeshBuilder mixed;   // all walls of the block; split by material kind below
        HouseTargets t{&mixed, &roofs, &socles};
        const float depth = std::min(11.0f * METRE, block.Depth() / 2 - 4);
        const uint32_t seed = 1000 + uint32_t(blockIndex) * 17;
        // North edge faces +y, south edge faces -y, then east and west between them.
        BuildTerrace({block.x1, block.y1, 0}, {-1, 0, 0}, block.Width(), depth, seed, t, false, 0.3f, nullptr, nullptr);
        BuildTerrace({block.x0, block.y0, 0}, {1, 0, 0}, block.Width(), depth, seed + 1, t, false, 0.3f, nullptr, nullptr);
        const float inner = block.Depth() - 2 * depth;
        if (inner > 6 * METRE)
        {
            BuildTerrace({block.x0, block.y1 - depth, 0}, {0, -1, 0}, inner, std::min(depth, block.Width() / 2 - 4),
                         seed + 2, t, false, 0.3f, nullptr, nullptr);
            BuildTerrace({block.x1, block.y0 + depth, 0}, {0, 1, 0}, inner, std::min(depth, block.Width() / 2 - 4),
                         seed + 3, t, false, 0.3f, nullptr, nullptr);
        }
        // One object per block for stucco and for wood walls, keeping the objects small for culling.
        std::vector<Mesh> meshes = mixed.Take(), stuccoMeshes, woodMeshes;
        for (Mesh& m : meshes)
            (std::find(std::begin(mat::BOARDS), std::end(mat::BOARDS), m.material) != std::end(mat::BOARDS)
                 ? woodMeshes
                 : stuccoMeshes)
                .push_back(std::move(m));
        auto twoDigits = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
        scene.Add(MakeGeometry("Buildings_stucco" + twoDigits(stuccoName++), std::move(stuccoMeshes)));
        if (!woodMeshes.empty())
            scene.Add(MakeGeometry("Buildings_wood_painted" + twoDigits(woodName++), std::move(woodMeshes)));
        scene.Add(MakeGeometry("Roof_slate" + twoDigits(roofName++), roofs.Take()));
        scene.Add(MakeGeometry("Socle" + twoDigits(socleName++), socles.Take()));
    }
    // The waterfront: west stucco houses, east stucco houses, the painted-wood ones, their roofs.
    MeshBuilder west, east, wood, roofs, socles, dummy;
    for (const auto& [placement, house] : waterfront)
    {
        const bool isEast = placement.Row(3).x > 0;
        MeshBuilder* walls = house.wooden ? &wood : (isEast ? &east : &west);
        BuildHouse(house, placement, {walls, &roofs, &socles}, true);
    }
    scene.Add(MakeGeometry("Buildings_stucco02", west.Take()));
    scene.Add(MakeGeometry("Buildings_stucco03", east.Take()));
    scene.Add(MakeGeometry("Buildings_wood_painted01", wood.Take()));
    scene.Add(MakeGeometry("Roof_slate02", roofs.Take()));
    scene.Add(MakeGeometry("Socle03", socles.Take()));

    // The harbour tower on its plinth in the water, with two flags.
    MeshBuilder plinth, tower, towerRoof;
    plinth.Box(mat::SOCLE, {TOWER.x0 - 10, TOWER.y0 - 10, SEA_FLOOR}, {TOWER.x1 + 10, TOWER.y1 + 10, GROUND}, 3 * METRE, 0x2F);
    scene.Add(MakeGeometry("Socle02", plinth.Take()));
    tower.Box(mat::TOWER, {TOWER.x0, TOWER.y0, GROUND}, {TOWER.x1, TOWER.y1, TOWER_TOP}, 6 * METRE, 0x0F);
    // A corbelled parapet with merlons.
    tower.Box(mat::TOWER, {TOWER.x0 - 4, TOWER.y0 - 4, TOWER_TOP - 4}, {TOWER.x1 + 4, TOWER.y1 + 4, TOWER_TOP + 10}, 6 * METRE, 0x3F);
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 4; ++k)
        {
            const float t = (k + 0.5f) / 4;
            const float x = side < 2 ? TOWER.x0 - 4 + (TOWER.Width() + 8) * t : (side == 2 ? TOWER.x0 - 4 : TOWER.x1 + 4);
            const float y = side < 2 ? (side == 0 ? TOWER.y0 - 4 : TOWER.y1 + 4) : TOWER.y0 - 4 + (TOWER.Depth() + 8) * t;
            tower.Box(mat::TOWER, {x - 4, y - 4, TOWER_TOP + 10}, {x + 4, y + 4, TOWER_TOP + 19}, 3 * METRE, 0x2F);
        }
    // Arrow slits and the door toward the quay.
    for (int level = 0; level < 4; ++level)
    {
        const float z = GROUND + 45 + level * 45;
        tower.QuadMapped(mat::WINDOWS[1], {TOWER.x1 + 0.3f, TOWER.y0 + 30, z}, {TOWER.x1 + 0.3f, TOWER.y0 + 40, z},
                         {TOWER.x1 + 0.3f, TOWER.y0 + 40, z + 16}, {TOWER.x1 + 0.3f, TOWER.y0 + 30, z + 16}, {1, 0, 0}, 10, 16);
        tower.QuadMapped(mat::WINDOWS[1], {TOWER.x0 + 40, TOWER.y1 + 0.3f, z}, {TOWER.x0 + 30, TOWER.y1 + 0.3f, z},
                         {TOWER.x0 + 30, TOWER.y1 + 0.3f, z + 16}, {TOWER.x0 + 40, TOWER.y1 + 0.3f, z + 16}, {0, 1, 0}, 10, 16);
    }
    tower.QuadMapped(mat::DOOR, {TOWER.x1 + 0.3f, TOWER.y0 + 22, GROUND}, {TOWER.x1 + 0.3f, TOWER.y0 + 48, GROUND},
                     {TOWER.x1 + 0.3f, TOWER.y0 + 48, GROUND + 24}, {TOWER.x1 + 0.3f, TOWER.y0 + 22, GROUND + 24}, {1, 0, 0}, 26, 24);
    // A slender slate spire inside the parapet and the flag poles.
    const Vec3 apex = {(TOWER.x0 + TOWER.x1) / 2, (TOWER.y0 + TOWER.y1) / 2, TOWER_TOP + 80};
    const Vec3 base[4] = {{TOWER.x0 + 4, TOWER.y0 + 4, TOWER_TOP + 6}, {TOWER.x1 - 4, TOWER.y0 + 4, TOWER_TOP + 6},
                          {TOWER.x1 - 4, TOWER.y1 - 4, TOWER_TOP + 6}, {TOWER.x0 + 4, TOWER.y1 - 4, TOWER_TOP + 6}};
    for (int i = 0; i < 4; ++i)
    {
        const Vec3 t[3] = {base[i], base[(i + 1) % 4], apex};
        const Vec2 uv[3] = {{0, 4}, {3, 4}, {1.5f, 0}};
        const Vec3 out = Normalize((base[i] + base[(i + 1) % 4]) * 0.5f - Vec3(apex.x, apex.y, base[i].z));
        towerRoof.Triangle(mat::SLATE, t, uv, out + Vec3(0, 0, 0.5f));
    }
    towerRoof.Cylinder(mat::IRON, apex - Vec3(0, 0, 4), apex + Vec3(0, 0, 50), 0.9f, 0.7f, 6);
    const Vec3 pole2 = {TOWER.x1 + 2, TOWER.y1 + 2, TOWER_TOP + 19};
    towerRoof.Cylinder(mat::SPAR, pole2, pole2 + Vec3(0, 0, 55), 1.0f, 0.8f, 6);
    scene.Add(MakeGeometry("Tower01", tower.Take()));
    scene.Add(MakeGeometry("Roof_slate01", towerRoof.Take()));
    // Flags: 68 frames 40 ms apart, hanging toward +x/+y in the breeze from the sea.
    const Mat4 flag1 = Mat4::Frame(Normalize(Vec3(0.3f, 1, 0)), Normalize(Vec3(-1, 0.3f, 0)), {0, 0, 1}, apex + Vec3(0, 0, 49));
    scene.Add(WavingFlag("Tower_flag01", mat::FLAGS[0], flag1, 34, 22, 68, 0));
    const Mat4 flag2 = Mat4::Frame(Normalize(Vec3(0.3f, 1, 0)), Normalize(Vec3(-1, 0.3f, 0)), {0, 0, 1}, pole2 + Vec3(0, 0, 54));
    scene.Add(WavingFlag("Tower_flag02", mat::FLAGS[1], flag2, 26, 16, 68, 1.7f));

    // The market square: a well with a cross, stalls with awnings, braziers.
    MeshBuilder market;
    const Vec3 c = SQUARE.Centre();
    market.Cylinder(mat::SOCLE, c, c + Vec3(0, 0, 7), 16, 16, 14, 1, true);
    market.Box(mat::SOCLE, c + Vec3(-2, -2, 7), c + Vec3(2, 2, 55), 2 * METRE);
    market.Box(mat::SOCLE, c + Vec3(-10, -2, 42), c + Vec3(10, 2, 46), 2 * METRE);
    for (int k = 0; k < 6; ++k)
    {
        const float x = SQUARE.x0 + 90 + k * 140, y = k % 2 ? SQUARE.y0 + 70 : SQUARE.y1 - 70;
        const float w = 40, dd = 24, h = 20;
        for (float px : {x - w / 2, x + w / 2})
            for (float py : {y - dd / 2, y + dd / 2})
                market.Cylinder(mat::SPAR, {px, py, GROUND}, {px, py, GROUND + h + 4}, 0.9f, 0.8f, 5);
        market.Box(mat::DECK, {x - w / 2, y - dd / 2, GROUND + 6}, {x + w / 2, y + dd / 2, GROUND + 8}, 2 * METRE);
        const Vec3 a[4] = {{x - w / 2 - 3, y - dd / 2 - 4, GROUND + h}, {x + w / 2 + 3, y - dd / 2 - 4, GROUND + h},
                           {x + w / 2 + 3, y, GROUND + h + 8}, {x - w / 2 - 3, y, GROUND + h + 8}};
        const Vec3 b[4] = {{x + w / 2 + 3, y + dd / 2 + 4, GROUND + h}, {x - w / 2 - 3, y + dd / 2 + 4, GROUND + h},
                           {x - w / 2 - 3, y, GROUND + h + 8}, {x + w / 2 + 3, y, GROUND + h + 8}};
        const Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        market.Quad(mat::CLOTH, a, uv, {0, -1, 1});
        market.Quad(mat::CLOTH, b, uv, {0, 1, 1});
    }
    scene.Add(MakeGeometry("Market01", market.Take()));

    // Fires: braziers on iron posts, each flame an axial billboard facing +y.
    const Vec3 fires[] = {{-300, -40, GROUND}, {420, -40, GROUND}, {c.x + 60, c.y + 40, GROUND}, {TOWER.x1 + 14, TOWER.y0 - 8, GROUND}};
    MeshBuilder braziers;
    int fireIndex = 0;
    for (const Vec3& p : fires)
    {
        braziers.Cylinder(mat::IRON, p, p + Vec3(0, 0, 11), 1.0f, 0.8f, 6);
        braziers.Cylinder(mat::IRON, p + Vec3(0, 0, 11), p + Vec3(0, 0, 15), 2.0f, 4.0f, 8);
        MeshBuilder flame;
        const Vec3 q[4] = {{-6, 0, 0}, {6, 0, 0}, {6, 0, 16}, {-6, 0, 16}};
        const Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        flame.Quad(mat::FIRE, q, uv, {0, 1, 0});
        const std::string name = "bb_Fire0" + std::to_string(++fireIndex);
        scene.Add(MakeGeometry(name, flame.Take(), Mat4::Translation(p + Vec3(0, 0, 13))));
    }
    scene.Add(MakeGeometry("Braziers01", braziers.Take()));

    // Street life: the quay's goods, the square's, the street corners', each area an object of its
    // own for the culling; the lantern posts with the quay's.
    const std::pair<Rect, const char*> areas[] = {{QUAY, "Props01"}, {SQUARE, "Props02"}, {TOWN, "Props03"}};
    std::vector<bool> cargoDone(std::size(CARGO), false), postDone(std::size(LANTERN_POSTS), false);
    for (const auto& [area, name] : areas)
    {
        MeshBuilder props;
        for (size_t i = 0; i < std::size(CARGO); ++i)
            if (!cargoDone[i] && area.Contains(CARGO[i].at.x, CARGO[i].at.y))
            {
                cargoDone[i] = true;
                props.SetTransform(Mat4::RotationZ(CARGO[i].angle) * Mat4::Translation(CARGO[i].at));
                BuildCargo(props, CARGO[i]);
            }
        props.SetTransform(Mat4());
        for (size_t i = 0; i < std::size(LANTERN_POSTS); ++i)
            if (!postDone[i] && area.Contains(LANTERN_POSTS[i].x, LANTERN_POSTS[i].y))
            {
                postDone[i] = true;
                LanternPost(props, LANTERN_POSTS[i]);
            }
        scene.Add(MakeGeometry(name, props.Take()));
    }
}

void BuildSea(Scene& scene)
{
    // The sea: one flat grid with normals and one uv set, finer near the harbour.
    {
        Mesh mesh;
        mesh.material = mat::WATER;
        std::vector<float> xs, ys;
        for (float x = -14000; x <= 14000; x += (std::fabs(x) < 2500 ? 250 : 1000))
            xs.push_back(x);
        for (float y = -1200; y <= 14000; y += (y < 2500 ? 250 : 1000))
            ys.push_back(y);
        for (float y : ys)
            for (float x : xs)
            {
                Vertex v;
                v.position = {x, y, 0};
                v.normal = {0, 0, 1};
                v.uv0 = {x / (30 * METRE), -y / (30 * METRE)};
                mesh.vertices.push_back(v);
            }
        const size_t nx = xs.size();
        for (size_t j = 0; j + 1 < ys.size(); ++j)
            for (size_t i = 0; i + 1 < nx; ++i)
            {
                const uint16_t a = uint16_t(j * nx + i), b = uint16_t(a + 1), c = uint16_t(a + nx), d = uint16_t(c + 1);
                // Up-facing winding: cross(b - a, d - a) points +z.
                mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
            }
        scene.Add(MakeGeometry("Ocean01", {std::move(mesh)}));
    }
    // Sea floors: the basin before the quay (left out by the simplest water) and the wide floor.
    Heightfield basin{40, 18, -2000, 0, 100, [](float x, float y) {
                          return SEA_FLOOR - 10 * Fbm(x / 300, y / 300, 41, 3) - std::max(0.0f, y - 900) * 0.03f;
                      }};
    BuildHeightfield(scene, basin, "Bottom03", "", 12 * METRE, [](float, float) { return mat::SEA_FLOOR; }, nullptr);
    Heightfield wide{28, 16, -14000, -1200, 1000, [](float x, float y) { return -140 - 60 * Fbm(x / 3000, y / 3000, 43, 3); }};
    BuildHeightfield(scene, wide, "Bottom02", "", 60 * METRE, [](float, float) { return mat::SEA_FLOOR; },
                     [](float x, float y) { return x > -2000 && x < 2000 && y > 0 && y < 1800; });
}

void BuildGull(Scene& scene)
{
    // The flock's template: modelled 100 times its flying size (the flock draws it at 0.01), +x
    // to its right, +y forward, +z up; 31 mesh frames over one wing beat of a second.
    const float scale = 100 * METRE;
    Object gull;
    gull.name = "Seagull01";
    gull.matrixFrames.push_back({0, Mat4::Translation(FLOCK_CENTRE)});
    const int frames = 31;
    for (int f = 0; f < frames; ++f)
    {
        const float beat = std::sin(2 * PI * f / (frames - 1));
        const float inner = 0.35f * beat, outer = 0.6f * beat;   // wing angles, radians
        MeshBuilder b;
        // Body: a slim double pyramid, the tail a flat fan behind it.
        const Vec3 nose{0, 0.24f * scale, 0}, tail{0, -0.2f * scale, 0.01f * scale};
        const Vec3 ring[4] = {{0.05f * scale, 0, 0}, {0, 0, 0.05f * scale}, {-0.05f * scale, 0, 0}, {0, 0, -0.04f * scale}};
        for (int i = 0; i < 4; ++i)
        {
            const Vec3 a = ring[i], c = ring[(i + 1) % 4];
            const Vec3 mid = (a + c) * 0.5f;
            const Vec3 t1[3] = {nose, a, c};
            const Vec3 t2[3] = {tail, c, a};
            const Vec2 uv[3] = {{0.25f, 0.9f}, {0.1f, 0.5f}, {0.4f, 0.5f}};
            b.Triangle(mat::GULL, t1, uv, mid + Vec3(0, 0.05f * scale, 0));
            b.Triangle(mat::GULL, t2, uv, mid - Vec3(0, 0.05f * scale, 0));
        }
        const Vec3 fan[4] = {{-0.06f * scale, -0.18f * scale, 0.01f * scale}, {0.06f * scale, -0.18f * scale, 0.01f * scale},
                             {0.08f * scale, -0.3f * scale, 0}, {-0.08f * scale, -0.3f * scale, 0}};
        const Vec2 fuv[4] = {{0.1f, 0.2f}, {0.4f, 0.2f}, {0.4f, 0.0f}, {0.1f, 0.0f}};
        b.Quad(mat::GULL, fan, fuv, {0, 0, 1});
        // Wings: an inner and an outer panel per side, hinged at the shoulder and the wrist.
        for (int side = -1; side <= 1; side += 2)
        {
            const float sx = float(side);
            const Vec3 shoulderF{0.04f * sx * scale, 0.07f * scale, 0.02f * scale}, shoulderB{0.04f * sx * scale, -0.07f * scale, 0.02f * scale};
            const Vec3 reach{sx * std::cos(inner), 0, std::sin(inner)};
            const Vec3 wristF = shoulderF + reach * (0.28f * scale), wristB = shoulderB + reach * (0.28f * scale) + Vec3(0, 0.02f * scale, 0);
            const Vec3 reach2{sx * std::cos(inner + outer), 0, std::sin(inner + outer)};
            const Vec3 tip = wristF + reach2 * (0.34f * scale) + Vec3(0, -0.1f * scale, 0);
            const Vec3 q[4] = {shoulderB, wristB, wristF, shoulderF};
            const Vec2 quv[4] = {{0.5f, 1}, {0.8f, 1}, {0.8f, 0.5f}, {0.5f, 0.5f}};
            b.Quad(mat::GULL, q, quv, {0, 0, 1});
            const Vec3 t[3] = {wristB, tip, wristF};
            const Vec2 tuv[3] = {{0.8f, 1}, {1, 0.8f}, {0.8f, 0.5f}};
            b.Triangle(mat::GULL, t, tuv, {0, 0, 1});
        }
        gull.meshFrames.push_back({int(std::lround(f * 1000.0 / (frames - 1))), b.Take()});
    }
    scene.Add(std::move(gull));
}

void BuildMarkers(Scene& scene)
{
    // Sound and scale markers.
    scene.Add(MakeDummy("Dummy_meter01", {0, -60, GROUND}));
    scene.Add(MakeDummy("Dummy_meter02", {METRE, -60, GROUND}));
    scene.Add(MakeDummy("Dummy_soundcity01", SQUARE.Centre(GROUND + 20)));
    scene.Add(MakeDummy("Dummy_soundwind01", {0, 400, 120}));
    scene.Add(MakeDummy("Dummy_soundbottom01", {0, -400, GROUND + 10}));
    scene.Add(MakeDummy("Dummy_soundtop01", {0, -400, TOWER_TOP + 60}));
    // People: where they line up, the talk zones and the two attractions.
    scene.Add(MakeDummy("Dummy_start_position01", {-200, -1000, GROUND}));
    const Vec3 talks[7] = {{-150, -80, GROUND}, {250, -90, GROUND}, {-250, -900, GROUND}, {200, -850, GROUND},
                           {0, -1000, GROUND}, {-530, -500, GROUND}, {0, -295, GROUND}};
    for (int i = 0; i < 7; ++i)
        scene.Add(MakeDummy("Unit_talk_Dummy0" + std::to_string(i + 1), talks[i]));
    scene.Add(MakeDummy("LookAtDummy_01", SQUARE.Centre()));                 // the well
    scene.Add(MakeDummy("LookAtDummy_02", {PINTA.position.x, -10, GROUND})); // the ships from the quay edge
    // Walking routes: group GG walked by person NN, points in name order.
    struct Route
    {
        int group, person;
        std::vector<Vec3> points;
    };
    const Route routes[] = {
        {1, 7, {{-1000, -90, GROUND}, {-500, -80, GROUND}, {0, -70, GROUND}, {500, -80, GROUND}, {1000, -90, GROUND}}},
        {2, 12, {{0, -120, GROUND}, {0, -295, GROUND}, {0, -700, GROUND}, {-100, -900, GROUND}, {0, -1140, GROUND}}},
        {3, 2, {{-530, -200, GROUND}, {-530, -500, GROUND}, {-530, -920, GROUND}, {-300, -1140, GROUND}, {300, -1140, GROUND}}},
        {4, 14, {{530, -120, GROUND}, {530, -295, GROUND}, {900, -295, GROUND}, {900, -700, GROUND}, {530, -700, GROUND}}},
    };
    for (const Route& route : routes)
        for (size_t k = 0; k < route.points.size(); ++k)
        {
            char name[64];
            std::snprintf(name, sizeof name, "Dummy_UnitWalk%02d_%02d_%02zu", route.group, route.person, k + 1);
            scene.Add(MakeDummy(name, route.points[k]));
        }
    // Standing people and what they look at.
    struct Stand
    {
        int person, index;
        Vec3 at, look;
    };
    const Stand stands[] = {
        {10, 1, {-40, -1000, GROUND}, {0, -920, GROUND}},   // a minstrel by the well
        {11, 1, {60, -1010, GROUND}, {0, -920, GROUND}},
        {8, 1, {-420, -30, GROUND}, {-430, 300, GROUND}},   // men on the quay edge watching the Pinta
        {9, 1, {-380, -25, GROUND}, {-430, 300, GROUND}},
        {4, 1, {-230, -1040, GROUND}, {-230, -1000, GROUND}},   // a woman at a stall
        {15, 1, {-1140, -60, GROUND}, {-1100, 200, GROUND}},     // the soldier at the tower
    };
    for (const Stand& s : stands)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Dummy_Stand_%02d_%02d", s.person, s.index);
        scene.Add(MakeDummy(name, s.at));
        scene.Add(MakeDummy(std::string(name) + "look", s.look));
    }
    // The horse lanes along the quay.
    scene.Add(MakeDummy("Horse_start_Dummy01", {-950, -105, GROUND}));
    scene.Add(MakeDummy("Horse_end_Dummy01", {950, -105, GROUND}));
    scene.Add(MakeDummy("Horse_end_Dummy02", {950, -135, GROUND}));
    scene.Add(MakeDummy("Horse_start_Dummy02", {-950, -135, GROUND}));

    // The walking surface: quay, streets and square (the blocks are holes), one mesh, hidden.
    {
        MeshBuilder walk;
        std::vector<Rect> areas{QUAY, SQUARE};
        for (const Rect& r : StreetRects())
            areas.push_back(r);
        for (const Rect& r : Subtract(areas, PropFootprints()))
            FlatRect(walk, mat::WALK, r, GROUND, 100);
        std::vector<Mesh> meshes = walk.Take();
        for (Mesh& m : meshes)
        {
            m.format = FORMAT_POSITION_NORMAL;
        }
        scene.Add(MakeGeometry("Unit_walk01", std::move(meshes)));
    }
    // Shadow boxes: the passage under the tower's lee, the narrow streets' shade.
    const Rect shade[] = {{-560, -1105, -500, -735}, {500, -1105, 560, -735}, {-1150, -160, -1000, -40}};
    for (int i = 0; i < 3; ++i)
    {
        MeshBuilder box;
        box.Box(mat::SHADOW_BOX, {shade[i].x0, shade[i].y0, GROUND - 5}, {shade[i].x1, shade[i].y1, GROUND + 60}, 100);
        char name[32];
        std::snprintf(name, sizeof name, "Shadow_box%02d", i + 1);
        std::vector<Mesh> meshes = box.Take();
        scene.Add(MakeGeometry(name, std::move(meshes)));
    }
}
}
