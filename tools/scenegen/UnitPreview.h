// Pictures of the unit figures for looking at them while they are made: the skinned meshes posed
// at a time of their time line the way the engine skins them (bound where the bones stand at the
// first frame, then moved with the bones), drawn by the preview renderer on a plain ground.
#pragma once

#include "SceneModel.h"
#include "Sky.h"

#include <string>
#include <vector>

namespace scenegen
{
// The geometry under `root` (a figure's dummy; empty: everything) posed at a time, as still meshes
// in world space.
Scene PoseUnits(const Scene& units, const std::string& root, int timeMs);

struct FigureShot
{
    std::string root;          // the figure's root dummy
    int timeMs = 0;
    float distance = 40;       // from the figure, in scene units
    float heading = 0.6f;      // radians about z from straight in front
};
// One tile per shot, `columns` to a row.
Image FigureSheet(const Scene& units, const Sky& sky, const std::vector<FigureShot>& shots, int tileWidth,
                  int tileHeight, int columns);
}
