/*
 * Adds each successful mouse reading to running totals, held by one shared object built on first
 * use; when no device could be created, that object still works and reports no movement.
 */
#include <Engine/D3DApplication/DirectInputMouse.h>

#include <Engine/D3DApplication/DirectInput.h>

#include <memory>

// Takes over the caller's reference to the device: the destructor releases it.
CDirectInputMouse::CDirectInputMouse(IDirectInputDevice8A* pDevice) : m_pDevice(pDevice), m_Movement()
{
    if (m_pDevice)
        m_pDevice->SetDataFormat(&c_dfDIMouse);
}

CDirectInputMouse::~CDirectInputMouse()
{
    if (m_pDevice)
        m_pDevice->Release();
}

CDirectInputMouse::Movement CDirectInputMouse::Poll()
{
    if (m_pDevice)
    {
        DIMOUSESTATE state = {};
        // A failed read leaves the totals alone, so the caller gets the previous values again.
        if (SUCCEEDED(m_pDevice->GetDeviceState(sizeof(state), &state)))
        {
            m_Movement.x += state.lX;
            m_Movement.y += state.lY;
            m_Movement.wheel += state.lZ;
        }
    }
    return m_Movement;
}

void CDirectInputMouse::Acquire()
{
    if (m_pDevice)
        m_pDevice->Acquire();
}

void CDirectInputMouse::SetMouseFormat()
{
    // DirectInput refuses a new data format while the device is acquired, so this has to come
    // before Acquire.
    if (m_pDevice)
        m_pDevice->SetDataFormat(&c_dfDIMouse);
}

CDirectInputMouse& CreateDirectInputMouse()
{
    // The DirectInput object first, so that the mouse is destroyed before it at exit.
    CDirectInput& directInput = CDirectInput::Instance();
    static std::unique_ptr<CDirectInputMouse> pMouse;
    if (!pMouse)
    {
        IDirectInputDevice8A* pDevice = nullptr;
        if (IDirectInput8A* pDirectInput = directInput.GetInterface())
        {
            if (FAILED(pDirectInput->CreateDevice(GUID_SysMouse, &pDevice, nullptr)))
                pDevice = nullptr;
        }
        pMouse.reset(new CDirectInputMouse(pDevice));
    }
    return *pMouse;
}
