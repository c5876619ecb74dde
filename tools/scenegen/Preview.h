// A small software renderer that draws the scene model from one of its cameras, so the town can
// be looked at while it is built: textured, lit by the scene's light, fogged toward the sky's
// horizon, with the sky behind, the water blended over its floor and the flames added on top.
#pragma once

#include "SceneModel.h"
#include "Sky.h"

namespace scenegen
{
struct PreviewStats
{
    size_t trianglesDrawn = 0;       // after culling to the view
    size_t trianglesReflected = 0;   // of the water's reflection: the above-water objects, mirrored
    size_t trianglesTotal = 0;
};

Image RenderPreview(const Scene& scene, const Sky& sky, const Object& camera, int timeMs, int width, int height,
                    PreviewStats* stats = nullptr);
// Objects the player never draws: the units' walking surface, shadow boxes, the ships' depth
// masks, the flock's template and what is kept unused.
bool IsHiddenInView(const std::string& objectName);
// The camera's placement at a time of its animation (linear between its keys).
Mat4 CameraAtTime(const Object& camera, int timeMs);
}
