// Reading and checking scene packs (*.sss, one ScenePack::Scene message each): the
// vertex layout of the packs' vertex formats, the parse with the packs' byte limit and
// the checks a reader makes before it trusts what it parsed. Builds for the target and
// for host tools alike (no Direct3D here).
#pragma once

#include <Engine/Scene/Scene.pb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace google::protobuf::io
{
class ZeroCopyInputStream;
}

namespace ScenePack
{
// Flexible-vertex-format bits, with the values Direct3D gives them.
constexpr uint32_t FVF_XYZ = 0x002;
constexpr uint32_t FVF_XYZB4 = 0x00C;
constexpr uint32_t FVF_POSITION_MASK = 0x400E;
constexpr uint32_t FVF_NORMAL = 0x010;
constexpr uint32_t FVF_PSIZE = 0x020;
constexpr uint32_t FVF_DIFFUSE = 0x040;
constexpr uint32_t FVF_SPECULAR = 0x080;
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t FVF_LASTBETA_D3DCOLOR = 0x8000;
constexpr uint32_t FvfTexCount(unsigned count) { return count << FVF_TEXCOUNT_SHIFT; }

// Meshes draw with 16-bit indices.
constexpr int MAX_MESH_VERTICES = 65535;
// Bone palette slots 0 to 254; a vertex's palette index 255 means "no bone".
constexpr int MAX_BONE_INDEX = 254;
// The packs are far larger than the protocol buffers' default limit of 64 MiB.
constexpr uint64_t TOTAL_BYTES_LIMIT = 0x28000000;

// Floats of texture-coordinate set n (1 to 4) by the format's size bits.
unsigned GetTexCoordFloatCount(uint32_t fvf, unsigned set);
// Bytes of one vertex, as D3DXGetFVFVertexSize counts them, for the two position kinds
// that packs use: plain XYZ, and XYZ with three weights and four 8-bit palette indices
// (XYZB4 with LASTBETA_UBYTE4). 0 for any other position kind.
unsigned GetPackVertexSize(uint32_t fvf);

// Checks what the readers of a pack rely on but the schema cannot say: exactly 16
// values in every matrix, at least one matrix frame per object, texture widths and
// heights above 0, meshes of at most 65535 vertices whose vertex bytes hold
// numVertices x stride and whose indices come in threes below the vertex count, bone
// slots 0 to 254, animation frames whose meshes match frame 0's, known light types.
// Appends one line per problem (without a line end) when pProblems is given; true
// when the pack has none.
bool CheckScene(const Scene& scene, std::vector<std::string>* pProblems);

// Parses one pack with the full initialization check and the byte limit (the packs'
// limit above unless told), then checks it (CheckScene). A pack that fails either is
// refused: false, with the reasons.
bool ParseScene(google::protobuf::io::ZeroCopyInputStream& stream, Scene& scene,
                std::vector<std::string>* pProblems, uint64_t byteLimit = TOTAL_BYTES_LIMIT);
bool ParseScene(const void* pData, size_t size, Scene& scene, std::vector<std::string>* pProblems,
                uint64_t byteLimit = TOTAL_BYTES_LIMIT);
// The same from a file on disk (tools and tests; the engine reads through its storages).
bool ReadSceneFile(const std::string& path, Scene& scene, std::vector<std::string>* pProblems);
}
