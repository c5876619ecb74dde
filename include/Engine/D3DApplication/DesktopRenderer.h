// A desktop output of the animated wallpaper: it takes each finished frame and shows it on
// the desktop where the desktop's background shows the key colour. DesktopBackgroundState
// owns the renderers and switches the background to the key.
#pragma once

#include <windows.h>

// The key colour of the desktop output (red 0x10, green 0x00, blue 0x10).
const COLORREF DESKTOP_KEY_COLOR = 0x100010;

class DesktopRenderer
{
public:
    // Shows one frame: width × height 32-bit pixels (X8R8G8B8, blue in the lowest byte), rows
    // top to bottom, each row width × 4 bytes after the one before.
    virtual HRESULT Render(const DWORD* pixels) = 0;
    // Makes the output visible with this destination key.
    virtual HRESULT Show(COLORREF key) { return S_OK; }
    virtual bool IsReady() { return m_bReady; }
    // The frames handed to Render are already YUV (Y in red, V in green, U in blue).
    virtual void SetShaderConverted(bool bConverted) { m_bShaderConverted = bConverted; }
    virtual ~DesktopRenderer() = default;

    bool m_bReady = false;
    bool m_bShaderConverted = false;
};
