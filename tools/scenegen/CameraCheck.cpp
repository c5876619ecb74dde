/*
 * Samples each camera's path against world-space triangles and reports where something comes too
 * near or fills too much of the picture. CheckCameras has CollectGeometry flatten the drawn
 * objects into triangles grouped by plane, then lets threads take cameras in turn. CheckCamera
 * steps through the time, Look measures one sample, and Note folds the broken samples into one
 * fault per camera and kind. Nearness comes from clipping triangles to the view, cover from
 * counting ray hits per surface. The geometry must be complete before the first thread starts,
 * because the threads read it without a lock.
 */
#include "CameraCheck.h"
#include "Preview.h"
#include "RayCaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace scenegen
{
namespace
{
struct WorldTriangle
{
    Vec3 p[3];
    Vec3 lo, hi;
    // Index into Geometry::surfaces, also handed to the ray caster as the triangle's id, so a near
    // triangle and a ray hit lead to the same entry.
    uint32_t surface;
};

// A flat face of one object: its triangles on one plane (within a degree and half a unit).
struct Surface
{
    // Index into Geometry::objectNames, not into the scene's objects: skipped objects get no name
    // there.
    size_t object;
    Vec3 normal;
    float offset;
};

struct Geometry
{
    std::vector<WorldTriangle> triangles;
    std::vector<Surface> surfaces;
    std::vector<std::string> objectNames;
    RayCaster caster;
};

// The plane's normal turned so that its largest component is positive: a face and its back
// are one surface.
Vec3 CanonicalNormal(const Vec3& n)
{
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // On equal components x goes before y and y before z. For example (0.6, -0.8, 0) has y as its
    // largest, which is negative, so it becomes (-0.6, 0.8, 0).
    const float major = ax >= ay && ax >= az ? n.x : (ay >= az ? n.y : n.z);
    return major < 0 ? -n : n;
}

void CollectGeometry(const Scene& scene, Geometry& g)
{
    for (const Object& object : scene.objects)
    {
        if (object.kind != ObjectKind::Geometry || object.meshFrames.empty() || IsHiddenInView(object.name))
            continue;
        const size_t objectIndex = g.objectNames.size();
        g.objectNames.push_back(object.name);
        const size_t firstSurface = g.surfaces.size();
        const Mat4 world = scene.WorldMatrix(object);
        // The first mesh frame stands for the object during the whole check, whatever the sample
        // time.
        for (const Mesh& mesh : object.meshFrames.front().meshes)
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            {
                WorldTriangle t;
                for (int k = 0; k < 3; ++k)
                    t.p[k] = world.TransformPoint(mesh.vertices[mesh.indices[i + k]].position);
                const Vec3 cross = Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
                // A triangle without area has no normal to group it by, so it is dropped before
                // Normalize.
                if (Length(cross) < 1e-8f)
                    continue;
                const Vec3 normal = CanonicalNormal(Normalize(cross));
                // Taken with the turned normal, so the two sides of a wall at z = 30 both give 30
                // and not 30 and -30.
                const float offset = Dot(normal, t.p[0]);
                // The index of the next new surface doubles as the mark for "no match" that is
                // tested after the search.
                t.surface = uint32_t(g.surfaces.size());
                // The search starts at this object's first surface, so coplanar faces of two
                // objects stay apart. Triangles are compared with the plane of the surface's first
                // triangle and need not touch: separate pieces of one wall count together.
                for (size_t s = firstSurface; s < g.surfaces.size(); ++s)
                    if (Dot(g.surfaces[s].normal, normal) > 0.99985f && std::fabs(g.surfaces[s].offset - offset) < 0.5f)
                    {
                        t.surface = uint32_t(s);
                        break;
                    }
                if (t.surface == g.surfaces.size())
                    g.surfaces.push_back({objectIndex, normal, offset});
                t.lo = t.hi = t.p[0];
                for (int k = 1; k < 3; ++k)
                {
                    t.lo = {std::min(t.lo.x, t.p[k].x), std::min(t.lo.y, t.p[k].y), std::min(t.lo.z, t.p[k].z)};
                    t.hi = {std::max(t.hi.x, t.p[k].x), std::max(t.hi.y, t.p[k].y), std::max(t.hi.z, t.p[k].z)};
                }
                g.caster.AddTriangle(t.p[0], t.p[1], t.p[2], t.surface);
                g.triangles.push_back(t);
            }
    }
    g.caster.Build();
}

// The camera's view at one moment: the eye, its axes and the half-extents of the view at depth 1.
struct View
{
    Vec3 eye, right, up, forward;
    float tanX, tanY, nearPlane, farPlane;
};

View ViewAt(const Object& camera, int timeMs)
{
    const Mat4 m = CameraAtTime(camera, timeMs);
    View v;
    v.right = Normalize(m.Row(0));
    v.up = Normalize(m.Row(1));
    v.forward = Normalize(m.Row(2));
    v.eye = m.Row(3);
    // fovY is the full vertical angle in radians. With 0.85 and an aspect of 4:3, tanY is about
    // 0.45 and tanX about 0.60.
    v.tanY = std::tan(camera.fovY / 2);
    v.tanX = v.tanY * camera.aspect;
    v.nearPlane = camera.nearPlane;
    v.farPlane = camera.farPlane;
    return v;
}

float DistanceToBox(const Vec3& p, const Vec3& lo, const Vec3& hi)
{
    // On each axis this is the gap to the box, or 0 between its sides: with p.x = 5 and a box from
    // 8 to 10 it is 3. A point inside the box gets distance 0.
    const float dx = std::max({lo.x - p.x, 0.0f, p.x - hi.x});
    const float dy = std::max({lo.y - p.y, 0.0f, p.y - hi.y});
    const float dz = std::max({lo.z - p.z, 0.0f, p.z - hi.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float DistanceToSegment(const Vec3& a, const Vec3& b)
{
    const Vec3 ab = b - a;
    const float length2 = Dot(ab, ab);
    // The distance is measured from the origin. From a = (-1, 2, 0) to b = (3, 2, 0), t is 4 / 16
    // = 0.25, the point is (0, 2, 0) and the result 2. A segment of zero length, which clipping
    // can leave, falls back to a.
    const float t = length2 > 0 ? std::clamp(-Dot(a, ab) / length2, 0.0f, 1.0f) : 0.0f;
    return Length(a + ab * t);
}

// The distance from the eye (the origin of view space) to the part of a triangle inside the
// view (between the side planes, beyond the near plane); negative when none of it is.
float NearestInView(const View& v, const WorldTriangle& t)
{
    std::vector<Vec3> polygon;
    for (const Vec3& p : t.p)
    {
        const Vec3 d = p - v.eye;
        polygon.push_back({Dot(d, v.right), Dot(d, v.up), Dot(d, v.forward)});
    }
    // Taken before clipping, while the three corners are still the triangle's own; cut polygons
    // can have repeated points that give no normal.
    const Vec3 normal = Normalize(Cross(polygon[1] - polygon[0], polygon[2] - polygon[0]));
    // Each plane (x, y, z, w) keeps the points where x px + y py + z pz + w is not negative.
    const float planes[5][4] = {
        {0, 0, 1, -v.nearPlane}, {-1, 0, v.tanX, 0}, {1, 0, v.tanX, 0}, {0, -1, v.tanY, 0}, {0, 1, v.tanY, 0},
    };
    // Clips the polygon by one plane after another. The order of the corners is kept, which the
    // inside test further down relies on.
    for (const auto& plane : planes)
    {
        const auto side = [&plane](const Vec3& p) { return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3]; };
        std::vector<Vec3> kept;
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const Vec3& a = polygon[i];
            const Vec3& b = polygon[(i + 1) % polygon.size()];
            const float fa = side(a), fb = side(b);
            if (fa >= 0)
                kept.push_back(a);
            // The edge crosses the plane, so the crossing point is added. With fa = 1 and fb = -3
            // it lies 1 / 4 of the way from a to b.
            if ((fa >= 0) != (fb >= 0))
                kept.push_back(a + (b - a) * (fa / (fa - fb)));
        }
        polygon.swap(kept);
        if (polygon.empty())
            return -1;
    }
    // The eye's foot on the plane, when it lies inside the (convex) polygon, is the nearest point.
    const float height = Dot(normal, polygon[0]);
    const Vec3 foot = normal * height;
    bool inside = polygon.size() >= 3;
    for (size_t i = 0; inside && i < polygon.size(); ++i)
    {
        const Vec3& a = polygon[i];
        const Vec3& b = polygon[(i + 1) % polygon.size()];
        // The foot must lie on the inner side of each edge, as seen along the normal. The small
        // tolerance lets a foot on an edge pass.
        inside = Dot(Cross(b - a, foot - a), normal) >= -1e-4f;
    }
    if (inside)
        return std::fabs(height);
    float nearest = 1e30f;
    for (size_t i = 0; i < polygon.size(); ++i)
        nearest = std::min(nearest, DistanceToSegment(polygon[i], polygon[(i + 1) % polygon.size()]));
    return nearest;
}

struct Sample
{
    // Stays at 1e30 when no triangle in view is within the limit; nearestObject means nothing
    // then.
    float nearest = 1e30f;
    size_t nearestObject = 0;
    float cover = 0;
    size_t coverObject = 0;
};

Sample Look(const Geometry& g, const View& v, const CameraCheckLimits& limits)
{
    Sample s;
    for (const WorldTriangle& t : g.triangles)
    {
        // The box is never farther than its triangle, so this skips the costly clipping without
        // losing a fault. It also means s.nearest is not the true nearest distance once everything
        // is beyond the limit.
        if (DistanceToBox(v.eye, t.lo, t.hi) >= limits.nearest)
            continue;
        const float d = NearestInView(v, t);
        if (d >= 0 && d < s.nearest)
        {
            s.nearest = d;
            s.nearestObject = g.surfaces[t.surface].object;
        }
    }
    std::vector<unsigned> hits(g.surfaces.size(), 0);
    for (int j = 0; j < limits.raysDown; ++j)
        for (int i = 0; i < limits.raysAcross; ++i)
        {
            // Rays go through the middle of each cell, so none runs along the picture's border:
            // with 64 across, the first is at -0.984 of the half-width.
            const float sx = ((i + 0.5f) / limits.raysAcross * 2 - 1) * v.tanX;
            const float sy = (1 - (j + 0.5f) / limits.raysDown * 2) * v.tanY;
            const Vec3 direction = Normalize(v.forward + v.right * sx + v.up * sy);
            float distance = 0;
            uint32_t surface = 0;
            // Dividing by the cosine to the forward axis makes the rays end on the flat far plane.
            // A slanted ray with cosine 0.8 may run 1.25 times farPlane.
            if (g.caster.NearestId(v.eye, direction, v.farPlane / Dot(direction, v.forward), distance, surface))
                ++hits[surface];
        }
    const auto most = std::max_element(hits.begin(), hits.end());
    // Without any surfaces there is no largest entry, and the cover stays 0.
    if (most != hits.end())
    {
        s.cover = float(*most) / float(limits.raysAcross * limits.raysDown);
        s.coverObject = g.surfaces[size_t(most - hits.begin())].object;
    }
    return s;
}

// Keeps one fault per camera and kind. The span runs from the first to the last bad sample, even
// if good ones lie between, and the object is the one from the worst sample.
void Note(std::vector<CameraFault>& faults, const std::string& camera, CameraFault::Kind kind, float seconds,
          const std::string& object, float figure)
{
    for (CameraFault& f : faults)
        if (f.camera == camera && f.kind == kind)
        {
            f.lastSeconds = seconds;
            const bool worse = kind == CameraFault::Kind::TooNear ? figure < f.worst : figure > f.worst;
            if (worse)
            {
                f.worst = figure;
                f.object = object;
            }
            return;
        }
    CameraFault f;
    f.camera = camera;
    f.kind = kind;
    f.firstSeconds = f.lastSeconds = seconds;
    f.object = object;
    f.worst = figure;
    faults.push_back(f);
}

std::vector<CameraFault> CheckCamera(const Geometry& g, const Object& camera, const CameraCheckLimits& limits)
{
    std::vector<CameraFault> faults;
    // At least 1 ms, or a tiny step would keep the loop at time 0 forever.
    const int stepMs = std::max(1, int(std::floor(limits.step * 1000)));
    // The clamp makes the end of the path a sample of its own: an end at 500 ms with steps of 200
    // gives 0, 200, 400 and 500.
    for (int timeMs = 0;; timeMs = std::min(timeMs + stepMs, camera.animTimeEnd))
    {
        const Sample s = Look(g, ViewAt(camera, timeMs), limits);
        const float seconds = timeMs / 1000.0f;
        // The limit is compared in world units, but the fault stores metres.
        if (s.nearest < limits.nearest)
            Note(faults, camera.name, CameraFault::Kind::TooNear, seconds, g.objectNames[s.nearestObject],
                 s.nearest / METRE);
        if (s.cover > limits.cover)
            Note(faults, camera.name, CameraFault::Kind::Covered, seconds, g.objectNames[s.coverObject], s.cover);
        if (timeMs >= camera.animTimeEnd)
            break;
    }
    return faults;
}
}

std::string CameraFault::Text() const
{
    char text[256];
    const char* span = firstSeconds == lastSeconds ? "" : " to ";
    char until[32] = "";
    // A fault seen at a single moment prints one time, otherwise "at 1.20 s to 1.60 s".
    if (*span)
        std::snprintf(until, sizeof until, "%s%.2f s", span, lastSeconds);
    if (kind == Kind::TooNear)
        std::snprintf(text, sizeof text, "camera %s at %.2f s%s: %s comes within %.2f m of the eye in view", camera.c_str(),
                      firstSeconds, until, object.c_str(), worst);
    else
        std::snprintf(text, sizeof text, "camera %s at %.2f s%s: one surface of %s covers %.0f %% of the picture",
                      camera.c_str(), firstSeconds, until, object.c_str(), worst * 100);
    return text;
}

std::vector<CameraFault> CheckCameras(const Scene& scene, const CameraCheckLimits& limits, int jobs)
{
    Geometry geometry;
    CollectGeometry(scene, geometry);
    std::vector<const Object*> cameras;
    for (const Object& object : scene.objects)
        if (object.kind == ObjectKind::Camera)
            cameras.push_back(&object);
    // One slot per camera: threads write to different slots, so no lock is needed, and the report
    // follows the scene's order however the work was shared.
    std::vector<std::vector<CameraFault>> found(cameras.size());
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < cameras.size(); i = next++)
            found[i] = CheckCamera(geometry, *cameras[i], limits);
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so jobs - 1 threads are started; zero or less counts as one
    // job.
    for (int t = 1; t < std::max(1, jobs); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    std::vector<CameraFault> faults;
    for (const std::vector<CameraFault>& f : found)
        faults.insert(faults.end(), f.begin(), f.end());
    return faults;
}
}
