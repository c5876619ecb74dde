#include "LightMaps.h"
#include "Layout.h"
#include "Noise.h"
#include "RayCaster.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace scenegen
{
namespace
{
const int MAX_PAGE = 1024;
const int PAD = 2;                          // texels round every chart, filled from its edge
const float FLAT = 0.94f;                   // cosine between a chart's first face and every other
const int SUN_SAMPLES = 3;
const int SKY_SAMPLES = 24;                 // 4 rings x 6 sectors, cosine-weighted
const float SUN_RADIUS = 0.012f;            // radians: the shadows' soft edge
const float OCCLUSION_RANGE = 50 * METRE;   // farther geometry no longer shades the sky
const float ALBEDO = 0.55f;                 // of the surfaces that bounce light
// The open sky lights a baked surface a little more than the scene's ambient lights the rest,
// which stands for the light that several bounces bring into shaded streets.
const float SKY_BOOST = 1.25f;
// Bump-mapped meshes stay well below 65535 vertices, so that the engine's tangent space fits.
const size_t MAX_MESH_VERTICES = 32000;

// ---- Charts ---------------------------------------------------------------------------------

struct Chart
{
    std::vector<uint32_t> triangles;   // of the source mesh
    Vec3 u, v;                         // projection axes, in texels per unit
    float u0 = 0, v0 = 0;              // smallest projected coordinate
    int width = 0, height = 0;         // texels covered, without the padding
    int x = 0, y = 0;                  // padded rectangle in the page
};

struct MeshRef
{
    size_t object, mesh;
    float texel;                       // world units per texel
    std::vector<Chart> charts;
    std::vector<bool> hidden;          // triangles inside other geometry, left out of the mesh
};

struct EdgeKey
{
    int32_t q[6];
    bool operator==(const EdgeKey& o) const { return std::equal(q, q + 6, o.q); }
};
struct EdgeHash
{
    size_t operator()(const EdgeKey& k) const
    {
        size_t h = 0;
        for (int32_t v : k.q)
            h = h * 1000003u ^ std::hash<int32_t>()(v);
        return h;
    }
};

std::array<int32_t, 3> Quantise(const Vec3& p)
{
    return {int32_t(std::lround(p.x * 256)), int32_t(std::lround(p.y * 256)), int32_t(std::lround(p.z * 256))};
}

EdgeKey MakeEdge(const Vec3& a, const Vec3& b)
{
    std::array<int32_t, 3> qa = Quantise(a), qb = Quantise(b);
    if (qb < qa)
        std::swap(qa, qb);
    return {{qa[0], qa[1], qa[2], qb[0], qb[1], qb[2]}};
}

// Cuts a mesh into charts: triangles joined across shared edges while their faces stay within a
// small angle of the chart's first one, so that the projection onto its plane never folds.
std::vector<Chart> MakeCharts(const Mesh& mesh, float texel, int maxTexels, const std::vector<bool>& skip)
{
    const size_t count = mesh.TriangleCount();
    std::vector<Vec3> normals(count);
    std::unordered_map<EdgeKey, std::vector<uint32_t>, EdgeHash> edges;
    for (uint32_t t = 0; t < count; ++t)
    {
        const Vec3& a = mesh.vertices[mesh.indices[t * 3]].position;
        const Vec3& b = mesh.vertices[mesh.indices[t * 3 + 1]].position;
        const Vec3& c = mesh.vertices[mesh.indices[t * 3 + 2]].position;
        normals[t] = Normalize(Cross(b - a, c - a));
        for (const auto& [p, q] : {std::pair(a, b), std::pair(b, c), std::pair(c, a)})
            edges[MakeEdge(p, q)].push_back(t);
    }
    std::vector<bool> taken(count, false);
    for (size_t t = 0; t < skip.size() && t < count; ++t)
        taken[t] = skip[t];
    std::vector<Chart> charts;
    const float scale = 1.0f / texel;
    for (uint32_t seed = 0; seed < count; ++seed)
    {
        if (taken[seed])
            continue;
        const Vec3 n = normals[seed];
        const Vec3 helper = std::fabs(n.z) < 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        Chart chart;
        chart.u = Normalize(Cross(helper, n)) * scale;
        chart.v = Cross(n, Normalize(Cross(helper, n))) * scale;
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        auto fits = [&](uint32_t t, float (&l)[2], float (&h)[2]) {
            float nl[2] = {l[0], l[1]}, nh[2] = {h[0], h[1]};
            for (int k = 0; k < 3; ++k)
            {
                const Vec3& p = mesh.vertices[mesh.indices[t * 3 + k]].position;
                const float c[2] = {Dot(p, chart.u), Dot(p, chart.v)};
                for (int i = 0; i < 2; ++i)
                {
                    nl[i] = std::min(nl[i], c[i]);
                    nh[i] = std::max(nh[i], c[i]);
                }
            }
            if (nh[0] - nl[0] > maxTexels || nh[1] - nl[1] > maxTexels)
                return false;
            std::copy(nl, nl + 2, l);
            std::copy(nh, nh + 2, h);
            return true;
        };
        fits(seed, lo, hi);   // a single triangle always fits: the texel size is chosen for it
        taken[seed] = true;
        std::vector<uint32_t> open{seed};
        while (!open.empty())
        {
            const uint32_t t = open.back();
            open.pop_back();
            chart.triangles.push_back(t);
            for (int k = 0; k < 3; ++k)
            {
                const Vec3& p = mesh.vertices[mesh.indices[t * 3 + k]].position;
                const Vec3& q = mesh.vertices[mesh.indices[t * 3 + (k + 1) % 3]].position;
                for (uint32_t other : edges[MakeEdge(p, q)])
                    if (!taken[other] && Dot(normals[other], n) > FLAT && fits(other, lo, hi))
                    {
                        taken[other] = true;
                        open.push_back(other);
                    }
            }
        }
        std::sort(chart.triangles.begin(), chart.triangles.end());
        chart.u0 = lo[0];
        chart.v0 = lo[1];
        chart.width = std::max(1, int(std::ceil(hi[0] - lo[0])));
        chart.height = std::max(1, int(std::ceil(hi[1] - lo[1])));
        // Lying on its long side, a chart keeps the shelves of the packing low.
        if (chart.height > chart.width)
        {
            std::swap(chart.u, chart.v);
            std::swap(chart.u0, chart.v0);
            std::swap(chart.width, chart.height);
        }
        charts.push_back(std::move(chart));
    }
    return charts;
}

// Shelf packing of padded rectangles, tallest first; false when they do not fit.
bool Pack(const std::vector<Chart*>& charts, int width, int height)
{
    std::vector<Chart*> order = charts;
    std::stable_sort(order.begin(), order.end(), [](const Chart* a, const Chart* b) { return a->height > b->height; });
    int x = 0, y = 0, shelf = 0;
    for (Chart* c : order)
    {
        const int w = c->width + 2 * PAD, h = c->height + 2 * PAD;
        if (w > width)
            return false;
        if (x + w > width)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (y + h > height)
            return false;
        c->x = x;
        c->y = y;
        x += w;
        shelf = std::max(shelf, h);
    }
    return true;
}

std::vector<Chart*> ChartsOf(const std::vector<MeshRef*>& meshes)
{
    std::vector<Chart*> out;
    for (MeshRef* m : meshes)
        for (Chart& c : m->charts)
            out.push_back(&c);
    return out;
}

int PowerOfTwoAtLeast(int n)
{
    int p = 16;
    while (p < n)
        p *= 2;
    return p;
}

// ---- Baking ---------------------------------------------------------------------------------

struct Page
{
    std::string material;              // the material this page lights (a copy for pages after the first)
    std::string sourceName;            // the material whose meshes it holds
    // That material, while the scene's materials are as the layout found them: a copy added for
    // one page may move every material.
    const Material* source = nullptr;
    int width = 0, height = 0;
    std::vector<MeshRef*> meshes;
};

struct Sample
{
    uint32_t page;
    int x, y;
    Vec3 position, normal, face;
    const Material* material;
};

// The sky's radiance by direction, from a small table of the upper hemisphere.
class SkyTable
{
public:
    explicit SkyTable(const SkyRadiance& sky)
    {
        for (int j = 0; j < ROWS; ++j)
            for (int i = 0; i < COLUMNS; ++i)
            {
                const float a = 2 * PI * (i + 0.5f) / COLUMNS, e = (j + 0.5f) / ROWS * PI / 2;
                m_Table[j * COLUMNS + i] = sky({std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)});
                m_Mean += m_Table[j * COLUMNS + i] * (1.0f / (ROWS * COLUMNS));
            }
    }
    Vec3 Radiance(const Vec3& d) const
    {
        // Below the horizon over open water: the sea mirrors a dim sky.
        const float z = std::fabs(d.z);
        const int j = std::min(ROWS - 1, int(std::asin(std::min(1.0f, z)) / (PI / 2) * ROWS));
        float a = std::atan2(d.y, d.x);
        if (a < 0)
            a += 2 * PI;
        const int i = std::min(COLUMNS - 1, int(a / (2 * PI) * COLUMNS));
        return m_Table[j * COLUMNS + i] * (d.z >= 0 ? 1.0f : 0.35f);
    }
    const Vec3& Mean() const { return m_Mean; }

private:
    static const int ROWS = 16, COLUMNS = 64;
    Vec3 m_Table[ROWS * COLUMNS];
    Vec3 m_Mean;
};

struct Lighting
{
    Vec3 sunDirection;
    Color sun;
    const SkyTable* sky;
};

// The light one texel receives, and whether it lies inside geometry (InsideGeometry's rule).
Vec3 LightTexel(const Sample& s, const RayCaster& caster, const Lighting& light, uint32_t seed, bool& inside,
                size_t& rays)
{
    const Vec3 n = s.normal;
    Vec3 face = Dot(s.face, n) < 0 ? -s.face : s.face;
    const Vec3 origin = s.position + face * 0.08f;
    const Vec3 sunColour{light.sun.r, light.sun.g, light.sun.b};
    const Vec3 ambient = Vec3(s.material->ambient.r, s.material->ambient.g, s.material->ambient.b) * SKY_BOOST;
    const Vec3 helper = std::fabs(n.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
    const Vec3 t1 = Normalize(Cross(helper, n)), t2 = Cross(n, t1);

    // The sun: a few rays over its disc.
    const Vec3 sunT1 = Normalize(Cross(Vec3(0, 0, 1), light.sunDirection)), sunT2 = Cross(light.sunDirection, sunT1);
    const float facing = Dot(n, light.sunDirection);
    float lit = 0;
    if (facing > 0)
        for (int k = 0; k < SUN_SAMPLES; ++k)
        {
            const float a = 2 * PI * (k + Random01(int(seed), k, 11)) / SUN_SAMPLES;
            const float r = SUN_RADIUS * std::sqrt((k + 0.5f) / SUN_SAMPLES);
            const Vec3 d = Normalize(light.sunDirection + sunT1 * (r * std::cos(a)) + sunT2 * (r * std::sin(a)));
            ++rays;
            if (!caster.Occluded(origin, d, 1e6f))
                lit += 1.0f / SUN_SAMPLES;
        }
    const Vec3 direct = sunColour * (std::max(0.0f, facing) * lit);

    // The sky: cosine-weighted rays, stratified, turned by a per-texel angle.
    Vec3 sky, bounce;
    int backs = 0, escapes = 0;
    const float turn = 2 * PI * Random01(int(seed), 0, 17);
    for (int ring = 0; ring < 4; ++ring)
        for (int sector = 0; sector < SKY_SAMPLES / 4; ++sector)
        {
            const float r2 = (ring + Random01(int(seed), ring * 8 + sector, 23)) / 4;
            const float phi = turn + 2 * PI * (sector + Random01(int(seed), ring * 8 + sector, 29)) / (SKY_SAMPLES / 4);
            const float sinTheta = std::sqrt(r2), cosTheta = std::sqrt(std::max(0.0f, 1 - r2));
            const Vec3 d = Normalize(t1 * (std::cos(phi) * sinTheta) + t2 * (std::sin(phi) * sinTheta) + n * cosTheta);
            float distance;
            Vec3 hitNormal;
            ++rays;
            if (!caster.Nearest(origin, d, OCCLUSION_RANGE, distance, hitNormal))
            {
                ++escapes;
                const Vec3 radiance = light.sky->Radiance(d), mean = light.sky->Mean();
                // The ambient keeps its colour, tinted halfway toward the sky it sees.
                sky += Vec3(0.5f + 0.5f * std::clamp(radiance.x / mean.x, 0.3f, 1.8f),
                            0.5f + 0.5f * std::clamp(radiance.y / mean.y, 0.3f, 1.8f),
                            0.5f + 0.5f * std::clamp(radiance.z / mean.z, 0.3f, 1.8f));
                continue;
            }
            if (Dot(hitNormal, d) > 0)
            {
                ++backs;
                continue;
            }
            // One bounce: the surface hit, lit by the sun when it sees it, and by the sky a little.
            const Vec3 hit = origin + d * distance + hitNormal * 0.08f;
            const float hitFacing = Dot(hitNormal, light.sunDirection);
            Vec3 received = ambient * 0.9f;
            ++rays;
            if (hitFacing > 0 && !caster.Occluded(hit, light.sunDirection, 1e6f))
                received += sunColour * hitFacing;
            bounce += received * ALBEDO;
        }
    inside = escapes == 0 && backs * 4 >= SKY_SAMPLES;
    const float k = 1.0f / SKY_SAMPLES;
    const Vec3 a{ambient.x * sky.x * k, ambient.y * sky.y * k, ambient.z * sky.z * k};
    return a + bounce * k + direct;
}

// Runs work(i) for i below count on `jobs` threads, in chunks handed out in order.
template <class Work>
void ParallelFor(size_t count, int jobs, size_t chunk, const Work& work)
{
    std::atomic<size_t> next{0};
    auto run = [&]() {
        for (;;)
        {
            const size_t first = next.fetch_add(chunk);
            if (first >= count)
                break;
            for (size_t i = first; i < std::min(count, first + chunk); ++i)
                work(i);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < std::max(1, jobs); ++i)
        threads.emplace_back(run);
    for (std::thread& t : threads)
        t.join();
}

// Does a point on a face lie inside something (a wall against its neighbour's, the ground under
// a house): none of its rays sees the sky and many meet the backs of faces?
bool InsideGeometry(const RayCaster& caster, const Vec3& point, const Vec3& normal, uint32_t seed)
{
    const Vec3 helper = std::fabs(normal.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
    const Vec3 t1 = Normalize(Cross(helper, normal)), t2 = Cross(normal, t1);
    const Vec3 origin = point + normal * 0.08f;
    const int rays = 16;
    int backs = 0;
    for (int k = 0; k < rays; ++k)
    {
        const float r2 = (k / 4 + Random01(int(seed), k, 41)) / 4;
        const float phi = 2 * PI * (k % 4 + Random01(int(seed), k, 43)) / 4;
        const float sinTheta = std::sqrt(r2), cosTheta = std::sqrt(std::max(0.0f, 1 - r2));
        const Vec3 d = Normalize(t1 * (std::cos(phi) * sinTheta) + t2 * (std::sin(phi) * sinTheta) + normal * cosTheta);
        float distance;
        Vec3 hitNormal;
        if (!caster.Nearest(origin, d, OCCLUSION_RANGE, distance, hitNormal))
            return false;   // it sees the sky
        backs += Dot(hitNormal, d) > 0;
    }
    return backs * 4 >= rays;
}

// A chart is hidden when every probe on its faces lies inside geometry; its triangles are then
// never seen and leave the mesh.
bool ChartHidden(const RayCaster& caster, const Mesh& mesh, const Mat4& world, const Chart& chart)
{
    const size_t step = std::max<size_t>(1, chart.triangles.size() / 24);
    for (size_t i = 0; i < chart.triangles.size(); i += step)
    {
        const uint32_t t = chart.triangles[i];
        Vec3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = world.TransformPoint(mesh.vertices[mesh.indices[t * 3 + k]].position);
        const Vec3 normal = Normalize(Cross(p[1] - p[0], p[2] - p[0]));
        const Vec3 centre = (p[0] + p[1] + p[2]) * (1.0f / 3);
        for (int k = 0; k < 4; ++k)
        {
            const Vec3 probe = k == 0 ? centre : centre * 0.75f + p[k - 1] * 0.25f;
            if (!InsideGeometry(caster, probe, normal, Hash(t * 4u + uint32_t(k))))
                return false;
        }
    }
    return true;
}

// Fills the texels of a chart's rectangle that no valid sample covers from their neighbours,
// then smooths the samples a little (they are noisy), all inside the rectangle.
void FinishChart(const Chart& c, int pageWidth, std::vector<Vec3>& colour, std::vector<uint8_t>& state)
{
    // state: 0 empty, 1 sampled, 2 filled
    const int x0 = c.x, y0 = c.y, x1 = c.x + c.width + 2 * PAD, y1 = c.y + c.height + 2 * PAD;
    auto at = [&](int x, int y) { return size_t(y) * pageWidth + x; };
    std::vector<Vec3> smooth(colour);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            if (state[at(x, y)] != 1)
                continue;
            Vec3 sum;
            float weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int px = x + dx, py = y + dy;
                    if (px < x0 || py < y0 || px >= x1 || py >= y1 || state[at(px, py)] != 1)
                        continue;
                    const float w = dx == 0 && dy == 0 ? 2.0f : 1.0f;
                    sum += colour[at(px, py)] * w;
                    weight += w;
                }
            smooth[at(x, y)] = sum * (1 / weight);
        }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            colour[at(x, y)] = smooth[at(x, y)];
    for (int pass = 0; pass < 256; ++pass)
    {
        bool missing = false, grew = false;
        std::vector<std::pair<size_t, Vec3>> fills;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                if (state[at(x, y)] != 0)
                    continue;
                Vec3 sum;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int px = x + dx, py = y + dy;
                        if (px < x0 || py < y0 || px >= x1 || py >= y1 || state[at(px, py)] == 0)
                            continue;
                        sum += colour[at(px, py)];
                        ++n;
                    }
                if (n)
                    fills.push_back({at(x, y), sum * (1.0f / n)});
                else
                    missing = true;
            }
        for (const auto& [index, value] : fills)
        {
            colour[index] = value;
            state[index] = 2;
            grew = true;
        }
        if (!missing || !grew)
            break;
    }
}

// ---- The bake's steps -------------------------------------------------------------------------

// The sun is the scene's light (the last one, when there are several), else a white sun from the
// default direction.
Lighting SceneLighting(const Scene& scene, const SkyTable& sky)
{
    Lighting light;
    light.sunDirection = SunDirection();
    light.sun = {1, 1, 1, 0};
    for (const Object& o : scene.objects)
        if (o.kind == ObjectKind::Light)
        {
            light.sunDirection = Normalize(o.Placement().Row(3));
            light.sun = o.lightDiffuse;
        }
    light.sky = &sky;
    return light;
}

// Moving units, the sea, glows, birds, shadow boxes, masks and billboards cast no baked light.
bool CastsNoBakedLight(const std::string& name)
{
    return name == "Unit_walk01" || name == "Ocean01" || name == "Glow01" || name == "Seagull01" ||
           name.rfind("Shadow_box", 0) == 0 || name.find("_mask") != std::string::npos || name.rfind("bb_", 0) == 0;
}

// Everything still and seen shades the light maps.
RayCaster ShadingGeometry(const Scene& scene)
{
    RayCaster caster;
    for (const Object& object : scene.objects)
    {
        if (object.kind != ObjectKind::Geometry || object.meshFrames.size() != 1 || CastsNoBakedLight(object.name))
            continue;
        const Mat4 world = scene.WorldMatrix(object);
        for (const Mesh& mesh : object.meshFrames.front().meshes)
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
                caster.AddTriangle(world.TransformPoint(mesh.vertices[mesh.indices[i]].position),
                                   world.TransformPoint(mesh.vertices[mesh.indices[i + 1]].position),
                                   world.TransformPoint(mesh.vertices[mesh.indices[i + 2]].position));
    }
    caster.Build();
    return caster;
}

// Every light-mapped mesh, grouped by material in scene order.
struct LightMappedMeshes
{
    std::vector<MeshRef> refs;
    std::map<std::string, std::vector<size_t>> byMaterial;   // indices into refs
    std::vector<std::string> materialOrder;
};

LightMappedMeshes FindLightMappedMeshes(const Scene& scene)
{
    LightMappedMeshes found;
    for (size_t o = 0; o < scene.objects.size(); ++o)
    {
        const Object& object = scene.objects[o];
        if (object.meshFrames.empty())
            continue;
        for (size_t m = 0; m < object.meshFrames.front().meshes.size(); ++m)
        {
            const Mesh& mesh = object.meshFrames.front().meshes[m];
            const Material* material = scene.FindMaterial(mesh.material);
            if (!material || material->lightTexel <= 0)
                continue;
            if (object.meshFrames.size() != 1)
                throw std::runtime_error("light-mapped material on an animated mesh: " + object.name);
            if (!found.byMaterial.count(mesh.material))
                found.materialOrder.push_back(mesh.material);
            found.byMaterial[mesh.material].push_back(found.refs.size());
            found.refs.push_back({o, m, material->lightTexel, {}, {}});
        }
    }
    return found;
}

const Mesh& MeshOf(const Scene& scene, const MeshRef& ref)
{
    return scene.objects[ref.object].meshFrames.front().meshes[ref.mesh];
}

// A chart's longest side: a page less the chart's padding, with two texels to spare.
const int MAX_CHART = MAX_PAGE - 2 * PAD - 2;

// Cuts every mesh into charts and marks the triangles of the charts that lie wholly inside other
// geometry as hidden; those charts are dropped. Returns the number of hidden triangles.
size_t ChartMeshes(const Scene& scene, const RayCaster& caster, int jobs, std::vector<MeshRef>& refs)
{
    std::vector<std::pair<MeshRef*, size_t>> allCharts;
    for (MeshRef& ref : refs)
    {
        ref.charts = MakeCharts(MeshOf(scene, ref), ref.texel, MAX_CHART, {});
        ref.hidden.assign(MeshOf(scene, ref).TriangleCount(), false);
        for (size_t c = 0; c < ref.charts.size(); ++c)
            allCharts.push_back({&ref, c});
    }
    std::vector<uint8_t> chartHidden(allCharts.size(), 0);
    ParallelFor(allCharts.size(), jobs, 16, [&](size_t i) {
        const MeshRef& ref = *allCharts[i].first;
        chartHidden[i] = ChartHidden(caster, MeshOf(scene, ref), scene.WorldMatrix(scene.objects[ref.object]),
                                     ref.charts[allCharts[i].second]);
    });
    size_t hiddenTriangles = 0;
    for (size_t i = 0; i < allCharts.size(); ++i)
        if (chartHidden[i])
            for (uint32_t t : allCharts[i].first->charts[allCharts[i].second].triangles)
            {
                allCharts[i].first->hidden[t] = true;
                ++hiddenTriangles;
            }
    for (MeshRef& ref : refs)
    {
        std::vector<Chart> kept;
        for (Chart& chart : ref.charts)
            if (!ref.hidden[chart.triangles.front()])
                kept.push_back(std::move(chart));
        ref.charts = std::move(kept);
    }
    return hiddenTriangles;
}

// The shelf width whose page comes out smallest.
int BestShelfWidth(const std::vector<MeshRef*>& meshes)
{
    int bestArea = 0, bestWidth = MAX_PAGE;
    for (int width = 64; width <= MAX_PAGE; width *= 2)
    {
        if (!Pack(ChartsOf(meshes), width, MAX_PAGE))
            continue;
        int h = 0;
        for (Chart* c : ChartsOf(meshes))
            h = std::max(h, c->y + c->height + 2 * PAD);
        // Old cards refuse textures more than eight times as tall as wide.
        const int area = width * PowerOfTwoAtLeast(h);
        if (PowerOfTwoAtLeast(h) <= width * 8 && (bestArea == 0 || area < bestArea))
        {
            bestArea = area;
            bestWidth = width;
        }
    }
    return bestWidth;
}

// The index-th page of a material: its meshes' charts packed at the best width, the page the
// power-of-two size round them.
Page MakePage(const Scene& scene, const std::string& name, int index, const std::vector<MeshRef*>& meshes)
{
    Page page;
    page.sourceName = name;
    page.source = scene.FindMaterial(name);
    page.material = index == 0 ? name : name + "_" + std::to_string(index + 1);
    page.meshes = meshes;
    const int width = BestShelfWidth(meshes);
    Pack(ChartsOf(meshes), width, MAX_PAGE);
    int w = 0, h = 0;
    for (Chart* c : ChartsOf(meshes))
    {
        w = std::max(w, c->x + c->width + 2 * PAD);
        h = std::max(h, c->y + c->height + 2 * PAD);
    }
    page.width = PowerOfTwoAtLeast(w);
    page.height = PowerOfTwoAtLeast(h);
    return page;
}

// Pages: meshes join the material's current page while everything still fits.
std::vector<Page> LayOutPages(const Scene& scene, LightMappedMeshes& meshes)
{
    std::vector<Page> pages;
    for (const std::string& name : meshes.materialOrder)
    {
        std::vector<MeshRef*> current;
        int index = 0;
        for (size_t r : meshes.byMaterial[name])
        {
            MeshRef* ref = &meshes.refs[r];
            std::vector<MeshRef*> trial = current;
            trial.push_back(ref);
            if (Pack(ChartsOf(trial), MAX_PAGE, MAX_PAGE))
            {
                current = trial;
                continue;
            }
            if (!current.empty())
                pages.push_back(MakePage(scene, name, index++, current));
            // A mesh larger than a page is lit more coarsely.
            while (!Pack(ChartsOf({ref}), MAX_PAGE, MAX_PAGE))
            {
                ref->texel *= 1.25f;
                ref->charts = MakeCharts(MeshOf(scene, *ref), ref->texel, MAX_CHART, ref->hidden);
            }
            current = {ref};
        }
        if (!current.empty())
            pages.push_back(MakePage(scene, name, index++, current));
    }
    return pages;
}

// A chart's vertices of its own in the mesh, with the second uv set into its place in the page.
void AddChartVertices(const Mesh& source, const Chart& chart, const Page& page, Mesh& mesh)
{
    std::map<uint16_t, uint16_t> remap;
    for (uint32_t t : chart.triangles)
        for (int k = 0; k < 3; ++k)
        {
            const uint16_t old = source.indices[t * 3 + k];
            auto it = remap.find(old);
            if (it == remap.end())
            {
                Vertex v = source.vertices[old];
                const float tu = chart.x + PAD + (Dot(v.position, chart.u) - chart.u0);
                const float tv = chart.y + PAD + (Dot(v.position, chart.v) - chart.v0);
                v.uv1 = {tu / page.width, tv / page.height};
                it = remap.emplace(old, uint16_t(mesh.vertices.size())).first;
                mesh.vertices.push_back(v);
            }
            mesh.indices.push_back(it->second);
        }
}

// The texel centres each triangle of a chart covers, in world space, one sample each.
void AddChartSamples(const Mesh& source, const Mat4& world, const Chart& chart, const Page& page, uint32_t p,
                     std::vector<Sample>& samples)
{
    for (uint32_t t : chart.triangles)
    {
        Vec3 pw[3], nw[3];
        float tx[3], ty[3];
        for (int k = 0; k < 3; ++k)
        {
            const Vertex& v = source.vertices[source.indices[t * 3 + k]];
            pw[k] = world.TransformPoint(v.position);
            nw[k] = Normalize(world.TransformNormal(v.normal));
            tx[k] = chart.x + PAD + (Dot(v.position, chart.u) - chart.u0);
            ty[k] = chart.y + PAD + (Dot(v.position, chart.v) - chart.v0);
        }
        const float area = (tx[1] - tx[0]) * (ty[2] - ty[0]) - (ty[1] - ty[0]) * (tx[2] - tx[0]);
        if (std::fabs(area) < 1e-9f)
            continue;
        const Vec3 face = Normalize(Cross(pw[1] - pw[0], pw[2] - pw[0]));
        const int xa = int(std::floor(std::min({tx[0], tx[1], tx[2]})));
        const int xb = int(std::ceil(std::max({tx[0], tx[1], tx[2]})));
        const int ya = int(std::floor(std::min({ty[0], ty[1], ty[2]})));
        const int yb = int(std::ceil(std::max({ty[0], ty[1], ty[2]})));
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x)
            {
                const float px = x + 0.5f, py = y + 0.5f;
                const float w0 = ((tx[1] - px) * (ty[2] - py) - (ty[1] - py) * (tx[2] - px)) / area;
                const float w1 = ((tx[2] - px) * (ty[0] - py) - (ty[2] - py) * (tx[0] - px)) / area;
                const float w2 = 1 - w0 - w1;
                const float e = -1e-4f;
                if (w0 < e || w1 < e || w2 < e || x < 0 || y < 0 || x >= page.width || y >= page.height)
                    continue;
                Sample s;
                s.page = p;
                s.x = x;
                s.y = y;
                s.position = pw[0] * w0 + pw[1] * w1 + pw[2] * w2;
                s.normal = Normalize(nw[0] * w0 + nw[1] * w1 + nw[2] * w2);
                s.face = face;
                s.material = page.source;
                samples.push_back(s);
            }
    }
}

// What the pages hold: the meshes rebuilt chart by chart (by object and mesh index), the charts of
// each page, and the texels to light.
struct PageContents
{
    std::vector<Sample> samples;
    std::vector<std::vector<const Chart*>> chartsOfPage;
    std::map<std::pair<size_t, size_t>, std::vector<Mesh>> rebuilt;
};

// New meshes: every chart gets vertices of its own with the second uv set into its page.
PageContents FillPages(const Scene& scene, const std::vector<Page>& pages)
{
    PageContents contents;
    contents.chartsOfPage.resize(pages.size());
    for (uint32_t p = 0; p < pages.size(); ++p)
    {
        const Page& page = pages[p];
        for (MeshRef* ref : page.meshes)
        {
            const Object& object = scene.objects[ref->object];
            const Mesh& source = object.meshFrames.front().meshes[ref->mesh];
            const Mat4 world = scene.WorldMatrix(object);
            std::vector<Mesh>& out = contents.rebuilt[{ref->object, ref->mesh}];
            for (const Chart& chart : ref->charts)
            {
                const size_t needed = chart.triangles.size() * 3;
                if (out.empty() || out.back().vertices.size() + needed > MAX_MESH_VERTICES)
                {
                    Mesh mesh;
                    mesh.material = page.material;
                    mesh.format = FORMAT_TWO_UV;
                    out.push_back(std::move(mesh));
                }
                AddChartVertices(source, chart, page, out.back());
                contents.chartsOfPage[p].push_back(&chart);
                AddChartSamples(source, world, chart, page, p, contents.samples);
            }
        }
    }
    return contents;
}

// The light of every sample, and whether it lies inside geometry.
struct LitSamples
{
    std::vector<Vec3> values;
    std::vector<uint8_t> inside;
    size_t rays = 0;
};

// Each sample depends only on its own seed, so threads do not change the result.
LitSamples LightSamples(const std::vector<Sample>& samples, const RayCaster& caster, const Lighting& light, int jobs)
{
    LitSamples lit;
    lit.values.resize(samples.size());
    lit.inside.resize(samples.size());
    std::atomic<size_t> rayCount{0};
    ParallelFor(samples.size(), jobs, 256, [&](size_t i) {
        const Sample& s = samples[i];
        bool in = false;
        size_t rays = 0;
        const uint32_t seed = Hash(Hash(s.page * 7919u + uint32_t(s.x)) ^ uint32_t(s.y) * 104729u);
        lit.values[i] = LightTexel(s, caster, light, seed, in, rays);
        lit.inside[i] = in;
        rayCount += rays;
    });
    lit.rays = rayCount;
    return lit;
}

// A fault in the charts or the rays shows as texels inside geometry: the hidden parts of walls
// between houses are, most texels must not be. Returns how many are.
size_t CheckFewInside(const std::vector<uint8_t>& inside)
{
    size_t insideCount = 0;
    for (uint8_t in : inside)
        insideCount += in;
    if (insideCount * 2 > inside.size())
        throw std::runtime_error("light maps: " + std::to_string(insideCount) + " of " +
                                 std::to_string(inside.size()) + " texels lie inside geometry");
    return insideCount;
}

// The page's material gets the light map; a later page's material is a copy of it.
void AttachLightMap(Scene& scene, const Page& page, const std::string& file)
{
    // Light maps clamp (address bits 40) and read the second uv set.
    const TextureMap map{"Light", 40, 1, page.width, page.height, {file}};
    if (page.material == page.sourceName)
    {
        for (Material& m : scene.materials)
            if (m.name == page.material)
                m.maps.push_back(map);
    }
    else
    {
        // Found again: the copies added for earlier pages may have moved it.
        Material copy = *scene.FindMaterial(page.sourceName);
        copy.name = page.material;
        copy.maps.push_back(map);
        scene.AddMaterial(copy);
    }
}

// Pictures, and the materials that use them: each page's lit texels outside geometry (the first
// sample of a texel wins), its charts finished, as texture "lm_<material>.dds". Returns the
// number of charts.
size_t AddLightMaps(Scene& scene, const std::vector<Page>& pages, const PageContents& contents, const LitSamples& lit)
{
    size_t chartCount = 0;
    std::vector<std::vector<Vec3>> colour(pages.size());
    std::vector<std::vector<uint8_t>> state(pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
    {
        colour[p].assign(size_t(pages[p].width) * pages[p].height, Vec3());
        state[p].assign(colour[p].size(), 0);
    }
    for (size_t i = 0; i < contents.samples.size(); ++i)
    {
        const Sample& s = contents.samples[i];
        const size_t at = size_t(s.y) * pages[s.page].width + s.x;
        if (lit.inside[i] || state[s.page][at])
            continue;
        colour[s.page][at] = lit.values[i];
        state[s.page][at] = 1;
    }
    for (size_t p = 0; p < pages.size(); ++p)
    {
        const Page& page = pages[p];
        for (const Chart* chart : contents.chartsOfPage[p])
            FinishChart(*chart, page.width, colour[p], state[p]);
        chartCount += contents.chartsOfPage[p].size();
        Image picture(page.width, page.height, {0, 0, 0, 255});
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
            {
                const Vec3& c = colour[p][size_t(y) * page.width + x];
                picture.at(x, y) = ToRgba(c.x, c.y, c.z);
            }
        const std::string file = "lm_" + page.material + ".dds";
        scene.AddTexture(file, std::move(picture), TextureFamily::LightMap);
        AttachLightMap(scene, page, file);
    }
    return chartCount;
}

// The rebuilt meshes take the places of their sources, in order.
void ReplaceRebuiltMeshes(Scene& scene, std::map<std::pair<size_t, size_t>, std::vector<Mesh>>& rebuilt)
{
    for (size_t o = 0; o < scene.objects.size(); ++o)
    {
        Object& object = scene.objects[o];
        if (object.meshFrames.empty())
            continue;
        std::vector<Mesh> meshes;
        for (size_t m = 0; m < object.meshFrames.front().meshes.size(); ++m)
        {
            const auto it = rebuilt.find({o, m});
            if (it == rebuilt.end())
                meshes.push_back(std::move(object.meshFrames.front().meshes[m]));
            else
                for (Mesh& mesh : it->second)
                    meshes.push_back(std::move(mesh));
        }
        object.meshFrames.front().meshes = std::move(meshes);
    }
}
}

void BakeLightMaps(Scene& scene, const SkyRadiance& sky, int jobs, LightMapStats* stats)
{
    const auto start = std::chrono::steady_clock::now();
    const SkyTable skyTable(sky);
    const Lighting light = SceneLighting(scene, skyTable);
    const RayCaster caster = ShadingGeometry(scene);

    LightMappedMeshes meshes = FindLightMappedMeshes(scene);
    const size_t hiddenTriangles = ChartMeshes(scene, caster, jobs, meshes.refs);
    const std::vector<Page> pages = LayOutPages(scene, meshes);
    PageContents contents = FillPages(scene, pages);
    const LitSamples lit = LightSamples(contents.samples, caster, light, jobs);
    const size_t insideCount = CheckFewInside(lit.inside);
    const size_t chartCount = AddLightMaps(scene, pages, contents, lit);
    ReplaceRebuiltMeshes(scene, contents.rebuilt);

    if (stats)
    {
        stats->pages = pages.size();
        stats->charts = chartCount;
        stats->texels = contents.samples.size();
        stats->inside = insideCount;
        stats->hiddenTriangles = hiddenTriangles;
        stats->rays = lit.rays;
        stats->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
}
