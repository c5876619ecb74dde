// The screen-saver application object: construction, the loading pump, shut-down release.
// Start-up, settings, input, overlays and device set-up live in the topic files beside it.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/DesktopBackgroundState.h>
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/NormalizationCubeMap.h>
#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/Timer.h>

#include <cstdio>
#include <cstring>
#include <vector>

const char* const CScreensaverApp::SCREENSAVER_MUTEX = "Quarrydyne Screensaver mutex";
const char* const CScreensaverApp::WALLPAPER_MUTEX = "Quarrydyne Animated Wallpaper mutex";
const char* const CScreensaverApp::SCREENSAVER_QUIT_EVENT = "Quarrydyne Screensaver event";
const char* const CScreensaverApp::WALLPAPER_QUIT_EVENT = "Quarrydyne Animated Wallpaper event";
const char* const CScreensaverApp::WALLPAPER_PAUSE_EVENT = "Quarrydyne Animated Wallpaper pause event";
const char* const CScreensaverApp::SETTINGS_MESSAGE = "QuarrydyneReloadRegInfoMessage";
const char* const CScreensaverApp::QUARRYDYNE_KEY = "Software\\Quarrydyne";

namespace
{
// "major.minor" of the program file's version resource, or empty.
std::string ReadFileVersion()
{
    char path[MAX_PATH] = {};
    if (!GetModuleFileNameA(nullptr, path, MAX_PATH))
        return std::string();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (!size)
        return std::string();
    // pInfo below points into this block, so the text has to be made before the block goes out of
    // scope.
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data()))
        return std::string();
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&pInfo), &length) || !pInfo ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::string();
    char text[32];
    // The high word is the major and the low word the minor number: 0x00020005 becomes "2.5". The
    // longest result, "65535.65535", fits the buffer.
    std::snprintf(text, sizeof(text), "%u.%u", static_cast<unsigned>(HIWORD(pInfo->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(pInfo->dwFileVersionMS)));
    return text;
}
}

CScreensaverApp::CScreensaverApp(const char* commandLine) : CD3DApplication(commandLine)
{
    // A null command line becomes an empty one, since a std::string cannot be built from a null
    // pointer.
    const std::string line = commandLine ? commandLine : "";
    // A plain, case-sensitive search: "/w" counts wherever it stands in the line, "/W" does not.
    m_bWallpaperMode = line.find("/w") != std::string::npos;
    m_bAutostartSwitch = line.find("/a") != std::string::npos;

    m_strProductName = "Simple";
    m_strTitle = m_strProductName + " 3D Screensaver";
    m_strResourceName = "simple";
    // Remains only when the program file has no readable version resource; otherwise it is
    // replaced further down.
    m_strVersion = "1";

    m_dwCreationWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));

    m_Settings.m_b64BitView = IsWow64();

    if (m_bWallpaperMode)
    {
        m_fFrameRateLimit = 25.0f;
        m_bFPSKeyDisabled = true;
    }
    else
    {
        std::string value;
        // The key works only when the machine-wide value is exactly "1"; a missing or unreadable
        // value leaves it disabled.
        m_bFPSKeyDisabled =
            !(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "EnableShowFPS", value, true)) &&
              value == "1");
    }

    std::string vsync;
    // A missing value leaves m_bVSync as it was, while a text other than "1" turns it off.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "EnableVSync", vsync, true)))
        m_bVSync = vsync == "1";

    const std::string version = ReadFileVersion();
    if (!version.empty())
        m_strVersion = version;

    // "/a" with "/w" writes the Windows start-up entry.
    if (m_bWallpaperMode && m_bAutostartSwitch)
    {
        // Both flags are raised for this one call and lowered right after it, so they do not stand
        // as a pending change for the rest of the run.
        m_bStartupEntryWanted = true;
        m_bStartupEntryChanged = true;
        WriteStartupRunValue();
        m_bStartupEntryWanted = false;
        m_bStartupEntryChanged = false;
    }
}

CScreensaverApp::~CScreensaverApp()
{
    // Map keeps a plain pointer to the modifier, which would outlive this object. It is cleared
    // only when it is ours, so one set by another object stays in place.
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    m_strDesktopWallpaper.clear();
    m_KeyBindings.clear();
}

std::string CScreensaverApp::GetBuildHash()
{
    // Read once and kept. An empty string means not found so far, so a missing resource is looked
    // up again on the next call.
    if (m_strBuildHash.empty())
    {
        HMODULE module = GetModuleHandleA(nullptr);
        HRSRC resource = FindResourceA(module, "BUILDHASH", MAKEINTRESOURCEA(10));
        if (resource)
        {
            const DWORD size = SizeofResource(module, resource);
            HGLOBAL loaded = LoadResource(module, resource);
            const char* pData = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
            if (pData)
            {
                DWORD length = 0;
                // Resource data need not end in a zero, so the scan also stops at the resource's
                // size.
                while (length < size && pData[length])
                    ++length;
                m_strBuildHash.assign(pData, length);
            }
        }
    }
    return m_strBuildHash;
}

// Changes both sizes in place, by whole-number division: 257 becomes 128. The name plays no part,
// so all textures are treated alike.
void CScreensaverApp::ModifySize(const std::string& name, UINT& width, UINT& height)
{
    if (m_bFullSizeTextures)
        return;
    width /= 2;
    height /= 2;
}

// Loading keeps the normal message loop from running, so the waiting messages are handled here
// between items. PeekMessageA does not wait: the loop ends as soon as the queue is empty.
void CScreensaverApp::OnLoadingProgress(unsigned itemIndex, unsigned total)
{
    DrawLoadingScreen(1);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        // Caught before it is dispatched, so the window procedure never sees a close while
        // resources are half loaded. CloseApplication posts its WM_CLOSE, which is why it turns up
        // in this queue.
        if (message.message == WM_CLOSE)
        {
            // Closed while loading (the activation was lost, say). What start-up changed
            // outside the process is put back first; the mutex and the events go with the
            // process.
            LogPrintf(g_Log, "Closed while loading\n");
            RestoreStartupChanges();
            g_Log.Close();
            EndProcess(0);
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CScreensaverApp::LogFrameRateReport()
{
    if (m_nFrames < 1 || !(m_AppClock.GetTime() - m_fFirstFrameTime > 0.0))
        return;
    const double seconds = m_pAppTimer->GetTime() - m_fFirstFrameTime;
    LogPrintf(g_Log, "\n");
    // The average is the frame count over the seconds since the first frame: 1500 frames in 60
    // seconds give 25.0.
    LogPrintf(g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", m_nFrames / seconds,
              static_cast<double>(m_fMinFPS), static_cast<double>(m_fMaxFPS));
    LogPrintf(g_Log, "\n");
}

// Writes just the settings whose changed flag is set, so an untouched registry value keeps its
// content. The stored text is "2: 1" or "2: 0" for the FPS display.
void CScreensaverApp::SaveHotKeyStates()
{
    char text[32];
    if (m_bShowFPSChanged)
    {
        std::snprintf(text, sizeof(text), "2: %u", static_cast<unsigned>(m_bShowFPS != 0));
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(), "ShowFPS", text, true);
    }
    if (m_bWidescreenChanged)
    {
        std::snprintf(text, sizeof(text), "2: %u", static_cast<unsigned>(m_bWidescreen));
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(), "WidescreenMode", text, true);
    }
}

// The order matters: users go before what they use. Music stops first, the report and hot-key
// states are written while their data still stands, then the scene and its objects go, then the
// sounds before DirectSound. Only after that come the shared managers and caches, whose buffers
// and textures the scene was using.
HRESULT CScreensaverApp::DeleteResources()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);
    LogFrameRateReport();
    SaveHotKeyStates();

    LogPrintf(g_Log, "Deleting resources...\n");
    ReleaseSceneObjects();
    LogPrintf(g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    LogPrintf(g_Log, "Delete sounds\n");
    ReleaseSounds();
    LogPrintf(g_Log, "Releasing DirectSound\n");
    ReleaseDirectSound();

    LogPrintf(g_Log, "Releasing managers\n");
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    EffectManager::ReleaseInstance();
    // The scenes are gone: the cube cache holds the last references of its cubes.
    CubeTextureCache::Clear();
    // The materials' normalization cube is kept for the whole run; the device goes now.
    ReleaseNormalizationCubeMap();
    ForgetTextureFormatSupport();
    DeleteSplash();
    ReleaseDesktopOutput();
    CDeviceStateManager::Instance().ReleaseDeviceObjects();
    LogPrintf(g_Log, "Deleting resources completed\n");

    m_strWindowTitle.clear();
    if (m_hQuitEvent)
    {
        CloseHandle(m_hQuitEvent);
        // Nulled after closing, because OnIdle tests this handle before it waits on it.
        m_hQuitEvent = nullptr;
    }
    if (m_hPauseEvent)
    {
        CloseHandle(m_hPauseEvent);
        m_hPauseEvent = nullptr;
    }
    if (m_hWallpaperChangedEvent)
    {
        CloseHandle(m_hWallpaperChangedEvent);
        m_hWallpaperChangedEvent = nullptr;
    }
    if (m_hDesktopSettingsKey)
    {
        RegCloseKey(m_hDesktopSettingsKey);
        m_hDesktopSettingsKey = nullptr;
    }
    return S_OK;
}

// The zero timeout makes the wait a mere look at the event, so an idle pass is never held up.
void CScreensaverApp::OnIdle()
{
    // A newer instance of this run mode signals the quit event.
    if (m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0)
    {
        CloseApplication(m_hWnd);
    }
    CheckWallpaperPause();
}

int CScreensaverApp::ShowMessageBox(const std::string& text, const std::string& caption, UINT type)
{
    return GetMessageBoxFunction()(nullptr, text.c_str(), caption.c_str(), type);
}

// The application counts as inactive at once, while the posted close is handled when the message
// loop reaches it.
void CScreensaverApp::CloseApplication(HWND hWnd)
{
    m_bActive = false;
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
}

// A missing setting and one of another type both give 0, which a caller cannot tell from a stored
// 0. The type is checked first, so GetInt is called on integers only.
int CScreensaverApp::GetIntSetting(const std::string& name) const
{
    if (!m_Settings.Has(name, NodeValue::TYPE_INT))
        return 0;
    return const_cast<Node&>(m_Settings).Get(name).GetInt();
}

// Each limit belongs to its own step: a width of 1024 takes m_fTextScale1024, 1025 already takes
// m_fTextScale1280, and anything above 1280 is left unscaled.
float CScreensaverApp::GetWidthTextScale(UINT width) const
{
    if (width <= 640)
        return m_fTextScale640;
    if (width <= 800)
        return m_fTextScale800;
    if (width <= 1024)
        return m_fTextScale1024;
    if (width <= 1280)
        return m_fTextScale1280;
    return 1.0f;
}
