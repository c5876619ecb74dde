/*
 * Shows a picture from the module's resources in a child window and runs a message loop until that
 * window is destroyed. ShowPreview creates the window and has LoadPicture turn the resource into
 * an OLE picture, which the window object owns and OnPaint scales to the client area. WM_DESTROY
 * posts the quit message that ends the loop. If loading fails, the window still runs but draws no
 * picture.
 */
#include "PreviewWnd.h"

#include "AppModule.h"
#include "MessageLoop.h"

#include <cstring>

const char* const PREVIEW_PICTURE_TYPE = "JPEGFILE";

CPreviewWnd::~CPreviewWnd()
{
    if (m_pPicture)
        m_pPicture->Release();
}

BOOL CPreviewWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    if (dwMsgMapID != 0)
        return FALSE;
    switch (uMsg)
    {
    case WM_PAINT:
        OnPaint(hWnd);
        lResult = 1;
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        lResult = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

void CPreviewWnd::OnPaint(HWND hWnd)
{
    PAINTSTRUCT paint;
    // Called even without a picture, because BeginPaint validates the update region; otherwise
    // Windows would keep sending WM_PAINT.
    const HDC hDC = BeginPaint(hWnd, &paint);
    RECT client = {};
    ::GetClientRect(hWnd, &client);
    if (m_pPicture)
    {
        // The DC's default stretch mode ANDs the rows and columns it drops, which streaks
        // a shrunk photograph; halftone averages them.
        SetStretchBltMode(hDC, HALFTONE);
        // Setting HALFTONE requires the brush origin to be set afterwards, or the brush pattern
        // can be misaligned.
        SetBrushOrgEx(hDC, 0, 0, nullptr);
        // OLE pictures run bottom-up in HIMETRIC: start at the height and go up by it.
        m_pPicture->Render(hDC, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_nHeight, m_nWidth,
                           -m_nHeight, nullptr);
    }
    EndPaint(hWnd, &paint);
}

bool CPreviewWnd::LoadPicture(HMODULE hModule)
{
    // Each step runs only if the one before gave a result, so the single test below covers a
    // failure of any of them.
    const HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(PREVIEW_PICTURE_ID), PREVIEW_PICTURE_TYPE);
    const HGLOBAL hResource = hInfo ? LoadResource(hModule, hInfo) : nullptr;
    const void* pBytes = hResource ? LockResource(hResource) : nullptr;
    const DWORD size = hInfo ? SizeofResource(hModule, hInfo) : 0;
    if (!pBytes || size == 0)
        return false;

    // The stream needs a movable global block that it can own and free; the locked resource is not
    // one, so its bytes are copied.
    const HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE, size);
    void* pBlock = hBlock ? GlobalLock(hBlock) : nullptr;
    if (!pBlock)
    {
        if (hBlock)
            GlobalFree(hBlock);
        return false;
    }
    std::memcpy(pBlock, pBytes, size);
    GlobalUnlock(hBlock);

    IStream* pStream = nullptr;
    // The stream frees the block when it is released.
    if (FAILED(CreateStreamOnHGlobal(hBlock, TRUE, &pStream)) || !pStream)
    {
        // Without a stream nobody has taken over the block, so it is freed here.
        GlobalFree(hBlock);
        return false;
    }
    IPicture* pPicture = nullptr;
    const HRESULT hr =
        OleLoadPicture(pStream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&pPicture));
    // This also frees hBlock, so no path below may free it again.
    pStream->Release();
    if (FAILED(hr) || !pPicture)
        return false;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    if (FAILED(pPicture->get_Width(&width)) || FAILED(pPicture->get_Height(&height)))
    {
        pPicture->Release();
        return false;
    }
    // The old picture is replaced only after the new one and its size are complete; a failed load
    // leaves all three members as they were.
    if (m_pPicture)
        m_pPicture->Release();
    m_pPicture = pPicture;
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

void ShowPreview(HWND hParent)
{
    CMessageLoop loop;
    g_AppModule.AddMessageLoop(&loop);

    // One preview window per process, kept until the process ends.
    static CPreviewWnd s_Preview;
    RECT rect = {};
    ::GetClientRect(hParent, &rect);
    AdjustWindowRectEx(&rect, WS_CHILD | WS_VISIBLE, FALSE, 0);
    if (s_Preview.Create(hParent, rect, "", WS_CHILD | WS_VISIBLE, 0, 0))
    {
        s_Preview.LoadPicture(g_AppModule.GetModuleInstance());
        s_Preview.ShowWindow(SW_SHOW);
        loop.Run();
    }
    // Reached whether or not the window was made, since the loop object registered above is a
    // local and ends with this function.
    g_AppModule.RemoveMessageLoop();
}
