// The wallpaper's pause as the script scripts/bench-pause.sh measures it: the scene player runs as
// the animated wallpaper through its own main loop, a child of a stand-in for the Windows desktop
// (Wine has none); after 100 frames a screen saver starts (its mutex and the wallpaper's pause
// event), the bench says "paused" and keeps still while the script reads the CPU of the Wine
// processes; then the screen saver ends and the bench reports what came back. "sounds" as the
// argument plays the sounds and the music in the wallpaper; without it they are muted, as the
// wallpaper's settings have them by default. It prints what it saw and judges nothing.
#include "VeskarondApp.h"

#include "TestDesktopWindows.h"

#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/OggStream.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Utils/SystemLibrary.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
const DWORD FRAMES_BEFORE_PAUSE = 100;
// The script measures 20 s of this, from 2 s after the pause on.
const DWORD PAUSE_MILLISECONDS = 32000;
const DWORD FRAMES_AFTER_RESUME = 25;

class CPauseBenchApp : public CVeskarondApp
{
public:
    CPauseBenchApp(bool bSounds) : CVeskarondApp("/w"), m_bSounds(bSounds) {}

    HRESULT ReadSettings() override
    {
        const HRESULT hr = CVeskarondApp::ReadSettings();
        m_Settings.Get("SoundsInWallpaper") = NodeValue(m_bSounds ? 1 : 0);
        m_Settings.Get("MusicInWallpaper") = NodeValue(m_bSounds ? 1 : 0);
        return hr;
    }

protected:
    // No usage reports leave the machine from a bench.
    bool IsAnalyticsDisabled() override { return true; }
    // The desktop of a Windows 10 with composition, which the child-window output joins.
    HRESULT CallDwmIsCompositionEnabled(BOOL* pbEnabled) override
    {
        *pbEnabled = TRUE;
        return S_OK;
    }
    HRESULT CallDwmEnableComposition(UINT) override { return S_OK; }
    bool IsSystemWindows7OrLater() override { return true; }
    bool IsSystemWindows8OrLater() override { return true; }
    bool GetSystemBuildNumber(DWORD& build) override
    {
        build = 19045;
        return true;
    }

private:
    bool m_bSounds;
};

CPauseBenchApp* g_pApp = nullptr;

// Waits for the condition, looking every 50 ms; false after the deadline.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(50);
    }
    return true;
}

DWORD Frames()
{
    return *static_cast<volatile DWORD*>(&g_pApp->m_dwFrameCount);
}

bool IsActive()
{
    return *static_cast<volatile bool*>(&g_pApp->m_bActive);
}

// The Linux name of a thread, so that the script tells the product's threads from Wine's.
void NameThread(HANDLE hThread, const wchar_t* name)
{
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto setDescription = reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription")));
    if (setDescription && hThread)
        setDescription(hThread, name);
}

COggStream* MusicStream()
{
    CMusicPlayer* pPlayer = g_pApp->m_pMusicPlayer;
    MusicTrack* pTrack = pPlayer ? pPlayer->GetFirstTrack() : nullptr;
    return pTrack ? pTrack->m_pOgg : nullptr;
}

int PlayingSounds()
{
    int playing = 0;
    for (SoundObject* pSound : g_pApp->m_Sounds)
        playing += pSound && pSound->IsPlaying();
    return playing;
}

DWORD WINAPI Drive(LPVOID)
{
    NameThread(GetCurrentThread(), L"vk-bench");
    if (!WaitUntil([] { return Frames() >= FRAMES_BEFORE_PAUSE; }, 600000))
    {
        std::printf("no %u frames within 10 minutes\n", static_cast<unsigned>(FRAMES_BEFORE_PAUSE));
        PostMessageA(g_pApp->m_hWnd, WM_CLOSE, 0, 0);
        return 1;
    }
    if (COggStream* pMusic = MusicStream())
    {
        NameThread(pMusic->m_hThread, L"vk-ogg-decode");
        if (pMusic->m_pStream)
            NameThread(pMusic->m_pStream->m_hThread, L"vk-ring-watch");
    }
    std::printf("sounds playing before the pause: %d of %u, music playing: %s\n", PlayingSounds(),
                static_cast<unsigned>(g_pApp->m_Sounds.size()),
                MusicStream() && MusicStream()->IsPlaying() ? "yes" : "no");

    // A screen saver starts: its mutex, then the wallpaper's pause event.
    const HANDLE hScreenSaver = CreateMutexA(nullptr, FALSE, CScreensaverApp::SCREENSAVER_MUTEX);
    const HANDLE hPause = OpenEventA(EVENT_MODIFY_STATE, FALSE, CScreensaverApp::WALLPAPER_PAUSE_EVENT);
    if (hPause)
        SetEvent(hPause);
    const bool bPaused =
        WaitUntil([] { return *static_cast<volatile int*>(&g_pApp->m_bWallpaperPaused) != 0; }, 10000);
    std::printf("%s after %u frames\n", bPaused ? "paused" : "not paused", static_cast<unsigned>(Frames()));
    std::fflush(stdout);
    const DWORD pausedFrames = Frames();
    // One wait for the whole pause: this thread does not wake while the script measures.
    Sleep(PAUSE_MILLISECONDS);
    std::printf("frames while paused: %u\n", static_cast<unsigned>(Frames() - pausedFrames));

    // The screen saver ends; the wallpaper looks for its mutex once a second.
    CloseHandle(hScreenSaver);
    const DWORD endedAt = GetTickCount();
    const bool bResumed = WaitUntil(IsActive, 10000);
    const DWORD resumedAfter = GetTickCount() - endedAt;
    const DWORD resumedFrames = Frames();
    WaitUntil([resumedFrames] { return Frames() >= resumedFrames + FRAMES_AFTER_RESUME; }, 60000);
    if (bResumed)
        std::printf("resumed %.1f s after the screen saver's end\n", resumedAfter / 1000.0);
    else
        std::printf("not resumed within 10 s\n");
    std::printf("sounds playing after the pause: %d of %u, music playing: %s\n", PlayingSounds(),
                static_cast<unsigned>(g_pApp->m_Sounds.size()),
                MusicStream() && MusicStream()->IsPlaying() ? "yes" : "no");
    std::fflush(stdout);
    if (hPause)
        CloseHandle(hPause);
    PostMessageA(g_pApp->m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    RestrictLibrarySearch();
    const bool bSounds = commandLine && std::strstr(commandLine, "sounds") != nullptr;
    std::printf("wallpaper with sounds and music %s\n", bSounds ? "on" : "muted");
    CTestDesktopWindows desktop(CTestDesktopWindows::ICONS_IN_WORKERW);
    int exitCode = 1;
    {
        CPauseBenchApp app(bSounds);
        g_pApp = &app;
        if (SUCCEEDED(app.Create(hInstance)) && app.m_pd3dDevice && app.m_bWallpaperMode)
        {
            NameThread(GetCurrentThread(), L"vk-main");
            const HANDLE hDriver = CreateThread(nullptr, 0, Drive, nullptr, 0, nullptr);
            app.Run();
            if (hDriver)
            {
                WaitForSingleObject(hDriver, INFINITE);
                CloseHandle(hDriver);
            }
            exitCode = 0;
        }
        else
            std::printf("the wallpaper did not start\n");
        std::fflush(stdout);
        app.ReleaseWindow();
        g_pApp = nullptr;
    }
    return exitCode;
}
