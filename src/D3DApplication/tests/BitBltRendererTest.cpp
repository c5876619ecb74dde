// The GDI desktop renderer over fixture windows ("ProgMan" > "SHELLDLL_DefView" >
// "SysListView32", an icon view that paints the key colour with one white icon): the size
// check of its start, and the frame laid under the captured icons.
#include <Engine/D3DApplication/BitBltRenderer.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// FillRect leaves out the right and bottom edges, so the icon covers pixels 10 to 19 in both
// directions and pixel (20, 20) shows the key colour again.
const RECT ICON = {10, 10, 20, 20};

// Draws only when asked to print: wParam of the print messages is the device context to paint
// into, so the picture can be captured without the window being shown. All other messages keep
// their default handling.
LRESULT CALLBACK IconViewProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_PRINT || uMsg == WM_PRINTCLIENT)
    {
        const HDC hDC = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(hWnd, &client);
        const HBRUSH hKey = CreateSolidBrush(DESKTOP_KEY_COLOR);
        FillRect(hDC, &client, hKey);
        // The created brush belongs to this procedure and has to be deleted at each print. The
        // white one below is a stock object and is not deleted.
        DeleteObject(hKey);
        FillRect(hDC, &ICON, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

class BitBltRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const struct
        {
            const char* name;
            WNDPROC procedure;
        } classes[] = {{"Progman", DefWindowProcA}, {"SHELLDLL_DefView", DefWindowProcA},
                       {"SysListView32", IconViewProc}};
        // This runs before each test of the process. Once a class exists, registering it again
        // fails and leaves the first registration in force, which is why the result is not looked
        // at.
        for (const auto& c : classes)
        {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = c.procedure;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = c.name;
            RegisterClassA(&windowClass);
        }
        // A popup without a border has a client area of the full 64 x 48, and the two child
        // windows take the same size. That makes 64 x 48 the exact limit for the sizes tried in
        // the tests.
        m_hProgman = CreateWindowExA(0, "Progman", "Program Manager", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
        // Brings the fixture forward in the window order without activating it, as a search for a
        // top-level window by class goes through that order.
        SetWindowPos(m_hProgman, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        m_hDefView = CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD, 0, 0, 64, 48, m_hProgman, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
        m_hIconView = CreateWindowExA(0, "SysListView32", "", WS_CHILD, 0, 0, 64, 48, m_hDefView, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    }
    // Destroying the top window destroys both child windows with it.
    void TearDown() override { DestroyWindow(m_hProgman); }

    HWND m_hProgman = nullptr;
    HWND m_hDefView = nullptr;
    HWND m_hIconView = nullptr;
};
}

TEST_F(BitBltRendererTest, IconViewMustHoldTheFrame)
{
    BitBltRenderer renderer;
    // One pixel too wide, then one too high: each dimension has to be refused on its own, while
    // the exact size below is accepted.
    EXPECT_EQ(E_FAIL, renderer.Init(65, 48));
    EXPECT_EQ(E_FAIL, renderer.Init(64, 49));
    EXPECT_FALSE(renderer.IsReady());
    ASSERT_EQ(S_OK, renderer.Init(64, 48));
    EXPECT_TRUE(renderer.IsReady());
    EXPECT_EQ(m_hIconView, renderer.m_hIconView);
    EXPECT_NE(nullptr, renderer.m_pFrameBits);
    renderer.Release();
    EXPECT_FALSE(renderer.IsReady());
    EXPECT_EQ(E_FAIL, renderer.Render(std::vector<DWORD>(64 * 48).data()));
}

TEST_F(BitBltRendererTest, FrameShowsWhereTheIconViewShowsTheKey)
{
    BitBltRenderer renderer;
    ASSERT_EQ(S_OK, renderer.Init(64, 48));
    // A red frame with one blue pixel.
    std::vector<DWORD> frame(64 * 48, 0x00FF0000);
    // Row 40, column 50 in rows of 64 pixels is index 2610. Frame pixels hold red in the high byte
    // of the three, whereas RGB() holds it in the lowest, so 0x000000FF is read back as RGB(0, 0,
    // 255). Finding it at y = 40 and not at y = 7 also shows that the first frame row is the top
    // one.
    frame[40 * 64 + 50] = 0x000000FF;
    ASSERT_EQ(S_OK, renderer.Render(frame.data()));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(renderer.m_hComposeDC, 2, 2)) << "the frame under the key";
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(renderer.m_hComposeDC, 50, 40));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(renderer.m_hComposeDC, 15, 15)) << "the icon over the frame";
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(renderer.m_hComposeDC, 20, 20)) << "just past the icon";
}
