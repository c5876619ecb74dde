/*
 * Runs a small Direct3D 9 picture on the framework, steered by switches that the constructor reads
 * once: the run can close itself after some frames or lose its fullscreen device on purpose.
 * ApplyChangedSettings sends the planned deactivation, OnIdle counts passes and sends the
 * activation, and TestCooperativeLevel reads the flags of both to tell that loss from one caused
 * by another window. Render takes its colours and motion from the global clock and the frame
 * count. IsFrameDue and the reset and power overrides keep counters, some of which FinalCleanup
 * logs.
 */
#include "TestApplication.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The text after "/name=" up to the next blank; empty when the switch is missing.
std::string ReadSwitch(const std::string& line, const char* name)
{
    const std::string key = std::string("/") + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    // Without a blank after the value the count comes from npos and exceeds what is left, so
    // substr stops at the end of the line. "/loseat=5 /log=a" read for "loseat" starts at 8, finds
    // the blank at 9 and gives "5".
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

DWORD ReadNumberSwitch(const std::string& line, const char* name)
{
    // A missing or non-numeric value becomes 0, which ApplyChangedSettings takes as switched off.
    return static_cast<DWORD>(std::strtoul(ReadSwitch(line, name).c_str(), nullptr, 10));
}

// Idle passes between the deactivation that loses the device and the activation.
const unsigned LOST_IDLE_PASSES = 5;
}

CTestApplication::CTestApplication(const char* commandLine) : CD3DApplication(commandLine)
{
    // A std::string must not be built from a null pointer, so a missing command line becomes an
    // empty one.
    const std::string line = commandLine ? commandLine : "";
    m_bWindowedSwitch = line.find("/windowed") != std::string::npos;
    m_dwQuitAfter = ReadNumberSwitch(line, "quitafter");
    m_dwLoseAt = ReadNumberSwitch(line, "loseat");
    m_strLogFile = ReadSwitch(line, "log");
    m_strWindowTitle = "Test Player";
}

HRESULT CTestApplication::Create(HINSTANCE hInstance)
{
    if (!m_strLogFile.empty())
        CLogFile::OpenFile(m_strLogFile.c_str());
    return CD3DApplication::Create(hInstance);
}

HRESULT CTestApplication::OneTimeInit()
{
    m_bWindowed = m_bWindowedSwitch;
    return S_OK;
}

HRESULT CTestApplication::InitDeviceObjects()
{
    LogPrintf(g_Log, "Test application: device objects for %ux%u\n",
              static_cast<unsigned>(m_PresentParams.BackBufferWidth),
              static_cast<unsigned>(m_PresentParams.BackBufferHeight));
    return S_OK;
}

HRESULT CTestApplication::RestoreDeviceObjects()
{
    // Counted before the outcome is known, so a failed reset shows up as a gap between the two
    // counters.
    ++m_nResetAttempts;
    if (!CDeviceStateManager::Instance().ResetDevice(m_PresentParams))
        return E_FAIL;
    ++m_nSuccessfulResets;
    LogPrintf(g_Log, "Test application: device reset after %u frames\n", static_cast<unsigned>(m_dwFrameCount));
    m_pGlobalTimer->Resume();
    return S_OK;
}

HRESULT CTestApplication::ApplyChangedSettings()
{
    // Fade the picture in during the first second, as the scene does.
    const double now = m_pGlobalTimer->GetTime();
    m_fFadeLevel = static_cast<float>(now < 1.0 ? std::max(now, 0.0) : 1.0);

    // The number of the frame this step makes, counted from 1.
    const DWORD frame = m_dwFrameCount + 1;
    if (m_dwLoseAt && frame == m_dwLoseAt && !m_bDeactivated)
    {
        // Set before the send, because SendMessageA returns only after the window procedure has
        // run, and TestCooperativeLevel must already see the loss as planned. It also limits the
        // deactivation to once a run.
        m_bDeactivated = true;
        LogPrintf(g_Log, "Test application: deactivating in frame %u\n", static_cast<unsigned>(frame));
        SendMessageA(m_hWndFocus, WM_ACTIVATEAPP, FALSE, 0);
    }
    if (m_dwQuitAfter && frame >= m_dwQuitAfter)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    return S_OK;
}

void CTestApplication::OnIdle()
{
    // The increment comes last in the condition, so passes count only between deactivation and
    // activation. With LOST_IDLE_PASSES at 5 the sixth pass activates.
    if (m_bDeactivated && !m_bReactivated && ++m_nIdlePassesSinceDeactivation > LOST_IDLE_PASSES)
    {
        m_bReactivated = true;
        LogPrintf(g_Log, "Test application: activating again\n");
        SendMessageA(m_hWndFocus, WM_ACTIVATEAPP, TRUE, 0);
    }
}

HRESULT CTestApplication::TestCooperativeLevel()
{
    const HRESULT hr = CD3DApplication::TestCooperativeLevel();
    if (hr != D3DERR_DEVICELOST)
    {
        m_bUnaskedLoss = false;
        return hr;
    }
    // Three losses are left alone: one already answered, one in windowed mode, and the planned one
    // while OnIdle still counts. m_bUnaskedLoss is cleared by the first result other than
    // D3DERR_DEVICELOST, so each new loss is answered once.
    if (m_bUnaskedLoss || m_bWindowed || (m_bDeactivated && !m_bReactivated))
        return hr;
    // Another program's window that takes the focus on the test display loses the fullscreen
    // device too, and the run would wait for an activation that never comes.
    m_bUnaskedLoss = true;
    char foreground[256] = "none";
    if (const HWND hForeground = GetForegroundWindow())
    {
        char className[128] = {}, title[96] = {};
        GetClassNameA(hForeground, className, sizeof(className));
        GetWindowTextA(hForeground, title, sizeof(title));
        // The longest text fits: 127 characters of class, 95 of title, 3 of blank and quotes and
        // 10 of suffix make 235 of the 255 available.
        std::snprintf(foreground, sizeof(foreground), "%s \"%s\"%s", className, title,
                      hForeground == m_hWndFocus ? " (its own)" : "");
    }
    LogPrintf(g_Log, "Test application: device lost unasked after %u frames, the foreground window %s; activating again\n",
              static_cast<unsigned>(m_dwFrameCount), foreground);
    SendMessageA(m_hWndFocus, WM_ACTIVATEAPP, TRUE, 0);
    return hr;
}

D3DCOLOR CTestApplication::FrameColour(double sceneTime, DWORD frameCount)
{
    // Rounding keeps a time just under a step, such as 0.11999, at step 3 instead of 2. Red wraps
    // to 0 after 256 steps, at 10.24 s.
    const DWORD steps = static_cast<DWORD>(std::lround(sceneTime * 25.0));
    return D3DCOLOR_XRGB(steps & 0xFF, frameCount & 0xFF, 0x40);
}

HRESULT CTestApplication::Render()
{
    const double now = m_pGlobalTimer->GetTime();
    // Direct3D rejects a depth clear when no depth buffer is attached, hence the flag only with an
    // automatic one.
    HRESULT hr = m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | (m_PresentParams.EnableAutoDepthStencil ? D3DCLEAR_ZBUFFER : 0),
                                     FrameColour(now, m_dwFrameCount), 1.0f, 0);
    if (FAILED(hr))
        return hr;

    // A white square that crosses the picture once every four seconds.
    struct Vertex
    {
        // The member order must match the FVF set below: a transformed position in pixels with
        // rhw, then the diffuse colour.
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float width = static_cast<float>(m_BackBufferDesc.Width);
    const float height = static_cast<float>(m_BackBufferDesc.Height);
    const float size = std::min(width, height) / 8.0f;
    // At 640x480 the square is 60 pixels wide; at 1 s it stands at 0.25 * 580 = 145. It jumps back
    // to the left edge every fourth second.
    const float left = static_cast<float>(std::fmod(now / 4.0, 1.0)) * (width - size);
    const float top = (height - size) / 2.0f;
    const Vertex square[4] = {{left, top, 0.5f, 1.0f, 0xFFFFFFFF},
                              {left + size, top, 0.5f, 1.0f, 0xFFFFFFFF},
                              {left, top + size, 0.5f, 1.0f, 0xFFFFFFFF},
                              {left + size, top + size, 0.5f, 1.0f, 0xFFFFFFFF}};

    CDeviceStateManager& states = CDeviceStateManager::Instance();
    hr = m_pd3dDevice->BeginScene();
    // Leaving before PushStates keeps the push and pop, and the begin and end of the scene, in
    // pairs.
    if (FAILED(hr))
        return hr;
    states.PushStates();
    states.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states.SetRenderState(D3DRS_LIGHTING, FALSE);
    // Stage 0 passes on the vertex colour alone, so the square stays white with no texture bound.
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(Vertex));
    states.PopStates();
    return m_pd3dDevice->EndScene();
}

HRESULT CTestApplication::ReleaseDeviceObjects()
{
    LogPrintf(g_Log, "Test application: releasing device objects\n");
    return S_OK;
}

HRESULT CTestApplication::DeleteResources()
{
    LogPrintf(g_Log, "Test application: deleting resources\n");
    return S_OK;
}

HRESULT CTestApplication::FinalCleanup()
{
    // Both times stay at -1 when nothing was presented, which gives a span of 0.
    const double span = m_fLastPresentTime - m_fFirstPresentTime;
    LogPrintf(g_Log, "Test application: %u frames stepped, %u presents let through in %.3f s, %u of %u resets\n",
              static_cast<unsigned>(m_dwFrameCount), static_cast<unsigned>(m_dwPresentsLetThrough), span > 0.0 ? span : 0.0, m_nSuccessfulResets,
              m_nResetAttempts);
    return S_OK;
}

bool CTestApplication::IsFrameDue()
{
    if (!CD3DApplication::IsFrameDue())
        return false;
    // Taken from the performance counter, since the global timer may be stepped by hand and says
    // nothing about real time.
    const double now = Seconds();
    if (m_fFirstPresentTime < 0.0)
        m_fFirstPresentTime = now;
    m_fLastPresentTime = now;
    ++m_dwPresentsLetThrough;
    return true;
}

double CTestApplication::Seconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

BOOL CTestApplication::CallSetSuspendState()
{
    // Never put the machine that runs the tests to sleep.
    ++m_nSuspendRequests;
    // The caller finds a refusal with a definite code, 50, which the sleep test looks for in the
    // log.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL CTestApplication::CallSetSystemPowerState()
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

void CTestApplication::BroadcastMonitorPowerOff()
{
    ++m_nMonitorOffBroadcasts;
}
