/*
 * Answers intersection, direction and visibility questions without keeping state between calls.
 * The triangle-box test rescales the triangle to a unit cube round the origin, then goes from
 * cheap outcode rejections to edge crossings and finally to the cube's diagonals. Directions are
 * blended through yaw and pitch in radians. The visible bounds of a box come from clipping its
 * faces in clip space before the division by w.
 */
#include <Engine/Utils/Geometry.h>

#include <Engine/Utils/Angles.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
const float PARALLEL_EPSILON = 1e-5f;
// Tolerance of the triangle-cube test's diagonal and point-in-triangle steps.
const float TRIANGLE_EPSILON = 1e-4f;

// Six bits, one per cube face the point lies beyond.
long FaceCode(const D3DXVECTOR3& p)
{
    // The comparisons are strict, so a point exactly on a face gets no bit and counts as inside.
    // For example, (0.7, 0, -0.6) gives 0x01 | 0x20 = 0x21.
    long code = 0;
    if (p.x > 0.5f)
        code |= 0x01;
    if (p.x < -0.5f)
        code |= 0x02;
    if (p.y > 0.5f)
        code |= 0x04;
    if (p.y < -0.5f)
        code |= 0x08;
    if (p.z > 0.5f)
        code |= 0x10;
    if (p.z < -0.5f)
        code |= 0x20;
    return code;
}

// Twelve bits, one per edge plane of the cube the point lies beyond.
long EdgeCode(const D3DXVECTOR3& p)
{
    // These planes catch triangles that pass a cube edge without lying beyond a single face: (0.9,
    // 0.3, 0) and (0.3, 0.9, 0) share no face bit, but both have x + y = 1.2 and so share 0x001.
    long code = 0;
    if (p.x + p.y > 1.0f)
        code |= 0x001;
    if (p.x - p.y > 1.0f)
        code |= 0x002;
    if (-p.x + p.y > 1.0f)
        code |= 0x004;
    if (-p.x - p.y > 1.0f)
        code |= 0x008;
    if (p.x + p.z > 1.0f)
        code |= 0x010;
    if (p.x - p.z > 1.0f)
        code |= 0x020;
    if (-p.x + p.z > 1.0f)
        code |= 0x040;
    if (-p.x - p.z > 1.0f)
        code |= 0x080;
    if (p.y + p.z > 1.0f)
        code |= 0x100;
    if (p.y - p.z > 1.0f)
        code |= 0x200;
    if (-p.y + p.z > 1.0f)
        code |= 0x400;
    if (-p.y - p.z > 1.0f)
        code |= 0x800;
    return code;
}

// Eight bits, one per corner plane of the cube the point lies beyond.
long CornerCode(const D3DXVECTOR3& p)
{
    // The corner planes catch what faces and edges miss: (1.6, 0, 0), (0, 1.6, 0) and (0, 0, 1.6)
    // share no face or edge bit, but each sums to 1.6 and sets 0x01.
    long code = 0;
    if (p.x + p.y + p.z > 1.5f)
        code |= 0x01;
    if (p.x + p.y - p.z > 1.5f)
        code |= 0x02;
    if (p.x - p.y + p.z > 1.5f)
        code |= 0x04;
    if (p.x - p.y - p.z > 1.5f)
        code |= 0x08;
    if (-p.x + p.y + p.z > 1.5f)
        code |= 0x10;
    if (-p.x + p.y - p.z > 1.5f)
        code |= 0x20;
    if (-p.x - p.y + p.z > 1.5f)
        code |= 0x40;
    if (-p.x - p.y - p.z > 1.5f)
        code |= 0x80;
    return code;
}

// Whether the point of the edge a-b at the fraction lies on the cube, ignoring
// the face whose plane it was taken on (mask has that face's bit cleared).
bool EdgePointOnCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float fraction, long mask)
{
    const D3DXVECTOR3 point = a + (b - a) * fraction;
    // Rounding can put the point slightly beyond the plane it was computed on, so that face must
    // not count against it.
    return (FaceCode(point) & mask) == 0;
}

// Whether the edge a-b passes through the cube; only the faces that one of its
// ends lies beyond are tried.
bool EdgeCrossesCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, long codes)
{
    // The caller passes only edges whose ends share no bit. A set face bit therefore belongs to
    // one end alone, the ends lie on different sides of that plane, and the divisor cannot be
    // zero. With a.x = 0 and b.x = 2 the fraction is 0.25.
    if ((codes & 0x01) && EdgePointOnCube(a, b, (0.5f - a.x) / (b.x - a.x), 0x3e))
        return true;
    if ((codes & 0x02) && EdgePointOnCube(a, b, (-0.5f - a.x) / (b.x - a.x), 0x3d))
        return true;
    if ((codes & 0x04) && EdgePointOnCube(a, b, (0.5f - a.y) / (b.y - a.y), 0x3b))
        return true;
    if ((codes & 0x08) && EdgePointOnCube(a, b, (-0.5f - a.y) / (b.y - a.y), 0x37))
        return true;
    if ((codes & 0x10) && EdgePointOnCube(a, b, (0.5f - a.z) / (b.z - a.z), 0x2f))
        return true;
    if ((codes & 0x20) && EdgePointOnCube(a, b, (-0.5f - a.z) / (b.z - a.z), 0x1f))
        return true;
    return false;
}

// Per axis two bits: the component is below +epsilon, and it is above -epsilon.
long SignCode(const D3DXVECTOR3& v)
{
    // A component within the tolerance sets both of its bits and so agrees with either sign: (0.5,
    // 0, -1) gives 32 + (2 + 16) + 1 = 51.
    long code = 0;
    if (v.x < TRIANGLE_EPSILON)
        code |= 4;
    if (v.x > -TRIANGLE_EPSILON)
        code |= 32;
    if (v.y < TRIANGLE_EPSILON)
        code |= 2;
    if (v.y > -TRIANGLE_EPSILON)
        code |= 16;
    if (v.z < TRIANGLE_EPSILON)
        code |= 1;
    if (v.z > -TRIANGLE_EPSILON)
        code |= 8;
    return code;
}

// The point must already lie in the triangle's plane, as a diagonal's hit point does; the distance
// from the plane is not tested separately.
bool PointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& r)
{
    // The bounding box is widened by the tolerance: for a triangle that lies in
    // an axis plane (a floor, a wall) the diagonal's hit point is in that plane
    // only up to rounding, and an exact test would reject it.
    const float e = TRIANGLE_EPSILON;
    if (point.x > std::max({p.x, q.x, r.x}) + e || point.y > std::max({p.y, q.y, r.y}) + e ||
        point.z > std::max({p.z, q.z, r.z}) + e)
        return false;
    if (point.x < std::min({p.x, q.x, r.x}) - e || point.y < std::min({p.y, q.y, r.y}) - e ||
        point.z < std::min({p.z, q.z, r.z}) - e)
        return false;

    // The cross product of each edge with the vector from its start to the
    // point: inside, all three point along the triangle's normal, so they agree
    // in sign on every axis. (Agreement on one axis is not enough: for a
    // triangle in an axis plane two components are zero in all three products.)
    D3DXVECTOR3 cross;
    D3DXVECTOR3 edge = q - p;
    D3DXVECTOR3 toPoint = point - p;
    const long codePQ = SignCode(*D3DXVec3Cross(&cross, &edge, &toPoint));
    edge = r - q;
    toPoint = point - q;
    const long codeQR = SignCode(*D3DXVec3Cross(&cross, &edge, &toPoint));
    edge = p - r;
    toPoint = point - r;
    const long codeRP = SignCode(*D3DXVec3Cross(&cross, &edge, &toPoint));
    // Either winding is accepted, because what counts is that the three signs agree, not which
    // sign it is.
    const long agreement = codePQ & codeQR & codeRP;
    return (agreement & (4 | 32)) != 0 && (agreement & (2 | 16)) != 0 && (agreement & (1 | 8)) != 0;
}
}

// Narrows tMin and tMax to the stretch of the ray inside this slab as well as the earlier ones, so
// the same pair has to be carried through all axes.
bool RayIntersectsSlab(float origin, float direction, float minimum, float maximum, float& tMin, float& tMax)
{
    // A ray parallel to the slab is inside it along its whole length or not at all, so the range
    // stays as it is and no division by almost zero takes place.
    if (std::fabs(direction) < PARALLEL_EPSILON)
        return origin >= minimum && origin <= maximum;
    if ((origin < minimum && direction < 0) || (origin > maximum && direction > 0))
        return false;
    float t1 = (minimum - origin) / direction;
    float t2 = (maximum - origin) / direction;
    // A negative direction meets the maximum first: origin 5, direction -1 and a slab from 1 to 3
    // give t1 = 4 and t2 = 2.
    if (t1 > t2)
        std::swap(t1, t2);
    tMin = std::max(tMin, t1);
    tMax = std::min(tMax, t2);
    // A negative tMax puts the overlap behind the origin. A negative tMin alone is no miss, since
    // the ray may start inside.
    return !(tMin > tMax || tMax < 0);
}

bool RayIntersectsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& minimum,
                      const D3DXVECTOR3& maximum)
{
    // The range starts as the whole line, so the first slab that is not parallel sets both ends.
    float tMin = -3.4028235e38f;
    float tMax = 3.4028235e38f;
    return RayIntersectsSlab(origin.x, direction.x, minimum.x, maximum.x, tMin, tMax) &&
           RayIntersectsSlab(origin.y, direction.y, minimum.y, maximum.y, tMin, tMax) &&
           RayIntersectsSlab(origin.z, direction.z, minimum.z, maximum.z, tMin, tMax);
}

void DirectionToYawPitch(const D3DXVECTOR3& direction, float* pYaw, float* pPitch)
{
    if (pYaw != nullptr)
    {
        // asin reaches only from -PI/2 to PI/2, so directions with negative x are mirrored. (-0.6,
        // -0.8, 0) gives asin -0.927 and a yaw of PI + 0.927 = 4.069; yaw thus runs up to 3 PI / 2
        // instead of wrapping at PI.
        float yaw = std::asin(direction.y / std::sqrt(direction.x * direction.x + direction.y * direction.y));
        // A direction along the z axis divides 0 by 0; its yaw is arbitrary and is set to 0.
        if (std::isnan(yaw))
            yaw = 0;
        else if (direction.x < 0)
            yaw = PI - yaw;
        *pYaw = yaw;
    }
    if (pPitch != nullptr)
    {
        // The pitch reads z alone and so needs a unit vector, while the yaw divides by its own
        // length. A positive z gives a negative pitch, as YawPitchToDirection expects.
        const float pitch = -std::asin(direction.z);
        *pPitch = std::isnan(pitch) ? 0.0f : pitch;
    }
}

D3DXVECTOR3* YawPitchToDirection(D3DXVECTOR3* pOut, float yaw, float pitch)
{
    D3DXMATRIX pitchRotation;
    D3DXMATRIX yawRotation;
    D3DXMATRIX rotation;
    D3DXMatrixRotationY(&pitchRotation, pitch);
    D3DXMatrixRotationZ(&yawRotation, yaw);
    // Vectors are rows here, so the left matrix acts first: pitch, then yaw. The result is (cos
    // pitch * cos yaw, cos pitch * sin yaw, -sin pitch), which reverses DirectionToYawPitch.
    D3DXMatrixMultiply(&rotation, &pitchRotation, &yawRotation);
    const D3DXVECTOR3 forward(1, 0, 0);
    return D3DXVec3TransformCoord(pOut, &forward, &rotation);
}

float LerpAngle(float from, float to, float fraction)
{
    float difference = to - from;
    // Goes the short way round, provided the angles are at most TWO_PI apart. From 3.0 to -3.0 the
    // difference -6.0 becomes +0.283, so halfway is 3.14 and not 0. The result is not wrapped back
    // into a fixed range.
    if (std::fabs(difference) > PI)
        difference = (difference < 0 ? 1.0f : -1.0f) * (TWO_PI - std::fabs(difference));
    return from + difference * fraction;
}

D3DXVECTOR3* InterpolateDirection(D3DXVECTOR3* pOut, const D3DXVECTOR3& a, const D3DXVECTOR3& b, float fraction)
{
    // NormalizeVector3 writes nothing for a vector of almost no length, so the copies make sure
    // that the units hold a value.
    D3DXVECTOR3 unitA = a;
    D3DXVECTOR3 unitB = b;
    NormalizeVector3(&unitA, a);
    NormalizeVector3(&unitB, b);
    float yawA, pitchA, yawB, pitchB;
    DirectionToYawPitch(unitA, &yawA, &pitchA);
    DirectionToYawPitch(unitB, &yawB, &pitchB);
    return YawPitchToDirection(pOut, LerpAngle(yawA, yawB, fraction), LerpAngle(pitchA, pitchB, fraction));
}

bool SphereIntersectsBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, float radius,
                         const D3DXVECTOR3& centre)
{
    // Sums the squared overshoot per axis, which is the squared distance to the nearest point of
    // the box and 0 for a centre inside. For a box from 0 to 1 and the centre (4, 5, 0.5) it is 9
    // + 16 = 25, so a radius of 5 just touches and counts.
    float distanceSquared = 0;
    const float centres[3] = {centre.x, centre.y, centre.z};
    const float minimums[3] = {minimum.x, minimum.y, minimum.z};
    const float maximums[3] = {maximum.x, maximum.y, maximum.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (centres[axis] < minimums[axis])
            distanceSquared += (centres[axis] - minimums[axis]) * (centres[axis] - minimums[axis]);
        else if (centres[axis] > maximums[axis])
            distanceSquared += (centres[axis] - maximums[axis]) * (centres[axis] - maximums[axis]);
    }
    return distanceSquared <= radius * radius;
}

bool SphereIntersectsOrientedBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, float radius,
                                 const D3DXMATRIX& boxToWorld, const D3DXVECTOR3& centre)
{
    D3DXMATRIX worldToBox;
    // A matrix without an inverse leaves the question open, and the answer is then the cautious
    // one, an intersection.
    if (D3DXMatrixInverse(&worldToBox, nullptr, &boxToWorld) == nullptr)
        return true;
    D3DXVECTOR3 boxCentre;
    D3DXVec3TransformCoord(&boxCentre, &centre, &worldToBox);
    // The radius is carried into box space by transforming a second point on the sphere. It is
    // measured along world z alone, so it is exact for a uniform scale: a scale of 2 turns a
    // radius of 4 into 2.
    const D3DXVECTOR3 rim = centre + D3DXVECTOR3(0, 0, radius);
    D3DXVECTOR3 boxRim;
    D3DXVec3TransformCoord(&boxRim, &rim, &worldToBox);
    const D3DXVECTOR3 spoke = boxRim - boxCentre;
    return SphereIntersectsBox(minimum, maximum, D3DXVec3Length(&spoke), boxCentre);
}

void ExtractFrustumPlanes(D3DXPLANE pPlanes[6], const D3DXMATRIX& matrix)
{
    // With row vectors each clip coordinate is the dot product of the point with one column, so -w
    // <= x becomes (c0 + c3) dot point >= 0. All six planes face inwards in this way.
    const auto column = [&matrix](int k) {
        return D3DXPLANE(matrix.m[0][k], matrix.m[1][k], matrix.m[2][k], matrix.m[3][k]);
    };
    const D3DXPLANE c0 = column(0);
    const D3DXPLANE c1 = column(1);
    const D3DXPLANE c2 = column(2);
    const D3DXPLANE c3 = column(3);
    const auto sum = [](const D3DXPLANE& a, const D3DXPLANE& b) {
        return D3DXPLANE(a.a + b.a, a.b + b.b, a.c + b.c, a.d + b.d);
    };
    const auto difference = [](const D3DXPLANE& a, const D3DXPLANE& b) {
        return D3DXPLANE(a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d);
    };
    // The planes are not normalized: PlaneDistance on them gives the right sign, but a distance
    // scaled by the length of the plane's normal.
    pPlanes[0] = sum(c0, c3);        // left
    pPlanes[1] = difference(c3, c0); // right
    pPlanes[2] = difference(c3, c1); // top
    pPlanes[3] = sum(c3, c1);        // bottom
    pPlanes[4] = c2;                 // near: Direct3D's depth runs from 0
    pPlanes[5] = difference(c3, c2); // far
}

float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

namespace
{
// The signed distance of a clip-space point to one side of the view volume: x >= -w, x <= w,
// y >= -w, y <= w, z >= 0 (Direct3D's near plane), z <= w.
float ClipDistance(const D3DXVECTOR4& point, int side)
{
    // Each distance is linear in the point, which lets the clipper find a crossing from the
    // distances of the two ends.
    switch (side)
    {
    case 0: return point.w + point.x;
    case 1: return point.w - point.x;
    case 2: return point.w + point.y;
    case 3: return point.w - point.y;
    case 4: return point.z;
    default: return point.w - point.z;
    }
}
}

bool GetVisibleBoxBounds(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, const D3DXMATRIX& toClip,
                         float bounds[4])
{
    // The corners stay undivided until after clipping, because a point behind the eye has a
    // negative w and would be projected to the mirrored side. When nothing is visible, bounds is
    // left untouched.
    D3DXVECTOR4 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of the index choose the maximum on x, y and z, and FACES relies on this
        // numbering: corner 5 is (maximum, minimum, maximum).
        const D3DXVECTOR3 corner(i & 1 ? maximum.x : minimum.x, i & 2 ? maximum.y : minimum.y,
                                 i & 4 ? maximum.z : minimum.z);
        D3DXVec3Transform(&corners[i], &corner, &toClip);
    }
    // The six faces by their corners, each in order round the face.
    static const int FACES[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    // The bounds start inside out, so the first visible point sets all four.
    float left = 1, bottom = 1, right = -1, top = -1;
    bool any = false;
    for (const auto& face : FACES)
    {
        // Sutherland-Hodgman against each side in turn: a convex polygon stays convex.
        std::vector<D3DXVECTOR4> polygon = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        for (int side = 0; side < 6 && !polygon.empty(); ++side)
        {
            std::vector<D3DXVECTOR4> kept;
            for (size_t i = 0; i < polygon.size(); ++i)
            {
                const D3DXVECTOR4& a = polygon[i];
                const D3DXVECTOR4& b = polygon[(i + 1) % polygon.size()];
                const float da = ClipDistance(a, side), db = ClipDistance(b, side);
                if (da >= 0)
                    kept.push_back(a);
                // Exactly one end is inside here, so da - db cannot be zero. With da = 3 and db =
                // -1 the crossing lies 3/4 of the way from a to b.
                if ((da >= 0) != (db >= 0))
                    kept.push_back(a + (b - a) * (da / (da - db)));
            }
            polygon.swap(kept);
        }
        for (const D3DXVECTOR4& point : polygon)
        {
            // Clipped at the near plane, w > 0 wherever z >= 0 and z <= w, but for the eye itself.
            if (!(point.w > 0))
                continue;
            // Clamping takes off the rounding that could push a clipped point just past the screen
            // edge.
            const float x = std::min(1.0f, std::max(-1.0f, point.x / point.w));
            const float y = std::min(1.0f, std::max(-1.0f, point.y / point.w));
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
            any = true;
        }
    }
    if (!any)
        return false;
    bounds[0] = left;
    bounds[1] = bottom;
    bounds[2] = right;
    bounds[3] = top;
    return true;
}

TFvfSizes* DecodeFvfSizes(TFvfSizes* pSizes, DWORD fvf)
{
    // Offsets are bytes from the start of the vertex: the position takes 12, a normal 12 more and
    // each colour 4. Position, normal, diffuse and one texture set put the diffuse colour at 24
    // and the texture coordinates at 28.
    pSizes->bHasNormal = 0;
    pSizes->uNormalOffset = 12;
    pSizes->bHasDiffuse = 0;
    pSizes->uDiffuseOffset = 12;
    pSizes->uTexCoordOffset = 12;
    if (fvf & D3DFVF_NORMAL)
    {
        pSizes->bHasNormal = 1;
        pSizes->uDiffuseOffset = 24;
        pSizes->uTexCoordOffset = 24;
    }
    pSizes->uTexCoordSetCount = static_cast<BYTE>((fvf >> 8) & 0xF);
    // The colour flags are read only when the format has texture coordinates.
    if (pSizes->uTexCoordSetCount == 0)
        return pSizes;
    if (fvf & D3DFVF_DIFFUSE)
    {
        pSizes->bHasDiffuse = 1;
        pSizes->uTexCoordOffset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
        pSizes->uTexCoordOffset += 4;
    return pSizes;
}

D3DXVECTOR3* NormalizeVector3(D3DXVECTOR3* pOut, const D3DXVECTOR3& in)
{
    const float length = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
    // Below this length pOut is not written, so the caller must have given it a value. Passing the
    // input itself as pOut works.
    if (length > 1.1920929e-7f)
        *pOut = in / length;
    return pOut;
}

void NormalizeVector3Fast(D3DXVECTOR3& vector)
{
    const float lengthSquared = vector.x * vector.x + vector.y * vector.y + vector.z * vector.z;
    uint32_t bits;
    std::memcpy(&bits, &lengthSquared, sizeof(bits));
    // Shifting the float's bits halves its exponent and the subtraction negates it, which gives a
    // first guess at 1 / sqrt. The Newton step below refines it, leaving a length close to 1 but
    // not exact. A zero vector stays zero, as the factor is finite.
    bits = 0x5f3759df - (bits >> 1);
    float reciprocal;
    std::memcpy(&reciprocal, &bits, sizeof(reciprocal));
    reciprocal *= 1.5f - 0.5f * lengthSquared * reciprocal * reciprocal;
    vector *= reciprocal;
}

int TriangleIntersectsUnitCube(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& r)
{
    // The result is 0 for a touching triangle and 1 for a miss, so it must be compared and not
    // used as a truth value.
    const int INSIDE = 0;
    const int OUTSIDE = 1;

    long codeP = FaceCode(p);
    if (codeP == 0)
        return INSIDE;
    long codeQ = FaceCode(q);
    if (codeQ == 0)
        return INSIDE;
    long codeR = FaceCode(r);
    if (codeR == 0)
        return INSIDE;
    // A bit common to all three corners puts the whole triangle beyond one plane.
    if (codeP & codeQ & codeR)
        return OUTSIDE;

    // Edge bits move to 8-19 and corner bits to 24-31, clear of the face bits, so one AND tests
    // every plane so far.
    codeP |= EdgeCode(p) << 8;
    codeQ |= EdgeCode(q) << 8;
    codeR |= EdgeCode(r) << 8;
    if (codeP & codeQ & codeR)
        return OUTSIDE;

    codeP |= CornerCode(p) << 24;
    codeQ |= CornerCode(q) << 24;
    codeR |= CornerCode(r) << 24;
    if (codeP & codeQ & codeR)
        return OUTSIDE;

    // An edge whose ends share a bit lies wholly beyond that plane and cannot reach the cube.
    if ((codeP & codeQ) == 0 && EdgeCrossesCube(p, q, codeP | codeQ))
        return INSIDE;
    if ((codeP & codeR) == 0 && EdgeCrossesCube(p, r, codeP | codeR))
        return INSIDE;
    if ((codeQ & codeR) == 0 && EdgeCrossesCube(q, r, codeQ | codeR))
        return INSIDE;

    // No edge touches the cube: try where the four cube diagonals meet the
    // triangle's plane.
    const D3DXVECTOR3 pq = p - q;
    const D3DXVECTOR3 pr = p - r;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &pq, &pr);
    const float d = D3DXVec3Dot(&normal, &p);
    const D3DXVECTOR3 diagonals[4] = {D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, -1), D3DXVECTOR3(1, -1, 1),
                                      D3DXVECTOR3(1, -1, -1)};
    for (const D3DXVECTOR3& diagonal : diagonals)
    {
        const float denominator = D3DXVec3Dot(&normal, &diagonal);
        // This diagonal runs almost parallel to the triangle's plane and has no usable meeting
        // point.
        if (std::fabs(denominator) <= TRIANGLE_EPSILON)
            continue;
        const D3DXVECTOR3 hit = diagonal * (d / denominator);
        // All components of a point on a diagonal have the same size, so checking x covers y and
        // z. A triangle in the plane z = 0.25 meets the first diagonal at (0.25, 0.25, 0.25).
        if (std::fabs(hit.x) <= 0.5f && PointInTriangle(hit, p, q, r))
            return INSIDE;
    }
    return OUTSIDE;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, const D3DXVECTOR3& p,
                           const D3DXVECTOR3& q, const D3DXVECTOR3& r)
{
    const D3DXVECTOR3 centre = (minimum + maximum) * 0.5f;
    const D3DXVECTOR3 extent = maximum - minimum;
    // Moving and scaling keep straight lines straight, so the unit cube's answer holds for the
    // box. The box needs a size above zero on every axis, as the extent divides: with x from 2 to
    // 6, x = 5 becomes (5 - 4) / 4 = 0.25.
    const auto toUnitCube = [&](const D3DXVECTOR3& v) {
        return D3DXVECTOR3((v.x - centre.x) / extent.x, (v.y - centre.y) / extent.y, (v.z - centre.z) / extent.z);
    };
    return TriangleIntersectsUnitCube(toUnitCube(p), toUnitCube(q), toUnitCube(r)) == 0;
}

bool IsNearZero(float value)
{
    // NaN fails the comparison and so does not count as near zero.
    return std::fabs(value) < 1e-5f;
}
