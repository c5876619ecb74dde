// The still picture that the control panel's preview shows: a child window over the whole
// client area of the window Windows gives, painting the program's JPEG resource stretched.
#pragma once

#include "WindowImpl.h"

#include <ocidl.h>
#include <olectl.h>

// The resource the picture comes from: type "JPEGFILE", number 150.
extern const char* const PREVIEW_PICTURE_TYPE;
constexpr unsigned PREVIEW_PICTURE_ID = 150;

class CPreviewWnd
    : public CWindowImpl<CPreviewWnd, CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>>
{
public:
    CPreviewWnd() = default;
    // Releases the picture.
    ~CPreviewWnd() override;

    // WM_PAINT draws the picture over the client rectangle, WM_DESTROY ends the thread's
    // message loop; map 0 only.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // Loads the picture resource of the module through an OLE stream; false, and no
    // picture, when any step fails.
    bool LoadPicture(HMODULE hModule);

    // Null when loading failed; the size in HIMETRIC units as the picture reports it.
    IPicture* m_pPicture = nullptr;
    OLE_XSIZE_HIMETRIC m_nWidth = 0;
    OLE_YSIZE_HIMETRIC m_nHeight = 0;

private:
    void OnPaint(HWND hWnd);
};

// The preview mode inside the given window: returns when the preview's message loop has
// ended, at once when the window cannot be made (a parent that is no window, 0 included).
// COM and the application module are the caller's.
void ShowPreview(HWND hParent);
