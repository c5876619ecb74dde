/*
 * Runs a minimal scene on the screen-saver application, steered by command-line switches, so that
 * tests can drive loading, sound, drawing and shutdown. The constructor turns the switches into
 * members once; most overrides then read a member and pass the call to CScreensaverApp, replace
 * it, or record it in a counter or the log. The frame counter ties the drawing steps together: it
 * starts the music, ends the run and appears in the release message. The overlay renderer at the
 * end needs Init before Render, because Init sets the size that Render copies.
 */
#include "ScreensaverTestApp.h"

#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace
{
// Answers OK without waiting for a user, so an unattended run cannot stall on a box. Null texts
// become empty ones, since "%s" must not get a null pointer.
int WINAPI LoggedMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    LogPrintf(g_Log, "Message box: %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

unsigned ReadNumberSwitch(const std::string& line, const char* name, unsigned defaultValue)
{
    const std::string key = std::string("/") + name + "=";
    const size_t at = line.find(key);
    // With "/quitafter=" at the very end, the index equals the length and reads the terminating
    // zero, so the default is used. The digit test also keeps out signs and blanks, which strtoul
    // would accept.
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at + key.size()])))
        return defaultValue;
    return static_cast<unsigned>(std::strtoul(line.c_str() + at + key.size(), nullptr, 10));
}

// The comma-separated list after "/sounds=" (or another key), up to the next blank.
std::vector<std::pair<std::string, bool>> ReadSoundList(const std::string& line, const std::string& key = "/sounds=")
{
    std::vector<std::pair<std::string, bool>> sounds;
    const size_t start = line.find(key);
    if (start == std::string::npos)
        return sounds;
    const size_t from = start + key.size();
    // Without a later blank, find gives npos and the count becomes huge; substr cuts it to the
    // rest of the line.
    const std::string list = line.substr(from, line.find(' ', from) - from);
    // "3d:wind,,rain" gives (wind, true) and (rain, false): the empty middle name is dropped. The
    // last name ends at list.size(), which moves the position past the end and stops the loop.
    for (size_t at = 0; at <= list.size();)
    {
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string name = list.substr(at, comma - at);
        const bool b3D = name.compare(0, 3, "3d:") == 0;
        if (b3D)
            name.erase(0, 3);
        if (!name.empty())
            sounds.emplace_back(name, b3D);
        at = comma + 1;
    }
    return sounds;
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
    m_SoundList = ReadSoundList(line);
    for (const auto& track : ReadSoundList(line, "/music="))
        m_MusicList.push_back(track.first);
    m_bAnalytics = line.find("/analytics") != std::string::npos;
    m_bCrashHandling = line.find("/crashhandling") != std::string::npos;
    m_bFault = line.find("/fault") != std::string::npos;
    m_bFailInit = line.find("/failinit") != std::string::npos;
    m_bFakeOverlay = line.find("/fakeoverlay") != std::string::npos;

    m_strProductName = "Veskarond Test";
    // This gives the same text as TITLE in ScreensaverTestRegistry.h, from which the tests build
    // the product key, so change both together.
    m_strTitle = m_strProductName + " 3D Screensaver";
    m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
    m_strResourceName = "veskarondtest";
}

HRESULT CScreensaverTestApp::OneTimeInit()
{
    CScreensaverApp::OneTimeInit();
    // Set after the base call, so that the switch has the last word on the windowed state.
    if (m_bWindowedSwitch)
        m_bWindowed = true;
    return m_bFailInit ? E_FAIL : S_OK;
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

void CScreensaverTestApp::LoadSounds()
{
    // Read before the base call, which may change the flag. Tracks are added only when a player
    // was still due, so a later call does not add them twice.
    const bool bNewPlayer = m_bMusicInitPending;
    CScreensaverApp::LoadSounds();
    for (const auto& sound : m_SoundList)
        AddSound(sound.first, sound.second, false);
    // As the scene's playlist does, into the new player: Ogg streams for names in "ogg",
    // else DirectShow files.
    for (const std::string& name : bNewPlayer && m_pMusicPlayer ? m_MusicList : std::vector<std::string>())
    {
        // The length test comes first because size() - 3 would wrap around for shorter names.
        const bool bOgg = name.size() >= 3 && name.compare(name.size() - 3, 3, "ogg") == 0;
        m_pMusicPlayer->AddTrack(name, 0, bOgg ? CMusicPlayer::KIND_OGG_STREAM : CMusicPlayer::KIND_DIRECTSHOW, 0,
                                 100);
    }
}

bool CScreensaverTestApp::GetSceneObjectTranslation(const std::string& name, D3DVECTOR& translation)
{
    const auto it = m_SceneObjects.find(name);
    if (it == m_SceneObjects.end())
        return false;
    translation = it->second;
    return true;
}

bool CScreensaverTestApp::GetSoundListenerCamera(D3DVECTOR& position, D3DVECTOR& front, D3DVECTOR& up)
{
    if (!m_bHasCamera)
        return false;
    position = m_CameraPosition;
    front = m_CameraFront;
    up = m_CameraUp;
    return true;
}

HRESULT CScreensaverTestApp::ReleaseSceneObjects()
{
    LogPrintf(g_Log, "Test screen saver: scene released after %u frames\n", m_nSceneFrames);
    return S_OK;
}

HRESULT CScreensaverTestApp::RenderScene()
{
    // Counted before anything else, so the first frame is number 1 in the tests below.
    ++m_nSceneFrames;
    if (m_bFault)
    {
        // A write to an address the program does not own (read from a member, so that the
        // compiler keeps the store).
        LogPrintf(g_Log, "Test screen saver: fault\n");
        *reinterpret_cast<volatile int*>(m_nFaultAddress) = 1;
    }
    // The music starts with the first frame, looped, and its commands run every frame.
    if (m_pMusicPlayer)
    {
        if (m_nSceneFrames == 1 && m_pMusicPlayer->GetTrackCount() > 0)
            m_pMusicPlayer->Play(true, false);
        m_pMusicPlayer->RunMusicCommands();
    }
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 40, 60), 1.0f, 0);
    // Zero means no limit. The equality asks for the close once, even if more frames are drawn
    // before the window goes.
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

void CScreensaverTestApp::OpenSettingsWindow()
{
    ++m_nSettingsLaunches;
    LogPrintf(g_Log, "Test screen saver: settings program launch\n");
}

MessageBoxFunction CScreensaverTestApp::GetMessageBoxFunction()
{
    return m_bRealMessageBoxes ? CScreensaverApp::GetMessageBoxFunction() : LoggedMessageBox;
}

bool CScreensaverTestApp::IsAnalyticsDisabled()
{
    // The switch only lifts the test's own block; the base class can still answer that analytics
    // are disabled.
    return !m_bAnalytics || CScreensaverApp::IsAnalyticsDisabled();
}

void CScreensaverTestApp::InstallCrashHandling()
{
    if (m_bCrashHandling)
        CScreensaverApp::InstallCrashHandling();
}

OverlayRenderer* CScreensaverTestApp::NewOverlayRenderer()
{
    return m_bFakeOverlay ? new CTestOverlayRenderer() : CScreensaverApp::NewOverlayRenderer();
}

HRESULT CTestOverlayRenderer::Init(UINT width, UINT height)
{
    m_nWidth = width;
    m_nHeight = height;
    // A test sets m_hrInit beforehand to play a failing start; the size is stored either way.
    m_bReady = SUCCEEDED(m_hrInit);
    LogPrintf(g_Log, "Test overlay renderer: %ux%u\n", width, height);
    return m_hrInit;
}

HRESULT CTestOverlayRenderer::Render(const DWORD* pixels)
{
    ++m_nFrames;
    // The caller must pass width times height pixels without gaps between rows. The copy stays
    // valid after the caller reuses its buffer.
    m_LastFrame.assign(pixels, pixels + static_cast<size_t>(m_nWidth) * m_nHeight);
    return S_OK;
}

HRESULT CTestOverlayRenderer::Show(COLORREF key)
{
    // After two rendered frames this records (key, 2), so tests can check that frames came before
    // the key.
    m_Shown.emplace_back(key, m_nFrames);
    m_KeyColor = key;
    LogPrintf(g_Log, "Test overlay renderer: key %06X shown after %u frames\n", static_cast<unsigned>(key),
              m_nFrames);
    return S_OK;
}
