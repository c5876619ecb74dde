// Screenshots: the numbered names that fill gaps first, the picture at the display
// mode's size from a window smaller than the screen, the failures raised as
// exceptions, and the BMP writer.
#include <Engine/D3DApplication/Screenshot.h>

#include "TestFiles.h"

#include <d3dx9tex.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Gives each test an empty folder under the current directory and returns its path with the
// closing backslash, so callers append a bare file name. CreateDirectoryA fails when the folder is
// left from an earlier run; that result is ignored, and the loop below then clears the old files.
std::string WorkFolder(const char* name)
{
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::string folder = std::string(current) + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    const HANDLE hFind = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            // The search also returns "." and "..", which carry the directory attribute and are
            // skipped. Real subfolders stay too, so only plain files are cleared.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(hFind, &found));
        FindClose(hFind);
    }
    return folder + "\\";
}

void Touch(const std::string& path)
{
    // The temporary stream is destroyed at the end of the statement, which closes the file, so it
    // is on disk before the next call looks for it.
    std::ofstream(path.c_str()) << "x";
}

std::string Numbered(const std::string& folder, int number)
{
    // %02i pads to at least two digits but never cuts: 7 gives "07" and 100 gives "100".
    char name[64];
    std::snprintf(name, sizeof(name), "Veskarond Screenshot %02i.jpg", number);
    return folder + name;
}

// A visible window of 320 x 200 at (100, 50) with a device that shows one colour.
class CSmallWindow
{
public:
    // D3DCOLOR_XRGB sets the top byte to 0xFF, so comparisons with a picture must use the lower 24
    // bits only.
    static const D3DCOLOR COLOUR = D3DCOLOR_XRGB(40, 160, 220);

    CSmallWindow()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = "ScreenshotTest";
        // A second CSmallWindow in the same process finds the class already registered. The
        // failure is ignored because the first registration still serves.
        RegisterClassA(&windowClass);
        // A popup has no frame, so its client area is exactly 320 x 200 at (100, 50), and topmost
        // keeps ordinary windows from covering it in the shot.
        m_hWnd = CreateWindowExA(WS_EX_TOPMOST, "ScreenshotTest", "", WS_POPUP | WS_VISIBLE, 100, 50, 320, 200,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = {};
        params.Windowed = TRUE;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.BackBufferWidth = 320;
        params.BackBufferHeight = 200;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = m_hWnd;
        // On failure m_pDevice stays null, so each test asserts it before use.
        m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, m_hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &m_pDevice);
        if (m_pDevice)
        {
            // With D3DSWAPEFFECT_DISCARD the back buffer's content is undefined after Present, so
            // every pass clears it again.
            for (int i = 0; i < 3; ++i)
            {
                m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, COLOUR, 1.0f, 0);
                m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    // The device goes first, then the Direct3D object, and last the window the device presents to.
    ~CSmallWindow()
    {
        if (m_pDevice)
            m_pDevice->Release();
        m_pD3D->Release();
        DestroyWindow(m_hWnd);
    }

    // The colour of a picture file at (x, y), read through the device.
    DWORD ReadPicture(const std::string& path, UINT x, UINT y, D3DXIMAGE_INFO& info)
    {
        // Returned when any step fails. A colour that was read is masked to 24 bits, so it can
        // never equal this value.
        DWORD colour = 0xDEADBEEF;
        IDirect3DSurface9* pSurface = nullptr;
        // The order matters: the image info supplies the surface size, and loading with
        // D3DX_FILTER_NONE does no scaling, so the surface must match the file.
        if (SUCCEEDED(D3DXGetImageInfoFromFileA(path.c_str(), &info)) &&
            SUCCEEDED(m_pDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8,
                                                             D3DPOOL_SCRATCH, &pSurface, nullptr)) &&
            SUCCEEDED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE,
                                               0, nullptr)))
        {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            {
                // Pitch counts bytes and may exceed the width times 4, so rows are stepped by
                // Pitch / 4 DWORDs. The unused X byte is masked off.
                colour = static_cast<const DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
                pSurface->UnlockRect();
            }
        }
        if (pSurface)
            pSurface->Release();
        return colour;
    }

    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
};

// Turns the outcome of a call into text that one EXPECT_EQ can check, both kind and message. The
// catch for Error must stand first, since std::exception would take it as well. An
// invalid_argument under ErrorOf<std::runtime_error> gives "wrong kind: ..." and fails the
// comparison.
template <typename Error>
std::string ErrorOf(const std::function<void()>& shot)
{
    try
    {
        shot();
    }
    catch (const Error& error)
    {
        return error.what();
    }
    catch (const std::exception& error)
    {
        return std::string("wrong kind: ") + error.what();
    }
    return "no error";
}
}

TEST(Screenshot, NumberedNamesFillGapsFirst)
{
    const std::string folder = WorkFolder("names");
    // The lowest free number is expected, not the highest plus one: with 1, 2, 3 and 5 present the
    // answer is 4.
    const struct
    {
        std::vector<int> present;
        int expected;
    } cases[] = {
        {{}, 1}, {{1, 2}, 3}, {{1, 3}, 2}, {{2}, 1}, {{1, 2, 3, 5}, 4},
    };
    for (const auto& c : cases)
    {
        // Empties the folder again, so files from the previous case do not count as taken.
        WorkFolder("names");
        for (const int number : c.present)
            Touch(Numbered(folder, number));
        EXPECT_EQ(Numbered(folder, c.expected), GetScreenshotFileNameInFolder(folder, "Veskarond"));
    }
}

TEST(Screenshot, NamesGoPastNinetyNineAndStopAtNineHundredNinetyNine)
{
    const std::string folder = WorkFolder("many");
    for (int number = 1; number <= 99; ++number)
        Touch(Numbered(folder, number));
    EXPECT_EQ(folder + "Veskarond Screenshot 100.jpg", GetScreenshotFileNameInFolder(folder, "Veskarond"));
    for (int number = 100; number <= 999; ++number)
        Touch(Numbered(folder, number));
    // All taken: the last one is written over.
    EXPECT_EQ(folder + "Veskarond Screenshot 999.jpg", GetScreenshotFileNameInFolder(folder, "Veskarond"));
}

TEST(Screenshot, DefaultFolderIsMyPictures)
{
    char pictures[MAX_PATH] = {};
    const std::string expectedFolder =
        SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, FALSE) ? std::string(pictures) + "\\" : "C:\\";
    const std::string name = GetScreenshotFileName("Veskarond Test Title");
    // A find result of 0 means the name starts with this text. The number is left open because it
    // depends on what the real pictures folder holds.
    EXPECT_EQ(0u, name.find(expectedFolder + "Veskarond Test Title Screenshot ")) << name;
    EXPECT_EQ(".jpg", name.substr(name.size() - 4));
}

TEST(Screenshot, NullDeviceFailsAtOnce)
{
    EXPECT_EQ("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.",
              ErrorOf<std::invalid_argument>([] { TakeScreenshot(0, false, nullptr, "Veskarond", "never.jpg"); }));
    // The exception must come before any file is created.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("never.jpg"));
}

TEST(Screenshot, ShotOfASmallWindowHasTheDisplayModeSize)
{
    CSmallWindow window;
    ASSERT_NE(nullptr, window.m_pDevice);
    const std::string path = WorkFolder("shot") + "Shot01.jpg";
    EXPECT_EQ(S_OK, TakeScreenshot(0, false, window.m_pDevice, "Veskarond", path.c_str()));

    D3DXIMAGE_INFO info = {};
    // (260, 150) is a screen position. The window covers x 100 to 419 and y 50 to 249, so this is
    // its centre, at (160, 100) inside it. The tolerance of 4 per channel below allows for JPEG
    // loss.
    const DWORD inside = window.ReadPicture(path, 260, 150, info);
    D3DDISPLAYMODE mode;
    window.m_pD3D->GetAdapterDisplayMode(0, &mode);
    EXPECT_EQ(D3DXIFF_JPG, info.ImageFileFormat);
    EXPECT_EQ(mode.Width, info.Width);
    EXPECT_EQ(mode.Height, info.Height);
    // The window's picture is where the window is on the screen.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((CSmallWindow::COLOUR >> shift) & 0xFF), static_cast<int>((inside >> shift) & 0xFF),
                    4)
            << std::hex << inside;
}

TEST(Screenshot, FailuresRaiseTheirMessages)
{
    CSmallWindow window;
    ASSERT_NE(nullptr, window.m_pDevice);

    // An adapter that does not exist has no display mode: the 0 x 0 surface fails.
    EXPECT_EQ("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.",
              ErrorOf<std::runtime_error>(
                  [&] { TakeScreenshot(7, false, window.m_pDevice, "Veskarond", "adapter7.jpg"); }));

    // WorkFolder creates only "shot", so the folder inside it does not exist and the file cannot
    // be opened.
    const std::string badPath = WorkFolder("shot") + "missing folder\\Shot.jpg";
    EXPECT_EQ("Function \"Screenshot\": The file \"" + badPath + "\" could not be created.",
              ErrorOf<std::runtime_error>(
                  [&] { TakeScreenshot(0, false, window.m_pDevice, "Veskarond", badPath.c_str()); }));
}

TEST(Screenshot, BitmapFileIsBottomUpWithPaddedRows)
{
    const int width = 3, height = 2;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so pixels[0] is the top left pixel. The file
    // must still come out bottom-up with a positive height.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC hScreen = GetDC(nullptr);
    void* pBits = nullptr;
    const HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    ASSERT_NE(nullptr, hBitmap);
    // Top row red, green, blue; bottom row white, black, grey.
    const DWORD pixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    std::memcpy(pBits, pixels, sizeof(pixels));

    const std::string path = WorkFolder("bitmap") + "picture.bmp";
    EXPECT_TRUE(SaveBitmapToFile(hScreen, path.c_str(), hBitmap, width, height));
    DeleteObject(hBitmap);
    ReleaseDC(nullptr, hScreen);

    const std::string file = ReadTestFile(path);
    const DWORD stride = 12; // 3 x 3 bytes padded to a multiple of 4
    // 54 is the 14-byte file header plus the 40-byte info header, so the file has 54 + 12 * 2 = 78
    // bytes.
    ASSERT_EQ(54 + stride * height, file.size());
    EXPECT_EQ("BM", file.substr(0, 2));
    DWORD fileSize, pixelOffset;
    // Offsets 2 and 10 are not multiples of 4, so the fields are copied out instead of read
    // through a DWORD pointer.
    std::memcpy(&fileSize, &file[2], 4);
    std::memcpy(&pixelOffset, &file[10], 4);
    EXPECT_EQ(file.size(), fileSize);
    EXPECT_EQ(54u, pixelOffset);
    BITMAPINFOHEADER header;
    std::memcpy(&header, &file[14], sizeof(header));
    EXPECT_EQ(40u, header.biSize);
    EXPECT_EQ(width, header.biWidth);
    EXPECT_EQ(height, header.biHeight);
    EXPECT_EQ(24, header.biBitCount);
    EXPECT_EQ(stride * height, header.biSizeImage);
    // Rows bottom-up, pixels blue, green, red.
    const std::string expected("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80\0\0\0"
                               "\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\0\0\0",
                               24);
    // The expected string is built with an explicit length of 24 because it holds zero bytes,
    // which would otherwise end it early.
    EXPECT_EQ(expected, file.substr(54));
}

TEST(Screenshot, BitmapThatCannotBeReadWritesNoFile)
{
    const std::string path = WorkFolder("nobitmap") + "picture.bmp";
    const HDC hScreen = GetDC(nullptr);
    EXPECT_FALSE(SaveBitmapToFile(hScreen, path.c_str(), nullptr, 4, 4));
    ReleaseDC(nullptr, hScreen);
    // WorkFolder removed any older picture, so a missing file proves that the failed call left
    // none behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}
