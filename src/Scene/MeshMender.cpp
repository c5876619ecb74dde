/*
 * Computes a tangent and a binormal for the vertices of an indexed triangle list from positions
 * and texture coordinates. BuildTangentSpace first records each triangle's own vectors and lists
 * the triangles around each position. At each position it then groups neighbouring triangles whose
 * vectors agree, gives a group the direction of its sum, and duplicates a vertex that two groups
 * would share. The triangle records carry the changed corners until they are written back to the
 * indices, and a last step fits the vectors to the vertex normals.
 */
#include <Engine/Scene/MeshMender.h>

#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/LogFile.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Normalises when longer than FLT_EPSILON, else leaves the vector as it is.
D3DXVECTOR3 NormalisedIfLong(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result = v;
    NormalizeVector3(&result, v);
    return result;
}

bool IsZero(const D3DXVECTOR3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// The threshold is the cosine of the widest angle allowed: (2, 0, 0) and (1, 1, 0) give 0.707,
// which passes 0.7 and fails 0.8. Two zero vectors agree whatever the threshold, while a zero
// against a non-zero vector gives 0 and passes just when the threshold is 0 or lower.
bool AcceptVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float threshold)
{
    const D3DXVECTOR3 unitA = NormalisedIfLong(a), unitB = NormalisedIfLong(b);
    if (D3DXVec3Dot(&unitA, &unitB) >= threshold)
        return true;
    return IsZero(unitA) && IsZero(unitB);
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 result;
    D3DXVec3Cross(&result, &a, &b);
    return result;
}
}

// Looks at tangents alone, so mirrored texture coordinates that flip just the binormal do not
// split a group here. The binormal pass makes that split with its own threshold.
bool MeshMender::CanSmoothTangentsChecker::Accepts(const TriangleRecord& a, const TriangleRecord& b,
                                                   float threshold) const
{
    return AcceptVectors(a.tangent, b.tangent, threshold);
}

bool MeshMender::CanSmoothBinormalsChecker::Accepts(const TriangleRecord& a, const TriangleRecord& b,
                                                    float threshold) const
{
    return AcceptVectors(a.binormal, b.binormal, threshold);
}

// The key holds the raw float bits with no tolerance: positions that differ in the last bit get
// different keys, and so do 0.0 and -0.0.
MeshMender::TPositionKey MeshMender::KeyOf(const D3DXVECTOR3& position)
{
    TPositionKey key;
    std::memcpy(key.bits, &position, sizeof(key.bits));
    return key;
}

// Changes the arrays in place. New vertices are appended, so input vertices keep their indices,
// and remap gives the input vertex behind each output vertex. The number and order of triangles
// stay the same.
bool MeshMender::BuildTangentSpace(std::vector<VertexRecord>& vertices, std::vector<uint32_t>& indices,
                                   std::vector<uint32_t>& remap)
{
    if (indices.size() % 3 != 0)
    {
        LogPrintf(g_Log, "ERROR: tangent space: %u indices are not whole triangles\n", unsigned(indices.size()));
        return false;
    }
    // The later steps use the indices without a range check, so they are tested here, before
    // anything is changed.
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= vertices.size())
        {
            LogPrintf(g_Log, "ERROR: tangent space: index %u is %u, not below the vertex count %u\n", unsigned(i),
                      indices[i], unsigned(vertices.size()));
            return false;
        }

    // The outputs start from zero whatever the caller left in them.
    for (VertexRecord& vertex : vertices)
    {
        vertex.tangent = D3DXVECTOR3(0, 0, 0);
        vertex.binormal = D3DXVECTOR3(0, 0, 0);
    }
    CollectTriangles(vertices, indices, remap);
    for (size_t p = 0; p < m_Positions.size(); ++p)
    {
        // Tangents go first at each position: a vertex duplicated by the binormal pass then copies
        // a tangent that is already set, and that pass works on the corners the tangent pass has
        // moved.
        SmoothTangents(m_Positions[p], m_PositionTriangles[p], vertices, remap);
        SmoothBinormals(m_Positions[p], m_PositionTriangles[p], vertices, remap);
    }
    // Smoothing moves corners to duplicated vertices in the triangle records alone, so the
    // caller's indices are brought up to date here.
    for (size_t t = 0; t < m_Triangles.size(); ++t)
        for (int c = 0; c < 3; ++c)
            indices[3 * t + c] = m_Triangles[t].corners[c];
    OrthonormaliseFrames(vertices);

    // This can be known only after the splitting, so on this failure the caller's arrays already
    // hold the enlarged result.
    if (vertices.size() > MAX_VERTICES)
    {
        LogPrintf(g_Log, "ERROR: tangent space of %u vertices needs %u vertices, more than 65535\n",
                  unsigned(m_nInputVertexCount), unsigned(vertices.size()));
        return false;
    }
    return true;
}

// Sets remap to the identity, then fills the triangle records and the list of triangles at each
// distinct position. Vertices at the same position share one list even when their normals or
// texture coordinates differ.
void MeshMender::CollectTriangles(const std::vector<VertexRecord>& vertices, const std::vector<uint32_t>& indices,
                                  std::vector<uint32_t>& remap)
{
    m_nInputVertexCount = vertices.size();
    remap.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        remap[i] = static_cast<uint32_t>(i);

    const size_t count = indices.size() / 3;
    m_Triangles.resize(count);
    // The keys are stored by triangle and corner rather than by vertex. They stay right when a
    // corner moves to a duplicate, because a duplicate has the same position.
    m_CornerKeys.resize(count * 3);
    for (size_t t = 0; t < count; ++t)
    {
        TriangleRecord& triangle = m_Triangles[t];
        for (int c = 0; c < 3; ++c)
        {
            triangle.corners[c] = indices[3 * t + c];
            m_CornerKeys[3 * t + c] = KeyOf(vertices[triangle.corners[c]].position);
        }
        triangle.handled = false;
        triangle.group = -1;
        triangle.ownIndex = static_cast<uint32_t>(t);
        ComputeTriangleFrame(vertices, triangle);
    }
    for (size_t t = 0; t < count; ++t)
        for (int c = 0; c < 3; ++c)
        {
            const TPositionKey& key = m_CornerKeys[3 * t + c];
            // The size of m_Positions is the index a new position will get, so the entry must be
            // added to both lists when emplace inserts. For a known key emplace changes nothing
            // and returns the existing index.
            const auto found = m_PositionIndex.emplace(key, m_Positions.size());
            if (found.second)
            {
                m_Positions.push_back(key);
                m_PositionTriangles.emplace_back();
            }
            m_PositionTriangles[found.first->second].push_back(static_cast<uint32_t>(t));
        }
}

// Solves e1 = ds1 * T + dt1 * B and e2 = ds2 * T + dt2 * B for T and B. With e1 = (2, 0, 0) at (1,
// 0) and e2 = (0, 3, 0) at (0, 1) the determinant is 1, T is (2, 0, 0) and B is (0, 3, 0). The
// vectors are not normalised, so longer ones weigh more in a group's sum.
void MeshMender::ComputeTriangleFrame(const std::vector<VertexRecord>& vertices, TriangleRecord& triangle)
{
    const VertexRecord& v0 = vertices[triangle.corners[0]];
    const VertexRecord& v1 = vertices[triangle.corners[1]];
    const VertexRecord& v2 = vertices[triangle.corners[2]];
    const D3DXVECTOR3 e1 = v1.position - v0.position, e2 = v2.position - v0.position;
    const float ds1 = v1.s - v0.s, dt1 = v1.t - v0.t, ds2 = v2.s - v0.s, dt2 = v2.t - v0.t;
    const float determinant = ds1 * dt2 - ds2 * dt1;
    triangle.tangent = D3DXVECTOR3(0, 0, 0);
    triangle.binormal = D3DXVECTOR3(0, 0, 0);
    // Texture coordinates without area give no direction: such a triangle contributes zero
    // vectors, joins its neighbours' groups and takes their vectors.
    if (determinant == 0 || !std::isfinite(determinant))
        return;
    const float r = 1.0f / determinant;
    const D3DXVECTOR3 tangent = (e1 * dt2 - e2 * dt1) * r;
    const D3DXVECTOR3 binormal = (e2 * ds1 - e1 * ds2) * r;
    // A tiny determinant can make r overflow. One infinite or NaN component spoils the sum of its
    // vector, and then both vectors stay zero.
    if (std::isfinite(tangent.x + tangent.y + tangent.z) && std::isfinite(binormal.x + binormal.y + binormal.z))
    {
        triangle.tangent = tangent;
        triangle.binormal = binormal;
    }
}

void MeshMender::SmoothTangents(const TPositionKey& position, const std::vector<uint32_t>& list,
                                std::vector<VertexRecord>& vertices, std::vector<uint32_t>& remap)
{
    Smooth(TPass::Tangents, position, list, vertices, remap);
}

void MeshMender::SmoothBinormals(const TPositionKey& position, const std::vector<uint32_t>& list,
                                 std::vector<VertexRecord>& vertices, std::vector<uint32_t>& remap)
{
    Smooth(TPass::Binormals, position, list, vertices, remap);
}

// Handles one position in one pass: groups the listed triangles, then writes each group's vector
// to its vertices at this position. Both passes share this code and differ in the checker, the
// threshold and the field written.
void MeshMender::Smooth(TPass pass, const TPositionKey& position, const std::vector<uint32_t>& list,
                        std::vector<VertexRecord>& vertices, std::vector<uint32_t>& remap)
{
    static const CanSmoothTangentsChecker s_TangentsChecker;
    static const CanSmoothBinormalsChecker s_BinormalsChecker;
    const bool tangents = pass == TPass::Tangents;
    const CanSmoothChecker& checker =
        tangents ? static_cast<const CanSmoothChecker&>(s_TangentsChecker) : s_BinormalsChecker;
    const float threshold = tangents ? m_fTangentCreaseThreshold : m_fBinormalCreaseThreshold;

    // Group numbers index the groups vector of a single call, so those left by another position or
    // pass must be cleared first.
    for (uint32_t t : list)
    {
        m_Triangles[t].handled = false;
        m_Triangles[t].group = -1;
    }
    std::vector<std::vector<uint32_t>> groups;
    for (uint32_t t : list)
        if (!m_Triangles[t].handled)
            GroupTriangles(t, list, checker, threshold, groups);

    // Holds the vertices taken by earlier groups. If vertex 7 of 100 is used by two groups, the
    // first writes to 7; the second appends vertex 100, moves its corners there and records
    // remap[100] = remap[7].
    std::set<uint32_t> claimed;
    for (const std::vector<uint32_t>& group : groups)
    {
        D3DXVECTOR3 sum(0, 0, 0);
        for (uint32_t t : group)
            sum += tangents ? m_Triangles[t].tangent : m_Triangles[t].binormal;
        const D3DXVECTOR3 vector = NormalisedIfLong(sum);

        // Kept apart from claimed until the group is done. Otherwise the group's second triangle
        // would find their shared vertex claimed and duplicate it needlessly.
        std::set<uint32_t> groupVertices;
        for (uint32_t t : group)
            for (int c = 0; c < 3; ++c)
            {
                uint32_t v = m_Triangles[t].corners[c];
                // Corners elsewhere on the triangle get their vectors when their own position is
                // processed.
                if (!(KeyOf(vertices[v].position) == position))
                    continue;
                if (claimed.count(v) == 0)
                {
                    (tangents ? vertices[v].tangent : vertices[v].binormal) = vector;
                    if (!tangents)
                        vertices[v].w = 1;
                }
                else
                {
                    // The first group that touched the vertex keeps it; this one gets a copy.
                    const uint32_t copy = static_cast<uint32_t>(vertices.size());
                    VertexRecord record = vertices[v];
                    (tangents ? record.tangent : record.binormal) = vector;
                    if (!tangents)
                        record.w = 1;
                    vertices.push_back(record);
                    // Copying the entry, not v itself, keeps remap pointing at an input vertex
                    // even when v is a duplicate.
                    remap.push_back(remap[v]);
                    // The whole group moves to the copy, so its other triangles go on sharing one
                    // vertex. Triangles outside the group keep v.
                    for (uint32_t member : group)
                        for (uint32_t& corner : m_Triangles[member].corners)
                            if (corner == v)
                                corner = copy;
                    v = copy;
                }
                groupVertices.insert(v);
            }
        claimed.insert(groupVertices.begin(), groupVertices.end());
    }
}

// Walks from the first triangle across shared edges and puts each triangle it reaches into a
// group. Triangles it cannot reach are started by later calls from Smooth, which add to the same
// groups.
void MeshMender::GroupTriangles(uint32_t first, const std::vector<uint32_t>& list, const CanSmoothChecker& checker,
                                float threshold, std::vector<std::vector<uint32_t>>& groups)
{
    // The grouping recurses into the first neighbour and then goes on with the second; a
    // stack of those second neighbours keeps deep fans off the call stack.
    const uint32_t NONE = UINT32_MAX;
    std::vector<uint32_t> pending(1, first);
    while (!pending.empty())
    {
        uint32_t current = pending.back();
        pending.pop_back();
        while (current != NONE && !m_Triangles[current].handled)
        {
            TriangleRecord& triangle = m_Triangles[current];
            uint32_t neighbours[2] = {NONE, NONE};
            int found = 0;
            // In a plain fan around a position a triangle has one neighbour on each side, so the
            // search stops at two. With more candidates, the order of the list decides.
            for (size_t i = 0; i < list.size() && found < 2; ++i)
                if (list[i] != current && HasCommonEdge(triangle, m_Triangles[list[i]]))
                    neighbours[found++] = list[i];

            for (uint32_t neighbour : neighbours)
            {
                if (neighbour == NONE)
                    continue;
                const int32_t group = m_Triangles[neighbour].group;
                // A neighbour without a group is passed over; it makes its own comparison when the
                // walk reaches it. The test is against the neighbour, not the group's sum, so a
                // long chain can turn further than the threshold allows between two triangles.
                if (group != -1 && checker.Accepts(triangle, m_Triangles[neighbour], threshold))
                {
                    groups[group].push_back(triangle.ownIndex);
                    triangle.group = group;
                }
            }
            if (triangle.group == -1)
            {
                groups.push_back(std::vector<uint32_t>(1, triangle.ownIndex));
                triangle.group = static_cast<int32_t>(groups.size() - 1);
            }
            // Each round marks one triangle as handled, which ends the walk even where neighbours
            // form a ring.
            triangle.handled = true;
            pending.push_back(neighbours[1]);
            current = neighbours[0];
        }
    }
}

// Compares positions, not vertex indices, so triangles on the two sides of a texture seam still
// count as neighbours. Both directions are tried, so the winding does not matter.
bool MeshMender::HasCommonEdge(const TriangleRecord& a, const TriangleRecord& b) const
{
    const TPositionKey* pA = &m_CornerKeys[3 * a.ownIndex];
    const TPositionKey* pB = &m_CornerKeys[3 * b.ownIndex];
    for (int i = 0; i < 3; ++i)
    {
        const TPositionKey& a0 = pA[i];
        const TPositionKey& a1 = pA[(i + 1) % 3];
        for (int j = 0; j < 3; ++j)
        {
            const TPositionKey& b0 = pB[j];
            const TPositionKey& b1 = pB[(j + 1) % 3];
            if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))
                return true;
        }
    }
    return false;
}

void MeshMender::OrthonormaliseFrames(std::vector<VertexRecord>& vertices)
{
    for (VertexRecord& vertex : vertices)
    {
        const D3DXVECTOR3& n = vertex.normal;
        const D3DXVECTOR3 t = vertex.tangent, b = vertex.binormal;
        // Takes away the part along the normal, which must have unit length for this. With n = (0,
        // 0, 1), t = (0.6, 0, 0.8) leaves (0.6, 0, 0), normalised to (1, 0, 0) below.
        const D3DXVECTOR3 tOrtho = t - D3DXVec3Dot(&t, &n) * n;
        const D3DXVECTOR3 bOrtho = b - D3DXVec3Dot(&b, &n) * n - D3DXVec3Dot(&b, &tOrtho) * tOrtho;
        // A vector too short to normalise keeps what it had before this step.
        if (Length(tOrtho) > FLT_EPSILON)
            vertex.tangent = tOrtho / Length(tOrtho);
        if (Length(bOrtho) > FLT_EPSILON)
            vertex.binormal = bOrtho / Length(bOrtho);

        const float lt = Length(vertex.tangent), lb = Length(vertex.binormal);
        if (lt > 0.001f && lb > 0.001f)
        {
            // Two nearly equal vectors do not span a plane, so the binormal is rebuilt from the
            // normal and the tangent.
            if (D3DXVec3Dot(&vertex.tangent, &vertex.binormal) > 0.999f)
                vertex.binormal = Cross(n, vertex.tangent);
        }
        else if (lt > 0.5f)
            vertex.binormal = Cross(n, vertex.tangent);
        else if (lb > 0.5f)
            vertex.tangent = Cross(vertex.binormal, n);
        else
        {
            // Reached when neither vector is usable, as for a vertex that no triangle refers to.
            // The normal is then the sole source for both.
            const D3DXVECTOR3 axis = n.y > n.x ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
            vertex.tangent = Cross(n, axis);
            vertex.binormal = Cross(n, vertex.tangent);
        }
    }
}
