/*
 * Draws a still picture of the scene on the processor, as a check of what a camera sees, and
 * counts triangles for the statistics. RenderPreview places the camera, paints the sky, then sends
 * the objects through three passes (opaque, water, additive) to a Rasterizer, which keeps colour
 * and depth at twice the output size. Triangle clips, Raster shades and blends, and Resolve
 * averages the result down. The order is essential: the sky does not test depth, and the water and
 * the flames mix with what is already in the colour buffer.
 */
#include "Preview.h"
#include "Layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scenegen
{
namespace
{
// Per world unit. At 1000 units a surface keeps about 96 percent of its own colour; at about 4850
// units it is down to 37 percent.
const float FOG_DENSITY = 0.000206f;

// A corner on its way to the screen. World position and normal travel along because light and fog
// are worked out in world space, pixel by pixel.
struct ClipVertex
{
    float x, y, z, w;      // clip space
    Vec3 world, normal;
    Vec2 uv, uv1;
};

// Blends before the division by w, where positions and attributes are still linear along an edge.
// The blended normal is not unit length; Raster normalizes it per pixel.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex r;
    r.x = a.x + (b.x - a.x) * t; r.y = a.y + (b.y - a.y) * t; r.z = a.z + (b.z - a.z) * t; r.w = a.w + (b.w - a.w) * t;
    r.world = scenegen::Lerp(a.world, b.world, t);
    r.normal = scenegen::Lerp(a.normal, b.normal, t);
    r.uv = {a.uv.x + (b.uv.x - a.uv.x) * t, a.uv.y + (b.uv.y - a.uv.y) * t};
    r.uv1 = {a.uv1.x + (b.uv1.x - a.uv1.x) * t, a.uv1.y + (b.uv1.y - a.uv1.y) * t};
    return r;
}

// The modes differ in what they leave behind: AlphaTest drops pixels and otherwise acts as opaque,
// Water mixes with the picture and writes depth, and Additive brightens it and leaves depth alone.
enum class Blend { Opaque, AlphaTest, Water, Additive };

// The images are borrowed from the scene, which must stay unchanged while drawing. A null pointer
// means the map is absent.
struct DrawState
{
    // Without a texture the surface counts as white and fully opaque.
    const Image* texture = nullptr;
    const Image* lightMap = nullptr;   // replaces the scene light where present
    const Image* alpha = nullptr;      // an alpha map of its own
    bool wrap = true, twoSided = false;
    Blend blend = Blend::Opaque;
    Color ambient, diffuse;
};

// Holds the picture under construction as float colours with a depth per pixel. Call Sky first,
// because it overwrites all colours, then Triangle in blending order, then Resolve.
class Rasterizer
{
public:
    // Depth starts at the largest float, so the first surface to reach a pixel passes the test.
    // The sky is kept by reference and has to outlive this object.
    Rasterizer(int w, int h, const Sky& sky, const Vec3& eye, const Vec3& sunDir, const Color& sun)
        : m_W(w), m_H(h), m_Colour(size_t(w) * h * 3), m_Depth(size_t(w) * h, std::numeric_limits<float>::max()),
          m_Sky(sky), m_Eye(eye), m_SunDir(sunDir), m_Sun(sun)
    {
    }

    void Sky(const Mat4& cameraWorld, float fovY, float aspect)
    {
        // Half the extent of the view at distance 1. It turns a pixel into a ray: the middle of
        // the picture looks straight along forward, and the edges lie tx and ty to the side.
        const float ty = std::tan(fovY / 2), tx = ty * aspect;
        const Vec3 right = cameraWorld.Row(0), up = cameraWorld.Row(1), forward = cameraWorld.Row(2);
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; ++x)
            {
                // Samples the pixel's centre. The y term is turned round because rows count
                // downwards while the camera's up points upwards.
                const float sx = ((x + 0.5f) / m_W * 2 - 1) * tx, sy = (1 - (y + 0.5f) / m_H * 2) * ty;
                float c[4];
                m_Sky.Sample(Normalize(forward + right * sx + up * sy), c);
                float* p = &m_Colour[(size_t(y) * m_W + x) * 3];
                p[0] = c[0]; p[1] = c[1]; p[2] = c[2];
            }
    }

    void Triangle(ClipVertex v[3], const DrawState& state)
    {
        // Clip against the near plane (z >= 0 in Direct3D's clip space).
        ClipVertex in[4];
        // One plane can cut a triangle into four corners at most, so in[4] is enough. Corners
        // behind the plane have to go before Raster divides by w, which may be zero or negative
        // there.
        int n = 0;
        for (int i = 0; i < 3; ++i)
        {
            const ClipVertex& a = v[i];
            const ClipVertex& b = v[(i + 1) % 3];
            if (a.z >= 0)
                in[n++] = a;
            // An edge that changes sides adds its crossing point. With a.z = 3 and b.z = -1, t is
            // 3 / 4. The signs differ, so the divisor cannot be zero.
            if ((a.z >= 0) != (b.z >= 0))
                in[n++] = Lerp(a, b, a.z / (a.z - b.z));
        }
        // Splits the outline into a fan from its first corner, which keeps the winding. Four
        // corners give (0, 1, 2) and (0, 2, 3); an outline with no corners gives nothing.
        for (int i = 1; i + 1 < n; ++i)
            Raster(in[0], in[i], in[i + 1], state);
    }

    // Averages blocks of factor by factor samples, which smooths the edges. The sum is taken in
    // floats and converted once, so rounding does not add up.
    Image Resolve(int factor) const
    {
        Image out(m_W / factor, m_H / factor);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
            {
                float s[3] = {0, 0, 0};
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                    {
                        const float* p = &m_Colour[((size_t(y) * factor + dy) * m_W + x * factor + dx) * 3];
                        s[0] += p[0]; s[1] += p[1]; s[2] += p[2];
                    }
                const float k = 1.0f / (factor * factor);
                out.at(x, y) = ToRgba(s[0] * k, s[1] * k, s[2] * k);
            }
        return out;
    }

    // Pieces that face the viewer or are two-sided and whose box touches the picture. A triangle
    // cut into four corners can count twice, and one hidden behind others still counts.
    size_t drawn = 0;

private:
    // Fills one triangle that lies wholly in front of the near plane. The sides of the view need
    // no clipping, since the pixel box is cut to the picture.
    void Raster(const ClipVertex& a0, const ClipVertex& b0, const ClipVertex& c0, const DrawState& state)
    {
        const ClipVertex* v[3] = {&a0, &b0, &c0};
        float sx[3], sy[3], iw[3], zs[3];
        for (int i = 0; i < 3; ++i)
        {
            iw[i] = 1.0f / v[i]->w;
            // Maps -1..1 to 0..width, and the next line does the same for height with y turned
            // downwards: at a width of 1600, an x / w of 0.5 lands on 1200.
            sx[i] = (v[i]->x * iw[i] + 1) * 0.5f * m_W;
            sy[i] = (1 - v[i]->y * iw[i]) * 0.5f * m_H;
            zs[i] = v[i]->z * iw[i];
        }
        // Twice the signed area on screen. The sign gives the facing; a value near zero means the
        // triangle is seen edge-on, and leaving here keeps the division below from blowing up.
        float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
        if (std::fabs(area) < 1e-8f)
            return;
        // Front faces are clockwise on screen (positive area with y down); Direct3D culls the rest.
        const bool back = area < 0;
        if (back && !state.twoSided)
            return;
        const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
        const int x1 = std::min(m_W - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
        const int y1 = std::min(m_H - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        if (x0 > x1 || y0 > y1)
            return;
        ++drawn;
        const float inv = 1.0f / area;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                const float px = x + 0.5f, py = y + 0.5f;
                // Each weight is a part of the signed area divided by the whole, so inside points
                // get positive weights for either winding.
                float w0 = ((sx[1] - px) * (sy[2] - py) - (sy[1] - py) * (sx[2] - px)) * inv;
                float w1 = ((sx[2] - px) * (sy[0] - py) - (sy[2] - py) * (sx[0] - px)) * inv;
                float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                // Depth after the division by w is linear on screen, so the plain weights suffice
                // here, unlike for the attributes below.
                const float z = w0 * zs[0] + w1 * zs[1] + w2 * zs[2];
                const size_t at = size_t(y) * m_W + x;
                // Rejects points beyond the far plane. At equal depth the surface drawn first
                // stays.
                if (z > 1 || z >= m_Depth[at])
                    continue;
                // Perspective-correct attributes.
                const float q0 = w0 * iw[0], q1 = w1 * iw[1], q2 = w2 * iw[2], qs = 1.0f / (q0 + q1 + q2);
                auto attr = [&](float a, float b, float c) { return (a * q0 + b * q1 + c * q2) * qs; };
                const Vec2 uv{attr(v[0]->uv.x, v[1]->uv.x, v[2]->uv.x), attr(v[0]->uv.y, v[1]->uv.y, v[2]->uv.y)};
                Vec3 n = Normalize({attr(v[0]->normal.x, v[1]->normal.x, v[2]->normal.x),
                                    attr(v[0]->normal.y, v[1]->normal.y, v[2]->normal.y),
                                    attr(v[0]->normal.z, v[1]->normal.z, v[2]->normal.z)});
                const Vec3 world{attr(v[0]->world.x, v[1]->world.x, v[2]->world.x),
                                 attr(v[0]->world.y, v[1]->world.y, v[2]->world.y),
                                 attr(v[0]->world.z, v[1]->world.z, v[2]->world.z)};
                // Only two-sided surfaces get here from behind. Their normal is turned to the
                // viewer so that both sides are lit as fronts.
                if (back)
                    n = -n;
                float tex[4] = {1, 1, 1, 1};
                if (state.texture && !state.texture->Empty())
                    state.texture->Sample(uv.x, uv.y, state.wrap, tex);
                // A separate alpha map replaces the texture's own alpha, read from its red channel
                // with the same coordinates.
                if (state.alpha)
                {
                    float a[4];
                    state.alpha->Sample(uv.x, uv.y, state.wrap, a);
                    tex[3] = a[0];
                }
                // Leaves before colour or depth is written, so what lies behind shows through the
                // gaps. The threshold is fixed at one half; the material's alphaRef is not used
                // here.
                if ((state.blend == Blend::AlphaTest || state.alpha) && tex[3] < 0.5f)
                    continue;
                float c[3];
                if (state.lightMap)
                {
                    // The light map has its own coordinates, and they do not repeat. Its value
                    // stands for ambient and sun together, so neither is added again.
                    const Vec2 uv1{attr(v[0]->uv1.x, v[1]->uv1.x, v[2]->uv1.x), attr(v[0]->uv1.y, v[1]->uv1.y, v[2]->uv1.y)};
                    float light[4];
                    state.lightMap->Sample(uv1.x, uv1.y, false, light);
                    for (int k = 0; k < 3; ++k)
                        c[k] = tex[k] * light[k];
                }
                else
                {
                    const float lambert = std::max(0.0f, Dot(n, m_SunDir));
                    const float amb[3] = {state.ambient.r, state.ambient.g, state.ambient.b};
                    const float dif[3] = {state.diffuse.r * m_Sun.r, state.diffuse.g * m_Sun.g, state.diffuse.b * m_Sun.b};
                    // The light is capped at 1 before it meets the texture. With an ambient of
                    // 0.46 and a sun term of 1, a lambert of 0.5 gives 0.96, while 0.8 would give
                    // 1.26 and is held at 1.
                    for (int k = 0; k < 3; ++k)
                        c[k] = tex[k] * std::min(1.0f, amb[k] + dif[k] * lambert);
                }
                // Squared-exponential fog toward the sky at the horizon in this direction.
                const Vec3 toPoint = world - m_Eye;
                const float d = Length(toPoint);
                const float f = std::exp(-(d * FOG_DENSITY) * (d * FOG_DENSITY));
                float fog[4];
                // Flattens the direction to just above the horizon: the height becomes a
                // thousandth of the distance, 1 unit at 1000. Distant surfaces thus fade into the
                // sky that stands behind them, even when they lie below the eye.
                m_Sky.Sample(Normalize(Vec3(toPoint.x, toPoint.y, std::max(0.02f * d, 0.0f) * 0.05f)), fog);
                float* p = &m_Colour[at * 3];
                // Fog dims the added light and adds no colour of its own, because the surface
                // behind already carries its fog. Depth is not written, so overlapping flames do
                // not hide one another.
                if (state.blend == Blend::Additive)
                {
                    for (int k = 0; k < 3; ++k)
                        p[k] = std::min(1.0f, p[k] + tex[k] * tex[3] * f);
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    c[k] = c[k] * f + fog[k] * (1 - f);
                if (state.blend == Blend::Water)
                {
                    // Water: the sky mirrored at a grazing angle, the texture looking down.
                    const Vec3 view = Normalize(toPoint);
                    float sky[4];
                    // Turning z round mirrors the line of sight in a level surface: a view going
                    // down picks the sky the same angle up.
                    m_Sky.Sample(Normalize(Vec3(view.x, view.y, -view.z)), sky);
                    // The share of mirrored sky runs from 0.15 looking straight down to 0.9 along
                    // the surface. At a view.z of -0.5 it is 0.15 + 0.75 * 0.0625, about 0.2.
                    const float fresnel = 0.15f + 0.75f * std::pow(1 - std::fabs(view.z), 4.0f);
                    for (int k = 0; k < 3; ++k)
                    {
                        const float w = c[k] * (1 - fresnel) + sky[k] * fresnel;
                        // A quarter of the colour already there stays visible, which is why the
                        // sea floor has to be drawn before the water.
                        p[k] = p[k] * 0.25f + w * 0.75f;
                    }
                    // With depth written, the additive pass that follows is hidden where it lies
                    // below the surface.
                    m_Depth[at] = z;
                    continue;
                }
                p[0] = c[0]; p[1] = c[1]; p[2] = c[2];
                m_Depth[at] = z;
            }
    }

    int m_W, m_H;
    std::vector<float> m_Colour;
    std::vector<float> m_Depth;
    // Named with its namespace because the method Sky takes the plain name inside this class.
    const scenegen::Sky& m_Sky;
    Vec3 m_Eye, m_SunDir;
    Color m_Sun;
};

// The objects the water reflects ("AbovewaterObjects.txt").
const char* const ABOVE_WATER[] = {"Stmaria01", "Pinta01", "Nina01", "Main_Island01", "Main_Island02",
                                   "Continent_near01", "Continent_near02", "Continent_far01", "Ship02Wall_brick05",
                                   "Wall_brick04", "Socle03", "Wall_brick01", "Socle02", "Buildings_stucco02",
                                   "Roof_slate02", "Buildings_wood_painted01", "Buildings_stucco03"};

// Front-facing triangles of an object that reach into the view (what the card has to draw); a
// mirrored view turns the winding round.
size_t TrianglesInView(const Scene& scene, const Object& object, const Mat4& viewProj, bool mirrored)
{
    // Works on the first mesh frame and stops at counting; nothing is drawn.
    size_t count = 0;
    const Mat4 world = scene.WorldMatrix(object);
    const Mat4 m = world * viewProj;
    for (const Mesh& mesh : object.meshFrames.front().meshes)
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        {
            float x[3], y[3], w[3];
            int left = 0, right = 0, below = 0, above = 0, behind = 0;
            for (int k = 0; k < 3; ++k)
            {
                const Vec3& p = mesh.vertices[mesh.indices[i + k]].position;
                x[k] = p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12];
                y[k] = p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13];
                const float z = p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14];
                w[k] = p.x * m.m[3] + p.y * m.m[7] + p.z * m.m[11] + m.m[15];
                // Comparing with w instead of dividing also works for corners behind the eye,
                // where a quotient would change sign.
                left += x[k] < -w[k];
                right += x[k] > w[k];
                below += y[k] < -w[k];
                above += y[k] > w[k];
                behind += z < 0;
            }
            // Drops a triangle only when all three corners are outside the same plane. One that
            // passes just outside a corner of the view is still counted, so the result leans high.
            if (left == 3 || right == 3 || below == 3 || above == 3 || behind == 3)
                continue;
            // Facing needs the division by w, so it is judged only with all corners in front of
            // the near plane. Triangles that cross the plane count whichever way they face.
            if (behind == 0)
            {
                // Facing: the winding on screen (y down), clockwise in front.
                float sx[3], sy[3];
                for (int k = 0; k < 3; ++k)
                {
                    sx[k] = x[k] / w[k];
                    sy[k] = -y[k] / w[k];
                }
                const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
                const Material* material = scene.FindMaterial(mesh.material);
                // A mirror reverses the winding, so the sign to reject is reversed as well. A mesh
                // whose material is not found is treated as one-sided.
                if ((mirrored ? area > 0 : area < 0) && !(material && material->twoSided))
                    continue;
            }
            ++count;
        }
    return count;
}

}

bool IsHiddenInView(const std::string& name)
{
    // A call to rfind with position 0 can match only at the start, so it is a prefix test; "_mask"
    // may stand anywhere in the name.
    return name == "Unit_walk01" || name.rfind("Shadow_box", 0) == 0 || name.find("_mask") != std::string::npos ||
           name == "Seagull01" || name.rfind("unused_", 0) == 0;
}

// Expects at least one key, sorted by time. Before the first key and after the last one the camera
// stands still.
Mat4 CameraAtTime(const Object& camera, int timeMs)
{
    const auto& keys = camera.matrixFrames;
    if (timeMs <= keys.front().time || keys.size() == 1)
        return keys.front().matrix;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].time >= timeMs)
        {
            // The earlier key lies strictly before timeMs, so the divisor is positive. Between
            // keys at 1000 and 3000 ms, a time of 1500 gives t = 0.25, applied to all sixteen
            // elements.
            const float t = float(timeMs - keys[i - 1].time) / float(keys[i].time - keys[i - 1].time);
            Mat4 m;
            for (int k = 0; k < 16; ++k)
                m.m[k] = keys[i - 1].matrix.m[k] + (keys[i].matrix.m[k] - keys[i - 1].matrix.m[k]) * t;
            return m;
        }
    return keys.back().matrix;
}

Image RenderPreview(const Scene& scene, const Sky& sky, const Object& camera, int timeMs, int width, int height,
                    PreviewStats* stats)
{
    // Two samples per pixel in each direction: a picture of 800 by 600 is drawn at 1600 by 1200.
    const int factor = 2;
    const Mat4 cameraWorld = CameraAtTime(camera, timeMs);
    const Mat4 view = cameraWorld.RigidInverse();
    const float aspect = float(width) / height;
    const Mat4 viewProj = view * Mat4::PerspectiveFovLH(camera.fovY, aspect, camera.nearPlane, camera.farPlane);
    // The layout's sun serves a scene without a light object. With several lights the last one in
    // the list decides.
    Vec3 sunDir = SunDirection();
    Color sun{1, 1, 1, 0};
    for (const Object& o : scene.objects)
        if (o.kind == ObjectKind::Light)
        {
            // The light's position, seen from the origin, is taken as the direction towards the
            // sun.
            sunDir = Normalize(o.Placement().Row(3));
            sun = o.lightDiffuse;
        }
    Rasterizer r(width * factor, height * factor, sky, cameraWorld.Row(3), sunDir, sun);
    r.Sky(cameraWorld, camera.fovY, aspect);

    size_t total = 0;
    for (int pass = 0; pass < 3; ++pass)   // opaque, water, additive
        for (const Object& object : scene.objects)
        {
            if (object.kind != ObjectKind::Geometry || object.meshFrames.empty() || IsHiddenInView(object.name))
                continue;
            const bool water = object.name == "Ocean01";
            const bool additive = object.name.rfind("bb_Fire", 0) == 0 || object.name == "Glow01";
            // Lets an object through in exactly one pass. A flame fails the second test in passes
            // 0 and 1 and is drawn in pass 2; the ocean passes both tests in pass 1 alone.
            if ((pass == 1) != water || (pass == 2) != additive)
                continue;
            Mat4 world = scene.WorldMatrix(object);
            if (object.name.rfind("bb_", 0) == 0)
            {
                // Axial billboard: turn about its own z so that +y faces the camera.
                const Vec3 p = world.Row(3), toCamera = cameraWorld.Row(3) - p;
                // Height is dropped before normalizing, so the board stays upright when the camera
                // looks down on it. The new frame keeps the object's position and replaces its
                // rotation and scale.
                const Vec3 y = Normalize({toCamera.x, toCamera.y, 0}), x = Cross(y, {0, 0, 1});
                world = Mat4::Frame(x, y, {0, 0, 1}, p);
            }
            for (const Mesh& mesh : object.meshFrames.front().meshes)
            {
                // Counts before clipping and culling, so the total covers all triangles of the
                // objects that are not hidden.
                total += mesh.TriangleCount();
                DrawState state;
                const Material* material = scene.FindMaterial(mesh.material);
                if (material)
                {
                    state.ambient = material->ambient;
                    state.diffuse = material->diffuse;
                    state.twoSided = material->twoSided;
                    // Relies on the picture being the first map, as the palette builds it. Of a
                    // flip-book, the first frame is shown.
                    if (!material->maps.empty() && !material->maps[0].textures.empty())
                    {
                        const Texture* texture = scene.FindTexture(material->maps[0].textures[0]);
                        state.texture = texture ? &texture->image : nullptr;
                        state.wrap = material->maps[0].addressModes != 40;
                        if (material->maps[0].kind == "DiffuseAlpha")
                            state.blend = Blend::AlphaTest;
                    }
                    // Gives null when the material lacks that kind of map, the map is empty or the
                    // texture is not in the scene; the rasterizer then does without it.
                    auto image = [&](const char* kind) -> const Image* {
                        const TextureMap* map = material->FindMap(kind);
                        const Texture* texture = map && !map->textures.empty() ? scene.FindTexture(map->textures[0]) : nullptr;
                        return texture ? &texture->image : nullptr;
                    };
                    state.lightMap = image("Light");
                    state.alpha = image("Alpha");
                }
                // Set after the material so that it overrides the alpha test: the flames and the
                // glow use DiffuseAlpha maps but have to be added.
                if (water)
                    state.blend = Blend::Water;
                if (additive)
                {
                    state.blend = Blend::Additive;
                    state.twoSided = true;
                }
                for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
                {
                    ClipVertex cv[3];
                    for (int k = 0; k < 3; ++k)
                    {
                        const Vertex& v = mesh.vertices[mesh.indices[i + k]];
                        // Goes to world space first instead of straight to clip space, because
                        // shading needs the world position as well.
                        const Vec3 wp = world.TransformPoint(v.position);
                        const Vec3 wn = Normalize(world.TransformNormal(v.normal));
                        const float* m = viewProj.m;
                        cv[k].x = wp.x * m[0] + wp.y * m[4] + wp.z * m[8] + m[12];
                        cv[k].y = wp.x * m[1] + wp.y * m[5] + wp.z * m[9] + m[13];
                        cv[k].z = wp.x * m[2] + wp.y * m[6] + wp.z * m[10] + m[14];
                        cv[k].w = wp.x * m[3] + wp.y * m[7] + wp.z * m[11] + m[15];
                        cv[k].world = wp;
                        cv[k].normal = wn;
                        cv[k].uv = v.uv0;
                        cv[k].uv1 = v.uv1;
                    }
                    r.Triangle(cv, state);
                }
            }
        }
    if (stats)
    {
        stats->trianglesDrawn = r.drawn;
        stats->trianglesTotal = total;
        // The reflection pass: the same camera mirrored in the water plane.
        Mat4 mirror;
        // Turns z round, so the water plane is z = 0: a camera 50 units above it goes to 50 below,
        // and its axes are mirrored too.
        mirror.at(2, 2) = -1;
        const Mat4 mirroredView = (cameraWorld * mirror).RigidInverse();
        const Mat4 mirroredViewProj =
            mirroredView * Mat4::PerspectiveFovLH(camera.fovY, aspect, camera.nearPlane, camera.farPlane);
        stats->trianglesReflected = 0;
        // Names that the scene does not contain, or objects without frames, add nothing to the
        // count.
        for (const char* name : ABOVE_WATER)
            if (const Object* object = scene.Find(name))
                if (!object->meshFrames.empty())
                    stats->trianglesReflected += TrianglesInView(scene, *object, mirroredViewProj, true);
    }
    return r.Resolve(factor);
}
}
