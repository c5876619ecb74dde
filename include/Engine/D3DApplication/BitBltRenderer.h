// A desktop output through GDI: the frame is laid under a capture of the desktop's icon view
// (its key-coloured background left out) and copied into the icon view's window. Offered
// beside the overlay renderer; the wallpaper never makes one.
#pragma once

#include <Engine/D3DApplication/DesktopRenderer.h>

class BitBltRenderer : public DesktopRenderer
{
public:
    BitBltRenderer() = default;
    BitBltRenderer(const BitBltRenderer&) = delete;
    BitBltRenderer& operator=(const BitBltRenderer&) = delete;
    ~BitBltRenderer() override;

    HRESULT Render(const DWORD* pixels) override;
    // Finds the icon view ("SysListView32" in "SHELLDLL_DefView" in the "ProgMan" window) and
    // makes the drawing surfaces; E_FAIL when the icon view is smaller than the frame or a
    // GDI call fails.
    HRESULT Init(UINT width, UINT height);
    // Deletes the DCs, bitmaps and the DIB section.
    void Release();

    UINT m_nWidth = 0;
    UINT m_nHeight = 0;
    HWND m_hIconView = nullptr;
    // The captured icon view, and the frame with the icons laid over it (icon-view size).
    HDC m_hCaptureDC = nullptr;
    HBITMAP m_hCaptureBitmap = nullptr;
    HDC m_hComposeDC = nullptr;
    HBITMAP m_hComposeBitmap = nullptr;
    // The frame as a 24-bit DIB section of the frame size.
    HDC m_hFrameDC = nullptr;
    HBITMAP m_hFrameBitmap = nullptr;
    void* m_pFrameBits = nullptr;

private:
    HGDIOBJ m_hOldCapture = nullptr;
    HGDIOBJ m_hOldCompose = nullptr;
    HGDIOBJ m_hOldFrame = nullptr;
};
