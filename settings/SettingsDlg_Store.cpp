// The settings store of the settings dialog: defaults, the stored values over them, and
// the save that the dialog's OK makes.
#include "SettingsDlg.h"

#include "AdapterInfo.h"
#include "SettingsDefaults.h"

#include <Engine/Utils/Localization.h>

namespace
{
// The settings that do not depend on the hardware, with their defaults.
struct FixedDefault
{
    const char* name;
    int value;
};

const FixedDefault FIXED_DEFAULTS[] = {
    {"EnableMultiMonitorMode", 1},
    {"ShowBlackScreens", 1},
    {"ShowFPS", 0},
    {"GammaControl", 50},
    {"DisableOnMouseActivate", 1},
    {"SoundsVolumePercentage", 80},
    {"MusicVolumePercentage", 50},
    {"DisableSound", 0},
    {"DisableMusic", 0},
    // 4 is the aspect-ratio list's automatic detection.
    {"MonitorAspectRatio", 4},
    {"WidescreenMode", 0},
};
}

void CSettingsDlg::LoadSettings()
{
    if (IDirect3D9* pD3D = CreateDirect3D())
    {
        // Through locals: a failed call keeps the empty record rather than half an answer.
        D3DCAPS9 caps;
        if (SUCCEEDED(pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
            m_d3dCaps = caps;
        D3DADAPTER_IDENTIFIER9 identifier;
        if (SUCCEEDED(pD3D->GetAdapterIdentifier(0, 0, &identifier)))
            m_Adapters[0].d3dAdapterIdentifier = identifier;
        pD3D->Release();
    }
    InitSettingsDefaults();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
}

void CSettingsDlg::InitSettingsDefaults()
{
    for (const FixedDefault& entry : FIXED_DEFAULTS)
        m_Settings.Get(entry.name) = NodeValue(entry.value);

    const unsigned memoryMiB = QueryVideoMemory() >> 20;
    const DWORD pixelShader = m_d3dCaps.PixelShaderVersion;
    const unsigned shaderLevel = D3DSHADER_VERSION_MAJOR(pixelShader) * 10 + D3DSHADER_VERSION_MINOR(pixelShader);
    const DWORD vendor = m_Adapters[0].d3dAdapterIdentifier.VendorId;
    const DisplayDefaults display = ChooseDisplayDefaults(shaderLevel, vendor, memoryMiB);
    m_Settings.Get("GraphicsQuality") = NodeValue(display.nGraphicsQuality);
    m_Settings.Get("UseDesktopRes") = NodeValue(display.nUseDesktopRes);
    m_Settings.Get("ModeWidth") = NodeValue(display.nModeWidth);
    m_Settings.Get("ModeHeight") = NodeValue(display.nModeHeight);
    m_Settings.Get("ModeFormat") = NodeValue(display.nModeFormat);
}

void CSettingsDlg::SaveSettings()
{
    if (WriteSettings())
        return;
    ShowErrorMessage(m_hWnd,
                     Translate("Error writing to the system registry. Please NOTE: You need to have sufficient "
                               "administrative rights to run this program successfully."),
                     GetMessageBoxFunction());
}

IDirect3D9* CSettingsDlg::CreateDirect3D()
{
    return Direct3DCreate9(D3D_SDK_VERSION);
}

unsigned CSettingsDlg::QueryVideoMemory()
{
    return QueryAdapterInfo();
}

bool CSettingsDlg::WriteSettings()
{
    return m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
}
