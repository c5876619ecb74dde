// The framework's tables of Direct3D adapters, their HAL device with its fullscreen
// modes of at least 640 x 480, and the desktop's monitors, filled before any window or
// device exists. CD3DApplication derives from it, so these are its own members.
#pragma once

#include <Engine/D3DApplication/ErrorMessages.h>
#include <Engine/Utils/DisplayDevices.h>

#include <d3d9.h>
#include <windows.h>

constexpr DWORD D3DAPP_MAX_ADAPTERS = 10;
constexpr DWORD D3DAPP_MAX_DEVICES = 5;
constexpr DWORD D3DAPP_MAX_MODES = 150;
constexpr DWORD D3DAPP_MAX_MONITORS = 9;


struct ModeInfo
{
    DWORD Width;
    DWORD Height;
    D3DFORMAT Format;
    // The D3DCREATE_ vertex-processing flag to create the device with.
    DWORD dwBehavior;
    D3DFORMAT DepthStencilFormat;
};

struct DeviceInfo
{
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;
    bool bCanDoWindowed;
    DWORD dwNumModes;
    ModeInfo modes[D3DAPP_MAX_MODES];
    DWORD dwCurrentMode;
    bool bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterInfo
{
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceInfo devices[D3DAPP_MAX_DEVICES];
    DWORD dwCurrentDevice;
    // The Direct3D ordinal: equal to the entry's index only while no earlier
    // adapter was left out of the table.
    UINT nAdapterOrdinal;
};

// One monitor attached to the desktop.
struct MonitorInfo
{
    char strAdapterDescription[128];
    char strMonitorDescription[128];
    HMONITOR hMonitor; // null when the rectangle is on no monitor
    RECT rcMonitor;    // virtual-desktop coordinates
    int nAdapter;      // index in m_Adapters with the same device name, -1 when none
    HWND hWnd;         // the framework's window on this monitor
    DWORD dwRefreshRate;
};

// The order of the mode list: width ascending, then height ascending, then format
// value descending (so R5G6B5 comes before X8R8G8B8). qsort-style result.
int CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

class CD3DEnumeration
{
public:
    CD3DEnumeration();
    virtual ~CD3DEnumeration() = default;
    CD3DEnumeration(const CD3DEnumeration&) = delete;
    CD3DEnumeration& operator=(const CD3DEnumeration&) = delete;

    // Fills m_Adapters from m_pD3D; 0, or D3DAPPERR_NOCOMPATIBLEDEVICES when no
    // adapter has a usable device. On success m_bWindowed is set and adapter 0's
    // current mode is its desktop mode when listed.
    HRESULT BuildDeviceList();
    // The first depth/stencil format, of D32, D24X8, D24S8, D24X4S4, D16 and D15S1,
    // that the bit minima allow and the device supports with the adapter format.
    bool FindDepthStencilFormat(UINT adapterOrdinal, D3DDEVTYPE deviceType,
                                D3DFORMAT adapterFormat, D3DFORMAT& depthStencilFormat) const;
    // Index, within its device, of the adapter's first mode of that size and format;
    // 0 when there is none.
    DWORD FindModeIndex(DWORD adapter, DWORD width, DWORD height, D3DFORMAT format) const;
    // The last mode, over all devices of the adapter, that is wider and higher than
    // every mode chosen before it.
    DWORD FindLargestMode(DWORD adapter) const;
    // Fills m_Monitors from the display devices attached to the desktop and logs each.
    void EnumerateMonitors(const IDisplayDevices& devices = IDisplayDevices::System());

    // The product's say in which formats and vertex processing a device may use.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD dwBehavior, D3DFORMAT format);

    // Made and released by the framework; only read here.
    IDirect3D9* m_pD3D;
    AdapterInfo m_Adapters[D3DAPP_MAX_ADAPTERS];
    DWORD m_dwNumAdapters;
    MonitorInfo m_Monitors[D3DAPP_MAX_MONITORS];
    DWORD m_dwNumMonitors;
    // Lowest pixel-shader version, major × 10 + minor.
    DWORD m_dwMinPixelShaderVersion;
    // Hardware transform and lighting counts only with vertex shaders.
    bool m_bHWVertexProcessingNeedsShaders;
    bool m_bUseDepthBuffer;
    DWORD m_dwMinDepthBits;
    DWORD m_dwMinStencilBits;
    bool m_bWindowed;

private:
    bool BuildDevice(UINT ordinal, const D3DFORMAT* formats, DWORD numFormats,
                     const D3DDISPLAYMODE* modes, DWORD numModes, DeviceInfo& device);
};
