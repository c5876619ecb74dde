// Small vector and matrix maths of the scene generator, in the engine's conventions: z up,
// left-handed, row vectors, a 4x4 matrix stored _11.._44 with the translation in _41.._43.
#pragma once

#include <cmath>

namespace scenegen
{
const float PI = 3.14159265358979f;

struct Vec2
{
    float x = 0, y = 0;
};

struct Vec3
{
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
};

inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(const Vec3& a)
{
    const float l = Length(a);
    return l > 1e-12f ? a * (1.0f / l) : Vec3(0, 0, 1);
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

struct Mat4
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[row * 4 + col]; }
    float at(int row, int col) const { return m[row * 4 + col]; }
    Vec3 Row(int row) const { return {at(row, 0), at(row, 1), at(row, 2)}; }
    void SetRow(int row, const Vec3& v, float w)
    {
        at(row, 0) = v.x; at(row, 1) = v.y; at(row, 2) = v.z; at(row, 3) = w;
    }

    static Mat4 Translation(const Vec3& t)
    {
        Mat4 r;
        r.SetRow(3, t, 1);
        return r;
    }
    // Rotation about z by angle radians, as D3DXMatrixRotationZ (row vectors).
    static Mat4 RotationZ(float angle)
    {
        Mat4 r;
        const float c = std::cos(angle), s = std::sin(angle);
        r.at(0, 0) = c; r.at(0, 1) = s;
        r.at(1, 0) = -s; r.at(1, 1) = c;
        return r;
    }
    // A placement whose local x, y, z axes are the given world directions, at position p.
    static Mat4 Frame(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& p)
    {
        Mat4 r;
        r.SetRow(0, x, 0); r.SetRow(1, y, 0); r.SetRow(2, z, 0); r.SetRow(3, p, 1);
        return r;
    }
    // The world matrix of a camera at eye looking at target (the inverse of D3DXMatrixLookAtLH).
    static Mat4 CameraAt(const Vec3& eye, const Vec3& target, const Vec3& up = {0, 0, 1})
    {
        const Vec3 forward = Normalize(target - eye);
        const Vec3 right = Normalize(Cross(up, forward));
        const Vec3 camUp = Cross(forward, right);
        return Frame(right, camUp, forward, eye);
    }
    // D3DXMatrixPerspectiveFovLH.
    static Mat4 PerspectiveFovLH(float fovY, float aspect, float zn, float zf)
    {
        Mat4 r;
        const float yScale = 1.0f / std::tan(fovY / 2), xScale = yScale / aspect;
        r.m[0] = xScale; r.m[5] = yScale;
        r.m[10] = zf / (zf - zn); r.m[11] = 1;
        r.m[14] = -zn * zf / (zf - zn); r.m[15] = 0;
        return r;
    }

    Mat4 operator*(const Mat4& o) const
    {
        Mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += at(i, k) * o.at(k, j);
                r.at(i, j) = s;
            }
        return r;
    }
    Vec3 TransformPoint(const Vec3& p) const
    {
        return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    }
    Vec3 TransformNormal(const Vec3& n) const
    {
        return {n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
                n.x * m[2] + n.y * m[6] + n.z * m[10]};
    }
    // Inverse of a rigid placement (rotation rows plus translation).
    Mat4 RigidInverse() const
    {
        Mat4 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.at(i, j) = at(j, i);
        const Vec3 t = Row(3);
        for (int j = 0; j < 3; ++j)
            r.at(3, j) = -(t.x * at(j, 0) + t.y * at(j, 1) + t.z * at(j, 2));
        return r;
    }
};
}

namespace scenegen
{
// A unit quaternion: the rotation of the source assets' bones.
struct Quat
{
    float x = 0, y = 0, z = 0, w = 1;
};

inline Quat operator*(const Quat& a, const Quat& b)   // b first, then a
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat Conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Quat NormalizeRotation(const Quat& q)
{
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return l > 1e-12f ? Quat{q.x / l, q.y / l, q.z / l, q.w / l} : Quat{};
}
inline Vec3 Rotate(const Quat& q, const Vec3& v)
{
    const Quat p = q * Quat{v.x, v.y, v.z, 0} * Conjugate(q);
    return {p.x, p.y, p.z};
}
// Normalised linear blend along the shorter arc: close enough to a slerp for keys 1/30 s apart.
inline Quat Nlerp(const Quat& a, const Quat& b, float t)
{
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float s = d < 0 ? -1.0f : 1.0f;
    return NormalizeRotation({a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                      a.w + (s * b.w - a.w) * t});
}

// A rigid placement: rotate, then translate.
struct RigidTransform
{
    Vec3 translation;
    Quat rotation;

    Vec3 Apply(const Vec3& p) const { return Rotate(rotation, p) + translation; }
    // As a matrix of row vectors: each basis vector's image is a row.
    Mat4 Matrix() const
    {
        Mat4 m;
        m.SetRow(0, Rotate(rotation, {1, 0, 0}), 0);
        m.SetRow(1, Rotate(rotation, {0, 1, 0}), 0);
        m.SetRow(2, Rotate(rotation, {0, 0, 1}), 0);
        m.SetRow(3, translation, 1);
        return m;
    }
};

// a then b.
inline RigidTransform Then(const RigidTransform& a, const RigidTransform& b)
{
    return {b.Apply(a.translation), b.rotation * a.rotation};
}
inline RigidTransform Inverse(const RigidTransform& t)
{
    const Quat r = Conjugate(t.rotation);
    return {-Rotate(r, t.translation), r};
}
inline RigidTransform Blend(const RigidTransform& a, const RigidTransform& b, float t)
{
    return {Lerp(a.translation, b.translation, t), Nlerp(a.rotation, b.rotation, t)};
}
}
