// Tangent-space generation for indexed triangle meshes: a tangent and a binormal per
// triangle from its texture coordinates, smoothed over the triangles that share an edge at
// a vertex position, with a copy of the vertex for each further smoothing group, then made
// orthogonal to the normal. Positions and normals never change; vertices are only added.
// A mesh runs it once, when an effect first needs its tangent stream.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class MeshMender
{
public:
    // The vertex the generator and the mesh exchange.
    struct VertexRecord
    {
        D3DXVECTOR3 position;    // in, never changed
        D3DXVECTOR3 normal;      // in, never changed, unit length
        float s, t;              // in: the texture coordinates the mesh chose
        D3DXVECTOR3 tangent;     // out (set to zero first)
        D3DXVECTOR3 binormal;    // out (set to zero first)
        float w;                 // out: 1 for every vertex a triangle uses, else as given
    };

    struct TriangleRecord
    {
        uint32_t corners[3];
        D3DXVECTOR3 tangent;     // not normalised
        D3DXVECTOR3 binormal;    // not normalised
        bool handled;
        int32_t group;
        uint32_t ownIndex;
    };

    // May two triangles share one smoothed vector?
    class CanSmoothChecker
    {
    public:
        virtual bool Accepts(const TriangleRecord& a, const TriangleRecord& b, float threshold) const = 0;

    protected:
        ~CanSmoothChecker() = default;
    };
    class CanSmoothTangentsChecker : public CanSmoothChecker
    {
    public:
        bool Accepts(const TriangleRecord& a, const TriangleRecord& b, float threshold) const override;
    };
    class CanSmoothBinormalsChecker : public CanSmoothChecker
    {
    public:
        bool Accepts(const TriangleRecord& a, const TriangleRecord& b, float threshold) const override;
    };

    // Meshes draw with 16-bit indices.
    static const size_t MAX_VERTICES = 65535;

    // Vertices in: the mesh's; out: the same in the same places with tangent, binormal and w,
    // followed by the copies that splits made. Indices: three per triangle, the same count out,
    // rewritten where a corner's vertex was split. Remap out: for every output vertex the
    // input vertex it was copied from. False (logged) for indices that are not triangles of
    // the given vertices, and when the result needs more than 65535 vertices (the vertex
    // and index arrays are then filled all the same).
    bool BuildTangentSpace(std::vector<VertexRecord>& vertices, std::vector<uint32_t>& indices,
                           std::vector<uint32_t>& remap);

    // Smallest cosine between two triangles' vectors at which they are smoothed together.
    float m_fTangentCreaseThreshold = 0;
    float m_fBinormalCreaseThreshold = 0;

private:
    struct TPositionKey
    {
        uint32_t bits[3];
        bool operator==(const TPositionKey& other) const
        {
            return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
        }
    };
    struct TPositionHash
    {
        size_t operator()(const TPositionKey& key) const { return key.bits[0] ^ key.bits[1] ^ key.bits[2]; }
    };
    enum class TPass
    {
        Tangents,
        Binormals
    };

    static TPositionKey KeyOf(const D3DXVECTOR3& position);
    void CollectTriangles(const std::vector<VertexRecord>& vertices, const std::vector<uint32_t>& indices,
                          std::vector<uint32_t>& remap);
    static void ComputeTriangleFrame(const std::vector<VertexRecord>& vertices, TriangleRecord& triangle);
    void SmoothTangents(const TPositionKey& position, const std::vector<uint32_t>& list,
                        std::vector<VertexRecord>& vertices, std::vector<uint32_t>& remap);
    void SmoothBinormals(const TPositionKey& position, const std::vector<uint32_t>& list,
                         std::vector<VertexRecord>& vertices, std::vector<uint32_t>& remap);
    void Smooth(TPass pass, const TPositionKey& position, const std::vector<uint32_t>& list,
                std::vector<VertexRecord>& vertices, std::vector<uint32_t>& remap);
    void GroupTriangles(uint32_t first, const std::vector<uint32_t>& list, const CanSmoothChecker& checker,
                        float threshold, std::vector<std::vector<uint32_t>>& groups);
    bool HasCommonEdge(const TriangleRecord& a, const TriangleRecord& b) const;
    static void OrthonormaliseFrames(std::vector<VertexRecord>& vertices);

    std::vector<TriangleRecord> m_Triangles;
    // Triangles with a corner at each position; the positions in the order first seen, so
    // that the numbering of the copies does not depend on the hash map.
    std::unordered_map<TPositionKey, size_t, TPositionHash> m_PositionIndex;
    std::vector<TPositionKey> m_Positions;
    std::vector<std::vector<uint32_t>> m_PositionTriangles;
    // Corner positions of each triangle, for the edge test.
    std::vector<TPositionKey> m_CornerKeys;
    size_t m_nInputVertexCount = 0;
};
