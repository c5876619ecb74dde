#include "MeshBuilder.h"

#include <stdexcept>

namespace scenegen
{
Mesh& MeshBuilder::Target(const std::string& material, size_t newVertices)
{
    auto it = m_Current.find(material);
    if (it == m_Current.end() || m_Meshes[it->second].vertices.size() + newVertices > MAX_VERTICES)
    {
        Mesh mesh;
        mesh.material = material;
        m_Meshes.push_back(std::move(mesh));
        m_Current[material] = m_Meshes.size() - 1;
        return m_Meshes.back();
    }
    return m_Meshes[it->second];
}

Vertex MeshBuilder::Place(const Vec3& p, const Vec3& n, const Vec2& uv) const
{
    Vertex v;
    v.position = m_Transform.TransformPoint(p);
    v.normal = Normalize(m_Transform.TransformNormal(n));
    v.uv0 = uv;
    return v;
}

void MeshBuilder::Triangle(const std::string& material, const Vec3 p[3], const Vec2 uv[3], const Vec3& outward)
{
    Vec3 n = Cross(p[1] - p[0], p[2] - p[0]);
    if (Length(n) < 1e-9f)
        return;
    int order[3] = {0, 1, 2};
    if (Dot(n, outward) < 0)
    {
        order[1] = 2;
        order[2] = 1;
        n = -n;
    }
    n = Normalize(n);
    Mesh& mesh = Target(material, 3);
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int i = 0; i < 3; ++i)
        mesh.vertices.push_back(Place(p[order[i]], n, uv[order[i]]));
    mesh.indices.insert(mesh.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
}

void MeshBuilder::Quad(const std::string& material, const Vec3 p[4], const Vec2 uv[4], const Vec3& outward)
{
    Vec3 n = Cross(p[1] - p[0], p[2] - p[0]) + Cross(p[2] - p[0], p[3] - p[0]);
    if (Length(n) < 1e-9f)
        return;
    const bool flip = Dot(n, outward) < 0;
    n = Normalize(flip ? -n : n);
    Mesh& mesh = Target(material, 4);
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int i = 0; i < 4; ++i)
        mesh.vertices.push_back(Place(p[i], n, uv[i]));
    if (!flip)
        mesh.indices.insert(mesh.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                                 uint16_t(base + 2), uint16_t(base + 3)});
    else
        mesh.indices.insert(mesh.indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                                 uint16_t(base + 3), uint16_t(base + 2)});
}

void MeshBuilder::QuadMapped(const std::string& material, const Vec3& a, const Vec3& b, const Vec3& c,
                             const Vec3& d, const Vec3& outward, float uScale, float vScale, Vec2 uvOrigin)
{
    // a-b is the bottom edge, d-c the top edge (a below d).
    const float width = Length(b - a), height = Length(d - a);
    const Vec3 p[4] = {a, b, c, d};
    const Vec2 uv[4] = {{uvOrigin.x, uvOrigin.y + height / vScale},
                        {uvOrigin.x + width / uScale, uvOrigin.y + height / vScale},
                        {uvOrigin.x + width / uScale, uvOrigin.y},
                        {uvOrigin.x, uvOrigin.y}};
    Quad(material, p, uv, outward);
}

void MeshBuilder::Box(const std::string& material, const Vec3& lo, const Vec3& hi, float s, int faces)
{
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    if (faces & 1)
        QuadMapped(material, c[3], c[0], c[4], c[7], {-1, 0, 0}, s, s, {lo.y / s, -hi.z / s});
    if (faces & 2)
        QuadMapped(material, c[1], c[2], c[6], c[5], {1, 0, 0}, s, s, {lo.y / s, -hi.z / s});
    if (faces & 4)
        QuadMapped(material, c[0], c[1], c[5], c[4], {0, -1, 0}, s, s, {lo.x / s, -hi.z / s});
    if (faces & 8)
        QuadMapped(material, c[2], c[3], c[7], c[6], {0, 1, 0}, s, s, {lo.x / s, -hi.z / s});
    if (faces & 16)
        QuadMapped(material, c[0], c[1], c[2], c[3], {0, 0, -1}, s, s, {lo.x / s, lo.y / s});
    if (faces & 32)
        QuadMapped(material, c[4], c[5], c[6], c[7], {0, 0, 1}, s, s, {lo.x / s, lo.y / s});
}

void MeshBuilder::Cylinder(const std::string& material, const Vec3& a, const Vec3& b, float ra, float rb,
                           int sides, float vRepeat, bool caps)
{
    const Vec3 axis = Normalize(b - a);
    const Vec3 helper = std::fabs(axis.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
    const Vec3 side1 = Normalize(Cross(axis, helper)), side2 = Cross(axis, side1);
    const float slope = (ra - rb) / std::max(1e-3f, Length(b - a));
    Mesh& mesh = Target(material, size_t(sides + 1) * 2 + (caps ? size_t(sides) * 2 + 2 : 0));
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int i = 0; i <= sides; ++i)
    {
        const float t = 2 * PI * i / sides;
        const Vec3 radial = side1 * std::cos(t) + side2 * std::sin(t);
        const Vec3 n = Normalize(radial + axis * slope);
        mesh.vertices.push_back(Place(a + radial * ra, n, {float(i) / sides, vRepeat}));
        mesh.vertices.push_back(Place(b + radial * rb, n, {float(i) / sides, 0}));
    }
    for (int i = 0; i < sides; ++i)
    {
        const uint16_t v0 = uint16_t(base + i * 2);
        // Outward faces: check the winding once against the radial direction.
        const Vec3 p0 = mesh.vertices[v0].position, p1 = mesh.vertices[v0 + 1].position,
                   p2 = mesh.vertices[v0 + 2].position;
        const bool keep = Dot(Cross(p1 - p0, p2 - p0), mesh.vertices[v0].normal) > 0;
        if (keep)
            mesh.indices.insert(mesh.indices.end(), {v0, uint16_t(v0 + 1), uint16_t(v0 + 2), uint16_t(v0 + 2),
                                                     uint16_t(v0 + 1), uint16_t(v0 + 3)});
        else
            mesh.indices.insert(mesh.indices.end(), {v0, uint16_t(v0 + 2), uint16_t(v0 + 1), uint16_t(v0 + 2),
                                                     uint16_t(v0 + 3), uint16_t(v0 + 1)});
    }
    if (caps)
    {
        for (int end = 0; end < 2; ++end)
        {
            const Vec3 centre = end ? b : a;
            const float r = end ? rb : ra;
            const Vec3 n = end ? axis : -axis;
            const uint16_t c = uint16_t(mesh.vertices.size());
            mesh.vertices.push_back(Place(centre, n, {0.5f, 0.5f}));
            for (int i = 0; i < sides; ++i)
            {
                const float t = 2 * PI * i / sides;
                mesh.vertices.push_back(Place(centre + (side1 * std::cos(t) + side2 * std::sin(t)) * r, n,
                                              {0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t)}));
            }
            for (int i = 0; i < sides; ++i)
            {
                const uint16_t p = uint16_t(c + 1 + i), q = uint16_t(c + 1 + (i + 1) % sides);
                const Vec3 e = Cross(mesh.vertices[p].position - mesh.vertices[c].position,
                                     mesh.vertices[q].position - mesh.vertices[c].position);
                if (Dot(e, mesh.vertices[c].normal) > 0)
                    mesh.indices.insert(mesh.indices.end(), {c, p, q});
                else
                    mesh.indices.insert(mesh.indices.end(), {c, q, p});
            }
        }
    }
}

void MeshBuilder::Indexed(const std::string& material, const std::vector<Vertex>& vertices,
                          const std::vector<uint32_t>& indices)
{
    if (vertices.size() > MAX_VERTICES)
        throw std::runtime_error("indexed piece larger than one mesh for " + material);
    Mesh& mesh = Target(material, vertices.size());
    const size_t base = mesh.vertices.size();
    for (const Vertex& v : vertices)
    {
        Vertex placed = v;
        placed.position = m_Transform.TransformPoint(v.position);
        placed.normal = Normalize(m_Transform.TransformNormal(v.normal));
        mesh.vertices.push_back(placed);
    }
    for (uint32_t index : indices)
        mesh.indices.push_back(uint16_t(base + index));
}

std::vector<Mesh> MeshBuilder::Take()
{
    std::vector<Mesh> meshes;
    for (Mesh& mesh : m_Meshes)
        if (!mesh.indices.empty())
            meshes.push_back(std::move(mesh));
    m_Meshes.clear();
    m_Current.clear();
    return meshes;
}

size_t MeshBuilder::TriangleCount() const
{
    size_t n = 0;
    for (const Mesh& mesh : m_Meshes)
        n += mesh.TriangleCount();
    return n;
}
}
