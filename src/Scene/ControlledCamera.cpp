/*
 * Flies a single shared camera with mouse and keyboard. GetControlledCamera creates it on first
 * use, StartFrom gives it a starting pose, and a timer then calls ProcessInput, which changes
 * m_Orientation and m_Position. UpdateView turns these two into the view matrix. They are kept in
 * a y-up frame while the scene has z up, so y and z are exchanged wherever positions cross between
 * the two. Numbered states hold poses that can be stored and recalled by key, and they are read
 * from and written to a file.
 */
#include <Engine/Scene/ControlledCamera.h>

#include <Engine/D3DApplication/DirectInputMouse.h>
#include <Engine/Graphics/ObjectInfoPanel.h>

#include <d3dx9math.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

const char* const CControlledCamera::STATES_FILE = "ControlledCameraStates.bin";

namespace
{
// Sole owner of the shared camera. Replacing the pointer through reset deletes the camera it held.
std::unique_ptr<CControlledCamera>& Instance()
{
    // Destroyed at process exit, which writes the states file.
    static std::unique_ptr<CControlledCamera> s_pInstance;
    return s_pInstance;
}

// Windows calls this while the thread that set the timer dispatches messages. The instance is
// looked up on each tick because it may have been replaced or released since the last one.
void CALLBACK SteeringTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (CControlledCamera* pCamera = Instance().get())
        pCamera->ProcessInput();
}

bool IsHeld(SHORT state)
{
    // The high bit means the key is down now; the low bit, tested separately for Caps Lock, is the
    // toggle state.
    return (state & 0x8000) != 0;
}

D3DXVECTOR3 Forward(const D3DXMATRIX& orientation)
{
    D3DXVECTOR3 forward;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVec3TransformNormal(&forward, &z, &orientation);
    return forward;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}
}

CControlledCamera::CControlledCamera()
    : Camera("ControlledCamera"), m_Position(0, 0, 0), m_Angles(0, 0), m_States(STATE_COUNT)
{
    D3DXMatrixIdentity(&m_Orientation);
    // Zeroed records have valid at 0, so RestoreState ignores a slot until it is stored or loaded.
    std::memset(m_States.data(), 0, m_States.size() * sizeof(ControlledCameraState));
    m_fFieldOfView = 1.0471976f;
    m_fNearPlane = 2.0f;
    m_fFarPlane = 70000.0f;
    // The base constructor has already built a projection from its own defaults, so it must be
    // built again for the values above.
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    if (m_bPersistStates)
        SaveStates(STATES_FILE);
}

// Without the swizzle the result points at the live member and follows later movement. With it,
// the result points at one static vector that the next such call overwrites.
const D3DXVECTOR3* CControlledCamera::GetPosition()
{
    if (!m_bSwizzleYZ)
        return &m_Position;
    static D3DXVECTOR3 s_Swizzled;
    s_Swizzled = D3DXVECTOR3(m_Position.x, m_Position.z, m_Position.y);
    return &s_Swizzled;
}

// Takes y-up coordinates and only stores them; the world and view matrices follow at the next
// UpdateView.
void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    m_Position = position;
}

void CControlledCamera::UpdateView()
{
    // The camera lives in a y-up frame; the scene has z up.
    const D3DXMATRIX swap(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    D3DXMATRIX translation, world, view;
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    // Row vectors apply the factors from left to right: rotate, move, then exchange y and z.
    // Position (1, 2, 3) therefore lands at (1, 3, 2) in the scene, the same point that is written
    // to m_WorldMatrix below.
    world = m_Orientation * translation * swap;
    if (D3DXMatrixInverse(&view, nullptr, &world))
    {
        if (m_bReflectionMode)
            view = m_ReflectionMatrix * view * m_MirrorFlip;
        m_ViewMatrix = view;
    }
    m_UpVector = D3DXVECTOR3(m_ViewMatrix._12, m_ViewMatrix._22, m_ViewMatrix._32);
    m_RightVector = D3DXVECTOR3(m_ViewMatrix._11, m_ViewMatrix._21, m_ViewMatrix._31);
    // The world matrix receives the position alone; the rotation stays in m_Orientation.
    D3DXMatrixTranslation(&m_WorldMatrix, m_Position.x, m_Position.z, m_Position.y);
}

// Windows virtual key codes of the keys ProcessInput reads are among these: 37 to 40 are the
// arrows, 45 is Insert and 48 to 57 are the digits. A key added there needs its code here too.
bool CControlledCamera::IsControlKey(UINT key)
{
    switch (key)
    {
    case 1: case 2: case 4: case 16: case 17: case 20: case 35: case 37: case 38: case 39: case 40: case 45:
    case 255:
        return true;
    default:
        return key >= 48 && key <= 57;
    }
}

void CControlledCamera::SetAngles(const D3DXVECTOR2& angles)
{
    UpdateView();
    m_Angles = angles;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_Orientation = orientation;
    UpdateView();
}

void CControlledCamera::SetSpeeds(float forwardBack, float leftRight, float upDown, float yaw, float pitch, float roll)
{
    m_fForwardBackSpeed = forwardBack;
    m_fLeftRightSpeed = leftRight;
    m_fUpDownSpeed = upDown;
    m_fYawSpeed = yaw;
    m_fPitchSpeed = pitch;
    m_fRollSpeed = roll;
}

void CControlledCamera::StoreState(int index)
{
    if (index < 0 || index >= STATE_COUNT)
        return;
    ControlledCameraState& state = m_States[index];
    std::memcpy(state.orientation, static_cast<const float*>(m_Orientation), sizeof(state.orientation));
    state.position[0] = m_Position.x;
    state.position[1] = m_Position.y;
    state.position[2] = m_Position.z;
    state.nearPlane = m_fNearPlane;
    state.farPlane = m_fFarPlane;
    state.fieldOfView = m_fFieldOfView;
    state.valid = 1;
}

void CControlledCamera::RestoreState(int index)
{
    if (index < 0 || index >= STATE_COUNT || !m_States[index].valid)
        return;
    const ControlledCameraState& state = m_States[index];
    std::memcpy(static_cast<float*>(m_Orientation), state.orientation, sizeof(state.orientation));
    m_Position = D3DXVECTOR3(state.position[0], state.position[1], state.position[2]);
    // The projection is not rebuilt; near and far stay.
    if (state.fieldOfView > 0.0f)
        m_fFieldOfView = state.fieldOfView;
}

// The records are written as raw memory, so a change to the layout of ControlledCameraState makes
// existing files unreadable.
void CControlledCamera::SaveStates(const std::string& fileName) const
{
    FILE* pFile = std::fopen(fileName.c_str(), "wb");
    if (!pFile)
        return;
    std::fwrite(m_States.data(), sizeof(ControlledCameraState), m_States.size(), pFile);
    std::fclose(pFile);
}

void CControlledCamera::LoadStates(const std::string& fileName)
{
    FILE* pFile = std::fopen(fileName.c_str(), "rb");
    if (!pFile)
        return;
    // A short file fills the records it covers.
    for (ControlledCameraState& state : m_States)
    {
        // Read into a local first, so a record cut off by the end of the file leaves its slot as
        // it was.
        ControlledCameraState read;
        if (std::fread(&read, sizeof(read), 1, pFile) != 1)
            break;
        state = read;
    }
    std::fclose(pFile);
}

void CControlledCamera::SetInputFrozen(bool bFrozen)
{
    m_bInputFrozen = bFrozen;
    // Dropping the capture keeps the next tick from moving the cursor back to where an interrupted
    // drag began.
    m_bCursorCaptured = false;
}

bool CControlledCamera::ReadMouseTotals(LONG& x, LONG& y, LONG& wheel)
{
    const CDirectInputMouse::Movement movement = CreateDirectInputMouse().Poll();
    x = movement.x;
    y = movement.y;
    wheel = movement.wheel;
    return true;
}

// The pose comes from the first source available: saved slot 1, then the given camera, then fixed
// plane distances alone.
void CControlledCamera::StartFrom(Camera* pSource)
{
    LoadStates(STATES_FILE);
    const ControlledCameraState& first = m_States[1];
    if (first.valid)
    {
        std::memcpy(static_cast<float*>(m_Orientation), first.orientation, sizeof(first.orientation));
        UpdateView();
        SetPosition(D3DXVECTOR3(first.position[0], first.position[1], first.position[2]));
        if (first.fieldOfView > 0.0f)
            m_fFieldOfView = first.fieldOfView;
        // Speed scales with the far plane, which the saved state does not change here. With the
        // constructor's 70000 it is 175 units per tick.
        m_fForwardBackSpeed = m_fUpDownSpeed = m_fLeftRightSpeed = m_fFarPlane * 0.0025f;
    }
    else if (pSource)
    {
        pSource->UpdateView();
        m_ProjectionMatrix = pSource->GetProjectionMatrix();
        const D3DXMATRIX& world = pSource->GetWorldMatrix();
        SetPosition(D3DXVECTOR3(world._41, world._43, world._42));
        float a = 0, b = 0, c = 0;
        pSource->GetEulerAngles(a, b, c);
        UpdateView();
        m_Angles = D3DXVECTOR2(a + 1.5707964f, c);
        const D3DXMATRIX& p = m_ProjectionMatrix;
        // Solves a perspective matrix for its planes. With 10 and 1000, _33 is about 1.0101 and
        // _43 about -10.101, so near is 10 and far is 10.101 / 0.0101 = 1000.
        m_fNearPlane = -p._43 / p._33;
        m_fFarPlane = p._33 * m_fNearPlane / (p._33 - 1.0f);
        m_fForwardBackSpeed = m_fUpDownSpeed = m_fLeftRightSpeed = m_fFarPlane * 0.005f;
    }
    else
    {
        SetNearPlane(100.0f);
        SetFarPlane(260000.0f);
    }
}

void CControlledCamera::ProcessInput()
{
    LONG totals[3] = {};
    ReadMouseTotals(totals[0], totals[1], totals[2]);
    // Without a window the cursor counts as inside.
    if (m_hWnd)
    {
        POINT cursor = {};
        RECT rect = {};
        GetCursorPos(&cursor);
        GetWindowRect(m_hWnd, &rect);
        if (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top || cursor.y > rect.bottom)
        {
            // The totals are still recorded while the cursor is outside; otherwise all the
            // movement made there would arrive as one jump on its return.
            std::memcpy(m_LastMouse, totals, sizeof(totals));
            return;
        }
    }

    // This is a distance per timer tick, not per second, so a change of the timer interval changes
    // how fast the camera flies.
    float speed = m_fForwardBackSpeed;
    if (ReadKeyState(VK_CAPITAL) & 1)
        speed *= 0.2f;
    const bool bLeft = IsHeld(ReadKeyState(VK_LEFT));
    const bool bRight = IsHeld(ReadKeyState(VK_RIGHT));
    const bool bForward = IsHeld(ReadKeyState(VK_UP));
    const bool bBack = IsHeld(ReadKeyState(VK_DOWN));
    const bool bRise = IsHeld(ReadKeyState(VK_END));
    const bool bSink = IsHeld(ReadKeyState(VK_INSERT));

    const float dx = static_cast<float>(totals[0] - m_LastMouse[0]);
    const float dy = static_cast<float>(totals[1] - m_LastMouse[1]);
    const float dwheel = static_cast<float>(totals[2] - m_LastMouse[2]);
    // Stored before the frozen check, so movement made while input is frozen is discarded and not
    // saved up.
    std::memcpy(m_LastMouse, totals, sizeof(totals));
    if (m_bInputFrozen)
        return;

    const bool bLook = IsHeld(ReadKeyState(VK_LBUTTON));
    const bool bOrbit = IsHeld(ReadKeyState(VK_MBUTTON));
    const bool bPan = IsHeld(ReadKeyState(VK_RBUTTON));
    if (bLook || bOrbit)
    {
        const float yaw = dx * 0.002f;
        float pitch = dy * 0.002f;
        const D3DXVECTOR3 f = Normalized(Forward(m_Orientation));
        // The angle between the view direction and straight up: about 1.571 when level, and a dy
        // of 100 adds 0.2. Within 0.01 of either vertical the pitch is dropped, since the axis
        // below would shrink to nothing there. Yaw still applies.
        const float elevation = std::acos(f.y) + pitch;
        if (elevation < 0.01f || elevation > 3.1315928f)
            pitch = 0.0f;
        const D3DXVECTOR3 axis = Normalized(D3DXVECTOR3(f.z, 0, -f.x));
        D3DXMATRIX tilt, turn;
        D3DXMatrixRotationAxis(&tilt, &axis, pitch);
        D3DXMatrixRotationY(&turn, yaw);
        const D3DXMATRIX m = tilt * turn;
        // Multiplying on the right turns about the fixed vertical and a horizontal axis instead of
        // the camera's own axes, which keeps the horizon from rolling.
        m_Orientation = m_Orientation * m;
        if (bOrbit)
        {
            // Orbiting applies the same rotation to the offset from the pivot, so the distance to
            // it stays the same. The pivot is the selected object, or the origin if none is
            // selected.
            D3DXVECTOR3 pivot(0, 0, 0);
            if (Object* pSelected = dynamic_cast<Object*>(CObjectInfoPanel::Instance().GetSelected()))
            {
                const D3DXVECTOR3 at = *pSelected->GetPosition();
                pivot = D3DXVECTOR3(at.x, at.z, at.y);
            }
            const D3DXVECTOR3 offset = m_Position - pivot;
            D3DXVECTOR3 turned;
            D3DXVec3TransformCoord(&turned, &offset, &m);
            m_Position = turned + pivot;
        }
        // The cursor stays where the drag began.
        if (!m_bCursorCaptured)
        {
            POINT cursor = {};
            GetCursorPos(&cursor);
            m_nCapturedCursorX = cursor.x;
            m_nCapturedCursorY = cursor.y;
            m_bCursorCaptured = true;
        }
        // Putting the cursor back does not cancel the drag, because movement is taken from the
        // mouse totals and not from the cursor position.
        SetCursorPos(m_nCapturedCursorX, m_nCapturedCursorY);
    }
    else if (m_bCursorCaptured)
    {
        m_bCursorCaptured = false;
        SetCursorPos(m_nCapturedCursorX, m_nCapturedCursorY);
    }

    // Computed again after the rotation, so this tick's movement already follows the new
    // direction.
    const D3DXVECTOR3 f = Forward(m_Orientation);
    const D3DXVECTOR3 side = Normalized(D3DXVECTOR3(f.z, 0, -f.x));
    if (bPan)
    {
        D3DXVECTOR3 up;
        // For a level view along (0, 0, 1) with side (1, 0, 0) this gives (0, -1, 0), so a
        // positive dy lowers the camera.
        D3DXVec3Cross(&up, &side, &f);
        up = Normalized(up);
        m_Position += (side * dx + up * dy) * speed * 0.3f;
    }
    if (bLeft)
        m_Position -= side * speed;
    else if (bRight)
        m_Position += side * speed;
    if (bForward || bBack || dwheel != 0.0f)
    {
        const D3DXVECTOR3 ahead = Normalized(f);
        // The wheel takes precedence over the arrow keys. A delta of 120 moves the camera 120 *
        // 0.05 = 6 times as far as a key does in one tick.
        if (dwheel != 0.0f)
            m_Position += ahead * speed * dwheel * 0.05f;
        else
            m_Position += ahead * speed * (bForward ? 1.0f : -1.0f);
    }
    if (bRise)
        m_Position.y += speed;
    if (bSink)
        m_Position.y -= speed;

    const bool bCtrl = IsHeld(ReadKeyState(VK_CONTROL));
    const bool bShift = IsHeld(ReadKeyState(VK_SHIFT));
    for (int n = 0; n < STATE_COUNT; ++n)
    {
        // Digit key codes equal their characters, so STATE_COUNT must not exceed ten. A held digit
        // acts on every tick: on its own it keeps pulling the camera back to the stored pose. Ctrl
        // stores and takes precedence over Shift, which clears the slot.
        if (!IsHeld(ReadKeyState('0' + n)))
            continue;
        if (bCtrl)
            StoreState(n);
        else if (bShift)
            m_States[n].valid = 0;
        else
            RestoreState(n);
    }
}

// An existing camera is returned as it is, and pSource matters only at creation.
CControlledCamera* GetControlledCamera(Camera* pSource)
{
    if (Instance())
        return Instance().get();
    SetControlledCamera(new CControlledCamera);
    Instance()->StartFrom(pSource);
    SetTimer(nullptr, 0, 20, SteeringTimer);
    return Instance().get();
}

// Takes ownership. The previous camera is deleted, and its destructor may write the states file.
void SetControlledCamera(CControlledCamera* pCamera)
{
    Instance().reset(pCamera);
}

CControlledCamera* PeekControlledCamera()
{
    return Instance().get();
}

CControlledCamera* ExchangeControlledCamera(CControlledCamera* pCamera)
{
    // Released before the reset, so the previous camera survives and the caller becomes its owner.
    CControlledCamera* pPrevious = Instance().release();
    Instance().reset(pCamera);
    return pPrevious;
}
