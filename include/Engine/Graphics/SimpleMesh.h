// One list of queued debug primitives of one kind (world lines, screen lines, triangles): vertices
// of a fixed format with running 32-bit indices, drawn with one indexed call from pooled buffers
// that grow with 20 per cent slack and are never shrunk.
#pragma once

#include <Engine/Graphics/BufferManager.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <vector>

class CDeviceStateManager;

class SimpleMesh
{
public:
    SimpleMesh(DWORD fvf, unsigned vertexSize, D3DPRIMITIVETYPE primitiveType, unsigned indicesPerPrimitive);

    // Appends one vertex of the mesh's format; its index is the next number.
    void AddVertex(const void* pVertex);
    // Empties the vertex and index arrays; the buffers stay.
    void Clear();
    void Reserve(unsigned vertices, unsigned indices);
    void Draw();

    unsigned GetVertexCount() const { return static_cast<unsigned>(m_Vertices.size() / m_nVertexSize); }
    unsigned GetIndexCount() const { return static_cast<unsigned>(m_Indices.size()); }
    unsigned GetPrimitiveCount() const { return GetIndexCount() / m_nIndicesPerPrimitive; }
    unsigned GetVertexCapacity() const { return m_nVertexCapacity; }
    unsigned GetIndexCapacity() const { return m_nIndexCapacity; }
    const std::vector<uint32_t>& GetIndices() const { return m_Indices; }
    // The vertex at an index, as bytes of the mesh's format.
    const void* GetVertex(unsigned index) const { return &m_Vertices[size_t(index) * m_nVertexSize]; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }

private:
    DWORD m_FVF;
    unsigned m_nVertexSize;
    D3DPRIMITIVETYPE m_PrimitiveType;
    unsigned m_nIndicesPerPrimitive;
    std::vector<unsigned char> m_Vertices;
    std::vector<uint32_t> m_Indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateManager* m_pCache = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    unsigned m_nVertexCapacity = 0;
    unsigned m_nIndexCapacity = 0;
};
