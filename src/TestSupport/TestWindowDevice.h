// A visible windowed Direct3D 9 device of a given back-buffer size on the test display,
// for test programs that look at its back buffer (hardware vertex processing, software
// when that fails). Released with the object.
#pragma once

#include <d3d9.h>

class CTestWindowDevice
{
public:
    CTestWindowDevice(const char* name, UINT width, UINT height)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
        // Shown without taking the activation: test programs of the fullscreen framework run
        // beside this one on the same display, and a fullscreen device is lost when another
        // window becomes active.
        m_hWnd = CreateWindowExA(WS_EX_NOACTIVATE, name, name, WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        if (m_hWnd)
            ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_pD3D || !m_hWnd)
            return;
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.Windowed = TRUE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.hDeviceWindow = m_hWnd;
        if (FAILED(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, m_hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                        &m_pDevice)))
            m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, m_hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                 &m_pDevice);
    }

    ~CTestWindowDevice()
    {
        if (m_pDevice)
            m_pDevice->Release();
        if (m_pD3D)
            m_pD3D->Release();
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }

    CTestWindowDevice(const CTestWindowDevice&) = delete;
    CTestWindowDevice& operator=(const CTestWindowDevice&) = delete;

    // Null when no device could be made.
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

private:
    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
};
