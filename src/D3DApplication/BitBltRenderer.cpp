// The GDI desktop renderer: frame into a DIB section, icons captured with PrintWindow and
// laid over it with the key colour left out, the result copied into the icon view.
#include <Engine/D3DApplication/BitBltRenderer.h>

#include <initializer_list>

BitBltRenderer::~BitBltRenderer()
{
    Release();
}

// Finds the icon view and creates three memory DCs with a bitmap each: the captured icons, the
// composed picture and the frame. It can be called again, since it releases the earlier set first.
// After any failure m_bReady stays false and Render refuses to draw.
HRESULT BitBltRenderer::Init(UINT width, UINT height)
{
    Release();
    m_nWidth = width;
    m_nHeight = height;
    m_bReady = false;

    const HWND hProgman = FindWindowA("ProgMan", nullptr);
    // Each step checks the one before, because FindWindowExA with a null parent would search the
    // top-level windows instead.
    const HWND hDefView = hProgman ? FindWindowExA(hProgman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    m_hIconView = hDefView ? FindWindowExA(hDefView, nullptr, "SysListView32", nullptr) : nullptr;
    if (!m_hIconView)
        return E_FAIL;
    RECT client = {};
    // A client rectangle starts at 0,0, so right and bottom are its width and height. A frame
    // larger than the icon view is refused.
    if (!GetClientRect(m_hIconView, &client) || client.right < static_cast<LONG>(width) ||
        client.bottom < static_cast<LONG>(height))
        return E_FAIL;

    const HDC hWindowDC = GetDC(m_hIconView);
    if (!hWindowDC)
        return E_FAIL;
    m_hCaptureDC = CreateCompatibleDC(hWindowDC);
    m_hComposeDC = CreateCompatibleDC(hWindowDC);
    m_hFrameDC = CreateCompatibleDC(hWindowDC);
    // Made compatible with the window's DC, not the new memory DCs: those still hold their
    // one-pixel monochrome default bitmap and would yield monochrome ones.
    m_hCaptureBitmap = CreateCompatibleBitmap(hWindowDC, client.right, client.bottom);
    m_hComposeBitmap = CreateCompatibleBitmap(hWindowDC, client.right, client.bottom);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the rows run from top to bottom.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    m_hFrameBitmap = CreateDIBSection(hWindowDC, &info, DIB_RGB_COLORS, &m_pFrameBits, nullptr, 0);
    ReleaseDC(m_hIconView, hWindowDC);

    if (!m_hCaptureDC || !m_hComposeDC || !m_hFrameDC || !m_hCaptureBitmap || !m_hComposeBitmap || !m_hFrameBitmap)
    {
        Release();
        return E_FAIL;
    }
    // The previous bitmaps are kept because Release has to select them back.
    m_hOldCapture = SelectObject(m_hCaptureDC, m_hCaptureBitmap);
    m_hOldCompose = SelectObject(m_hComposeDC, m_hComposeBitmap);
    m_hOldFrame = SelectObject(m_hFrameDC, m_hFrameBitmap);
    m_bReady = true;
    return S_OK;
}

// Works on a partly built set as well, since each handle is tested, and a second call finds only
// nulls. The old bitmaps go back first, because GDI does not delete a bitmap that is still
// selected into a DC.
void BitBltRenderer::Release()
{
    if (m_hCaptureDC && m_hOldCapture)
        SelectObject(m_hCaptureDC, m_hOldCapture);
    if (m_hComposeDC && m_hOldCompose)
        SelectObject(m_hComposeDC, m_hOldCompose);
    if (m_hFrameDC && m_hOldFrame)
        SelectObject(m_hFrameDC, m_hOldFrame);
    m_hOldCapture = m_hOldCompose = m_hOldFrame = nullptr;
    for (HBITMAP* pBitmap : {&m_hCaptureBitmap, &m_hComposeBitmap, &m_hFrameBitmap})
    {
        if (*pBitmap)
            DeleteObject(*pBitmap);
        *pBitmap = nullptr;
    }
    for (HDC* pDC : {&m_hCaptureDC, &m_hComposeDC, &m_hFrameDC})
    {
        if (*pDC)
            DeleteDC(*pDC);
        *pDC = nullptr;
    }
    // It pointed into the DIB section's memory, which went with the bitmap.
    m_pFrameBits = nullptr;
    m_bReady = false;
}

// Expects m_nWidth * m_nHeight pixels, top row first, without gaps between rows. The window is
// tested on each call, because it belongs to the shell and can disappear between frames.
HRESULT BitBltRenderer::Render(const DWORD* pixels)
{
    if (!m_bReady || !pixels || !IsWindow(m_hIconView))
        return E_FAIL;
    BITMAPINFO source = {};
    source.bmiHeader.biSize = sizeof(source.bmiHeader);
    source.bmiHeader.biWidth = static_cast<LONG>(m_nWidth);
    source.bmiHeader.biHeight = -static_cast<LONG>(m_nHeight);
    source.bmiHeader.biPlanes = 1;
    source.bmiHeader.biBitCount = 32;
    source.bmiHeader.biCompression = BI_RGB;
    if (!SetDIBits(m_hFrameDC, m_hFrameBitmap, 0, m_nHeight, pixels, &source, DIB_RGB_COLORS))
        return E_FAIL;

    RECT client = {};
    GetClientRect(m_hIconView, &client);
    PrintWindow(m_hIconView, m_hCaptureDC, 0);
    // The frame goes in first; captured pixels in DESKTOP_KEY_COLOR are then skipped, so it shows
    // through around the icons.
    BitBlt(m_hComposeDC, 0, 0, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), m_hFrameDC, 0, 0, SRCCOPY);
    TransparentBlt(m_hComposeDC, 0, 0, client.right, client.bottom, m_hCaptureDC, 0, 0, client.right, client.bottom,
                   DESKTOP_KEY_COLOR);

    const HDC hWindowDC = GetDC(m_hIconView);
    if (!hWindowDC)
        return E_FAIL;
    // One copy of the finished picture, so no half-composed state appears on screen.
    BitBlt(hWindowDC, 0, 0, client.right, client.bottom, m_hComposeDC, 0, 0, SRCCOPY);
    ReleaseDC(m_hIconView, hWindowDC);
    return S_OK;
}
