// The settings dialog object of the screen-saver file: the user's settings tree with its
// defaults from the graphics hardware, the Direct3D adapter, device, mode and monitor
// records its lists are built from, and the store that loads and saves the tree.
#pragma once

#include "ErrorMessage.h"
#include "Product.h"
#include "Window.h"

#include <Engine/Utils/Node.h>

#include <d3d9.h>

// One display mode a device can run full screen.
struct ModeRecord
{
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    // D3DCREATE_HARDWARE_VERTEXPROCESSING (0x40) or D3DCREATE_SOFTWARE_VERTEXPROCESSING (0x20).
    DWORD dwBehavior;
    D3DFORMAT DepthStencilFormat;
};

struct DeviceRecord
{
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    // "HAL" or "REF".
    const char* strDesc;
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    ModeRecord modes[150];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterRecord
{
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceRecord devices[5];
    DWORD dwCurrentDevice;
};

struct MonitorRecord
{
    char strDesc[128];
    char strName[128];
    HMONITOR hMonitor;
    RECT rcMonitor;
    // Always -1.
    int iAdapter;
};

class CSettingsDlg : public CWindow
{
public:
    CSettingsDlg();
    virtual ~CSettingsDlg();
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // Reads adapter 0's capabilities and identifier, builds the defaults and puts the
    // stored values over them (a key that cannot be opened leaves the defaults).
    void LoadSettings();
    // The entries of the settings the dialog edits, the display ones chosen from adapter
    // 0's pixel-shader version and vendor and the video memory.
    void InitSettingsDefaults();
    // Writes the whole tree under SETTINGS_KEY; a failure is shown to the user.
    void SaveSettings();

    AdapterRecord m_Adapters[10];
    DWORD m_dwNumAdapters;
    DWORD m_dwAdapter;
    MonitorRecord m_Monitors[9];
    DWORD m_dwNumMonitors;
    D3DCAPS9 m_d3dCaps;
    Node m_Settings;

protected:
    // Seams around the calls that reach the machine; tests override them to choose the
    // hardware and to make the registry fail.
    virtual IDirect3D9* CreateDirect3D();
    // Video memory in bytes (QueryAdapterInfo).
    virtual unsigned QueryVideoMemory();
    virtual bool WriteSettings();
    virtual MessageBoxFunction GetMessageBoxFunction() { return MessageBoxA; }
};
