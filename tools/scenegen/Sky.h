// The sky: the sky box scenes at three face sizes (the same cube, faces of 512, 1024 or 2048
// pixels), and the cube maps the water and the specular materials sample, all from one sky.
#pragma once

#include "SceneModel.h"
#include "Sources.h"

#include <string>

namespace scenegen
{
class Sky
{
public:
    explicit Sky(const Sources& sources);
    // The colour of the sky seen along a world direction (z up).
    void Sample(const Vec3& direction, float rgba[4]) const;
    Scene SkyboxScene(int faceSize) const;
    // DDS files: "Environment.dds" (6 x 256), "Specular.dds" (6 x 128, blurred), "Bump.dds".
    std::vector<uint8_t> EnvironmentCube(int size, int blurTaps) const;

private:
    struct Face
    {
        const char* name;
        Vec3 forward, right, up;
        Image image;
    };
    Face m_Faces[6];
};

std::vector<uint8_t> WaterBumpDds();
}

namespace scenegen
{
// The sun of the main scene: the one point light, far out along the sun's direction, and the
// glow "Glow01" round it, which the application draws additively behind the scene.
void AddSunAndGlow(Scene& scene);
}
