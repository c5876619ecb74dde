// The user-steered camera: one process-wide instance made from the scene's current camera,
// steered by keyboard and mouse on a 20 ms timer, with ten viewpoints stored with Ctrl and a
// digit and recalled with the digit, kept in "ControlledCameraStates.bin".
#pragma once

#include <Engine/Scene/Camera.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One record of the states file: 128 bytes, little-endian. The orbit fields are never written
// by the camera; they keep what the file held.
struct ControlledCameraState
{
    float position[3];
    float orbitTarget[3];
    float orbitDirection[3];
    float orientation[16];
    uint32_t reserved[2];
    uint8_t valid;
    uint8_t padding[3];
    float farPlane;
    float nearPlane;
    float fieldOfView;
    float orbitRoll;
};
static_assert(sizeof(ControlledCameraState) == 128, "a states-file record is 128 bytes");

class CControlledCamera : public Camera
{
public:
    static const char* const STATES_FILE;
    static const int STATE_COUNT = 10;

    CControlledCamera();
    ~CControlledCamera() override;

    // With the swizzle flag: the internal position as (x, z, y), in a process-wide vector.
    const D3DXVECTOR3* GetPosition() override;
    // Stores the vector as the internal position (y up), nothing else.
    void SetPosition(const D3DXVECTOR3& position) override;
    void UpdateView() override;

    // One steering tick (the timer's).
    virtual void ProcessInput();
    // The keys and mouse buttons steering reads, which must not end the screen saver.
    virtual bool IsControlKey(UINT key);
    virtual D3DXVECTOR2 GetAngles() { return m_Angles; }

    void SetAngles(const D3DXVECTOR2& angles);
    void SetOrientation(const D3DXMATRIX& orientation);
    // Steering moves by the forward-back speed; the others are kept only.
    void SetSpeeds(float forwardBack, float leftRight, float upDown, float yaw, float pitch, float roll);
    void StoreState(int index);
    void RestoreState(int index);
    // Ten records; a file that cannot be opened is skipped without a word.
    void SaveStates(const std::string& fileName) const;
    void LoadStates(const std::string& fileName);
    void SetInputFrozen(bool bFrozen);
    void SetWindow(HWND hWnd) { m_hWnd = hWnd; }
    void SetPersistStates(bool bPersist) { m_bPersistStates = bPersist; }

    const D3DXVECTOR3& GetInternalPosition() const { return m_Position; }
    const D3DXMATRIX& GetOrientation() const { return m_Orientation; }
    float GetForwardBackSpeed() const { return m_fForwardBackSpeed; }
    float GetLeftRightSpeed() const { return m_fLeftRightSpeed; }
    float GetUpDownSpeed() const { return m_fUpDownSpeed; }
    const ControlledCameraState& GetState(int index) const { return m_States[index]; }
    ControlledCameraState& GetState(int index) { return m_States[index]; }

    // The instance's set-up from a camera (GetControlledCamera's steps 3 to 6).
    void StartFrom(Camera* pSource);

protected:
    // Seams of the input (the system's by default).
    virtual SHORT ReadKeyState(int key) { return GetKeyState(key); }
    virtual bool ReadMouseTotals(LONG& x, LONG& y, LONG& wheel);

private:
    bool m_bPersistStates = true;
    D3DXVECTOR3 m_Position;
    D3DXMATRIX m_Orientation;
    D3DXVECTOR2 m_Angles;
    float m_fForwardBackSpeed = 40.0f;
    float m_fLeftRightSpeed = 40.0f;
    float m_fUpDownSpeed = 40.0f;
    float m_fYawSpeed = 0.0001f;
    float m_fPitchSpeed = 0.0001f;
    float m_fRollSpeed = 0.0001f;
    std::vector<ControlledCameraState> m_States;
    LONG m_LastMouse[3] = {0, 0, 0};
    bool m_bInputFrozen = false;
    HWND m_hWnd = nullptr;
};

// The instance, made on the first call from the camera (or from stored state 1) with its
// steering timer; later calls return it unchanged.
CControlledCamera* GetControlledCamera(Camera* pSource);
// Makes the camera the instance and destroys the previous one.
void SetControlledCamera(CControlledCamera* pCamera);
// The instance or null.
CControlledCamera* PeekControlledCamera();
// Installs a new instance and hands back the previous one, not destroyed.
CControlledCamera* ExchangeControlledCamera(CControlledCamera* pCamera);
