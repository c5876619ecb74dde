/*
 * Turns an object's world matrix and a set of lens values into the view and projection matrices
 * that Direct3D draws with. The lens setters store their value and rebuild the projection at once,
 * while the view follows the world matrix only when UpdateView runs, so code that reads
 * m_ViewMatrix relies on an earlier call to it. SetupView makes a camera the current one: it
 * refreshes the view, passes both matrices to the device state cache and publishes the frustum
 * planes. The current camera is a plain pointer without ownership, which the destructor clears
 * together with the other global camera pointers.
 */
#include <Engine/Scene/Camera.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Scene/PackConversion.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
Camera* s_pCurrentCamera = nullptr;
// SetupView copies the planes here by value, so they outlive the camera they came from. They are
// all zero until its first call.
D3DXPLANE s_CurrentFrustumPlanes[6];

const float DEFAULT_FIELD_OF_VIEW = HALF_PI;
const float DEFAULT_NEAR_PLANE = 10.0f;
const float DEFAULT_FAR_PLANE = 10000.0f;
const float DEFAULT_ASPECT_RATIO = 1.3333334f;

bool IsFiniteMatrix(const D3DXMATRIX& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(static_cast<const float*>(m)[i]))
            return false;
    return true;
}

// A decoded value that the matrix could not give keeps the default; the message names it.
float Usable(float value, bool usable, float fallback, const std::string& camera, const char* what)
{
    if (usable)
        return value;
    LogPrintf(g_Log, "Warning: camera %s: its projection matrix gives no usable %s; %f is used\n", camera.c_str(),
              what, fallback);
    return fallback;
}
}

Camera::Camera(const std::string& name) : Object(name)
{
    SetDefaults();
    UpdateProjection();
    UpdateView();
}

// The lens values are solved back from the elements of the projection matrix, and the projection
// is then rebuilt from them. Whatever these values cannot express, such as an off-centre offset,
// is not carried over.
Camera::Camera(const ScenePack::Camera& message) : Object(message.object())
{
    SetDefaults();
    // A matrix without values decodes from zeros.
    D3DXMATRIX p(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ToMatrix(message.projectionmatrix(), p);

    const float aspect = p._22 / p._11;
    m_fAspectRatio = Usable(aspect, std::isfinite(aspect) && aspect > 0, DEFAULT_ASPECT_RATIO, m_Name, "aspect ratio");
    // D3DX writes 1 to _44 of an orthographic matrix and 0 to that of a perspective one.
    m_bOrthographic = p._44 > 0;
    float nearPlane, farPlane;
    if (m_bOrthographic)
    {
        const float width = 2 / p._11, height = 2 / p._22;
        m_fOrthographicWidth = Usable(width, std::isfinite(width) && width != 0, 1.0f, m_Name, "width");
        m_fOrthographicHeight = Usable(height, std::isfinite(height) && height != 0, 1.0f, m_Name, "height");
        // Here _33 is 1 / (far - near) and _43 is -near / (far - near). Planes 10 and 110 give
        // 0.01 and -0.1, which decode to 0.1 / 0.01 = 10 and 100 + 10 = 110.
        nearPlane = -p._43 / p._33;
        farPlane = 1 / p._33 + nearPlane;
    }
    else
    {
        // Here _33 is far / (far - near) and _43 is -near * _33. Planes 10 and 1000 give about
        // 1.0101 and -10.101, so far is -10.101 / -0.0101 = 1000 and near is (1 - 0.99) * 1000 =
        // 10. Far comes first because near is computed from it.
        farPlane = p._43 / (1 - p._33);
        nearPlane = (1 - 1 / p._33) * farPlane;
    }
    // The planes are judged as a pair, so a decoded plane is never combined with the default of
    // the other.
    const bool planesUsable = std::isfinite(nearPlane) && std::isfinite(farPlane) && nearPlane != farPlane;
    m_fNearPlane = Usable(nearPlane, planesUsable, DEFAULT_NEAR_PLANE, m_Name, "near plane");
    m_fFarPlane = Usable(farPlane, planesUsable, DEFAULT_FAR_PLANE, m_Name, "far plane");
    // _22 is the cotangent of half the angle: a value of 1 gives 2 * atan(1), or 90 degrees. A
    // zero _22 ends up at about pi, which the upper bound rejects.
    const float fieldOfView = 2 * std::atan(1 / p._22);
    // An orthographic camera keeps the angle only for whoever switches it to perspective.
    m_fFieldOfView = Usable(fieldOfView, std::isfinite(fieldOfView) && fieldOfView > 0 && fieldOfView < 3.1415926f,
                            DEFAULT_FIELD_OF_VIEW, m_Name, "field of view");
    UpdateProjection();
    UpdateView();
}

// The matrices are copied and not rebuilt, so a source that still holds an older projection after
// unusable lens values passes on that same projection.
Camera::Camera(const Camera& source, const std::string& name) : Object(source, name)
{
    std::copy(std::begin(source.m_FrustumPlanes), std::end(source.m_FrustumPlanes), m_FrustumPlanes);
    m_bReflectionMode = source.m_bReflectionMode;
    m_bOrthographic = source.m_bOrthographic;
    m_MirrorFlip = source.m_MirrorFlip;
    m_ReflectionMatrix = source.m_ReflectionMatrix;
    m_ProjectionMatrix = source.m_ProjectionMatrix;
    m_ViewMatrix = source.m_ViewMatrix;
    m_UpVector = source.m_UpVector;
    m_RightVector = source.m_RightVector;
    m_fFieldOfView = source.m_fFieldOfView;
    m_fNearPlane = source.m_fNearPlane;
    m_fFarPlane = source.m_fFarPlane;
    m_fAspectRatio = source.m_fAspectRatio;
    m_bSwizzleYZ = source.m_bSwizzleYZ;
    m_bCursorCaptured = source.m_bCursorCaptured;
    m_nCapturedCursorX = source.m_nCapturedCursorX;
    m_nCapturedCursorY = source.m_nCapturedCursorY;
    m_fOrthographicWidth = source.m_fOrthographicWidth;
    m_fOrthographicHeight = source.m_fOrthographicHeight;
    m_Direction = source.m_Direction;
}

Camera* Camera::Clone(const Camera& source, const std::string& name) { return new Camera(source, name); }

Camera::~Camera()
{
    // Nothing may keep pointing at a destroyed camera.
    ForgetCurrentCamera(this);
    ForgetShaderCamera(this);
    if (Object::GetCurrentBillboardCamera() == this)
        Object::SetCurrentCamera(nullptr);
    // The map classes hold the interface pointer, whose address can differ from that of the Camera
    // object, so the comparison is made on the interface type.
    if (EnvironmentMap::s_pCamera == static_cast<IMapCamera*>(this))
        EnvironmentMap::s_pCamera = nullptr;
    if (ProjectionMap::s_pCamera == static_cast<IMapCamera*>(this))
        ProjectionMap::s_pCamera = nullptr;
}

// Must run before the first UpdateProjection and UpdateView: both keep the old matrix when they
// cannot build a new one, and the identities set here are what then remains.
void Camera::SetDefaults()
{
    for (D3DXPLANE& plane : m_FrustumPlanes)
        plane = D3DXPLANE(0, 0, 0, 0);
    m_bReflectionMode = false;
    m_bOrthographic = false;
    // Negates y in view space. A reflection reverses the winding of triangles, and this second
    // flip turns it back, at the price of an upside-down image.
    D3DXMatrixScaling(&m_MirrorFlip, 1, -1, 1);
    SetReflectionPlane(D3DXPLANE(0, 0, 1, 0));
    D3DXMatrixIdentity(&m_ProjectionMatrix);
    D3DXMatrixIdentity(&m_ViewMatrix);
    m_UpVector = D3DXVECTOR3(0, 0, 0);
    m_RightVector = D3DXVECTOR3(0, 0, 0);
    m_Direction = D3DXVECTOR3(0, 0, 0);
    m_fFieldOfView = DEFAULT_FIELD_OF_VIEW;
    m_fNearPlane = DEFAULT_NEAR_PLANE;
    m_fFarPlane = DEFAULT_FAR_PLANE;
    m_fAspectRatio = DEFAULT_ASPECT_RATIO;
    m_bSwizzleYZ = false;
    m_fOrthographicWidth = 1;
    m_fOrthographicHeight = 1;
}

const D3DXVECTOR3* Camera::GetPosition()
{
    if (!m_bSwizzleYZ)
        return Object::GetPosition();
    // Shared by every swizzling camera: the next call overwrites it.
    static D3DXVECTOR3 s_Swizzled;
    // Exchanges y and z: a world translation of (1, 2, 3) is returned as (1, 3, 2). SetPosition
    // makes the same exchange on the way in.
    s_Swizzled = D3DXVECTOR3(m_WorldMatrix._41, m_WorldMatrix._43, m_WorldMatrix._42);
    return &s_Swizzled;
}

void Camera::SetupView(IDirect3DDevice9*)
{
    s_pCurrentCamera = this;
    SetShaderCamera(this);
    // Has to come before the transforms are set and the planes extracted, since both use
    // m_ViewMatrix.
    UpdateView();
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Both reach the device and mark view and projection as changed for the clip plane.
    cache.SetTransform(D3DTS_VIEW, m_ViewMatrix);
    cache.SetTransform(D3DTS_PROJECTION, m_ProjectionMatrix);
    GetFrustumPlanes(m_FrustumPlanes);
    std::copy(std::begin(m_FrustumPlanes), std::end(m_FrustumPlanes), s_CurrentFrustumPlanes);
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    if (m_bSwizzleYZ)
        SetLocalPosition(position.x, position.z, position.y);
    else
        SetLocalPosition(position.x, position.y, position.z);
    UpdateHierarchy();
}

void Camera::UpdateView()
{
    D3DXMATRIX world = m_WorldMatrix;
    // The camera looks along its local -z, while a left-handed view needs +z ahead, so the third
    // axis is negated before inverting. With an identity world matrix the view direction becomes
    // (0, 0, -1).
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    world._34 = -world._34;
    D3DXMATRIX view;
    // A world matrix without an inverse keeps the last view.
    if (D3DXMatrixInverse(&view, nullptr, &world))
    {
        if (m_bReflectionMode)
        {
            D3DXMATRIX reflected;
            D3DXMatrixMultiply(&reflected, &m_ReflectionMatrix, &view);
            D3DXMatrixMultiply(&view, &reflected, &m_MirrorFlip);
        }
        m_ViewMatrix = view;
    }
    // The columns of the view matrix are the camera's axes in world space. Normalizing removes the
    // scale that a scaled world matrix leaves in them.
    NormalizeVector3(&m_UpVector, D3DXVECTOR3(m_ViewMatrix._12, m_ViewMatrix._22, m_ViewMatrix._32));
    NormalizeVector3(&m_RightVector, D3DXVECTOR3(m_ViewMatrix._11, m_ViewMatrix._21, m_ViewMatrix._31));
}

// A rejected value still stays in its member. If near is set equal to far, the old projection
// remains, and a later SetFarPlane with a different value brings both planes into effect.
void Camera::UpdateProjection()
{
    D3DXMATRIX projection;
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&projection, m_fOrthographicWidth, m_fOrthographicHeight, m_fNearPlane, m_fFarPlane);
    else
        D3DXMatrixPerspectiveFovLH(&projection, m_fFieldOfView, m_fAspectRatio, m_fNearPlane, m_fFarPlane);
    // Equal planes, a zero angle or aspect divide by zero: such values keep the last projection.
    if (!IsFiniteMatrix(projection))
    {
        LogPrintf(g_Log,
                  "Warning: camera %s: no projection with field of view %f, aspect %f, planes %f to %f; the last "
                  "one stays\n",
                  m_Name.c_str(), m_fFieldOfView, m_fAspectRatio, m_fNearPlane, m_fFarPlane);
        return;
    }
    m_ProjectionMatrix = projection;
}

void Camera::SetFOV(float fieldOfView)
{
    m_fFieldOfView = fieldOfView;
    UpdateProjection();
}

void Camera::SetNearPlane(float nearPlane)
{
    m_fNearPlane = nearPlane;
    UpdateProjection();
}

void Camera::SetFarPlane(float farPlane)
{
    m_fFarPlane = farPlane;
    UpdateProjection();
}

void Camera::SetAspectRatio(float aspect)
{
    m_fAspectRatio = aspect;
    UpdateProjection();
}

// The result refers to a member that the next call overwrites. It is not normalized: a world
// matrix scaled by 2 gives a vector of length 0.5.
const D3DXVECTOR3& Camera::GetDirection()
{
    UpdateView();
    m_Direction = D3DXVECTOR3(m_ViewMatrix._13, m_ViewMatrix._23, m_ViewMatrix._33);
    return m_Direction;
}

D3DXVECTOR3 Camera::GetUpVector()
{
    UpdateView();
    if (m_bSwizzleYZ)
        return D3DXVECTOR3(m_UpVector.x, m_UpVector.z, m_UpVector.y);
    return m_UpVector;
}

// The planes are in world space and describe the view as last built; this method does not refresh
// it.
void Camera::GetFrustumPlanes(D3DXPLANE pPlanes[6]) const
{
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &m_ViewMatrix, &m_ProjectionMatrix);
    ExtractFrustumPlanes(pPlanes, viewProjection);
}

void Camera::SetReflectionPlane(const D3DXPLANE& plane) { D3DXMatrixReflect(&m_ReflectionMatrix, &plane); }

bool Camera::GetEulerAngles(float& a, float& b, float& c) const
{
    const D3DXMATRIX& w = m_WorldMatrix;
    // _13 is the sine of b. Strictly between -1 and 1 the other two angles follow from the
    // remaining elements, and outside that range asin would have no result.
    if (w._13 > -1 && w._13 < 1)
    {
        a = std::atan2(-w._23, w._33);
        b = std::asin(w._13);
        c = std::atan2(-w._12, w._11);
        return true;
    }
    // At b = +-90 degrees the first and third rotations turn about the same axis and only their
    // combination is known. c is fixed at 0, a takes the whole turn, and false tells the caller
    // that the split is arbitrary.
    c = 0;
    if (w._13 <= -1)
    {
        a = -std::atan2(w._21, w._22);
        b = -HALF_PI;
    }
    else
    {
        a = std::atan2(w._21, w._22);
        b = HALF_PI;
    }
    return false;
}

Camera* GetCurrentCamera() { return s_pCurrentCamera; }

const D3DXPLANE* GetCurrentFrustumPlanes() { return s_CurrentFrustumPlanes; }

// Compares first, so destroying some other camera leaves the current one in place. The published
// frustum planes are not reset.
void ForgetCurrentCamera(Camera* pCamera)
{
    if (s_pCurrentCamera == pCamera)
        s_pCurrentCamera = nullptr;
}
