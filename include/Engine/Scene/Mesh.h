// The drawable geometry of one material inside a geometry object: vertices in a flexible vertex
// format and a triangle list of 16-bit indices, kept as system-memory copies and as slices of
// the pooled Direct3D buffers, the material, an object-space box for the frustum and occluder
// tests, bone data for skinning and, once an effect needs it, a second stream of tangent frames.
// Meshes are reference counted: geometry objects and their copies hold them through CountedPtr.
#pragma once

#include <Engine/Graphics/BufferManager.h>
#include <Engine/Utils/RefCounter.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EffectVariable;
class GeomObject;
class Material;
class Object;
class OccluderManager;
class Scene;

namespace ScenePack
{
class Mesh;
}

struct MeshBone
{
    std::string m_Name;
    // The pack's index cut to 8 bits: the slot of the offset matrix, object and shader rows.
    uint8_t m_nIndex = 0;
};

// The blend part of a skinned pack vertex: three weights (the fourth is implied) and four
// palette indices, 255 for none.
struct BoneWeightRecord
{
    float m_Weights[3];
    uint8_t m_Indices[4];
};

// One element of the tangent stream (stream 1): two four-float texture coordinates.
struct TangentStreamElement
{
    D3DXVECTOR4 m_Tangent;     // w = 1
    D3DXVECTOR4 m_Binormal;    // w from the tangent generator
};

// Position and normal of every vertex of one mesh frame, for the vertex-frame animation.
class SoftwareMesh : public RefCounter
{
public:
    struct Record
    {
        D3DXVECTOR3 m_Position;
        D3DXVECTOR3 m_Normal;
    };

    SoftwareMesh() = default;
    // The first 24 bytes of each vertex of the message; a message whose bytes are short of its
    // vertex count gives only the vertices it holds.
    explicit SoftwareMesh(const ScenePack::Mesh& message);

    std::vector<Record> m_Records;
};

class Mesh : public RefCounter
{
public:
    static const DWORD TANGENT_FVF = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
    static const UINT TANGENT_STRIDE = sizeof(TangentStreamElement);
    // The skinned pack formats: weights after the position and the 8-bit palette indices.
    static const DWORD SKINNED_FVF_BITS = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4;
    static const DWORD BONE_INFO_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    // Meshes draw with 16-bit indices.
    static const uint32_t MAX_VERTICES = 65535;

    // A pack mesh of the owner's frame 0; singleFrame when the owner has exactly one mesh frame
    // (only such meshes are reordered for the vertex cache). A mesh the engine cannot draw
    // (more vertices than 16-bit indices reach, vertex bytes short of its count, indices past
    // its vertices, a format without a vertex size) is logged and kept empty.
    Mesh(const ScenePack::Mesh& message, Scene* pScene, GeomObject* pOwner, unsigned meshIndex, bool singleFrame);
    // Shares the vertex data, index data and every buffer; copies the rest. The count starts at 0.
    Mesh(const Mesh& source);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;
    // A copy with its own vertex data and vertex buffer, without an occluder set.
    Mesh* Clone() const;

    // A null material changes nothing else; another one sets the transparent flag from its
    // alpha and diffuse-alpha maps.
    void SetMaterial(Material* pMaterial);
    Material* GetMaterial() const { return m_pMaterial; }

    // Pass by pass through the material; the caller has set the world transform.
    void Render(IDirect3DDevice9* pDevice);
    // The box against the current frustum planes; without recompute the last result. Planes and
    // world transform are cached, so an unmoved mesh under an unmoved camera costs two compares.
    bool IsVisible(bool recompute);
    // Inside an occlusion volume of the scene's occluders (the device's world transform).
    bool IsOccluded(IDirect3DDevice9* pDevice);

    // The tangent stream is built once, at the first pass that reads it. False when it cannot
    // be built (logged once): passes that read it are then not drawn.
    bool EnsureTangentStream();
    void SetBufferUsage(DWORD usage);
    // Position and normal of every vertex, blended between two mesh frames, into the vertex buffer.
    void BlendFrames(float t, const SoftwareMesh& frameA, const SoftwareMesh& frameB);

    D3DXVECTOR3 GetBoundsMin(const D3DXMATRIX& matrix) const;
    D3DXVECTOR3 GetBoundsMax(const D3DXMATRIX& matrix) const;
    // The vertices in another format (positions, normals, colour and up to three coordinate
    // pairs that both formats have); format 0 or the mesh's own copies the raw bytes. At most
    // size bytes are written.
    void GetVertices(void* pOutput, unsigned size, DWORD format) const;
    // The nearest hit of the line (origin + t direction, t of either sign) on a triangle.
    bool HitTest(D3DXVECTOR3& point, unsigned& face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                 const D3DXMATRIX& world) const;

    // Skinning.
    void SetEnableHardwareSkinning(bool enable);
    void ResolveBones();
    void CreateBoneInfoBuffer();
    // Binds the bone stream and the "BoneMatrices" rows; returns the next free stream.
    int SetupHardwareSkinning(IDirect3DDevice9* pDevice, int stream);
    void RenameBones(const std::string& suffix);

    // Wireframe, normals, tangents and binormals of the mesh, for the owner's debug drawing.
    void DrawDebugVectors();
    static void SetDebugVectorLength(float length);
    static float GetDebugVectorLength();

    void SetCullMode(uint32_t mode) { m_nCullMode = mode; }
    uint32_t GetCullMode() const { return m_nCullMode; }
    void SetFrustumTest(bool test) { m_bFrustumTest = test; }
    bool GetFrustumTest() const { return m_bFrustumTest; }
    void SetOccluderSet(OccluderManager* pSet) { m_pOccluderSet = pSet; }
    OccluderManager* GetOccluderSet() const { return m_pOccluderSet; }
    DWORD GetFVF() const { return m_dwFVF; }
    GeomObject* GetOwner() const { return m_pOwner; }
    void SetOwner(GeomObject* pOwner, unsigned meshIndex)
    {
        m_pOwner = pOwner;
        m_nMeshIndex = meshIndex;
    }
    bool IsTransparent() const { return m_bTransparent; }
    bool IsSkinned() const { return !m_BoneWeights.empty(); }
    bool IsOccludedFlag() const { return m_bOccluded; }
    uint32_t GetVertexCount() const { return m_nVertexCount; }
    uint32_t GetFaceCount() const { return m_nFaceCount; }
    uint32_t GetStride() const { return m_nStride; }
    const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_BoxCorners; }
    bool HasTangentsRefused() const { return m_bTangentsRefused; }

    // Fields, in declaration order. The water, the skinning and the application read and write
    // several of them directly.
    std::shared_ptr<std::vector<BYTE>> m_pVertexData;
    uint32_t m_nVertexCount = 0;
    std::shared_ptr<std::vector<uint16_t>> m_pIndexData;
    uint32_t m_nFaceCount = 0;
    Material* m_pMaterial = nullptr;
    DWORD m_dwFVF = 0;
    std::vector<BoneWeightRecord> m_BoneWeights;
    bool m_bTransparent = false;
    CManagedVertexBufferPtr m_pVertexBuffer;
    uint32_t m_nStride = 0;
    CManagedIndexBufferPtr m_pIndexBuffer;
    // D3DRS_CULLMODE while drawing; 0 leaves the material's.
    uint32_t m_nCullMode = 0;
    D3DXVECTOR3 m_BoundsMin;
    D3DXVECTOR3 m_BoundsMax;
    // min, max, (min x, min y, max z), (min x, max y, max z), (max x, min y, max z),
    // (max x, min y, min z), (max x, max y, min z), (min x, max y, min z).
    std::vector<D3DXVECTOR3> m_BoxCorners;
    D3DXPLANE m_CachedPlanes[6];
    bool m_bVisible = true;
    D3DXMATRIX m_CachedWorld;
    bool m_bFrustumTest = true;
    // Sets the FVF and clears the vertex shader before each pass.
    bool m_bFixedFunctionFormat = true;
    // The material's passes drive the drawing.
    bool m_bUseMaterial = true;
    std::vector<MeshBone> m_Bones;
    GeomObject* m_pOwner = nullptr;
    uint32_t m_nMeshIndex = 0;
    CManagedVertexBufferPtr m_pTangentBuffer;
    OccluderManager* m_pOccluderSet = nullptr;
    bool m_bOccluded = false;
    // After tangent generation: for each vertex, the vertex it was copied from.
    std::vector<uint32_t> m_Remap;
    std::vector<uint32_t> m_TangentIndices;
    bool m_bUsageOverride = false;
    DWORD m_dwUsageOverride = 0;
    Scene* m_pScene = nullptr;
    CManagedVertexBufferPtr m_pBoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<Object*> m_BoneObjects;
    std::vector<D3DXVECTOR4> m_BoneShaderRows;
    bool m_bHardwareSkinning = false;
    Material* m_pBoneMatricesMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_pBoneMatrices;
    bool m_bBonesResolved = false;
    // Nothing cached yet: the first recomputing visibility test computes.
    bool m_bVisibilityCached = false;
    // The tangent generator refused the mesh (logged once).
    bool m_bTangentsRefused = false;

private:
    void InitFromPack(const ScenePack::Mesh& message, bool singleFrame);
    // False (logged, the mesh left empty) for bytes the engine cannot draw.
    bool ReadGeometry(const ScenePack::Mesh& message);
    void CreateBuffers(bool optimise);
    void ComputeBounds();
    bool ComputeTangents();
    void DrawPass(IDirect3DDevice9* pDevice, int pass);
    DWORD VertexBufferUsage() const;
    std::string BufferName(const char* suffix) const;
    const std::string& OwnerName() const;
    CManagedVertexBufferPtr MakeVertexBuffer(const void* pBytes, UINT bytes, DWORD fvf, const std::string& name) const;
    CManagedIndexBufferPtr MakeIndexBuffer(const uint16_t* pIndices, size_t count) const;
};
