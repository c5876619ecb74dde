/*
 * Builds a drawable mesh from a scene pack message and draws, culls, skins, blends and picks it.
 * Loading reads and checks the geometry, splits blend data from skinned vertices, reorders what
 * may be reordered, and then creates the managed buffers. Drawing binds vertices to stream 0,
 * tangent frames to stream 1 if the material needs them, and bone data to the next stream.
 * Tangents and bone links are made on first use, and making tangents can replace the vertices,
 * indices, weights and buffers together. Copies share data and buffers, so code that changes
 * geometry after loading must swap in new vectors instead of writing into shared ones.
 */
#include <Engine/Scene/Mesh.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/EffectVariable.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/Technique.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/MeshMender.h>
#include <Engine/Scene/OccluderManager.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Scene/ScenePackFormat.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/LogFile.h>

#include <d3dx9mesh.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace
{
// One length for the debug lines of all meshes, set through the static setter.
float s_fDebugVectorLength = 0.01f;

// OwnerName returns a reference, so the empty name for a mesh without an owner has to outlive the
// call.
const std::string NO_OWNER;

D3DXVECTOR3 ReadVector3(const BYTE* pBytes)
{
    // Copied bytewise because a vertex is raw bytes at an arbitrary stride, not an array of
    // vectors.
    D3DXVECTOR3 v;
    std::memcpy(&v, pBytes, sizeof(v));
    return v;
}

// A permutation of 0 .. count - 1 made of the optimiser's answer: entries that are out of range
// or repeated take the places nobody claimed, in order, so that every vertex and face keeps a
// place whatever the library returns.
void CompletePermutation(std::vector<DWORD>& remap)
{
    // With four entries {2, 2, 5, 0}, places 2 and 0 are claimed, entries 1 and 2 are bad, and
    // they take the free places 1 and 3: the result is {2, 1, 3, 0}.
    const size_t count = remap.size();
    std::vector<bool> taken(count, false);
    std::vector<size_t> bad;
    for (size_t i = 0; i < count; ++i)
    {
        if (remap[i] < count && !taken[remap[i]])
            taken[remap[i]] = true;
        else
            bad.push_back(i);
    }
    size_t free = 0;
    for (size_t i : bad)
    {
        // This cannot run past the end: there are exactly as many unclaimed places as bad entries,
        // and each turn of the outer loop uses up one of them.
        while (taken[free])
            ++free;
        remap[i] = static_cast<DWORD>(free);
        taken[free] = true;
    }
}

// The vertex order for the vertex cache: remap[old vertex] = new place, vertices numbered in the
// order the faces first use them and unused ones after, as D3DXOptimizeVertices orders them. Our
// own, because Wine's d3dx9 has that function as a stub that ends the process when called.
HRESULT OptimizeVertexOrder(const uint16_t* pIndices, uint32_t faces, uint32_t vertices, DWORD* pRemap)
{
    if (!pIndices || !pRemap || faces == 0 || vertices == 0)
        return D3DERR_INVALIDCALL;
    const DWORD unset = 0xFFFFFFFF;
    // For one face 2, 0, 3 and four vertices the answer is remap[2] = 0, remap[0] = 1, remap[3] =
    // 2, and the unused vertex 1 goes last to place 3. An index out of range stops the work with
    // the remap half filled, so the caller must not use it after a failure.
    std::fill(pRemap, pRemap + vertices, unset);
    DWORD next = 0;
    for (size_t i = 0; i < size_t(faces) * 3; ++i)
    {
        if (pIndices[i] >= vertices)
            return D3DERR_INVALIDCALL;
        if (pRemap[pIndices[i]] == unset)
            pRemap[pIndices[i]] = next++;
    }
    for (uint32_t v = 0; v < vertices; ++v)
        if (pRemap[v] == unset)
            pRemap[v] = next++;
    return D3D_OK;
}
}

// Software frames.

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& message)
{
    // A frame keeps just the Record at the front of each vertex. A format shorter than a Record,
    // or a count of zero or less, leaves the frame empty; short vertex data cuts it to the whole
    // vertices present. The count is tested before the cast because a negative one would turn into
    // a huge size.
    const UINT stride = D3DXGetFVFVertexSize(static_cast<DWORD>(message.vertexformat()));
    const std::string& bytes = message.vertices();
    if (stride < sizeof(Record) || message.numvertices() <= 0)
        return;
    const size_t count = std::min<size_t>(size_t(message.numvertices()), bytes.size() / stride);
    m_Records.resize(count);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&m_Records[i], bytes.data() + i * stride, sizeof(Record));
}

// Construction.

Mesh::Mesh(const ScenePack::Mesh& message, Scene* pScene, GeomObject* pOwner, unsigned meshIndex, bool singleFrame)
    : m_pVertexData(std::make_shared<std::vector<BYTE>>()), m_pIndexData(std::make_shared<std::vector<uint16_t>>()),
      m_BoundsMin(FLT_MAX, FLT_MAX, FLT_MAX), m_BoundsMax(-FLT_MAX, -FLT_MAX, -FLT_MAX), m_pOwner(pOwner),
      m_nMeshIndex(meshIndex), m_pScene(pScene)
{
    for (D3DXPLANE& plane : m_CachedPlanes)
        plane = D3DXPLANE(0, 0, 0, 0);
    D3DXMatrixIdentity(&m_CachedWorld);
    // Runs last because it needs the owner and mesh index for buffer names and messages, and the
    // scene for the material.
    InitFromPack(message, singleFrame);
}

// A shallow copy: vertex bytes, indices and buffers are shared with the source. RefCounter is
// default-constructed, so the copy does not take over the source's reference count. A new member
// has to be added to this list by hand, or copies will start with its default.
Mesh::Mesh(const Mesh& source) : RefCounter()
{
    m_pVertexData = source.m_pVertexData;
    m_nVertexCount = source.m_nVertexCount;
    m_pIndexData = source.m_pIndexData;
    m_nFaceCount = source.m_nFaceCount;
    m_pMaterial = source.m_pMaterial;
    m_dwFVF = source.m_dwFVF;
    m_BoneWeights = source.m_BoneWeights;
    m_bTransparent = source.m_bTransparent;
    m_pVertexBuffer = source.m_pVertexBuffer;
    m_nStride = source.m_nStride;
    m_pIndexBuffer = source.m_pIndexBuffer;
    m_nCullMode = source.m_nCullMode;
    m_BoundsMin = source.m_BoundsMin;
    m_BoundsMax = source.m_BoundsMax;
    m_BoxCorners = source.m_BoxCorners;
    std::copy(source.m_CachedPlanes, source.m_CachedPlanes + 6, m_CachedPlanes);
    m_bVisible = source.m_bVisible;
    m_CachedWorld = source.m_CachedWorld;
    m_bFrustumTest = source.m_bFrustumTest;
    m_bFixedFunctionFormat = source.m_bFixedFunctionFormat;
    m_bUseMaterial = source.m_bUseMaterial;
    m_Bones = source.m_Bones;
    m_pOwner = source.m_pOwner;
    m_nMeshIndex = source.m_nMeshIndex;
    m_pTangentBuffer = source.m_pTangentBuffer;
    m_pOccluderSet = source.m_pOccluderSet;
    m_bOccluded = source.m_bOccluded;
    m_Remap = source.m_Remap;
    m_TangentIndices = source.m_TangentIndices;
    m_bUsageOverride = source.m_bUsageOverride;
    m_dwUsageOverride = source.m_dwUsageOverride;
    m_pScene = source.m_pScene;
    m_pBoneInfoBuffer = source.m_pBoneInfoBuffer;
    m_BoneOffsets = source.m_BoneOffsets;
    m_BoneObjects = source.m_BoneObjects;
    m_BoneShaderRows = source.m_BoneShaderRows;
    m_bHardwareSkinning = source.m_bHardwareSkinning;
    m_pBoneMatricesMaterial = source.m_pBoneMatricesMaterial;
    m_pBoneMatrices = source.m_pBoneMatrices;
    m_bBonesResolved = source.m_bBonesResolved;
    m_bVisibilityCached = source.m_bVisibilityCached;
    m_bTangentsRefused = source.m_bTangentsRefused;
}

Mesh::~Mesh() = default;

// Unlike a plain copy, a clone gets its own vertex bytes and vertex buffer, so BlendFrames on one
// does not move the other. Indices, index buffer and any tangent buffer stay shared.
Mesh* Mesh::Clone() const
{
    Mesh* pClone = new Mesh(*this);
    pClone->m_pVertexData = std::make_shared<std::vector<BYTE>>(*m_pVertexData);
    if (m_pVertexBuffer)
    {
        // Taken from the buffer and not from m_pVertexData, because BlendFrames writes its result
        // to the buffer alone.
        const BYTE* pSource = m_pVertexBuffer->GetData(false);
        pClone->m_pVertexBuffer = MakeVertexBuffer(pSource, m_pVertexBuffer->GetSize(), m_dwFVF, BufferName("_clone"));
    }
    pClone->m_pOccluderSet = nullptr;
    pClone->m_bOccluded = false;
    return pClone;
}

const std::string& Mesh::OwnerName() const { return m_pOwner ? m_pOwner->GetName() : NO_OWNER; }

std::string Mesh::BufferName(const char* suffix) const
{
    // Owner "Tree", mesh 3 and suffix "_clone" give "Tree_mesh03_clone".
    char text[32];
    std::snprintf(text, sizeof(text), "_mesh%02u%s", m_nMeshIndex, suffix);
    return OwnerName() + text;
}

DWORD Mesh::VertexBufferUsage() const
{
    // An explicit override wins, even when it is 0. Otherwise skinned meshes get dynamic buffers
    // and the rest static ones. The write-only flag is added in either case, which is why
    // SetBufferUsage can strip it from its argument.
    const DWORD usage = m_bUsageOverride ? m_dwUsageOverride : (m_BoneWeights.empty() ? 0 : D3DUSAGE_DYNAMIC);
    return usage | D3DUSAGE_WRITEONLY;
}

CManagedVertexBufferPtr Mesh::MakeVertexBuffer(const void* pBytes, UINT bytes, DWORD fvf,
                                               const std::string& name) const
{
    CManagedVertexBufferPtr buffer = CVertexBufferManager::Instance().CreateBuffer(
        bytes, fvf, VertexBufferUsage(), D3DPOOL_DEFAULT, false, name.c_str());
    // With no source bytes the buffer is still created, but its contents are left to the caller.
    if (bytes && pBytes)
        std::memcpy(buffer->GetData(true), pBytes, bytes);
    return buffer;
}

CManagedIndexBufferPtr Mesh::MakeIndexBuffer(const uint16_t* pIndices, size_t count) const
{
    const UINT bytes = static_cast<UINT>(count * sizeof(uint16_t));
    CManagedIndexBufferPtr buffer = CIndexBufferManager::Instance().CreateBuffer(
        bytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, BufferName("").c_str());
    if (bytes && pIndices)
        std::memcpy(buffer->GetData(true), pIndices, bytes);
    return buffer;
}

void Mesh::InitFromPack(const ScenePack::Mesh& message, bool singleFrame)
{
    m_dwFVF = static_cast<DWORD>(message.vertexformat());
    if (m_dwFVF & D3DFVF_DIFFUSE)
        LogPrintf(g_Log, "Object %s[%u] have vertex color.\n", OwnerName().c_str(), m_nMeshIndex);
    // Format and stride must be known before ReadGeometry, which checks the byte counts with them
    // and, for a skinned mesh, replaces both.
    m_nStride = D3DXGetFVFVertexSize(m_dwFVF);

    const bool drawable = ReadGeometry(message);
    // Reordering is limited to meshes where nothing else is indexed by vertex number. Bone weights
    // run parallel to the vertices, and BlendFrames pairs vertex i of the buffer with record i of
    // each frame; moving vertices would break both pairings. A mesh whose geometry was refused
    // still gets its buffers here.
    CreateBuffers(drawable && m_BoneWeights.empty() && singleFrame);

    if (m_pScene)
    {
        Material* pMaterial = m_pScene->GetMaterial(message.materialname());
        if (pMaterial)
        {
            TFvfSizes sizes;
            DecodeFvfSizes(&sizes, m_dwFVF);
            // A light map of a mesh with one coordinate set can only read that set.
            if (pMaterial->IsMapPresent(MaterialEffect::MAP_LIGHT) && sizes.uTexCoordSetCount == 1)
            {
                LightMap* pLightMap = pMaterial->GetEffect().GetLightMap();
                pLightMap->m_wTexCoordIndex = 0;
                pLightMap->m_bChanged = true;
            }
        }
        else
            pMaterial = m_pScene->GetFallbackMaterial(message.materialname());
        m_pMaterial = pMaterial;
        m_bTransparent = pMaterial && (pMaterial->IsMapPresent(MaterialEffect::MAP_ALPHA) ||
                                       pMaterial->IsMapPresent(MaterialEffect::MAP_DIFFUSE_ALPHA));
    }

    // Bones matter only if ReadGeometry split off weights. Their order in the list is free,
    // because ResolveBones places them by m_nIndex.
    if (!m_BoneWeights.empty())
        for (int i = 0; i < message.bone_size(); ++i)
        {
            MeshBone bone;
            bone.m_Name = message.bone(i).name();
            bone.m_nIndex = static_cast<uint8_t>(message.bone(i).index());
            m_Bones.push_back(bone);
        }
    // Comes after CreateBuffers, since the bounds are read from the final vertex bytes.
    ComputeBounds();
}

// Checks everything before it stores anything: each false return leaves the mesh's counts,
// vertices and indices as the constructor set them up.
bool Mesh::ReadGeometry(const ScenePack::Mesh& message)
{
    const std::string& name = OwnerName();
    if (message.numvertices() > int(MAX_VERTICES))
    {
        // 16-bit indices reach only the first 65536 vertices: the mesh would draw wrongly.
        LogPrintf(g_Log, "ERROR: Object %s contain more than 65535 vertices\n", name.c_str());
        return false;
    }
    const size_t count = message.numvertices() > 0 ? size_t(message.numvertices()) : 0;
    const std::string& vertices = message.vertices();
    // Dividing the size avoids an overflow that count times stride could have. With stride 32, 100
    // bytes hold 3 whole vertices, so a count of 4 is refused.
    if (count && (m_nStride == 0 || vertices.size() / m_nStride < count))
    {
        LogPrintf(g_Log, "ERROR: Object %s[%u]: %u vertices of format 0x%X need %u bytes, the mesh has %u\n",
                  name.c_str(), m_nMeshIndex, unsigned(count), unsigned(m_dwFVF), unsigned(count * m_nStride),
                  unsigned(vertices.size()));
        return false;
    }
    const std::string& indexBytes = message.indices();
    const size_t indexCount = indexBytes.size() / 2;
    std::vector<uint16_t> indices(indexCount);
    if (indexCount)
        std::memcpy(indices.data(), indexBytes.data(), indexCount * 2);
    // Faces as the pack counts them, as far as the index bytes hold them.
    const size_t faces = std::min<size_t>(message.numindices() > 0 ? size_t(message.numindices()) : 0, indexCount) / 3;
    // A stated count of 8 with 14 index bytes gives min(8, 7) / 3 = 2 faces, so six indices are
    // checked. Any index after the last whole face is stored but belongs to no counted face.
    for (size_t i = 0; i < faces * 3; ++i)
        if (indices[i] >= count)
        {
            LogPrintf(g_Log, "ERROR: Object %s[%u]: index %u of face %u is past the %u vertices\n", name.c_str(),
                      m_nMeshIndex, unsigned(indices[i]), unsigned(i / 3), unsigned(count));
            return false;
        }

    m_nVertexCount = static_cast<uint32_t>(count);
    m_pVertexData->assign(vertices.begin(), vertices.begin() + count * m_nStride);
    *m_pIndexData = std::move(indices);
    m_nFaceCount = static_cast<uint32_t>(faces);

    // Example: position 12, blend data 16, normal 12 and one coordinate pair 8 make a stride of
    // 48. The rest is then 20 bytes, and the format without blend data has stride 32 = 12 + 20, so
    // the split goes ahead.
    if ((m_dwFVF & SKINNED_FVF_BITS) && m_nStride >= 28)
    {
        // Position, 16 bytes of blend data, the rest: the blend data leaves the vertices.
        const DWORD format = (m_dwFVF & ~SKINNED_FVF_BITS) | D3DFVF_XYZ;
        const UINT stride = D3DXGetFVFVertexSize(format);
        const UINT rest = m_nStride - 28;
        // If the sizes disagree, the vertices keep their original format and m_BoneWeights stays
        // empty, so the mesh counts as unskinned from here on.
        if (stride == 12 + rest)
        {
            std::vector<BYTE> converted(count * stride);
            m_BoneWeights.resize(count);
            const BYTE* pSource = m_pVertexData->data();
            for (size_t i = 0; i < count; ++i)
            {
                const BYTE* pVertex = pSource + i * m_nStride;
                BYTE* pTarget = converted.data() + i * stride;
                std::memcpy(pTarget, pVertex, 12);
                std::memcpy(&m_BoneWeights[i], pVertex + 12, sizeof(BoneWeightRecord));
                std::memcpy(pTarget + 12, pVertex + 28, rest);
            }
            *m_pVertexData = std::move(converted);
            // Format and stride change together with the bytes; every later offset into the
            // vertices is computed from them.
            m_dwFVF = format;
            m_nStride = stride;
        }
    }
    return true;
}

void Mesh::CreateBuffers(bool optimise)
{
    // A reference, so the reordering below changes m_pIndexData itself. The stored indices and the
    // index buffer made at the end therefore agree, which HitTest and ComputeTangents rely on.
    std::vector<uint16_t>& indices = *m_pIndexData;
    // Starts as a full copy so that indices after the last whole face survive the swap.
    std::vector<uint16_t> ordered = indices;
    if (optimise && m_nFaceCount)
    {
        std::vector<DWORD> faceRemap(m_nFaceCount);
        const HRESULT hr = D3DXOptimizeFaces(indices.data(), m_nFaceCount, m_nVertexCount, FALSE, faceRemap.data());
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", OwnerName().c_str(),
                      GetDirectXErrorText(hr));
            // A failed face step cancels the vertex step too, and the mesh is built in the order
            // of the pack.
            optimise = false;
        }
        else
        {
            CompletePermutation(faceRemap);
            // faceRemap runs from new to old: {1, 0} puts old face 1 first. The vertex remap below
            // runs the other way, from old vertex to new place.
            for (uint32_t i = 0; i < m_nFaceCount; ++i)
                std::memcpy(&ordered[3 * i], &indices[3 * faceRemap[i]], 3 * sizeof(uint16_t));
            indices = ordered;
        }
    }

    // Has to follow the face step, because vertices are numbered by first use in the final face
    // order.
    if (optimise && m_nFaceCount)
    {
        std::vector<DWORD> vertexRemap(m_nVertexCount);
        const HRESULT hr =
            OptimizeVertexOrder(indices.data(), m_nFaceCount, m_nVertexCount, vertexRemap.data());
        if (FAILED(hr))
            LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", OwnerName().c_str(),
                      GetDirectXErrorText(hr));
        else
        {
            // Vertex i goes to place remap[i]; every index follows its vertex.
            CompletePermutation(vertexRemap);
            std::vector<BYTE> placed(m_pVertexData->size());
            for (uint32_t i = 0; i < m_nVertexCount; ++i)
                std::memcpy(&placed[size_t(vertexRemap[i]) * m_nStride], &(*m_pVertexData)[size_t(i) * m_nStride],
                            m_nStride);
            // If vertex 5 moved to place 0, an index of 5 becomes 0, and the triangle keeps its
            // shape.
            for (size_t j = 0; j < size_t(m_nFaceCount) * 3; ++j)
                indices[j] = static_cast<uint16_t>(vertexRemap[indices[j]]);
            *m_pVertexData = std::move(placed);
        }
    }

    m_pIndexBuffer = MakeIndexBuffer(indices.data(), indices.size());
    m_pVertexBuffer = MakeVertexBuffer(m_pVertexData->data(), static_cast<UINT>(m_pVertexData->size()), m_dwFVF,
                                       BufferName(""));
}

void Mesh::ComputeBounds()
{
    // The identity matrix keeps the box in the mesh's own space; IsVisible and IsOccluded
    // transform its corners when they test it. A mesh without vertices keeps the reversed limits,
    // FLT_MAX for the minimum and -FLT_MAX for the maximum.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_BoundsMin = GetBoundsMin(identity);
    m_BoundsMax = GetBoundsMax(identity);
    const D3DXVECTOR3& a = m_BoundsMin;
    const D3DXVECTOR3& b = m_BoundsMax;
    // The two extremes come first, then the six corners that mix them. The visibility and
    // occlusion tests expect exactly eight entries.
    m_BoxCorners = {a,
                    b,
                    D3DXVECTOR3(a.x, a.y, b.z),
                    D3DXVECTOR3(a.x, b.y, b.z),
                    D3DXVECTOR3(b.x, a.y, b.z),
                    D3DXVECTOR3(b.x, a.y, a.z),
                    D3DXVECTOR3(b.x, b.y, a.z),
                    D3DXVECTOR3(a.x, b.y, a.z)};
}

void Mesh::SetMaterial(Material* pMaterial)
{
    m_pMaterial = pMaterial;
    // Setting a null material leaves the transparency flag as the previous material had it.
    if (pMaterial)
        m_bTransparent = pMaterial->IsMapPresent(MaterialEffect::MAP_ALPHA) ||
                         pMaterial->IsMapPresent(MaterialEffect::MAP_DIFFUSE_ALPHA);
}

// Drawing.

void Mesh::Render(IDirect3DDevice9* pDevice)
{
    if (!pDevice || m_nFaceCount == 0 || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    int passes = 1;
    if (m_pMaterial && m_bUseMaterial)
    {
        // Updated before the pass count is read, so that the loop runs over the passes of the
        // current effect.
        if (m_pMaterial->NeedsUpdate())
            m_pMaterial->UpdateEffect();
        passes = m_pMaterial->GetPassCount();
    }
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    for (int pass = 0; pass < passes; ++pass)
    {
        // Each pass starts from the same cached states. DrawPass has several early returns, so the
        // push and pop stay out here, where they are always paired.
        cache.PushStates();
        DrawPass(pDevice, pass);
        cache.PopStates();
    }
}

void Mesh::DrawPass(IDirect3DDevice9* pDevice, int pass)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // The first stream free for bone data. Tangents take stream 1 and move it to 2; without them
    // the bones themselves go to stream 1.
    int stream = 1;
    if (m_pMaterial && m_pMaterial->NeedsTangentStream())
    {
        // Without its tangent frames the pass would read an unbound stream.
        if (!EnsureTangentStream())
            return;
        // Fetched after EnsureTangentStream, which may also have replaced the vertex and index
        // buffers. For the same reason the buffers for stream 0 and the indices are looked up
        // further down.
        IDirect3DVertexBuffer9* pTangents = m_pTangentBuffer->GetD3DBuffer();
        pDevice->SetStreamSource(1, pTangents, m_pTangentBuffer->GetOffset(), TANGENT_STRIDE);
        stream = 2;
    }
    else
        pDevice->SetStreamSource(1, nullptr, 0, 0);
    // Without skinning, the next stream is unbound so that bone data of a mesh drawn earlier does
    // not stay attached.
    if (m_bHardwareSkinning && m_pBoneInfoBuffer)
        stream = SetupHardwareSkinning(pDevice, stream);
    else
        pDevice->SetStreamSource(static_cast<UINT>(stream), nullptr, 0, 0);

    if (m_bFixedFunctionFormat)
    {
        pDevice->SetFVF(m_dwFVF);
        pDevice->SetVertexShader(nullptr);
    }
    // E_FAIL: the material has no technique yet.
    if (m_pMaterial && m_bUseMaterial && FAILED(m_pMaterial->ApplyPass(pDevice, pass)))
        return;
    // Zero means no override. It is applied after the material's pass so that the mesh's own cull
    // mode has the last word.
    if (m_nCullMode != 0)
        cache.SetRenderState(D3DRS_CULLMODE, m_nCullMode);

    IDirect3DIndexBuffer9* pIndices = m_pIndexBuffer->GetD3DBuffer();
    const UINT startIndex = m_pIndexBuffer->GetElementOffset();
    IDirect3DVertexBuffer9* pVertices = m_pVertexBuffer->GetD3DBuffer();
    if (!pIndices || !pVertices)
        return;
    pDevice->SetIndices(pIndices);
    // The vertex offset goes in here in bytes, so the base vertex of the draw calls is 0. The
    // index offset is passed as the start index, counted in elements.
    pDevice->SetStreamSource(0, pVertices, m_pVertexBuffer->GetOffset(), m_nStride);
    if (cache.UpdateClipPlane())
    {
        // The plane has just changed to its clip-space form: one triangle first, then again.
        pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, startIndex, 1);
        cache.UpdateClipPlane();
    }
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, startIndex, m_nFaceCount);
}

bool Mesh::IsVisible(bool recompute)
{
    // Returns the result of the last test, which may belong to an earlier camera or position.
    if (!recompute)
        return m_bVisible;
    const D3DXPLANE* planes = GetCurrentFrustumPlanes();
    const D3DXMATRIX& world = CDeviceStateManager::Instance().GetTransformSlot(D3DTS_WORLD);
    // The comparison is bit for bit, so the smallest change in a plane or in the world transform
    // repeats the test. The cached flag keeps the constructor's placeholder planes from counting
    // as a match.
    if (m_bVisibilityCached && std::memcmp(planes, m_CachedPlanes, sizeof(m_CachedPlanes)) == 0 &&
        std::memcmp(&world, &m_CachedWorld, sizeof(D3DXMATRIX)) == 0)
        return m_bVisible;
    std::copy(planes, planes + 6, m_CachedPlanes);
    m_CachedWorld = world;
    m_bVisibilityCached = true;

    const D3DXMATRIX& boxToWorld = m_pOwner ? m_pOwner->GetWorldMatrix() : world;
    D3DXVECTOR3 corners[8];
    for (size_t i = 0; i < 8 && i < m_BoxCorners.size(); ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &boxToWorld);
    m_bVisible = m_BoxCorners.size() == 8;
    // The box is rejected when all eight corners lie on or behind one plane. This is conservative:
    // a box beyond an edge of the frustum, cut by several planes but wholly behind none, still
    // counts as visible. Testing stops at the first plane that rejects it.
    for (int p = 0; p < 6 && m_bVisible; ++p)
    {
        bool anyInside = false;
        for (int i = 0; i < 8 && !anyInside; ++i)
            anyInside = PlaneDistance(planes[p], corners[i]) > 0;
        m_bVisible = anyInside;
    }
    return m_bVisible;
}

bool Mesh::IsOccluded(IDirect3DDevice9* pDevice)
{
    // Reset first, so each early exit also leaves the stored flag at false.
    m_bOccluded = false;
    if (!m_pOccluderSet || (m_pOwner && !m_pOwner->IsOccludable()) || m_pOccluderSet->GetVolumes().empty() ||
        m_BoxCorners.size() != 8)
        return false;
    // The cached transform is the starting value, used as it is when there is no device to ask.
    D3DXMATRIX world = CDeviceStateManager::Instance().GetTransformSlot(D3DTS_WORLD);
    if (pDevice)
        pDevice->GetTransform(D3DTS_WORLD, &world);
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &world);
    m_bOccluded = m_pOccluderSet->IsBoxOccluded(corners);
    return m_bOccluded;
}

// Tangent frames.

bool Mesh::EnsureTangentStream()
{
    if (m_pTangentBuffer)
        return true;
    // A failure is remembered, because a retry in each pass would repeat the whole computation and
    // its log message.
    if (m_bTangentsRefused)
        return false;
    if (!ComputeTangents())
    {
        m_bTangentsRefused = true;
        return false;
    }
    return true;
}

bool Mesh::ComputeTangents()
{
    // Normals and coordinates where the format puts them, never past the vertex: formats
    // with a colour, or with fewer coordinate sets than the bump map's index names, would
    // otherwise be read at the wrong bytes.
    TFvfSizes sizes;
    // MeshMender may split vertices, so the mesh can come out with more of them than it had.
    // m_Remap then names the old vertex behind each new one, and everything stored per vertex has
    // to be rebuilt through it.
    DecodeFvfSizes(&sizes, m_dwFVF);
    // Bits 8 to 11 of a vertex format hold the number of coordinate sets, so 0x200 means two.
    const unsigned sets = (m_dwFVF >> 8) & 0xF;
    unsigned set = 0;
    // Any nonzero index selects the second set; if the format lacks that set, the first is used.
    if (m_pMaterial && m_pMaterial->GetBumpMap()->GetTexCoordIndex() != 0)
        set = 1;
    if (set >= sets)
        set = 0;
    // Adds up the elements in the fixed order of the format. With a normal, a diffuse colour and
    // two sets of two floats, set 0 starts at 12 + 12 + 4 = 28 and set 1 at 36.
    UINT texOffset = 12 + (sizes.bHasNormal ? 12 : 0) + ((m_dwFVF & D3DFVF_PSIZE) ? 4 : 0) +
                     ((m_dwFVF & D3DFVF_DIFFUSE) ? 4 : 0) + ((m_dwFVF & D3DFVF_SPECULAR) ? 4 : 0);
    for (unsigned k = 0; k < set; ++k)
        texOffset += 4 * ScenePack::GetTexCoordFloatCount(m_dwFVF, k + 1);
    // Two floats must fit into the vertex. Otherwise s and t stay at the zeros written by the
    // memset below.
    const bool hasTexCoords = sets > 0 && texOffset + 8 <= m_nStride;

    std::vector<MeshMender::VertexRecord> records(m_nVertexCount);
    const BYTE* pVertices = m_pVertexData->data();
    for (uint32_t j = 0; j < m_nVertexCount; ++j)
    {
        const BYTE* pVertex = pVertices + size_t(j) * m_nStride;
        MeshMender::VertexRecord& record = records[j];
        // D3DXVECTOR3 members are left unset by value-initialisation.
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        record.position = ReadVector3(pVertex);
        const D3DXVECTOR3 normal = sizes.bHasNormal ? ReadVector3(pVertex + 12) : D3DXVECTOR3(0, 0, 1);
        // A missing or zero-length normal is replaced by the z axis, so the mender gets a
        // direction for each vertex.
        record.normal = D3DXVec3Length(&normal) > FLT_EPSILON ? normal : D3DXVECTOR3(0, 0, 1);
        if (hasTexCoords)
        {
            std::memcpy(&record.s, pVertex + texOffset, 4);
            std::memcpy(&record.t, pVertex + texOffset + 4, 4);
        }
    }
    m_TangentIndices.assign(m_pIndexData->begin(), m_pIndexData->begin() + size_t(m_nFaceCount) * 3);
    MeshMender mender;
    if (!mender.BuildTangentSpace(records, m_TangentIndices, m_Remap))
    {
        LogPrintf(g_Log, "ERROR: Object %s[%u]: no tangent frames, the passes that need them are not drawn\n",
                  OwnerName().c_str(), m_nMeshIndex);
        // The two working arrays are cleared again; vertices, indices, weights and buffers have
        // not been touched at this point.
        m_Remap.clear();
        m_TangentIndices.clear();
        return false;
    }

    const uint32_t count = static_cast<uint32_t>(records.size());
    if (!m_BoneWeights.empty())
    {
        // If m_Remap is {0, 1, 2, 1}, vertex 3 is a second copy of old vertex 1 and takes over its
        // weights. A separate array is needed because old entries are still read while new ones
        // are written.
        std::vector<BoneWeightRecord> weights(count);
        for (uint32_t j = 0; j < count; ++j)
            weights[j] = m_BoneWeights[m_Remap[j]];
        m_BoneWeights = std::move(weights);
    }
    // New vectors: copies that shared the old ones keep them with their old buffers.
    auto pVertexData = std::make_shared<std::vector<BYTE>>(size_t(count) * m_nStride);
    // pVertices still points into the old vector, so this copy must be finished before
    // m_pVertexData is replaced.
    for (uint32_t j = 0; j < count; ++j)
        std::memcpy(pVertexData->data() + size_t(j) * m_nStride, pVertices + size_t(m_Remap[j]) * m_nStride,
                    m_nStride);
    auto pIndexData = std::make_shared<std::vector<uint16_t>>(m_TangentIndices.size());
    for (size_t i = 0; i < m_TangentIndices.size(); ++i)
        (*pIndexData)[i] = static_cast<uint16_t>(m_TangentIndices[i]);

    // Counts, data and buffers change together. Indices that now name split vertices would be
    // wrong with the old vertex buffer.
    m_nVertexCount = count;
    m_nFaceCount = static_cast<uint32_t>(m_TangentIndices.size() / 3);
    m_pVertexData = pVertexData;
    m_pIndexData = pIndexData;
    m_pVertexBuffer = MakeVertexBuffer(m_pVertexData->data(), static_cast<UINT>(m_pVertexData->size()), m_dwFVF,
                                       BufferName(""));
    m_pIndexBuffer = MakeIndexBuffer(m_pIndexData->data(), m_pIndexData->size());
    // The bone stream holds one element per vertex in vertex order, so an existing one is rebuilt
    // to match the new numbering.
    if (!m_BoneWeights.empty() && m_pBoneInfoBuffer)
    {
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }

    std::vector<TangentStreamElement> elements(count);
    for (uint32_t j = 0; j < count; ++j)
    {
        const MeshMender::VertexRecord& record = records[j];
        elements[j].m_Tangent = D3DXVECTOR4(record.tangent.x, record.tangent.y, record.tangent.z, 1.0f);
        elements[j].m_Binormal = D3DXVECTOR4(record.binormal.x, record.binormal.y, record.binormal.z, record.w);
    }
    // One element per final vertex, since streams 0 and 1 are read with the same index.
    m_pTangentBuffer = CVertexBufferManager::Instance().CreateBuffer(
        count * TANGENT_STRIDE, TANGENT_FVF, VertexBufferUsage(), D3DPOOL_DEFAULT, false, BufferName("").c_str());
    if (count)
        std::memcpy(m_pTangentBuffer->GetData(true), elements.data(), count * TANGENT_STRIDE);
    return true;
}

void Mesh::SetBufferUsage(DWORD usage)
{
    m_bUsageOverride = true;
    m_dwUsageOverride = usage & ~D3DUSAGE_WRITEONLY;
    const DWORD wanted = VertexBufferUsage();
    // The new buffer is filled from the current one, so blended positions survive the change. The
    // old buffer is held until the assignment, which keeps the source bytes valid during the copy.
    // Other meshes that share it keep the old one.
    if (m_pVertexBuffer && m_pVertexBuffer->GetUsage() != wanted)
        m_pVertexBuffer = MakeVertexBuffer(m_pVertexBuffer->GetData(false), m_pVertexBuffer->GetSize(),
                                           m_pVertexBuffer->GetFormat(), BufferName(""));
    if (m_pTangentBuffer && m_pTangentBuffer->GetUsage() != wanted)
        m_pTangentBuffer = MakeVertexBuffer(m_pTangentBuffer->GetData(false), m_pTangentBuffer->GetSize(),
                                            m_pTangentBuffer->GetFormat(), BufferName(""));
}

void Mesh::BlendFrames(float t, const SoftwareMesh& frameA, const SoftwareMesh& frameB)
{
    if (!m_pVertexBuffer || m_nStride < sizeof(SoftwareMesh::Record))
        return;
    // Extra vertices on any side keep what the buffer holds.
    const size_t count =
        std::min<size_t>({size_t(m_nVertexCount), frameA.m_Records.size(), frameB.m_Records.size()});
    if (count == 0)
        return;
    // The blend goes to the buffer alone; m_pVertexData keeps the pack's pose, and the bounds
    // computed from it do not follow the frames.
    BYTE* pVertices = m_pVertexBuffer->GetData(true);
    for (size_t i = 0; i < count; ++i)
    {
        const SoftwareMesh::Record& a = frameA.m_Records[i];
        const SoftwareMesh::Record& b = frameB.m_Records[i];
        SoftwareMesh::Record blended;
        // With t = 0.25, a coordinate going from 0 to 4 becomes 0 * 0.75 + 4 * 0.25 = 1. t is not
        // clamped, so values outside 0 to 1 extrapolate.
        blended.m_Position = a.m_Position * (1 - t) + b.m_Position * t;
        blended.m_Normal = a.m_Normal * (1 - t) + b.m_Normal * t;
        // Overwrites just the front of the vertex; colours or coordinates behind the Record keep
        // their bytes.
        std::memcpy(pVertices + i * m_nStride, &blended, sizeof(blended));
    }
}

// Bounds, reading and picking.

D3DXVECTOR3 Mesh::GetBoundsMin(const D3DXMATRIX& matrix) const
{
    // Transforms the vertices themselves, not the corners of the stored box, which gives a tighter
    // result under rotation at the cost of a pass over the mesh. Without vertices the result stays
    // at FLT_MAX.
    D3DXVECTOR3 result(FLT_MAX, FLT_MAX, FLT_MAX);
    const BYTE* pVertices = m_pVertexData->data();
    for (uint32_t i = 0; i < m_nVertexCount; ++i)
    {
        const D3DXVECTOR3 position = ReadVector3(pVertices + size_t(i) * m_nStride);
        D3DXVECTOR3 transformed;
        D3DXVec3TransformCoord(&transformed, &position, &matrix);
        D3DXVec3Minimize(&result, &result, &transformed);
    }
    return result;
}

D3DXVECTOR3 Mesh::GetBoundsMax(const D3DXMATRIX& matrix) const
{
    D3DXVECTOR3 result(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const BYTE* pVertices = m_pVertexData->data();
    for (uint32_t i = 0; i < m_nVertexCount; ++i)
    {
        const D3DXVECTOR3 position = ReadVector3(pVertices + size_t(i) * m_nStride);
        D3DXVECTOR3 transformed;
        D3DXVec3TransformCoord(&transformed, &position, &matrix);
        D3DXVec3Maximize(&result, &result, &transformed);
    }
    return result;
}

void Mesh::GetVertices(void* pOutput, unsigned size, DWORD format) const
{
    BYTE* pOut = static_cast<BYTE*>(pOutput);
    if (!pOut)
        return;
    const std::vector<BYTE>& data = *m_pVertexData;
    // Raw copy of as many bytes as fit, so the last vertex may be cut off. The conversion below
    // writes whole vertices instead.
    if (format == 0 || format == m_dwFVF)
    {
        std::memcpy(pOut, data.data(), std::min<size_t>(size, data.size()));
        return;
    }
    // Elements that the target format has and this mesh lacks are left at zero.
    std::memset(pOut, 0, size);
    const UINT stride = D3DXGetFVFVertexSize(format);
    if (stride == 0)
        return;
    TFvfSizes mine, theirs;
    DecodeFvfSizes(&mine, m_dwFVF);
    DecodeFvfSizes(&theirs, format);
    const unsigned pairs = std::min<unsigned>({mine.uTexCoordSetCount, theirs.uTexCoordSetCount, 3u});
    // Only whole vertices that fit the output are written.
    const size_t count = std::min<size_t>(m_nVertexCount, size / stride);
    for (size_t i = 0; i < count; ++i)
    {
        const BYTE* pSource = data.data() + i * m_nStride;
        BYTE* pTarget = pOut + i * stride;
        std::memcpy(pTarget, pSource, 12);
        if (mine.bHasNormal && theirs.bHasNormal)
            std::memcpy(pTarget + theirs.uNormalOffset, pSource + mine.uNormalOffset, 12);
        if (mine.bHasDiffuse && theirs.bHasDiffuse)
            std::memcpy(pTarget + theirs.uDiffuseOffset, pSource + mine.uDiffuseOffset, 4);
        // Pairs are taken as 8 bytes each, one after the other. The bounds test looks at both
        // strides, so a set that would reach past the end of either vertex is skipped.
        for (unsigned k = 0; k < pairs; ++k)
            if (mine.uTexCoordOffset + 8 * (k + 1) <= m_nStride && theirs.uTexCoordOffset + 8 * (k + 1) <= stride)
                std::memcpy(pTarget + theirs.uTexCoordOffset + 8 * k, pSource + mine.uTexCoordOffset + 8 * k, 8);
    }
}

bool Mesh::HitTest(D3DXVECTOR3& point, unsigned& face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                   const D3DXMATRIX& world) const
{
    if (!m_pVertexBuffer || !m_pIndexBuffer || m_nStride < 12)
        return false;
    // Reads the buffers and not the stored vectors, so a mesh posed by BlendFrames is hit where it
    // is drawn. Vertices are moved to world space, where the ray is given.
    const BYTE* pVertices = m_pVertexBuffer->GetData(false);
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(m_pIndexBuffer->GetData(false));
    const size_t vertexCount = m_pVertexBuffer->GetSize() / m_nStride;
    const size_t triangles = std::min(m_pIndexData->size(), size_t(m_pIndexBuffer->GetSize() / 2)) / 3;
    if (!pVertices || !pIndices)
        return false;
    const float epsilon = 1.1920929e-7f;
    float best = FLT_MAX;
    bool found = false;
    for (size_t k = 0; k < triangles; ++k)
    {
        D3DXVECTOR3 corner[3];
        bool valid = true;
        for (int c = 0; c < 3; ++c)
        {
            const size_t index = pIndices[3 * k + c];
            // A triangle with an index past the buffer is skipped as a whole, before any of its
            // bytes are read.
            valid = valid && index < vertexCount;
            if (!valid)
                break;
            const D3DXVECTOR3 position = ReadVector3(pVertices + index * m_nStride);
            D3DXVec3TransformCoord(&corner[c], &position, &world);
        }
        if (!valid)
            continue;
        const D3DXVECTOR3 e1 = corner[1] - corner[0], e2 = corner[2] - corner[0];
        D3DXVECTOR3 pv, q;
        D3DXVec3Cross(&pv, &direction, &e2);
        const float det = D3DXVec3Dot(&e1, &pv);
        // A determinant near zero means that the ray runs parallel to the triangle or the triangle
        // has no area. This has to come before the divisions. Both signs pass, so triangles are
        // hit from either side.
        if (det > -epsilon && det < epsilon)
            continue;
        const D3DXVECTOR3 s = origin - corner[0];
        // u and v are the weights of corners 1 and 2, and corner 0 has the remainder. For u = 0.5
        // and v = 0.25 it has 0.25 and the point is inside; a sum above 1 lies beyond the far
        // edge.
        const float u = D3DXVec3Dot(&s, &pv) / det;
        if (u < 0 || u > 1)
            continue;
        D3DXVec3Cross(&q, &s, &e1);
        const float v = D3DXVec3Dot(&direction, &q) / det;
        if (v < 0 || u + v > 1)
            continue;
        const float t = D3DXVec3Dot(&e2, &q) / det;
        const D3DXVECTOR3 hit = origin + direction * t;
        const D3DXVECTOR3 offset = hit - origin;
        // Measured as a length in world space, so the direction need not be a unit vector.
        const float distance = D3DXVec3Length(&offset);
        // Strictly less, so of two faces at the same distance the first one is kept. Without a
        // hit, point and face stay untouched.
        if (distance < best)
        {
            best = distance;
            point = hit;
            face = static_cast<unsigned>(k);
            found = true;
        }
    }
    return found;
}

// Skinning.

void Mesh::SetEnableHardwareSkinning(bool enable)
{
    // Disabling just clears the flag. The bone buffer is kept for the next time, and the frustum
    // test stays off.
    m_bHardwareSkinning = enable;
    if (!enable)
        return;
    if (!m_BoneWeights.empty() && !m_pBoneInfoBuffer)
    {
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }
    // Skinned vertices leave the box.
    m_bFrustumTest = false;
}

void Mesh::ResolveBones()
{
    const size_t count = m_Bones.size();
    m_BoneObjects.assign(count, nullptr);
    // Each slot starts as identity with no object. A bone that is not found, or whose bind matrix
    // has no inverse, therefore still has a usable offset.
    m_BoneOffsets.resize(count);
    for (D3DXMATRIX& offset : m_BoneOffsets)
        D3DXMatrixIdentity(&offset);
    // The bind pose of an object: its first matrix frame times those of its ancestors.
    const auto bindWorld = [](const Object* pObject) {
        D3DXMATRIX result;
        D3DXMatrixIdentity(&result);
        for (; pObject; pObject = pObject->GetParent())
        {
            D3DXMATRIX frame;
            float seconds = 0;
            pObject->GetFirstMatrixFrame(seconds, frame);
            // Vectors are rows here, so the object's own frame comes first and each ancestor is
            // multiplied on the right.
            D3DXMatrixMultiply(&result, &result, &frame);
        }
        return result;
    };
    const D3DXMATRIX ownerBind = bindWorld(m_pOwner);
    for (const MeshBone& bone : m_Bones)
    {
        // Indices are slots of this mesh's bones; one past them names no slot.
        if (bone.m_nIndex >= count)
            continue;
        Object* pBone = m_pScene ? m_pScene->GetObject(bone.m_Name, 3) : nullptr;
        m_BoneObjects[bone.m_nIndex] = pBone;
        if (!pBone)
            continue;
        D3DXMATRIX inverse;
        const D3DXMATRIX boneBind = bindWorld(pBone);
        // The offset takes a vertex from the mesh to the bone's space in the bind pose. With the
        // owner bound at x = 5 and the bone at x = 3 it is a shift of +2. When the bone later
        // stands at x = 10, a vertex at 0 ends up at 12.
        if (D3DXMatrixInverse(&inverse, nullptr, &boneBind))
            D3DXMatrixMultiply(&m_BoneOffsets[bone.m_nIndex], &ownerBind, &inverse);
    }
    m_bBonesResolved = true;
}

void Mesh::CreateBoneInfoBuffer()
{
    std::vector<BoneWeightRecord> elements(m_BoneWeights.size());
    for (size_t i = 0; i < m_BoneWeights.size(); ++i)
    {
        const BoneWeightRecord& record = m_BoneWeights[i];
        BoneWeightRecord& element = elements[i];
        // Index 255 is treated as an unused entry: {4, 255, 255, 255} becomes {4, 0, 0, 0}, with
        // the second and third weights set to 0. The shader then reads an existing row instead of
        // one far past the bones. m_BoneWeights keeps the original values, so the buffer can be
        // rebuilt from it.
        for (int k = 0; k < 3; ++k)
            element.m_Weights[k] = record.m_Indices[k] == 255 ? 0.0f : record.m_Weights[k];
        for (int k = 0; k < 4; ++k)
            element.m_Indices[k] = record.m_Indices[k] == 255 ? 0 : record.m_Indices[k];
    }
    m_pBoneInfoBuffer = CVertexBufferManager::Instance().CreateBuffer(
        static_cast<UINT>(elements.size() * sizeof(BoneWeightRecord)), BONE_INFO_FVF, 0, D3DPOOL_DEFAULT, false,
        "BoneInfo");
    if (!elements.empty())
        std::memcpy(m_pBoneInfoBuffer->GetData(true), elements.data(), elements.size() * sizeof(BoneWeightRecord));
}

int Mesh::SetupHardwareSkinning(IDirect3DDevice9* pDevice, int stream)
{
    // Bones are looked up at the first skinned draw, and again after RenameBones or a rebuilt bone
    // buffer has cleared the flag.
    if (!m_bBonesResolved)
        ResolveBones();
    // Looking up the variable by name is done once per material. It is repeated when the material
    // changes or when the weak pointer has expired because the variable is gone.
    if (m_pMaterial && (m_pMaterial != m_pBoneMatricesMaterial || m_pBoneMatrices.expired()))
    {
        m_pBoneMatricesMaterial = m_pMaterial;
        if (m_pMaterial->NeedsUpdate())
            m_pMaterial->UpdateEffect();
        Technique* pTechnique = m_pMaterial->GetTechnique();
        m_pBoneMatrices = pTechnique ? pTechnique->GetVariable("BoneMatrices") : EffectVariablePtr();
    }
    const EffectVariablePtr pVariable = m_pBoneMatrices.lock();
    // Without the variable no bone stream is bound, and the unchanged number tells the caller so.
    if (!pVariable || !m_pBoneInfoBuffer)
        return stream;
    const size_t count = m_Bones.size();
    // Three rows per bone: 20 bones take 60 vectors, and bone i starts at row 3 * i.
    m_BoneShaderRows.assign(3 * count, D3DXVECTOR4(0, 0, 0, 0));
    for (size_t i = 0; i < count && i < m_BoneObjects.size(); ++i)
    {
        D3DXMATRIX m = m_BoneOffsets[i];
        if (m_BoneObjects[i])
            D3DXMatrixMultiply(&m, &m_BoneOffsets[i], &m_BoneObjects[i]->GetWorldMatrix());
        // Stores the first three columns of the matrix, so the shader can get x, y and z with one
        // dot product each. The translation lands in w. The fourth column is dropped, since it is
        // (0, 0, 0, 1) for an affine matrix.
        for (int c = 0; c < 3; ++c)
            m_BoneShaderRows[3 * i + c] = D3DXVECTOR4(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]);
    }
    pVariable->SetVectorArray(m_BoneShaderRows.data(), static_cast<unsigned>(m_BoneShaderRows.size()));
    IDirect3DVertexBuffer9* pBones = m_pBoneInfoBuffer->GetD3DBuffer();
    pDevice->SetStreamSource(static_cast<UINT>(stream), pBones, m_pBoneInfoBuffer->GetOffset(),
                             sizeof(BoneWeightRecord));
    return stream + 1;
}

void Mesh::RenameBones(const std::string& suffix)
{
    for (MeshBone& bone : m_Bones)
        bone.m_Name += suffix;
    // The links still point to objects found under the old names, so the next skinned draw looks
    // them up again.
    m_bBonesResolved = false;
}

// Debug drawing.

void Mesh::SetDebugVectorLength(float length) { s_fDebugVectorLength = length; }

float Mesh::GetDebugVectorLength() { return s_fDebugVectorLength; }

void Mesh::DrawDebugVectors()
{
    // The owner is required because its world matrix places the lines.
    if (!m_pVertexBuffer || !m_pIndexBuffer || !m_pOwner)
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = cache.GetDevice();
    cache.PushStates();
    if (pDevice)
    {
        IDirect3DIndexBuffer9* pIndices = m_pIndexBuffer->GetD3DBuffer();
        IDirect3DVertexBuffer9* pVertices = m_pVertexBuffer->GetD3DBuffer();
        const UINT offset = m_pVertexBuffer->GetOffset();
        const UINT elementSize = m_pVertexBuffer->GetElementSize();
        if (pIndices && pVertices && elementSize)
        {
            pDevice->SetIndices(pIndices);
            // The stream starts at byte 0, so the buffer's offset is passed as the base vertex
            // instead: offset 3200 with 32-byte elements gives base vertex 100.
            pDevice->SetStreamSource(0, pVertices, 0, m_nStride);
            pDevice->SetFVF(m_dwFVF);
            pDevice->SetVertexShader(nullptr);
            pDevice->SetPixelShader(nullptr);
            cache.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
            cache.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
            // Colour and alpha both come from the texture factor, which makes the wireframe plain
            // white whatever the textures or lights are.
            cache.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
            cache.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
            cache.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
            cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            cache.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            cache.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(offset / elementSize), 0,
                                          m_nVertexCount, m_pIndexBuffer->GetElementOffset(), m_nFaceCount);
        }
    }
    cache.PopStates();

    const D3DXMATRIX& world = m_pOwner->GetWorldMatrix();
    D3DXMATRIX inverse, normalMatrix;
    // Normals need the transposed inverse: if the world matrix doubles x, the x part of a normal
    // is halved, which keeps it perpendicular to the stretched surface. A matrix without an
    // inverse falls back to identity.
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        D3DXMatrixIdentity(&inverse);
    D3DXMatrixTranspose(&normalMatrix, &inverse);
    const BYTE* pVertices = m_pVertexBuffer->GetData(false);
    const TangentStreamElement* pTangents =
        m_pTangentBuffer ? reinterpret_cast<const TangentStreamElement*>(m_pTangentBuffer->GetData(false)) : nullptr;
    // The lower limit of 1 avoids a division by zero when the stride is 0.
    const size_t count = std::min<size_t>(m_nVertexCount, m_pVertexBuffer->GetSize() / std::max(1u, m_nStride));
    const bool hasNormal = (m_dwFVF & D3DFVF_NORMAL) != 0 && m_nStride >= 24;
    CDebugInfo& debug = CDebugInfo::Instance();
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    const auto line = [&](const D3DXVECTOR3& from, const D3DXVECTOR3& vector, const float* pColour) {
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &vector, &normalMatrix);
        // The turned vector is not normalised, so a line's length also shows the length of the
        // vector after the transform.
        const D3DXVECTOR3 to = from + turned * s_fDebugVectorLength;
        debug.AddLine(&from.x, &to.x, pColour);
    };
    for (size_t i = 0; i < count && pVertices; ++i)
    {
        const BYTE* pVertex = pVertices + i * m_nStride;
        const D3DXVECTOR3 position = ReadVector3(pVertex);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &position, &world);
        if (hasNormal)
            line(p, ReadVector3(pVertex + 12), red);
        // The tangent buffer is checked against its own size, independently of the vertex count.
        // Normals are drawn red, tangents green and binormals blue.
        if (pTangents && i < m_pTangentBuffer->GetSize() / TANGENT_STRIDE)
        {
            line(p, D3DXVECTOR3(pTangents[i].m_Tangent.x, pTangents[i].m_Tangent.y, pTangents[i].m_Tangent.z), green);
            line(p, D3DXVECTOR3(pTangents[i].m_Binormal.x, pTangents[i].m_Binormal.y, pTangents[i].m_Binormal.z),
                 blue);
        }
    }
}
