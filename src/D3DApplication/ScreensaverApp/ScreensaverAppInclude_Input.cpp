// Keys, mouse and hot keys of the screen-saver application: which input ends the screen
// saver, the hot-key table, and the settings message of the settings program.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/Screenshot.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/ControlledCamera.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

LRESULT CScreensaverApp::MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Messages arrive while the window is being created, before there is a device; none of the
    // handlers below run until it exists.
    if (!m_pd3dDevice)
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);

    // The wallpaper with its output ready: tray commands, the composition change, the tray.
    LRESULT wallpaperResult = 0;
    if (m_bWallpaperMode && m_bDesktopBackBuffer &&
        HandleWallpaperMessage(hWnd, uMsg, wParam, lParam, wallpaperResult))
        return wallpaperResult;

    // A child window of the desktop reacts only to its destruction here, so keys, mouse moves and
    // loss of activation do not end it.
    if (m_bDesktopChildWindow)
    {
        if (uMsg == WM_DESTROY)
            CloseApplication(hWnd);
    }
    else
    {
        switch (uMsg)
        {
        case WM_DESTROY:
            CloseApplication(hWnd);
            break;
        case WM_ACTIVATEAPP:
            // Losing activation ends the program, except for a wallpaper with its desktop output,
            // which runs behind other windows. The title of the new foreground window is logged to
            // show what took over.
            if (!wParam && (!m_bWallpaperMode || !m_bDesktopBackBuffer))
            {
                char title[2048] = {};
                HWND foreground = GetForegroundWindow();
                if (foreground && GetWindowTextA(foreground, title, 2047) > 0)
                    LogPrintf(g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
                CloseApplication(hWnd);
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
                SetCursor(nullptr);
            // TRUE stops further cursor handling; DefWindowProc would set the class cursor again
            // and undo the hiding.
            return TRUE;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_bWallpaperMode)
                OnKeyDown(hWnd, uMsg, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of this wParam itself, hence the mask. Returning 0
            // swallows both the close command and the start of another screen saver.
            if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_SCREENSAVE)
                return 0;
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(hWnd, uMsg, wParam, lParam);
            break;
        case WM_USER:
            OnMonitorStateChanged(hWnd, uMsg, wParam, lParam);
            break;
        default:
            break;
        }
    }

    // An id of 0 means there is no such message; without the first test a WM_NULL, which is also
    // 0, would reread the settings.
    if (m_uSettingsMessage && uMsg == m_uSettingsMessage)
    {
        ReadSettings();
        ReadStartupEntry();
    }

    return CD3DApplication::MsgProc(hWnd, uMsg, wParam, lParam);
}

// Decides whether a key or mouse button ends the screen saver; true means the input was used or
// ignored. Hot keys come first, then camera steering, and what is left closes the program. A hot
// key whose handler returns false falls through to the close, which is how S leaves for the
// settings program.
bool CScreensaverApp::OnKeyDown(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The high bit of GetKeyState tells that a key is down. With Ctrl held the hot-key table is
    // skipped, so Ctrl+M does not mute.
    const bool control = (GetKeyState(VK_LCONTROL) & 0xF000) || (GetKeyState(VK_RCONTROL) & 0xF000);
    if (!control)
    {
        for (CKeyBinding& binding : m_KeyBindings)
        {
            if (binding.m_dwKey == wParam && binding.m_uMessage == uMsg && binding.m_Handler &&
                binding.m_Handler(binding.m_pArgument))
                return true;
        }
    }
    // Keys and buttons that steer the user-steered camera do not end the screen saver.
    if (m_pMainScene && m_pMainScene->GetCurrentCamera() &&
        m_pMainScene->GetCurrentCamera()->GetName() == "ControlledCamera")
    {
        CControlledCamera* pSteered = dynamic_cast<CControlledCamera*>(m_pMainScene->GetCurrentCamera());
        if (pSteered && pSteered->IsControlKey(static_cast<UINT>(wParam)))
            return true;
    }
    // Until Render has cleared its first frame, input that reaches this point is ignored, so a key
    // pressed during loading does not close the program.
    if (!m_bFirstFrameDrawn)
        return true;
    if (wParam == VK_SNAPSHOT)
        return false;
    if (m_bWallpaperMode && m_bDesktopBackBuffer)
        return false;
    CloseApplication(hWnd);
    return false;
}

bool CScreensaverApp::OnCameraDebugKey(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != WM_KEYDOWN || !m_pMainScene)
        return false;
    if (wParam == VK_F1)
    {
        m_pMainScene->SetCurrentCamera(m_pMainScene->GetCamera("Camera01"));
        return true;
    }
    if (wParam == VK_F2)
    {
        m_pMainScene->SetCurrentCamera(GetControlledCamera(m_pMainScene->GetCurrentCamera()));
        return true;
    }
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (!m_bFirstFrameDrawn)
        return true;
    if (GetIntSetting("DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bDesktopBackBuffer))
        return false;
    // The casts to short keep the sign: a coordinate word of 0xFFF6 is -10, not 65526.
    const LONG x = static_cast<short>(LOWORD(lParam));
    const LONG y = static_cast<short>(HIWORD(lParam));
    // The pair -1, -1 marks that no position is known yet. The first message only records one,
    // because Windows also sends WM_MOUSEMOVE without real movement; any later message with
    // another position ends the screen saver.
    if (m_LastMousePos.x == -1 && m_LastMousePos.y == -1)
    {
        m_LastMousePos.x = x;
        m_LastMousePos.y = y;
    }
    if (x == m_LastMousePos.x && y == m_LastMousePos.y)
        return false;
    CloseApplication(hWnd);
    return false;
}

bool CScreensaverApp::OnMonitorStateChanged(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // wParam 1: the monitor went off; 0: input switched it back on.
    SetSoundsVolume(wParam ? 0 : 100, false);
    if (m_pMusicPlayer)
        m_pMusicPlayer->SetVolume(wParam ? 0 : GetIntSetting("MusicVolumePercentage"));
    return false;
}

// While EnableControl is above 0 this takes all messages by returning true, though only key
// presses reach the tuning editor. Escape first saves changed values to values.txt and then
// closes.
bool CScreensaverApp::OnTuningKey(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (!(*m_Tuning.GetVariable("EnableControl", 0.0f) > 0.0f))
        return false;
    if (uMsg != WM_KEYDOWN)
        return true;
    if (wParam == VK_ESCAPE)
    {
        if (m_Tuning.IsModified())
            m_Tuning.SaveControlFile("values.txt");
        CloseApplication(hWnd);
    }
    m_Tuning.OnKey(static_cast<unsigned>(wParam));
    return true;
}

// The result goes back to OnKeyDown: true keeps the screen saver running, false lets the press go
// on towards closing it.
bool CScreensaverApp::OnHotKey(DWORD key)
{
    switch (key)
    {
    case 'F':
        if (m_bFPSKeyDisabled)
            return false;
        m_bShowFPS = m_bShowFPS ? 0 : 1;
        m_bShowFPSChanged = true;
        return true;
    case 'M':
        ToggleMuteAllSounds();
        if (m_pMusicPlayer)
            m_pMusicPlayer->ToggleMute();
        return true;
    case 'P':
        // The scene's clock stands still for the time of the shot. A failed shot is logged and
        // the screen saver goes on: the failure must neither end it nor leave the clock paused.
        m_pGlobalTimer->Pause();
        try
        {
            TakeScreenshot(m_dwAdapter, m_bAdapterGroup, m_pd3dDevice, m_strProductName);
        }
        catch (const std::exception& error)
        {
            LogPrintf(g_Log, "%s\n", error.what());
        }
        m_pGlobalTimer->Resume();
        return true;
    case 'S':
        // These flags only record what to do on the way out. The false result makes OnKeyDown go
        // on to the close.
        m_bResetBeforeRelease = true;
        m_bLaunchSettingsOnExit = true;
        return false;
    case 'W':
        if (m_bWidescreenKeyDisabled || *m_Tuning.GetVariable("Tuning.EnableDraw", 0.0f) >= 0.5f ||
            m_bForcedLetterbox)
            return false;
        m_bWidescreen = !m_bWidescreen;
        m_fAspectRatio = m_bWidescreen ? m_fWidescreenAspectRatio : GetMonitorAspectRatio();
        // Each camera of the scene gets the new ratio, not just the current one, so a later camera
        // switch keeps the right picture shape.
        if (m_pMainScene)
            for (const auto& entry : m_pMainScene->GetObjects())
                if (entry.second && entry.second->GetType() == Scene::TYPE_CAMERA)
                    static_cast<Camera*>(entry.second)->SetAspectRatio(m_fAspectRatio);
        m_bWidescreenChanged = true;
        return true;
    case VK_F1:
        DrawHelp();
        return true;
    // F9 counts as handled, so with its binding present the press does not close the program.
    case VK_F9:
        return true;
    default:
        return false;
    }
}

// Bindings are appended without a check for duplicates. OnKeyDown tries them in this order and
// stops at the first handler that returns true; the help lists show their rows in the same order.
void CScreensaverApp::AddKeyBinding(DWORD key, DWORD ignored, UINT message, const std::string& name,
                                    const std::string& description, const std::function<bool(void*)>& handler,
                                    void* argument)
{
    CKeyBinding binding;
    binding.m_dwKey = key;
    binding.m_uMessage = message;
    binding.m_Handler = handler;
    binding.m_strName = name;
    binding.m_strDescription = description;
    binding.m_pArgument = argument;
    m_KeyBindings.push_back(binding);
}
