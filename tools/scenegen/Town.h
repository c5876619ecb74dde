// The land and the town of the main scene: the island and the far shores split at the waterline,
// the quay and its walls, streets and square, the houses, the tower with its flags, the fires,
// the sea and its floor, the glow, the sun, the walking surface, the shadow boxes and every marker.
#pragma once

#include "SceneModel.h"

namespace scenegen
{
void BuildLand(Scene& scene);
void BuildTown(Scene& scene);
void BuildSea(Scene& scene);
void BuildMarkers(Scene& scene);
void BuildGull(Scene& scene);
}
