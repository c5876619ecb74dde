// The water's drawable surface: the first mesh in world space in pooled buffers, one indexed draw.
#include <Engine/Graphics/WaterSurfaceObject.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ManagedBuffer.h>

#include "FakeDevice.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Position, normal, one coordinate pair: 32 bytes.
struct Vertex
{
    // The member order has to follow the FVF below, since Direct3D fixes the order as position,
    // normal, texture coordinates.
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
const DWORD FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// A unit square in the xy plane with its normal along +z. The v coordinate runs against y (v = 1 -
// y), so position and texture values cannot be mistaken for each other.
const Vertex QUAD[4] = {{0, 0, 0, 0, 0, 1, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 0, 0, 1, 1, 0},
                        {0, 1, 0, 0, 0, 1, 0, 0}};
// Two triangles that share the diagonal from vertex 0 to vertex 2.
const uint16_t INDICES[6] = {0, 1, 2, 0, 2, 3};

// The source points at the constant arrays above, so it can be returned by value. The translation
// goes in twice, as position and as world matrix; the first test checks the two through different
// getters.
WaterSurfaceObject::Source QuadSource(float x, float y, float z)
{
    WaterSurfaceObject::Source source;
    source.position = D3DXVECTOR3(x, y, z);
    D3DXMatrixTranslation(&source.world, x, y, z);
    source.pVertices = reinterpret_cast<const BYTE*>(QUAD);
    source.vertexBytes = sizeof(QUAD);
    source.vertexCount = 4;
    source.vertexSize = sizeof(Vertex);
    source.pIndices = INDICES;
    source.indexCount = 6;
    source.faceCount = 2;
    source.fvf = FVF;
    return source;
}

// Puts a recording device between the surface and the real test device, so tests can check both
// the buffers' content and the calls made while drawing.
class WaterSurfaceObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        // The state manager is given the fake, not the test device, so whatever is drawn through
        // it gets recorded.
        m_pFake.reset(new CFakeDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
    }
    void TearDown() override
    {
        // The device's references to the drawn buffers would keep them past the next reset.
        CTestDevice::Get()->SetStreamSource(0, nullptr, 0, 0);
        CTestDevice::Get()->SetIndices(nullptr);
        // The surface draws from the process-wide managers: their shared buffers go with them.
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        // The manager goes while the fake it was initialised with is still alive; m_pFake is
        // destroyed after TearDown.
        CDeviceStateManager::DeleteInstance();
    }
    std::unique_ptr<CFakeDevice> m_pFake;
};
}    // namespace

TEST_F(WaterSurfaceObjectTest, BuildsTheMeshInWorldSpaceAndDrawsItOnce)
{
    WaterSurfaceObject surface;
    ASSERT_EQ(S_OK, surface.Build(QuadSource(10, 0, 5)));
    EXPECT_EQ(FVF, surface.GetFVF());
    EXPECT_EQ(D3DXVECTOR3(10, 0, 5), surface.GetPosition());
    ASSERT_TRUE(surface.GetVertexBuffer() && surface.GetIndexBuffer());
    EXPECT_EQ(4 * sizeof(Vertex), surface.GetVertexBuffer()->GetSize());
    // Six 16-bit indices.
    EXPECT_EQ(12u, surface.GetIndexBuffer()->GetSize());
    EXPECT_EQ("WaterSurfaceObject_Vertices", surface.GetVertexBuffer()->GetName());
    EXPECT_EQ("WaterSurfaceObject_Indices", surface.GetIndexBuffer()->GetName());
    EXPECT_EQ(DWORD(D3DUSAGE_WRITEONLY), surface.GetVertexBuffer()->GetUsage());
    EXPECT_EQ(D3DPOOL_DEFAULT, surface.GetVertexBuffer()->GetPool());
    // Positions moved by the translation, the rest of each vertex as it was.
    const Vertex* pVertices = reinterpret_cast<const Vertex*>(surface.GetVertexBuffer()->GetData(false));
    // Vertex 2, for example, goes from (1, 1, 0) to (11, 1, 5). The normal must not pick up the
    // translation, so nz stays 1.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(QUAD[i].x + 10, pVertices[i].x);
        EXPECT_FLOAT_EQ(QUAD[i].y, pVertices[i].y);
        EXPECT_FLOAT_EQ(QUAD[i].z + 5, pVertices[i].z);
        EXPECT_EQ(QUAD[i].u, pVertices[i].u);
        EXPECT_EQ(QUAD[i].nz, pVertices[i].nz);
    }
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(surface.GetIndexBuffer()->GetData(false));
    EXPECT_EQ(3, pIndices[5]);

    // Drops what Build recorded, so the counts below belong to Draw alone.
    m_pFake->ClearCalls();
    surface.Draw();
    const std::vector<std::string> draws = m_pFake->CallsOf("DrawIndexedPrimitive");
    ASSERT_EQ(1u, draws.size());
    char expected[80];
    // The 4 is D3DPT_TRIANGLELIST; then come base vertex 0, lowest index 0, 4 vertices, the start
    // index and 2 triangles. The start index is asked of the buffer because a pooled buffer need
    // not begin at the start of its shared one.
    std::snprintf(expected, sizeof(expected), "DrawIndexedPrimitive(4, 0, 0, 4, %u, 2)",
                  surface.GetIndexBuffer()->GetElementOffset());
    EXPECT_EQ(expected, draws[0]);
    EXPECT_EQ(1u, m_pFake->Count("SetStreamSource"));
    EXPECT_EQ(1u, m_pFake->Count("SetIndices"));
    // Vertex format and render states are left to whoever calls Draw, so the surface must not set
    // them itself.
    EXPECT_EQ(0u, m_pFake->Count("SetFVF"));
    EXPECT_EQ(0u, m_pFake->Count("SetRenderState"));
}

TEST_F(WaterSurfaceObjectTest, ASecondBuildReplacesBothBuffers)
{
    WaterSurfaceObject surface;
    ASSERT_EQ(S_OK, surface.Build(QuadSource(0, 0, 0)));
    // Weak pointers, so the test does not keep the first buffers alive; they expire only if the
    // second Build lets go of the last reference.
    const std::weak_ptr<CManagedVertexBuffer> firstVertices = surface.GetVertexBuffer();
    const std::weak_ptr<CManagedIndexBuffer> firstIndices = surface.GetIndexBuffer();
    ASSERT_EQ(S_OK, surface.Build(QuadSource(0, 0, 3)));
    EXPECT_TRUE(firstVertices.expired());
    EXPECT_TRUE(firstIndices.expired());
    // Vertex 2 has z = 0 in the quad, so 3 can come only from the second source's translation.
    EXPECT_FLOAT_EQ(3, reinterpret_cast<const Vertex*>(surface.GetVertexBuffer()->GetData(false))[2].z);
}

TEST_F(WaterSurfaceObjectTest, WithoutADeviceTheBuildFailsButTakesThePosition)
{
    // SetUp has already initialised the manager, so it is deleted again to take the device away
    // before Build runs.
    CDeviceStateManager::DeleteInstance();
    WaterSurfaceObject surface;
    EXPECT_EQ(E_FAIL, surface.Build(QuadSource(1, 2, 3)));
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), surface.GetPosition());
    EXPECT_FALSE(surface.GetVertexBuffer());
    surface.Draw();    // no device, no buffers: nothing happens
    // The fake outlives the deleted manager, so its record can still be read.
    EXPECT_EQ(0u, m_pFake->Count("DrawIndexedPrimitive"));
}

TEST_F(WaterSurfaceObjectTest, VertexBytesShortOfTheCountAreNotReadPast)
{
    WaterSurfaceObject::Source source = QuadSource(0, 0, 0);
    // 64 bytes for a vertex count that still says 4. Build has to succeed with the two vertices
    // that exist and must not run on into the rest of QUAD.
    source.vertexBytes = 2 * sizeof(Vertex);
    WaterSurfaceObject surface;
    ASSERT_EQ(S_OK, surface.Build(source));
    const Vertex* pVertices = reinterpret_cast<const Vertex*>(surface.GetVertexBuffer()->GetData(false));
    EXPECT_EQ(1.0f, pVertices[1].x);
    // QUAD[2].u is 1, so a 0 here shows that the third vertex was not copied and reads as zero.
    EXPECT_EQ(0.0f, pVertices[2].u);
}
