// The desktop windows of Explorer, which Wine lacks, as a program of their own for the tests
// that run the scene player as the wallpaper: "Progman" ("Program Manager") with its icon view
// "SHELLDLL_DefView", and the layer behind the icons that a wallpaper joins.
//   DesktopShellStandIn.exe            Windows 10: Progman answers 0x052C by moving the icon
//                                      view into a top-level "WorkerW" and making the layer, a
//                                      second "WorkerW", right behind it.
//   DesktopShellStandIn.exe /layered   Windows 11 24H2: the icon view and a "WorkerW" stay
//                                      children of Progman; a wallpaper joins Progman itself.
// The icon view is a small "icon" in the top-left corner, so that a picture of the wallpaper
// shows what lies over it; the layer and Progman show the desktop colour where no wallpaper
// draws. Progman answers QUERY_MESSAGE with the lParam of the 0x052C request of that index
// (wParam; -1 when there is none), or with their count for wParam -1. WM_CLOSE to Progman ends
// the program.
#include <windows.h>

#include <cstring>
#include <vector>

namespace
{
const UINT LAYER_MESSAGE = 0x052C;
const WPARAM LAYER_WPARAM = 0x0D;
const UINT QUERY_MESSAGE = WM_USER + 1;
const COLORREF DESKTOP_COLOR = RGB(0x20, 0x50, 0x70);
const COLORREF ICON_COLOR = RGB(0xF0, 0xF0, 0xF0);
const COLORREF ICON_FRAME_COLOR = RGB(0x10, 0x10, 0x10);
// The icon view: 48 × 48 pixels at (8, 8), with a frame of 4.
const RECT ICON_RECT = {8, 8, 56, 56};
const int ICON_FRAME = 4;

struct Desktop
{
    bool bLayered = false;
    HWND hProgman = nullptr;
    HWND hDefView = nullptr;
    HWND hIconHolder = nullptr;
    HWND hLayer = nullptr;
    std::vector<LPARAM> requests;
};
Desktop g_Desktop;

RECT VirtualScreen()
{
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void Fill(HDC hDC, const RECT& rect, COLORREF color)
{
    const HBRUSH hBrush = CreateSolidBrush(color);
    FillRect(hDC, &rect, hBrush);
    DeleteObject(hBrush);
}

void Paint(HWND hWnd)
{
    PAINTSTRUCT paint;
    const HDC hDC = BeginPaint(hWnd, &paint);
    RECT client;
    GetClientRect(hWnd, &client);
    if (hWnd == g_Desktop.hDefView)
    {
        Fill(hDC, client, ICON_FRAME_COLOR);
        InflateRect(&client, -ICON_FRAME, -ICON_FRAME);
        Fill(hDC, client, ICON_COLOR);
    }
    else
        Fill(hDC, client, DESKTOP_COLOR);
    EndPaint(hWnd, &paint);
}

HWND Make(const char* className, const char* title, DWORD style, const RECT& rect, HWND hParent)
{
    return CreateWindowExA(WS_EX_NOACTIVATE, className, title, style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, hParent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// What Explorer does on Windows 10 when asked first: the icons move into a "WorkerW" of their
// own and the layer appears right behind it.
void SplitIconsFromProgman()
{
    const RECT screen = VirtualScreen();
    g_Desktop.hIconHolder = Make("WorkerW", "", WS_POPUP | WS_VISIBLE, ICON_RECT, nullptr);
    SetParent(g_Desktop.hDefView, g_Desktop.hIconHolder);
    SetWindowPos(g_Desktop.hDefView, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    g_Desktop.hLayer = Make("WorkerW", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, screen, nullptr);
    SetWindowPos(g_Desktop.hIconHolder, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(g_Desktop.hLayer, g_Desktop.hIconHolder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == g_Desktop.hProgman)
    {
        if (uMsg == LAYER_MESSAGE && wParam == LAYER_WPARAM)
        {
            g_Desktop.requests.push_back(lParam);
            if (!g_Desktop.bLayered && !g_Desktop.hLayer)
                SplitIconsFromProgman();
            return 0;
        }
        if (uMsg == QUERY_MESSAGE)
        {
            const size_t index = static_cast<size_t>(wParam);
            if (wParam == static_cast<WPARAM>(-1))
                return static_cast<LRESULT>(g_Desktop.requests.size());
            return index < g_Desktop.requests.size() ? g_Desktop.requests[index] : -1;
        }
        if (uMsg == WM_CLOSE)
        {
            PostQuitMessage(0);
            return 0;
        }
    }
    if (uMsg == WM_PAINT)
    {
        Paint(hWnd);
        return 0;
    }
    if (uMsg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    g_Desktop.bLayered = std::strstr(commandLine, "/layered") != nullptr;
    for (const char* name : {"Progman", "WorkerW", "SHELLDLL_DefView"})
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }
    const RECT screen = VirtualScreen();
    const RECT whole = {0, 0, screen.right - screen.left, screen.bottom - screen.top};
    g_Desktop.hProgman = Make("Progman", "Program Manager", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, screen, nullptr);
    if (g_Desktop.bLayered)
    {
        // The 24H2 tree: the layer is a child of Progman below the icon view.
        g_Desktop.hLayer = Make("WorkerW", "", WS_CHILD | WS_VISIBLE, whole, g_Desktop.hProgman);
        g_Desktop.hDefView = Make("SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE, ICON_RECT, g_Desktop.hProgman);
        SetWindowPos(g_Desktop.hDefView, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    else
        g_Desktop.hDefView = Make("SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE, ICON_RECT, g_Desktop.hProgman);
    // The desktop lies under every other window.
    SetWindowPos(g_Desktop.hProgman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    for (HWND hWindow : {g_Desktop.hLayer, g_Desktop.hIconHolder, g_Desktop.hProgman})
        if (hWindow && IsWindow(hWindow))
            DestroyWindow(hWindow);
    return 0;
}
