// Writes scene packs (*.sss) for tests and content generators, on the target and on the
// host: describe the pieces in plain structs, add them to a ScenePackWriter::Pack, then
// Write. Write refuses a pack that a reader would refuse (ScenePack::CheckScene, plus
// metadata that is not JSON or is nested too deep), so whatever it writes loads.
//
//     ScenePackWriter::Pack pack;
//     pack.AddTextureImageFile("Stone.jpg", "textures/Stone.jpg", &error);
//     ScenePackWriter::MaterialDesc stone;
//     stone.name = "Stone";
//     stone.diffuse = {1, 1, 1, 0};
//     stone.maps.push_back(ScenePackWriter::TextureMapDesc("Diffuse", "Stone.jpg", 512, 512));
//     pack.AddMaterial(stone);
//     ScenePackWriter::GeomObjectDesc wall(ScenePackWriter::ObjectDesc("Wall01", "", Translation(0, 0, 5)));
//     wall.AddStaticMesh(mesh);                 // a MeshDesc with vertices and indices
//     pack.AddGeomObject(wall, &error);
//     pack.AddCamera({ObjectDesc("Camera01_10", "", CameraWorldMatrix(eye, at, up)),
//                     PerspectiveFovLH(0.8f, 4.0f / 3.0f, 10, 20000)});
//     pack.Write("town.sss", &problems);
//
// Conventions are the packs': matrices are 16 floats in Direct3D order (_11 ... _44, row
// vectors, translation in _41 _42 _43, A x B applies A first), the world is z-up and
// left-handed, a camera looks along the negative z axis of its world matrix, times are
// milliseconds, colours are floats 0 to 1.
#pragma once

#include <Engine/Scene/Scene.pb.h>
#include <Engine/Scene/ScenePackFormat.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ScenePackWriter
{
using Matrix = std::array<float, 16>;

struct Colour
{
    float r = 0, g = 0, b = 0, a = 0;
};

struct Vector3
{
    float x = 0, y = 0, z = 0;
};

// Matrix helpers with D3DX's definitions, for programs without D3DX.
Matrix Identity();
Matrix Translation(float x, float y, float z);
Matrix Scaling(float x, float y, float z);
// Rotations by an angle in radians, counter-clockwise looking from the axis' positive end.
Matrix RotationX(float angle);
Matrix RotationY(float angle);
Matrix RotationZ(float angle);
// a x b: a first, then b.
Matrix Multiply(const Matrix& a, const Matrix& b);
// The world matrix of a camera at eye that looks at the point at, up being the world's
// up direction ((0, 0, 1) in the packs' world); the inverse of what
// D3DXMatrixLookAtLH makes, with the view axis negated as the engine's cameras expect.
Matrix CameraWorldMatrix(const Vector3& eye, const Vector3& at, const Vector3& up);
// Projections as D3DXMatrixPerspectiveFovLH (vertical field of view in radians) and
// D3DXMatrixOrthoLH build them; the engine decodes them back into these values.
Matrix PerspectiveFovLH(float fieldOfView, float aspect, float nearPlane, float farPlane);
Matrix OrthoLH(float width, float height, float nearPlane, float farPlane);

// Vertex formats of the shipped packs.
constexpr uint32_t FVF_POSITION_NORMAL = ScenePack::FVF_XYZ | ScenePack::FVF_NORMAL;                    // 0x012
constexpr uint32_t FVF_POSITION_NORMAL_TEX1 = FVF_POSITION_NORMAL | ScenePack::FvfTexCount(1);          // 0x112
constexpr uint32_t FVF_POSITION_NORMAL_TEX2 = FVF_POSITION_NORMAL | ScenePack::FvfTexCount(2);          // 0x212
constexpr uint32_t FVF_SKINNED_NORMAL_TEX1 = ScenePack::FVF_XYZB4 | ScenePack::FVF_LASTBETA_UBYTE4 |
                                             ScenePack::FVF_NORMAL | ScenePack::FvfTexCount(1);          // 0x111C

// One vertex; the format of its mesh says which members are written, in the format's
// order: position (with the weights and palette indices for skinned formats), normal,
// diffuse and specular colour (A8R8G8B8), texture-coordinate sets.
struct Vertex
{
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    // Up to four sets; a set takes as many of its floats as the format's size bits say.
    float texCoords[4][4] = {};
    float weights[3] = {0, 0, 0};
    uint8_t boneIndices[4] = {255, 255, 255, 255};
    uint32_t diffuse = 0;
    uint32_t specular = 0;
};

struct Bone
{
    std::string name;    // the scene object whose world matrix moves the bone
    int index = 0;       // palette slot 0 to 254
};

struct MeshDesc
{
    std::string materialName;
    uint32_t vertexFormat = FVF_POSITION_NORMAL_TEX1;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;    // a triangle list: three per triangle
    std::vector<Bone> bones;
    std::string metadata;
};

struct MatrixKey
{
    int32_t timeMs = 0;
    Matrix matrix = Identity();
};

// The object properties every geometry object, light and camera carries.
struct ObjectDesc
{
    ObjectDesc() = default;
    // A still object: one matrix frame at time 0.
    ObjectDesc(const std::string& objectName, const std::string& parent, const Matrix& local);

    std::string name;
    std::string parentName;           // empty: a child of the scene's root
    uint32_t animTimeStartMs = 0;
    uint32_t animTimeEndMs = 0;
    std::vector<MatrixKey> frames;    // at least one, in ascending time
    std::string metadata;             // JSON text; empty: none
};

struct MeshFrameDesc
{
    int32_t timeMs = 0;
    std::vector<MeshDesc> meshes;    // one per material
};

struct GeomObjectDesc
{
    GeomObjectDesc() = default;
    explicit GeomObjectDesc(const ObjectDesc& properties) : object(properties) {}
    // Appends the mesh to frame 0 (made at time 0 when missing).
    void AddStaticMesh(const MeshDesc& mesh);

    ObjectDesc object;
    // None: a group, dummy or bone; one: still geometry; more: vertex animation keys.
    std::vector<MeshFrameDesc> meshFrames;
};

// Texture-map address modes: 1 wrap, 2 mirror, 3 clamp, 4 border; mergeAlpha on a
// "Diffuse" map merges the "Alpha" map that follows it into its texture.
int32_t AddressModes(int modeU, int modeV, bool mergeAlpha = false);

struct TextureMapDesc
{
    TextureMapDesc() = default;
    TextureMapDesc(const std::string& kind, const std::string& texture, int32_t widthPixels, int32_t heightPixels,
                   int32_t channel = 0, int32_t modes = 0);

    std::string typeName;          // "Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                                   // "Light", "DiffuseAlpha" or "EnvAlpha"
    int32_t addressModes = 0;      // AddressModes(); 0 wraps in U and V
    int32_t texCoordChannel = 0;
    int32_t width = 0;             // pixel size as authored, above 0
    int32_t height = 0;
    std::vector<std::string> textures;    // several: the frames of a texture animation
};

struct MaterialDesc
{
    std::string name;
    Colour diffuse, ambient, specular, emissive;
    float power = 0;
    bool twoSided = false;
    int32_t alphaRef = 0;
    std::vector<TextureMapDesc> maps;    // in an order that matters ("Diffuse" before its "Alpha")
    std::string metadata;                // JSON text, such as {"diffuseMixMode": "OVERLAY"}
};

enum class LightType
{
    Point = ScenePack::Light::POINT,
    Spot = ScenePack::Light::SPOT,
    Directional = ScenePack::Light::DIRECTIONAL,
};

// A light shines along the negative z axis of its world matrix.
struct LightDesc
{
    ObjectDesc object;
    LightType type = LightType::Point;
    Colour diffuse, specular, ambient;
    float range = 0, falloff = 0;
    float attenConst = 0, attenLinear = 0, attenQuad = 0;
    float theta = 0, phi = 0;                     // spot cone angles in radians
    std::vector<std::string> excludedObjects;     // geometry objects of this pack it does not light
};

struct CameraDesc
{
    ObjectDesc object;    // name such as "Camera3_12" (group 3, 12-second shots)
    Matrix projection = PerspectiveFovLH(0.78539816f, 4.0f / 3.0f, 10.0f, 10000.0f);
};

struct WriteOptions
{
    // Matrices as one packed record each instead of 16 separate values (the shipped
    // packs use the separate form; readers take both).
    bool packedMatrices = false;
};

// Encodes vertices in the layout of a pack vertex format; false (with the reason) for a
// format without a pack position kind.
bool EncodeVertices(uint32_t vertexFormat, const std::vector<Vertex>& vertices, std::string& bytes,
                    std::string* pError);

class Pack
{
public:
    // Images are the files' bytes (JPEG, PNG, BMP, TGA, DDS); a map names them exactly.
    void AddTextureImage(const std::string& name, const std::string& data);
    bool AddTextureImageFile(const std::string& name, const std::string& path, std::string* pError);
    void AddMaterial(const MaterialDesc& material);
    // False (with the reason) when a mesh cannot be encoded; nothing is added then.
    bool AddGeomObject(const GeomObjectDesc& object, std::string* pError);
    void AddLight(const LightDesc& light);
    void AddCamera(const CameraDesc& camera);
    // The ambient colour of the pack's geometry objects, except the excluded ones.
    void SetEnvironment(const Colour& ambient, const std::vector<std::string>& excludedObjects = {});
    void SetMetadata(const std::string& text);
    // Adds every element of another pack after this pack's own.
    void Merge(const ScenePack::Scene& other);

    // The message as it stands, for what the descriptions above do not cover.
    ScenePack::Scene& Message() { return m_Scene; }
    const ScenePack::Scene& Message() const { return m_Scene; }

    // What a reader would refuse, one line each; true when nothing.
    bool Check(std::vector<std::string>* pProblems) const;
    // The pack's bytes, unchecked (tests make broken packs this way).
    std::string Serialize(const WriteOptions& options = WriteOptions()) const;
    // Checks, then writes the file; false with the problems, or with the write error.
    bool Write(const std::string& path, std::vector<std::string>* pProblems,
               const WriteOptions& options = WriteOptions()) const;

private:
    ScenePack::Scene m_Scene;
};
}
