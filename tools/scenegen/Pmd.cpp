/*
 * Reads a PMD model from bytes in file order: header, vertices, faces, bones and, from version 2,
 * prop points. ReadPmd checks counts and indices as it goes and stops at the first problem with a
 * reason, so after success the indices can be used without further checks. After a failure the
 * model may be partly filled and should be dropped.
 */
#include "Pmd.h"
#include "BinaryReader.h"

namespace scenegen
{
const PmdPropPoint* PmdModel::FindPropPoint(const std::string& name) const
{
    // With duplicate names the first point wins. The pointer refers into propPoints, so it ends
    // with the model or a change to that list.
    for (const PmdPropPoint& point : propPoints)
        if (point.name == name)
            return &point;
    return nullptr;
}

bool ReadPmd(const std::vector<uint8_t>& bytes, PmdModel& model, std::string& error)
{
    model = PmdModel();
    BinaryReader in(bytes);
    uint32_t dataSize = 0, vertexCount = 0, uvSets = 1;
    if (!in.Magic("PSMD") || !in.U32(model.version) || !in.U32(dataSize) || model.version < 1 || model.version > 4)
    {
        error = "not a PMD file of version 1 to 4";
        return false;
    }
    // The sum is the smallest size of a vertex, 52 bytes with one uv set. Files before version 4
    // store no set count and keep the default of 1.
    if (!in.Count(vertexCount, 12 + 12 + 8 + 4 + 16) || (model.version >= 4 && !in.U32(uvSets)) || uvSets < 1 ||
        uvSets > 8)
    {
        error = "bad vertex count or uv sets";
        return false;
    }
    model.vertices.resize(vertexCount);
    for (PmdVertex& v : model.vertices)
    {
        v.uvs.resize(uvSets);
        bool ok = in.Vec(v.position) && in.Vec(v.normal);
        for (Vec2& uv : v.uvs)
            ok = ok && in.F32(uv.x) && in.F32(uv.y);
        for (uint8_t& bone : v.bones)
            ok = ok && in.U8(bone);
        for (float& weight : v.weights)
            ok = ok && in.F32(weight);
        if (!ok)
        {
            error = "vertices cut short";
            return false;
        }
    }
    uint32_t faceCount = 0;
    if (!in.Count(faceCount, 6))
    {
        error = "bad face count";
        return false;
    }
    // Widened before multiplying, so a large face count cannot overflow 32 bits.
    model.indices.resize(size_t(faceCount) * 3);
    for (uint16_t& index : model.indices)
        if (!in.U16(index) || index >= vertexCount)
        {
            error = "face index out of range";
            return false;
        }
    uint32_t boneCount = 0;
    // 255 marks "no bone" in a byte, so at most 254 bones can be told apart from it.
    if (!in.Count(boneCount, 28) || boneCount >= PMD_NO_BONE)
    {
        error = "bad bone count";
        return false;
    }
    model.restPose.resize(boneCount);
    for (RigidTransform& bone : model.restPose)
        if (!in.Vec(bone.translation) || !in.Quaternion(bone.rotation))
        {
            error = "bones cut short";
            return false;
        }
    // Vertices come before the bones in the file, so their bone numbers can be checked only now.
    for (const PmdVertex& v : model.vertices)
        for (const uint8_t bone : v.bones)
            if (bone != PMD_NO_BONE && bone >= boneCount)
            {
                error = "vertex bone out of range";
                return false;
            }
    if (model.version >= 2)
    {
        uint32_t pointCount = 0;
        // 33 bytes is a point with an empty name: its length, the transform and the bone.
        if (!in.Count(pointCount, 4 + 28 + 1))
        {
            error = "bad prop point count";
            return false;
        }
        model.propPoints.resize(pointCount);
        for (PmdPropPoint& point : model.propPoints)
            if (!in.String(point.name) || !in.Vec(point.offset.translation) || !in.Quaternion(point.offset.rotation) ||
                !in.U8(point.bone) || (point.bone != PMD_NO_BONE && point.bone >= boneCount))
            {
                error = "bad prop point";
                return false;
            }
    }
    return true;
}
}
