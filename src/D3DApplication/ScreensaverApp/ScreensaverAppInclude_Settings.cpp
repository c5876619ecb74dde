// The user's settings with their defaults, the display mode per monitor, texture filtering
// and fixed render states, the overlay font, the language, and file lookups.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/D3DApplication/StartupDiagnostics.h>
#include <Engine/Utils/Localization.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>

#include <shlobj.h>

#include <cstdio>

namespace
{
struct DefaultSetting
{
    const char* name;
    int value;
};

// These values go into m_Settings before the registry is loaded over them. A name that is not
// listed, such as GraphicsQuality, gets no default from here.
const DefaultSetting DEFAULT_SETTINGS[] = {
    {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
    {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 100}, {"DisableSound", 0},          {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1},
};

// PCI device ids whose linear mip filtering is not used.
const DWORD NO_LINEAR_MIP_DEVICES[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};

// A setting that is absent or stored as another type reads as 0, so a missing UseDesktopRes means
// "no" and a missing ModeWidth means a width of 0.
int IntValue(const NodeValue& value)
{
    return value.GetType() == NodeValue::TYPE_INT ? value.GetInt() : 0;
}

// Only the attributes are queried, so nothing is opened or locked; a folder of that name counts as
// existing too.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}

// The order matters: defaults first, then the registry on top, so stored values win. A failed load
// is only logged and the result is still S_OK, which lets start-up and the crash report go on with
// the defaults. Calling it again puts the listed defaults back over changes made in memory before
// the registry is applied.
HRESULT CScreensaverApp::ReadSettings()
{
    LogPrintf(g_Log, "Reading m_Settings\n");
    SetDefaultSettings();
    // SetDefaultSettings does not touch GraphicsQuality, so a value found at this point was in
    // m_Settings before this call and not read from the registry here. The load that follows may
    // replace it.
    if (m_Settings.Has("GraphicsQuality", NodeValue::TYPE_INT))
        LogPrintf(g_Log, "Autodetected graphics quality: %i\n", m_Settings.Get("GraphicsQuality").GetInt());
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetProductKey()))
        LogPrintf(g_Log, "Warning: Can't load m_Settings!\n");
    return S_OK;
}

void CScreensaverApp::SetDefaultSettings()
{
    for (const DefaultSetting& setting : DEFAULT_SETTINGS)
        m_Settings.Get(setting.name) = NodeValue(setting.value);
}

// Settings have to be read before SelectDisplayModes, which takes the resolution from them.
// m_bWindowed comes from the tuning data instead and is then forced on for a wallpaper.
HRESULT CScreensaverApp::OneTimeInit()
{
    ReadSettings();
    if (m_Settings.Has("GraphicsQuality", NodeValue::TYPE_INT))
        LogPrintf(g_Log, "Setting graphics quality: %i\n", m_Settings.Get("GraphicsQuality").GetInt());
    // The cast truncates, so a tuning value of 0.5 still means full screen and 1.0 means windowed;
    // without the variable the default is full screen.
    m_bWindowed = static_cast<int>(*m_Tuning.GetVariable("Windowed", 0.0f)) != 0;
    if (m_bWallpaperMode)
    {
        LogPrintf(g_Log, "Switching to windowed mode\n");
        m_bWindowed = true;
    }
    SelectDisplayModes(m_dwAdapter);
    return S_OK;
}

// Turns the settings into a current mode index for one adapter and logs what the device supports
// in that format. An adapter number out of range is ignored, which protects the m_Adapters lookup.
void CScreensaverApp::SelectDisplayModes(unsigned adapter)
{
    if (adapter >= m_dwNumAdapters)
        return;
    AdapterInfo& info = m_Adapters[adapter];
    info.dwCurrentDevice = 0;

    char name[4][64];
    const char* const bases[4] = {"UseDesktopRes", "ModeWidth", "ModeHeight", "ModeFormat"};
    int values[4];
    // Each setting is looked up under its name for this adapter, with the shared name as the
    // fallback: adapter 1 asks for "ModeWidth1", then "ModeWidth". The longest base name plus any
    // int fits easily into the 64 characters.
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(name[i], sizeof(name[i]), "%s%i", bases[i], static_cast<int>(adapter));
        values[i] = IntValue(m_Settings.GetWithFallback(name[i], bases[i]));
    }
    const bool useDesktop = values[0] != 0;
    D3DDISPLAYMODE wanted = {};
    wanted.Width = static_cast<UINT>(values[1]);
    wanted.Height = static_cast<UINT>(values[2]);
    wanted.RefreshRate = 0;
    wanted.Format = static_cast<D3DFORMAT>(values[3]);
    // The desktop mode replaces the whole structure, so the width, height and format from the
    // settings no longer count. A wallpaper takes this path even when UseDesktopRes is 0. Without
    // a Direct3D object the values from the settings stand.
    if ((useDesktop || m_bWallpaperMode) && m_pD3D)
        m_pD3D->GetAdapterDisplayMode(info.nAdapterOrdinal, &wanted);

    // The search uses size and format only; the refresh rate plays no part in it. The index is
    // stored for device 0, the one made current above.
    info.devices[0].dwCurrentMode = FindModeIndex(adapter, wanted.Width, wanted.Height, wanted.Format);

    const char* monitor = "";
    // The first monitor attached to this adapter gives the name for the log; with no match it
    // stays an empty string, which is still valid for the %s below.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].nAdapter == static_cast<int>(adapter))
        {
            monitor = m_Monitors[i].strMonitorDescription;
            break;
        }
    const char* formatName = GetFormatName(wanted.Format);
    LogPrintf(g_Log, "Monitor %s:\n", monitor);
    // The wording follows the setting alone, so a wallpaper with UseDesktopRes at 0 is logged as a
    // video mode. Both formats must keep the same three arguments.
    LogPrintf(g_Log, useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              wanted.Width, wanted.Height, formatName);
    LogPrintf(g_Log, "Supported texture formats for %s:\n", formatName);
    // Usage 0 lists formats for ordinary textures; the later call with D3DUSAGE_RENDERTARGET runs
    // the same listing for textures that can be drawn into.
    LogTextureFormats(m_pD3D, 0, wanted.Format);
    LogPrintf(g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogDepthFormats(m_pD3D, wanted.Format);
    LogPrintf(g_Log, "Supported render target texture formats for %s:\n", formatName);
    LogTextureFormats(m_pD3D, D3DUSAGE_RENDERTARGET, wanted.Format);
    LogPrintf(g_Log, "\n");
}

// Works from its arguments alone and sets no device state; ApplyTextureFiltering does that.
// Magnification and minification are chosen separately, each taking the best mode reported: with
// anisotropic filtering disallowed, a card that offers anisotropic and linear gets linear. A
// filter with no matching capability keeps the initial value of CFilterChoice.
CScreensaverApp::CFilterChoice CScreensaverApp::ChooseTextureFilters(const D3DCAPS9& caps, DWORD pciDeviceId,
                                                                     bool bAnisotropicAllowed)
{
    CFilterChoice choice;
    const DWORD filterCaps = caps.TextureFilterCaps;
    if (bAnisotropicAllowed && (filterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC))
        choice.m_dwMagFilter = D3DTEXF_ANISOTROPIC;
    else if (filterCaps & D3DPTFILTERCAPS_MAGFLINEAR)
        choice.m_dwMagFilter = D3DTEXF_LINEAR;
    else if (filterCaps & D3DPTFILTERCAPS_MAGFPOINT)
        choice.m_dwMagFilter = D3DTEXF_POINT;
    if (bAnisotropicAllowed && (filterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC))
        choice.m_dwMinFilter = D3DTEXF_ANISOTROPIC;
    else if (filterCaps & D3DPTFILTERCAPS_MINFLINEAR)
        choice.m_dwMinFilter = D3DTEXF_LINEAR;
    else if (filterCaps & D3DPTFILTERCAPS_MINFPOINT)
        choice.m_dwMinFilter = D3DTEXF_POINT;
    // Mip filtering is considered only if the device can use mipmaps. A listed device such as
    // 0x0028 falls to point filtering even when it reports linear, and keeps the initial value if
    // it lacks point filtering as well.
    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        bool linearAllowed = true;
        for (DWORD device : NO_LINEAR_MIP_DEVICES)
            if (pciDeviceId == device)
                linearAllowed = false;
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && linearAllowed)
            choice.m_dwMipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            choice.m_dwMipFilter = D3DTEXF_POINT;
    }
    return choice;
}

// Sets the device's fixed starting states through the state cache, so the cache must already have
// its device caps. The device id is taken from adapter 0.
void CScreensaverApp::ApplyTextureFiltering()
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    const CFilterChoice choice = ChooseTextureFilters(*cache.GetDeviceCaps(), m_Adapters[0].d3dAdapterIdentifier.DeviceId,
                                                      GetIntSetting("DisableAnisotropicFiltering") == 0);
    // Samplers 0 to 7 all get the same filters. A choice of 0 means nothing suitable was found,
    // and the sampler state is then left as it is.
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        if (choice.m_dwMagFilter)
            cache.SetSamplerState(sampler, D3DSAMP_MAGFILTER, choice.m_dwMagFilter);
        if (choice.m_dwMinFilter)
            cache.SetSamplerState(sampler, D3DSAMP_MINFILTER, choice.m_dwMinFilter);
    }
    if (choice.m_dwMipFilter)
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            cache.SetSamplerState(sampler, D3DSAMP_MIPFILTER, choice.m_dwMipFilter);

    // Direct3D renormalises the normals after the transform, so scaled objects keep their correct
    // fixed-function lighting.
    cache.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    cache.SetRenderState(D3DRS_DITHERENABLE, FALSE);
    cache.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    cache.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    cache.SetRenderState(D3DRS_LIGHTING, TRUE);
    cache.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache.SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache.SetRenderState(D3DRS_CLIPPING, TRUE);
    // Has no effect while fog is disabled, as it is just above; it applies once fog is switched
    // on.
    cache.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    // The test passes for alpha greater than 0. A fully transparent pixel is dropped before it can
    // write depth, while one with alpha 1 goes on to be blended.
    cache.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    cache.SetRenderState(D3DRS_ALPHAREF, 0);

    // The leaf is created if absent, and its value is read only when it holds one; otherwise the
    // level count is 0. The four texture classes below share the result through their static
    // members.
    TuningControl::CLeaf* pLeaf = m_Tuning.FindOrCreateLeaf("MipMapNumber");
    m_nMipLevels = pLeaf && pLeaf->GetValueCount() > 0 ? static_cast<int>(*m_Tuning.GetValue("MipMapNumber")) : 0;
    DiffuseMap::s_nMipLevels = m_nMipLevels;
    DiffuseAlphaMap::s_nMipLevels = m_nMipLevels;
    LightMap::s_nMipLevels = m_nMipLevels;
    AlphaMap::s_nMipLevels = m_nMipLevels;
}

// Russian uses the font in the resources. Other languages try the font file first, so that a file
// can take the place of the built-in font, and fall back to the resource.
void CScreensaverApp::SetupOverlayFont()
{
    if (DetectLanguage() == "ru")
        m_OverlayFont.LoadFromResource("rusfont.fnt");
    else if (!m_OverlayFont.Load("newfont.fnt"))
        m_OverlayFont.LoadFromResource("newfont.fnt");
    const unsigned lineHeight = m_OverlayFont.GetLineHeight();
    m_fOverlayTextScale = lineHeight ? m_fScreenScaleY * 15.0f / static_cast<float>(lineHeight) *
                                           GetWidthTextScale(m_PresentParams.BackBufferWidth)
                                     : 1.0f;
    m_OverlayText.SetFont(&m_OverlayFont);
}

// The stored text must match exactly, prefix included. A missing value or any other text, even one
// that differs only in case, gives English.
std::string CScreensaverApp::DetectLanguage()
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(), "Language", value, true);
    if (value == "3: de")
        return "de";
    if (value == "3: fr")
        return "fr";
    if (value == "3: ru")
        return "ru";
    return "en";
}

std::string CScreensaverApp::GetText(const std::string& english)
{
    // The language is chosen once per process, on the first text requested; a later change in the
    // registry is not picked up here. The flag is set before the selection, so a nested call would
    // not start it again.
    static bool s_bLanguageSelected = false;
    if (!s_bLanguageSelected)
    {
        s_bLanguageSelected = true;
        g_Localization.SelectLanguage(DetectLanguage());
        g_Localization.SelectTextBlock("Screensaver");
    }
    return Translate(english);
}

// Collects possible full paths in order of preference and returns the first that exists, or an
// empty string. The program's own folder comes first and the current directory last, so a copy
// beside the program wins over an installed one.
std::string CScreensaverApp::ResolveAppPaths(const std::string& fileName)
{
    std::vector<std::string> candidates;
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string folder = module;
    const size_t slash = folder.find_last_of('\\');
    // Drops the file name and the backslash: "C:\Apps\saver.scr" becomes "C:\Apps". Every
    // candidate adds its own separator.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    candidates.push_back(folder + "\\" + fileName);

    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(), "AppPath", appPath, true);
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + fileName);
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // Two uninstall entries are tried, since the product may be registered under either title; an
    // entry without a location adds no candidate.
    for (const std::string& key : {m_strTitle + "_is1", m_strTitle + " and Animated Wallpaper_is1"})
    {
        std::string location;
        ReadRegistryString(HKEY_LOCAL_MACHINE, uninstall + key, "InstallLocation", location, false);
        if (!location.empty())
            candidates.push_back(location + "\\" + fileName);
    }
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_strResourceName + "\\" + fileName);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    candidates.push_back(std::string(current) + "\\" + fileName);

    for (const std::string& candidate : candidates)
        if (FileExists(candidate))
            return candidate;
    return std::string();
}

// Returns the folder of the scene file, not the file itself. If the file is nowhere to be found,
// the program is started again with /SHOWNORES and this process ends; the empty string is for the
// case where that start fails.
std::string CScreensaverApp::LocateSceneFile()
{
    const std::string path = ResolveAppPaths(m_strResourceName + ".sss");
    // The final backslash is kept, so "C:\Apps\a.sss" gives "C:\Apps\" and a file name can be
    // appended directly.
    if (!path.empty())
        return path.substr(0, path.find_last_of('\\') + 1);
    LogPrintf(g_Log, "ERROR: Can't find external SSS file\n");
    g_Log.Close();
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    // The quotes keep a path with spaces together as one argument. CreateProcessA takes a
    // non-const command line, hence the string's own buffer in the call.
    std::string commandLine = std::string("\"") + module + "\" /SHOWNORES";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        // Both handles belong to the caller; closing them does not stop the new process.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EndProcess(1);
    }
    return std::string();
}
