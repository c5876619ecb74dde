// The player's default settings, chosen from the graphics adapter before the stored settings
// are read over them.
#include "VeskarondApp.h"

#include <d3d9.h>

void CVeskarondApp::InitDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    // The settings are read at start-up, again before the device is made and on every settings
    // message; the adapter stays the same, so it is asked once (a Direct3D object of its own and
    // a video memory query) and its answers are kept for the later readings.
    if (!m_bAdapterDetected)
    {
        if (!QueryAdapterFacts(m_nDetectedShaderLevel, m_nDetectedVendor))
            m_nDetectedShaderLevel = m_nDetectedVendor = 0;
        m_nDetectedMemoryMiB = QueryVideoMemory() >> 20;
        m_bAdapterDetected = true;
    }
    WriteAdapterDefaults(m_Settings, m_nDetectedMemoryMiB, m_nDetectedShaderLevel, m_nDetectedVendor);
}

void CVeskarondApp::WriteAdapterDefaults(Node& settings, unsigned memoryMiB, unsigned shaderLevel, unsigned vendor)
{
    const auto set = [&settings](const char* name, int value) { settings.Get(name) = NodeValue(value); };
    set("GraphicsQuality", 0);
    const bool bStrong = shaderLevel >= 30 || (shaderLevel >= 14 && (vendor == 0x10DE || vendor == 0x1002));
    if (bStrong)
    {
        set("UseDesktopRes", 0);
        if (memoryMiB > 256)
        {
            set("GraphicsQuality", 4);
            set("UseDesktopRes", 1);
        }
        else if (memoryMiB > 128)
        {
            set("GraphicsQuality", 3);
            set("UseDesktopRes", 1);
        }
        else if (memoryMiB > 64)
            set("GraphicsQuality", 2);
        else
            set("GraphicsQuality", 1);
        set("ModeWidth", 1024);
        set("ModeHeight", 768);
        set("ModeFormat", D3DFMT_X8R8G8B8);
    }
    else
    {
        set("GraphicsQuality", shaderLevel < 14 || memoryMiB <= 64 ? 0 : 1);
        set("ModeWidth", 800);
        set("ModeHeight", 600);
        set("ModeFormat", D3DFMT_X8R8G8B8);
        set("UseDesktopRes", 0);
    }
    if (memoryMiB < 16)
        set("ModeFormat", D3DFMT_R5G6B5);
    set("MusicVolumePercentage", 40);
    set("SoundsVolumePercentage", 100);
}

bool CVeskarondApp::QueryAdapterFacts(unsigned& shaderLevel, unsigned& vendor)
{
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!pD3D)
        return false;
    D3DCAPS9 caps = {};
    if (SUCCEEDED(pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
        shaderLevel = ((caps.PixelShaderVersion >> 8) & 0xFF) * 10 + (caps.PixelShaderVersion & 0xFF);
    D3DADAPTER_IDENTIFIER9 identifier = {};
    if (SUCCEEDED(pD3D->GetAdapterIdentifier(0, 0, &identifier)))
        vendor = identifier.VendorId;
    pD3D->Release();
    return true;
}

unsigned CVeskarondApp::QueryVideoMemory()
{
    return GetTotalVideoMemory();
}
