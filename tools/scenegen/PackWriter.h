// The last step of the generator: maps its scene model onto the pack writer and writes the
// scene pack (*.sss). The writer refuses what the engine would refuse, so a pack written here loads.
#pragma once

#include "SceneModel.h"

#include <string>
#include <vector>

namespace scenegen
{
// False with the writer's problems (one line each) when the pack cannot be written. The
// textures are encoded (EncodeTexture) on `jobs` threads.
bool WriteScenePack(const Scene& scene, const std::string& path, std::vector<std::string>* problems, int jobs = 1);
}
