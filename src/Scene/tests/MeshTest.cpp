// Meshes from pack messages: what they refuse, how the vertex-cache order keeps the index data,
// the vertex data and both buffers in agreement, skinned formats, materials, the frustum test,
// picking, vertex read-back, bone streams, buffer usage, copies, clones and tangent frames.
#include <Engine/Scene/Mesh.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/RefCounter.h>

#include "FakeDevice.h"
#include "FakeDeviceTest.h"
#include "PackFixture.h"
#include "TestDevice.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The fields match the order and the 32 bytes of a 0x112 vertex: position 12, normal 12, one
// coordinate pair 8. The structs are copied to and from raw vertex bytes, so a field added or
// moved here would break the messages and the read-back.
struct PositionNormalUv
{
    float x, y, z, nx, ny, nz, u, v;
};

// A pack mesh message of the 0x112 format.
ScenePack::Mesh Message(const std::vector<PositionNormalUv>& vertices, const std::vector<uint16_t>& indices,
                        const std::string& material = "Stone", int32_t numIndices = -1)
{
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh.set_numvertices(int32_t(vertices.size()));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(PositionNormalUv)));
    // A negative numIndices stands for the length of the list. Another value is written as it is
    // and may differ from the number of indices in the bytes below.
    mesh.set_numindices(numIndices < 0 ? int32_t(indices.size()) : numIndices);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

// A grid of n x n quads in the x-y plane, its vertices numbered row by row, its faces in a
// scattered order, so that the vertex-cache order has something to change.
ScenePack::Mesh Grid(int n)
{
    std::vector<PositionNormalUv> vertices;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            vertices.push_back({float(x), float(y), 0, 0, 0, 1, float(x) / n, float(y) / n});
    std::vector<uint16_t> indices;
    for (int k = 0; k < n * n; ++k)
    {
        // Stepping by 7 visits each quad once as long as 7 and n * n share no factor. For n = 6
        // the order starts 0, 7, 14, 21, 28, 35, 6; a grid whose n is a multiple of 7 would repeat
        // some quads and miss others.
        const int q = (k * 7) % (n * n);   // 7 is prime to n * n for the sizes used
        // A row has n + 1 vertices, one more than its quads. For n = 6, quad 7 is in row 1 and
        // column 1, so a = 1 * 7 + 1 = 8, b = 9, c = 15 and d = 16.
        const uint16_t a = uint16_t((q / n) * (n + 1) + q % n), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                       d = uint16_t(c + 1);
        indices.insert(indices.end(), {a, b, d, a, d, c});
    }
    return Message(vertices, indices);
}

// Reads the mesh's data back as 32 byte vertices. With another stride the result keeps its length
// but holds zeros, so bytes of a different layout are not misread.
std::vector<PositionNormalUv> Vertices(const Mesh& mesh)
{
    std::vector<PositionNormalUv> vertices(mesh.m_nVertexCount);
    if (!vertices.empty() && mesh.m_nStride == sizeof(PositionNormalUv))
        std::memcpy(vertices.data(), mesh.m_pVertexData->data(), vertices.size() * sizeof(PositionNormalUv));
    return vertices;
}

// The triangles as position triples, sorted: what the mesh draws whatever the orders.
std::vector<std::vector<float>> Triangles(const BYTE* pVertices, UINT stride, const uint16_t* pIndices, size_t faces)
{
    std::vector<std::vector<float>> triangles;
    for (size_t f = 0; f < faces; ++f)
    {
        // The corners stay in index order and only whole triangles are sorted. A change of face
        // order or vertex numbers compares equal, but a flipped winding, or a triangle that starts
        // at another corner, does not.
        std::vector<float> corners;
        for (int k = 0; k < 3; ++k)
        {
            // Assumes that the position is the first three floats of a vertex, whatever follows it
            // within the stride.
            const float* p = reinterpret_cast<const float*>(pVertices + size_t(pIndices[3 * f + k]) * stride);
            corners.insert(corners.end(), p, p + 3);
        }
        triangles.push_back(corners);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// Keeps the meshes of a test and their owners alive until its end. Make returns references that
// stay valid when more meshes are added, because the vectors hold pointers and growing them does
// not move the objects.
class MeshTest : public CFakeDeviceTest
{
protected:
    void TearDown() override
    {
        // The meshes hold device buffers, so they go before the base fixture is torn down. Their
        // owners are still there at that point, since a mesh was given its owner as a plain
        // pointer.
        m_Meshes.clear();
        CFakeDeviceTest::TearDown();
    }

    Mesh& Make(const ScenePack::Mesh& message, const std::string& owner = "Tower01", bool singleFrame = true)
    {
        m_Owners.emplace_back(new GeomObject(owner));
        // There is no scene, so no material is looked up. The mesh number 1 comes back in log
        // lines as "Lantern01[1]" and in buffer names as "Boat01_mesh01".
        m_Meshes.emplace_back(new Mesh(message, nullptr, m_Owners.back().get(), 1, singleFrame));
        return *m_Meshes.back();
    }

    std::vector<std::unique_ptr<GeomObject>> m_Owners;
    std::vector<std::unique_ptr<Mesh>> m_Meshes;
};
}

TEST_F(MeshTest, MoreThan65535VerticesAreRefusedAndNothingIsDrawn)
{
    // Indices are 16 bits wide and cannot address 70000 vertices. Such a mesh is left empty, with
    // both counts at 0, rather than cut down to what fits.
    std::vector<PositionNormalUv> vertices(70000, PositionNormalUv{1, 2, 3, 0, 0, 1, 0, 0});
    CLogWatch log;
    Mesh& mesh = Make(Message(vertices, {0, 1, 2}), "Harbour01");
    EXPECT_TRUE(log.Has("ERROR: Object Harbour01 contain more than 65535 vertices\n")) << log.Text();
    EXPECT_EQ(0u, mesh.GetVertexCount());
    EXPECT_EQ(0u, mesh.GetFaceCount());
    m_pFake->ClearCalls();
    // The mesh has no material, so the use of one is switched off before drawing. The missing draw
    // call is then down to the mesh being empty.
    mesh.m_bUseMaterial = false;
    mesh.Render(m_pFake.get());
    EXPECT_EQ(0u, m_pFake->Count("DrawIndexedPrimitive"));

    // 65535 vertices are still drawn.
    vertices.resize(65535);
    // Uses 65534, the last valid index of 65535 vertices, to show that the limit itself is still
    // accepted.
    Mesh& largest = Make(Message(vertices, {0, 1, 65534}), "Harbour02");
    EXPECT_EQ(65535u, largest.GetVertexCount());
    EXPECT_EQ(1u, largest.GetFaceCount());
}

TEST_F(MeshTest, VertexColoursAreReportedAndIndexBytesCounted)
{
    ScenePack::Mesh tinted = Grid(1);
    tinted.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // With a colour a vertex takes 12 + 12 + 4 + 8 = 36 bytes, and a grid of one quad has 4
    // vertices. The contents do not matter for the report, but fewer bytes would get the mesh
    // refused.
    tinted.set_vertices(std::string(4 * 36, '\0'));
    CLogWatch log;
    Make(tinted, "Lantern01");
    EXPECT_TRUE(log.Has("Object Lantern01[1] have vertex color.\n")) << log.Text();

    // Seven indices in 14 bytes: two triangles, all seven indices kept in the data and the buffer.
    std::vector<PositionNormalUv> vertices(4, PositionNormalUv{0, 0, 0, 0, 0, 1, 0, 0});
    // Passing false keeps the pack's order, so the seventh index can still be found at the end
    // with its value of 1. The face count is 7 / 3 rounded down, but the spare index is not
    // trimmed from the data or the buffer.
    Mesh& mesh = Make(Message(vertices, {0, 1, 2, 0, 2, 3, 1}), "Odd01", false);
    EXPECT_EQ(2u, mesh.GetFaceCount());
    ASSERT_EQ(7u, mesh.m_pIndexData->size());
    ASSERT_EQ(14u, mesh.m_pIndexBuffer->GetSize());
    EXPECT_EQ(0, std::memcmp(mesh.m_pIndexData->data(), mesh.m_pIndexBuffer->GetData(false), 14));
    EXPECT_EQ(1, (*mesh.m_pIndexData)[6]);

    // Indices past the vertices and too few vertex bytes are refused with the object's name.
    log = CLogWatch();
    // Four vertices allow the indices 0 to 3, so 4 is the first bad value. One bad index empties
    // the whole mesh of faces.
    Mesh& past = Make(Message(vertices, {0, 1, 4}), "Past01");
    EXPECT_EQ(0u, past.GetFaceCount());
    ScenePack::Mesh shortBytes = Message(vertices, {0, 1, 2});
    // Claims 5 vertices, which need 160 bytes, while the message has 128. The mesh is refused and
    // its count is 0, not the 4 vertices that are really there.
    shortBytes.set_numvertices(5);
    Mesh& cut = Make(shortBytes, "Short01");
    EXPECT_EQ(0u, cut.GetVertexCount());
    EXPECT_TRUE(log.Has("ERROR: Object Past01[1]: index 4 of face 0 is past the 4 vertices\n")) << log.Text();
    EXPECT_TRUE(log.Has("ERROR: Object Short01[1]:")) << log.Text();
}

TEST_F(MeshTest, TheVertexCacheOrderKeepsDataAndBuffersInAgreement)
{
    const ScenePack::Mesh message = Grid(6);
    const std::string& bytes = message.vertices();
    std::vector<uint16_t> original(message.indices().size() / 2);
    std::memcpy(original.data(), message.indices().data(), message.indices().size());
    // The reference is taken from the message itself, before a mesh has had a chance to reorder
    // anything.
    const auto expected =
        Triangles(reinterpret_cast<const BYTE*>(bytes.data()), 32, original.data(), original.size() / 3);

    Mesh& mesh = Make(message);
    // A 6 by 6 grid has 7 * 7 = 49 vertices and 36 * 2 = 72 faces. Reordering must neither drop
    // nor copy a vertex.
    ASSERT_EQ(49u, mesh.GetVertexCount());
    ASSERT_EQ(72u, mesh.GetFaceCount());
    const BYTE* pData = mesh.m_pVertexData->data();
    // The same triangles, whichever order the optimisers chose.
    EXPECT_EQ(expected, Triangles(pData, mesh.m_nStride, mesh.m_pIndexData->data(), mesh.GetFaceCount()));
    // The buffers hold exactly the data.
    ASSERT_EQ(mesh.m_pVertexData->size(), mesh.m_pVertexBuffer->GetSize());
    EXPECT_EQ(0, std::memcmp(pData, mesh.m_pVertexBuffer->GetData(false), mesh.m_pVertexData->size()));
    ASSERT_EQ(mesh.m_pIndexData->size() * 2, mesh.m_pIndexBuffer->GetSize());
    EXPECT_EQ(0, std::memcmp(mesh.m_pIndexData->data(), mesh.m_pIndexBuffer->GetData(false), mesh.m_pIndexBuffer->GetSize()));
    // Vertices are numbered in the order the faces first use them.
    uint16_t next = 0;
    // Here next is the number of distinct vertices seen so far, so an index may repeat an earlier
    // vertex or be exactly next. The run 0, 1, 2, 0, 2, 3 passes, while the pack's own order
    // starts 0, 1, 8 and would fail at 8.
    for (uint16_t index : *mesh.m_pIndexData)
    {
        EXPECT_LE(index, next);
        if (index == next)
            ++next;
    }
    EXPECT_NE(original, *mesh.m_pIndexData) << "the scattered faces were reordered";
    // The box is that of the positions.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), mesh.m_BoundsMin);
    EXPECT_EQ(D3DXVECTOR3(6, 6, 0), mesh.m_BoundsMax);

    // A mesh of an object with several mesh frames keeps the pack's orders.
    Mesh& framed = Make(message, "Flag01", false);
    EXPECT_EQ(original, *framed.m_pIndexData);
    EXPECT_EQ(0, std::memcmp(bytes.data(), framed.m_pVertexData->data(), bytes.size()));
    EXPECT_EQ(0, std::memcmp(bytes.data(), framed.m_pVertexBuffer->GetData(false), bytes.size()));
}

TEST_F(MeshTest, SkinnedVerticesLeaveTheirBlendDataInRecords)
{
    // Position, three weights and four index bytes, normal, one coordinate pair: 48 bytes.
    struct SkinnedVertex
    {
        // D3DFVF_XYZB4 with D3DFVF_LASTBETA_UBYTE4 means three float weights followed by four
        // index bytes in the place of a fourth weight. The fields have to stay in this order,
        // because the array is copied into the message as raw bytes.
        float x, y, z, w0, w1, w2;
        uint8_t indices[4];
        float nx, ny, nz, u, v;
    };
    std::vector<SkinnedVertex> vertices;
    for (int i = 0; i < 4; ++i)
        vertices.push_back({float(i), 0, 0, 0.5f, 0.25f, 0.25f, {3, 255, 7, 255}, 0, 0, 1, float(i), 0});
    ScenePack::Mesh message;
    message.set_materialname("Skin");
    message.set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    message.set_numvertices(4);
    message.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), sizeof(SkinnedVertex) * 4));
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    message.set_numindices(6);
    message.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    for (int i = 0; i < 2; ++i)
    {
        ScenePack::Bone& bone = *message.add_bone();
        bone.set_name(i ? "Spine01" : "Arm01");
        // 257 is 0x101, and its low 8 bits are 1, the index expected for Spine01 below.
        bone.set_index(i ? 257 : 0);   // cut to 8 bits
    }
    // The mesh is made as a single-frame one, which would normally allow reordering. The blend
    // records are kept apart from the vertices and matched to them by number, so here the order
    // has to stay.
    Mesh& mesh = Make(message, "Rider01");
    // Weights and index bytes, 16 of the 48 bytes, are taken out of the vertex. What remains is
    // the plain 32 byte layout, and the format flags must say so.
    EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), mesh.GetFVF());
    EXPECT_EQ(32u, mesh.GetStride());
    ASSERT_EQ(4u, mesh.m_BoneWeights.size());
    EXPECT_EQ(7, mesh.m_BoneWeights[2].m_Indices[2]);
    // A skinned mesh gets a dynamic vertex buffer from the start, unlike the plain mesh in
    // UsageCopiesAndClones, which begins as write-only alone.
    EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), mesh.m_pVertexBuffer->GetUsage());
    // The pack's order stays: vertex i still has x = i.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(float(i), Vertices(mesh)[i].x);
    ASSERT_EQ(2u, mesh.m_Bones.size());
    EXPECT_EQ("Spine01", mesh.m_Bones[1].m_Name);
    EXPECT_EQ(1, mesh.m_Bones[1].m_nIndex);

    // The bone stream: weights and indices with 255 as 0.
    mesh.SetEnableHardwareSkinning(true);
    EXPECT_FALSE(mesh.GetFrustumTest()) << "skinned vertices leave the box";
    ASSERT_TRUE(mesh.m_pBoneInfoBuffer);
    EXPECT_EQ("BoneInfo", mesh.m_pBoneInfoBuffer->GetName());
    // 4 vertices of 16 bytes: three float weights and four index bytes.
    ASSERT_EQ(64u, mesh.m_pBoneInfoBuffer->GetSize());
    const BYTE* pInfo = mesh.m_pBoneInfoBuffer->GetData(false);
    float weights[3];
    std::memcpy(weights, pInfo, 12);
    EXPECT_EQ(0.5f, weights[0]);
    // The second weight was 0.25 in the pack, but its index is 255. The stream clears the weight
    // together with the index; otherwise the vertex would be pulled by bone 0, which the replaced
    // index names.
    EXPECT_EQ(0.0f, weights[1]);
    EXPECT_EQ(0.25f, weights[2]);
    EXPECT_EQ(3, pInfo[12]);
    EXPECT_EQ(0, pInfo[13]);
    EXPECT_EQ(7, pInfo[14]);
    EXPECT_EQ(0, pInfo[15]);
}

TEST_F(MeshTest, MaterialsAndTheTransparentFlag)
{
    Mesh& mesh = Make(Grid(1));
    EXPECT_EQ(nullptr, mesh.GetMaterial()) << "no scene to look the material up in";
    Material alpha;
    alpha.SetMapPresent(MaterialEffect::MAP_ALPHA, true);
    mesh.SetMaterial(&alpha);
    EXPECT_TRUE(mesh.IsTransparent());
    mesh.SetMaterial(nullptr);
    EXPECT_TRUE(mesh.IsTransparent()) << "a null material leaves the flag";
    Material plain;
    // The flag is worked out afresh for a material that is not null, so it can go back to false
    // after a transparent one.
    mesh.SetMaterial(&plain);
    EXPECT_FALSE(mesh.IsTransparent());
    Material diffuseAlpha;
    diffuseAlpha.SetMapPresent(MaterialEffect::MAP_DIFFUSE_ALPHA, true);
    mesh.SetMaterial(&diffuseAlpha);
    EXPECT_TRUE(mesh.IsTransparent());
    // The materials are locals and end with this function, while the mesh lives until TearDown. It
    // has to let go of the last one first.
    mesh.SetMaterial(nullptr);
}

TEST_F(MeshTest, PickingReadBackAndVisibilityCache)
{
    Mesh& mesh = Make(Grid(1));
    D3DXMATRIX world;
    // Moves the quad to z = 5, so a hit point with z = 5 shows that results are in world space.
    // From an origin at z = 10 along +z, that hit lies at a distance of -5.
    D3DXMatrixTranslation(&world, 0, 0, 5);
    D3DXVECTOR3 point;
    // 99 is no face of this mesh, so a value below 2 afterwards proves that the hit wrote it.
    unsigned face = 99;
    // A line through the quad from below, its origin above: the hit behind the origin counts.
    ASSERT_TRUE(mesh.HitTest(point, face, D3DXVECTOR3(0.25f, 0.75f, 10), D3DXVECTOR3(0, 0, 1), world));
    EXPECT_NEAR(5, point.z, 1e-5f);
    EXPECT_NEAR(0.25f, point.x, 1e-5f);
    EXPECT_LT(face, 2u);
    // Parallel to the quad: no hit, outputs untouched.
    point = D3DXVECTOR3(7, 7, 7);
    // This line runs within the quad's plane and crosses its area, yet it is no hit: a line
    // parallel to the plane has no single point where it meets it.
    EXPECT_FALSE(mesh.HitTest(point, face, D3DXVECTOR3(-1, 0.5f, 5), D3DXVECTOR3(1, 0, 0), world));
    EXPECT_EQ(D3DXVECTOR3(7, 7, 7), point);
    // Beside the quad.
    EXPECT_FALSE(mesh.HitTest(point, face, D3DXVECTOR3(3, 3, 0), D3DXVECTOR3(0, 0, 1), world));

    // Positions only, and the raw data cut to the size.
    std::vector<float> positions(4 * 3, -1);
    // The size is in bytes, 12 floats * 4 = 48. The format picks what is copied, here the
    // positions packed without normals or coordinates.
    mesh.GetVertices(positions.data(), unsigned(positions.size() * 4), D3DFVF_XYZ);
    std::vector<std::vector<float>> corners;
    for (int i = 0; i < 4; ++i)
        corners.push_back({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
    // Making the mesh may have renumbered its vertices, so the corners are compared as a sorted
    // set.
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ((std::vector<std::vector<float>>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}), corners);
    std::vector<BYTE> raw(40, 0xAB);
    // Format 0 asks for the vertices as they are stored. 36 bytes end 4 bytes into the second
    // vertex, and the byte after them must keep its 0xAB.
    mesh.GetVertices(raw.data(), 36, 0);
    EXPECT_EQ(0, std::memcmp(raw.data(), mesh.m_pVertexData->data(), 36));
    EXPECT_EQ(0xAB, raw[36]);

    // Before any computing test the cached answer is "visible".
    EXPECT_TRUE(mesh.IsVisible(false));
}

TEST_F(MeshTest, UsageCopiesAndClones)
{
    Mesh& mesh = Make(Grid(2), "Boat01");
    EXPECT_EQ("Boat01_mesh01", mesh.m_pVertexBuffer->GetName());
    EXPECT_EQ(DWORD(D3DUSAGE_WRITEONLY), mesh.m_pVertexBuffer->GetUsage());
    // Direct3D 9 fixes a buffer's usage when it is created. The contents are therefore compared
    // after the change, to see that they come through it.
    mesh.SetBufferUsage(mesh.m_pVertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
    EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), mesh.m_pVertexBuffer->GetUsage());
    EXPECT_EQ(0, std::memcmp(mesh.m_pVertexData->data(), mesh.m_pVertexBuffer->GetData(false), mesh.m_pVertexData->size()));

    // Counted holders: a copy and a clone start at 0 whatever the source holds.
    for (int i = 0; i < 3; ++i)
        mesh.AddRef();
    // The source's count is 3 by now. A copy that took the count over would wait for releases from
    // holders it does not have.
    std::unique_ptr<Mesh> copy(new Mesh(mesh));
    EXPECT_EQ(0, copy->GetRefCount());
    EXPECT_EQ(mesh.m_pVertexBuffer, copy->m_pVertexBuffer) << "a copy shares the buffers";
    EXPECT_EQ(mesh.m_pVertexData, copy->m_pVertexData);
    Mesh* pClone = mesh.Clone();
    // The counted pointer takes the new clone from 0 to 1 and is its owner from here on.
    CountedPtr<Mesh> clone(pClone);
    EXPECT_EQ(1, pClone->GetRefCount());
    EXPECT_NE(mesh.m_pVertexBuffer, pClone->m_pVertexBuffer) << "a clone has its own vertex buffer";
    EXPECT_NE(mesh.m_pVertexData, pClone->m_pVertexData);
    // The index data stays shared: a clone can change its vertices on its own, but its triangles
    // are those of the source.
    EXPECT_EQ(mesh.m_pIndexData, pClone->m_pIndexData);
    EXPECT_EQ("Boat01_mesh01_clone", pClone->m_pVertexBuffer->GetName());
    EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), pClone->m_pVertexBuffer->GetUsage())
        << "the usage set before stays with clones";
    EXPECT_EQ(0, std::memcmp(pClone->m_pVertexData->data(), mesh.m_pVertexData->data(), mesh.m_pVertexData->size()));
    EXPECT_EQ(nullptr, pClone->GetOccluderSet());
    // A clone of a clone is named after its source.
    m_Owners.emplace_back(new GeomObject("Boat02"));
    // The name is put together from the current owner and number when a clone is made, so the
    // second one is "Boat02_mesh03_clone", with a single suffix and nothing left of Boat01.
    pClone->SetOwner(m_Owners.back().get(), 3);
    CountedPtr<Mesh> second(pClone->Clone());
    EXPECT_EQ("Boat02_mesh03_clone", second->m_pVertexBuffer->GetName());
}

TEST_F(MeshTest, TangentFramesFollowTheVertexLayout)
{
    // A quad whose u runs along x and v along y: tangent x, binormal y, whatever the layout.
    struct Layout
    {
        DWORD fvf;
        UINT uvOffset;
        const char* what;
    };
    // The coordinates follow whatever comes before them: 12 + 12 = 24, 12, and 12 + 12 + 4 = 28.
    // The vertex sizes are 32, 20 and 36 bytes, so code that assumed one fixed layout would read
    // the wrong floats.
    const Layout layouts[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 24, "position, normal, coordinates"},
        {D3DFVF_XYZ | D3DFVF_TEX1, 12, "no normal: 20 bytes a vertex"},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28, "a colour before the coordinates"},
    };
    for (const Layout& layout : layouts)
    {
        const UINT stride = D3DXGetFVFVertexSize(layout.fvf);
        std::string bytes(4 * stride, '\0');
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i)
        {
            float* p = reinterpret_cast<float*>(&bytes[i * stride]);
            p[0] = corners[i][0];
            p[1] = corners[i][1];
            // Float 5 is the z of the normal. In the 20 byte layout there is no float 5, and the
            // write would land in the next vertex, or past the end for the last one.
            if (layout.fvf & D3DFVF_NORMAL)
                p[5] = 1;
            // The coordinates are the corner's own x and y, which is what makes the tangent x and
            // the binormal run along y.
            std::memcpy(&bytes[i * stride + layout.uvOffset], corners[i], 8);
        }
        ScenePack::Mesh message;
        message.set_vertexformat(int32_t(layout.fvf));
        message.set_numvertices(4);
        message.set_vertices(bytes);
        const uint16_t indices[] = {0, 2, 1, 0, 3, 2};
        message.set_numindices(6);
        message.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
        Mesh& mesh = Make(message, "Wall01", false);
        ASSERT_TRUE(mesh.EnsureTangentStream()) << layout.what;
        ASSERT_TRUE(mesh.m_pTangentBuffer) << layout.what;
        EXPECT_EQ(DWORD(Mesh::TANGENT_FVF), DWORD(mesh.m_pTangentBuffer->GetFormat())) << layout.what;
        // 0x200 stands for two coordinate sets, and 0x20000 and 0x80000 give the first and second
        // set four floats. That makes 32 bytes a vertex, the size checked below.
        EXPECT_EQ(DWORD(0xA0200), DWORD(Mesh::TANGENT_FVF));
        const UINT count = mesh.GetVertexCount();
        // Building the frames may split vertices along seams, so the count is read afterwards and
        // may exceed 4.
        ASSERT_GE(count, 4u) << layout.what;
        ASSERT_EQ(count * 32, mesh.m_pTangentBuffer->GetSize()) << layout.what;
        // Both streams are read with the same indices. If the list grows, the main vertex buffer
        // and its data have to grow with the tangent buffer.
        EXPECT_EQ(count * stride, mesh.m_pVertexBuffer->GetSize()) << layout.what;
        EXPECT_EQ(mesh.m_pVertexData->size(), mesh.m_pVertexBuffer->GetSize()) << layout.what;
        const TangentStreamElement* pElements =
            reinterpret_cast<const TangentStreamElement*>(mesh.m_pTangentBuffer->GetData(false));
        for (UINT j = 0; j < count; ++j)
        {
            EXPECT_NEAR(1, pElements[j].m_Tangent.x, 1e-4f) << layout.what << " vertex " << j;
            EXPECT_NEAR(0, pElements[j].m_Tangent.z, 1e-4f) << layout.what << " vertex " << j;
            EXPECT_EQ(1.0f, pElements[j].m_Tangent.w) << layout.what;
            // The sign is left open: a binormal along either +y or -y passes.
            EXPECT_NEAR(1, std::abs(pElements[j].m_Binormal.y), 1e-4f) << layout.what << " vertex " << j;
        }
        // The index buffer follows the grown list; all indices within it.
        const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(mesh.m_pIndexBuffer->GetData(false));
        for (UINT i = 0; i < mesh.GetFaceCount() * 3; ++i)
            EXPECT_LT(pIndices[i], count) << layout.what;
        // A second call builds nothing new.
        const CManagedVertexBufferPtr tangents = mesh.m_pTangentBuffer;
        EXPECT_TRUE(mesh.EnsureTangentStream());
        EXPECT_EQ(tangents, mesh.m_pTangentBuffer);
    }
}
