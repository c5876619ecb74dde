// The check the content build runs over every camera of the town: along the camera's whole path,
// sampled at least every `step` seconds, nothing that is drawn comes nearer to the eye than
// `nearest` inside the view, and no single flat surface covers more than `cover` of the picture.
// A path that grazes a wall fails it, named by camera and time.
#pragma once

#include "Layout.h"
#include "SceneModel.h"

#include <string>
#include <vector>

namespace scenegen
{
struct CameraCheckLimits
{
    float step = 0.2f;             // seconds between samples of a path (its end is sampled too)
    float nearest = 2 * METRE;     // world units
    float cover = 0.6f;            // share of the picture
    int raysAcross = 64, raysDown = 48;
};

// One broken rule of one camera: the first and last sample that broke it, what came too near
// (or covered too much) and the worst figure (distance in metres, or share of the picture).
struct CameraFault
{
    enum class Kind { TooNear, Covered };
    std::string camera;
    Kind kind = Kind::TooNear;
    float firstSeconds = 0, lastSeconds = 0;
    std::string object;
    float worst = 0;
    std::string Text() const;
};

// What the player never draws (IsHiddenInView) is left out. `jobs` threads share the cameras.
std::vector<CameraFault> CheckCameras(const Scene& scene, const CameraCheckLimits& limits = {}, int jobs = 1);
}
