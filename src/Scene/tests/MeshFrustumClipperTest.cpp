// The mesh clipper: triangles cut against six planes, with positions, normals and coordinates
// interpolated at the cuts, into buffers of one and a half times the mesh's vertices.
#include <Engine/Scene/MeshFrustumClipper.h>

#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>

#include "PackFixture.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
struct ClipVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

// The fixture's unit quad (0..1 in x and y, uv running with x and 1 - y) as a mesh.
std::unique_ptr<Mesh> QuadMesh(GeomObject& owner)
{
    ScenePackWriter::Pack pack;
    ScenePackWriter::GeomObjectDesc object(ScenePackWriter::ObjectDesc("Quad", "", ScenePackWriter::Identity()));
    object.meshFrames.push_back({0, {PackFixture::Quad("Stone")}});
    object.meshFrames.push_back({40, {PackFixture::Quad("Stone")}});
    pack.AddGeomObject(object, nullptr);
    return std::unique_ptr<Mesh>(new Mesh(pack.Message().geomobject(0).meshframe(0).mesh(0), nullptr, &owner, 0, false));
}

// Planes that keep everything but the one given.
void KeepAllBut(D3DXPLANE planes[6], const D3DXPLANE& cut)
{
    for (int i = 0; i < 6; ++i)
        planes[i] = D3DXPLANE(0, 0, 0, 1);
    planes[2] = cut;
}
}

TEST(MeshFrustumClipper, CutsAtThePlanesAndInterpolatesTheVertices)
{
    GeomObject owner("Quad");
    std::unique_ptr<Mesh> mesh = QuadMesh(owner);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    D3DXPLANE planes[6];
    // Keeps world x >= 10.5: the right half of the quad.
    KeepAllBut(planes, D3DXPLANE(1, 0, 0, -10.5f));
    CMeshFrustumClipper clipper;
    ASSERT_TRUE(clipper.Clip(*mesh, world, planes));
    EXPECT_EQ(std::string("FrustumClipping"), CMeshFrustumClipper::BUFFER_NAME);
    ASSERT_TRUE(clipper.GetVertexBuffer());
    EXPECT_EQ("FrustumClipping", clipper.GetVertexBuffer()->GetName());
    EXPECT_EQ("FrustumClipping", clipper.GetIndexBuffer()->GetName());
    EXPECT_EQ(6u * 32u, clipper.GetVertexBuffer()->GetSize()) << "one and a half times 4 vertices";
    EXPECT_EQ(32u, clipper.GetStride());
    ASSERT_GE(clipper.GetFaceCount(), 2u);
    const ClipVertex* pVertices = reinterpret_cast<const ClipVertex*>(clipper.GetVertexBuffer()->GetData(false));
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(clipper.GetIndexBuffer()->GetData(false));
    float area = 0;
    for (uint32_t f = 0; f < clipper.GetFaceCount(); ++f)
    {
        const ClipVertex& a = pVertices[pIndices[3 * f]];
        const ClipVertex& b = pVertices[pIndices[3 * f + 1]];
        const ClipVertex& c = pVertices[pIndices[3 * f + 2]];
        area += 0.5f * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    EXPECT_NEAR(0.5f, area, 1e-5f);
    for (uint32_t i = 0; i < clipper.GetVertexCount(); ++i)
    {
        const ClipVertex& vertex = pVertices[i];
        EXPECT_GE(vertex.x, 0.5f - 1e-5f) << "in the mesh's own space";
        EXPECT_NEAR(vertex.x, vertex.u, 1e-5f) << "u follows x";
        EXPECT_NEAR(1 - vertex.y, vertex.v, 1e-5f) << "v follows y";
        EXPECT_NEAR(1, vertex.nz, 1e-5f);
    }

    // Wholly outside: nothing; wholly inside: the quad as it is.
    KeepAllBut(planes, D3DXPLANE(1, 0, 0, -20));
    ASSERT_TRUE(clipper.Clip(*mesh, world, planes));
    EXPECT_EQ(0u, clipper.GetFaceCount());
    KeepAllBut(planes, D3DXPLANE(1, 0, 0, 0));
    ASSERT_TRUE(clipper.Clip(*mesh, world, planes));
    EXPECT_EQ(2u, clipper.GetFaceCount());
    EXPECT_EQ(4u, clipper.GetVertexCount());

    // A mesh without vertices cannot be cut.
    GeomObject none("None");
    ScenePack::Mesh empty;
    empty.set_vertexformat(0x112);
    empty.set_numvertices(0);
    empty.set_vertices("");
    Mesh emptyMesh(empty, nullptr, &none, 0, false);
    CLogWatch log;
    EXPECT_FALSE(clipper.Clip(emptyMesh, world, planes));
    EXPECT_TRUE(log.Has("Error: FrustumClipping: a mesh of 0 vertices of format 0x112 cannot be cut\n")) << log.Text();
    EXPECT_EQ(0u, clipper.GetFaceCount());
    EXPECT_FALSE(clipper.GetVertexBuffer());
}
