// The wallpaper's notification-area icon records.
#include <Engine/ScreensaverApp/TrayIcon.h>

#include <algorithm>
#include <cstring>

// The shell learns from cbSize which fields the record has, so a build whose headers or pointer
// size change the layout stops here.
static_assert(sizeof(NOTIFYICONDATAA) == 508, "the full tray icon record");

namespace
{
const UINT TRAY_ICON_ID = 15;

// The text cut to what the field holds, with its terminating zero.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}
}

NOTIFYICONDATAA& CTrayIcon::Create(HWND hWnd, HICON hIcon, const std::string& tip)
{
    std::memset(&m_TrayIconData, 0, sizeof(m_TrayIconData));
    m_TrayIconData.cbSize = sizeof(m_TrayIconData);
    m_TrayIconData.hWnd = hWnd;
    m_TrayIconData.uID = TRAY_ICON_ID;
    m_TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIconData.uCallbackMessage = CALLBACK_MESSAGE;
    m_TrayIconData.hIcon = hIcon;
    CopyField(m_TrayIconData.szTip, tip);
    m_TrayIconData.uVersion = NOTIFYICON_VERSION;
    // The shell broadcasts this message when it creates the taskbar anew; icons must then be added
    // again.
    m_uTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    return m_TrayIconData;
}

NOTIFYICONDATAA CTrayIcon::MakeBalloon(const std::string& title, const std::string& text, float seconds) const
{
    NOTIFYICONDATAA balloon = m_TrayIconData;
    // Only the balloon fields are marked valid. The window and ID copied from Create's record
    // still identify the icon.
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    // uTimeout and uVersion share a union, so this replaces the version, in the copy only. 2.5
    // seconds become 2500.
    balloon.uTimeout = static_cast<UINT>(seconds * 1000.0f);
    CopyField(balloon.szInfoTitle, title);
    CopyField(balloon.szInfo, text);
    return balloon;
}
