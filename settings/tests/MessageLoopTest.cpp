// The thread message loop: dispatch until WM_QUIT, the filters before dispatch, the idle
// turns between messages.
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const UINT MSG_COUNT = WM_APP + 1;
const UINT MSG_FILTERED = WM_APP + 2;

std::vector<UINT> g_Dispatched;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg >= WM_APP)
        g_Dispatched.push_back(uMsg);
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

class MessageLoop : public testing::Test
{
protected:
    void SetUp() override
    {
        g_Dispatched.clear();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "MessageLoopTestWindow";
        RegisterClassA(&wc);
        // A message-only window: what other programs broadcast to the session's windows (their
        // registered messages) never reaches it.
        m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        ASSERT_TRUE(m_hWnd);
    }
    void TearDown() override
    {
        DestroyWindow(m_hWnd);
        // Nothing of one test may stay in the queue for the next.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }
    HWND m_hWnd = nullptr;
};

// Takes messages of one number; the last filter added is asked first.
class CFilter : public CMessageFilter
{
public:
    CFilter(UINT uTaken, std::vector<std::string>& order, const char* name)
        : m_uTaken(uTaken), m_Order(order), m_Name(name) {}
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message < WM_APP)
            return FALSE;
        m_Order.push_back(m_Name);
        return pMsg->message == m_uTaken;
    }
    UINT m_uTaken;
    std::vector<std::string>& m_Order;
    std::string m_Name;
};

// Posts a counting message on its first turns, then WM_QUIT; asks for more turns while it
// has turns left in a row.
class CIdle : public CIdleHandler
{
public:
    CIdle(HWND hWnd, int nTurnsInARow) : m_hWnd(hWnd), m_nTurnsInARow(nTurnsInARow) {}
    BOOL OnIdle() override
    {
        ++m_nTurns;
        if (++m_nRow < m_nTurnsInARow)
            return TRUE;
        m_nRow = 0;
        ++m_nPeriods;
        if (m_nPeriods < 3)
            PostMessageA(m_hWnd, MSG_COUNT, 0, 0);
        else
            PostQuitMessage(7);
        return FALSE;
    }
    HWND m_hWnd;
    int m_nTurnsInARow;
    int m_nTurns = 0;
    int m_nRow = 0;
    int m_nPeriods = 0;
};

TEST_F(MessageLoop, RunsUntilQuitAndReturnsItsCode)
{
    CMessageLoop loop;
    PostMessageA(m_hWnd, MSG_COUNT, 0, 0);
    PostMessageA(m_hWnd, MSG_COUNT, 0, 0);
    PostQuitMessage(3);
    EXPECT_EQ(3, loop.Run());
    EXPECT_EQ((std::vector<UINT>{MSG_COUNT, MSG_COUNT}), g_Dispatched);
}

TEST_F(MessageLoop, FiltersTakeMessagesBeforeDispatchLastAddedFirst)
{
    CMessageLoop loop;
    std::vector<std::string> order;
    CFilter first(MSG_FILTERED, order, "first"), second(0, order, "second");
    EXPECT_TRUE(loop.AddMessageFilter(&first));
    EXPECT_TRUE(loop.AddMessageFilter(&second));
    EXPECT_FALSE(loop.AddMessageFilter(&second));
    EXPECT_FALSE(loop.AddMessageFilter(nullptr));
    PostMessageA(m_hWnd, MSG_FILTERED, 0, 0);
    PostMessageA(m_hWnd, MSG_COUNT, 0, 0);
    PostQuitMessage(0);
    EXPECT_EQ(0, loop.Run());
    EXPECT_EQ((std::vector<UINT>{MSG_COUNT}), g_Dispatched);
    EXPECT_EQ((std::vector<std::string>{"second", "first", "second", "first"}), order);

    // A removed filter is asked no more.
    EXPECT_TRUE(loop.RemoveMessageFilter(&first));
    EXPECT_FALSE(loop.RemoveMessageFilter(&first));
    g_Dispatched.clear();
    PostMessageA(m_hWnd, MSG_FILTERED, 0, 0);
    PostQuitMessage(0);
    loop.Run();
    EXPECT_EQ((std::vector<UINT>{MSG_FILTERED}), g_Dispatched);
}

TEST_F(MessageLoop, IdleHandlersRunWhenTheQueueIsEmpty)
{
    CMessageLoop loop;
    // One handler takes one turn per idle period, the other three in a row.
    CIdle once(m_hWnd, 1), thrice(m_hWnd, 3);
    EXPECT_TRUE(loop.AddIdleHandler(&once));
    EXPECT_EQ(7, loop.Run());
    EXPECT_EQ(3, once.m_nTurns);
    EXPECT_EQ((std::vector<UINT>{MSG_COUNT, MSG_COUNT}), g_Dispatched);

    EXPECT_TRUE(loop.RemoveIdleHandler(&once));
    EXPECT_TRUE(loop.AddIdleHandler(&thrice));
    EXPECT_FALSE(loop.AddIdleHandler(&thrice));
    g_Dispatched.clear();
    EXPECT_EQ(7, loop.Run());
    EXPECT_EQ(9, thrice.m_nTurns);
    EXPECT_EQ(2u, g_Dispatched.size());
}
}
