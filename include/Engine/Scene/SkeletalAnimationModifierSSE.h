// Skinning on the processor: the modifier of one geometry object whose meshes follow up to
// four bones a vertex. Its first application records every vertex in world space as the
// object stands, with the inverse bind pose of each bone object; later applications blend
// the bones' current world matrices and write skinned positions, normals and tangent frames
// into the meshes' buffers with four-wide SSE arithmetic. The animation controller makes,
// attaches and owns it.
#pragma once

#include <Engine/Scene/ObjectModifier.h>
#include <Engine/Utils/LocalTimer.h>

#include <d3dx9math.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

class GeomObject;
class Mesh;
class Object;
class Scene;

// Storage for 16-byte vector loads and stores.
template <class T>
struct Aligned16Allocator
{
    typedef T value_type;
    Aligned16Allocator() = default;
    template <class U>
    Aligned16Allocator(const Aligned16Allocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        void* pMemory = _aligned_malloc(count * sizeof(T), 16);
        if (!pMemory)
            throw std::bad_alloc();
        return static_cast<T*>(pMemory);
    }
    void deallocate(T* pMemory, size_t) { _aligned_free(pMemory); }
    template <class U>
    bool operator==(const Aligned16Allocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const Aligned16Allocator<U>&) const
    {
        return false;
    }
};

class SkeletalAnimationModifierSSE : public ObjectModifier
{
public:
    // Bone indices run from 0 to 254; 255 marks an empty influence slot of a vertex.
    static constexpr unsigned BONE_SLOTS = 255;
    static constexpr uint8_t NO_BONE = 255;
    // Record strides: up to one texture set, or up to three.
    static constexpr uint32_t SHORT_RECORD = 64;
    static constexpr uint32_t LONG_RECORD = 80;
    // What a mesh of exactly two texture sets is drawn from once it is skinned.
    static constexpr DWORD REPLACEMENT_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;
    static constexpr uint32_t REPLACEMENT_STRIDE = 48;
    static constexpr DWORD REPLACEMENT_USAGE = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

    // One vertex as the kernel reads it: bytes 0-63 of every record, then texture sets 1
    // and 2 in the 80-byte records.
    struct VertexRecord
    {
        float m_Position[4];    // x, y, z, 1
        float m_Normal[4];      // x, y, z, 0
        float m_Weights[4];
        float m_TexCoord0[2];
        uint32_t m_nInfluences;    // bone indices that are not 255
        uint8_t m_Indices[4];
    };
    struct alignas(16) TangentRecord
    {
        float m_Tangent[4];     // x, y, z, 0
        float m_Binormal[4];    // x, y, z, 0
    };
    struct alignas(16) BoneEntry
    {
        BoneEntry();
        D3DXMATRIX m_InverseBind;
        Object* m_pObject = nullptr;
    };
    // One per mesh of the object, in mesh order; a mesh refused at set-up keeps an empty
    // entry (stride 0) so that every entry meets its own mesh.
    struct SkinData
    {
        std::vector<uint8_t, Aligned16Allocator<uint8_t>> m_Records;
        std::vector<TangentRecord, Aligned16Allocator<TangentRecord>> m_Tangents;
        uint32_t m_nStride = 0;

        bool IsEmpty() const { return m_nStride == 0; }
        size_t GetRecordCount() const { return m_nStride ? m_Records.size() / m_nStride : 0; }
    };

    explicit SkeletalAnimationModifierSSE(Scene* pScene);
    ~SkeletalAnimationModifierSSE();
    SkeletalAnimationModifierSSE(const SkeletalAnimationModifierSSE&) = delete;
    SkeletalAnimationModifierSSE& operator=(const SkeletalAnimationModifierSSE&) = delete;

    // The object must be a GeomObject: set-up when needed, then one skinning step.
    void Apply(Object* pObject) override;
    std::string GetName() override { return "SkeletalAnimationModifierSSE"; }

    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsSetUp() const { return m_bSetUp; }
    int32_t GetBoneCount() const { return m_nBoneCount; }
    const std::vector<SkinData>& GetSkinData() const { return m_SkinData; }
    const BoneEntry& GetBone(unsigned index) const { return m_Bones[index]; }
    const D3DXMATRIX& GetPaletteMatrix(unsigned index) const { return m_Palette[index]; }

    // The kernel over count records: positions, normals and texture sets into the vertices
    // (vertexStride apart) and, with tangent records, tangent frames into the 32-byte
    // elements of pTangents. Records and palette must be 16-byte aligned.
    static void SkinVertices(const uint8_t* pRecords, uint32_t recordStride, const TangentRecord* pTangentRecords,
                             uint32_t count, const D3DXMATRIX* pPalette, uint8_t* pVertices, uint32_t vertexStride,
                             uint8_t* pTangents);

private:
    void SetUp(GeomObject& object);
    // False (logged) for a mesh the kernel cannot take; otherwise fills the entry.
    bool SetUpMesh(GeomObject& object, unsigned index, Mesh& mesh, const D3DXMATRIX& world,
                   const D3DXMATRIX& directions, SkinData& entry);
    void SetUpBones(GeomObject& object);
    bool NeedsSetUp(GeomObject& object) const;

    std::vector<SkinData> m_SkinData;
    std::vector<BoneEntry, Aligned16Allocator<BoneEntry>> m_Bones;
    std::vector<D3DXMATRIX, Aligned16Allocator<D3DXMATRIX>> m_Palette;
    int32_t m_nBoneCount = 0;
    bool m_bSetUp = false;
    Scene* m_pScene;
    bool m_bEnabled = true;
    CLocalTimer m_Clock;
};
