// The Windows desktop's window hierarchy, which Wine lacks, as fixture windows of the test:
// "Progman" ("Program Manager"), a top-level "WorkerW" holding the icon view
// "SHELLDLL_DefView", and, when Progman is asked with 0x052C, a second "WorkerW" right behind
// the holder (the layer a wallpaper joins). Made and destroyed by the test's thread.
#pragma once

#include <windows.h>

#include <vector>

class CTestDesktopWindows
{
public:
    enum Layout
    {
        ICONS_IN_WORKERW,        // the layer appears on 0x052C
        PROGMAN_DOES_NOT_ANSWER, // the icons are in a WorkerW, but no layer ever appears
        ICONS_UNDER_PROGMAN,     // no WorkerW holds the icon view
    };

    explicit CTestDesktopWindows(Layout layout) : m_Layout(layout)
    {
        for (const char* name : {"Progman", "WorkerW", "SHELLDLL_DefView"})
        {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = WindowProc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = name;
            RegisterClassA(&windowClass);
        }
        s_pCurrent = this;
        m_hProgman = Make("Progman", "Program Manager", nullptr);
        if (layout == ICONS_UNDER_PROGMAN)
            m_hDefView = Make("SHELLDLL_DefView", "", m_hProgman);
        else
        {
            m_hIconHolder = Make("WorkerW", "", nullptr);
            m_hDefView = Make("SHELLDLL_DefView", "", m_hIconHolder);
        }
        // On top of the other top-level windows, so that searches meet the fixture first.
        SetWindowPos(m_hProgman, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (m_hIconHolder)
            SetWindowPos(m_hIconHolder, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    ~CTestDesktopWindows()
    {
        for (HWND* pWindow : {&m_hLayer, &m_hDefView, &m_hIconHolder, &m_hProgman})
        {
            if (*pWindow && IsWindow(*pWindow))
                DestroyWindow(*pWindow);
            *pWindow = nullptr;
        }
        if (s_pCurrent == this)
            s_pCurrent = nullptr;
    }

    CTestDesktopWindows(const CTestDesktopWindows&) = delete;
    CTestDesktopWindows& operator=(const CTestDesktopWindows&) = delete;

    Layout m_Layout;
    HWND m_hProgman = nullptr;
    HWND m_hIconHolder = nullptr;
    HWND m_hDefView = nullptr;
    HWND m_hLayer = nullptr;
    // The lParam of every 0x052C request with wParam 0x0D that Progman received.
    std::vector<LPARAM> m_LayerRequests;
    // Made visible (1 × 1 pixel, off screen), so that hiding it shows.
    bool m_bVisibleLayer = false;

private:
    HWND Make(const char* className, const char* title, HWND hParent)
    {
        return CreateWindowExA(0, className, title, hParent ? WS_CHILD : WS_POPUP, 0, 0, 1280, 1024, hParent,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CTestDesktopWindows* pDesktop = s_pCurrent;
        if (pDesktop && hWnd == pDesktop->m_hProgman && uMsg == 0x052C && wParam == 0x0D)
        {
            pDesktop->m_LayerRequests.push_back(lParam);
            if (pDesktop->m_Layout == ICONS_IN_WORKERW && !pDesktop->m_hLayer)
            {
                const DWORD style = WS_POPUP | (pDesktop->m_bVisibleLayer ? WS_VISIBLE : 0);
                pDesktop->m_hLayer = CreateWindowExA(WS_EX_NOACTIVATE, "WorkerW", "", style, -10, -10, 1, 1, nullptr,
                                                     nullptr, GetModuleHandleA(nullptr), nullptr);
                SetWindowPos(pDesktop->m_hLayer, pDesktop->m_hIconHolder, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            }
            return 0;
        }
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }

    static inline CTestDesktopWindows* s_pCurrent = nullptr;
};
