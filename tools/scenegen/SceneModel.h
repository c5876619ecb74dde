// The generator's own model of a scene: what a scene pack holds (images, materials, objects with
// matrix and mesh frames, cameras, lights, the ambient colour), kept apart from any file format
// so that the generators fill it, the preview draws it and the last step only maps it to a pack.
#pragma once

#include "Image.h"
#include "Math.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scenegen
{
// Vertex formats the packs use (flexible-vertex-format codes).
const int FORMAT_POSITION_NORMAL = 0x012;
const int FORMAT_ONE_UV = 0x112;
const int FORMAT_TWO_UV = 0x212;
// Skinned: position with three blend weights (the fourth is one less their sum) and four bone
// slots, normal, one uv set.
const int FORMAT_SKINNED = 0x111C;
const size_t MAX_VERTICES = 65535;
// Animation keys as the packs store them: 25 a second at 0, 39, 79, 119 ... ms.
inline int KeyTime(int key) { return key == 0 ? 0 : key * 40 - 1; }

struct Color
{
    float r = 0, g = 0, b = 0, a = 0;
};

struct Vertex
{
    Vec3 position, normal;
    Vec2 uv0, uv1;
    // Skinned meshes: slots into the mesh's bone list, and the first three weights.
    uint8_t bones[4] = {0, 0, 0, 0};
    float weights[3] = {0, 0, 0};
};

struct Mesh
{
    std::string material;
    int format = FORMAT_ONE_UV;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // Skinned meshes: the scene objects whose world matrices move the vertices, by slot.
    std::vector<std::string> bones;
    size_t TriangleCount() const { return indices.size() / 3; }
};

struct MatrixKey
{
    int time = 0;   // ms
    Mat4 matrix;
};

struct MeshFrame
{
    int time = 0;   // ms
    std::vector<Mesh> meshes;
};

enum class ObjectKind { Geometry, Camera, Light };

struct Object
{
    std::string name;
    std::string parent = "Scene Root";   // names no object: the object hangs under the root
    ObjectKind kind = ObjectKind::Geometry;
    int animTimeStart = 0, animTimeEnd = 0;
    std::vector<MatrixKey> matrixFrames;  // at least one
    std::vector<MeshFrame> meshFrames;    // none for dummies, groups and bones
    // Cameras: a left-handed perspective projection.
    float fovY = 0, aspect = 4.0f / 3.0f, nearPlane = 10, farPlane = 30000;
    // Lights (point lights only in these scenes).
    Color lightDiffuse, lightSpecular, lightAmbient;
    float range = 0, attenConst = 0, attenLinear = 0, attenQuad = 0;

    const Mat4& Placement() const { return matrixFrames.front().matrix; }
    Mat4 PlacementAt(int timeMs) const;
};

struct TextureMap
{
    std::string kind;          // "Diffuse", "DiffuseAlpha", "Light", ...
    int addressModes = 0;      // 0 wrap, 40 clamp
    int texCoordChannel = 0;
    int width = 0, height = 0;
    std::vector<std::string> textures;   // several: the frames of a flip-book
};

struct Material
{
    std::string name;
    Color diffuse{1, 1, 1, 0}, ambient{1, 1, 1, 0}, specular{0, 0, 0, 0}, emissive{0, 0, 0, 0};
    float power = 0;
    bool twoSided = false;
    int alphaRef = 0;
    std::vector<TextureMap> maps;
    // World units per light-map texel; 0: no light map (the material is lit by the scene's light).
    float lightTexel = 0;
    const TextureMap* FindMap(const std::string& kind) const
    {
        for (const TextureMap& map : maps)
            if (map.kind == kind)
                return &map;
        return nullptr;
    }
};

// What a picture of a pack is, which decides how it is stored: every one as a DDS with its
// whole mip chain, the block format chosen by family (SceneModel.cpp holds the table).
enum class TextureFamily
{
    Colour,        // no alpha: walls, wood, canvas, land and sea, the sky, the figures
    ColourAlpha,   // drawn through its alpha: the fire's frames, the glow, the gull
    Mask,          // grey, read as alpha: the railings' cut-out, the specular masks
    NormalMap,     // tangent-space normals of the bump-mapped stone and wood
    LightMap,      // the baked light of the still surfaces
};

struct Texture
{
    std::string name;
    Image image;                     // the picture; the pack writer encodes it by its family
    TextureFamily family = TextureFamily::Colour;
};

class Scene
{
public:
    std::string name;
    Color ambient{255, 255, 255, 255};
    std::vector<Texture> textures;
    std::vector<Material> materials;
    std::vector<Object> objects;     // geometry objects, cameras and lights, in pack order

    Object& Add(Object object);
    Object* Find(const std::string& objectName);
    const Object* Find(const std::string& objectName) const;
    const Material* FindMaterial(const std::string& materialName) const;
    const Texture* FindTexture(const std::string& textureName) const;
    bool HasMaterial(const std::string& materialName) const { return FindMaterial(materialName) != nullptr; }
    void AddMaterial(Material material);
    void AddTexture(const std::string& textureName, Image image, TextureFamily family = TextureFamily::Colour);
    // World placement of an object (its first matrix frame chained through its parents).
    Mat4 WorldMatrix(const Object& object) const;
    // The same at a time of the objects' matrix animations (linear between keys).
    Mat4 WorldMatrixAt(const Object& object, int timeMs) const;
    size_t TriangleCount() const;

private:
    std::map<std::string, size_t> m_ObjectIndex;
};

// A picture as its pack stores it: a DDS of the whole mip chain in its family's format.
std::vector<uint8_t> EncodeTexture(const Image& image, TextureFamily family);

// A static object with one mesh frame and a single placement.
Object MakeGeometry(const std::string& name, std::vector<Mesh> meshes, const Mat4& placement = Mat4(),
                    const std::string& parent = "Scene Root");
Object MakeDummy(const std::string& name, const Vec3& position, const std::string& parent = "Scene Root");
}
