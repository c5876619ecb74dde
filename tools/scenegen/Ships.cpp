/*
 * Builds the meshes and nodes of a harbour fleet from a few curves. HullShape turns a station
 * along the keel and a girth position into a point, and the skin, deck, castles, wales and depth
 * mask take their corners from it, so a change to its curves moves them together. BuildFleet fills
 * in a spec for each ship, often by copying an earlier one, and BuildShip turns it into a parent
 * node followed by geometry attached to that node by name. BuildBoat goes the same way with fixed
 * dimensions. Vertices stay in the hull's own frame; the node alone carries the placement.
 */
#include "Ships.h"
#include "Layout.h"
#include "MeshBuilder.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace scenegen
{
namespace
{
// Blends from 0 at e0 to 1 at e1 with zero slope at both ends, so the curves built on it show no
// kink where the blend starts. e0 and e1 must differ, since their difference is the divisor.
// Halfway, t = 0.5 gives 0.25 * 2 = 0.5.
float Smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The shape of a hull in its own frame: x along the keel (bow at +x), y to port, z up, the
// origin at the waterline amidships.
struct HullShape
{
    // Draught is a positive number counted downward. Transom is not a length but the fraction of
    // the half-breadth left at the stern. Specs fill the struct by position, so the field order
    // matters.
    float length, beam, draught, freeboard, sheerRise, transom;

    // Half the width at station s, before Point rounds and narrows it. Both branches give beam / 2
    // at s = 0.42 and so meet without a step: forward of it a quarter ellipse closes to zero at
    // the bow, aft of it a parabola falls to transom * beam / 2. A beam of 7.8 m with a transom of
    // 0.7 leaves 2.73 m a side at the stern.
    float HalfBreadth(float s) const
    {
        if (s > 0.42f)
        {
            const float t = (s - 0.42f) / 0.58f;
            return beam / 2 * std::sqrt(std::max(0.0f, 1 - t * t));
        }
        const float t = (0.42f - s) / 0.42f;
        return beam / 2 * (1 - (1 - transom) * t * t);
    }
    // A parabola that equals freeboard amidships and is higher by sheerRise at both ends: 2.0 m
    // and 1.3 m give 3.3 m at bow and stern.
    float Sheer(float s) const { return freeboard + sheerRise * (2 * s - 1) * (2 * s - 1); }
    // Full draught up to s = 0.8, then a smooth rise until a tenth of the draught is left at the
    // bow.
    float Keel(float s) const { return -draught * (1 - 0.9f * Smoothstep(0.8f, 1.0f, s)); }
    float X(float s) const { return (s - 0.5f) * length; }
    // A point of the hull skin: station s (stern 0 .. bow 1), girth t (keel 0 .. sheer 1), side +-1.
    Vec3 Point(float s, float t, float side) const
    {
        const float hb = HalfBreadth(s);
        // A quarter-circle section: no width at the keel, 0.87 of the half-breadth at t = 0.5, all
        // of it at the sheer. The next factor then takes off up to 12 percent near the top, so
        // rails, castles and shrouds, which start from t = 1, sit at 0.88 of HalfBreadth.
        const float round = std::sqrt(std::max(0.0f, 1 - (1 - t) * (1 - t)));
        const float tumble = 1 - 0.12f * Smoothstep(0.72f, 1.0f, t);
        const float z = Keel(s) + (Sheer(s) - Keel(s)) * t;
        // The minimum of 0.05 keeps port and starboard apart along the keel and at the bow, where
        // the width is zero and both sides would fall on one line.
        return {X(s), side * std::max(0.05f, hb * round * tumble), z};
    }
};

// Deck, wales and mask lid step through the same STATIONS as the skin, so their segments begin and
// end where its segments do. Another count for one of them would open gaps along the curved sheer.
const int STATIONS = 18, GIRTH = 8;

// The hull skin of both sides and the transom; outward faces.
void HullSkin(MeshBuilder& b, const HullShape& hull, const char* material, float textureMetres)
{
    for (int side = -1; side <= 1; side += 2)
    {
        // Each side has its own grid of 19 * 9 = 171 vertices, stored station by station, so point
        // (i, j) has the index i * (GIRTH + 1) + j.
        std::vector<Vertex> verts;
        std::vector<uint32_t> idx;
        for (int i = 0; i <= STATIONS; ++i)
            for (int j = 0; j <= GIRTH; ++j)
            {
                const float s = float(i) / STATIONS, t = float(j) / GIRTH;
                Vertex v;
                v.position = hull.Point(s, t, float(side));
                const float ds = 1.0f / STATIONS, dt = 1.0f / GIRTH;
                // The tangents span one step to either side; at the ends the clamps make them
                // one-sided, as s and t must stay within 0..1. Mirroring turns the cross product
                // inboard on one of the two sides, hence the flip by the sign of y.
                const Vec3 du = hull.Point(std::min(1.0f, s + ds), t, float(side)) - hull.Point(std::max(0.0f, s - ds), t, float(side));
                const Vec3 dv = hull.Point(s, std::min(1.0f, t + dt), float(side)) - hull.Point(s, std::max(0.0f, t - dt), float(side));
                Vec3 n = Normalize(Cross(du, dv));
                if (n.y * side < 0)
                    n = -n;
                v.normal = n;
                // u follows the distance along the keel, one unit per textureMetres metres, so
                // planks keep their length on long and short hulls alike. v always covers 1.6
                // units from sheer to keel, whatever the depth.
                v.uv0 = {v.position.x / (textureMetres * METRE), (1 - t) * 1.6f};
                verts.push_back(v);
            }
        for (int i = 0; i < STATIONS; ++i)
            for (int j = 0; j < GIRTH; ++j)
            {
                const uint32_t a = uint32_t(i * (GIRTH + 1) + j), bb = a + GIRTH + 1, c = bb + 1, d = a + 1;
                // Mirrored sides wind in opposite directions, so the order is chosen per quad: the
                // cross product of a triangle's edges has to agree with the vertex normals, which
                // already point outboard. The sails keep to the same rule.
                const Vec3 n = Cross(verts[bb].position - verts[a].position, verts[c].position - verts[a].position);
                const Vec3 out = verts[a].normal + verts[c].normal;
                if (Dot(n, out) > 0)
                    idx.insert(idx.end(), {a, bb, c, a, c, d});
                else
                    idx.insert(idx.end(), {a, c, bb, a, d, c});
            }
        b.Indexed(material, verts, idx);
    }
    // Transom: a flat stern between the two sides.
    for (int j = 0; j < GIRTH; ++j)
    {
        // These are the skin's own girth steps at s = 0, so the stern closes edge to edge with
        // both sides.
        const float t0 = float(j) / GIRTH, t1 = float(j + 1) / GIRTH;
        const Vec3 q[4] = {hull.Point(0, t0, -1), hull.Point(0, t0, 1), hull.Point(0, t1, 1), hull.Point(0, t1, -1)};
        const Vec2 uv[4] = {{0, 1 - t0}, {1, 1 - t0}, {1, 1 - t1}, {0, 1 - t1}};
        b.Quad(material, q, uv, {-1, 0, 0});
    }
}

// Deck and the inner faces of the bulwarks, `below` under the sheer.
void Deck(MeshBuilder& b, const HullShape& hull, float below)
{
    for (int i = 0; i < STATIONS; ++i)
    {
        const float s0 = float(i) / STATIONS, s1 = float(i + 1) / STATIONS;
        // p is the starboard edge at the sheer (side -1), q the port edge. The deck is hung from
        // these points, so it rises toward bow and stern along with the sheer.
        const Vec3 p0 = hull.Point(s0, 1, -1), p1 = hull.Point(s1, 1, -1), q0 = hull.Point(s0, 1, 1), q1 = hull.Point(s1, 1, 1);
        const Vec3 down{0, 0, -below};
        const Vec3 d[4] = {p0 + down * 1.0f + Vec3(0, 0.6f, 0), p1 + down + Vec3(0, 0.6f, 0), q1 + down - Vec3(0, 0.6f, 0),
                           q0 + down - Vec3(0, 0.6f, 0)};
        const Vec2 uv[4] = {{p0.x / 20, 0}, {p1.x / 20, 0}, {p1.x / 20, 1}, {p0.x / 20, 1}};
        b.Quad(mat::DECK, d, uv, {0, 0, 1});
        // Inner bulwarks, facing inboard.
        const Vec3 inner1[4] = {p0 + down, p1 + down, p1, p0};
        // Listed from q1 back to q0, the mirror image of inner1, so the winding turns over
        // together with the normal.
        const Vec3 inner2[4] = {q1 + down, q0 + down, q0, q1};
        const Vec2 wuv[4] = {{0, 0.2f}, {1, 0.2f}, {1, 0}, {0, 0}};
        b.Quad(mat::HULL, inner1, wuv, {0, 1, 0});
        b.Quad(mat::HULL, inner2, wuv, {0, -1, 0});
        // A rail on top of the bulwarks.
        b.Box(mat::TIMBER, {std::min(p0.x, p1.x), p0.y - 0.4f, std::min(p0.z, p1.z)},
              {std::max(p0.x, p1.x), p0.y + 0.6f, std::max(p0.z, p1.z) + 0.8f}, 2 * METRE, 0x3C);
        // Boxes are axis-aligned, so a rail piece spans the lower and higher end of its segment
        // and takes its y from the aft end alone. It reaches 0.6 inboard and 0.4 outboard, the
        // mirror of the starboard rail.
        b.Box(mat::TIMBER, {std::min(q0.x, q1.x), q0.y - 0.6f, std::min(q0.z, q1.z)},
              {std::max(q0.x, q1.x), q0.y + 0.4f, std::max(q0.z, q1.z) + 0.8f}, 2 * METRE, 0x3C);
    }
}

// A raised castle over the stations s0..s1: side walls following the hull and a deck on top.
void Castle(MeshBuilder& b, const HullShape& hull, float s0, float s1, float height, const char* wall)
{
    // The height is added to the sheer at each step, so walls and top follow the hull's curve
    // instead of standing level. For the aft castle, stations 0 to 0.28, one step is 0.056 of the
    // length.
    const int steps = 5;
    for (int k = 0; k < steps; ++k)
    {
        const float a = s0 + (s1 - s0) * k / steps, c = s0 + (s1 - s0) * (k + 1) / steps;
        for (int side = -1; side <= 1; side += 2)
        {
            const Vec3 p0 = hull.Point(a, 1, float(side)), p1 = hull.Point(c, 1, float(side));
            const Vec3 up{0, 0, height};
            const Vec3 q[4] = {p0, p1, p1 + up, p0 + up};
            const Vec2 uv[4] = {{p0.x / 30, 1}, {p1.x / 30, 1}, {p1.x / 30, 0}, {p0.x / 30, 0}};
            b.Quad(wall, q, uv, {0, float(side), 0});
        }
        const Vec3 l0 = hull.Point(a, 1, -1), l1 = hull.Point(c, 1, -1), r0 = hull.Point(a, 1, 1), r1 = hull.Point(c, 1, 1);
        const Vec3 up{0, 0, height};
        const Vec3 top[4] = {l0 + up, l1 + up, r1 + up, r0 + up};
        const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        b.Quad(mat::DECK, top, uv, {0, 0, 1});
        // A light rail round the castle top.
        for (int side = -1; side <= 1; side += 2)
        {
            const Vec3 p0 = hull.Point(a, 1, float(side)) + up, p1 = hull.Point(c, 1, float(side)) + up;
            b.Box(mat::TIMBER, {std::min(p0.x, p1.x), std::min(p0.y, p1.y) - 0.5f, p0.z},
                  {std::max(p0.x, p1.x), std::max(p0.y, p1.y) + 0.5f, p0.z + 4}, 2 * METRE, 0x3F);
        }
    }
    // End walls.
    for (float s : {s0, s1})
    {
        const Vec3 l = hull.Point(s, 1, -1), r = hull.Point(s, 1, 1), up{0, 0, height};
        const Vec3 q[4] = {l, r, r + up, l + up};
        const Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        // The wall is laid twice with opposite normals, to be seen from inside and outside. The
        // exact comparison of floats holds because s is a plain copy of s0 or s1.
        b.Quad(wall, q, uv, {s == s0 ? 1.0f : -1.0f, 0, 0});
        b.Quad(wall, q, uv, {s == s0 ? -1.0f : 1.0f, 0, 0});
    }
}

// A square sail hanging from a yard at `top`, its foot at `foot`, bellied toward +x.
void SquareSail(MeshBuilder& b, const char* material, const Vec3& mast, float top, float foot, float widthTop,
                float widthFoot, float belly)
{
    // A grid of 7 by 7 vertices, row by row from the yard down. Normals follow in a second pass,
    // because each needs the positions of its neighbours in the next row as well.
    const int nu = 6, nv = 6;
    std::vector<Vertex> verts;
    std::vector<uint32_t> idx;
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
        {
            const float u = float(i) / nu, v = float(j) / nv;
            const float w = widthTop + (widthFoot - widthTop) * v;
            // The first sine pins the two side edges. The second is shifted so that the head still
            // bulges, by sin(0.1 * PI) = 0.31 of belly in mid-yard, while the foot comes out
            // straight. The sail is fullest at v = 0.44, a little above its middle.
            const float bulge = belly * std::sin(PI * u) * std::sin(PI * std::min(1.0f, v * 0.9f + 0.1f));
            Vertex vert;
            // The offset of 2 puts the cloth ahead of the yards, which BuildShip sets at 1.5 and
            // 1.2 in front of the mast's centre.
            vert.position = {mast.x + 2 + bulge, (u - 0.5f) * w, top + (foot - top) * v};
            vert.uv0 = {u, v};
            vert.normal = {1, 0, 0};
            verts.push_back(vert);
        }
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
        {
            const uint32_t a = uint32_t(j * (nu + 1) + i), c = a + nu + 1;
            idx.insert(idx.end(), {a, c + 1, a + 1, a, c, c + 1});
        }
    for (size_t k = 0; k < verts.size(); ++k)
    {
        // Back from the flat index to column and row: k = 16 is i = 2, j = 2.
        const int i = int(k % (nu + 1)), j = int(k / (nu + 1));
        const Vec3& p = verts[k].position;
        const Vec3 du = verts[j * (nu + 1) + std::min(nu, i + 1)].position - verts[j * (nu + 1) + std::max(0, i - 1)].position;
        const Vec3 dv = verts[std::min(nv, j + 1) * (nu + 1) + i].position - verts[std::max(0, j - 1) * (nu + 1) + i].position;
        Vec3 n = Normalize(Cross(du, dv));
        if (n.x < 0)
            n = -n;
        verts[k].normal = n;
        (void)p;
    }
    // Fix the winding so that the forward (+x) face is the front.
    const Vec3 a = verts[idx[0]].position, bb = verts[idx[1]].position, c = verts[idx[2]].position;
    // The whole grid winds alike, so its first triangle can speak for the rest.
    if (Cross(bb - a, c - a).x < 0)
        for (size_t k = 0; k < idx.size(); k += 3)
            std::swap(idx[k + 1], idx[k + 2]);
    b.Indexed(material, verts, idx);
}

// A lateen sail: a triangle under a long slanted yard crossing the mast, bellied to port.
void LateenSail(MeshBuilder& b, const Vec3& tack, const Vec3& peak, const Vec3& clew, float belly)
{
    // Row j holds n - j + 1 vertices, from 7 on the yard to a single one at the clew, 28 in all.
    const int n = 6;
    std::vector<Vertex> verts;
    std::vector<uint32_t> idx;
    // Rows from the yard (tack..peak) down to the clew.
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n - j; ++i)
        {
            const float v = float(j) / n;
            // The last row has one vertex and would divide by zero. Any u will do there, since v =
            // 1 lands on the clew from every point of the yard.
            const float u = n - j > 0 ? float(i) / (n - j) : 0;
            const Vec3 onYard = Lerp(tack, peak, u);
            Vec3 p = Lerp(onYard, clew, v);
            // The sine of u is zero on the edges from tack and peak to the clew, so these stay
            // straight, and (1 - v) flattens the cloth toward the clew. The added 0.15 lets the
            // edge along the yard bulge too, by 0.45 of belly at its middle.
            p.y += belly * std::sin(PI * u) * std::sin(PI * std::min(1.0f, v + 0.15f)) * (1 - v);
            Vertex vert;
            vert.position = p;
            vert.uv0 = {u, v};
            vert.normal = {0, 1, 0};
            verts.push_back(vert);
        }
    int row = 0;
    for (int j = 0; j < n; ++j)
    {
        // row and next are the indices of the first vertex in this row and in the one below; rows
        // shrink, so they cannot be had by a fixed stride.
        const int len = n - j + 1, next = row + len;
        for (int i = 0; i < len - 1; ++i)
        {
            idx.insert(idx.end(), {uint32_t(row + i), uint32_t(row + i + 1), uint32_t(next + i)});
            // Between a row of len vertices and the shorter one below lie len - 1 triangles with
            // their base above and len - 2 with their base below, so the last one has no partner.
            // The six rows give 36 triangles.
            if (i < len - 2)
                idx.insert(idx.end(), {uint32_t(row + i + 1), uint32_t(next + i + 1), uint32_t(next + i)});
        }
        row = next;
    }
    const Vec3 normal = Normalize(Cross(peak - tack, clew - tack));
    // One flat normal, turned to port, serves the entire sail; unlike in SquareSail, the bulge
    // does not enter the shading. The triangles are then turned to agree with it one by one.
    const Vec3 port = normal.y > 0 ? normal : -normal;
    for (Vertex& v : verts)
        v.normal = port;
    for (size_t k = 0; k < idx.size(); k += 3)
    {
        const Vec3 a = verts[idx[k]].position, bb = verts[idx[k + 1]].position, c = verts[idx[k + 2]].position;
        if (Dot(Cross(bb - a, c - a), port) < 0)
            std::swap(idx[k + 1], idx[k + 2]);
    }
    b.Indexed(mat::SAIL, verts, idx);
}

void Line(MeshBuilder& b, const Vec3& from, const Vec3& to, float radius = 0.35f)
{
    b.Cylinder(mat::ROPE, from, to, radius, radius, 3);
}

// One mast and its sail. A sailWidth of zero or less leaves a bare pole without yard, sail or
// shrouds; cross and topsail count only for square sails. Masts must be listed from stern to bow,
// as BuildShip strings stays between neighbours and takes the last for the foremast.
struct MastSpec
{
    float s;          // station of the mast
    float height;     // above the deck
    bool lateen;
    float sailWidth;
    bool cross;       // a red cross on the sail
    bool topsail;
};

// What tells one ship from another. The castle heights and bowsprit have no initial value, so a
// spec that is not copied from another has to set them. With a bowsprit, masts must not be empty,
// because its stay ends on the last one. An empty mask name leaves out the depth mask.
struct ShipSpec
{
    std::string name;           // rocking node
    std::string hull, deck, rig, sails, mask;
    HullShape shape;
    std::vector<MastSpec> masts;
    float aftCastle, foreCastle;   // heights, 0: none
    bool bowsprit;
    Mat4 placement;
    std::string parent = "Scene Root";
};

void BuildShip(Scene& scene, const ShipSpec& spec)
{
    const HullShape& hull = spec.shape;
    Object node = MakeDummy(spec.name, {});
    node.matrixFrames.front().matrix = spec.placement;
    node.parent = spec.parent;
    scene.Add(node);

    MeshBuilder skin, deck, rig, sails, mask;
    HullSkin(skin, hull, mat::HULL, 5);
    // A whitish tallow bottom would sit below water; the wales are dark timber strips.
    for (float t : {0.62f, 0.82f})
        for (int side = -1; side <= 1; side += 2)
            for (int i = 0; i < STATIONS; ++i)
            {
                const float s0 = float(i) / STATIONS, s1 = float(i + 1) / STATIONS;
                const Vec3 a = hull.Point(s0, t, float(side)), c = hull.Point(s1, t, float(side));
                // Half a unit outboard lifts the strip off the skin, so the two do not compete for
                // the same depth.
                const Vec3 out{0, side * 0.5f, 0};
                const Vec3 q[4] = {a + out, c + out, c + out + Vec3(0, 0, 1.6f), a + out + Vec3(0, 0, 1.6f)};
                const Vec2 uv[4] = {{0, 0.1f}, {1, 0.1f}, {1, 0}, {0, 0}};
                skin.Quad(mat::TIMBER, q, uv, {0, float(side), 0.2f});
            }
    scene.Add(MakeGeometry(spec.hull, skin.Take(), Mat4(), spec.name));

    // Mast feet and stays subtract the same 5 from the sheer, which stands the masts on this deck;
    // these numbers have to change together.
    Deck(deck, hull, 5.0f);
    // Castles rise from the sheer, not from the deck, which runs on beneath them.
    if (spec.aftCastle > 0)
        Castle(deck, hull, 0.0f, 0.28f, spec.aftCastle, mat::HULL);
    if (spec.foreCastle > 0)
        Castle(deck, hull, 0.82f, 0.97f, spec.foreCastle, mat::HULL);
    scene.Add(MakeGeometry(spec.deck, deck.Take(), Mat4(), spec.name));

    // Masts, yards, sails and the standing rigging.
    for (const MastSpec& m : spec.masts)
    {
        const Vec3 foot{hull.X(m.s), 0, hull.Sheer(m.s) - 5};
        const Vec3 top = foot + Vec3(0, 0, m.height);
        // Thickness grows with height, and the masthead comes out exactly half as thick as the
        // foot.
        rig.Cylinder(mat::SPAR, foot, top, m.height * 0.012f + 0.6f, m.height * 0.006f + 0.3f, 7);
        if (m.sailWidth <= 0)
        {
            // A bare pole: the ship is laid up.
        }
        else if (!m.lateen)
        {
            // A topsail moves the lower yard down to make room. A 26 m mast with a 12 m sail has
            // this yard 16.1 m above its foot and 13.2 m long, with the sail widening from 12 m to
            // 13.8 m; the topsail yard hangs at 23.9 m.
            const float yardZ = foot.z + m.height * (m.topsail ? 0.62f : 0.82f);
            const float footZ = hull.Sheer(m.s) + 6;
            rig.Cylinder(mat::SPAR, {foot.x + 1.5f, -m.sailWidth * 0.55f, yardZ}, {foot.x + 1.5f, m.sailWidth * 0.55f, yardZ},
                         0.7f, 0.7f, 5);
            SquareSail(sails, m.cross ? mat::SAIL_CROSS : mat::SAIL, foot, yardZ, footZ, m.sailWidth, m.sailWidth * 1.15f,
                       m.sailWidth * 0.12f);
            if (m.topsail)
            {
                const float topYard = foot.z + m.height * 0.92f;
                rig.Cylinder(mat::SPAR, {foot.x + 1.2f, -m.sailWidth * 0.3f, topYard}, {foot.x + 1.2f, m.sailWidth * 0.3f, topYard},
                             0.5f, 0.5f, 5);
                // The topsail ends one unit above the lower yard, clear of the sail beneath.
                SquareSail(sails, mat::SAIL, foot, topYard, yardZ + 1, m.sailWidth * 0.5f, m.sailWidth * 0.7f, m.sailWidth * 0.06f);
                // The fighting top.
                rig.Cylinder(mat::SPAR, top - Vec3(0, 0, m.height * 0.12f), top - Vec3(0, 0, m.height * 0.05f), 5.5f, 6.5f, 10, 1, true);
            }
            // Shrouds to the sides.
            for (int side = -1; side <= 1; side += 2)
                for (int k = -1; k <= 1; ++k)
                {
                    // Three shrouds a side, 0.03 of the hull's length apart: a mast at 0.52 has
                    // them at 0.49, 0.52 and 0.55. The clamp keeps those of a mast near bow or
                    // stern on the hull.
                    const float s = std::clamp(m.s + k * 0.03f, 0.01f, 0.99f);
                    Line(rig, hull.Point(s, 1, float(side)) + Vec3(0, side * 0.5f, 0), top - Vec3(0, 0, m.height * 0.1f));
                }
        }
        else
        {
            // The lateen yard crosses the mast near its head, high aft and low forward.
            const float yardLen = m.sailWidth * 1.7f;
            const Vec3 cross = top - Vec3(0, 0, m.height * 0.12f);
            const Vec3 dir = Normalize(Vec3(-1, 0, 0.9f));
            // dir points aft and up, so the tack lies 0.45 of the yard forward of and below the
            // crossing, the peak 0.55 aft of and above it. A 9 m sail has a 15.3 m yard, split
            // into 6.9 m and 8.4 m. The 2 units to port shift the yard off the mast's centreline.
            const Vec3 tack = cross - dir * (yardLen * 0.45f) + Vec3(0, 2, 0), peak = cross + dir * (yardLen * 0.55f) + Vec3(0, 2, 0);
            rig.Cylinder(mat::SPAR, tack, peak, 0.6f, 0.35f, 5);
            const Vec3 clew = {tack.x - yardLen * 0.55f, 3, hull.Sheer(m.s) + 7};
            LateenSail(sails, tack + Vec3(0, 0.5f, -1), peak + Vec3(0, 0.5f, -1), clew, m.sailWidth * 0.1f);
            for (int side = -1; side <= 1; side += 2)
                Line(rig, hull.Point(m.s - 0.02f, 1, float(side)), cross);
        }
        // A pennant at the masthead.
        const Vec3 p[3] = {top + Vec3(0, 0, 6), top, top + Vec3(-16, 0, 3)};
        // The pennant lies outside the branches above, so a bare pole flies one too. It streams 16
        // units aft from a hoist of 6.
        const Vec2 uv[3] = {{0, 0}, {0, 1}, {1, 0.5f}};
        sails.Triangle(mat::FLAGS[1], p, uv, {0, 1, 0});
    }
    // Stays from the mastheads forward and aft.
    for (size_t i = 0; i + 1 < spec.masts.size(); ++i)
    {
        // A stay runs from 0.9 of one mast's height down to 0.6 of the next one forward. A single
        // mast has none, and testing i + 1 avoids the wrap of an unsigned size of zero minus one.
        const MastSpec& a = spec.masts[i];
        const MastSpec& c = spec.masts[i + 1];
        Line(rig, {hull.X(a.s), 0, hull.Sheer(a.s) - 5 + a.height * 0.9f}, {hull.X(c.s), 0, hull.Sheer(c.s) - 5 + c.height * 0.6f});
    }
    if (spec.bowsprit)
    {
        const Vec3 root{hull.X(0.93f), 0, hull.Sheer(0.93f) + 2};
        // On the 24 m hull the spar is 5.28 m long and its tip reaches x = 15.3 m, 3.3 m past the
        // bow.
        const Vec3 tip = root + Normalize(Vec3(1, 0, 0.35f)) * (hull.length * 0.22f);
        rig.Cylinder(mat::SPAR, root, tip, 1.1f, 0.6f, 6);
        const MastSpec& fore = spec.masts.back();
        Line(rig, tip, {hull.X(fore.s), 0, hull.Sheer(fore.s) - 5 + fore.height * 0.85f});
    }
    scene.Add(MakeGeometry(spec.rig, rig.Take(), Mat4(), spec.name));
    scene.Add(MakeGeometry(spec.sails, sails.Take(), Mat4(), spec.name));

    // The mask: the hull's skin and a cap at the waterline-and-above, drawn into depth only.
    if (!spec.mask.empty())
    {
        // Same shape and stations as the visible skin, so the two coincide. The lid joins the
        // sheer lines of both sides and closes the top. Texture coordinates stay zero, as no
        // colour is drawn.
        HullSkin(mask, hull, mat::MASK, 5);
        for (int i = 0; i < STATIONS; ++i)
        {
            const float s0 = float(i) / STATIONS, s1 = float(i + 1) / STATIONS;
            const Vec3 q[4] = {hull.Point(s0, 1, -1), hull.Point(s1, 1, -1), hull.Point(s1, 1, 1), hull.Point(s0, 1, 1)};
            const Vec2 uv[4] = {};
            mask.Quad(mat::MASK, q, uv, {0, 0, 1});
        }
        std::vector<Mesh> meshes = mask.Take();
        scene.Add(MakeGeometry(spec.mask, std::move(meshes), Mat4(), spec.name));
    }
}

// The heading, in radians, turns the hull about its own origin before the move to its berth. With
// the factors swapped, the berth itself would swing round the world's origin.
Mat4 Moored(const Vec3& at, float heading)
{
    return Mat4::RotationZ(heading) * Mat4::Translation(at);
}

// Unlike the ships', these dimensions are plain scene units without METRE. The number goes into
// every name, so it must differ from boat to boat: 3 gives Boat03, Boat03_hull and Boat_mask03.
void BuildBoat(Scene& scene, int number, const Vec3& at, float heading, bool withMast)
{
    char name[32], part[48];
    std::snprintf(name, sizeof name, "Boat%02d", number);
    Object node = MakeDummy(name, {});
    node.matrixFrames.front().matrix = Moored(at, heading);
    scene.Add(node);
    const HullShape hull{40, 13, 4, 5, 2.5f, 0.45f};
    MeshBuilder b, mask;
    HullSkin(b, hull, mat::HULL, 3);
    Deck(b, hull, 3.5f);
    // Thwarts and a pair of oars shipped along the gunwale.
    for (float s : {0.35f, 0.6f})
        b.Box(mat::DECK, {hull.X(s) - 1.5f, -hull.HalfBreadth(s) * 0.9f, hull.Sheer(s) - 2.2f},
              {hull.X(s) + 1.5f, hull.HalfBreadth(s) * 0.9f, hull.Sheer(s) - 1.4f}, 2 * METRE);
    for (int side = -1; side <= 1; side += 2)
        b.Cylinder(mat::TIMBER, {hull.X(0.15f), side * 3.5f, hull.Sheer(0.2f) - 1}, {hull.X(0.9f), side * 3.0f, hull.Sheer(0.8f) - 0.5f},
                   0.45f, 0.45f, 4);
    if (withMast)
    {
        // The mast carries a slanted yard but no sail.
        const Vec3 foot{hull.X(0.7f), 0, hull.Sheer(0.7f) - 3};
        b.Cylinder(mat::SPAR, foot, foot + Vec3(0, 0, 38), 0.7f, 0.4f, 5);
        b.Cylinder(mat::SPAR, foot + Vec3(-14, 0, 14), foot + Vec3(6, 0, 40), 0.4f, 0.3f, 4);
    }
    std::snprintf(part, sizeof part, "%s_hull", name);
    scene.Add(MakeGeometry(part, b.Take(), Mat4(), name));
    HullSkin(mask, hull, mat::MASK, 3);
    for (int i = 0; i < STATIONS; ++i)
    {
        const float s0 = float(i) / STATIONS, s1 = float(i + 1) / STATIONS;
        const Vec3 q[4] = {hull.Point(s0, 1, -1), hull.Point(s1, 1, -1), hull.Point(s1, 1, 1), hull.Point(s0, 1, 1)};
        const Vec2 uv[4] = {};
        mask.Quad(mat::MASK, q, uv, {0, 0, 1});
    }
    std::snprintf(part, sizeof part, "Boat_mask%02d", number);
    scene.Add(MakeGeometry(part, mask.Take(), Mat4(), name));
}
}

// Specs are chained by copying, so what a ship does not set again comes from the one before, and
// an edit to one can reach the next. The Nina keeps the Pinta's 1.6 m aft castle and lack of a
// forecastle, for example. A copy has to replace all its names, or two ships' parts would share
// one.
void BuildFleet(Scene& scene)
{
    // The carrack: three masts (main and fore square-rigged with the cross, mizzen lateen),
    // high aft and fore castles, a bowsprit. About 24 m long.
    ShipSpec stmaria;
    stmaria.name = STMARIA.name;
    stmaria.hull = "Stmaria01";
    stmaria.deck = "Stmaria02";
    stmaria.rig = "Stmaria04";
    stmaria.sails = "Stmaria05";
    stmaria.mask = "Ship_mask01";
    stmaria.shape = {24 * METRE, 7.8f * METRE, 2.2f * METRE, 2.0f * METRE, 1.3f * METRE, 0.7f};
    // In order: station, height, lateen, sail width, cross, topsail; mizzen first, then main and
    // fore.
    stmaria.masts = {{0.2f, 15 * METRE, true, 9 * METRE, false, false},
                     {0.52f, 26 * METRE, false, 12 * METRE, true, true},
                     {0.8f, 17 * METRE, false, 8 * METRE, true, false}};
    stmaria.aftCastle = 2.3f * METRE;
    stmaria.foreCastle = 1.9f * METRE;
    stmaria.bowsprit = true;
    stmaria.placement = Moored(STMARIA.position, STMARIA.heading);
    BuildShip(scene, stmaria);

    // The Pinta: a square-rigged caravel, a low poop, no forecastle.
    ShipSpec pinta = stmaria;
    pinta.name = PINTA.name;
    pinta.hull = "Pinta01";
    pinta.deck = "Pinta02";
    pinta.rig = "Pinta04";
    pinta.sails = "Pinta05";
    pinta.mask = "Ship_mask02";
    pinta.shape = {19 * METRE, 6.0f * METRE, 1.9f * METRE, 1.6f * METRE, 1.0f * METRE, 0.65f};
    pinta.masts = {{0.2f, 12 * METRE, true, 7 * METRE, false, false},
                   {0.5f, 20 * METRE, false, 9.5f * METRE, true, false},
                   {0.76f, 15 * METRE, false, 7 * METRE, true, false}};
    pinta.aftCastle = 1.6f * METRE;
    pinta.foreCastle = 0;
    pinta.placement = Moored(PINTA.position, PINTA.heading);
    BuildShip(scene, pinta);
    // Where the waves against the ships and their creaking are heard.
    scene.Add(MakeDummy("Pinta03", {0, 0, 12}, PINTA.name));

    // The Nina: a lateen-rigged caravel, all three sails triangular.
    ShipSpec nina = pinta;
    nina.name = NINA.name;
    nina.hull = "Nina01";
    nina.deck = "Nina02";
    nina.rig = "Nina04";
    nina.sails = "Nina05";
    nina.mask = "Ship_mask03";
    nina.shape = {17 * METRE, 5.6f * METRE, 1.8f * METRE, 1.5f * METRE, 0.9f * METRE, 0.6f};
    nina.masts = {{0.22f, 11 * METRE, true, 6 * METRE, false, false},
                  {0.5f, 17 * METRE, true, 9 * METRE, false, false},
                  {0.74f, 13 * METRE, true, 7 * METRE, false, false}};
    // This also drops the stay from the bowsprit to the foremast. The spec of Ship01 takes the
    // setting over.
    nina.bowsprit = false;
    nina.placement = Moored(NINA.position, NINA.heading);
    BuildShip(scene, nina);

    // Smaller ships: a cog off the jetty, a caravel in the basin, a hull drawn up on the beach.
    ShipSpec cog;
    cog.name = "Ship02";
    cog.hull = "Ship02_hull";
    cog.deck = "Ship02_deck";
    cog.rig = "Ship02_rig";
    cog.sails = "Ship02_sails";
    cog.mask = "Ship_mask05";
    cog.shape = {15 * METRE, 5.5f * METRE, 1.6f * METRE, 1.8f * METRE, 0.7f * METRE, 0.8f};
    cog.masts = {{0.5f, 15 * METRE, false, 8 * METRE, false, false}};
    cog.aftCastle = 1.5f * METRE;
    cog.foreCastle = 1.2f * METRE;
    cog.bowsprit = false;
    cog.placement = Moored({-915, 190, 0}, PI / 2);
    BuildShip(scene, cog);

    ShipSpec caravel = nina;
    caravel.name = "Ship01";
    caravel.hull = "Ship01_hull";
    caravel.deck = "Ship01_deck";
    caravel.rig = "Ship01_rig";
    caravel.sails = "Ship01_sails";
    caravel.mask = "Ship_mask04";
    caravel.shape = {14 * METRE, 4.8f * METRE, 1.5f * METRE, 1.4f * METRE, 0.8f * METRE, 0.6f};
    caravel.masts = {{0.3f, 10 * METRE, true, 5.5f * METRE, false, false}, {0.6f, 14 * METRE, true, 7 * METRE, false, false}};
    caravel.placement = Moored({-150, 1250, 0}, 2.6f);
    BuildShip(scene, caravel);

    ShipSpec beached = cog;
    beached.name = "Ship03";
    beached.hull = "Ship03_hull";
    beached.deck = "Ship03_deck";
    beached.rig = "Ship03_rig";
    beached.sails = "Ship03_sails";
    // Ashore and raised by 10, this hull has no water to keep out. The sail width of 0 below makes
    // its mast a bare pole.
    beached.mask = "";
    beached.masts = {{0.5f, 13 * METRE, false, 0, false, false}};
    beached.placement = Mat4::RotationZ(-1.2f) * Mat4::Translation({-1760, 420, 10});
    BuildShip(scene, beached);

    // Boats along the quay and by the ships.
    BuildBoat(scene, 1, {-650, 38, 0}, 0.05f, false);
    BuildBoat(scene, 2, {-260, 36, 0}, -0.08f, true);
    BuildBoat(scene, 3, {120, 40, 0}, 3.1f, false);
    BuildBoat(scene, 4, {560, 36, 0}, 0.1f, true);
    BuildBoat(scene, 5, {320, 600, 0}, 1.9f, false);
    BuildBoat(scene, 6, {880, 300, 0}, 1.6f, false);
}
}
