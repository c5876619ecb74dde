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
class CManagedTexture;
class DesktopBackgroundState;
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

    // Members, in declaration order (the enumeration's tables, m_pD3D, m_bWindowed and
    // the device requirements are those of CD3DEnumeration).
    bool m_bDesktopErrorLogged;
    bool m_bWallpaperMode;
    bool m_bDesktopBackBuffer;
    bool m_bDesktopChildWindow;
    bool m_bLayeredChildWindow;
    // The wallpaper's desktop output; made, used and released by that mode's code.
    CManagedTexture* m_pDesktopTarget;
    IDirect3DTexture9* m_pDesktopReadback;
    bool m_bDesktopBackgroundSwitched;
    DesktopBackgroundState* m_pDesktopBackground;
    CManagedTexture* m_pDesktopShaderTarget;
    IDirect3DPixelShader9* m_pOverlayShader;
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

protected:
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
    // The texture of m_pDesktopTarget that frames render into with desktop output.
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
