// Cuts every triangle of a mesh against the six planes of a camera frustum, interpolating
// positions, normals and texture coordinates at the cuts, into a managed vertex buffer of one and
// a half times the mesh's vertex count and a matching index buffer, both named "FrustumClipping".
// The result is in the mesh's own vertex format and space: it draws with the mesh's world
// transform.
#pragma once

#include <Engine/Graphics/BufferManager.h>

#include <d3dx9math.h>

#include <cstdint>

class Mesh;

class CMeshFrustumClipper
{
public:
    static const char* const BUFFER_NAME;

    // Planes in world space (a point is inside when every distance is >= 0), the mesh placed by
    // the world matrix. False (logged) when the mesh cannot be cut: no vertices, a vertex without
    // a float position, or more vertices than the buffer holds (1.5 times the mesh's, at most
    // 65535); the buffers then hold nothing.
    bool Clip(const Mesh& mesh, const D3DXMATRIX& world, const D3DXPLANE planes[6]);

    const CManagedVertexBufferPtr& GetVertexBuffer() const { return m_pVertexBuffer; }
    const CManagedIndexBufferPtr& GetIndexBuffer() const { return m_pIndexBuffer; }
    uint32_t GetVertexCount() const { return m_nVertexCount; }
    uint32_t GetFaceCount() const { return m_nFaceCount; }
    uint32_t GetStride() const { return m_nStride; }

private:
    CManagedVertexBufferPtr m_pVertexBuffer;
    CManagedIndexBufferPtr m_pIndexBuffer;
    uint32_t m_nVertexCount = 0;
    uint32_t m_nFaceCount = 0;
    uint32_t m_nStride = 0;
};
