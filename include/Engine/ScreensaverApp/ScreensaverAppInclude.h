// The screen-saver application: the framework turned into a screen saver and animated
// wallpaper with single-instance rules, the user's settings, hot keys, the loading screen
// and the frame overlays. The scene application derives from it and provides the scene.
// A library of its own above Graphics, Sound and Scene, though it sits in the framework's folder.
#pragma once

#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Graphics/CachedText.h>
#include <Engine/Graphics/Font.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/Scene.h>
#include <Engine/ScreensaverApp/DesktopOutput.h>
#include <Engine/ScreensaverApp/SoundSet.h>
#include <Engine/ScreensaverApp/TrayIcon.h>
#include <Engine/Sound/SoundObject.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LocalTimer.h>
#include <Engine/Utils/Node.h>
#include <Engine/Utils/TuningControl.h>

#include <shellapi.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

class CDeviceStateManager;
class CMusicPlayer;
class OverlayRenderer;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    // A hot key: the handler gets the argument and answers whether it handled the key.
    class CKeyBinding
    {
    public:
        DWORD m_dwKey = 0;
        UINT m_uMessage = 0;
        std::function<bool(void*)> m_Handler;
        std::string m_strName;
        std::string m_strDescription;
        void* m_pArgument = nullptr;
    };

    // The names of the single-instance objects; both run modes are the same program.
    static const char* const SCREENSAVER_MUTEX;
    static const char* const WALLPAPER_MUTEX;
    static const char* const SCREENSAVER_QUIT_EVENT;
    static const char* const WALLPAPER_QUIT_EVENT;
    static const char* const WALLPAPER_PAUSE_EVENT;
    static const char* const SETTINGS_MESSAGE;
    static const char* const QUARRYDYNE_KEY;

    explicit CScreensaverApp(const char* commandLine);
    ~CScreensaverApp() override;

    // Framework hooks.
    HRESULT OneTimeInit() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT ApplyChangedSettings() override = 0;
    HRESULT Render() override;
    HRESULT DeleteResources() override;
    void OnIdle() override;
    void SelectDisplayModes(unsigned adapter) override;
    HRESULT Create(HINSTANCE hInstance) override;
    int Run() override;
    LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    std::string GetText(const std::string& english) override;
    std::string GetProductName() override { return m_strProductName; }
    std::string GetResourceName() override { return m_strResourceName; }
    std::string GetVersion() override { return m_strVersion; }
    std::string DetectLanguage() override;
    std::string GetBuildHash() override;

    // Operations of the screen-saver application, in slot order.
    virtual void SetupSoundListener() {}
    virtual void DrawLoadingScreen(int increment);
    virtual void DrawKeyBindings(unsigned argb, int x, int y, int lineHeight);
    virtual void DrawLoadingScreenExtras() {}
    virtual int GetFirstMessageAlpha();
    virtual void DrawHelp();
    virtual std::string ResolveAppPaths(const std::string& fileName);
    virtual std::string LocateSceneFile();
    virtual bool OnKeyDown(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual bool OnMonitorStateChanged(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKey(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // F1 shows the main scene's "Camera01", F2 the user-steered camera (offered, not called).
    bool OnCameraDebugKey(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    // Starts DirectSound and makes the music player (each once per process); the scene
    // application adds its sounds and music tracks after it.
    virtual void LoadSounds();
    virtual HRESULT ReadSettings();
    virtual void SetDefaultSettings();
    // Every sound (or every 3D sound) at the percent of "SoundsVolumePercentage".
    virtual void SetSoundsVolume(int percent, bool bOnly3D);
    // Stops and deletes the sounds of AddSound (the list keeps null entries), then the music
    // player with its tracks.
    virtual void ReleaseSounds();
    virtual HRESULT ReleaseSceneObjects() = 0;
    // Once a frame after the scene: every sound's update, then the listener at the camera.
    virtual void UpdateSounds();
    virtual HRESULT RenderScene() = 0;
    virtual void ApplyTextureFiltering();
    virtual bool OnHotKey(DWORD key);
    virtual void AddKeyBinding(DWORD key, DWORD ignored, UINT message, const std::string& name,
                               const std::string& description, const std::function<bool(void*)>& handler,
                               void* argument);

    // Tuning changes made in the editor; the scene application listens.
    void OnTuningChange(const std::string& name, const float& value) override {}
    // Consulted before a texture is made: halves both sides unless full-size textures are on.
    void ModifySize(const std::string& name, UINT& width, UINT& height) override;

    // One element of the scene or the sounds loaded: a loading step, then the waiting
    // window messages (a close request ends the process at once).
    void OnLoadingProgress(unsigned itemIndex, unsigned total);
    // An element of a scene pack or a step of a sound's fill: the same loading step (one
    // operation for both progress interfaces).
    void OnProgress(int item, int total) override;

    // Creates, loads and lists one sound, wave when the name ends in ".wav" or ".WAV", else
    // Ogg Vorbis; never null (without DirectSound the sound has no buffer). The first sound
    // of the application is played once at volume 0 to prime the sound output.
    SoundObject* AddSound(const char* name, bool b3D, bool bWithFrequencyControl);
    SoundObject* AddSound(const std::string& name, bool b3D, bool bWithFrequencyControl);
    // Device initialisation's sound step after the scene: the pending start, and the
    // wallpaper's mute when it plays without sounds.
    void InitializeSounds();
    bool IsSoundsInWallpaper() const;
    bool IsMusicInWallpaper() const;
    // The tray's "Enable sounds": flips "SoundsInWallpaper" and stores it; a wallpaper being
    // drawn mutes or unmutes its sounds at once, a stopped one when it starts again.
    void ToggleSoundsInWallpaper();
    // The tray's "Enable music", the same with "MusicInWallpaper" and the music player;
    // nothing without a music player.
    void ToggleMusicInWallpaper();

    void SetupOverlayFont();
    float GetMonitorAspectRatio();
    // Puts back what start-up changed outside the process (the gamma ramp) before the
    // process ends early, when closed while loading.
    void RestoreStartupChanges();
    void ResizeToClient();

    // The animated wallpaper (ScreensaverAppInclude_Wallpaper.cpp): the desktop layer, Start
    // and Stop of the tray, the pause while a screen saver runs, the restart and the Windows
    // start-up entry "QuarrydyneAnimatedWallpaper" (the quoted program path and " /w").
    static const char* const STARTUP_ENTRY_NAME;
    void RefreshDesktopWallpaperLayer();
    void StartWallpaper();
    void StopWallpaper();
    // OnIdle's wallpaper part, at most once a second: resume when the screen saver's mutex is
    // gone, pause on the pause event.
    void CheckWallpaperPause();
    // Starts a new instance with the start-up command and closes this one.
    void RestartSelf();
    void CloseApp();
    // Whether "WallPaper" under "Control Panel\Desktop" changed since it was last seen (the
    // change watch re-armed).
    bool IsDesktopWallpaperChanged();
    void ReadStartupEntry();
    void WriteStartupRunValue();
    static std::string GetStartupCommandLine();
    bool IsStartupEntryWanted() const { return m_bStartupEntryWanted; }
    void SetStartupEntryWanted(bool bWanted) { m_bStartupEntryWanted = bWanted; }
    void SetStartupEntryChanged() { m_bStartupEntryChanged = true; }
    HWND GetTrayMenuTarget() const { return m_TrayIcon.GetMenuTarget(); }
    bool IsWallpaperStopped() const { return !m_bActive; }
    void SetCompositionEnabled(bool bEnabled);
    int FindAdapterByDescription(const std::string& description) const;
    int FindMonitorOfAdapter(int adapter) const;
    // 0 while the adapter's display mode has its stored desktop width and height, else 1.
    int IsDisplayModeChanged(DWORD adapter);
    // Device initialisation's wallpaper step: the background picture, the start-up entry, the
    // tray icon and the desktop-picture watch.
    void SetupWallpaper();
    // Run's wallpaper step after the loop: start-up entry, tray icon, the user's desktop back.
    void TearDownWallpaper();
    // The user's desktop back when it was switched (a close during loading).
    void RestoreDesktopBackground();
    // Releases the desktop output's Direct3D objects (shut-down, before the device goes).
    void ReleaseDesktopOutput();

    // The tray (ScreensaverAppInclude_Tray.cpp). A menu item: command (0 for a separator),
    // AppendMenuA flags and the translated text.
    struct CTrayMenuItem
    {
        UINT uId;
        UINT uFlags;
        std::string strText;
    };
    // The tray menu as it stands now, translated; its thread only shows it.
    std::vector<CTrayMenuItem> BuildTrayMenuItems();
    void AddTrayIcon();
    void RefreshTrayIcon();
    void RemoveTrayIcon();
    void ShowTrayBalloon(const std::string& textKey, float seconds);
    // The tray part of the window messages: 0 when handled here, -1 when not.
    LRESULT OnTrayNotify(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI TrayMenuThread(void* pRequest);
    // Starts the settings program from the system folder with "/c".
    void LaunchSettingsProgram();

    // Ends every other running player: processes whose image is this program's own file.
    void TerminateOtherPlayers();
    static bool IsStartedByExplorer();

    // An integer entry of the settings tree; anything else counts as 0.
    int GetIntSetting(const std::string& name) const;
    // The text scale for a back-buffer width (limits inclusive).
    float GetWidthTextScale(UINT width) const;
    // "Software\Quarrydyne\" + title.
    std::string GetProductKey() const { return std::string(QUARRYDYNE_KEY) + "\\" + m_strTitle; }

    // The filters of ApplyTextureFiltering for the caps: 0 leaves a filter unchanged.
    class CFilterChoice
    {
    public:
        DWORD m_dwMagFilter = 0;
        DWORD m_dwMinFilter = 0;
        DWORD m_dwMipFilter = 0;
    };
    static CFilterChoice ChooseTextureFilters(const D3DCAPS9& caps, DWORD pciDeviceId, bool bAnisotropicAllowed);
    // The letterboxed scene viewport of widescreen emulation in the full viewport; a full
    // viewport wider than 32:9 forces the letterbox and lowers the target aspect to 32:9.
    static D3DVIEWPORT9 ComputeSceneViewport(const D3DVIEWPORT9& full, float monitorAspectRatio,
                                             float& widescreenAspectRatio, bool& bForcedLetterbox);
    // The gamma curve for a "GammaControl" value, or null when the ramp stays as it is.
    static GammaCurve GetGammaCurve(int gammaControl);
    // The "CustomFPSLimit" rule (outside wallpaper mode): a positive value, else the
    // refresh rate; an unreadable or non-numeric value, or no refresh rate, keeps the limit.
    void ApplyCustomFrameRateLimit();

    // Whether a translated "Loading..." text may be given to printf with one int: it holds
    // exactly one %d or %i conversion and otherwise only "%%".
    static bool IsSingleIntegerFormat(const std::string& format);
    // The loading percentage, safe with a total of 0 (which counts as everything loaded).
    static int LoadingPercentage(unsigned count, unsigned total);

    // What the scene application's tests and benchmarks read of the application's state.
    Scene* GetMainScene() const { return m_pMainScene; }
    Node& GetSettings() { return m_Settings; }
    TuningControl& GetTuning() { return m_Tuning; }
    CMusicPlayer* GetMusicPlayer() const { return m_pMusicPlayer; }
    const std::list<SoundObject*>& GetSounds() const { return m_SoundSet.GetSounds(); }
    CSoundSet& GetSoundSet() { return m_SoundSet; }
    bool HasSoundsMenuItem() const { return m_bShowSoundsMenuItem; }
    bool HasMusicMenuItem() const { return m_bShowMusicMenuItem; }
    // The wallpaper's tray icon, and its desktop output (made only without a child window).
    const CTrayIcon& GetTrayIcon() const { return m_TrayIcon; }
    CDesktopOutput& GetDesktopOutput() { return m_DesktopOutput; }
    // Test seam: a scene the test made and owns stands in for the loaded one (null ends it).
    void SetMainSceneForTest(Scene* pScene) { m_pMainScene = pScene; }

protected:
    // Identity.
    std::string m_strProductName;
    std::string m_strTitle;
    std::string m_strWallpaperTitle;
    std::string m_strResourceName;
    std::string m_strVersion;
    std::string m_strBuildHash;

    // Kernel objects and run state.
    HANDLE m_hMutex = nullptr;
    HANDLE m_hQuitEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    bool m_bStartupEntryWanted = false;
    bool m_bStartupEntryChanged = false;
    int m_bWallpaperPaused = 0;
    bool m_bLaunchSettingsOnExit = false;
    bool m_bFirstFrameDrawn = false;
    UINT m_uSettingsMessage = 0;
    POINT m_LastMousePos = {-1, -1};
    bool m_bAutostartSwitch = false;

    // Scene and loading.
    Scene* m_pMainScene = nullptr;
    unsigned m_nLoadingCount = 0;
    unsigned m_nLoadingTotal = 0;
    bool m_bCaptureSplash = true;
    Font m_OverlayFont;
    CachedText m_OverlayText;
    float m_fOverlayTextScale = 1.0f;
    float m_OverlayTextColour[4] = {110.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f};
    CDeviceStateManager* m_pStateManager = nullptr;

    // Sound and music.
    CMusicPlayer* m_pMusicPlayer = nullptr;
    CSoundSet m_SoundSet;
    bool m_bMusicInitPending = true;
    bool m_bMusicOn = false;
    bool m_bSoundInitPending = true;
    bool m_bSoundOn = false;
    bool m_bSoundsMutedInWallpaper = false;
    bool m_bMusicMutedInWallpaper = false;
    bool m_bShowSoundsMenuItem = true;
    bool m_bShowMusicMenuItem = true;

    // Settings and tuning.
    Node m_Settings;
    TuningControl m_Tuning;
    int m_bShowFPS = 0;
    bool m_bShowFPSChanged = false;
    bool m_bWidescreenChanged = false;
    bool m_bFPSKeyDisabled = true;
    bool m_bWidescreenKeyDisabled = false;
    bool m_bFullSizeTextures = true;
    float m_fGamma = 1.0f;
    // The mip-level count that map loading uses for its textures (from "MipMapNumber").
    int m_nMipLevels = 0;

    // Display.
    float m_fAspectRatio = 1.3333334f;
    bool m_bWidescreen = false;
    float m_fWidescreenAspectRatio = 1.6f;
    bool m_bForcedLetterbox = false;
    D3DVIEWPORT9 m_FullViewport = {};
    D3DVIEWPORT9 m_SceneViewport = {};
    float m_fTextScale640 = 1.5f;
    float m_fTextScale800 = 1.35f;
    float m_fTextScale1024 = 1.2f;
    float m_fTextScale1280 = 1.1f;
    D3DCOLOR m_ClearColor = 0xFF000000;

    std::list<CKeyBinding> m_KeyBindings;

    // Frame-rate statistics.
    unsigned m_nFrames = 0;
    float m_fMinFPS = 0.0f;
    float m_fMaxFPS = 0.0f;
    float m_fFirstFrameTime = 0.0f;
    CLocalTimer m_AppClock;

    // Tray and wallpaper watch.
    CTrayIcon m_TrayIcon;
    // The hidden top-level window through which a child-window wallpaper hears "TaskbarCreated".
    HWND m_hWndTaskbarWatch = nullptr;
    std::string m_strDesktopWallpaper;
    HANDLE m_hWallpaperChangedEvent = nullptr;
    HKEY m_hDesktopSettingsKey = nullptr;
    CDesktopOutput m_DesktopOutput;

    // The splash picture: the last loading frame, captured into m_pSplash, that the first
    // frames fade from; and the device cursor made from the window class's cursor.
    bool IsSplashCreated() override;
    IDirect3DTexture9* GetSplashTexture() override;
    void DeleteSplash() override;
    HRESULT SetDeviceCursor(HCURSOR hCursor) override;

    // The main scene as the sound side needs it; without a main scene they find nothing (the
    // scene's code answers them from m_pMainScene).
    // The translation of the matrix of the main scene's object of that name.
    virtual bool GetSceneObjectTranslation(const std::string& name, D3DVECTOR& translation) { return false; }
    // The main scene's current camera in scene axes: its position, its front (the third
    // column of its view) and its up vector.
    virtual bool GetSoundListenerCamera(D3DVECTOR& position, D3DVECTOR& front, D3DVECTOR& up) { return false; }

    // Seam: the message box of the start-up switches (tests answer or replace it).
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, UINT type);
    // Closing from any handler: no further frame, then WM_CLOSE to the window.
    void CloseApplication(HWND hWnd);
    // Starts the settings program after the loop ("S"); tests record the call instead.
    virtual void OpenSettingsWindow();

    // The wallpaper's framework hooks: the desktop layer the child window joins, and the
    // desktop output (ScreensaverAppInclude_Desktop.cpp).
    void FindWallpaperParent() override;
    HRESULT SetupDesktopRendering() override;
    HRESULT PresentToDesktop() override;
    IDirect3DTexture9* GetDesktopTargetTexture() override;
    bool IsDesktopOutputMade() override;
    // A paused wallpaper waits for its next pause check, a window message or the quit event.
    void WaitWhileInactive() override;
    // Seams of the wallpaper and the tray: the system's build number (RtlGetVersion) and
    // Windows 8 or later (VerifyVersionInfoW); Shell_NotifyIconA; the overlay renderer that
    // the desktop output makes; the system drive's file-system name; the restart's new process
    // (CreateProcessA, handles closed; false with the error) and the shell's "open" fallback.
    virtual bool GetSystemBuildNumber(DWORD& build);
    virtual bool IsSystemWindows8OrLater();
    virtual BOOL NotifyTrayIcon(DWORD message, NOTIFYICONDATAA* pData);
    virtual OverlayRenderer* NewOverlayRenderer();
    virtual std::string QuerySystemDriveFileSystem();
    virtual bool StartProcess(const std::string& commandLine, DWORD& error);
    virtual void ShellOpen(const std::string& command);

    // The framework's analytics hooks (ScreensaverAppInclude_Analytics.cpp): the registry
    // switch, the client made after device creation and the periodic sends.
    bool IsAnalyticsDisabled() override;
    void AnalyticsSystemParameters() override;
    void SendAnalyticsEvent(const char* eventName) override;
    void SendAnalyticsScreenView(const std::string& screen) override;
    // Crash reports (ScreensaverAppInclude_Reports.cpp). The filter and the fatal-error
    // hook; a seam, as a test program that runs the application in its own process keeps
    // its faults to itself.
    virtual void InstallCrashHandling();
    // "/SHOWEXCEPTION": the report dialog for the log and the dump of the crashed run.
    // Does not return.
    void ShowCrashReport();
    // The log file as start-up opens it: in "LogsRootDir" when set, else the system folder.
    std::string GetLogFilePath() const;

private:
    // Create's steps: the restart switches (false when the run ends here), this run mode's
    // one instance (an older player asked to quit, then ended; false when none lets go),
    // the quit and pause events, the window title, the log with its opening lines, and the
    // display settings.
    bool HandleRestartSwitches();
    bool ClaimSingleInstance(const char* mutexName, const char* quitEventName);
    bool TakeMutexFromEndedPlayers(const char* mutexName);
    void CreateRunEvents(const char* quitEventName);
    void MakeWindowTitle(const std::string& runTitle);
    void OpenLog(const std::string& runTitle);
    void ReadDisplaySettings();
    void LogFrameRateReport();
    void SaveHotKeyStates();
    void DrawTuningEditor();
    void SetupViewports();
    void SaveGammaRamp();

    D3DGAMMARAMP m_OriginalGammaRamp = {};
    bool m_bGammaRampSaved = false;

    bool m_bRenderedOnce = false;
    bool m_bFrameRateSeen = false;

    // Wallpaper helpers.
    bool HandleWallpaperMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool HasDesktopOutput() const;
    void RestartGlobalClockMeasuring();
    void MuteWallpaperAudio();
    void UnmuteWallpaperAudio();
    // While paused nothing may be heard, and nothing may keep the system's mixer running: the
    // sounds and the music let go of their buffers and the sound device goes; the resume
    // brings all of it back where it was. A sound that cannot let go keeps the device.
    void FreezeWallpaperAudio();
    void ThawWallpaperAudio();
    // Where the wallpaper's Start, Stop, pause and resume reach the music (with a player).
    void ToggleWallpaperMusicMute();
    bool IsSystemDriveNtfs();

    bool m_bPauseCheckTimeKnown = false;
    DWORD m_dwLastPauseCheck = 0;
    bool m_bWallpaperAudioFrozen = false;
};
