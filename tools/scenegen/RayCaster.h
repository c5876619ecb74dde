// A small ray caster over world-space triangles for the light-map baker: a bounding-volume
// hierarchy built once, then any number of threads asking whether a ray is blocked or what it hits.
#pragma once

#include "Math.h"

#include <cstdint>
#include <vector>

namespace scenegen
{
class RayCaster
{
public:
    // `id` is the caller's name for the triangle (NearestId gives it back).
    void AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t id = 0);
    // Call once after the last triangle; the caster is read-only afterwards.
    void Build();
    size_t TriangleCount() const { return m_Triangles.size(); }

    // Does anything lie on the ray from origin along the unit direction within maxDistance?
    bool Occluded(const Vec3& origin, const Vec3& direction, float maxDistance) const;
    // The nearest hit within maxDistance: its distance and the hit triangle's unit normal
    // (as wound, either side). False when the ray hits nothing.
    bool Nearest(const Vec3& origin, const Vec3& direction, float maxDistance, float& distance, Vec3& normal) const;
    // The same, giving the hit triangle's id.
    bool NearestId(const Vec3& origin, const Vec3& direction, float maxDistance, float& distance, uint32_t& id) const;

private:
    struct Triangle
    {
        Vec3 a, ab, ac;
        uint32_t id;
    };
    struct Node
    {
        Vec3 lo, hi;
        uint32_t first = 0;    // leaves: first triangle; inner nodes: the right child (left is next)
        uint32_t count = 0;    // triangles of a leaf, 0 for an inner node
    };

    uint32_t BuildNode(uint32_t first, uint32_t count, int depth);
    const Triangle* NearestTriangle(const Vec3& origin, const Vec3& direction, float maxDistance, float& distance) const;
    template <bool AnyHit>
    bool Trace(const Vec3& origin, const Vec3& direction, float& tMax, uint32_t* hitTriangle) const;

    std::vector<Triangle> m_Triangles;
    std::vector<Vec3> m_Centres;
    std::vector<Node> m_Nodes;
};
}
