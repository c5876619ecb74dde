// Builds the meshes of one object from faces, one mesh per material, split before a mesh passes
// 65535 vertices. Faces are turned so that they face the side their outward hint names: front
// faces are clockwise on screen, the side Direct3D's default culling keeps.
#pragma once

#include "SceneModel.h"

#include <map>

namespace scenegen
{
class MeshBuilder
{
public:
    // Everything added from now on is placed by this matrix (positions and normals).
    void SetTransform(const Mat4& transform) { m_Transform = transform; }
    const Mat4& Transform() const { return m_Transform; }

    void Triangle(const std::string& material, const Vec3 p[3], const Vec2 uv[3], const Vec3& outward);
    void Quad(const std::string& material, const Vec3 p[4], const Vec2 uv[4], const Vec3& outward);
    // A quad with texture coordinates from the world: u along the first edge, v down the second,
    // both in texture repeats per unit of `scale` (so neighbouring faces join without seams).
    void QuadMapped(const std::string& material, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                    const Vec3& outward, float uScale, float vScale, Vec2 uvOrigin = {});
    // An axis-aligned box from lo to hi (in the current transform); faces: bit 0 -x, 1 +x, 2 -y,
    // 3 +y, 4 -z (bottom), 5 +z (top).
    void Box(const std::string& material, const Vec3& lo, const Vec3& hi, float texelScale, int faces = 0x3F);
    // A tapering round piece from a to b (masts, posts, barrels); smooth normals around it.
    void Cylinder(const std::string& material, const Vec3& a, const Vec3& b, float ra, float rb, int sides,
                  float vRepeat = 1, bool caps = false);
    // Raw indexed triangles with their own normals (terrain, hulls, sails); winding as given.
    void Indexed(const std::string& material, const std::vector<Vertex>& vertices,
                 const std::vector<uint32_t>& indices);

    std::vector<Mesh> Take();
    size_t TriangleCount() const;

private:
    Mesh& Target(const std::string& material, size_t newVertices);
    Vertex Place(const Vec3& p, const Vec3& n, const Vec2& uv) const;

    Mat4 m_Transform;
    std::vector<Mesh> m_Meshes;
    std::map<std::string, size_t> m_Current;   // material -> mesh being filled
};
}
