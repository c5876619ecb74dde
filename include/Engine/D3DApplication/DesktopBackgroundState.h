// The desktop behind the wallpaper's desktop output: it owns the renderers, saves the user's
// picture, picture style and background colour, switches the desktop to the key-coloured
// "Background.bmp" and the key colour, and puts back what still shows them. The saved desktop
// is also kept under HKEY_CURRENT_USER until it has been put back, so that a run that was
// killed leaves it for the next start to restore.
#pragma once

#include <windows.h>

#include <string>

class DesktopRenderer;
class OverlayRenderer;
class BitBltRenderer;

class DesktopBackgroundState
{
public:
    // Where the saved desktop waits under HKEY_CURRENT_USER until it has been put back.
    static const char* const SAVED_DESKTOP_KEY;

    DesktopBackgroundState();
    DesktopBackgroundState(const DesktopBackgroundState&) = delete;
    DesktopBackgroundState& operator=(const DesktopBackgroundState&) = delete;
    ~DesktopBackgroundState();

    // The background colour, "WallpaperStyle" and the desktop picture as they are now; also
    // kept under SAVED_DESKTOP_KEY. Returns 0.
    HRESULT Save();
    // Puts back what still shows the switch: the style while it is "2", the picture while it is
    // "Background.bmp" (else the current picture again while the style was "2"), the colour
    // while it is the key. E_FAIL when nothing was saved; a failed colour change fails too.
    HRESULT Restore();
    // "WallpaperStyle" "2" (stretched) and "Background.bmp" as the desktop picture. Returns 0.
    HRESULT ApplyBackgroundImage();
    // The active renderer shows the key; the background colour becomes the key when armed.
    HRESULT ShowOverlayWithKey();
    // False only while "WallpaperStyle" reads exactly "2".
    bool IsWallpaperStyleChanged();
    // Releases the overlay renderer's DirectDraw objects and the GDI renderer's objects and
    // forgets both renderers.
    void ReleaseRenderers();

    bool IsEnabled() const { return m_bEnabled; }
    // The active renderer's Render while enabled, else E_FAIL.
    HRESULT RenderFrame(const DWORD* pixels);
    // A new overlay renderer, initialised; it becomes the active one on success and is deleted
    // on failure. The colour switch is armed either way.
    HRESULT CreateOverlayRenderer(UINT width, UINT height);
    bool IsBackgroundPictureChanged();
    bool IsBackgroundColorChanged();

    // A saved desktop that a run left under SAVED_DESKTOP_KEY (killed or crashed before it put
    // the desktop back): what still shows that run's switch is put back and the record is
    // removed. False when there was none.
    static bool RestoreLeftDesktop();

    // The desktop picture now (SPI_GETDESKWALLPAPER).
    static std::string GetDesktopPicture();

    bool m_bEnabled = false;
    DesktopRenderer* m_pActiveRenderer = nullptr;
    OverlayRenderer* m_pOverlayRenderer = nullptr;
    BitBltRenderer* m_pBitBltRenderer = nullptr;
    bool m_bSaved = false;
    COLORREF m_SavedBackgroundColor = 0;
    std::string m_strSavedWallpaper;
    std::string m_strBackgroundPicture;
    std::string m_strSavedWallpaperStyle;
    COLORREF m_KeyColor = 0;
    bool m_bColorSwitchArmed = false;
};
