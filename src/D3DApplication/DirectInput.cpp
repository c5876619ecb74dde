/*
 * Creates one shared DirectInput 8 object on the first call to Instance and releases it at program
 * exit; g_hInstance must be set before that call, and failed creation leaves the interface null.
 */
#include <Engine/D3DApplication/DirectInput.h>

#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Utils/LogFile.h>

CDirectInput& CDirectInput::Instance()
{
    static CDirectInput directInput;
    return directInput;
}

CDirectInput::CDirectInput() : m_pDirectInput(nullptr)
{
    void* pInterface = nullptr;
    if (FAILED(DirectInput8Create(g_hInstance, 0x0800, IID_IDirectInput8A, &pInterface, nullptr)))
    {
        LogPrintf(g_Log, "Failed to create DirectInput8\n");
        pInterface = nullptr;
    }
    m_pDirectInput = static_cast<IDirectInput8A*>(pInterface);
}

CDirectInput::~CDirectInput()
{
    if (m_pDirectInput)
        m_pDirectInput->Release();
}
