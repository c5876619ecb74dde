// The least product on the framework, for its tests: a frame whose colours follow
// the global clock and the frame count, a fade-in over the first second, a device
// reset through the state cache after a loss, and seams that keep the machine
// awake. TestPlayer.exe runs it; in-process tests derive from it.
#pragma once

#include <Engine/D3DApplication/d3dapp.h>

#include <string>

class CTestApplication : public CD3DApplication
{
public:
    // Switches besides the framework's own:
    //   /windowed    windowed device (else fullscreen, as the screen saver runs)
    //   /quitafter=N close the window after N frame steps
    //   /loseat=N    in frame step N deactivate the application, which loses a
    //                fullscreen device; it is activated again a few idle passes later
    //                (a loss it did not ask for, when another window took the focus, is
    //                logged and answered at once the same way)
    //   /log=FILE    open the log file FILE first
    explicit CTestApplication(const char* commandLine);

    HRESULT Create(HINSTANCE hInstance) override;
    HRESULT OneTimeInit() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT ApplyChangedSettings() override;
    HRESULT Render() override;
    HRESULT ReleaseDeviceObjects() override;
    HRESULT DeleteResources() override;
    HRESULT FinalCleanup() override;
    bool IsFrameDue() override;
    void OnIdle() override;
    std::string GetProductName() override { return "TestPlayer"; }

    // The frame's background colour at a scene time and frame count: red counts
    // 0.04-second steps, green the frames stepped before this one.
    static D3DCOLOR FrameColour(double sceneTime, DWORD frameCount);

    // What the run did, for the tests (and logged by FinalCleanup).
    DWORD m_dwPresentsLetThrough = 0;
    double m_fFirstPresentTime = -1.0;
    double m_fLastPresentTime = -1.0;
    unsigned m_nResetAttempts = 0;
    unsigned m_nSuccessfulResets = 0;
    unsigned m_nSuspendRequests = 0;
    unsigned m_nMonitorOffBroadcasts = 0;
    bool m_bWindowedSwitch = false;
    DWORD m_dwQuitAfter = 0;
    DWORD m_dwLoseAt = 0;

protected:
    HRESULT TestCooperativeLevel() override;
    BOOL CallSetSuspendState() override;
    BOOL CallSetSystemPowerState() override;
    void BroadcastMonitorPowerOff() override;

private:
    static double Seconds();

    std::string m_strLogFile;
    bool m_bDeactivated = false;
    bool m_bReactivated = false;
    unsigned m_nIdlePassesSinceDeactivation = 0;
    bool m_bUnaskedLoss = false;
};
