// The shot plan: cameras named "Camera<group>_<seconds>[c<seconds>]_<place>", in groups by
// subject, each animated along its shot at 25 keys a second with a 4:3 projection, near plane 10.
#pragma once

#include "SceneModel.h"

namespace scenegen
{
void BuildCameras(Scene& scene);
}
