/*
 * Turns five sky pictures and a bottom derived from them into a skybox and a blurred reflection
 * cube, and adds the sun with its glow. The Sky constructor gives each picture three axes: where
 * it faces and where its right and top point. SkyboxScene builds quads from these axes and Sample
 * projects directions onto them, so both agree on where a picture lies; EnvironmentCube reads the
 * sky through Sample alone. Light and glow share one sun direction, and the water bump texture
 * stands apart.
 */
#include "Sky.h"
#include "Dds.h"
#include "Layout.h"
#include "MeshBuilder.h"
#include "Textures.h"

#include <algorithm>
#include <cmath>

namespace scenegen
{
namespace
{
const float SKY_HALF_SIZE = 20000;

// The haze below the horizon, made from the lowest rows of the side faces.
Image BottomFace(const Image sides[4], int size)
{
    float sum[3] = {0, 0, 0};
    int count = 0;
    for (int f = 0; f < 4; ++f)
        for (int x = 0; x < sides[f].width; x += 4)
        {
            const Rgba& p = sides[f].at(x, sides[f].height - 1);
            sum[0] += p.r; sum[1] += p.g; sum[2] += p.b;
            ++count;
        }
    // The sums cover every fourth pixel of the lowest rows; averaging and dividing by 255 brings
    // them to 0..1. The face is one flat colour. At least one side must have pixels, or count
    // would be zero here.
    return Image(size, size, ToRgba(sum[0] / count / 255, sum[1] / count / 255, sum[2] / count / 255));
}
}

Sky::Sky(const Sources& sources)
{
    // Face directions in the world: the source's "front" looks north over the harbour (+y); with
    // z up in a left-handed world the screen's right then points to -x.
    m_Faces[0] = {"front", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, sources.Picture("sky_front")};
    m_Faces[1] = {"left", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, sources.Picture("sky_left")};
    m_Faces[2] = {"back", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, sources.Picture("sky_back")};
    m_Faces[3] = {"right", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, sources.Picture("sky_right")};
    // Seen from below the top's lower edge meets the front and its left edge the right face.
    m_Faces[4] = {"top", {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, sources.Picture("sky_top")};
    // The bottom comes last because it reads the four side pictures set above.
    const Image sides[4] = {m_Faces[0].image, m_Faces[1].image, m_Faces[2].image, m_Faces[3].image};
    m_Faces[5] = {"bottom", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, BottomFace(sides, 64)};
}

// Picks the face whose forward axis is nearest to the direction, then divides by that dot product
// to land on the face's plane. The direction's length cancels out, but it must not be zero. For
// (0.5, 1, 0) the front wins with 1 and its right axis gives -0.5, so u = 0.25 and v = 0.5.
void Sky::Sample(const Vec3& direction, float rgba[4]) const
{
    const Face* best = &m_Faces[0];
    float bestDot = -2;
    for (const Face& face : m_Faces)
    {
        const float d = Dot(direction, face.forward);
        if (d > bestDot)
        {
            bestDot = d;
            best = &face;
        }
    }
    const float u = (Dot(direction, best->right) / bestDot + 1) / 2;
    const float v = (1 - Dot(direction, best->up) / bestDot) / 2;
    best->image.Sample(u, v, false, rgba);
}

Scene Sky::SkyboxScene(int faceSize) const
{
    Scene scene;
    scene.name = "Skybox" + std::to_string(faceSize);
    for (const Face& face : m_Faces)
    {
        const std::string file = "sky" + std::to_string(faceSize) + "_" + face.name + ".dds";
        // Never larger than the picture it comes from: a face blown up adds memory, not detail.
        const int size = std::min(faceSize, face.image.width);
        scene.AddTexture(file, face.image.Resized(size, size));
        Material material;
        material.name = std::string("Sky_") + face.name;
        // Full ambient and no diffuse keep the faces' brightness independent of the light's
        // direction.
        material.ambient = {1, 1, 1, 0};
        material.diffuse = {0, 0, 0, 0};
        material.maps.push_back({"Diffuse", 40, 0, 0, 0, {file}});
        scene.AddMaterial(material);
        // The face, seen from inside the cube.
        const float h = SKY_HALF_SIZE;
        const Vec3 c = face.forward * h;
        const Vec3 p[4] = {c - face.right * h - face.up * h, c + face.right * h - face.up * h,
                           c + face.right * h + face.up * h, c - face.right * h + face.up * h};
        const Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        MeshBuilder b;
        b.Quad(material.name, p, uv, -face.forward);
        scene.Add(MakeGeometry(std::string("Sky_") + face.name, b.Take()));
    }
    return scene;
}

std::vector<uint8_t> Sky::EnvironmentCube(int size, int blurTaps) const
{
    // Direct3D's cube faces +X, -X, +Y, -Y, +Z, -Z, addressed in world directions (z up).
    Image faces[6];
    for (int f = 0; f < 6; ++f)
    {
        faces[f] = Image(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // The half pixel aims at pixel centres: with size 2 the columns fall at -0.5 and
                // 0.5, not on the face's edge.
                const float sc = (x + 0.5f) / size * 2 - 1, tc = (y + 0.5f) / size * 2 - 1;
                Vec3 d;
                switch (f)
                {
                case 0: d = {1, -tc, -sc}; break;
                case 1: d = {-1, -tc, sc}; break;
                case 2: d = {sc, 1, tc}; break;
                case 3: d = {sc, -1, -tc}; break;
                case 4: d = {sc, -tc, 1}; break;
                default: d = {-sc, -tc, -1}; break;
                }
                d = Normalize(d);
                float sum[4] = {0, 0, 0, 0};
                int n = 0;
                // Averages a square grid of directions around d, 0.12 or about 7 degrees apart:
                // blurTaps 1 takes nine samples, 0 just d itself. The helper axis changes near the
                // poles, because the cross product of parallel vectors is zero and cannot be
                // normalized.
                for (int i = -blurTaps; i <= blurTaps; ++i)
                    for (int j = -blurTaps; j <= blurTaps; ++j)
                    {
                        const Vec3 helper = std::fabs(d.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
                        const Vec3 a = Normalize(Cross(d, helper)), b = Cross(d, a);
                        float c[4];
                        Sample(Normalize(d + a * (i * 0.12f) + b * (j * 0.12f)), c);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += c[k];
                        ++n;
                    }
                faces[f].at(x, y) = ToRgba(sum[0] / n, sum[1] / n, sum[2] / n, 1);
            }
    }
    return EncodeCubeDds(faces, DdsPixels::X8R8G8B8);
}

std::vector<uint8_t> WaterBumpDds()
{
    return EncodeDds(MipChain(WaterNormalTexture(256, 500)), DdsPixels::A8R8G8B8);
}
}

namespace scenegen
{
void AddSunAndGlow(Scene& scene)
{
    const Vec3 sun = SunDirection();
    Object light;
    light.name = "Sun01";
    light.kind = ObjectKind::Light;
    light.matrixFrames.push_back({0, Mat4::Translation(sun * 90000)});
    light.lightDiffuse = {1.0f, 0.90f, 0.74f, 0};
    light.lightSpecular = {1.0f, 0.95f, 0.85f, 0};
    light.lightAmbient = {0, 0, 0, 0};
    light.range = 220632.03f;
    light.attenConst = 1;
    scene.Add(light);

    // A square facing the town, 15 km out along the sun's direction.
    const Vec3 centre = sun * 15000;
    const Vec3 toTown = -sun;
    // Needs a sun away from the zenith, where this cross product vanishes. The square lies inside
    // the sky cube, whose faces are 20000 away, as even its corners are only about 15400 out.
    const Vec3 right = Normalize(Cross({0, 0, 1}, toTown)), up = Cross(toTown, right);
    const float h = 2600;
    const Vec3 p[4] = {centre - right * h - up * h, centre + right * h - up * h, centre + right * h + up * h,
                       centre - right * h + up * h};
    const Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    MeshBuilder b;
    b.Quad("Glow", p, uv, toTown);
    scene.Add(MakeGeometry("Glow01", b.Take()));
}
}
