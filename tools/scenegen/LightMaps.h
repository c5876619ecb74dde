// Light maps of the town's still surfaces, baked with our own ray caster. Every mesh whose
// material asks for one (Material::lightTexel) is cut into nearly flat charts that get a second
// uv set into a page of that material's atlas; each texel holds the light it receives: the sun
// with its shadows, the sky's ambient with its occlusion, and the light bounced off the sunlit
// surfaces around it. The light maps replace the scene light on those materials: the effects draw
// them as diffuse texture x light map (D3DTOP_MODULATE). Faces that lie wholly inside other
// geometry (a wall against its neighbour's, the ground under a house) leave their meshes.
#pragma once

#include "SceneModel.h"

#include <functional>

namespace scenegen
{
struct LightMapStats
{
    size_t pages = 0, charts = 0, texels = 0, inside = 0, rays = 0;
    size_t hiddenTriangles = 0;   // never seen: taken out of their meshes
    double seconds = 0;
};

// The sky's colour seen along a world direction (z up, above the horizon).
using SkyRadiance = std::function<Vec3(const Vec3& direction)>;

// Bakes with `jobs` threads; the pictures do not depend on their number. The sun is the scene's
// light (its direction from the origin, its diffuse colour). A material whose meshes do not fit
// one page is split into pages of their own ("<name>_2", ...).
void BakeLightMaps(Scene& scene, const SkyRadiance& sky, int jobs, LightMapStats* stats = nullptr);
}
