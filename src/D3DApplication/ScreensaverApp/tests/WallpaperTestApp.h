// The test screen saver in wallpaper mode with its desktop facts answered by the test: the
// system version, composition, the tray (recorded, not shown), the restart's process, the
// drive's file system and the end of the process (recorded; the caller goes on).
#pragma once

#include "ScreensaverTestApp.h"

#include <string>
#include <vector>

class CWallpaperTestApp : public CScreensaverTestApp
{
public:
    using CScreensaverTestApp::CScreensaverTestApp;
    // The wallpaper hooks, for the tests to call.
    using CScreensaverApp::FindWallpaperParent;
    using CScreensaverApp::PresentToDesktop;
    using CScreensaverApp::WaitWhileInactive;

    struct CTrayCall
    {
        DWORD dwMessage;
        NOTIFYICONDATAA data;
    };

    // Scripted answers.
    bool m_bWindows7 = true;
    bool m_bComposition = true;
    DWORD m_dwBuild = 19045;
    bool m_bWindows8 = true;
    BOOL m_bModifyResult = TRUE;
    bool m_bStartSucceeds = true;
    DWORD m_dwStartError = ERROR_FILE_NOT_FOUND;
    std::string m_strFileSystem = "NTFS";

    // Records.
    std::vector<UINT> m_CompositionRequests;
    std::vector<CTrayCall> m_TrayCalls;
    std::vector<std::string> m_Started;
    std::vector<std::string> m_ShellOpened;
    int m_nEndProcessCalls = 0;

    // The real Shell_NotifyIconA.
    BOOL CallShellNotifyIcon(DWORD message, NOTIFYICONDATAA* pData)
    {
        return CScreensaverApp::NotifyTrayIcon(message, pData);
    }

protected:
    bool IsSystemWindows7OrLater() override { return m_bWindows7; }
    HRESULT CallDwmIsCompositionEnabled(BOOL* pbEnabled) override
    {
        *pbEnabled = m_bComposition ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT CallDwmEnableComposition(UINT uCompositionAction) override
    {
        m_CompositionRequests.push_back(uCompositionAction);
        return S_OK;
    }
    bool GetSystemBuildNumber(DWORD& build) override
    {
        build = m_dwBuild;
        return true;
    }
    bool IsSystemWindows8OrLater() override { return m_bWindows8; }
    BOOL NotifyTrayIcon(DWORD message, NOTIFYICONDATAA* pData) override
    {
        m_TrayCalls.push_back({message, *pData});
        return message == NIM_MODIFY ? m_bModifyResult : TRUE;
    }
    bool StartProcess(const std::string& commandLine, DWORD& error) override
    {
        m_Started.push_back(commandLine);
        error = m_dwStartError;
        return m_bStartSucceeds;
    }
    void ShellOpen(const std::string& command) override { m_ShellOpened.push_back(command); }
    std::string QuerySystemDriveFileSystem() override { return m_strFileSystem; }
    void EndProcess(UINT exitCode) override { ++m_nEndProcessCalls; }
};
