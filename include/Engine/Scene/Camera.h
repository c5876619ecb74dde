// A scene camera: an object with a view matrix (built from its world matrix, looking along
// its negative local z axis), a projection and the six frustum planes of both. SetupView
// hands view and projection to the device-state cache and publishes the camera and its
// planes as the process-wide current ones that culling, occluders and drawing read.
#pragma once

#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/Object.h>

#include <d3d9.h>

namespace ScenePack
{
class Camera;
}

// Environment and projection maps read its view (IMapCamera), materials its position
// (IShaderCamera).
class Camera : public Object, public IMapCamera, public IShaderCamera
{
public:
    explicit Camera(const std::string& name);
    // Aspect, planes and field of view (or orthographic size) decoded from the pack's
    // projection; values that a degenerate matrix cannot give keep the defaults (logged).
    explicit Camera(const ScenePack::Camera& message);
    // The object clone of the source (linked beside it) with every camera field copied.
    Camera(const Camera& source, const std::string& name);
    static Camera* Clone(const Camera& source, const std::string& name);
    Camera& operator=(const Camera& other) = default;

    int GetType() const override { return 2; }
    ~Camera() override;
    // With the swizzle flag: the world translation as (x, z, y), in a process-wide vector.
    const D3DXVECTOR3* GetPosition() override;
    // Slots after Object's.
    virtual void SetupView(IDirect3DDevice9* pIgnored);
    virtual void SetPosition(const D3DXVECTOR3& position);
    void UpdateView() override;
    D3DXVECTOR3 GetEyePosition() override { return *GetPosition(); }

    void UpdateProjection();
    void SetFOV(float fieldOfView);
    void SetNearPlane(float nearPlane);
    void SetFarPlane(float farPlane);
    void SetAspectRatio(float aspect);
    float GetFOV() const { return m_fFieldOfView; }
    float GetNearPlane() const { return m_fNearPlane; }
    float GetFarPlane() const { return m_fFarPlane; }
    float GetAspectRatio() const { return m_fAspectRatio; }
    float GetOrthographicWidth() const { return m_fOrthographicWidth; }
    float GetOrthographicHeight() const { return m_fOrthographicHeight; }
    bool IsOrthographic() const { return m_bOrthographic; }

    // Run UpdateView first: the view direction (third column of the view matrix) and the up
    // vector ((x, z, y) with the swizzle flag).
    const D3DXVECTOR3& GetDirection();
    D3DXVECTOR3 GetUpVector();
    const D3DXVECTOR3& GetRightVector() const { return m_RightVector; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_ViewMatrix; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_ProjectionMatrix; }
    // Replaces the projection until the next UpdateProjection (the water's passes put theirs in).
    void SetProjectionMatrix(const D3DXMATRIX& projection) { m_ProjectionMatrix = projection; }
    // Planes of the current view and projection; touches neither the device nor the
    // process-wide copy.
    void GetFrustumPlanes(D3DXPLANE pPlanes[6]) const;
    const D3DXPLANE* GetStoredFrustumPlanes() const { return m_FrustumPlanes; }

    void SetSwizzleYZ(bool swizzle) { m_bSwizzleYZ = swizzle; }
    bool GetSwizzleYZ() const { return m_bSwizzleYZ; }
    void SetReflectionMode(bool reflection) { m_bReflectionMode = reflection; }
    bool GetReflectionMode() const { return m_bReflectionMode; }
    void SetReflectionPlane(const D3DXPLANE& plane);
    const D3DXMATRIX& GetReflectionMatrix() const { return m_ReflectionMatrix; }

    // Euler angles of the world matrix; false where they are not unique (gimbal lock).
    bool GetEulerAngles(float& a, float& b, float& c) const;

protected:
    void SetDefaults();

    D3DXPLANE m_FrustumPlanes[6];
    bool m_bReflectionMode = false;
    bool m_bOrthographic = false;
    D3DXMATRIX m_MirrorFlip;
    D3DXMATRIX m_ReflectionMatrix;
    D3DXMATRIX m_ProjectionMatrix;
    D3DXMATRIX m_ViewMatrix;
    D3DXVECTOR3 m_UpVector;
    D3DXVECTOR3 m_RightVector;
    float m_fFieldOfView = 0;
    float m_fNearPlane = 0;
    float m_fFarPlane = 0;
    float m_fAspectRatio = 0;
    bool m_bSwizzleYZ = false;
    // Where a mouse drag of the user-steered camera began.
    bool m_bCursorCaptured = false;
    int m_nCapturedCursorX = 0;
    int m_nCapturedCursorY = 0;
    float m_fOrthographicWidth = 0;
    float m_fOrthographicHeight = 0;
    // GetDirection hands out a reference.
    D3DXVECTOR3 m_Direction;
};

// The camera of the last SetupView, and a copy of its six frustum planes.
Camera* GetCurrentCamera();
const D3DXPLANE* GetCurrentFrustumPlanes();
// Forgets the current camera when it is the one given (a camera being destroyed).
void ForgetCurrentCamera(Camera* pCamera);
