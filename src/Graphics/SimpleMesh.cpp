/*
 * Collects vertices and indices in system memory and draws them as one indexed primitive batch.
 * AddVertex and Clear touch only the two arrays; Draw grows the dynamic buffers through Reserve,
 * copies the arrays in, uploads them and then sets the device state. The arrays survive a draw, so
 * the same geometry is drawn again until Clear.
 */
#include <Engine/Graphics/SimpleMesh.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include <cstring>

namespace
{
// The integer part of count x 1.2, exactly (a floating-point product of 10 and 1.2 may fall
// just below 12).
unsigned WithSlack(unsigned count)
{
    // The product is formed in 64 bits so that count * 6 cannot overflow; 11 gives 66 / 5 = 13.
    return static_cast<unsigned>(uint64_t(count) * 6 / 5);
}
}

SimpleMesh::SimpleMesh(DWORD fvf, unsigned vertexSize, D3DPRIMITIVETYPE primitiveType,
                       unsigned indicesPerPrimitive)
    : m_FVF(fvf), m_nVertexSize(vertexSize), m_PrimitiveType(primitiveType),
      m_nIndicesPerPrimitive(indicesPerPrimitive)
{
}

void SimpleMesh::AddVertex(const void* pVertex)
{
    // Taken before the bytes are appended, so the count is still the new vertex's own zero-based
    // index.
    m_Indices.push_back(GetVertexCount());
    const unsigned char* bytes = static_cast<const unsigned char*>(pVertex);
    m_Vertices.insert(m_Vertices.end(), bytes, bytes + m_nVertexSize);
}

void SimpleMesh::Clear()
{
    m_Vertices.clear();
    m_Indices.clear();
}

void SimpleMesh::Reserve(unsigned vertices, unsigned indices)
{
    if (m_nVertexCapacity < vertices)
    {
        // Capacity never shrinks: a request for 100 makes room for 120, and later requests up to
        // 120 keep the same buffer.
        m_nVertexCapacity = WithSlack(vertices);
        m_pVertexBuffer = CVertexBufferManager::Instance().CreateBuffer(
            m_nVertexCapacity * m_nVertexSize, m_FVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
            "SimpleMesh");
    }
    if (m_nIndexCapacity < indices)
    {
        m_nIndexCapacity = WithSlack(indices);
        m_pIndexBuffer = CIndexBufferManager::Instance().CreateBuffer(
            m_nIndexCapacity * sizeof(uint32_t), D3DFMT_INDEX32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
            D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
}

void SimpleMesh::Draw()
{
    if (m_Vertices.empty() || m_Indices.empty())
        return;
    if (!m_pCache)
    {
        m_pCache = &CDeviceStateManager::Instance();
        m_pDevice = m_pCache->GetDevice();
    }
    Reserve(GetVertexCount(), GetIndexCount());
    if (void* vertices = m_pVertexBuffer->GetData(true))
        std::memcpy(vertices, m_Vertices.data(), m_Vertices.size());
    if (void* indices = m_pIndexBuffer->GetData(true))
        std::memcpy(indices, m_Indices.data(), m_Indices.size() * sizeof(uint32_t));
    if (!m_pDevice)
        m_pDevice = m_pCache->GetDevice();
    if (!m_pDevice)
        return;
    m_pVertexBuffer->Upload();
    m_pIndexBuffer->Upload();
    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetD3DBuffer(), m_pVertexBuffer->GetOffset(), m_nVertexSize);
    m_pDevice->SetIndices(m_pIndexBuffer->GetD3DBuffer());
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(m_FVF);
    // The start index is counted in indices, hence the division by the four bytes of a 32-bit
    // index.
    m_pDevice->DrawIndexedPrimitive(m_PrimitiveType, 0, 0, GetVertexCount(), m_pIndexBuffer->GetOffset() / 4,
                                    GetPrimitiveCount());
}
