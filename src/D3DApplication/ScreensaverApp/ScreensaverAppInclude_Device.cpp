// Device initialisation of the screen-saver application: tuning bindings, the letterbox
// geometry of widescreen emulation, overlay font, gamma, texture quality, hot keys and the
// frame-rate limit, then the scene and the final loading frame. Also the device restore.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/D3DUtil.h>
#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Graphics/MultipassDepthBias.h>
#include <Engine/Graphics/RenderToTexture.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{
const float MAX_ASPECT_RATIO = 3.5555556f;   // 32:9

// A decimal 32-bit integer with nothing else around it.
bool ParseDecimal(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    // strtol reports overflow only through errno, so errno is cleared first. A text such as
    // "60fps" stops before its end and is refused, as is one without digits; value stays untouched
    // on every refusal.
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || end == text.c_str() || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = parsed;
    return true;
}
}

// The setting picks a fixed ratio (0 is 5:4, 1 is 4:3, 2 is 16:9, 3 is 16:10, 5 is 7:3) or, with
// 4, the desktop mode of the adapter in use. An adapter index out of range falls back to the first
// adapter; a zero mode height or an unknown setting returns the current m_fAspectRatio.
float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (GetIntSetting("MonitorAspectRatio"))
    {
    case 0:
        return 1.25f;
    case 1:
        return 1.3333334f;
    case 2:
        return 1.7777778f;
    case 3:
        return 1.6f;
    case 4:
    {
        const D3DDISPLAYMODE& mode = m_Adapters[m_dwAdapter < m_dwNumAdapters ? m_dwAdapter : 0].d3ddmDesktop;
        return mode.Height ? static_cast<float>(mode.Width) / static_cast<float>(mode.Height) : m_fAspectRatio;
    }
    case 5:
        return 2.3333333f;
    default:
        return m_fAspectRatio;
    }
}

// Fits a picture of the widescreen ratio into the full viewport and centres it, correcting for
// pixels that are not square. With 1024x768, a 4:3 monitor and a ratio of 2, the pixel shape is 1,
// so the height becomes 1024 / 2 = 512 and Y = 128. The two reference parameters are written only
// when the letterbox is forced.
D3DVIEWPORT9 CScreensaverApp::ComputeSceneViewport(const D3DVIEWPORT9& full, float monitorAspectRatio,
                                                   float& widescreenAspectRatio, bool& bForcedLetterbox)
{
    D3DVIEWPORT9 scene = full;
    const float width = static_cast<float>(full.Width);
    const float height = static_cast<float>(full.Height);
    if (!(width > 0.0f && height > 0.0f))
        return scene;
    const float ratio = width / height;
    // A back buffer wider than 32:9 gets bars at the sides: 3840x720 on a monitor of the same
    // shape gives a scene 720 * 3.5556 = 2560 wide with X = 640. The caller's ratio is replaced
    // too, so InitDeviceObjects takes the limited one as m_fAspectRatio.
    if (ratio > MAX_ASPECT_RATIO)
    {
        widescreenAspectRatio = MAX_ASPECT_RATIO;
        bForcedLetterbox = true;
    }
    const float pixelShape = monitorAspectRatio * height / width;
    const float target = widescreenAspectRatio;
    if (target > ratio)
    {
        scene.Height = static_cast<DWORD>(width / target * pixelShape);
        scene.Y = static_cast<DWORD>((height - scene.Height) * 0.5f);
    }
    else
    {
        scene.Width = static_cast<DWORD>(height * target / pixelShape);
        scene.X = static_cast<DWORD>((width - scene.Width) * 0.5f);
    }
    return scene;
}

void CScreensaverApp::SetupViewports()
{
    m_pd3dDevice->GetViewport(&m_FullViewport);
    m_SceneViewport =
        ComputeSceneViewport(m_FullViewport, GetMonitorAspectRatio(), m_fWidescreenAspectRatio, m_bForcedLetterbox);
}

// A setting of 50 means gamma 1, which needs no ramp, so null is returned and the display is left
// alone. Otherwise 30 gives 0.8 and GammaScale, while 80 gives 1.3 and GammaPower.
GammaCurve CScreensaverApp::GetGammaCurve(int gammaControl)
{
    if (gammaControl == 50)
        return nullptr;
    const float gamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    return gamma <= 1.0f ? GammaScale : GammaPower;
}

// Does nothing for the wallpaper. For the screen saver a missing or unreadable text changes
// nothing, "30" sets the limit to 30, and zero or a negative number follows the refresh rate.
void CScreensaverApp::ApplyCustomFrameRateLimit()
{
    if (m_bWallpaperMode)
        return;
    std::string customLimit;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "CustomFPSLimit", customLimit, true)))
        return;
    long limit = 0;
    if (!ParseDecimal(customLimit, limit))
        return;
    if (limit > 0)
        m_fFrameRateLimit = static_cast<float>(limit);
    else if (m_fRefreshRate > 0.0f)
        m_fFrameRateLimit = m_fRefreshRate;
    // With no refresh rate to follow, the limit chosen at window creation stays: a limit of
    // 0 would never let a frame through again.
}

HRESULT CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo& debugInfo = CDebugInfo::Instance();
    m_Tuning.RegisterChangeHandler3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                                    [&debugInfo](float x, float y, float lineHeight) {
                                        debugInfo.SetConsoleLayout(static_cast<int>(x), static_cast<int>(y),
                                                                   static_cast<int>(lineHeight));
                                    });
    m_Tuning.RegisterChangeHandler("Debug.TimerSpeed", [](float) {});
    m_Tuning.GetVariable("MultipassDepthBias", -1e-05f);
    m_Tuning.RegisterChangeHandler("MultipassDepthBias", SetMultipassDepthBias);

    // This has to come before the ratio is chosen below, because it may set m_bForcedLetterbox and
    // replace m_fWidescreenAspectRatio.
    SetupViewports();

    m_bWidescreen = false;
    // Emulation is turned on only for a narrow monitor: 5:4, 4:3, or a desktop mode below 1.59, so
    // 1280x1024 (1.25) qualifies and 1920x1200 (1.6) does not. A negative CurMonitor becomes a
    // huge unsigned number and so selects the first adapter.
    if (!m_bWallpaperMode && GetIntSetting("WidescreenMode") != 0)
    {
        const int monitorAspect = GetIntSetting("MonitorAspectRatio");
        if (monitorAspect == 0 || monitorAspect == 1)
            m_bWidescreen = true;
        else if (monitorAspect == 4)
        {
            const unsigned adapter = static_cast<unsigned>(GetIntSetting("CurMonitor"));
            const D3DDISPLAYMODE& mode = m_Adapters[adapter < m_dwNumAdapters ? adapter : 0].d3ddmDesktop;
            if (mode.Height && static_cast<float>(mode.Width) / static_cast<float>(mode.Height) < 1.59f)
                m_bWidescreen = true;
        }
    }
    const float monitorRatio = GetMonitorAspectRatio();
    m_fAspectRatio = (m_bWidescreen || m_bForcedLetterbox) ? m_fWidescreenAspectRatio : monitorRatio;
    // The limit lies just under 1.6 so that a 16:10 monitor counts as wide. The flag must be set
    // before the hot keys are added below, or W would be listed there.
    if (GetMonitorAspectRatio() > 1.599999f)
        m_bWidescreenKeyDisabled = true;

    SetupOverlayFont();
    m_pStateManager = &CDeviceStateManager::Instance();
    // The foundation's Direct3D helpers (the logo quad among them) reach the cache through it.
    CEngineGraphicsServices::Install();

    const int gammaControl = GetIntSetting("GammaControl");
    m_fGamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    if (const GammaCurve curve = GetGammaCurve(gammaControl))
    {
        // The ramp has to be stored before it is replaced, since RestoreStartupChanges writes the
        // stored one back.
        SaveGammaRamp();
        ApplyGammaRamp(m_pd3dDevice, curve, m_fGamma);
    }

    // GraphicsQuality decides when it has a value, with 2 and above meaning full-size textures;
    // without it the HighQualityTextures switch is used.
    const auto quality = m_Settings.m_Entries.find("GraphicsQuality");
    if (quality != m_Settings.m_Entries.end() && quality->second.GetType() != NodeValue::TYPE_EMPTY)
        m_bFullSizeTextures = GetIntSetting("GraphicsQuality") >= 2;
    else
        m_bFullSizeTextures = GetIntSetting("HighQualityTextures") != 0;
    Map::SetTextureSizeModifier(this);

    if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
        SetCursor(nullptr);

    ApplyTextureFiltering();

    // The key code itself travels as the binding's void* argument and is turned back into a DWORD
    // here, so one handler serves all these keys.
    auto hotKey = [this](void* argument) { return OnHotKey(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(argument))); };
    auto add = [&](DWORD key, const char* name, const char* description) {
        AddKeyBinding(key, 0, WM_KEYDOWN, name, GetText(description), hotKey,
                      reinterpret_cast<void*>(static_cast<UINT_PTR>(key)));
    };
    add(VK_F1, "F1", "- Help");
    if (!m_bWidescreenKeyDisabled)
        add('W', "W", "- Widescreen emulation");
    if (!m_bFPSKeyDisabled)
        add('F', "F", "- Show FPS");
    add('M', "M", "- Mute");
    add('P', "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        add('S', "S", "- Open settings");
    std::string videoRecording;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "EnableVideoRecording", videoRecording,
                                     true)) &&
        videoRecording == "1")
        add(VK_F9, "F9", "- Start/stop video recording");

    ApplyCustomFrameRateLimit();

    if (m_bWallpaperMode && m_bDesktopBackBuffer)
        SetupWallpaper();

    // The last loading frame is drawn into the splash picture (without depth, back-buffer sized).
    if (m_bCaptureSplash)
    {
        m_pSplash = new CRenderToTexture();
        // A target that can't be made is dropped at once, so DrawLoadingScreen finds null and
        // presents its last frame to the screen instead.
        if (FAILED(m_pSplash->Create(m_pd3dDevice, false, m_PresentParams.BackBufferWidth,
                                     m_PresentParams.BackBufferHeight, D3DFMT_UNKNOWN, nullptr)))
        {
            delete m_pSplash;
            m_pSplash = nullptr;
        }
    }

    // Scene and sound loading feed the one loading screen.
    SoundObject::SetLoadingProgressHandler(this);
    LoadScene();
    InitializeSounds();

    m_bShowFPS = m_bFPSKeyDisabled ? 0 : (GetIntSetting("ShowFPS") != 0 ? 1 : 0);

    // A difference means that the expected total does not match the loading steps made: 118 of 120
    // logs -2. The comparison comes before the final call, which inflates the count.
    if (m_nLoadingCount != m_nLoadingTotal)
        LogPrintf(g_Log, "Loading index: %u of %u (diff. %i)\n", m_nLoadingCount, m_nLoadingTotal,
                  static_cast<int>(m_nLoadingCount - m_nLoadingTotal));
    // The large step carries the count past any total below 100000, which gives 100 % and so
    // bypasses the redraw interval.
    DrawLoadingScreen(100000);
    return S_OK;
}

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    if (cache.ResetDevice(m_PresentParams))
        m_pGlobalTimer->Resume();
    // A device reset puts the sampler states back to their defaults, so the filtering is applied
    // again after it.
    ApplyTextureFiltering();
    return S_OK;
}

bool CScreensaverApp::IsSplashCreated()
{
    return m_pSplash && m_pSplash->IsValid();
}

IDirect3DTexture9* CScreensaverApp::GetSplashTexture()
{
    return m_pSplash ? m_pSplash->GetTexture() : nullptr;
}

void CScreensaverApp::DeleteSplash()
{
    delete m_pSplash;
    m_pSplash = nullptr;
}

HRESULT CScreensaverApp::SetDeviceCursor(HCURSOR hCursor)
{
    return ::SetDeviceCursor(m_pd3dDevice, hCursor);
}

void CScreensaverApp::ResizeToClient()
{
    if (!m_pd3dDevice)
        return;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    if (m_bWindowed)
    {
        m_PresentParams.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        m_PresentParams.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
    }
    CDeviceStateManager::Instance().ResetDevice(m_PresentParams);
    ApplyTextureFiltering();
}

void CScreensaverApp::SaveGammaRamp()
{
    // A second save would store the ramp that ApplyGammaRamp has already changed, and the original
    // would be lost.
    if (m_bGammaRampSaved || !m_pd3dDevice)
        return;
    m_pd3dDevice->GetGammaRamp(0, &m_OriginalGammaRamp);
    m_bGammaRampSaved = true;
}

void CScreensaverApp::RestoreStartupChanges()
{
    if (m_bWallpaperMode && m_bDesktopBackBuffer)
    {
        RemoveTrayIcon();
        RestoreDesktopBackground();
    }
    // The ramp can only be written back while the device exists. Clearing the flag keeps a second
    // call from writing it again.
    if (m_bGammaRampSaved && m_pd3dDevice)
    {
        m_pd3dDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &m_OriginalGammaRamp);
        m_bGammaRampSaved = false;
    }
}
