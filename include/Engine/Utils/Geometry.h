// Small geometric tests and conversions shared by culling, picking, lights,
// paths, units and the fog controller. Row vectors and matrices as in D3DX
// (translation in the last row), angles in radians, 32-bit floats throughout.
#pragma once

#include <d3dx9math.h>

// The vertex layout of a flexible vertex format: byte offsets inside a vertex.
struct TFvfSizes
{
    BYTE bHasNormal;
    BYTE uNormalOffset;
    BYTE bHasDiffuse;
    BYTE uDiffuseOffset;
    BYTE uTexCoordSetCount;
    BYTE uTexCoordOffset;
};

// One axis of the slab test: narrows [tMin, tMax] to where the ray lies between
// the two faces; false when the ray misses them.
bool RayIntersectsSlab(float origin, float direction, float minimum, float maximum, float& tMin, float& tMax);
// Whether the ray from origin along direction meets the box; a ray that starts
// inside hits, a box wholly behind the origin is missed.
bool RayIntersectsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& minimum,
                      const D3DXVECTOR3& maximum);

// Yaw: heading in the x-y plane from +x toward +y, in (-pi/2, 3pi/2]; pitch:
// -asin(z), positive when looking down. Undefined angles become 0; a null
// output is not computed.
void DirectionToYawPitch(const D3DXVECTOR3& direction, float* pYaw, float* pPitch);
// (cos pitch cos yaw, cos pitch sin yaw, -sin pitch): the inverse of
// DirectionToYawPitch for normalised directions.
D3DXVECTOR3* YawPitchToDirection(D3DXVECTOR3* pOut, float yaw, float pitch);
// Interpolates the shorter way round; the result is not wrapped.
float LerpAngle(float from, float to, float fraction);
// Interpolates yaw and pitch of the two directions.
D3DXVECTOR3* InterpolateDirection(D3DXVECTOR3* pOut, const D3DXVECTOR3& a, const D3DXVECTOR3& b, float fraction);

bool SphereIntersectsBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, float radius,
                         const D3DXVECTOR3& centre);
// The box is given in box space, the sphere in world space; exact for
// box-to-world matrices with uniform scale. A matrix that cannot be inverted
// gives true: the sphere is not ruled out.
bool SphereIntersectsOrientedBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, float radius,
                                 const D3DXMATRIX& boxToWorld, const D3DXVECTOR3& centre);

// The six planes left, right, top, bottom, near, far of a (view-)projection
// matrix, not normalised; a point is inside when every signed distance is >= 0.
void ExtractFrustumPlanes(D3DXPLANE pPlanes[6], const D3DXMATRIX& matrix);
float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// The screen rectangle of what the matrix shows of the box: the box's faces clipped to the view
// volume, in normalised device coordinates (x to the right, y up, -1 to 1), as left, bottom,
// right, top. False, and nothing written, when no part of the box is in view. A box reaching
// behind the eye is cut at the near plane first, so its bounds are right however near it comes.
bool GetVisibleBoxBounds(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, const D3DXMATRIX& toClip,
                         float bounds[4]);

// The position is taken as 12 bytes at offset 0; the diffuse colour is only
// reported for formats with texture coordinates.
TFvfSizes* DecodeFvfSizes(TFvfSizes* pSizes, DWORD fvf);

// Leaves the output unchanged when the input is not longer than FLT_EPSILON.
D3DXVECTOR3* NormalizeVector3(D3DXVECTOR3* pOut, const D3DXVECTOR3& in);
// An approximate reciprocal square root refined by one Newton step.
void NormalizeVector3Fast(D3DXVECTOR3& vector);

// The Graphics Gems III triangle-cube test against the cube -0.5 to 0.5 on
// every axis: 0 when the triangle touches the cube, 1 when it does not.
int TriangleIntersectsUnitCube(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& r);
bool TriangleIntersectsBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, const D3DXVECTOR3& p,
                           const D3DXVECTOR3& q, const D3DXVECTOR3& r);

// True when |value| < 1e-5.
bool IsNearZero(float value);
