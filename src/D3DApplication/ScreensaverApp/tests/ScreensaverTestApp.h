// The least screen saver on the screen-saver application, for its tests: a "scene" that
// loads in steps (so the loading screen shows its progress) and draws a plain frame.
// ScreensaverTestPlayer.exe runs it; in-process tests derive from it.
#pragma once

#include <Engine/D3DApplication/OverlayRenderer.h>
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <map>
#include <string>
#include <vector>

// The wallpaper's overlay output without DirectDraw (Wine's has no overlays): it takes the
// frames and the keys and keeps the last frame.
class CTestOverlayRenderer : public OverlayRenderer
{
public:
    HRESULT Init(UINT width, UINT height) override;
    HRESULT Render(const DWORD* pixels) override;
    HRESULT Show(COLORREF key) override;

    HRESULT m_hrInit = S_OK;
    unsigned m_nFrames = 0;
    std::vector<DWORD> m_LastFrame;
    // The keys shown, each with the count of frames rendered before it.
    std::vector<std::pair<COLORREF, unsigned>> m_Shown;
};

class CScreensaverTestApp : public CScreensaverApp
{
public:
    // Switches besides the application's own:
    //   /inwindow      windowed device (a switch with "/w" in it would select the wallpaper)
    //   /loadsteps=N   the scene loads in N steps (default 20); /loadstepms=M pauses M ms each
    //   /quitafter=N   close the window after N frames
    //   /hold          no frame is drawn after loading: the loading screen stays on screen
    //   /deaf          the quit event of a newer instance is ignored (a player that hangs)
    //   /realboxes     real message boxes (else each box is logged and answered with OK)
    //   /sounds=A,B    the sounds it adds after the sound start, in order ("3d:" before a
    //                  name makes that one a 3D sound)
    //   /music=A,B     the music tracks it adds after them (an Ogg stream for a name ending in
    //                  "ogg", else a DirectShow file), played looped from the first frame
    //   /analytics     analytics as the registry says (else off: tests send nothing unasked)
    //   /crashhandling the crash handling of start-up (else left out, as in-process tests need)
    //   /fault         an access violation at the first scene frame
    //   /failinit      OneTimeInit fails (one of the framework's fatal errors)
    //   /fakeoverlay   the wallpaper's desktop output goes to a CTestOverlayRenderer
    explicit CScreensaverTestApp(const char* commandLine);

    HRESULT OneTimeInit() override;
    HRESULT ApplyChangedSettings() override;
    HRESULT LoadScene() override;
    void LoadSounds() override;
    HRESULT ReleaseSceneObjects() override;
    HRESULT RenderScene() override;
    bool IsFrameDue() override;
    void OnIdle() override;

    // The application's state that these tests set up and check.
    using CScreensaverApp::m_strProductName;
    using CScreensaverApp::m_strWallpaperTitle;
    using CScreensaverApp::m_hMutex;
    using CScreensaverApp::m_bStartupEntryWanted;
    using CScreensaverApp::m_bStartupEntryChanged;
    using CScreensaverApp::m_bWallpaperPaused;
    using CScreensaverApp::m_bLaunchSettingsOnExit;
    using CScreensaverApp::m_bFirstFrameDrawn;
    using CScreensaverApp::m_uSettingsMessage;
    using CScreensaverApp::m_LastMousePos;
    using CScreensaverApp::m_nLoadingCount;
    using CScreensaverApp::m_pMusicPlayer;
    using CScreensaverApp::m_bMusicInitPending;
    using CScreensaverApp::m_bMusicOn;
    using CScreensaverApp::m_bSoundInitPending;
    using CScreensaverApp::m_bSoundOn;
    using CScreensaverApp::m_bSoundsMutedInWallpaper;
    using CScreensaverApp::m_bMusicMutedInWallpaper;
    using CScreensaverApp::m_bShowSoundsMenuItem;
    using CScreensaverApp::m_bShowMusicMenuItem;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_Tuning;
    using CScreensaverApp::m_bShowFPS;
    using CScreensaverApp::m_bShowFPSChanged;
    using CScreensaverApp::m_bWidescreenChanged;
    using CScreensaverApp::m_bFPSKeyDisabled;
    using CScreensaverApp::m_bWidescreenKeyDisabled;
    using CScreensaverApp::m_nMipLevels;
    using CScreensaverApp::m_fAspectRatio;
    using CScreensaverApp::m_bWidescreen;
    using CScreensaverApp::m_KeyBindings;
    using CScreensaverApp::m_nFrames;
    using CScreensaverApp::m_fMinFPS;
    using CScreensaverApp::m_fMaxFPS;
    using CScreensaverApp::m_fFirstFrameTime;
    using CScreensaverApp::m_strDesktopWallpaper;
    using CScreensaverApp::m_hWallpaperChangedEvent;
    using CScreensaverApp::m_hDesktopSettingsKey;

    bool m_bWindowedSwitch = false;
    bool m_bAnalytics = false;
    bool m_bCrashHandling = false;
    bool m_bFault = false;
    bool m_bFailInit = false;
    bool m_bFakeOverlay = false;
    uintptr_t m_nFaultAddress = 0x10;
    bool m_bHold = false;
    bool m_bDeaf = false;
    unsigned m_nLoadSteps = 20;
    unsigned m_nLoadStepMilliseconds = 0;
    DWORD m_dwQuitAfter = 0;
    unsigned m_nSceneFrames = 0;
    unsigned m_nSettingsLaunches = 0;

    // The sounds of "/sounds=": name and 3D flag.
    std::vector<std::pair<std::string, bool>> m_SoundList;
    std::vector<std::string> m_MusicList;
    // The "scene" the sound side asks for: named positions and a listener camera.
    std::map<std::string, D3DVECTOR> m_SceneObjects;
    bool m_bHasCamera = false;
    D3DVECTOR m_CameraPosition = {};
    D3DVECTOR m_CameraFront = {};
    D3DVECTOR m_CameraUp = {};

protected:
    bool GetSceneObjectTranslation(const std::string& name, D3DVECTOR& translation) override;
    bool GetSoundListenerCamera(D3DVECTOR& position, D3DVECTOR& front, D3DVECTOR& up) override;
    void OpenSettingsWindow() override;
    MessageBoxFunction GetMessageBoxFunction() override;
    bool IsAnalyticsDisabled() override;
    void InstallCrashHandling() override;
    OverlayRenderer* NewOverlayRenderer() override;

private:
    bool m_bRealMessageBoxes = false;
};
