// Pictures of windows for test programs without a Direct3D device: the client area read
// back through GDI, PNG files read and written through the system's imaging codecs, and
// the comparison with a golden PNG of the tests' data folder. Link ole32, gdi32 and uuid;
// COM must be initialised on the calling thread.
#pragma once

#include "TestPicture.h"

#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// Holds a window's or a PNG's pixels in one common layout, so that both can be compared value by
// value. A capture copies the screen into a top-down 32-bit bitmap and from there into the
// picture; loading converts a PNG to the same layout, and saving writes it out again. The golden
// comparison ties these together: it may first rewrite the golden file, then loads it and counts
// the pixels that differ. Failures come back as false or as an early result, with the acquired GDI
// and imaging objects released on the way out.
struct CWindowPicture
{
    UINT nWidth = 0;
    UINT nHeight = 0;
    // Top-down rows of 0x00RRGGBB.
    std::vector<DWORD> pixels;

    // The caller keeps x and y within the size. In a picture 100 wide, (5, 2) is element 205. The
    // top byte is masked off because it carries no colour.
    DWORD Pixel(UINT x, UINT y) const { return pixels[y * nWidth + x] & 0xFFFFFF; }
};

// The client area of a window as the screen shows it (children and other processes'
// windows on top of it included).
inline bool CaptureWindowClient(HWND hWnd, CWindowPicture& picture)
{
    RECT client = {};
    // A client rectangle starts at (0, 0), so right and bottom are its width and height. An empty
    // one fails here, before the picture is changed.
    if (!GetClientRect(hWnd, &client) || client.right <= 0 || client.bottom <= 0)
        return false;
    // The copy reads from the screen's device context, so the client corner is needed in screen
    // coordinates.
    POINT origin = {0, 0};
    ClientToScreen(hWnd, &origin);
    picture.nWidth = static_cast<UINT>(client.right);
    picture.nHeight = static_cast<UINT>(client.bottom);
    picture.pixels.assign(picture.nWidth * picture.nHeight, 0);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    // A negative height makes the bitmap top-down, matching the row order of the picture; a
    // positive one would give it upside down.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the whole bitmap can be copied as one run of DWORDs.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    const HDC hScreen = GetDC(nullptr);
    const HDC hMemory = CreateCompatibleDC(hScreen);
    const HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    bool bCopied = false;
    if (hMemory && hBitmap && pBits)
    {
        const HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
        bCopied = BitBlt(hMemory, 0, 0, client.right, client.bottom, hScreen, origin.x, origin.y, SRCCOPY) != FALSE;
        // GDI may batch its calls; the flush makes sure the copy has finished before the bits are
        // read directly.
        GdiFlush();
        if (bCopied)
            std::copy_n(static_cast<const DWORD*>(pBits), picture.pixels.size(), picture.pixels.begin());
        // The bitmap has to be out of the device context before it can be deleted.
        SelectObject(hMemory, hOld);
    }
    if (hBitmap)
        DeleteObject(hBitmap);
    if (hMemory)
        DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
    return bCopied;
}

// A window that has not painted yet shows what lies behind it, often one colour: no dialog or
// menu is that.
inline bool IsOneColour(const CWindowPicture& picture)
{
    // Compares each pixel with the first, ignoring the top byte. An empty picture counts as one
    // colour, and its front is then never read.
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [&](DWORD pixel) { return (pixel & 0xFFFFFF) == (picture.pixels.front() & 0xFFFFFF); });
}

// Gives null on failure; otherwise the caller owns the factory and releases it.
inline IWICImagingFactory* CreateImagingFactory()
{
    IWICImagingFactory* pFactory = nullptr;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(&pFactory));
    return pFactory;
}

// The size is set before the pixels are read, so after a false return the picture may be partly
// changed.
inline bool LoadPngPicture(const std::string& path, CWindowPicture& picture)
{
    IWICImagingFactory* pFactory = CreateImagingFactory();
    if (!pFactory)
        return false;
    // Each char is widened by itself, without a code page, so the path has to be plain ASCII.
    std::wstring widePath(path.begin(), path.end());
    IWICBitmapDecoder* pDecoder = nullptr;
    IWICBitmapFrameDecode* pFrame = nullptr;
    IWICFormatConverter* pConverter = nullptr;
    bool bLoaded = false;
    // Each step needs the object made by the one before it. The chain stops at the first failure
    // and leaves the later pointers null, hence the checks before the releases. The converter's
    // byte order of blue, green, red and an unused byte reads as 0x00RRGGBB in a little-endian
    // DWORD, apart from the top byte.
    if (SUCCEEDED(pFactory->CreateDecoderFromFilename(widePath.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, &pDecoder)) &&
        SUCCEEDED(pDecoder->GetFrame(0, &pFrame)) && SUCCEEDED(pFactory->CreateFormatConverter(&pConverter)) &&
        SUCCEEDED(pConverter->Initialize(pFrame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(pConverter->GetSize(&picture.nWidth, &picture.nHeight)))
    {
        picture.pixels.assign(picture.nWidth * picture.nHeight, 0);
        // The stride is four bytes a pixel, so 400 for a picture 100 wide.
        bLoaded = SUCCEEDED(pConverter->CopyPixels(nullptr, picture.nWidth * 4,
                                                   static_cast<UINT>(picture.pixels.size() * 4),
                                                   reinterpret_cast<BYTE*>(picture.pixels.data())));
    }
    if (pConverter)
        pConverter->Release();
    if (pFrame)
        pFrame->Release();
    if (pDecoder)
        pDecoder->Release();
    pFactory->Release();
    return bLoaded;
}

inline bool SavePngPicture(const CWindowPicture& picture, const std::string& path)
{
    IWICImagingFactory* pFactory = CreateImagingFactory();
    if (!pFactory)
        return false;
    std::wstring widePath(path.begin(), path.end());
    IWICStream* pStream = nullptr;
    IWICBitmapEncoder* pEncoder = nullptr;
    IWICBitmapFrameEncode* pFrame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // WritePixels takes a pointer to non-const bytes, so it is given a copy of the caller's
    // pixels.
    std::vector<DWORD> pixels = picture.pixels;
    // SetPixelFormat may replace the format with one the encoder prefers. The comparison after it
    // turns that into a failed save, as the rows would no longer fit the layout. The frame is
    // committed before the encoder, which completes the file.
    bool bSaved = SUCCEEDED(pFactory->CreateStream(&pStream)) &&
                  SUCCEEDED(pStream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE)) &&
                  SUCCEEDED(pFactory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &pEncoder)) &&
                  SUCCEEDED(pEncoder->Initialize(pStream, WICBitmapEncoderNoCache)) &&
                  SUCCEEDED(pEncoder->CreateNewFrame(&pFrame, nullptr)) && SUCCEEDED(pFrame->Initialize(nullptr)) &&
                  SUCCEEDED(pFrame->SetSize(picture.nWidth, picture.nHeight)) &&
                  SUCCEEDED(pFrame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat32bppBGR &&
                  SUCCEEDED(pFrame->WritePixels(picture.nHeight, picture.nWidth * 4,
                                                static_cast<UINT>(pixels.size() * 4),
                                                reinterpret_cast<BYTE*>(pixels.data()))) &&
                  SUCCEEDED(pFrame->Commit()) && SUCCEEDED(pEncoder->Commit());
    if (pFrame)
        pFrame->Release();
    if (pEncoder)
        pEncoder->Release();
    if (pStream)
        pStream->Release();
    pFactory->Release();
    return bSaved;
}

// Pixels whose red, green or blue differ from the golden PNG's by more than the tolerance.
inline ImageDifference CompareWithGoldenPng(const CWindowPicture& picture, const std::string& goldenPath,
                                            int tolerance)
{
    // When goldens are being updated, the new file is still loaded and compared below like any
    // other.
    if (UpdatingGoldens())
    {
        EXPECT_TRUE(SavePngPicture(picture, goldenPath)) << "cannot write " << goldenPath;
    }
    ImageDifference result;
    CWindowPicture golden;
    // An unreadable golden returns before bGoldenRead is set, which tells it apart from a picture
    // that differs.
    if (!LoadPngPicture(goldenPath, golden))
        return result;
    result.bGoldenRead = true;
    result.bSameSize = golden.nWidth == picture.nWidth && golden.nHeight == picture.nHeight;
    // With different sizes no pixels are compared; equal sizes also let one index serve both
    // arrays.
    if (!result.bSameSize)
        return result;
    for (size_t i = 0; i < picture.pixels.size(); ++i)
    {
        // A pixel is judged by its worst channel, not by a sum. For 0x102030 against 0x10252E the
        // channels differ by 0, 5 and 2, so largest is 5: it counts at tolerance 4 but not at 5.
        int largest = 0;
        for (int shift = 0; shift < 24; shift += 8)
        {
            const int a = static_cast<int>((picture.pixels[i] >> shift) & 0xFF);
            const int b = static_cast<int>((golden.pixels[i] >> shift) & 0xFF);
            largest = std::max(largest, std::abs(a - b));
        }
        // Kept for pixels within the tolerance too, so the result shows how close a passing
        // picture came.
        result.nLargestDifference = std::max(result.nLargestDifference, largest);
        if (largest > tolerance)
            ++result.nDifferingPixels;
    }
    return result;
}
