// The real Direct3D 9 device of a test program: a HAL device with hardware vertex
// processing on a hidden 64 x 64 window, made once and shared by the program's
// tests. Under Wine it needs the display that scripts/run-tests.sh provides.
#pragma once

#include <d3d9.h>

#include <gtest/gtest.h>

class CTestDevice
{
public:
    static const UINT SIZE = 64;

    // The device, or null (with a test failure) when none can be made.
    static IDirect3DDevice9* Get()
    {
        CTestDevice& device = Instance();
        if (!device.m_pDevice)
            device.Create();
        EXPECT_NE(nullptr, device.m_pDevice) << "no Direct3D 9 device";
        return device.m_pDevice;
    }

    // The presentation parameters the device was made with, for resets.
    static D3DPRESENT_PARAMETERS Parameters()
    {
        Get();
        return Instance().m_Parameters;
    }

    // Puts every device state back to its default; false when the reset failed
    // (a default-pool resource is still alive).
    static bool Reset()
    {
        IDirect3DDevice9* pDevice = Get();
        D3DPRESENT_PARAMETERS parameters = Parameters();
        return pDevice && SUCCEEDED(pDevice->Reset(&parameters));
    }

    // Colour of the back buffer's pixel at (x, y) as X8R8G8B8.
    static DWORD ReadPixel(UINT x, UINT y)
    {
        IDirect3DDevice9* pDevice = Get();
        DWORD colour = 0xDEADBEEF;
        IDirect3DSurface9* pBack = nullptr;
        IDirect3DSurface9* pCopy = nullptr;
        if (SUCCEEDED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack)) &&
            SUCCEEDED(pDevice->CreateOffscreenPlainSurface(SIZE, SIZE, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy,
                                                           nullptr)) &&
            SUCCEEDED(pDevice->GetRenderTargetData(pBack, pCopy)))
        {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            {
                colour = static_cast<const DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
                pCopy->UnlockRect();
            }
        }
        if (pCopy)
            pCopy->Release();
        if (pBack)
            pBack->Release();
        return colour;
    }

private:
    static CTestDevice& Instance()
    {
        static CTestDevice s_Device;
        return s_Device;
    }

    ~CTestDevice()
    {
        if (m_pDevice)
            m_pDevice->Release();
        if (m_pD3D)
            m_pD3D->Release();
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }

    void Create()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Engine test device window";
        RegisterClassA(&windowClass);
        // Never shown: the device draws into its back buffer only.
        m_hWnd = CreateWindowA(windowClass.lpszClassName, "test", WS_OVERLAPPEDWINDOW, 0, 0, SIZE, SIZE, nullptr,
                               nullptr, windowClass.hInstance, nullptr);
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_hWnd || !m_pD3D)
            return;
        m_Parameters = D3DPRESENT_PARAMETERS();
        m_Parameters.BackBufferWidth = SIZE;
        m_Parameters.BackBufferHeight = SIZE;
        m_Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        m_Parameters.BackBufferCount = 1;
        m_Parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_Parameters.hDeviceWindow = m_hWnd;
        m_Parameters.Windowed = TRUE;
        m_Parameters.EnableAutoDepthStencil = TRUE;
        m_Parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        m_Parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        D3DPRESENT_PARAMETERS parameters = m_Parameters;
        m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                             &m_pDevice);
    }

    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
};
