// Screenshots: what the monitor shows, read from the device's front buffer and
// saved as a JPEG file, under an explicit name or the next free numbered name in
// the user's picture folder. Failures are raised as exceptions.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <string>

// Saves the front buffer (swap chain `adapter` of an adapter-group device, else
// swap chain 0) at the size of the adapter's display mode; the name is fileName,
// or GetScreenshotFileName(title) when fileName is null. Returns 0. Raises
// std::invalid_argument for a null device and std::runtime_error when the
// surface, the front-buffer copy or the file fails.
HRESULT TakeScreenshot(UINT adapter, bool bAdapterGroup, IDirect3DDevice9* pDevice, const std::string& title,
                       const char* fileName = nullptr);

// The first free "<title> Screenshot NN.jpg" (01 up to 999) in My Pictures, or in
// "C:\" when that folder cannot be had; when all are taken, number 999.
std::string GetScreenshotFileName(const std::string& title);
// The same search in the given folder, which ends with a backslash.
std::string GetScreenshotFileNameInFolder(const std::string& folder, const std::string& title);

// Writes the bitmap as a bottom-up 24-bit BMP file; false when its pixels cannot
// be read or the file cannot be written.
bool SaveBitmapToFile(HDC hDC, const char* path, HBITMAP hBitmap, int width, int height);
