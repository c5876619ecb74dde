// The wallpaper's notification-area icon: its record as Shell_NotifyIconA takes it, the
// shell's "TaskbarCreated" message that asks for it again, and the window the tray menu's
// command goes to. The screen-saver application sends the records it makes.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

class CTrayIcon
{
public:
    // The message the icon's clicks come as.
    static const UINT CALLBACK_MESSAGE = 2024;

    // The icon's record for the window, with the icon and the tip (cut to its field), and the
    // shell's "TaskbarCreated" message registered.
    NOTIFYICONDATAA& Create(HWND hWnd, HICON hIcon, const std::string& tip);
    // The record as Create left it (the icon's own, never a balloon's).
    NOTIFYICONDATAA& GetData() { return m_TrayIconData; }
    const NOTIFYICONDATAA& GetData() const { return m_TrayIconData; }
    // A balloon over the icon: the icon's record with the title, the text and the time shown.
    NOTIFYICONDATAA MakeBalloon(const std::string& title, const std::string& text, float seconds) const;
    // Whether the message is the shell's "TaskbarCreated" (never before Create).
    bool IsTaskbarCreated(UINT uMsg) const { return m_uTaskbarCreatedMessage && uMsg == m_uTaskbarCreatedMessage; }
    UINT GetTaskbarCreatedMessage() const { return m_uTaskbarCreatedMessage; }
    // The window of the last right click, where the tray menu's command goes.
    HWND GetMenuTarget() const { return m_hWndTrayMenuTarget; }
    void SetMenuTarget(HWND hWnd) { m_hWndTrayMenuTarget = hWnd; }

private:
    NOTIFYICONDATAA m_TrayIconData = {};
    UINT m_uTaskbarCreatedMessage = 0;
    HWND m_hWndTrayMenuTarget = nullptr;
};
