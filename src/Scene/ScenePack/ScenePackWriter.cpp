/*
 * Builds a scene pack in memory from plain descriptions and writes it to disk. The matrix
 * functions supply transforms and projections for those descriptions, and the Add methods of Pack
 * copy each description into the one protobuf scene that it holds. Geometry passes through SetMesh
 * and EncodeVertices, which can refuse it; most other faults are left for Check. Write runs Check,
 * then Serialize, and opens the target file only when the scene has passed.
 */
#include <Engine/Scene/ScenePackWriter.h>

#include <Engine/Utils/JsonMetadata.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ScenePackWriter
{
namespace
{
// Matrices are stored row by row and transform row vectors, so the translation sits in row 3, at
// elements 12 to 14. The matrix functions below all follow this convention.
float& At(Matrix& m, int row, int column) { return m[row * 4 + column]; }

float At(const Matrix& m, int row, int column) { return m[row * 4 + column]; }

Vector3 Subtract(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector comes back unchanged, as dividing by its length would fill it with NaN.
Vector3 Normalised(const Vector3& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length <= 0)
        return v;
    return {v.x / length, v.y / length, v.z / length};
}

void SetColour(ScenePack::Color& target, const Colour& colour)
{
    target.set_r(colour.r);
    target.set_g(colour.g);
    target.set_b(colour.b);
    target.set_a(colour.a);
}

void SetMatrix(ScenePack::Matrix& target, const Matrix& matrix)
{
    // Values are appended one by one, so without the clear a second call would leave 32 of them
    // and CheckMatrix would refuse the matrix.
    target.clear_values();
    for (float value : matrix)
        target.add_values(value);
}

// Empty texts and zero animation times are left unset, so they take no bytes in the pack and
// readers see the field defaults. The matrix keys are copied in the given order, without sorting
// by time.
void SetObject(ScenePack::ObjectProperties& target, const ObjectDesc& object)
{
    target.set_name(object.name);
    if (!object.parentName.empty())
        target.set_parentname(object.parentName);
    if (object.animTimeStartMs)
        target.set_animtimestart(static_cast<int32_t>(object.animTimeStartMs));
    if (object.animTimeEndMs)
        target.set_animtimeend(static_cast<int32_t>(object.animTimeEndMs));
    for (const MatrixKey& key : object.frames)
    {
        ScenePack::MatrixFrame& frame = *target.add_matrixframe();
        frame.set_time(key.timeMs);
        SetMatrix(*frame.mutable_matrix(), key.matrix);
    }
    if (!object.metadata.empty())
        target.set_metadata(object.metadata);
}

// Both refusals come before the first write to target, so a failed mesh leaves it as it was. Index
// values are not compared with the vertex count here; CheckMesh does that when the pack is
// checked.
bool SetMesh(ScenePack::Mesh& target, const MeshDesc& mesh, const std::string& owner, std::string* pError)
{
    if (mesh.vertices.size() > size_t(ScenePack::MAX_MESH_VERTICES))
    {
        if (pError)
            *pError = "object " + owner + ": a mesh of " + std::to_string(mesh.vertices.size()) +
                      " vertices, more than 65535";
        return false;
    }
    std::string bytes;
    if (!EncodeVertices(mesh.vertexFormat, mesh.vertices, bytes, pError))
    {
        // EncodeVertices has already put its reason into the text and does not know the object, so
        // the owner is added in front.
        if (pError)
            *pError = "object " + owner + ": " + *pError;
        return false;
    }
    if (!mesh.materialName.empty())
        target.set_materialname(mesh.materialName);
    target.set_vertexformat(static_cast<int32_t>(mesh.vertexFormat));
    target.set_numvertices(static_cast<int32_t>(mesh.vertices.size()));
    target.set_vertices(bytes);
    if (!mesh.indices.empty())
    {
        std::string indices(mesh.indices.size() * 2, '\0');
        for (size_t i = 0; i < mesh.indices.size(); ++i)
        {
            // Low byte first, matching how CheckMesh joins the two: index 300 is 0x012C and is
            // stored as 0x2C, 0x01.
            indices[2 * i] = static_cast<char>(mesh.indices[i] & 0xFF);
            indices[2 * i + 1] = static_cast<char>(mesh.indices[i] >> 8);
        }
        target.set_numindices(static_cast<int32_t>(mesh.indices.size()));
        target.set_indices(indices);
    }
    for (const Bone& bone : mesh.bones)
    {
        ScenePack::Bone& entry = *target.add_bone();
        entry.set_name(bone.name);
        entry.set_index(bone.index);
    }
    if (!mesh.metadata.empty())
        target.set_metadata(mesh.metadata);
    return true;
}

void AppendFloat(std::string& bytes, float value)
{
    // The packs are little-endian, as every machine that runs the tools and the engine.
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
}

void AppendUint32(std::string& bytes, uint32_t value)
{
    // Shifting fixes the byte order whatever the host: 0x11223344 is stored as 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Moves the values of a matrix into one packed record of field 1: the generated
// classes write repeated proto2 floats one by one, the packed form goes out as an
// unknown length-delimited field that readers take as the same field.
void PackMatrix(ScenePack::Matrix& matrix)
{
    if (matrix.values_size() == 0)
        return;
    std::string packed;
    for (float value : matrix.values())
        AppendFloat(packed, value);
    // The plain values must go, or both forms would be written and a reader would collect 32
    // values. Sixteen floats shrink from 16 x 5 = 80 bytes to 66: a tag byte, a length byte and 64
    // bytes of data. From here on values_size is 0, so a packed matrix no longer passes
    // CheckMatrix.
    matrix.clear_values();
    matrix.mutable_unknown_fields()->AddLengthDelimited(1, packed);
}

void PackObjectMatrices(ScenePack::ObjectProperties& object)
{
    for (ScenePack::MatrixFrame& frame : *object.mutable_matrixframe())
        PackMatrix(*frame.mutable_matrix());
}

// Only the verdict is wanted; the parsed value and the reason are dropped.
bool IsJson(const std::string& text)
{
    nlohmann::json value;
    std::string reason;
    return JsonMetadata::Parse(text, value, reason);
}
}

Matrix Identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        At(m, i, i) = 1;
    return m;
}

// A row vector (px, py, pz, 1) picks up row 3 once through its last component, which gives px + x,
// py + y, pz + z.
Matrix Translation(float x, float y, float z)
{
    Matrix m = Identity();
    At(m, 3, 0) = x;
    At(m, 3, 1) = y;
    At(m, 3, 2) = z;
    return m;
}

Matrix Scaling(float x, float y, float z)
{
    Matrix m = Identity();
    At(m, 0, 0) = x;
    At(m, 1, 1) = y;
    At(m, 2, 2) = z;
    return m;
}

// Angles are in radians in all three rotations. A quarter turn makes row 1 (0, 0, 1), so the y
// axis goes to z.
Matrix RotationX(float angle)
{
    Matrix m = Identity();
    const float c = std::cos(angle), s = std::sin(angle);
    At(m, 1, 1) = c;
    At(m, 1, 2) = s;
    At(m, 2, 1) = -s;
    At(m, 2, 2) = c;
    return m;
}

// A quarter turn makes row 2 (1, 0, 0), so the z axis goes to x. That is why the minus sign sits
// in row 0 here, but in the later row for X and Z.
Matrix RotationY(float angle)
{
    Matrix m = Identity();
    const float c = std::cos(angle), s = std::sin(angle);
    At(m, 0, 0) = c;
    At(m, 0, 2) = -s;
    At(m, 2, 0) = s;
    At(m, 2, 2) = c;
    return m;
}

// A quarter turn makes row 0 (0, 1, 0), so the x axis goes to y.
Matrix RotationZ(float angle)
{
    Matrix m = Identity();
    const float c = std::cos(angle), s = std::sin(angle);
    At(m, 0, 0) = c;
    At(m, 0, 1) = s;
    At(m, 1, 0) = -s;
    At(m, 1, 1) = c;
    return m;
}

// With row vectors the left matrix acts first. Scaling by 2 times a translation by 1 along x takes
// x = 1 to 2 and then 3; the other order gives (1 + 1) x 2 = 4. The result is built in its own
// matrix, so a caller may assign it to one of the inputs.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += At(a, row, k) * At(b, k, column);
            At(m, row, column) = sum;
        }
    return m;
}

// The eye must differ from the target and up must not be parallel to the view direction; otherwise
// a cross product is zero and the matrix cannot be inverted.
Matrix CameraWorldMatrix(const Vector3& eye, const Vector3& at, const Vector3& up)
{
    const Vector3 forward = Normalised(Subtract(at, eye));
    // Up x forward gives the right side in a left-handed system: (0, 1, 0) x (0, 0, 1) = (1, 0,
    // 0). The camera's own up vector needs no normalising, as it is the product of two
    // perpendicular unit vectors.
    const Vector3 right = Normalised(Cross(up, forward));
    const Vector3 cameraUp = Cross(forward, right);
    // The rows of the inverse look-at view are right, up, forward and the eye; the
    // engine negates the third row of a camera's world matrix before inverting it.
    return {right.x,    right.y,    right.z,    0,
            cameraUp.x, cameraUp.y, cameraUp.z, 0,
            -forward.x, -forward.y, -forward.z, 0,
            eye.x,      eye.y,      eye.z,      1};
}

// The field of view is the vertical one in radians, and aspect is width divided by height. Depth
// runs from 0 at the near plane to 1 at the far plane once divided by w, which is the view-space
// z. With planes 1 and 101 the terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 /
// 101 = 1. The two planes must differ.
Matrix PerspectiveFovLH(float fieldOfView, float aspect, float nearPlane, float farPlane)
{
    Matrix m{};
    const float yScale = 1.0f / std::tan(fieldOfView / 2);
    At(m, 0, 0) = yScale / aspect;
    At(m, 1, 1) = yScale;
    At(m, 2, 2) = farPlane / (farPlane - nearPlane);
    At(m, 2, 3) = 1;
    At(m, 3, 2) = -nearPlane * farPlane / (farPlane - nearPlane);
    return m;
}

// Here w stays 1, so depth is linear: with planes 1 and 101 it is 0.01 z - 0.01, which is 0 at the
// near plane and 1 at the far plane. Width and height span the whole view, so with a width of 200,
// x = 100 lands on the edge at 1.
Matrix OrthoLH(float width, float height, float nearPlane, float farPlane)
{
    Matrix m{};
    At(m, 0, 0) = 2 / width;
    At(m, 1, 1) = 2 / height;
    At(m, 2, 2) = 1 / (farPlane - nearPlane);
    At(m, 3, 2) = nearPlane / (nearPlane - farPlane);
    At(m, 3, 3) = 1;
    return m;
}

// Starts the object with one matrix key, as CheckObject refuses an object without one. The key
// keeps the default time of MatrixKey.
ObjectDesc::ObjectDesc(const std::string& objectName, const std::string& parent, const Matrix& local)
    : name(objectName), parentName(parent)
{
    MatrixKey key;
    key.matrix = local;
    frames.push_back(key);
}

// Puts every mesh into frame 0, so an object built only this way has a single frame and no vertex
// animation. If further frames exist and matched before, their mesh counts now differ from frame 0
// and CheckScene reports it.
void GeomObjectDesc::AddStaticMesh(const MeshDesc& mesh)
{
    if (meshFrames.empty())
        meshFrames.emplace_back();
    meshFrames.front().meshes.push_back(mesh);
}

// Modes run from 1 to 4, as two bits hold the mode minus 1; a 5 would wrap round to 1. Mode 3 for
// U, mode 1 for V and the merge flag give 8 + 0 + 2 = 10.
int32_t AddressModes(int modeU, int modeV, bool mergeAlpha)
{
    // Bits 2-3 and 4-5 hold the Direct3D address mode minus 1, bit 1 the merge flag.
    return ((modeU - 1) & 3) << 2 | ((modeV - 1) & 3) << 4 | (mergeAlpha ? 2 : 0);
}

// An empty texture name gives a map without textures instead of one with an empty entry. Width and
// height must be above 0, or CheckTextureMap refuses the map later.
TextureMapDesc::TextureMapDesc(const std::string& kind, const std::string& texture, int32_t widthPixels,
                               int32_t heightPixels, int32_t channel, int32_t modes)
    : typeName(kind), addressModes(modes), texCoordChannel(channel), width(widthPixels), height(heightPixels)
{
    if (!texture.empty())
        textures.push_back(texture);
}

// Lays the vertices out in the component order of Direct3D's flexible vertex formats: position,
// blend data, normal, diffuse, specular, texture coordinates. The appended bytes must add up to
// the stride, or each later vertex would be read from the wrong offset. A refused format leaves
// the output text untouched; an accepted one replaces it.
bool EncodeVertices(uint32_t vertexFormat, const std::vector<Vertex>& vertices, std::string& bytes,
                    std::string* pError)
{
    const unsigned stride = ScenePack::GetPackVertexSize(vertexFormat);
    // Point size counts towards the stride, but the loop below writes none, so such a format would
    // come out 4 bytes short per vertex.
    if (stride == 0 || (vertexFormat & ScenePack::FVF_PSIZE))
    {
        if (pError)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "vertex format 0x%X is not one the packs use",
                          static_cast<unsigned>(vertexFormat));
            *pError = text;
        }
        return false;
    }
    // Checked before the loop, which uses the set number as an index into the vertex's texture
    // coordinates.
    const unsigned sets = (vertexFormat & ScenePack::FVF_TEXCOUNT_MASK) >> ScenePack::FVF_TEXCOUNT_SHIFT;
    if (sets > 4)
    {
        if (pError)
            *pError = std::to_string(sets) + " texture-coordinate sets, the writer takes at most 4";
        return false;
    }
    const bool skinned = (vertexFormat & ScenePack::FVF_POSITION_MASK) == ScenePack::FVF_XYZB4;

    bytes.clear();
    bytes.reserve(vertices.size() * stride);
    for (const Vertex& vertex : vertices)
    {
        for (float value : vertex.position)
            AppendFloat(bytes, value);
        // The weights and the four index bytes fill the 16 bytes between position and normal,
        // which brings a skinned position to the 28 bytes GetPackVertexSize counts.
        if (skinned)
        {
            for (float weight : vertex.weights)
                AppendFloat(bytes, weight);
            bytes.append(reinterpret_cast<const char*>(vertex.boneIndices), 4);
        }
        if (vertexFormat & ScenePack::FVF_NORMAL)
            for (float value : vertex.normal)
                AppendFloat(bytes, value);
        if (vertexFormat & ScenePack::FVF_DIFFUSE)
            AppendUint32(bytes, vertex.diffuse);
        if (vertexFormat & ScenePack::FVF_SPECULAR)
            AppendUint32(bytes, vertex.specular);
        for (unsigned set = 0; set < sets; ++set)
            for (unsigned i = 0; i < ScenePack::GetTexCoordFloatCount(vertexFormat, set); ++i)
                AppendFloat(bytes, vertex.texCoords[set][i]);
    }
    return true;
}

// Names are not compared, so adding the same name twice stores two images.
void Pack::AddTextureImage(const std::string& name, const std::string& data)
{
    ScenePack::TextureImage& image = *m_Scene.add_textureimage();
    image.set_name(name);
    image.set_data(data);
}

// Reads in binary mode so that no line-end translation alters the image bytes. A file that cannot
// be opened adds nothing to the pack.
bool Pack::AddTextureImageFile(const std::string& name, const std::string& path, std::string* pError)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        if (pError)
            *pError = "cannot open " + path;
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
    {
        if (pError)
            *pError = "cannot read " + path;
        return false;
    }
    AddTextureImage(name, data);
    return true;
}

// Cannot fail: sizes and metadata are copied as given and judged later by Check. Zero alpha
// references and address modes stay unset, like empty metadata.
void Pack::AddMaterial(const MaterialDesc& material)
{
    ScenePack::Material& target = *m_Scene.add_material();
    target.set_name(material.name);
    SetColour(*target.mutable_diffuse(), material.diffuse);
    SetColour(*target.mutable_ambient(), material.ambient);
    SetColour(*target.mutable_specular(), material.specular);
    SetColour(*target.mutable_emissive(), material.emissive);
    target.set_power(material.power);
    target.set_twosided(material.twoSided);
    if (material.alphaRef)
        target.set_alpharef(material.alphaRef);
    for (const TextureMapDesc& map : material.maps)
    {
        ScenePack::TextureMap& entry = *target.add_texturemap();
        // Protobuf adds the underscore because typename is a C++ keyword.
        entry.set_typename_(map.typeName);
        if (map.addressModes)
            entry.set_addressmodes(map.addressModes);
        entry.set_texcoordchannel(map.texCoordChannel);
        entry.set_width(map.width);
        entry.set_height(map.height);
        for (const std::string& texture : map.textures)
            entry.add_texture(texture);
    }
    if (!material.metadata.empty())
        target.set_metadata(material.metadata);
}

bool Pack::AddGeomObject(const GeomObjectDesc& object, std::string* pError)
{
    // Built apart from the scene and moved in only when every mesh was accepted, so a refused
    // object leaves no half-filled entry behind.
    ScenePack::GeomObject entry;
    SetObject(*entry.mutable_object(), object.object);
    for (const MeshFrameDesc& frame : object.meshFrames)
    {
        ScenePack::MeshFrame& target = *entry.add_meshframe();
        target.set_time(frame.timeMs);
        for (const MeshDesc& mesh : frame.meshes)
            if (!SetMesh(*target.add_mesh(), mesh, object.object.name, pError))
                return false;
    }
    *m_Scene.add_geomobject() = std::move(entry);
    return true;
}

void Pack::AddLight(const LightDesc& light)
{
    ScenePack::Light& target = *m_Scene.add_light();
    SetObject(*target.mutable_object(), light.object);
    target.set_type(static_cast<ScenePack::Light::Type>(light.type));
    SetColour(*target.mutable_diffuse(), light.diffuse);
    SetColour(*target.mutable_specular(), light.specular);
    SetColour(*target.mutable_ambient(), light.ambient);
    // A spot light passes both tests and gets range, attenuation and cone values. A directional
    // light gets none of them, so those fields stay unset even if the description carries numbers.
    if (light.type != LightType::Directional)
    {
        target.set_range(light.range);
        target.set_attenconst(light.attenConst);
        target.set_attenlinear(light.attenLinear);
        target.set_attenquad(light.attenQuad);
    }
    if (light.type == LightType::Spot)
    {
        target.set_falloff(light.falloff);
        target.set_theta(light.theta);
        target.set_phi(light.phi);
    }
    for (const std::string& name : light.excludedObjects)
        target.add_excludedobject(name);
}

void Pack::AddCamera(const CameraDesc& camera)
{
    ScenePack::Camera& target = *m_Scene.add_camera();
    SetObject(*target.mutable_object(), camera.object);
    SetMatrix(*target.mutable_projectionmatrix(), camera.projection);
}

// The scene has a single environment, so a second call replaces the first; without the clear, the
// excluded names of both calls would pile up.
void Pack::SetEnvironment(const Colour& ambient, const std::vector<std::string>& excludedObjects)
{
    ScenePack::Environment& environment = *m_Scene.mutable_environment();
    SetColour(*environment.mutable_ambient(), ambient);
    environment.clear_ambientexcludedobject();
    for (const std::string& name : excludedObjects)
        environment.add_ambientexcludedobject(name);
}

// Replaces the scene's own metadata. Check does not test this text as JSON.
void Pack::SetMetadata(const std::string& text) { m_Scene.set_metadata(text); }

// Protobuf merging appends the other scene's lists after this one's, while single values set in
// the other scene overwrite those here. Objects or materials of the same name are therefore both
// kept.
void Pack::Merge(const ScenePack::Scene& other) { m_Scene.MergeFrom(other); }

// Runs all three groups of tests even after a failure, so one call can list missing fields, bad
// geometry and bad metadata together. Like CheckScene it appends to the list and accepts null.
bool Pack::Check(std::vector<std::string>* pProblems) const
{
    bool good = true;
    if (!m_Scene.IsInitialized())
    {
        good = false;
        if (pProblems)
            pProblems->push_back("required fields missing: " + m_Scene.InitializationErrorString());
    }
    if (!ScenePack::CheckScene(m_Scene, pProblems))
        good = false;

    // The engine parses these two metadata texts as JSON (without comments).
    auto checkJson = [&](const std::string& text, const std::string& owner) {
        // Empty metadata counts as absent and passes; the parser is not asked about it.
        if (!text.empty() && !IsJson(text))
        {
            good = false;
            if (pProblems)
                pProblems->push_back(owner + ": metadata is not JSON");
        }
    };
    for (const ScenePack::Material& material : m_Scene.material())
        checkJson(material.metadata(), "material \"" + material.name() + "\"");
    for (const ScenePack::GeomObject& object : m_Scene.geomobject())
        checkJson(object.object().metadata(), "object \"" + object.object().name() + "\"");
    for (const ScenePack::Light& light : m_Scene.light())
        checkJson(light.object().metadata(), "light \"" + light.object().name() + "\"");
    for (const ScenePack::Camera& camera : m_Scene.camera())
        checkJson(camera.object().metadata(), "camera \"" + camera.object().name() + "\"");
    return good;
}

// Does not validate: the partial form serialises even when required fields are missing, so call
// Check first, as Write does.
std::string Pack::Serialize(const WriteOptions& options) const
{
    if (!options.packedMatrices)
        return m_Scene.SerializePartialAsString();
    // Packing empties the value lists, so it works on a copy. Done on the scene itself, it would
    // make the next Check find matrices of 0 values.
    ScenePack::Scene copy(m_Scene);
    for (ScenePack::GeomObject& object : *copy.mutable_geomobject())
        PackObjectMatrices(*object.mutable_object());
    for (ScenePack::Light& light : *copy.mutable_light())
        PackObjectMatrices(*light.mutable_object());
    for (ScenePack::Camera& camera : *copy.mutable_camera())
    {
        PackObjectMatrices(*camera.mutable_object());
        PackMatrix(*camera.mutable_projectionmatrix());
    }
    return copy.SerializePartialAsString();
}

bool Pack::Write(const std::string& path, std::vector<std::string>* pProblems, const WriteOptions& options) const
{
    // Must come before the file is opened, since opening truncates it: a pack that fails the check
    // leaves an existing file as it was.
    if (!Check(pProblems))
        return false;
    const std::string bytes = Serialize(options);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes and can still fail, for example on a full disk, so
    // the state is tested only afterwards. That one test also covers a failed open or write.
    file.close();
    if (!file)
    {
        if (pProblems)
            pProblems->push_back("cannot write " + path);
        return false;
    }
    return true;
}
}
