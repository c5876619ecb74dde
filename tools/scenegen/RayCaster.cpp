/*
 * Answers whether a ray is blocked, or what it hits first, without testing it against the whole
 * triangle list. AddTriangle fills two parallel arrays, triangles and their centres; Build then
 * reorders both in place while BuildNode lays a tree of boxes over them. Trace walks that tree
 * with a small stack and serves both Occluded, which stops at the first hit found, and
 * NearestTriangle, which Nearest and NearestId wrap. A ray cast before Build finds no nodes and
 * reports no hit.
 */
#include "RayCaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scenegen
{
namespace
{
const uint32_t LEAF_SIZE = 2;

Vec3 Min(const Vec3& a, const Vec3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 Max(const Vec3& a, const Vec3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
float Axis(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Slab test of a box against a ray given by its origin and inverted direction.
inline bool HitsBox(const Vec3& lo, const Vec3& hi, const Vec3& origin, const Vec3& inverse, float tMax)
{
    float ax = (lo.x - origin.x) * inverse.x, bx = (hi.x - origin.x) * inverse.x;
    float ay = (lo.y - origin.y) * inverse.y, by = (hi.y - origin.y) * inverse.y;
    float az = (lo.z - origin.z) * inverse.z, bz = (hi.z - origin.z) * inverse.z;
    // The ray is inside the box where its three slab intervals overlap. Starting at 0 drops boxes
    // behind the origin, ending at tMax drops those past the nearest hit so far. Slabs of 2 to 5,
    // 4 to 9 and 1 to 8 overlap from 4 to 5, which is a hit.
    const float t0 = std::max({std::min(ax, bx), std::min(ay, by), std::min(az, bz), 0.0f});
    const float t1 = std::min({std::max(ax, bx), std::max(ay, by), std::max(az, bz), tMax});
    return t0 <= t1;
}
}

void RayCaster::AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t id)
{
    // The cross product's length is twice the area, so slivers are dropped here. Positions in the
    // array may therefore differ from the caller's own count, and Build reorders them too; only
    // the id stays reliable.
    if (Length(Cross(b - a, c - a)) < 1e-8f)
        return;
    m_Triangles.push_back({a, b - a, c - a, id});
    m_Centres.push_back((a + b + c) * (1.0f / 3));
}

void RayCaster::Build()
{
    m_Nodes.clear();
    m_Nodes.reserve(m_Triangles.size() / LEAF_SIZE * 2 + 1);
    if (!m_Triangles.empty())
        BuildNode(0, uint32_t(m_Triangles.size()), 0);
}

uint32_t RayCaster::BuildNode(uint32_t first, uint32_t count, int depth)
{
    // The node is addressed by index throughout, since the recursive calls append to m_Nodes and
    // may move its storage, which would leave a reference dangling.
    const uint32_t index = uint32_t(m_Nodes.size());
    m_Nodes.push_back({});
    Vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f), centreLo = lo, centreHi = hi;
    for (uint32_t i = first; i < first + count; ++i)
    {
        const Triangle& t = m_Triangles[i];
        lo = Min(lo, Min(t.a, Min(t.a + t.ab, t.a + t.ac)));
        hi = Max(hi, Max(t.a, Max(t.a + t.ab, t.a + t.ac)));
        centreLo = Min(centreLo, m_Centres[i]);
        centreHi = Max(centreHi, m_Centres[i]);
    }
    m_Nodes[index].lo = lo;
    m_Nodes[index].hi = hi;
    // The depth limit bounds the recursion and also Trace's stack: each level leaves at most one
    // sibling waiting, so some 42 entries are the most it needs of its 128. A leaf made by this
    // limit may hold more than LEAF_SIZE triangles.
    if (count <= LEAF_SIZE || depth > 40)
    {
        m_Nodes[index].first = first;
        m_Nodes[index].count = count;
        return index;
    }
    // Split where the surface-area heuristic over binned centres is cheapest; the median when
    // the centres cannot be told apart.
    const int BINS = 16;
    float bestCost = 1e30f;
    int bestAxis = -1;
    float bestSplit = 0;
    // Half the surface area is enough, as costs are only compared with each other. A box that took
    // in no triangle is still inverted, and counts as 0.
    auto area = [](const Vec3& l, const Vec3& h) {
        const Vec3 e = h - l;
        return e.x < 0 ? 0.0f : e.x * e.y + e.y * e.z + e.z * e.x;
    };
    for (int axis = 0; axis < 3; ++axis)
    {
        const float c0 = Axis(centreLo, axis), c1 = Axis(centreHi, axis);
        if (c1 - c0 < 1e-6f)
            continue;
        Vec3 binLo[BINS], binHi[BINS];
        uint32_t binCount[BINS] = {};
        for (int b = 0; b < BINS; ++b)
        {
            binLo[b] = Vec3(1e30f, 1e30f, 1e30f);
            binHi[b] = Vec3(-1e30f, -1e30f, -1e30f);
        }
        // With centres from 0 to 8, k is 2: a centre at 3.3 falls in bin 6, and the one at 8 would
        // give bin 16, so it is clamped to 15.
        const float k = BINS / (c1 - c0);
        for (uint32_t i = first; i < first + count; ++i)
        {
            const int b = std::min(BINS - 1, int((Axis(m_Centres[i], axis) - c0) * k));
            const Triangle& t = m_Triangles[i];
            binLo[b] = Min(binLo[b], Min(t.a, Min(t.a + t.ab, t.a + t.ac)));
            binHi[b] = Max(binHi[b], Max(t.a, Max(t.a + t.ab, t.a + t.ac)));
            ++binCount[b];
        }
        float rightArea[BINS];
        uint32_t rightCount[BINS];
        Vec3 l(1e30f, 1e30f, 1e30f), h(-1e30f, -1e30f, -1e30f);
        uint32_t n = 0;
        // This sweep from the right stores the area and count of bins b to 15, so that the sweep
        // from the left can price each of the 15 cuts in one pass.
        for (int b = BINS - 1; b > 0; --b)
        {
            l = Min(l, binLo[b]);
            h = Max(h, binHi[b]);
            n += binCount[b];
            rightArea[b] = area(l, h);
            rightCount[b] = n;
        }
        l = Vec3(1e30f, 1e30f, 1e30f);
        h = Vec3(-1e30f, -1e30f, -1e30f);
        n = 0;
        for (int b = 0; b < BINS - 1; ++b)
        {
            l = Min(l, binLo[b]);
            h = Max(h, binHi[b]);
            n += binCount[b];
            // A cut with nothing on one side would not divide the node.
            if (n == 0 || rightCount[b + 1] == 0)
                continue;
            const float cost = area(l, h) * n + rightArea[b + 1] * rightCount[b + 1];
            if (cost < bestCost)
            {
                bestCost = cost;
                bestAxis = axis;
                // The cut is the upper edge of bin b: in the 0 to 8 example, b = 6 gives 7 / 2 =
                // 3.5.
                bestSplit = c0 + (b + 1) / k;
            }
        }
    }
    uint32_t half = count / 2;
    if (bestAxis >= 0)
    {
        // Triangles and centres are swapped together, because the child nodes read m_Centres[i] as
        // the centre of m_Triangles[i].
        Triangle* triangles = m_Triangles.data() + first;
        Vec3* centres = m_Centres.data() + first;
        uint32_t left = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (Axis(centres[i], bestAxis) < bestSplit)
            {
                std::swap(triangles[i], triangles[left]);
                std::swap(centres[i], centres[left]);
                ++left;
            }
        // Rounding can put a centre on the other side of the cut than its bin suggested. If that
        // leaves one side empty, the median split below takes over, with half still at count / 2.
        if (left > 0 && left < count)
            half = left;
        else
            bestAxis = -1;
    }
    if (bestAxis < 0)
    {
        const Vec3 extent = centreHi - centreLo;
        const int axis = extent.x > extent.y && extent.x > extent.z ? 0 : (extent.y > extent.z ? 1 : 2);
        std::vector<uint32_t> order(count);
        for (uint32_t i = 0; i < count; ++i)
            order[i] = first + i;
        // Only indices are partitioned here, since the comparison reads the centres in place; both
        // arrays are then rebuilt from that order through copies. With at least 3 triangles in the
        // node, neither half is empty.
        std::nth_element(order.begin(), order.begin() + half, order.end(), [&](uint32_t a, uint32_t b) {
            return Axis(m_Centres[a], axis) < Axis(m_Centres[b], axis);
        });
        std::vector<Triangle> triangles(count);
        std::vector<Vec3> centres(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            triangles[i] = m_Triangles[order[i]];
            centres[i] = m_Centres[order[i]];
        }
        std::copy(triangles.begin(), triangles.end(), m_Triangles.begin() + first);
        std::copy(centres.begin(), centres.end(), m_Centres.begin() + first);
    }
    // The left child has to be built first and directly after this node, so that it lands at index
    // + 1. Trace relies on that, and only the right child's index is stored.
    BuildNode(first, half, depth + 1);
    const uint32_t right = BuildNode(first + half, count - half, depth + 1);
    m_Nodes[index].first = right;
    m_Nodes[index].count = 0;
    return index;
}

// With AnyHit the first hit found ends the walk and hitTriangle is never written, so it may be
// null. Otherwise tMax shrinks to each closer hit and ends as the nearest distance.
template <bool AnyHit>
bool RayCaster::Trace(const Vec3& origin, const Vec3& direction, float& tMax, uint32_t* hitTriangle) const
{
    if (m_Nodes.empty())
        return false;
    // A large finite value stands in for the infinite inverse of a zero component. An origin lying
    // exactly on a slab plane then gives 0 * 1e30 = 0 instead of a NaN, which would upset the
    // comparisons in HitsBox.
    auto inv = [](float d) { return std::fabs(d) > 1e-12f ? 1.0f / d : std::copysign(1e30f, d); };
    const Vec3 inverse(inv(direction.x), inv(direction.y), inv(direction.z));
    uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    bool hit = false;
    while (top > 0)
    {
        const Node& node = m_Nodes[stack[--top]];
        if (!HitsBox(node.lo, node.hi, origin, inverse, tMax))
            continue;
        if (node.count == 0)
        {
            const uint32_t self = uint32_t(&node - m_Nodes.data());
            if (top + 2 > 128)
                continue;
            // The child nearer the origin along the ray is visited first.
            const Node& left = m_Nodes[self + 1];
            const Node& right = m_Nodes[node.first];
            const Vec3 toLeft = (left.lo + left.hi) * 0.5f - origin, toRight = (right.lo + right.hi) * 0.5f - origin;
            if (Dot(toLeft, direction) <= Dot(toRight, direction))
            {
                // The stack is last in, first out, so the nearer child is pushed second. A hit
                // found there shrinks tMax, and the farther box can often be skipped when it is
                // popped.
                stack[top++] = node.first;
                stack[top++] = self + 1;
            }
            else
            {
                stack[top++] = self + 1;
                stack[top++] = node.first;
            }
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i)
        {
            // Moeller-Trumbore, both sides.
            const Triangle& t = m_Triangles[i];
            // For a = (0,0,0), ab = (1,0,0), ac = (0,1,0) and a ray from (0.25,0.25,-2) along
            // (0,0,1), det is -1, u and v are 0.25 and distance is 2. The sign of det only tells
            // the side; a value near 0 means a ray parallel to the plane.
            const Vec3 p = Cross(direction, t.ac);
            const float det = Dot(t.ab, p);
            if (std::fabs(det) < 1e-12f)
                continue;
            const float invDet = 1.0f / det;
            const Vec3 s = origin - t.a;
            const float u = Dot(s, p) * invDet;
            if (u < 0 || u > 1)
                continue;
            const Vec3 q = Cross(s, t.ab);
            const float v = Dot(direction, q) * invDet;
            if (v < 0 || u + v > 1)
                continue;
            const float distance = Dot(t.ac, q) * invDet;
            // Both ends are excluded: a surface exactly at the origin or at tMax is no hit.
            // Distances count in lengths of direction, hence the need for a unit vector.
            if (distance <= 0 || distance >= tMax)
                continue;
            if (AnyHit)
                return true;
            tMax = distance;
            *hitTriangle = i;
            hit = true;
        }
    }
    return hit;
}

bool RayCaster::Occluded(const Vec3& origin, const Vec3& direction, float maxDistance) const
{
    float tMax = maxDistance;
    return Trace<true>(origin, direction, tMax, nullptr);
}

// The pointer leads into m_Triangles, so it holds only while that array is unchanged. On a miss
// distance keeps the caller's value.
const RayCaster::Triangle* RayCaster::NearestTriangle(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                      float& distance) const
{
    float tMax = maxDistance;
    uint32_t triangle = 0;
    if (!Trace<false>(origin, direction, tMax, &triangle))
        return nullptr;
    distance = tMax;
    return &m_Triangles[triangle];
}

bool RayCaster::Nearest(const Vec3& origin, const Vec3& direction, float maxDistance, float& distance,
                        Vec3& normal) const
{
    const Triangle* t = NearestTriangle(origin, direction, maxDistance, distance);
    // The normal follows the winding and is not turned toward the ray. Its length cannot vanish
    // here, since AddTriangle dropped the slivers.
    if (t)
        normal = Normalize(Cross(t->ab, t->ac));
    return t != nullptr;
}

bool RayCaster::NearestId(const Vec3& origin, const Vec3& direction, float maxDistance, float& distance,
                          uint32_t& id) const
{
    const Triangle* t = NearestTriangle(origin, direction, maxDistance, distance);
    if (t)
        id = t->id;
    return t != nullptr;
}
}
