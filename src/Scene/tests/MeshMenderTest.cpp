#include <Engine/Scene/MeshMender.h>

#include "SceneTestSupport.h"
#include "TestMaths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Vertex = MeshMender::VertexRecord;

Vertex V(float x, float y, float z, float s, float t, D3DXVECTOR3 normal = D3DXVECTOR3(0, 0, 1))
{
    // The vector members have constructors that leave them unset: every field is given.
    Vertex vertex;
    vertex.position = D3DXVECTOR3(x, y, z);
    vertex.normal = normal;
    vertex.s = s;
    vertex.t = t;
    vertex.tangent = D3DXVECTOR3(0, 0, 0);
    vertex.binormal = D3DXVECTOR3(0, 0, 0);
    vertex.w = 0;
    return vertex;
}

struct TResult
{
    bool ok;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> remap;
};

TResult Mend(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices)
{
    TResult result{false, vertices, indices, {}};
    MeshMender mender;
    result.ok = mender.BuildTangentSpace(result.vertices, result.indices, result.remap);
    return result;
}

const D3DXVECTOR3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
}

TEST(MeshMender, WithoutTrianglesTheFrameComesFromTheNormal)
{
    // Zero tangent and binormal: T = N x A and B = N x T, A = x when N.y > N.x, else y.
    const TResult result = Mend({V(0, 0, 0, 0, 0, Z), V(1, 0, 0, 0, 0, X), V(2, 0, 0, 0, 0, Y)}, {});
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(3u, result.vertices.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), result.remap);
    ExpectVectorNear(-X, result.vertices[0].tangent, 1e-5f, "normal z, tangent");
    ExpectVectorNear(-Y, result.vertices[0].binormal, 1e-5f, "normal z, binormal");
    ExpectVectorNear(Z, result.vertices[1].tangent, 1e-5f, "normal x, tangent");
    ExpectVectorNear(-Y, result.vertices[1].binormal, 1e-5f, "normal x, binormal");
    ExpectVectorNear(-Z, result.vertices[2].tangent, 1e-5f, "normal y, tangent");
    ExpectVectorNear(-X, result.vertices[2].binormal, 1e-5f, "normal y, binormal");
    for (const Vertex& vertex : result.vertices)
        EXPECT_EQ(0, vertex.w);
}

TEST(MeshMender, QuadWithOneMappingKeepsItsVertices)
{
    // Texture t grows downward, so the binormal points along -y.
    const TResult result =
        Mend({V(0, 0, 0, 0, 1), V(1, 0, 0, 1, 1), V(1, 1, 0, 1, 0), V(0, 1, 0, 0, 0), V(5, 5, 5, 0, 0)},
             {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(5u, result.vertices.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3}), result.indices);
    for (int i = 0; i < 4; ++i)
    {
        ExpectVectorNear(X, result.vertices[i].tangent, 1e-5f, "tangent " + std::to_string(i));
        ExpectVectorNear(-Y, result.vertices[i].binormal, 1e-5f, "binormal " + std::to_string(i));
        EXPECT_EQ(1, result.vertices[i].w);
    }
    // The vertex no triangle uses: the normal's frame, w as given, its own remap entry.
    ExpectVectorNear(-X, result.vertices[4].tangent, 1e-5f, "unused");
    EXPECT_EQ(0, result.vertices[4].w);
    EXPECT_EQ(4u, result.remap[4]);
}

TEST(MeshMender, MirroredSeamsSplitTheVerticesTheyShare)
{
    const struct
    {
        const char* what;
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> expectedIndices;
        std::vector<uint32_t> expectedRemap;
        std::vector<D3DXVECTOR3> tangents;
        std::vector<D3DXVECTOR3> binormals;
    } cases[] = {
        // Mirrored in s across the edge A-C: opposite tangents, A and C copied for the second.
        {"mirrored in s",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0)},
         {0, 1, 2, 0, 2, 3},
         {0, 1, 2, 4, 5, 3},
         {0, 1, 2, 3, 0, 2},
         {X, X, X, -X, -X, -X},
         {Y, Y, Y, Y, Y, Y}},
        // Mirrored in t across the edge A-B: opposite binormals, A and B copied.
        {"mirrored in t",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(0, -1, 0, 0, 1)},
         {0, 1, 2, 0, 3, 1},
         {0, 1, 2, 4, 3, 5},
         {0, 1, 2, 3, 0, 1},
         {X, X, X, X, X, X},
         {Y, Y, Y, -Y, -Y, -Y}},
        // Two triangles that meet at A without an edge: two groups, so A is copied even
        // though their vectors agree.
        {"corner without an edge",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, -1, 0), V(0, -1, 0, 0, -1)},
         {0, 1, 2, 0, 3, 4},
         {0, 1, 2, 5, 3, 4},
         {0, 1, 2, 3, 4, 0},
         {X, X, X, X, X, X},
         {Y, Y, Y, Y, Y, Y}},
    };
    for (const auto& c : cases)
    {
        const TResult result = Mend(c.vertices, c.indices);
        ASSERT_TRUE(result.ok) << c.what;
        EXPECT_EQ(c.expectedIndices, result.indices) << c.what;
        EXPECT_EQ(c.expectedRemap, result.remap) << c.what;
        ASSERT_EQ(c.tangents.size(), result.vertices.size()) << c.what;
        for (size_t i = 0; i < result.vertices.size(); ++i)
        {
            const Vertex& vertex = result.vertices[i];
            ExpectVectorNear(c.tangents[i], vertex.tangent, 1e-5f,
                             std::string(c.what) + " tangent " + std::to_string(i));
            ExpectVectorNear(c.binormals[i], vertex.binormal, 1e-5f,
                             std::string(c.what) + " binormal " + std::to_string(i));
            EXPECT_EQ(1, vertex.w) << c.what << " " << i;
            // Copies keep the position, normal and coordinates of their vertex.
            const Vertex& source = c.vertices[result.remap[i]];
            EXPECT_EQ(source.position, vertex.position) << c.what << " " << i;
            EXPECT_EQ(source.s, vertex.s) << c.what << " " << i;
        }
    }
}

TEST(MeshMender, RightAnglesAndSeamVerticesSmoothTogether)
{
    // The second triangle's own vertices A' and C' sit on A and C with other coordinates; its
    // tangent and binormal are at exactly 90 degrees to the first triangle's: one group, no
    // copies, and every vertex at A and C gets the sum. Tangent and binormal then coincide,
    // so the binormal becomes N x T.
    const std::vector<Vertex> vertices = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0),  V(0, 1, 0, 0, 1),
                                          V(0, 0, 0, 0, 0), V(0, 1, 0, 1, 0), V(-1, 0, 0, 0, -1)};
    const TResult result = Mend(vertices, {0, 1, 2, 3, 4, 5});
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(6u, result.vertices.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), result.indices);
    const float h = std::sqrt(0.5f);
    for (int i : {0, 2, 3, 4})
    {
        ExpectVectorNear(D3DXVECTOR3(h, h, 0), result.vertices[i].tangent, 1e-5f, "tangent " + std::to_string(i));
        ExpectVectorNear(D3DXVECTOR3(-h, h, 0), result.vertices[i].binormal, 1e-5f, "binormal " + std::to_string(i));
    }
    ExpectVectorNear(X, result.vertices[1].tangent, 1e-5f, "B alone");
    ExpectVectorNear(Y, result.vertices[5].tangent, 1e-5f, "D alone");
}

TEST(MeshMender, TrianglesWithoutTextureAreaTakeTheirNeighboursVectors)
{
    // The second triangle's coordinates lie on a line: it contributes nothing and joins the
    // first triangle's group; D, which only it uses, gets the frame of its normal.
    const TResult result =
        Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 0, 1)}, {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(4u, result.vertices.size());
    ExpectVectorNear(X, result.vertices[0].tangent, 1e-5f, "A");
    ExpectVectorNear(Y, result.vertices[2].binormal, 1e-5f, "C");
    ExpectVectorNear(-X, result.vertices[3].tangent, 1e-5f, "D");
    ExpectVectorNear(-Y, result.vertices[3].binormal, 1e-5f, "D");
    for (const Vertex& vertex : result.vertices)
        EXPECT_TRUE(std::isfinite(vertex.tangent.x + vertex.tangent.y + vertex.binormal.z));
}

TEST(MeshMender, CheckersAcceptUpToTheThreshold)
{
    MeshMender::TriangleRecord a, b;
    const MeshMender::CanSmoothTangentsChecker tangents;
    const MeshMender::CanSmoothBinormalsChecker binormals;
    const struct
    {
        D3DXVECTOR3 first, second;
        float threshold;
        bool accepts;
    } cases[] = {
        {X * 3, Y * 0.5f, 0, true},           // 90 degrees, lengths do not count
        {X, D3DXVECTOR3(-1, 0.01f, 0), 0, false},
        {X, D3DXVECTOR3(1, 1, 0), 0.8f, false},
        {X, D3DXVECTOR3(1, 1, 0), 0.7f, true},
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 0.5f, true},    // both zero
        {D3DXVECTOR3(0, 0, 0), X, 0.5f, false},
        {D3DXVECTOR3(1e-9f, 0, 0), -X, 0, false},    // too short to normalise: dot -1e-9
    };
    for (const auto& c : cases)
    {
        a.tangent = c.first, b.tangent = c.second;
        a.binormal = c.first, b.binormal = c.second;
        EXPECT_EQ(c.accepts, tangents.Accepts(a, b, c.threshold)) << c.threshold;
        EXPECT_EQ(c.accepts, binormals.Accepts(a, b, c.threshold)) << c.threshold;
    }
}

TEST(MeshMender, RefusesBadIndicesAndGrowthPast65535)
{
    {
        const CLogWatch log;
        EXPECT_FALSE(Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1)}, {0, 1, 9}).ok);
        EXPECT_FALSE(Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1)}, {0, 1, 2, 0}).ok);
        EXPECT_EQ("ERROR: tangent space: index 2 is 9, not below the vertex count 3\n"
                  "ERROR: tangent space: 4 indices are not whole triangles\n",
                  log.Lines());
    }

    // The mirrored seam makes two copies: 65533 vertices grow to the limit, 65534 past it.
    const std::vector<Vertex> seam = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0)};
    for (size_t count : {65533u, 65534u})
    {
        std::vector<Vertex> vertices = seam;
        vertices.resize(count, V(9, 9, 9, 0, 0));
        const CLogWatch log;
        const TResult result = Mend(vertices, {0, 1, 2, 0, 2, 3});
        EXPECT_EQ(count + 2, result.vertices.size());
        EXPECT_EQ(count == 65533u, result.ok) << count;
        EXPECT_EQ(count == 65533u ? ""
                                  : "ERROR: tangent space of 65534 vertices needs 65536 vertices, more than 65535\n",
                  log.Lines());
    }
}
