// Front-buffer screenshots and the numbered screenshot names.
#include <Engine/D3DApplication/Screenshot.h>

#include <d3dx9tex.h>
#include <shlobj.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace
{
const int LAST_SCREENSHOT_NUMBER = 999;

// True when every pixel of the A8R8G8B8 surface has no colour (or it cannot be read).
bool IsBlack(IDirect3DSurface9* pSurface, UINT width, UINT height)
{
    D3DLOCKED_RECT locked;
    // A surface that cannot be locked counts as not black, so TakeScreenshot keeps the picture it
    // already has.
    if (FAILED(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    bool bBlack = true;
    for (UINT y = 0; y < height && bBlack; ++y)
    {
        // Rows are found through Pitch, in bytes, because a row may take more room than width * 4.
        const DWORD* pRow = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < width && bBlack; ++x)
            bBlack = (pRow[x] & 0xFFFFFF) == 0;
    }
    pSurface->UnlockRect();
    return bBlack;
}

// Reads what the adapter's monitor shows through GDI into the surface.
bool CopyScreenInto(IDirect3DSurface9* pSurface, IDirect3DDevice9* pDevice, UINT adapter, UINT width,
                    UINT height)
{
    // Stays in use when the monitor query fails: the area then starts at the desktop's origin.
    RECT monitorRect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    IDirect3D9* pD3D = nullptr;
    if (SUCCEEDED(pDevice->GetDirect3D(&pD3D)))
    {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof(monitor);
        // The monitor's corner can lie away from 0, 0: a second monitor to the right of a 1920
        // pixel wide one starts at x = 1920. BitBlt below needs that offset.
        if (GetMonitorInfoA(pD3D->GetAdapterMonitor(adapter), &monitor))
            monitorRect = monitor.rcMonitor;
        pD3D->Release();
    }

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    bool bCopied = false;
    const HDC hScreen = GetDC(nullptr);
    const HDC hMemory = CreateCompatibleDC(hScreen);
    void* pBits = nullptr;
    const HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (hMemory && hBitmap && pBits)
    {
        const HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
        if (BitBlt(hMemory, 0, 0, static_cast<int>(width), static_cast<int>(height), hScreen, monitorRect.left,
                   monitorRect.top, SRCCOPY))
        {
            // GDI may queue the BitBlt; the flush makes sure that the pixels are in pBits before
            // they are read directly.
            GdiFlush();
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(pSurface->LockRect(&locked, nullptr, 0)))
            {
                for (UINT y = 0; y < height; ++y)
                {
                    const DWORD* pSource = static_cast<const DWORD*>(pBits) + y * width;
                    DWORD* pTarget = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
                    // The copy from the screen carries no usable alpha, so each pixel is made
                    // opaque: 0x00102030 becomes 0xFF102030.
                    for (UINT x = 0; x < width; ++x)
                        pTarget[x] = pSource[x] | 0xFF000000;
                }
                pSurface->UnlockRect();
                bCopied = true;
            }
        }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(hMemory, hOld);
    }
    if (hBitmap)
        DeleteObject(hBitmap);
    if (hMemory)
        DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
    return bCopied;
}

// A folder of that name counts as well, since FindFirstFile matches both.
bool FileExists(const std::string& path)
{
    WIN32_FIND_DATAA found;
    const HANDLE hFind = FindFirstFileA(path.c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    FindClose(hFind);
    return true;
}
}

// Copies the front buffer into a surface of the adapter's display size and saves it as JPEG.
// Failures are thrown, not returned, so the only returned value is S_OK, and callers need a catch.
// Once the surface exists, each throw releases it first. A null file name asks
// GetScreenshotFileName for the next free one.
HRESULT TakeScreenshot(UINT adapter, bool bAdapterGroup, IDirect3DDevice9* pDevice, const std::string& title,
                       const char* fileName)
{
    if (!pDevice)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

    const std::string path = fileName ? std::string(fileName) : GetScreenshotFileName(title);

    // A failed query leaves the size at 0 x 0, which the surface request then refuses.
    D3DDISPLAYMODE mode = {};
    IDirect3D9* pD3D = nullptr;
    if (SUCCEEDED(pDevice->GetDirect3D(&pD3D)))
    {
        if (FAILED(pD3D->GetAdapterDisplayMode(adapter, &mode)))
            mode = D3DDISPLAYMODE();
        pD3D->Release();
    }

    IDirect3DSurface9* pSurface = nullptr;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                    &pSurface, nullptr)) ||
        !pSurface)
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");

    // The first argument is a swap chain number. A device for an adapter group has one per
    // adapter, other devices use number 0.
    if (FAILED(pDevice->GetFrontBufferData(bAdapterGroup ? adapter : 0, pSurface)))
    {
        pSurface->Release();
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    }
    // Some drivers (Wine's) answer the front-buffer copy with black while the
    // monitor shows the frame; the picture is then taken from the screen itself.
    if (IsBlack(pSurface, mode.Width, mode.Height))
        CopyScreenInto(pSurface, pDevice, adapter, mode.Width, mode.Height);

    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, pSurface, nullptr, nullptr)))
    {
        pSurface->Release();
        throw std::runtime_error("Function \"Screenshot\": The file \"" + path + "\" could not be created.");
    }
    pSurface->Release();
    return S_OK;
}

std::string GetScreenshotFileName(const std::string& title)
{
    char folder[MAX_PATH] = {};
    std::string prefix = "C:\\";
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        prefix = std::string(folder) + "\\";
    return GetScreenshotFileNameInFolder(prefix, title);
}

// Tries the numbers upwards and takes the first free name, so a gap left by a deleted picture is
// filled again. With 01 and 03 present the result ends in " Screenshot 02.jpg"; from 100 on the
// number has three digits. The folder must end in a backslash, as nothing is put between it and
// the title.
std::string GetScreenshotFileNameInFolder(const std::string& folder, const std::string& title)
{
    std::string candidate;
    for (int number = 1; number <= LAST_SCREENSHOT_NUMBER; ++number)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), " Screenshot %02i.jpg", number);
        candidate = folder + title + suffix;
        if (!FileExists(candidate))
            break;
    }
    // With every number taken the last candidate, 999, is overwritten.
    return candidate;
}

bool SaveBitmapToFile(HDC hDC, const char* path, HBITMAP hBitmap, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 +
    // 3) & ~3 gives 16.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height asks for rows from the bottom up, the usual order in a bitmap file, so the
    // pixels can be written as they come.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = imageSize;

    std::vector<BYTE> pixels(imageSize);
    if (!GetDIBits(hDC, hBitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS))
        return false;

    FILE* pFile = std::fopen(path, "wb");
    if (!pFile)
        return false;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42; // "BM"
    header.bfSize = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + imageSize;
    // The pixels follow the two headers directly: 14 + 40 = 54 bytes from the start.
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    const bool bWritten = std::fwrite(&header, sizeof(header), 1, pFile) == 1 &&
                          std::fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, pFile) == 1 &&
                          std::fwrite(pixels.data(), 1, imageSize, pFile) == imageSize;
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts too, because buffered data may reach the disk only here.
    return std::fclose(pFile) == 0 && bWritten;
}
