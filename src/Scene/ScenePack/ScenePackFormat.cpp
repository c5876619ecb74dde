/*
 * Loads scene packs from a file, a memory block or a protobuf stream and rejects those with
 * inconsistent contents. ReadSceneFile hands its bytes to the memory ParseScene, which wraps them
 * for the stream ParseScene; that one decodes, tests the required fields and ends in CheckScene.
 * CheckScene walks materials, geometry, lights and cameras with one shared CProblems, so a single
 * pass can report many faults. The size helpers turn a Direct3D vertex format into a byte count,
 * which CheckMesh needs before it can judge a vertex buffer.
 */
#include <Engine/Scene/ScenePackFormat.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace ScenePack
{
namespace
{
// A broken pack can carry millions of bad indices: report that many lines at most.
const size_t MAX_PROBLEMS = 100;

// Counts problems and passes the first 100 on to the caller's list, which it borrows and which may
// be null. The destructor adds the closing line, so the list is complete only once this object has
// gone out of scope. With 103 problems the list gains 100 lines and then "... and 3 more
// problems".
class CProblems
{
public:
    explicit CProblems(std::vector<std::string>* pList) : m_pList(pList) {}
    ~CProblems()
    {
        if (m_pList && m_nDropped)
            m_pList->push_back("... and " + std::to_string(m_nDropped) + " more problems");
    }

    void Add(const std::string& problem)
    {
        // Counted before the null test, so Any gives the right verdict even when the caller wants
        // no texts.
        ++m_nCount;
        if (!m_pList)
            return;
        if (m_nCount > MAX_PROBLEMS)
            ++m_nDropped;
        else
            m_pList->push_back(problem);
    }
    bool Any() const { return m_nCount != 0; }

private:
    std::vector<std::string>* m_pList;
    size_t m_nCount = 0;
    size_t m_nDropped = 0;
};

// A 250-byte name shows its first 200 bytes and three dots; the limit counts bytes, not
// characters.
std::string Quoted(const std::string& name)
{
    // Names are outside text too: a pack may carry a name of any length.
    const size_t limit = 200;
    if (name.size() <= limit)
        return "\"" + name + "\"";
    return "\"" + name.substr(0, limit) + "...\"";
}

void CheckMatrix(const Matrix& matrix, const std::string& where, CProblems& problems)
{
    // A repeated protobuf field has no fixed length, so the 16 values of a 4 x 4 matrix must be
    // counted here.
    if (matrix.values_size() != 16)
        problems.Add(where + ": matrix of " + std::to_string(matrix.values_size()) + " values, not 16");
}

void CheckObject(const ObjectProperties& object, const std::string& kind, CProblems& problems)
{
    const std::string where = kind + " " + Quoted(object.name());
    if (object.matrixframe_size() == 0)
        problems.Add(where + ": no matrix frame");
    for (int i = 0; i < object.matrixframe_size(); ++i)
        CheckMatrix(object.matrixframe(i).matrix(), where + ", matrix frame " + std::to_string(i), problems);
}

// Goes from vertex count to stride to buffers, as each test relies on the one before. A count out
// of range or an unknown format ends the check at once, bones included, because the buffers cannot
// be judged without them.
void CheckMesh(const Mesh& mesh, const std::string& where, CProblems& problems)
{
    const int vertexCount = mesh.numvertices();
    if (vertexCount < 0 || vertexCount > MAX_MESH_VERTICES)
    {
        problems.Add(where + ": " + std::to_string(vertexCount) + " vertices, not 0 to 65535");
        return;
    }
    const unsigned stride = GetPackVertexSize(static_cast<uint32_t>(mesh.vertexformat()));
    if (stride == 0)
    {
        char text[64];
        std::snprintf(text, sizeof(text), ": vertex format 0x%X has no pack position kind",
                      static_cast<unsigned>(mesh.vertexformat()));
        problems.Add(where + text);
        return;
    }
    // The buffer may be longer than needed but not shorter: 100 vertices of 36 bytes need 3600
    // bytes, so 3599 is a problem and 3700 is not.
    const uint64_t vertexBytes = uint64_t(vertexCount) * stride;
    if (mesh.vertices().size() < vertexBytes)
        problems.Add(where + ": " + std::to_string(mesh.vertices().size()) + " vertex bytes, " +
                     std::to_string(vertexCount) + " vertices of " + std::to_string(stride) + " bytes need " +
                     std::to_string(vertexBytes));

    const int indexCount = mesh.numindices();
    // Zero indices pass and need no bytes. The byte count is worked out in 64 bits because
    // doubling a large int count would overflow.
    if (indexCount < 0 || indexCount % 3 != 0)
        problems.Add(where + ": " + std::to_string(indexCount) + " indices, not a multiple of 3");
    else if (mesh.indices().size() < uint64_t(indexCount) * 2)
        problems.Add(where + ": " + std::to_string(mesh.indices().size()) + " index bytes for " +
                     std::to_string(indexCount) + " indices");
    else
    {
        const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(mesh.indices().data());
        for (int i = 0; i < indexCount; ++i)
        {
            // Indices are 16-bit little-endian and joined byte by byte, so alignment and host byte
            // order do not matter: 0x2C, 0x01 gives 44 + 256 = 300. The bytes must be read as
            // unsigned, or a negative char would set the upper bits of the result.
            const unsigned index = pBytes[2 * i] | (pBytes[2 * i + 1] << 8);
            if (index >= unsigned(vertexCount))
            {
                // The first one tells the fault; the rest would only repeat it.
                problems.Add(where + ": index " + std::to_string(i) + " is " + std::to_string(index) +
                             ", not below the vertex count " + std::to_string(vertexCount));
                break;
            }
        }
    }

    for (int i = 0; i < mesh.bone_size(); ++i)
    {
        const Bone& bone = mesh.bone(i);
        if (bone.index() < 0 || bone.index() > MAX_BONE_INDEX)
            problems.Add(where + ": bone " + Quoted(bone.name()) + " has slot " + std::to_string(bone.index()) +
                         ", not 0 to 254");
    }
}

// Checks each mesh alone first, then the frames against frame 0, pairing meshes by their number
// within the frame.
void CheckGeomObject(const GeomObject& object, CProblems& problems)
{
    CheckObject(object.object(), "object", problems);
    const std::string owner = "object " + Quoted(object.object().name());
    for (int f = 0; f < object.meshframe_size(); ++f)
    {
        const MeshFrame& frame = object.meshframe(f);
        for (int m = 0; m < frame.mesh_size(); ++m)
            CheckMesh(frame.mesh(m), owner + ", mesh " + std::to_string(m) + " of frame " + std::to_string(f),
                      problems);
    }
    // With one frame or none there is nothing to blend, so the comparisons below do not apply.
    if (object.meshframe_size() < 2)
        return;

    // The vertex animation blends position and normal (the first 24 bytes of each
    // vertex) of every frame's meshes with frame 0's.
    const MeshFrame& first = object.meshframe(0);
    for (int f = 1; f < object.meshframe_size(); ++f)
    {
        const MeshFrame& frame = object.meshframe(f);
        if (frame.mesh_size() != first.mesh_size())
        {
            problems.Add(owner + ": frame " + std::to_string(f) + " has " + std::to_string(frame.mesh_size()) +
                         " meshes, frame 0 has " + std::to_string(first.mesh_size()));
            // With unequal counts the pairing below could ask frame 0 for a mesh it does not have.
            continue;
        }
        for (int m = 0; m < frame.mesh_size(); ++m)
        {
            const Mesh& mesh = frame.mesh(m);
            const Mesh& key = first.mesh(m);
            if (mesh.vertexformat() != key.vertexformat() || mesh.numvertices() != key.numvertices())
                problems.Add(owner + ", mesh " + std::to_string(m) + " of frame " + std::to_string(f) +
                             ": vertex format or count differs from frame 0");
        }
    }
    // Frame 0 can stand for the rest, as a paired mesh of another format was reported above.
    // Position and one two-float set make 12 + 8 = 20 bytes and fail. An unknown format has size
    // 0, so it is reported here as well as by CheckMesh.
    for (int m = 0; m < first.mesh_size(); ++m)
        if (GetPackVertexSize(static_cast<uint32_t>(first.mesh(m).vertexformat())) < 24)
            problems.Add(owner + ", mesh " + std::to_string(m) + ": animated vertices of fewer than 24 bytes");
}

void CheckTextureMap(const TextureMap& map, const std::string& material, CProblems& problems)
{
    const std::string where = "material " + Quoted(material) + ", map " + Quoted(map.typename_());
    if (map.width() <= 0 || map.height() <= 0)
        problems.Add(where + ": size " + std::to_string(map.width()) + " x " + std::to_string(map.height()) +
                     ", width and height must be above 0");
}
}

// The set number must be below 8: at 8 the shift reaches 32, which is undefined for a 32-bit
// value. For 0x00040000, bits 18 and 19 hold 1, so set 1 has three floats while set 0 keeps two.
unsigned GetTexCoordFloatCount(uint32_t fvf, unsigned set)
{
    // D3DFVF_TEXCOORDSIZEn: two bits per set from bit 16; 0 two floats, 1 three, 2 four, 3 one.
    static const unsigned FLOATS[4] = {2, 3, 4, 1};
    return FLOATS[(fvf >> (16 + 2 * set)) & 3];
}

// Returns 0 for an unsupported format, so callers must test for that before using the result as a
// stride. Position, normal, diffuse and one two-float set give 12 + 12 + 4 + 8 = 36.
// EncodeVertices in the writer has to append exactly this many bytes per vertex, so a new
// component must be added in both places.
unsigned GetPackVertexSize(uint32_t fvf)
{
    unsigned size = 0;
    switch (fvf & FVF_POSITION_MASK)
    {
    case FVF_XYZ:
        size = 12;
        break;
    case FVF_XYZB4:
        // Three weights and the four palette indices in the place of the fourth weight.
        if (!(fvf & FVF_LASTBETA_UBYTE4))
            return 0;
        size = 28;
        break;
    default:
        return 0;
    }
    if (fvf & FVF_NORMAL)
        size += 12;
    if (fvf & FVF_PSIZE)
        size += 4;
    if (fvf & FVF_DIFFUSE)
        size += 4;
    if (fvf & FVF_SPECULAR)
        size += 4;
    const unsigned sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    // Direct3D knows at most eight sets.
    if (sets > 8)
        return 0;
    for (unsigned set = 0; set < sets; ++set)
        size += 4 * GetTexCoordFloatCount(fvf, set);
    return size;
}

// Appends to pProblems without clearing it; null asks for the verdict alone. Missing required
// fields are not looked for here, as ParseScene and Pack::Check test those themselves.
bool CheckScene(const Scene& scene, std::vector<std::string>* pProblems)
{
    CProblems problems(pProblems);
    for (const Material& material : scene.material())
        for (const TextureMap& map : material.texturemap())
            CheckTextureMap(map, material.name(), problems);
    for (const GeomObject& object : scene.geomobject())
        CheckGeomObject(object, problems);
    for (const Light& light : scene.light())
    {
        CheckObject(light.object(), "light", problems);
        if (!Light_Type_IsValid(light.type()))
            problems.Add("light " + Quoted(light.object().name()) + ": unknown type " + std::to_string(light.type()));
    }
    for (const Camera& camera : scene.camera())
    {
        CheckObject(camera.object(), "camera", problems);
        CheckMatrix(camera.projectionmatrix(), "camera " + Quoted(camera.object().name()) + ", projection",
                    problems);
    }
    return !problems.Any();
}

// Clears the scene first, so nothing of its old contents survives a failure. After false it may
// still hold a partly read scene, or a whole one that failed CheckScene, so use it only after
// true.
bool ParseScene(google::protobuf::io::ZeroCopyInputStream& stream, Scene& scene,
                std::vector<std::string>* pProblems, uint64_t byteLimit)
{
    scene.Clear();
    google::protobuf::io::CodedInputStream coded(&stream);
    // The coded stream counts in int.
    coded.SetTotalBytesLimit(static_cast<int>(std::min<uint64_t>(byteLimit, INT_MAX)));
    // The partial parse lets missing required fields through, so they get their own message below
    // instead of passing for damage. ConsumedEntireMessage catches a parse that stopped early, for
    // example at a stray end-group tag.
    if (!scene.ParsePartialFromCodedStream(&coded) || !coded.ConsumedEntireMessage())
    {
        if (pProblems)
            pProblems->push_back("not a valid scene message (damaged, or longer than the byte limit)");
        return false;
    }
    if (!scene.IsInitialized())
    {
        if (pProblems)
        {
            std::string missing = scene.InitializationErrorString();
            if (missing.size() > 400)
                missing = missing.substr(0, 400) + "...";
            pProblems->push_back("required fields missing: " + missing);
        }
        return false;
    }
    return CheckScene(scene, pProblems);
}

// Refuses an oversized block before decoding any of it. The array stream reads pData in place, so
// the block must stay alive until the call returns.
bool ParseScene(const void* pData, size_t size, Scene& scene, std::vector<std::string>* pProblems,
                uint64_t byteLimit)
{
    if (size > byteLimit)
    {
        scene.Clear();
        if (pProblems)
            pProblems->push_back(std::to_string(size) + " bytes, more than the byte limit of packs");
        return false;
    }
    google::protobuf::io::ArrayInputStream stream(pData, static_cast<int>(size));
    return ParseScene(stream, scene, pProblems, byteLimit);
}

// Reads the whole file into memory first; the default byte limit of ParseScene applies only after
// that. If the file cannot be opened, scene keeps its former contents, whereas ParseScene clears
// it.
bool ReadSceneFile(const std::string& path, Scene& scene, std::vector<std::string>* pProblems)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        if (pProblems)
            pProblems->push_back("cannot open " + path);
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseScene(bytes.data(), bytes.size(), scene, pProblems);
}
}
