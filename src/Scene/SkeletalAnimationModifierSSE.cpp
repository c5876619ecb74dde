#include <Engine/Scene/SkeletalAnimationModifierSSE.h>

#include <Engine/Graphics/BufferManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/LogFile.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

static_assert(sizeof(SkeletalAnimationModifierSSE::VertexRecord) == SkeletalAnimationModifierSSE::SHORT_RECORD,
              "the kernel reads 64-byte records");
static_assert(sizeof(SkeletalAnimationModifierSSE::TangentRecord) == 32, "tangent records are 32 bytes");
static_assert(sizeof(TangentStreamElement) == 32, "the tangent stream is written as 32-byte elements");

namespace
{
// Offsets of the parts of a flexible vertex format, in the order the format lays them out.
struct FvfLayout
{
    unsigned normal = 0;
    unsigned diffuse = 0;
    unsigned specular = 0;
    unsigned texCoords[8] = {};
    unsigned texSets = 0;
    unsigned size = 0;
};

FvfLayout DecodeLayout(DWORD fvf)
{
    FvfLayout layout;
    unsigned offset = (fvf & D3DFVF_XYZ) ? 12 : 0;
    layout.normal = offset;
    offset += (fvf & D3DFVF_NORMAL) ? 12 : 0;
    layout.diffuse = offset;
    offset += (fvf & D3DFVF_DIFFUSE) ? 4 : 0;
    layout.specular = offset;
    offset += (fvf & D3DFVF_SPECULAR) ? 4 : 0;
    layout.texSets = (fvf >> 8) & 0xF;
    static const unsigned FLOATS[4] = {2, 3, 4, 1};
    for (unsigned k = 0; k < layout.texSets && k < 8; ++k)
    {
        layout.texCoords[k] = offset;
        offset += 4 * FLOATS[(fvf >> (16 + 2 * k)) & 3];
    }
    layout.size = D3DXGetFVFVertexSize(fvf);
    return layout;
}

// The kernel writes position, normal, then two-float texture sets, at least one of them.
bool IsSkinnableFormat(DWORD fvf)
{
    const unsigned sets = (fvf >> 8) & 0xF;
    if (sets < 1 || sets > 8)
        return false;
    const DWORD sizeBits = fvf >> 16;
    return (fvf & 0xFFFF & ~D3DFVF_TEXCOUNT_MASK) == (D3DFVF_XYZ | D3DFVF_NORMAL) && sizeBits == 0;
}

// The kernel blends the used slots from the first on: slot 0 must name a bone, and an
// empty slot may only be followed by empty ones.
bool UsedSlotsComeFirst(const uint8_t* pIndices)
{
    bool ended = false;
    for (int k = 0; k < 4; ++k)
        if (pIndices[k] == SkeletalAnimationModifierSSE::NO_BONE)
            ended = true;
        else if (ended)
            return false;
    return pIndices[0] != SkeletalAnimationModifierSSE::NO_BONE;
}

void ReadFloats(float* pTarget, const BYTE* pSource, unsigned count) { std::memcpy(pTarget, pSource, 4 * count); }

inline __m128 Broadcast(__m128 v, int lane)
{
    switch (lane)
    {
    case 0:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    default:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

// v.x r0 + v.y r1 + v.z r2: a direction through the blended matrix.
inline __m128 TransformRows(__m128 v, __m128 r0, __m128 r1, __m128 r2)
{
    __m128 sum = _mm_mul_ps(Broadcast(v, 0), r0);
    sum = _mm_add_ps(sum, _mm_mul_ps(Broadcast(v, 1), r1));
    return _mm_add_ps(sum, _mm_mul_ps(Broadcast(v, 2), r2));
}

typedef SkeletalAnimationModifierSSE Modifier;

// A material that draws with tangents gets its tangent stream before the records are made, so
// that the tangent frames are recorded (and skinned) with the rest of the vertex.
void EnsureMaterialTangents(Mesh& mesh)
{
    if (mesh.m_pTangentBuffer)
        return;
    Material* pMaterial = mesh.GetMaterial();
    if (pMaterial && pMaterial->NeedsUpdate())
        pMaterial->UpdateEffect();
    if (pMaterial && pMaterial->NeedsTangentStream())
        mesh.EnsureTangentStream();
}

// False (logged) for a mesh the kernel cannot take: no bones, too few weights, a format it does
// not write, too few vertex bytes, or a vertex with an empty slot before a used one.
bool CanSkin(const char* name, unsigned index, const Mesh& mesh)
{
    if (mesh.m_Bones.empty())
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", index, name);
        return false;
    }
    const uint32_t count = mesh.GetVertexCount();
    if (mesh.m_BoneWeights.empty() || mesh.m_BoneWeights.size() < count)
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", index, name);
        return false;
    }
    const DWORD fvf = mesh.GetFVF();
    if (!IsSkinnableFormat(fvf))
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s has vertex format 0x%X, only position, normal and 2D texture "
                         "sets skin on the processor\n",
                  index, name, unsigned(fvf));
        return false;
    }
    const FvfLayout layout = DecodeLayout(fvf);
    const BYTE* pSource = mesh.m_pVertexBuffer ? mesh.m_pVertexBuffer->GetData(false) : nullptr;
    if (!pSource || layout.size != mesh.GetStride() || mesh.m_pVertexBuffer->GetSize() < count * layout.size)
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s has no vertices to skin\n", index, name);
        return false;
    }
    for (uint32_t j = 0; j < count; ++j)
        if (!UsedSlotsComeFirst(mesh.m_BoneWeights[j].m_Indices))
        {
            LogPrintf(g_Log, "Error: mesh %u of object %s: vertex %u has an empty bone slot before a used one\n", index,
                      name, j);
            return false;
        }
    return true;
}

// The mesh's tangent frames, or none when the stream holds fewer than one per vertex (the mesh
// then skins without them).
const TangentStreamElement* FindTangentSource(const Mesh& mesh, uint32_t count)
{
    const TangentStreamElement* pTangentSource =
        mesh.m_pTangentBuffer ? reinterpret_cast<const TangentStreamElement*>(mesh.m_pTangentBuffer->GetData(false))
                              : nullptr;
    if (mesh.m_pTangentBuffer && (!pTangentSource || mesh.m_pTangentBuffer->GetSize() < count * sizeof(TangentStreamElement)))
        pTangentSource = nullptr;
    return pTangentSource;
}

// What a mesh of two texture sets is drawn from once skinned: the kernel writes three sets into
// the vertices of a long record, so the mesh gets a wider buffer of its own, named after its owner.
CManagedVertexBufferPtr CreateReplacement(GeomObject& object, Mesh& mesh, uint32_t count)
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "mesh%02u_skeletal", mesh.m_nMeshIndex);
    const std::string owner = mesh.GetOwner() ? mesh.GetOwner()->GetName() : object.GetName();
    return CVertexBufferManager::Instance().CreateBuffer(count * Modifier::REPLACEMENT_STRIDE,
                                                         Modifier::REPLACEMENT_FVF, Modifier::REPLACEMENT_USAGE,
                                                         D3DPOOL_DEFAULT, false, (owner + suffix).c_str());
}

// The position in world space, as the kernel blends it (w = 1).
void RecordPosition(const BYTE* pVertex, const D3DXMATRIX& world, Modifier::VertexRecord& record)
{
    D3DXVECTOR3 position, transformed;
    std::memcpy(&position, pVertex, 12);
    D3DXVec3TransformCoord(&transformed, &position, &world);
    std::memcpy(record.m_Position, &transformed, 12);
    record.m_Position[3] = 1.0f;
}

// The normal through the world matrix's inverse transpose (w = 0).
void RecordNormal(const BYTE* pVertex, const FvfLayout& layout, const D3DXMATRIX& directions,
                  Modifier::VertexRecord& record)
{
    D3DXVECTOR3 normal, transformed;
    std::memcpy(&normal, pVertex + layout.normal, 12);
    D3DXVec3TransformNormal(&transformed, &normal, &directions);
    std::memcpy(record.m_Normal, &transformed, 12);
    record.m_Normal[3] = 0;
}

// Texture set 0 in every record; sets 1 and 2 follow the 64 bytes every record has.
void RecordTexCoords(const BYTE* pVertex, const FvfLayout& layout, Modifier::VertexRecord& record)
{
    ReadFloats(record.m_TexCoord0, pVertex + layout.texCoords[0], 2);
    BYTE* pRecordBytes = reinterpret_cast<BYTE*>(&record);
    if (layout.texSets >= 2)
        std::memcpy(pRecordBytes + 64, pVertex + layout.texCoords[1], 8);
    if (layout.texSets >= 3)
        std::memcpy(pRecordBytes + 72, pVertex + layout.texCoords[2], 8);
}

// The tangent frame turned as the normal is.
void RecordTangents(const TangentStreamElement& source, const D3DXMATRIX& directions, Modifier::TangentRecord& tangent)
{
    D3DXVECTOR3 transformed;
    const D3DXVECTOR3 t(source.m_Tangent.x, source.m_Tangent.y, source.m_Tangent.z);
    const D3DXVECTOR3 b(source.m_Binormal.x, source.m_Binormal.y, source.m_Binormal.z);
    D3DXVec3TransformNormal(&transformed, &t, &directions);
    std::memcpy(tangent.m_Tangent, &transformed, 12);
    D3DXVec3TransformNormal(&transformed, &b, &directions);
    std::memcpy(tangent.m_Binormal, &transformed, 12);
}

// Until the first skinning writes over it, the replacement holds the source vertex: position,
// normal and both texture sets.
void CopyToReplacement(const BYTE* pVertex, const FvfLayout& layout, BYTE* pTarget)
{
    std::memcpy(pTarget, pVertex, 12);
    std::memcpy(pTarget + 12, pVertex + layout.normal, 12);
    std::memcpy(pTarget + 24, pVertex + layout.texCoords[0], 8);
    std::memcpy(pTarget + 32, pVertex + layout.texCoords[1], 8);
}

void AdoptReplacement(Mesh& mesh, const CManagedVertexBufferPtr& replacement)
{
    mesh.m_pVertexBuffer = replacement;
    mesh.m_dwFVF = Modifier::REPLACEMENT_FVF;
    mesh.m_nStride = Modifier::REPLACEMENT_STRIDE;
    // A new vector: copies of the mesh that shared the old bytes keep them with their format.
    const BYTE* pBytes = replacement->GetData(false);
    mesh.m_pVertexData = std::make_shared<std::vector<BYTE>>(pBytes, pBytes + replacement->GetSize());
}
}

SkeletalAnimationModifierSSE::BoneEntry::BoneEntry() { D3DXMatrixIdentity(&m_InverseBind); }

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* pScene)
    : m_Bones(BONE_SLOTS), m_Palette(BONE_SLOTS), m_pScene(pScene), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    // A palette entry that no bone ever fills leaves its vertices where they were set up.
    for (D3DXMATRIX& matrix : m_Palette)
        D3DXMatrixIdentity(&matrix);
}

SkeletalAnimationModifierSSE::~SkeletalAnimationModifierSSE() = default;

bool SkeletalAnimationModifierSSE::NeedsSetUp(GeomObject& object) const
{
    if (!m_bSetUp || m_SkinData.size() != object.GetNumMeshes())
        return true;
    for (unsigned i = 0; i < m_SkinData.size(); ++i)
    {
        const SkinData& entry = m_SkinData[i];
        const Mesh* pMesh = object.GetMesh(i);
        // Vertex counts are compared as 16-bit values, as the meshes' indices reach them.
        if (!entry.IsEmpty() &&
            static_cast<uint16_t>(entry.GetRecordCount()) != static_cast<uint16_t>(pMesh->GetVertexCount()))
            return true;
    }
    return false;
}

void SkeletalAnimationModifierSSE::Apply(Object* pObject)
{
    if (!pObject || pObject->GetType() != 0)
        return;
    GeomObject& object = *static_cast<GeomObject*>(pObject);
    if (NeedsSetUp(object))
        SetUp(object);
    if (!m_bEnabled)
        return;

    // The skinned vertices are already in world space.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object.SetWorldMatrix(identity);
    if (object.IsStatic())
        object.ClearStatic();

    // The global clock has not moved since the last skinning: the pose is the same.
    if (m_Clock.GetTime() < FLT_EPSILON)
        return;
    m_Clock.SetTime(0);

    for (int32_t i = 0; i < m_nBoneCount; ++i)
        if (m_Bones[i].m_pObject)
            D3DXMatrixMultiply(&m_Palette[i], &m_Bones[i].m_InverseBind, &m_Bones[i].m_pObject->GetWorldMatrix());

    for (unsigned k = 0; k < m_SkinData.size(); ++k)
    {
        const SkinData& entry = m_SkinData[k];
        Mesh* pMesh = object.GetMesh(k);
        if (entry.IsEmpty() || !pMesh || !pMesh->m_pVertexBuffer)
            continue;
        uint8_t* pVertices = pMesh->m_pVertexBuffer->GetData(true);
        if (!pVertices)
            continue;
        uint8_t* pTangents = nullptr;
        if (!entry.m_Tangents.empty() && pMesh->m_pTangentBuffer)
            pTangents = pMesh->m_pTangentBuffer->GetData(true);
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(entry.GetRecordCount(), pMesh->GetVertexCount()));
        SkinVertices(entry.m_Records.data(), entry.m_nStride, pTangents ? entry.m_Tangents.data() : nullptr, count,
                     m_Palette.data(), pVertices, pMesh->GetStride(), pTangents);
    }
}

void SkeletalAnimationModifierSSE::SetUp(GeomObject& object)
{
    for (BoneEntry& bone : m_Bones)
        bone = BoneEntry();
    m_bSetUp = true;
    m_SkinData.clear();

    const D3DXMATRIX world = object.GetWorldMatrix();
    D3DXMATRIX inverse, directions;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        D3DXMatrixIdentity(&inverse);
    D3DXMatrixTranspose(&directions, &inverse);

    m_SkinData.resize(object.GetNumMeshes());
    for (unsigned i = 0; i < object.GetNumMeshes(); ++i)
    {
        Mesh* pMesh = object.GetMesh(i);
        if (pMesh && !SetUpMesh(object, i, *pMesh, world, directions, m_SkinData[i]))
            m_SkinData[i] = SkinData();
    }
    SetUpBones(object);
}

bool SkeletalAnimationModifierSSE::SetUpMesh(GeomObject& object, unsigned index, Mesh& mesh, const D3DXMATRIX& world,
                                             const D3DXMATRIX& directions, SkinData& entry)
{
    EnsureMaterialTangents(mesh);
    if (!CanSkin(object.GetName().c_str(), index, mesh))
        return false;
    const uint32_t count = mesh.GetVertexCount();
    const FvfLayout layout = DecodeLayout(mesh.GetFVF());
    const BYTE* pSource = mesh.m_pVertexBuffer->GetData(false);
    const TangentStreamElement* pTangentSource = FindTangentSource(mesh, count);

    entry.m_nStride = layout.texSets <= 1 ? SHORT_RECORD : LONG_RECORD;
    entry.m_Records.assign(size_t(count) * entry.m_nStride, 0);
    if (pTangentSource)
        entry.m_Tangents.assign(count, TangentRecord());

    CManagedVertexBufferPtr replacement;
    BYTE* pReplacement = nullptr;
    if (layout.texSets == 2)
    {
        replacement = CreateReplacement(object, mesh, count);
        pReplacement = count ? replacement->GetData(true) : nullptr;
    }

    for (uint32_t j = 0; j < count; ++j)
    {
        const BYTE* pVertex = pSource + size_t(j) * layout.size;
        VertexRecord& record = *reinterpret_cast<VertexRecord*>(entry.m_Records.data() + size_t(j) * entry.m_nStride);
        RecordPosition(pVertex, world, record);

        // The weights stay in this loop: as a function of their own they compile (x87) to a
        // multiply by the reciprocal rounded to a float, which moves the last bit of some weights.
        const BoneWeightRecord& weights = mesh.m_BoneWeights[j];
        record.m_Weights[0] = weights.m_Weights[0];
        record.m_Weights[1] = weights.m_Weights[1];
        record.m_Weights[2] = weights.m_Weights[2];
        record.m_Weights[3] = 1.0f - (weights.m_Weights[1] + weights.m_Weights[0] + weights.m_Weights[2]);
        std::memcpy(record.m_Indices, weights.m_Indices, 4);
        record.m_nInfluences = 0;
        for (int k = 0; k < 4; ++k)
            record.m_nInfluences += weights.m_Indices[k] != NO_BONE ? 1 : 0;
        // An exact division in place of a refined reciprocal estimate: the estimate differs
        // between processors, and pictures of skinned units should not.
        const float sum = record.m_Weights[0] + record.m_Weights[1] + record.m_Weights[2] + record.m_Weights[3];
        if (sum > FLT_EPSILON || sum < -FLT_EPSILON)
            for (float& weight : record.m_Weights)
                weight *= 1.0f / sum;

        RecordNormal(pVertex, layout, directions, record);

        if (pTangentSource)
            RecordTangents(pTangentSource[j], directions, entry.m_Tangents[j]);

        RecordTexCoords(pVertex, layout, record);

        if (pReplacement)
            CopyToReplacement(pVertex, layout, pReplacement + size_t(j) * REPLACEMENT_STRIDE);
    }

    if (replacement)
        AdoptReplacement(mesh, replacement);
    return true;
}

void SkeletalAnimationModifierSSE::SetUpBones(GeomObject& object)
{
    // Every mesh of the object uses the palette of the first mesh's bone list.
    const Mesh* pFirst = object.GetMesh(0);
    if (!pFirst)
        return;
    for (const MeshBone& bone : pFirst->m_Bones)
    {
        Object* pBone = m_pScene ? m_pScene->GetObject(bone.m_Name, Scene::OBJECT_ANY) : nullptr;
        if (!pBone)
        {
            LogPrintf(g_Log, "Error: can't find bone object %s\n", bone.m_Name.c_str());
            continue;
        }
        // Bone geometry is not drawn.
        if (pBone->GetType() == 0)
            static_cast<GeomObject*>(pBone)->SetVisible(false, false);
        if (bone.m_nIndex == NO_BONE)
        {
            LogPrintf(g_Log, "Error: bone %s has index 255, which marks an empty slot\n", pBone->GetName().c_str());
            continue;
        }
        BoneEntry& entry = m_Bones[bone.m_nIndex];
        if (entry.m_pObject)
        {
            LogPrintf(g_Log, "Error: bone %s with index %i is already present!\n", pBone->GetName().c_str(),
                      int(bone.m_nIndex));
            continue;
        }
        m_nBoneCount = std::max<int32_t>(m_nBoneCount, bone.m_nIndex + 1);
        if (!D3DXMatrixInverse(&entry.m_InverseBind, nullptr, &pBone->GetWorldMatrix()))
            D3DXMatrixIdentity(&entry.m_InverseBind);
        entry.m_pObject = pBone;
    }
}

void SkeletalAnimationModifierSSE::SkinVertices(const uint8_t* pRecords, uint32_t recordStride,
                                                const TangentRecord* pTangentRecords, uint32_t count,
                                                const D3DXMATRIX* pPalette, uint8_t* pVertices, uint32_t vertexStride,
                                                uint8_t* pTangents)
{
    alignas(16) float out[4];
    for (uint32_t j = 0; j < count; ++j)
    {
        const uint8_t* pRecordBytes = pRecords + size_t(j) * recordStride;
        // Non-temporal: the records are read once a frame.
        _mm_prefetch(reinterpret_cast<const char*>(pRecordBytes + 3 * recordStride), _MM_HINT_NTA);
        const VertexRecord& record = *reinterpret_cast<const VertexRecord*>(pRecordBytes);
        const __m128 weights = _mm_load_ps(record.m_Weights);

        // Slot 0 always counts, also for a vertex without influences.
        const float* m = static_cast<const float*>(pPalette[record.m_Indices[0]]);
        __m128 w = Broadcast(weights, 0);
        __m128 r0 = _mm_mul_ps(w, _mm_load_ps(m));
        __m128 r1 = _mm_mul_ps(w, _mm_load_ps(m + 4));
        __m128 r2 = _mm_mul_ps(w, _mm_load_ps(m + 8));
        __m128 r3 = _mm_mul_ps(w, _mm_load_ps(m + 12));
        const uint32_t influences = std::min<uint32_t>(record.m_nInfluences, 4);
        for (uint32_t k = 1; k < influences; ++k)
        {
            m = static_cast<const float*>(pPalette[record.m_Indices[k]]);
            w = Broadcast(weights, int(k));
            r0 = _mm_add_ps(r0, _mm_mul_ps(w, _mm_load_ps(m)));
            r1 = _mm_add_ps(r1, _mm_mul_ps(w, _mm_load_ps(m + 4)));
            r2 = _mm_add_ps(r2, _mm_mul_ps(w, _mm_load_ps(m + 8)));
            r3 = _mm_add_ps(r3, _mm_mul_ps(w, _mm_load_ps(m + 12)));
        }

        uint8_t* pVertex = pVertices + size_t(j) * vertexStride;
        const __m128 position = _mm_load_ps(record.m_Position);
        __m128 skinned = _mm_add_ps(TransformRows(position, r0, r1, r2), r3);
        // Divided by the blend's fourth diagonal element: the sum of the used weights.
        skinned = _mm_div_ps(skinned, Broadcast(r3, 3));
        _mm_store_ps(out, skinned);
        std::memcpy(pVertex, out, 12);

        _mm_store_ps(out, TransformRows(_mm_load_ps(record.m_Normal), r0, r1, r2));
        std::memcpy(pVertex + 12, out, 12);

        std::memcpy(pVertex + 24, record.m_TexCoord0, 8);
        if (recordStride == LONG_RECORD)
            std::memcpy(pVertex + 32, pRecordBytes + 64, 16);

        if (pTangentRecords && pTangents)
        {
            const TangentRecord& tangent = pTangentRecords[j];
            uint8_t* pElement = pTangents + size_t(j) * sizeof(TangentRecord);
            _mm_store_ps(out, TransformRows(_mm_load_ps(tangent.m_Tangent), r0, r1, r2));
            std::memcpy(pElement, out, 16);
            _mm_store_ps(out, TransformRows(_mm_load_ps(tangent.m_Binormal), r0, r1, r2));
            std::memcpy(pElement + 16, out, 16);
        }
    }
}
