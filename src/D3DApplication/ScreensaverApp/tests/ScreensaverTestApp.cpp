#include "ScreensaverTestApp.h"

#include <Engine/Utils/LogFile.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace
{
int WINAPI LoggedMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    LogPrintf(g_Log, "Message box: %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

unsigned ReadNumberSwitch(const std::string& line, const char* name, unsigned defaultValue)
{
    const std::string key = std::string("/") + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at + key.size()])))
        return defaultValue;
    return static_cast<unsigned>(std::strtoul(line.c_str() + at + key.size(), nullptr, 10));
}
}

CScreensaverTestApp::CScreensaverTestApp(const char* commandLine) : CScreensaverApp(commandLine)
{
    const std::string line = commandLine ? commandLine : "";
    m_bRealMessageBoxes = line.find("/realboxes") != std::string::npos;
    m_bWindowedSwitch = line.find("/inwindow") != std::string::npos;
    m_bHold = line.find("/hold") != std::string::npos;
    m_bDeaf = line.find("/deaf") != std::string::npos;
    m_nLoadSteps = ReadNumberSwitch(line, "loadsteps", 20);
    m_nLoadStepMilliseconds = ReadNumberSwitch(line, "loadstepms", 0);
    m_dwQuitAfter = ReadNumberSwitch(line, "quitafter", 0);

    m_strProductName = "Veskarond Test";
    m_strTitle = m_strProductName + " 3D Screensaver";
    m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
    m_strResourceName = "veskarondtest";
}

HRESULT CScreensaverTestApp::OneTimeInit()
{
    CScreensaverApp::OneTimeInit();
    if (m_bWindowedSwitch)
        m_bWindowed = true;
    return S_OK;
}

HRESULT CScreensaverTestApp::ApplyChangedSettings()
{
    return S_OK;
}

HRESULT CScreensaverTestApp::LoadScene()
{
    m_nLoadingTotal = m_nLoadSteps;
    for (unsigned step = 0; step < m_nLoadSteps; ++step)
    {
        if (m_nLoadStepMilliseconds)
            Sleep(m_nLoadStepMilliseconds);
        OnLoadingProgress(step, m_nLoadSteps);
    }
    LogPrintf(g_Log, "Test screen saver: scene loaded in %u steps\n", m_nLoadSteps);
    return S_OK;
}

HRESULT CScreensaverTestApp::ReleaseSceneObjects()
{
    LogPrintf(g_Log, "Test screen saver: scene released after %u frames\n", m_nSceneFrames);
    return S_OK;
}

HRESULT CScreensaverTestApp::RenderScene()
{
    ++m_nSceneFrames;
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 40, 60), 1.0f, 0);
    if (m_dwQuitAfter && m_nSceneFrames == m_dwQuitAfter)
        CloseApplication(m_hWnd);
    return S_OK;
}

bool CScreensaverTestApp::IsFrameDue()
{
    return !m_bHold && CScreensaverApp::IsFrameDue();
}

void CScreensaverTestApp::OnIdle()
{
    if (!m_bDeaf)
        CScreensaverApp::OnIdle();
}

void CScreensaverTestApp::LaunchSettingsProgram()
{
    ++m_nSettingsLaunches;
    LogPrintf(g_Log, "Test screen saver: settings program launch\n");
}

MessageBoxFunction CScreensaverTestApp::GetMessageBoxFunction()
{
    return m_bRealMessageBoxes ? CScreensaverApp::GetMessageBoxFunction() : LoggedMessageBox;
}
