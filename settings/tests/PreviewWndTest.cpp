// The preview window in this process: the picture resource stretched over parents of two
// shapes, the background alone without a picture, and the end of the loop with the window.
#include "PreviewWnd.h"

#include "AppModule.h"

#include "TestWindowPicture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
void Pump(DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    do
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

// What the preview showed while its loop ran.
CWindowPicture g_LoopPicture;
bool g_bLoopCaptured = false;

void CALLBACK CaptureAndDestroyOnTimer(HWND hWnd, UINT, UINT_PTR, DWORD)
{
    g_bLoopCaptured = CaptureWindowClient(hWnd, g_LoopPicture);
    DestroyWindow(hWnd);
}

class PreviewWnd : public testing::Test
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "PreviewWndTestParent";
        RegisterClassA(&wc);
    }
    void TearDown() override
    {
        if (m_hParent)
            DestroyWindow(m_hParent);
        Pump(50);
        CoUninitialize();
    }

    // A black top-level window with a client area of that size, on top of the others. Shown
    // without activation, so that no window manager is waited for when it goes.
    HWND CreateParent(int width, int height)
    {
        m_hParent = CreateWindowExA(WS_EX_TOPMOST, "PreviewWndTestParent", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        SetWindowPos(m_hParent, HWND_TOPMOST, 900, 700, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        Pump(100);
        return m_hParent;
    }

    HWND m_hParent = nullptr;
};

TEST_F(PreviewWnd, PictureFillsTheWholeClientAreaOfEachShape)
{
    struct ShapeCase
    {
        int width, height;
        const char* golden;
    };
    const ShapeCase shapes[] = {{152, 112, "Preview152x112.png"}, {240, 60, "Preview240x60.png"}};
    for (const ShapeCase& shape : shapes)
    {
        SCOPED_TRACE(shape.golden);
        const HWND hParent = CreateParent(shape.width, shape.height);
        ASSERT_TRUE(hParent);
        CPreviewWnd preview;
        RECT rect = {};
        GetClientRect(hParent, &rect);
        ASSERT_TRUE(preview.Create(hParent, rect, "", WS_CHILD | WS_VISIBLE));
        ASSERT_TRUE(preview.LoadPicture(GetModuleHandleA(nullptr)));
        // The picture's own size, in HIMETRIC: 640 x 480 pixels at 96 dots per inch.
        EXPECT_EQ(16933, preview.m_nWidth);
        EXPECT_EQ(12700, preview.m_nHeight);
        InvalidateRect(preview, nullptr, TRUE);
        Pump(200);

        CWindowPicture picture;
        ASSERT_TRUE(CaptureWindowClient(hParent, picture));
        SavePngPicture(picture, shape.golden);
        // JPEG decoding and the stretch may differ by a few steps between systems.
        const ImageDifference difference = CompareWithGoldenPng(picture, TestDataPath(shape.golden), 24);
        EXPECT_TRUE(difference.bGoldenRead);
        EXPECT_TRUE(difference.bSameSize);
        EXPECT_LE(difference.nDifferingPixels, picture.pixels.size() / 100) << "largest "
                                                                            << difference.nLargestDifference;
        DestroyWindow(hParent);
        m_hParent = nullptr;
    }
}

TEST_F(PreviewWnd, WithoutThePictureOnlyTheBackgroundShows)
{
    const HWND hParent = CreateParent(80, 60);
    ASSERT_TRUE(hParent);
    CPreviewWnd preview;
    const RECT rect = {0, 0, 80, 60};
    ASSERT_TRUE(preview.Create(hParent, rect, "", WS_CHILD | WS_VISIBLE));
    // A module without the resource.
    EXPECT_FALSE(preview.LoadPicture(GetModuleHandleA("kernel32.dll")));
    EXPECT_EQ(nullptr, preview.m_pPicture);
    InvalidateRect(preview, nullptr, TRUE);
    Pump(200);
    CWindowPicture picture;
    ASSERT_TRUE(CaptureWindowClient(hParent, picture));
    const DWORD window = GetSysColor(COLOR_WINDOW);
    const DWORD expected = (GetRValue(window) << 16) | (GetGValue(window) << 8) | GetBValue(window);
    for (UINT y = 0; y < picture.nHeight; y += 7)
        for (UINT x = 0; x < picture.nWidth; x += 7)
            ASSERT_EQ(expected, picture.Pixel(x, y)) << x << "," << y;
}

TEST_F(PreviewWnd, TheLoopShowsThePictureAndEndsWhenTheParentGoes)
{
    // No window: ShowPreview returns at once and leaves no loop behind.
    ShowPreview(nullptr);
    EXPECT_EQ(nullptr, g_AppModule.GetMessageLoop());

    const HWND hParent = CreateParent(152, 112);
    ASSERT_TRUE(hParent);
    // The parent goes while the loop runs, as when the control panel closes; just before,
    // the screen is read.
    SetTimer(hParent, 1, 400, CaptureAndDestroyOnTimer);
    const DWORD start = GetTickCount();
    ShowPreview(hParent);
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_FALSE(IsWindow(hParent));
    m_hParent = nullptr;
    EXPECT_EQ(nullptr, g_AppModule.GetMessageLoop());

    ASSERT_TRUE(g_bLoopCaptured);
    SavePngPicture(g_LoopPicture, "ShowPreview152x112.png");
    const ImageDifference difference = CompareWithGoldenPng(g_LoopPicture, TestDataPath("Preview152x112.png"), 24);
    EXPECT_TRUE(difference.bSameSize);
    EXPECT_LE(difference.nDifferingPixels, g_LoopPicture.pixels.size() / 100) << "largest "
                                                                                << difference.nLargestDifference;
}
}
