// Window objects: the link from handle to object, the message map before the default
// procedure, the class a window type registers, and the end of the link after the last message.
#include "WindowImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what reaches its map and handles WM_USER (answering 42) and WM_SETTEXT (refused).
class CRecordingWnd : public CWindowImpl<CRecordingWnd, CWinTraits<WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW>>
{
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override
    {
        m_Messages.push_back(uMsg);
        m_bLinkedAtMessage = m_bLinkedAtMessage && m_hWnd == hWnd;
        if (uMsg == WM_USER)
        {
            lResult = 42;
            return TRUE;
        }
        if (uMsg == WM_SETTEXT)
        {
            lResult = FALSE;
            return TRUE;
        }
        return FALSE;
    }
    void OnFinalMessage(HWND hWnd) override
    {
        m_hFinal = hWnd;
        m_bLinkedAtFinal = m_hWnd != nullptr;
    }

    bool Saw(UINT uMsg) const
    {
        for (UINT m : m_Messages)
            if (m == uMsg)
                return true;
        return false;
    }

    std::vector<UINT> m_Messages;
    bool m_bLinkedAtMessage = true;
    HWND m_hFinal = nullptr;
    bool m_bLinkedAtFinal = true;
};

class COtherWnd : public CWindowImpl<COtherWnd>
{
public:
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return FALSE; }
};

std::string ClassOf(HWND hWnd)
{
    char name[256] = {};
    GetClassNameA(hWnd, name, sizeof(name));
    return name;
}

TEST(WindowImpl, EveryMessageFromTheFirstReachesTheLinkedObject)
{
    CRecordingWnd window;
    const RECT rect = {10, 20, 210, 120};
    const HWND hWnd = window.Create(nullptr, rect, "Recording");
    ASSERT_TRUE(hWnd);
    EXPECT_EQ(hWnd, window.m_hWnd);
    EXPECT_EQ(&window, CWindowImplRoot::FromHandle(hWnd));
    // The messages of creation come before CreateWindowEx returns: they are linked too.
    ASSERT_FALSE(window.m_Messages.empty());
    EXPECT_TRUE(window.Saw(WM_NCCREATE));
    EXPECT_TRUE(window.Saw(WM_CREATE));
    EXPECT_TRUE(window.m_bLinkedAtMessage);

    // Handled messages give the map's result; the others get the default procedure's.
    EXPECT_EQ(42, SendMessageA(hWnd, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowTextA(hWnd, "refused"));
    EXPECT_EQ(0, SendMessageA(hWnd, WM_USER + 1, 0, 0));
    char title[64] = {};
    GetWindowTextA(hWnd, title, sizeof(title));
    EXPECT_STREQ("Recording", title);

    // The traits give the style when Create is given none.
    EXPECT_EQ(static_cast<LONG>(WS_OVERLAPPEDWINDOW), GetWindowLongA(hWnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    ASSERT_TRUE(DestroyWindow(hWnd));
    EXPECT_EQ(hWnd, window.m_hFinal);
    // By the final message the object holds no handle any more.
    EXPECT_FALSE(window.m_bLinkedAtFinal);
    EXPECT_EQ(nullptr, window.m_hWnd);
    EXPECT_EQ(WM_NCDESTROY, window.m_Messages.back());
}

TEST(WindowImpl, EachWindowTypeHasItsOwnClass)
{
    CRecordingWnd first, second;
    COtherWnd other;
    const RECT rect = {0, 0, 50, 50};
    ASSERT_TRUE(first.Create(nullptr, rect, "first"));
    ASSERT_TRUE(second.Create(nullptr, rect, "second"));
    const RECT childRect = {1, 2, 31, 22};
    ASSERT_TRUE(other.Create(first, childRect));

    EXPECT_EQ(ClassOf(first), ClassOf(second));
    EXPECT_NE(ClassOf(first), ClassOf(other));
    EXPECT_EQ(0u, ClassOf(first).find("Veskarond:"));
    EXPECT_EQ(&second, CWindowImplRoot::FromHandle(second));
    EXPECT_EQ(&other, CWindowImplRoot::FromHandle(other));

    // The class: redraw on resize, double clicks, the arrow cursor, the window colour.
    EXPECT_EQ(static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), GetClassLongA(other, GCL_STYLE));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_ARROW)), GetClassLongPtrA(other, GCLP_HCURSOR));
    EXPECT_EQ(COLOR_WINDOW + 1, GetClassLongPtrA(other, GCLP_HBRBACKGROUND));
    // The control traits: a visible child that clips its siblings and children.
    const LONG style = GetWindowLongA(other, GWL_STYLE);
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS), style);
    RECT placed = {};
    GetWindowRect(other, &placed);
    MapWindowPoints(nullptr, first, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(1, placed.left);
    EXPECT_EQ(22, placed.bottom);

    // A parent's destruction takes the child's link with it.
    DestroyWindow(first);
    EXPECT_EQ(nullptr, other.m_hWnd);
    DestroyWindow(second);
}

TEST(WindowImpl, AFailedCreationLeavesTheNextWindowUnclaimed)
{
    // A child without a parent cannot be made; the object stays without a window.
    CRecordingWnd orphan;
    const RECT rect = {0, 0, 20, 20};
    EXPECT_EQ(nullptr, orphan.Create(nullptr, rect, "", WS_CHILD | WS_VISIBLE));
    EXPECT_EQ(nullptr, orphan.m_hWnd);

    // A window of a class of another kind made right after is not taken for it.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CWindowImplBase::WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "WindowImplTestPlain";
    RegisterClassA(&wc);
    const HWND hPlain = CreateWindowExA(0, "WindowImplTestPlain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(hPlain);
    EXPECT_EQ(nullptr, CWindowImplRoot::FromHandle(hPlain));
    EXPECT_EQ(nullptr, orphan.m_hWnd);
    DestroyWindow(hPlain);

    // The object can still make its window afterwards, once.
    ASSERT_TRUE(orphan.Create(nullptr, rect, "late", WS_POPUP));
    EXPECT_EQ(nullptr, orphan.Create(nullptr, rect, "twice", WS_POPUP));
    DestroyWindow(orphan);
}
}
