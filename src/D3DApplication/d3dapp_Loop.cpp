// The framework's main loop: messages, idle passes with frame step, limiter and
// present, the player's own monitor power-off and sleep, the window messages,
// and the testing mode's fixed script of frames and screenshots.
#include <Engine/D3DApplication/d3dapp.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/D3DApplication/Screenshot.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MultimediaTimer.h>
#include <Engine/Utils/Timer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace
{
// Scene seconds per frame of the testing mode: 25 frames are one second.
const float TESTING_STEP = 0.04f;
// Has to stay the reciprocal of the step above, 1 / 0.04 = 25. RunTestingMode turns seconds into
// frame counts with it, so changing one of the two alone would move the screenshots in scene time.
const int TESTING_FRAMES_PER_SECOND = 25;
// At this level the cover's alpha is down to 1/255, the smallest step of an 8-bit channel, so
// DrawSplashFade treats the fade as finished.
const float FADE_DONE_LEVEL = 254.0f / 255.0f;

// Turns a colour part from the range 0 to 1 into a byte and moves it to its place in the packed
// colour. The added half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
DWORD ColourChannel(float value, int shift)
{
    // Without the clamp a value above 1 would give more than 255 and spill into the bits of the
    // neighbouring channel.
    const float clamped = std::min(std::max(value, 0.0f), 1.0f);
    return static_cast<DWORD>(clamped * 255.0f + 0.5f) << shift;
}

D3DCOLOR ToArgb(const D3DCOLORVALUE& colour)
{
    return ColourChannel(colour.a, 24) | ColourChannel(colour.r, 16) | ColourChannel(colour.g, 8) |
           ColourChannel(colour.b, 0);
}
}

// Each pass handles one message or, when the queue is empty, does one idle pass, so waiting
// messages go before drawing. The result is the wParam of WM_QUIT, which is 0 after HandleClose;
// the testing mode returns its own code.
int CD3DApplication::Run()
{
    if (m_bTestingMode)
        return RunTestingMode();

    MSG msg = {};
    msg.message = WM_NULL;
    // Looks at the queue without taking anything out. If WM_QUIT is already waiting, msg holds it
    // and the loop below ends before its first pass.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT)
    {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else
        {
            OnIdle();
            CheckMonitorPower();

            if (m_pAnalytics)
            {
                // A gap of 301 seconds sends the event, one of 2000 seconds a new screen view.
                // While idle passes keep coming the mark moves on after about 300 seconds, so the
                // longer gap appears only when they were held up.
                const float now = static_cast<float>(m_pAppTimer->GetTime());
                const float sinceLast = now - m_fLastAnalyticsTime;
                if (sinceLast > 300.0f)
                {
                    if (sinceLast > 1800.0f)
                        SendAnalyticsScreenView(m_strAnalyticsScreen);
                    else
                        SendAnalyticsEvent("supportSession");
                    m_fLastAnalyticsTime = now;
                }
            }

            if (m_bActive && m_bReady)
            {
                // The next frame is stepped right after a present and then waits
                // for the limiter, so at most one frame is stepped per present.
                if (m_bFramePresented && FAILED(FrameStep()))
                {
                    // A failed step ends the run through the ordinary close path. With the flag
                    // cleared, later passes go to WaitWhileInactive instead of stepping again
                    // until WM_CLOSE is dispatched.
                    m_bActive = false;
                    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                // The order matters: IsFrameDue restarts the limiter when it says yes, so a due
                // frame that CanRender refuses still uses up its slot and the next try waits a
                // full period.
                if (IsFrameDue() && CanRender())
                {
                    Present();
                    m_bFramePresented = true;
                }
                else
                {
                    PreciseSleep(1);
                    // Keeps the next pass from stepping again. The frame already drawn stays in
                    // the back buffer, and the passes that follow just ask the limiter until it is
                    // due.
                    m_bFramePresented = false;
                }
                UpdateMonitorPowerCountdown();
            }
            else
                WaitWhileInactive();

            // Stands outside the active branch, unlike the monitor countdown above, so the time to
            // sleep goes on running while the monitor is off and nothing is drawn.
            UpdateSleepCountdown();
        }
        // Reached after messages as well as after idle passes; it slows the whole loop down while
        // there is no picture to show.
        if (m_bMonitorOffByPlayer)
            PreciseSleep(500);
    }
    return static_cast<int>(msg.wParam);
}

// Counts down in application time, which stands still while DxTimer is stopped. A timeout of 0
// turns the feature off, and the switch itself happens once the remaining time drops below 0.
void CD3DApplication::UpdateMonitorPowerCountdown()
{
    if (m_nMonitorPowerOffTimeOut == 0)
        return;
    const float now = DxTimer(DXTIMER_GETAPPTIME);
    if (!m_bPowerOffTimeKnown)
    {
        // The first pass has no earlier time to measure from. Setting the mark to now makes its
        // difference 0 instead of charging the whole time since start-up.
        m_fLastPowerOffPassTime = now;
        m_bPowerOffTimeKnown = true;
    }
    if (m_hMonitorPowerOffEvent)
    {
        // The manager program decides: its event stops the player's own countdown.
        if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0)
        {
            // With an event, only the sign counts: -1 lets the test below switch off, and 1 holds
            // it back. The wait has a timeout of 0, so it just polls the event and does not block
            // the loop.
            m_fMonitorPowerOffRemaining = -1.0f;
            LogPrintf(g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
        }
        else
            m_fMonitorPowerOffRemaining = 1.0f;
    }
    else
        m_fMonitorPowerOffRemaining -= now - m_fLastPowerOffPassTime;
    m_fLastPowerOffPassTime = now;

    // The flag keeps SwitchMonitorOff from being repeated while the remaining time stays negative;
    // OnUserActivity clears the flag and refills the time.
    if (!m_bMonitorOffByPlayer && m_fMonitorPowerOffRemaining < 0.0f)
        SwitchMonitorOff();
}

// Uses the system's millisecond clock rather than application time, because SwitchMonitorOff stops
// the application timer and this countdown must go on past that point.
void CD3DApplication::UpdateSleepCountdown()
{
    if (m_nIdleTimeOut == 0)
        return;
    if (m_bMonitorOffByPlayer)
        PreciseSleep(500);
    const DWORD now = timeGetTime();
    if (!m_bSleepTimeKnown)
    {
        m_dwLastSleepPassTime = now;
        m_bSleepTimeKnown = true;
    }
    // The unsigned difference stays right when timeGetTime wraps round after about 49.7 days: from
    // 0xFFFFFF00 to 0x00000100 it is 0x200, or 512 ms, and 0.512 seconds are taken off.
    m_fIdleRemaining -= static_cast<float>(static_cast<DWORD>(now - m_dwLastSleepPassTime)) * 0.001f;
    m_dwLastSleepPassTime = now;

    if (m_fIdleRemaining < 0.0f)
    {
        m_bActive = false;
        // The message is only queued here and is dispatched by Run after this method returns. The
        // close therefore comes after the attempt to suspend, and before another idle pass could
        // start a second one.
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        LogPrintf(g_Log, "PM: executing SetSuspendState\n");
        if (!CallSetSuspendState())
        {
            LogPrintf(g_Log, "PM: SetSuspendState call failed! Error code: %u\n",
                      static_cast<unsigned>(GetLastError()));
            if (!CallSetSystemPowerState())
            {
                LogPrintf(g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n",
                          static_cast<unsigned>(GetLastError()));
                // Both ways to sleep have failed. A timeout of 0 makes this method return at its
                // first test from now on, so the calls are not repeated.
                m_nIdleTimeOut = 0;
            }
        }
    }
}

// Shows a black picture first and stops the clocks afterwards. OnUserActivity is the counterpart
// that undoes the flag, the timers and the active state, so a change on one side usually needs its
// match on the other.
void CD3DApplication::SwitchMonitorOff()
{
    LogPrintf(g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorOffByPlayer = true;

    if (m_pd3dDevice)
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // The other heads get their copy before the present, while the cleared back buffer is
        // still valid, so they turn black too.
        if (m_bAdapterGroup)
            CopyToOtherHeads();
        IDirect3DSwapChain9* pSwapChain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &pSwapChain)))
        {
            // With D3DPRESENT_DONOTWAIT the call returns at once while the graphics card is busy,
            // so it is tried again. Success or a different error, such as a lost device, ends the
            // loop.
            while (pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) ==
                   D3DERR_WASSTILLDRAWING)
                PreciseSleep(1);
            pSwapChain->Release();
        }
    }

    SendMessageA(m_hWnd, WM_USER, 1, 0);
    DxTimer(DXTIMER_STOP);
    m_pGlobalTimer->Pause();
    BroadcastMonitorPowerOff();

    // Run now takes the inactive branch, so no new frame is drawn over the black one.
    m_bActive = false;
    if (m_hMonitorPowerTimerStopEvent)
        SetEvent(m_hMonitorPowerTimerStopEvent);
    OnMonitorPower(false);
}

// Makes the desktop texture the target for the coming Render. Each step runs only if the one
// before it succeeded, and hrTarget carries the first failure to the common check at the end.
void CD3DApplication::SetDesktopRenderTarget()
{
    IDirect3DTexture9* pTarget = GetDesktopTargetTexture();
    IDirect3DSurface9* pTargetSurface = nullptr;
    IDirect3DSurface9* pDepth = nullptr;
    HRESULT hrTarget = pTarget ? pTarget->GetSurfaceLevel(0, &pTargetSurface) : E_FAIL;
    if (SUCCEEDED(hrTarget))
        hrTarget = m_pd3dDevice->SetRenderTarget(0, pTargetSurface);
    if (SUCCEEDED(hrTarget))
    {
        hrTarget = m_pd3dDevice->GetDepthStencilSurface(&pDepth);
        if (SUCCEEDED(hrTarget))
            hrTarget = m_pd3dDevice->SetDepthStencilSurface(pDepth);
    }
    if (FAILED(hrTarget))
    {
        // Giving up the desktop target here sends later calls of FrameStep and Present down the
        // ordinary back buffer path.
        m_bDesktopBackBuffer = false;
        LogPrintf(g_Log, "Failed to set render target: %s\n", GetDirectXErrorText(hrTarget));
    }
    // GetSurfaceLevel and GetDepthStencilSurface each added a reference. The device keeps its own
    // to what is set on it, so these can go, on failure as well as on success.
    if (pTargetSurface)
        pTargetSurface->Release();
    if (pDepth)
        pDepth->Release();
}

// Covers the finished scene with the splash picture, or with a plain colour if there is none. The
// cover thins out as the level rises: 0 hides the scene, 0.25 leaves an alpha of 0.75.
void CD3DApplication::DrawSplashFade()
{
    if (m_fFadeLevel < FADE_DONE_LEVEL)
    {
        m_FadeColor.a = 1.0f - m_fFadeLevel;
        if (m_pSplash && IsSplashCreated())
        {
            m_pd3dDevice->BeginScene();
            IDirect3DTexture9* pTexture = GetSplashTexture();
            const RECT rect = {0, 0, static_cast<LONG>(m_BackBufferDesc.Width),
                               static_cast<LONG>(m_BackBufferDesc.Height)};
            DrawTextureQuadSimple(m_pd3dDevice, rect, pTexture, static_cast<BYTE>(m_FadeColor.a * 255.0f), false,
                                  true, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
        else
            DrawFadeQuad(m_pd3dDevice, m_FadeColor, m_BackBufferDesc.Width, m_BackBufferDesc.Height);
    }
    else if (m_pSplash)
    {
        LogPrintf(g_Log, "Deleting splash screen\n");
        DeleteSplash();
        // Clearing the pointer makes the deletion happen once; later frames then pass through this
        // method without doing anything.
        m_pSplash = nullptr;
    }
}

void CD3DApplication::CountFrame()
{
    ++m_dwFramesSinceRateUpdate;
    ++m_dwFrameCount;
    if (!m_pFrameRateTimer)
        m_pFrameRateTimer.reset(new CMultimediaTimer());
    const double now = m_pFrameRateTimer->GetTime();
    // The rate is an average over a little more than a second, divided by the time that really
    // passed: 61 frames in 1.02 seconds give about 59.8.
    if (now - m_fLastRateUpdate > 1.0)
    {
        m_fFPS = static_cast<float>(m_dwFramesSinceRateUpdate / (now - m_fLastRateUpdate));
        m_fLastRateUpdate = now;
        m_dwFramesSinceRateUpdate = 0;
    }

    // Application time is set to 0 once the first frame is complete, so the work done before it
    // does not count as running time.
    if (m_bFirstFrame)
    {
        m_bFirstFrame = false;
        m_pGlobalTimer->Resume();
        m_pAppTimer->SetTime(0.0f);
    }
}

// Draws one frame without showing it; Present does that. S_OK can also mean that no frame was
// drawn because the device was lost or had to be restored. A failure makes Run close the player.
HRESULT CD3DApplication::FrameStep()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    HRESULT hr = TestCooperativeLevel();
    if (FAILED(hr))
    {
        if (hr == D3DERR_DEVICELOST)
        {
            m_pGlobalTimer->Pause();
            // A lost device cannot be restored yet, so the pause keeps the loop from spinning.
            // Returning S_OK lets Run try again instead of closing.
            PreciseSleep(100);
            return S_OK;
        }
        if (hr == D3DERR_DEVICENOTRESET)
        {
            RestoreDeviceObjects();
            return S_OK;
        }
        LogPrintf(g_Log, "TestCooperativeLevel FAILED: %s\n", GetDirectXErrorText(hr));
        return hr;
    }

    // Scene time moves on before Render, so everything drawn in this frame uses the same moment.
    m_pGlobalTimer->Update();

    hr = ApplyChangedSettings();
    if (FAILED(hr))
        return hr;

    if (m_bWallpaperMode && m_bDesktopBackBuffer && IsDesktopOutputMade())
        SetDesktopRenderTarget();

    hr = Render();
    if (FAILED(hr))
        return hr;

    // The cover goes over the finished scene and the overlay over both, so the overlay stays
    // visible during the fade.
    DrawSplashFade();
    DrawOverlay();

    // Placed after the early returns, so lost-device passes and failed renders do not count as
    // frames and cannot trigger the first-frame reset.
    CountFrame();
    return S_OK;
}

// Blends one colour over the whole back buffer: argb.a is its share and the rest of the scene
// shows through. Render states go through the state manager between a push and a pop, so the next
// Render finds its own again.
void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* pDevice, const D3DCOLORVALUE& colour, DWORD width,
                                   DWORD height)
{
    struct FadeVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const D3DCOLOR argb = ToArgb(colour);
    const float right = static_cast<float>(width);
    const float bottom = static_cast<float>(height);
    // Positions are already in pixels, as rhw and the XYZRHW format say. Starting at -1 puts the
    // first row and column well inside the quad, so no uncovered line remains at the top or left
    // edge.
    const FadeVertex vertices[4] = {{-1.0f, -1.0f, 0.0f, 1.0f, argb},
                                    {right, -1.0f, 0.0f, 1.0f, argb},
                                    {right, bottom, 0.0f, 1.0f, argb},
                                    {-1.0f, bottom, 0.0f, 1.0f, argb}};
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};

    CDeviceStateManager& states = CDeviceStateManager::Instance();
    states.PushStates();
    states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
    pDevice->SetViewport(&viewport);
    states.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    states.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pDevice->BeginScene();
    pDevice->SetTexture(0, nullptr);
    // Colour and alpha come from the vertex alone. Without this, stage 0 could still mix in a
    // texture as the scene had set it up, and stages 1 and 2 are switched off for the same reason.
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        states.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // The fixed pipeline has to draw this quad; a shader left over from the scene would ignore the
    // stage settings above.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                    sizeof(FadeVertex));
    pDevice->EndScene();
    states.PopStates();
}

// Reports S_OK whatever the device says. A device lost during the present shows up in the next
// FrameStep, which tests for it first.
HRESULT CD3DApplication::Present()
{
    if (m_bWallpaperMode && m_bDesktopBackBuffer && IsDesktopOutputMade())
    {
        PresentToDesktop();
        return S_OK;
    }
    if (!m_pd3dDevice)
        return S_OK;
    // Must come before the present, since the content of the back buffer may be gone afterwards.
    if (m_bAdapterGroup)
        CopyToOtherHeads();
    // The finer timer resolution is held just for the present. The end call has to pass the same
    // value as the begin call, or Windows does not match the two.
    timeBeginPeriod(m_uTimerResolution);
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    timeEndPeriod(m_uTimerResolution);
    return S_OK;
}

// Repeats the main picture on the other screens. They are either separate swap chains, presented
// here one by one, or heads of the device's adapter group, which the device's own present shows. A
// failure on one head is logged and the others still get their copy.
void CD3DApplication::CopyToOtherHeads()
{
    IDirect3DSwapChain9* pMainSwapChain = nullptr;
    if (FAILED(m_pd3dDevice->GetSwapChain(m_wNumSwapChains ? 0 : m_dwAdapter, &pMainSwapChain)))
    {
        LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return;
    }
    IDirect3DSurface9* pMainBuffer = nullptr;
    if (FAILED(pMainSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pMainBuffer)))
    {
        LogPrintf(g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        pMainSwapChain->Release();
        return;
    }
    D3DSURFACE_DESC mainDesc;
    pMainBuffer->GetDesc(&mainDesc);
    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & 0x2000200) ? D3DTEXF_LINEAR : D3DTEXF_POINT;

    const UINT heads = m_wNumSwapChains ? m_wNumSwapChains : m_d3dCaps.NumberOfAdaptersInGroup;
    for (UINT head = 0; head < heads; ++head)
    {
        IDirect3DSwapChain9* pSwapChain = nullptr;
        if (m_wNumSwapChains)
        {
            pSwapChain = m_SwapChains[head];
            // The extra reference makes this branch equal to the GetSwapChain one, so the Release
            // at the end of the pass fits both and the stored chain survives.
            pSwapChain->AddRef();
        }
        else
        {
            // This head holds the main picture itself, and nothing has been acquired yet that
            // would need a release.
            if (head == m_dwAdapter)
                continue;
            if (FAILED(m_pd3dDevice->GetSwapChain(head, &pSwapChain)))
            {
                LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
                continue;
            }
        }
        IDirect3DSurface9* pHeadBuffer = nullptr;
        if (FAILED(pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pHeadBuffer)))
        {
            LogPrintf(g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
            pSwapChain->Release();
            continue;
        }
        D3DSURFACE_DESC headDesc;
        pHeadBuffer->GetDesc(&headDesc);

        // The centred part of the main picture with the head's aspect ratio.
        RECT source = {0, 0, static_cast<LONG>(mainDesc.Width), static_cast<LONG>(mainDesc.Height)};
        // Width the source would need for the head's shape at full height. For 1920x1080 on a
        // 1280x1024 head it is 1080 * 1280 / 1024 = 1350, so the source runs from 285 to 1635.
        const UINT widthForHeight = headDesc.Height ? mainDesc.Height * headDesc.Width / headDesc.Height : 0;
        if (mainDesc.Width > widthForHeight)
        {
            source.left = static_cast<LONG>((mainDesc.Width - widthForHeight) / 2);
            source.right = source.left + static_cast<LONG>(widthForHeight);
        }
        else
        {
            // The main picture is too narrow for the head, so height is cut instead. For 1280x1024
            // on 1920x1080 it is 1280 * 1080 / 1920 = 720, which gives the rows from 152 to 872.
            const UINT heightForWidth = headDesc.Width ? mainDesc.Width * headDesc.Height / headDesc.Width : 0;
            source.top = static_cast<LONG>((mainDesc.Height - std::min(heightForWidth, mainDesc.Height)) / 2);
            source.bottom = source.top + static_cast<LONG>(heightForWidth);
        }
        if (FAILED(m_pd3dDevice->StretchRect(pMainBuffer, &source, pHeadBuffer, nullptr, filter)))
            LogPrintf(g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
        if (m_wNumSwapChains)
            pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        pHeadBuffer->Release();
        pSwapChain->Release();
    }
    pMainBuffer->Release();
    pMainSwapChain->Release();
}

// Not a plain query: a yes also restarts the limiter, so a second call in the same pass would
// normally say no.
bool CD3DApplication::IsFrameDue()
{
    if (!m_pFrameLimiterTimer)
        m_pFrameLimiterTimer.reset(new CMultimediaTimer());
    // A limit of 0, below 0 or not a number would never let a frame through and
    // freeze the loop; such a limit stands for the refresh-rate rule instead.
    float limit = m_fFrameRateLimit;
    // Written as a negated comparison because a comparison with not-a-number is false, which
    // catches that case too. An infinite limit would make the period 0 and leave fmod without a
    // usable result.
    if (!(limit > 0.0f) || !std::isfinite(limit))
        limit = GetFrameRateLimitForRefreshRate(m_fRefreshRate > 0.0f ? static_cast<DWORD>(m_fRefreshRate) : 0);
    const double period = 1.0 / limit;
    const double now = m_pFrameLimiterTimer->GetTime();
    // At a limit of 25 the period is 0.04 seconds. A frame found due at 0.05 restarts the timer at
    // 0.01, so the next one is due 0.03 seconds later.
    if (now < period)
        return false;
    // Restarting from the remainder keeps the frames on their grid: a late frame
    // makes the next one come sooner instead of moving every later one.
    m_pFrameLimiterTimer->SetTime(static_cast<float>(std::fmod(now, period)));
    return true;
}

// Holds back wallpaper frames that nobody could see, with the monitor off or a screen saver
// running. If Windows cannot answer the screen saver question, drawing goes on.
bool CD3DApplication::CanRender()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_bMonitorOn)
        return false;
    BOOL bRunning = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &bRunning, 0) && bRunning)
        return false;
    return true;
}

// Polls the monitor when there is no power notification handle; with one, ApplyMonitorPowerSetting
// does this job. Acting only on a change of m_bMonitorOn keeps the timer stops and starts in
// pairs.
void CD3DApplication::CheckMonitorPower()
{
    if (m_hPowerNotify || !m_hMonitorDevice || m_hMonitorDevice == INVALID_HANDLE_VALUE)
        return;
    BOOL bOn = TRUE;
    // A failed query says nothing about the monitor, so the last known state stays.
    if (!GetDevicePowerState(m_hMonitorDevice, &bOn))
        return;
    if (!bOn && m_bMonitorOn)
    {
        m_bMonitorOn = false;
        DxTimer(DXTIMER_STOP);
        m_pGlobalTimer->Pause();
        m_bActive = false;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor Off\n");
    }
    else if (bOn && !m_bMonitorOn)
    {
        m_bMonitorOn = true;
        DxTimer(DXTIMER_START);
        m_pGlobalTimer->Resume();
        m_bActive = true;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor On\n");
    }
}

// Refills both countdowns and wakes the player if it had switched the monitor off. One of two
// events is signalled, if present: start after such a wake-up, restart when the monitor was on.
void CD3DApplication::OnUserActivity()
{
    m_fIdleRemaining = static_cast<float>(m_nIdleTimeOut);
    m_fMonitorPowerOffRemaining = static_cast<float>(m_nMonitorPowerOffTimeOut);
    if (m_bMonitorOffByPlayer)
    {
        LogPrintf(g_Log, "PM: monitor power on\n");
        m_bActive = true;
        m_bMonitorOffByPlayer = false;
        SendMessageA(m_hWnd, WM_USER, 0, 0);
        DxTimer(DXTIMER_START);
        m_pGlobalTimer->Resume();
        if (m_hMonitorPowerTimerStartEvent)
            SetEvent(m_hMonitorPowerTimerStartEvent);
    }
    else if (m_hMonitorPowerTimerRestartEvent)
        SetEvent(m_hMonitorPowerTimerRestartEvent);
}

LRESULT CD3DApplication::HandleClose(HWND hWnd)
{
    // The device draws into this window, so it is shut down before the window goes.
    ShutdownDevice();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    DestroyWindow(hWnd);
    if (hWnd == m_hWnd)
        m_hWnd = nullptr;
    // Ends Run with 0 through the wParam of WM_QUIT, while RunTestingMode answers the same message
    // with 1.
    PostQuitMessage(0);
    return 0;
}

// Keeps the desktop child window passive, so that it does not take the focus, the mouse or a new
// place among the windows. Key and mouse messages fall to the default handling and do not reach
// OnUserActivity.
LRESULT CD3DApplication::ChildWindowMsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCACTIVATE:
        return 0;
    case WM_PAINT:
        // The picture comes from the device. Marking the area as valid is still needed, because
        // Windows goes on sending WM_PAINT as long as a part is invalid.
        ValidateRect(hWnd, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // A non-zero answer says the background is erased, so Windows does not paint over the
        // picture.
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
        if (lParam)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_CLOSE:
        return HandleClose(hWnd);
    default:
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

// Windows can send WM_MOUSEMOVE although the cursor has not moved, so a change of position is
// required. The first position is just stored, otherwise the cursor's mere presence would count as
// activity.
void CD3DApplication::TrackCursor(LPARAM lParam)
{
    // The halves are signed: 0xFFF6 is -10, a point left of or above the client area, as can
    // happen with several monitors.
    const short x = static_cast<short>(LOWORD(lParam));
    const short y = static_cast<short>(HIWORD(lParam));
    if (!m_bCursorPositionKnown)
    {
        m_bCursorPositionKnown = true;
        m_nLastCursorX = x;
        m_nLastCursorY = y;
    }
    else if (x != m_nLastCursorX || y != m_nLastCursorY)
    {
        m_nLastCursorX = x;
        m_nLastCursorY = y;
        OnUserActivity();
    }
}

// Handles 0 as off and 1 as on, and each only if it differs from the known state, so a repeated
// notification does not stop or start the timers twice.
void CD3DApplication::ApplyMonitorPowerSetting(DWORD state)
{
    if (state == 0 && m_bMonitorOn)
    {
        LogPrintf(g_Log, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        m_bMonitorOn = false;
        DxTimer(DXTIMER_STOP);
        m_pGlobalTimer->Pause();
        m_bActive = false;
        OnMonitorPower(false);
    }
    else if (state == 1 && !m_bMonitorOn)
    {
        LogPrintf(g_Log, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
        m_bMonitorOn = true;
        DxTimer(DXTIMER_START);
        m_pGlobalTimer->Resume();
        m_bActive = true;
        OnMonitorPower(true);
    }
}

// True means the message is answered here with TRUE; false passes it on to the default handling,
// also after a monitor change has been applied.
bool CD3DApplication::HandlePowerBroadcast(WPARAM wParam, LPARAM lParam)
{
    if (wParam == PBT_APMQUERYSUSPEND)
        return true;
    if (wParam == PBT_APMRESUMESUSPEND)
    {
        OnResumeFromSuspend();
        return true;
    }
    if (wParam == PBT_POWERSETTINGCHANGE && lParam)
    {
        const POWERBROADCAST_SETTING* pSetting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        // The length is checked before the data is read as a DWORD, because other settings can
        // carry data of another size.
        if (IsEqualGUID(pSetting->PowerSetting, GUID_MONITOR_POWER_ON) && pSetting->DataLength >= sizeof(DWORD))
            ApplyMonitorPowerSetting(*reinterpret_cast<const DWORD*>(pSetting->Data));
    }
    return false;
}

// A case that returns gives the final answer, while one that breaks still goes to DefWindowProcA.
// Input messages break, so they count as activity and keep their ordinary effect.
LRESULT CD3DApplication::MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (m_bDesktopChildWindow)
        return ChildWindowMsgProc(hWnd, uMsg, wParam, lParam);

    switch (uMsg)
    {
    case WM_SETCURSOR:
        if (m_bActive && m_bReady && !m_bWindowed)
        {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            // TRUE stops Windows from setting a cursor of its own, which would bring back the one
            // hidden above.
            return TRUE;
        }
        break;

    case WM_NCHITTEST:
        // In full screen the whole window counts as client area, so there is no border or caption
        // to drag.
        if (!m_bWindowed)
            return HTCLIENT;
        break;

    case WM_SYSCOMMAND:
        switch (wParam)
        {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            if (!m_bWindowed)
                return 1;
            break;
        case SC_MONITORPOWER:
            LogPrintf(g_Log, "SC_MONITORPOWER received.\n");
            // Does not switch anything off here. The negative time makes the next monitor
            // countdown do it, if that countdown is enabled and no event overrides the value.
            m_fMonitorPowerOffRemaining = -1.0f;
            break;
        }
        break;

    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnUserActivity();
        break;

    case WM_MOUSEMOVE:
        TrackCursor(lParam);
        break;

    case WM_POWERBROADCAST:
        if (HandlePowerBroadcast(wParam, lParam))
            return TRUE;
        break;

    case WM_CLOSE:
        return HandleClose(hWnd);
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Runs without the frame limiter and as fast as frames can be drawn. With a first delay of 2, an
// interval of 4 and 3 shots, pictures are taken after 50, 150 and 250 frames. It returns 0 at the
// end and 1 if WM_QUIT arrives first.
int CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(TESTING_STEP);

    int shot = 1;
    // Widened before the multiplication so that a large delay cannot overflow an int. A delay of 0
    // skips the frame loop and goes straight to the shot.
    long long frames = static_cast<long long>(m_nTestFirstDelay) * TESTING_FRAMES_PER_SECOND;
    while (shot <= m_nTestShots)
    {
        while (frames > 0)
        {
            MSG msg;
            // The queue is emptied before each frame, so the window keeps answering during a long
            // script.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                if (msg.message == WM_QUIT)
                    return 1;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            FrameStep();
            Present();
            --frames;
        }
        // These presents step no frame, so scene time and the frame count stay where the script
        // put them.
        Present();
        Present();

        char fileName[MAX_PATH];
        // The number has at least two digits, so shot 1 ends in 01.jpg and the files sort in order
        // up to 99.
        std::snprintf(fileName, sizeof(fileName), "%s%.2i.jpg", GetProductName().c_str(), shot);
        try
        {
            TakeScreenshot(m_dwAdapter, m_bAdapterGroup, m_pd3dDevice, GetProductName(), fileName);
        }
        catch (const std::exception& error)
        {
            // A missing picture must not end the run.
            LogPrintf(g_Log, "%s\n", error.what());
        }

        ++shot;
        frames = static_cast<long long>(m_nTestInterval) * TESTING_FRAMES_PER_SECOND;
    }
    ShutdownDevice();
    return 0;
}
