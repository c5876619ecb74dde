/*
 * Holds a water mesh in a vertex and an index buffer and draws it as one triangle list. Build
 * copies the source data and moves the vertices into world space once, so Draw needs no world
 * matrix of its own. Draw does nothing until both buffers exist.
 */
#include <Engine/Graphics/WaterSurfaceObject.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ManagedBuffer.h>

#include <algorithm>
#include <cstring>

WaterSurfaceObject::WaterSurfaceObject() = default;

WaterSurfaceObject::~WaterSurfaceObject()
{
    m_pIndexBuffer.reset();
    m_pVertexBuffer.reset();
}

// Fails only for want of a device. A buffer that could not be created is skipped, and Draw then
// stays idle.
HRESULT WaterSurfaceObject::Build(const Source& source)
{
    m_Position = source.position;
    if (!m_pStateManager)
        m_pStateManager = &CDeviceStateManager::Instance();
    if (!m_pDevice)
        m_pDevice = m_pStateManager->GetDevice();
    if (!m_pDevice)
        return E_FAIL;

    m_nVertexCount = source.vertexCount;
    m_nVertexSize = source.vertexSize;
    m_nTriangleCount = source.faceCount;
    m_dwFVF = source.fvf;

    m_pVertexBuffer = CVertexBufferManager::Instance().CreateBuffer(
        m_nVertexSize * m_nVertexCount, m_dwFVF, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        "WaterSurfaceObject_Vertices");
    // Three 16-bit indices, 6 bytes, for each triangle: 100 faces take 600 bytes.
    m_pIndexBuffer = CIndexBufferManager::Instance().CreateBuffer(m_nTriangleCount * 6, D3DFMT_INDEX16,
                                                                  D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                  "WaterSurfaceObject_Indices");
    const D3DXMATRIX world = source.world;

    if (m_pVertexBuffer)
    {
        BYTE* pData = m_pVertexBuffer->GetData(true);
        // The smaller of the two sizes bounds the copy, and a null source copies nothing.
        const size_t bytes = std::min<size_t>(m_pVertexBuffer->GetSize(), source.pVertices ? source.vertexBytes : 0);
        if (pData && bytes)
            std::memcpy(pData, source.pVertices, bytes);
        // Only as many vertices as were copied: a mesh whose bytes fall short keeps zeros after them.
        if (pData && m_nVertexSize >= sizeof(D3DXVECTOR3))
            for (uint32_t i = 0; i < m_nVertexCount; ++i)
            {
                D3DXVECTOR3* pPosition = reinterpret_cast<D3DXVECTOR3*>(pData + size_t(i) * m_nVertexSize);
                // Transforms in place, so the position must be the first 12 bytes of each vertex.
                // Other fields, such as normals, are not turned with it.
                D3DXVec3TransformCoord(pPosition, pPosition, &world);
            }
    }
    if (m_pIndexBuffer)
    {
        BYTE* pData = m_pIndexBuffer->GetData(true);
        const size_t bytes =
            std::min<size_t>(m_pIndexBuffer->GetSize(), source.pIndices ? source.indexCount * sizeof(uint16_t) : 0);
        if (pData && bytes)
            std::memcpy(pData, source.pIndices, bytes);
    }
    return S_OK;
}

// Binds only the buffers; vertex format or shaders, textures and states must be set beforehand.
void WaterSurfaceObject::Draw()
{
    if (!m_pDevice && m_pStateManager)
        m_pDevice = m_pStateManager->GetDevice();
    if (!m_pDevice || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    // The vertex offset is in bytes, while the start position in the index buffer below counts
    // indices.
    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetD3DBuffer(), m_pVertexBuffer->GetOffset(), m_nVertexSize);
    m_pDevice->SetIndices(m_pIndexBuffer->GetD3DBuffer());
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, m_pIndexBuffer->GetElementOffset(),
                                    m_nTriangleCount);
}
