/*
 * Cuts a triangle mesh against six world-space planes and puts what remains into new vertex and
 * index buffers. Clip turns each triangle into a polygon of TCorner, trims it plane by plane and
 * writes it out as a fan of triangles. LayoutOf works out once per call which vertex bytes are
 * floats and which are colours, and Interpolate uses that to make the points at the cuts. The
 * output vertices stay in the mesh's own space.
 */
#include <Engine/Scene/MeshFrustumClipper.h>

#include <Engine/Scene/Mesh.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Geometry.h>

#include <algorithm>
#include <cstring>
#include <vector>

const char* const CMeshFrustumClipper::BUFFER_NAME = "FrustumClipping";

namespace
{
// The widest flexible vertex: position, normal, point size, two colours, eight four-float sets.
const unsigned MAX_STRIDE = 256;
// A triangle cut by six planes keeps at most nine corners.
const unsigned MAX_CORNERS = 12;

// One polygon corner in two forms: the world position for plane tests and the raw vertex for
// output. A point made at one plane can thus be tested against the next without another transform.
struct TCorner
{
    int32_t nSource;    // the mesh vertex, or -1 for a point made at a cut
    D3DXVECTOR3 world;
    BYTE bytes[MAX_STRIDE];
};

// Which bytes of a vertex are floats to interpolate and which are 8-bit colour channels.
struct TLayout
{
    UINT nStride = 0;
    bool bNormal = false;
    std::vector<std::pair<UINT, UINT>> floats;     // [begin, end)
    std::vector<UINT> colours;                     // offsets of 4-byte colours
};

// The tests follow the fixed field order of a flexible vertex, so they must stay in this order.
// Position, normal, diffuse and one two-float set make stride 36: floats [0, 12), [12, 24), [28,
// 36) and a colour at 24.
TLayout LayoutOf(DWORD fvf, UINT stride)
{
    TLayout layout;
    layout.nStride = stride;
    UINT offset = 12;
    layout.floats.emplace_back(0, 12);
    if (fvf & D3DFVF_NORMAL)
    {
        layout.bNormal = true;
        layout.floats.emplace_back(12, 24);
        offset = 24;
    }
    if (fvf & D3DFVF_PSIZE)
    {
        layout.floats.emplace_back(offset, offset + 4);
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE)
    {
        layout.colours.push_back(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        layout.colours.push_back(offset);
        offset += 4;
    }
    if (offset < stride)
        layout.floats.emplace_back(offset, stride);
    return layout;
}

// Makes the point a fraction t of the way from a to b. The result must be a separate corner,
// because its bytes are overwritten before b is read.
void Interpolate(const TLayout& layout, const TCorner& a, const TCorner& b, float t, TCorner& result)
{
    result.nSource = -1;
    result.world = a.world + (b.world - a.world) * t;
    std::memcpy(result.bytes, a.bytes, layout.nStride);
    for (const auto& range : layout.floats)
        for (UINT offset = range.first; offset + 4 <= range.second; offset += 4)
        {
            float x, y;
            std::memcpy(&x, a.bytes + offset, 4);
            std::memcpy(&y, b.bytes + offset, 4);
            const float value = x + (y - x) * t;
            std::memcpy(result.bytes + offset, &value, 4);
        }
    // Colours are blended per channel, so nothing carries from one into the next. Adding 0.5
    // rounds to nearest: 10 and 13 at t = 0.5 give 11.5, stored as 12.
    for (UINT offset : layout.colours)
        for (UINT c = 0; c < 4; ++c)
        {
            const float x = a.bytes[offset + c], y = b.bytes[offset + c];
            result.bytes[offset + c] = static_cast<BYTE>(x + (y - x) * t + 0.5f);
        }
    // Blending two different unit normals shortens them, hence the new normalisation. Opposite
    // normals may cancel to almost nothing, and that remainder is left alone.
    if (layout.bNormal)
    {
        D3DXVECTOR3 normal;
        std::memcpy(&normal, result.bytes + 12, 12);
        if (D3DXVec3Length(&normal) > 1e-6f)
            D3DXVec3Normalize(&normal, &normal);
        std::memcpy(result.bytes + 12, &normal, 12);
    }
}
}

// Returns false for a format it cannot cut or when the result outgrows the capacity; the buffers
// are then empty and the counts zero.
bool CMeshFrustumClipper::Clip(const Mesh& mesh, const D3DXMATRIX& world, const D3DXPLANE planes[6])
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    m_nVertexCount = m_nFaceCount = 0;
    m_nStride = mesh.GetStride();
    const DWORD fvf = mesh.GetFVF();
    const uint32_t count = mesh.GetVertexCount();
    if (count == 0 || (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || m_nStride < 12 || m_nStride > MAX_STRIDE)
    {
        LogPrintf(g_Log, "Error: %s: a mesh of %u vertices of format 0x%X cannot be cut\n", BUFFER_NAME, count,
                  unsigned(fvf));
        return false;
    }
    // Room for half as many vertices again: 100 source vertices allow 150, unless
    // Mesh::MAX_VERTICES is lower.
    const uint32_t capacity = std::min<uint32_t>(count + count / 2, Mesh::MAX_VERTICES);
    const TLayout layout = LayoutOf(fvf, m_nStride);
    const std::vector<BYTE>& source = *mesh.m_pVertexData;
    const std::vector<uint16_t>& sourceIndices = *mesh.m_pIndexData;

    std::vector<BYTE> vertices;
    std::vector<uint16_t> indices;
    std::vector<int32_t> placed(count, -1);
    // Returns the output index of a corner, or -1 when the capacity is used up. Source vertices
    // are shared between triangles through placed; cut points are added anew each time.
    const auto place = [&](const TCorner& corner) -> int32_t {
        if (corner.nSource >= 0 && placed[corner.nSource] >= 0)
            return placed[corner.nSource];
        const uint32_t index = static_cast<uint32_t>(vertices.size() / m_nStride);
        if (index >= capacity)
            return -1;
        vertices.insert(vertices.end(), corner.bytes, corner.bytes + m_nStride);
        if (corner.nSource >= 0)
            placed[corner.nSource] = static_cast<int32_t>(index);
        return static_cast<int32_t>(index);
    };

    std::vector<TCorner> polygon, next;
    polygon.reserve(MAX_CORNERS);
    next.reserve(MAX_CORNERS);
    const size_t faces = std::min<size_t>(mesh.GetFaceCount(), sourceIndices.size() / 3);
    for (size_t f = 0; f < faces; ++f)
    {
        polygon.clear();
        for (int c = 0; c < 3; ++c)
        {
            const uint16_t index = sourceIndices[3 * f + c];
            // A bad index leaves fewer than three corners, so the plane loop does not run and the
            // triangle is dropped.
            if (index >= count)
                break;
            TCorner corner;
            corner.nSource = index;
            std::memcpy(corner.bytes, &source[size_t(index) * m_nStride], m_nStride);
            D3DXVECTOR3 position;
            std::memcpy(&position, corner.bytes, 12);
            // The fraction found in world space is also applied to the untransformed position,
            // which fits as long as the world matrix is affine.
            D3DXVec3TransformCoord(&corner.world, &position, &world);
            polygon.push_back(corner);
        }
        // Each plane keeps the part of the polygon on its inside.
        for (int p = 0; p < 6 && polygon.size() >= 3; ++p)
        {
            next.clear();
            for (size_t i = 0; i < polygon.size(); ++i)
            {
                const TCorner& a = polygon[i];
                const TCorner& b = polygon[(i + 1) % polygon.size()];
                const float da = PlaneDistance(planes[p], a.world);
                const float db = PlaneDistance(planes[p], b.world);
                if (da >= 0)
                    next.push_back(a);
                // An edge with its ends on different sides gets a point at the crossing. Distances
                // 3 and -1 give t = 3 / 4. Pushing a before the cut keeps the corners in order
                // around the polygon.
                if ((da >= 0) != (db >= 0))
                {
                    TCorner cut;
                    Interpolate(layout, a, b, da / (da - db), cut);
                    next.push_back(cut);
                }
            }
            polygon.swap(next);
        }
        if (polygon.size() < 3)
            continue;
        int32_t corners[MAX_CORNERS];
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            corners[i] = place(polygon[i]);
            if (corners[i] < 0)
            {
                LogPrintf(g_Log, "Error: %s: the cut mesh of %u vertices needs more than %u vertices\n", BUFFER_NAME,
                          count, capacity);
                m_nStride = 0;
                return false;
            }
        }
        // Five corners give the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4), which keep the
        // winding of the source.
        for (size_t i = 1; i + 1 < polygon.size(); ++i)
        {
            indices.push_back(static_cast<uint16_t>(corners[0]));
            indices.push_back(static_cast<uint16_t>(corners[i]));
            indices.push_back(static_cast<uint16_t>(corners[i + 1]));
        }
    }

    m_nVertexCount = static_cast<uint32_t>(vertices.size() / m_nStride);
    m_nFaceCount = static_cast<uint32_t>(indices.size() / 3);
    // The size comes from the capacity, not from what the cut kept; the copy below fills just the
    // first m_nVertexCount vertices.
    m_pVertexBuffer = CVertexBufferManager::Instance().CreateBuffer(capacity * m_nStride, fvf, D3DUSAGE_WRITEONLY,
                                                                    D3DPOOL_MANAGED, false, BUFFER_NAME);
    if (!vertices.empty())
        std::memcpy(m_pVertexBuffer->GetData(true), vertices.data(), vertices.size());
    m_pIndexBuffer = CIndexBufferManager::Instance().CreateBuffer(
        static_cast<UINT>(indices.size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, false, BUFFER_NAME);
    if (!indices.empty())
        std::memcpy(m_pIndexBuffer->GetData(true), indices.data(), indices.size() * 2);
    return true;
}
