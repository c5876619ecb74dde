// The drawable surface of a body of water: the first mesh of the water's scene object copied
// into pooled buffers with its positions already in world space. The water code builds it once
// it knows its water object and draws it with its own effect, transforms and states: the surface
// sets no state itself and offers the mesh's FVF for the caller's SetFVF.
#pragma once

#include <Engine/Graphics/BufferManager.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>

class CDeviceStateManager;

class WaterSurfaceObject
{
public:
    // What a build reads of the water's scene object and its first mesh. The graphics library
    // sits below the scene, so the scene object is read through this record (Build fills it).
    struct Source
    {
        D3DXVECTOR3 position = D3DXVECTOR3(0, 0, 0);
        D3DXMATRIX world;
        const BYTE* pVertices = nullptr;
        size_t vertexBytes = 0;
        uint32_t vertexCount = 0;
        uint32_t vertexSize = 0;
        const uint16_t* pIndices = nullptr;
        size_t indexCount = 0;
        uint32_t faceCount = 0;
        DWORD fvf = 0;
    };

    WaterSurfaceObject();
    ~WaterSurfaceObject();
    WaterSurfaceObject(const WaterSurfaceObject&) = delete;
    WaterSurfaceObject& operator=(const WaterSurfaceObject&) = delete;

    // From a scene GeomObject (any type with the scene object's GetPosition, GetWorldMatrix
    // and GetMesh): its world position and its first mesh. S_OK, or E_FAIL without a device
    // (the position is taken all the same).
    template <class TGeomObject>
    HRESULT Build(TGeomObject* pObject)
    {
        Source source;
        const D3DXVECTOR3* pPosition = pObject->GetPosition();
        if (pPosition)
            source.position = *pPosition;
        source.world = pObject->GetWorldMatrix();
        if (const auto* pMesh = pObject->GetMesh(0))
        {
            source.vertexCount = static_cast<uint16_t>(pMesh->m_nVertexCount);
            source.vertexSize = pMesh->m_nStride;
            source.faceCount = pMesh->m_nFaceCount;
            source.fvf = pMesh->m_dwFVF;
            if (pMesh->m_pVertexData)
            {
                source.pVertices = pMesh->m_pVertexData->data();
                source.vertexBytes = pMesh->m_pVertexData->size();
            }
            if (pMesh->m_pIndexData)
            {
                source.pIndices = pMesh->m_pIndexData->data();
                source.indexCount = pMesh->m_pIndexData->size();
            }
        }
        return Build(source);
    }
    HRESULT Build(const Source& source);

    // One indexed draw of the surface; nothing without a device or buffers.
    void Draw();

    DWORD GetFVF() const { return m_dwFVF; }
    D3DXVECTOR3 GetPosition() const { return m_Position; }
    const CManagedVertexBufferPtr& GetVertexBuffer() const { return m_pVertexBuffer; }
    const CManagedIndexBufferPtr& GetIndexBuffer() const { return m_pIndexBuffer; }
    uint32_t GetVertexSize() const { return m_nVertexSize; }
    uint32_t GetVertexCount() const { return m_nVertexCount; }
    uint32_t GetTriangleCount() const { return m_nTriangleCount; }

private:
    // Fields in declaration order.
    CDeviceStateManager* m_pStateManager = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CManagedVertexBufferPtr m_pVertexBuffer;
    CManagedIndexBufferPtr m_pIndexBuffer;
    uint32_t m_nVertexSize = 0;
    uint32_t m_nVertexCount = 0;
    uint32_t m_nTriangleCount = 0;
    DWORD m_dwFVF = 0;
    // Unset until the first build.
    D3DXVECTOR3 m_Position;
};
