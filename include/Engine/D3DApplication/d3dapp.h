// The application framework: the one application object of the scene player with
// its window(s), Direct3D 9 device, main loop, frame limiter, power handling and
// testing mode. Products derive from CD3DApplication and override its hooks.
#pragma once

#include <Engine/D3DApplication/D3DEnumeration.h>
#include <Engine/D3DApplication/ErrorMessages.h>

#include <d3d9.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CD3DApplication;
class CTimer;
class CMultimediaTimer;
class CRenderToTexture;
class GoogleAnalytics4;

// The one framework object; the constructor stores itself here.
extern CD3DApplication* g_pD3DApp;
// The module instance handle given to CD3DApplication::Create.
extern HINSTANCE g_hInstance;
// Ends the process after an internal error; null until the crash handling installs it.
extern void (*g_pfnFatalErrorHandler)();

// The window procedure of the class "Direct3D Window": every message goes to
// g_pD3DApp->MsgProc.
LRESULT CALLBACK D3DAppWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// True when the text is not empty and every character is a decimal digit.
bool IsDigitString(const char* text);

class CD3DApplication : public CD3DEnumeration
{
public:
    static const WORD MAX_SWAP_CHAINS = 10;

    explicit CD3DApplication(const char* commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // The hooks, in the order of their slots (the third, ConfirmDevice, is the
    // enumeration's). Results tested by the framework fail with a negative HRESULT.
    virtual void DrawOverlay() {}
    virtual HRESULT BeforeCreateDevice() { return S_OK; }
    virtual HRESULT OneTimeInit() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT ApplyChangedSettings() { return S_OK; }
    virtual HRESULT Render() { return S_OK; }
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    virtual bool CanRender();
    virtual void CheckMonitorPower();
    virtual void SpareHook() {}
    virtual void OnIdle() {}
    virtual void SelectDisplayModes(unsigned adapter) {}
    virtual HRESULT Create(HINSTANCE hInstance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void SpareHook2(DWORD value) {}
    virtual ~CD3DApplication();
    virtual std::string GetText(const std::string& english) { return english; }
    virtual void OnMonitorPower(bool bOn) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetProductName() { return "Undefined"; }
    virtual std::string GetResourceName() { return "Undefined"; }
    virtual std::string GetVersion() { return "0.0.0"; }
    virtual std::string DetectLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    // Window, device and tear-down.
    HRESULT CreateDevice();
    HRESULT ShutdownDevice();
    void ReleaseWindow();

    // Main loop pieces.
    HRESULT FrameStep();
    HRESULT Present();
    void CopyToOtherHeads();
    void DrawFadeQuad(IDirect3DDevice9* pDevice, const D3DCOLORVALUE& colour, DWORD width,
                      DWORD height);

    // The identifier lines of an adapter, with the video memory of the main adapter.
    void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier);
    // The main adapter's video memory in bytes: the video controller's answer (m_nVideoMemory)
    // when the window creation got one, else DirectDraw's total, 0 when that fails too.
    // DirectDraw is asked once per run and its answer kept: the query costs a DirectDraw object.
    unsigned GetTotalVideoMemory();
    // The error message box, translated through GetText and captioned with the
    // window title; it also closes the window. Returns the code.
    HRESULT DisplayErrorMsg(HRESULT hr);

    // The frame-rate limit that Create takes from the main monitor's refresh rate:
    // 25 when the rate is a multiple of 25 (0 counts as one), else 30.
    static float GetFrameRateLimitForRefreshRate(DWORD dwRefreshRate);

    // What the layers above, the tests and the benchmarks read of the framework's state.
    bool IsWallpaperMode() const { return m_bWallpaperMode; }
    bool HasDesktopBackBuffer() const { return m_bDesktopBackBuffer; }
    bool IsDesktopChildWindow() const { return m_bDesktopChildWindow; }
    bool IsLayeredChildWindow() const { return m_bLayeredChildWindow; }
    HWND GetDesktopParent() const { return m_hWndDesktopParent; }
    DWORD GetFrameCount() const { return m_dwFrameCount; }
    float GetRefreshRate() const { return m_fRefreshRate; }
    float GetFrameRateLimit() const { return m_fFrameRateLimit; }
    bool IsVSync() const { return m_bVSync; }
    DWORD GetMultisampleQuality() const { return m_dwMultisampleQuality; }
    // The global frame clock (m_pGlobalTimer) and the application's own timer.
    CTimer* GetFrameClock() const { return m_pGlobalTimer; }
    CTimer* GetAppTimer() const { return m_pAppTimer; }
    bool IsActive() const { return m_bActive; }
    bool IsReady() const { return m_bReady; }
    DWORD GetAdapterIndex() const { return m_dwAdapter; }
    bool IsMultiMonitor() const { return m_bMultiMonitor; }
    bool IsAdapterGroup() const { return m_bAdapterGroup; }
    bool IsResetBeforeRelease() const { return m_bResetBeforeRelease; }
    bool IsTestingMode() const { return m_bTestingMode; }
    int GetTestShots() const { return m_nTestShots; }
    int GetTestFirstDelay() const { return m_nTestFirstDelay; }
    int GetTestInterval() const { return m_nTestInterval; }
    const D3DPRESENT_PARAMETERS& GetPresentParams() const { return m_PresentParams; }
    HWND GetMainWindow() const { return m_hWnd; }
    HWND GetFocusWindow() const { return m_hWndFocus; }
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    const D3DCAPS9& GetDeviceCaps() const { return m_d3dCaps; }
    const D3DSURFACE_DESC& GetBackBufferDesc() const { return m_BackBufferDesc; }
    float GetFPS() const { return m_fFPS; }
    const char* GetDeviceStats() const { return m_strDeviceStats; }
    float GetScreenScaleX() const { return m_fScreenScaleX; }
    float GetScreenScaleY() const { return m_fScreenScaleY; }
    DWORD GetCreationWidth() const { return m_dwCreationWidth; }
    DWORD GetCreationHeight() const { return m_dwCreationHeight; }
    const std::string& GetWindowTitle() const { return m_strWindowTitle; }
    CRenderToTexture* GetSplash() const { return m_pSplash; }
    float GetFadeLevel() const { return m_fFadeLevel; }
    // The power handling's countdowns and the screen-saver manager's events.
    int GetMonitorPowerOffTimeOut() const { return m_nMonitorPowerOffTimeOut; }
    float GetMonitorPowerOffRemaining() const { return m_fMonitorPowerOffRemaining; }
    bool IsMonitorOffByPlayer() const { return m_bMonitorOffByPlayer; }
    bool IsMonitorOn() const { return m_bMonitorOn; }
    int GetIdleTimeOut() const { return m_nIdleTimeOut; }
    float GetIdleRemaining() const { return m_fIdleRemaining; }
    HANDLE GetMonitorPowerTimerStopEvent() const { return m_hMonitorPowerTimerStopEvent; }
    HANDLE GetMonitorPowerTimerStartEvent() const { return m_hMonitorPowerTimerStartEvent; }
    HANDLE GetMonitorPowerTimerRestartEvent() const { return m_hMonitorPowerTimerRestartEvent; }
    HANDLE GetMonitorPowerOffEvent() const { return m_hMonitorPowerOffEvent; }
    // The video controller's answer of the window creation (-1 not asked, 0 failed).
    int GetControllerVideoMemory() const { return m_nVideoMemory; }
    const std::shared_ptr<GoogleAnalytics4>& GetAnalytics() const { return m_pAnalytics; }
    const std::string& GetAnalyticsScreen() const { return m_strAnalyticsScreen; }
    float GetLastAnalyticsTime() const { return m_fLastAnalyticsTime; }

    // The analytics client made at the end of start-up, the screen its keep-alive names, and
    // the application-timer time of the events it has just sent.
    void SetAnalytics(const std::shared_ptr<GoogleAnalytics4>& pClient, const std::string& screen, float sentAt);

    // Test seams: framework state that no user reaches, set by the tests of the layers above.
    void SetActiveForTest(bool bActive) { m_bActive = bActive; }
    void SetWallpaperModeForTest(bool bWallpaperMode) { m_bWallpaperMode = bWallpaperMode; }
    void SetDesktopBackBufferForTest(bool bDesktopBackBuffer) { m_bDesktopBackBuffer = bDesktopBackBuffer; }
    void SetDesktopParentForTest(HWND hWnd) { m_hWndDesktopParent = hWnd; }
    void SetRefreshRateForTest(float fRefreshRate) { m_fRefreshRate = fRefreshRate; }
    void SetFrameRateLimitForTest(float fLimit) { m_fFrameRateLimit = fLimit; }
    void SetFrameClockForTest(CTimer* pClock) { m_pGlobalTimer = pClock; }
    void SetResetBeforeReleaseForTest(bool bReset) { m_bResetBeforeRelease = bReset; }
    void SetDeviceForTest(IDirect3DDevice9* pDevice) { m_pd3dDevice = pDevice; }
    void SetPixelShaderVersionForTest(DWORD version) { m_d3dCaps.PixelShaderVersion = version; }
    void SetBackBufferSizeForTest(UINT width, UINT height)
    {
        m_BackBufferDesc.Width = width;
        m_BackBufferDesc.Height = height;
    }
    void SetFadeLevelForTest(float fFadeLevel) { m_fFadeLevel = fFadeLevel; }
    void SetTestingModeForTest(bool bTestingMode) { m_bTestingMode = bTestingMode; }
    void SetControllerVideoMemoryForTest(int nVideoMemory) { m_nVideoMemory = nVideoMemory; }
    void SetMonitorPowerOffTimeOutForTest(int seconds) { m_nMonitorPowerOffTimeOut = seconds; }
    void SetMonitorPowerOffRemainingForTest(float seconds) { m_fMonitorPowerOffRemaining = seconds; }
    void SetMonitorOffByPlayerForTest(bool bOff) { m_bMonitorOffByPlayer = bOff; }
    void SetIdleTimeOutForTest(int seconds) { m_nIdleTimeOut = seconds; }
    void SetIdleRemainingForTest(float seconds) { m_fIdleRemaining = seconds; }

protected:
    // Members, in declaration order (the enumeration's tables, m_pD3D, m_bWindowed and
    // the device requirements are those of CD3DEnumeration).
    bool m_bWallpaperMode;
    bool m_bDesktopBackBuffer;
    bool m_bDesktopChildWindow;
    bool m_bLayeredChildWindow;
    HWND m_hWndDesktopParent;
    DWORD m_dwFrameCount;
    float m_fRefreshRate;
    float m_fFrameRateLimit;
    bool m_bVSync;
    bool m_bMultisample;
    DWORD m_dwMultisampleQuality;
    CTimer* m_pGlobalTimer;
    CTimer* m_pAppTimer;
    bool m_bActive;
    bool m_bReady;
    DWORD m_dwAdapter;
    bool m_bMultiMonitor;
    bool m_bAdapterGroup;
    int m_nVideoMemory;
    // DirectDraw's total once asked (GetTotalVideoMemory).
    bool m_bDirectDrawMemoryKnown;
    unsigned m_uDirectDrawMemory;
    int m_nMonitorPowerOffTimeOut;
    float m_fMonitorPowerOffRemaining;
    bool m_bMonitorOffByPlayer;
    HANDLE m_hMonitorPowerTimerStopEvent;
    HANDLE m_hMonitorPowerTimerStartEvent;
    HANDLE m_hMonitorPowerTimerRestartEvent;
    HANDLE m_hMonitorPowerOffEvent;
    HPOWERNOTIFY m_hPowerNotify;
    HANDLE m_hMonitorDevice;
    bool m_bMonitorOn;
    int m_nIdleTimeOut;
    float m_fIdleRemaining;
    bool m_bResetBeforeRelease;
    RECT m_rcWindowCreate;
    UINT m_uTimerResolution;
    bool m_bTestingMode;
    int m_nTestShots;
    int m_nTestFirstDelay;
    int m_nTestInterval;
    D3DPRESENT_PARAMETERS m_PresentParams;
    D3DPRESENT_PARAMETERS* m_pPresentParams;
    HWND m_hWnd;
    HWND m_hWndFocus;
    IDirect3DDevice9* m_pd3dDevice;
    D3DCAPS9 m_d3dCaps;
    D3DSURFACE_DESC m_BackBufferDesc;
    DWORD m_dwCreateFlags;
    DWORD m_dwWindowStyle;
    RECT m_rcWindowBounds;
    RECT m_rcWindowClient;
    WORD m_wNumSwapChains;
    IDirect3DSwapChain9* m_SwapChains[MAX_SWAP_CHAINS];
    float m_fFPS;
    char m_strDeviceStats[90];
    float m_fScreenScaleX;
    float m_fScreenScaleY;
    DWORD m_dwCreationWidth;
    DWORD m_dwCreationHeight;
    std::string m_strWindowTitle;
    bool m_bShowCursorWhenFullscreen;
    bool m_bDisableMonitorSleep;
    CRenderToTexture* m_pSplash;
    D3DCOLORVALUE m_FadeColor;
    float m_fFadeLevel;
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastAnalyticsTime;
    std::string m_strAnalyticsScreen;

    // The parts of the loop and of device creation that belong to the layers above
    // the framework (splash picture, wallpaper output, device cursor, analytics).
    // The defaults stand for "that part is not there".

    // The splash picture m_pSplash: whether its capture was made (its created
    // flag); its texture, making its render target when it has none; its deletion
    // (the framework clears the pointer afterwards).
    virtual bool IsSplashCreated() { return false; }
    virtual IDirect3DTexture9* GetSplashTexture() { return nullptr; }
    virtual void DeleteSplash() {}
    // Wallpaper mode: fills m_bLayeredChildWindow and m_hWndDesktopParent.
    virtual void FindWallpaperParent() {}
    // Wallpaper mode without a child window: makes the desktop output.
    virtual HRESULT SetupDesktopRendering() { return E_NOTIMPL; }
    // Hands the finished frame to the desktop instead of presenting it.
    virtual HRESULT PresentToDesktop() { return E_NOTIMPL; }
    // Whether SetupDesktopRendering made the desktop output (frames then go to it).
    virtual bool IsDesktopOutputMade() { return false; }
    // The texture that frames render into with desktop output.
    virtual IDirect3DTexture9* GetDesktopTargetTexture() { return nullptr; }
    // Builds the device cursor from a Windows cursor.
    virtual HRESULT SetDeviceCursor(HCURSOR hCursor) { return E_NOTIMPL; }
    // The wait of an idle pass that draws nothing (100 ms). A layer that knows when it next
    // has something to do may wait longer, as long as a window message ends the wait.
    virtual void WaitWhileInactive() { PreciseSleep(100); }
    // Analytics: whether they are off, the start-up parameters, and the two
    // periodic sends (only called while m_pAnalytics exists).
    virtual bool IsAnalyticsDisabled() { return true; }
    virtual void AnalyticsSystemParameters() {}
    virtual void SendAnalyticsEvent(const char* eventName) {}
    virtual void SendAnalyticsScreenView(const std::string& screen) {}

    // Seams around the calls that reach the machine or end the process; tests
    // override them to make failures happen and to keep the machine awake.
    virtual IDirect3D9* CreateDirect3D();
    // DirectDraw's total video memory (0 when it cannot tell).
    virtual unsigned QueryDirectDrawVideoMemory();
    virtual HRESULT CreateD3DDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                                    DWORD dwBehavior, D3DPRESENT_PARAMETERS* pParams,
                                    IDirect3DDevice9** ppDevice);
    virtual HRESULT TestCooperativeLevel();
    virtual BOOL CallSetSuspendState();
    virtual BOOL CallSetSystemPowerState();
    virtual void BroadcastMonitorPowerOff();
    // Ends the process with the code; when it returns, the caller fails instead.
    virtual void EndProcess(UINT exitCode);
    // The message boxes of DisplayErrorMsg and of a wallpaper that cannot start (MessageBoxA).
    virtual MessageBoxFunction GetMessageBoxFunction() { return MessageBoxA; }
    // The desktop facts of wallpaper mode: Windows 7 or later, and desktop composition
    // (DwmIsCompositionEnabled, and DwmEnableComposition imported by ordinal 102).
    virtual bool IsSystemWindows7OrLater();
    virtual HRESULT CallDwmIsCompositionEnabled(BOOL* pbEnabled);
    virtual HRESULT CallDwmEnableComposition(UINT uCompositionAction);
    // Composition as DwmIsCompositionEnabled reports it (off when the call fails).
    bool IsDesktopCompositionOn();

    // Logs "Error in %s, line %u\n" with the framework's source file and calls the
    // fatal-error handler when there is one.
    void FatalError(unsigned line);
    // EndProcess, remembering that it was asked for.
    void EndProcessNow(UINT exitCode);

    // One idle pass's power handling of the main loop.
    void UpdateMonitorPowerCountdown();
    void UpdateSleepCountdown();
    void SwitchMonitorOff();
    void OnUserActivity();
    LRESULT HandleClose(HWND hWnd);
    void PreciseSleep(DWORD milliseconds);

    // FrameStep's steps: the desktop output's texture as the frame's target (dropped, logged,
    // when it cannot be set), the fade from the splash picture or from black after Render,
    // and the frame's count with the frame-rate figure and the clocks' start after the first.
    void SetDesktopRenderTarget();
    void DrawSplashFade();
    void CountFrame();

    // MsgProc's steps: a desktop child window's own answers (it takes neither the focus, the
    // z-order nor the mouse), the cursor's moves that count as activity, and the power
    // broadcasts, true when the broadcast is answered TRUE; a change of the monitor's power
    // setting (0 off, 1 on) stops or starts the clocks.
    LRESULT ChildWindowMsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void TrackCursor(LPARAM lParam);
    bool HandlePowerBroadcast(WPARAM wParam, LPARAM lParam);
    void ApplyMonitorPowerSetting(DWORD state);

    // The state the loop keeps between its passes (one framework object per process).
    bool m_bFramePresented = true;
    bool m_bFirstFrame = true;
    std::unique_ptr<CMultimediaTimer> m_pFrameLimiterTimer;
    std::unique_ptr<CMultimediaTimer> m_pFrameRateTimer;
    DWORD m_dwFramesSinceRateUpdate = 0;
    double m_fLastRateUpdate = 0.0;
    bool m_bCursorPositionKnown = false;
    short m_nLastCursorX = 0;
    short m_nLastCursorY = 0;
    bool m_bPowerOffTimeKnown = false;
    float m_fLastPowerOffPassTime = 0.0f;
    bool m_bSleepTimeKnown = false;
    DWORD m_dwLastSleepPassTime = 0;
    // Set once EndProcess was asked for (it returns only in tests).
    bool m_bProcessEnding = false;
    // One D3DPRESENT_PARAMETERS per head in adapter-group mode (m_pPresentParams).
    std::vector<D3DPRESENT_PARAMETERS> m_GroupPresentParams;

private:
    static float ReadIdleSeconds();
    HRESULT EndWithoutHardwareDevice();
    HRESULT EndAfterFailedDevice(HRESULT hr);
    HRESULT CreateMainWindow();
    void SetupPowerManagement(float fIdleSeconds);
    // CreateDevice in its steps: present parameters, the other monitors' windows and the
    // adapter group's parameters, the fallback ladder, then the set-up of the created device.
    void FillPresentParams(const AdapterInfo& adapterInfo, const DeviceInfo& device, const ModeInfo& mode);
    void CreateOtherMonitorWindows();
    HWND GetMonitorWindow(int adapterIndex) const;
    UINT GetGroupHeadCount() const;
    void PrepareAdapterGroupParams();
    HRESULT CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE deviceType, DWORD dwBehavior,
                                      DeviceInfo& device, ModeInfo& mode, D3DDEVTYPE& usedType);
    HRESULT CreateWindowedHeads(D3DDEVTYPE deviceType, DWORD dwBehavior, HWND hMainWindow);
    HRESULT SetUpCreatedDevice(AdapterInfo& adapterInfo, const ModeInfo& mode, D3DDEVTYPE usedType);
    void LogDeviceInUse(const AdapterInfo& adapterInfo, const ModeInfo& mode, D3DDEVTYPE usedType);
    HRESULT SetUpAdapterGroupTargets(const ModeInfo& mode);
    void ReleaseSwapChains();
    void ReleaseDevice();
};
