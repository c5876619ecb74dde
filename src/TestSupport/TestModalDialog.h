// Test aid: a modal dialog of the test program run on a thread of its own, so that the
// test's thread drives it by control id as a user would (clicks, list choices, a dragged
// track-bar thumb) and reads what it shows. Actions are sent, so they are done when the call
// returns; a click that opens another modal window is posted instead (the sent call would
// only return when that window closes).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Under Wine without a window manager (Xvfb), every window with a caption is handed to the
// window manager, and hiding it waits two seconds for an answer that never comes. Wine
// leaves the windows of a program alone when its "X11 Driver" setting "Managed" is "N":
// this sets it for the program of that file name. A program reads it when it starts, so a
// test fixture sets it for the test programs before they run. Nothing happens outside Wine.
inline void KeepWindowsUnmanaged(const std::string& programFileName)
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        return;
    const std::string keyPath = "Software\\Wine\\AppDefaults\\" + programFileName + "\\X11 Driver";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
}

class CTestModalDialog
{
public:
    CTestModalDialog() = default;
    CTestModalDialog(const CTestModalDialog&) = delete;
    CTestModalDialog& operator=(const CTestModalDialog&) = delete;
    ~CTestModalDialog() { Close(); }

    // Runs show (which shows a modal dialog and returns its result) on a new thread with
    // COM initialised; true once a visible dialog of that thread is there.
    bool Start(std::function<INT_PTR()> show, DWORD milliseconds = 10000)
    {
        m_bEnded = false;
        m_bQuitPosted = false;
        m_Thread = std::thread([this, show] {
            m_dwThreadId = GetCurrentThreadId();
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            m_Result = show();
            // What the dialog left in the thread's queue when it ended.
            MSG msg;
            m_bQuitPosted = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
            m_nQuitCode = m_bQuitPosted ? static_cast<int>(msg.wParam) : -1;
            CoUninitialize();
            m_bEnded = true;
        });
        m_hDialog = WaitForDialog(nullptr, milliseconds);
        return m_hDialog != nullptr;
    }

    HWND Window() const { return m_hDialog; }
    DWORD ThreadId() const { return m_dwThreadId; }
    HWND Item(int id) const { return GetDlgItem(m_hDialog, id); }

    // A visible dialog window of the dialog's thread other than the given one (a nested
    // dialog or a message box), or null after the time.
    HWND WaitForDialog(HWND hExcept, DWORD milliseconds) const
    {
        for (DWORD waited = 0; waited <= milliseconds; waited += 20)
        {
            if (m_dwThreadId)
            {
                Search search = {hExcept, nullptr};
                EnumThreadWindows(m_dwThreadId, FindDialog, reinterpret_cast<LPARAM>(&search));
                if (search.hFound)
                    return search.hFound;
            }
            if (m_bEnded)
                return nullptr;
            Sleep(20);
        }
        return nullptr;
    }

    // Waits for the modal run to end; its result, or -2 when it did not end in time.
    INT_PTR Wait(DWORD milliseconds = 10000)
    {
        for (DWORD waited = 0; !m_bEnded && waited < milliseconds; waited += 10)
            Sleep(10);
        if (!m_bEnded)
            return -2;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Result;
    }
    bool QuitPosted() const { return m_bQuitPosted; }
    int QuitCode() const { return m_nQuitCode; }

    // Ends a run that is still going (a failed test) by closing its windows.
    void Close()
    {
        if (!m_Thread.joinable())
            return;
        for (int attempt = 0; attempt < 20 && !m_bEnded; ++attempt)
        {
            Search search = {nullptr, nullptr};
            EnumThreadWindows(m_dwThreadId, FindDialog, reinterpret_cast<LPARAM>(&search));
            if (search.hFound)
                PostMessageA(search.hFound, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            Sleep(100);
        }
        if (m_bEnded)
            m_Thread.join();
        else
            m_Thread.detach();
    }

    // Waits until the dialog's thread answers (sent messages go before posted ones).
    static void Sync(HWND hWindow)
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(hWindow, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
    }
    void Sync() const { Sync(m_hDialog); }

    // A push button or check box clicked (mouse down and up on the control).
    static void Click(HWND hDialog, int id)
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(GetDlgItem(hDialog, id), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result);
    }
    void Click(int id) const { Click(m_hDialog, id); }
    // Posted: for a click that opens a window and only returns when that closes.
    void ClickWithoutWaiting(int id) const { PostMessageA(Item(id), BM_CLICK, 0, 0); }

    // Chooses the drop-down list's item at a position as the user does: the selection
    // changes, then it is confirmed.
    void Choose(int id, int position) const
    {
        const HWND hList = Item(id);
        SendMessageA(hList, CB_SETCURSEL, position, 0);
        SendMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
        SendMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(hList));
    }
    // Only the change of selection, not confirmed (the user still browses the list).
    void Browse(int id, int position) const
    {
        const HWND hList = Item(id);
        SendMessageA(hList, CB_SETCURSEL, position, 0);
        SendMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
    }

    std::string Text(int id) const { return WindowText(Item(id)); }
    static std::string WindowText(HWND hWindow)
    {
        char text[1024] = {};
        GetWindowTextA(hWindow, text, sizeof(text));
        return text;
    }
    bool Checked(int id) const { return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }

    // The items of a drop-down list: texts, item data and the selected position (-1: none).
    std::vector<std::string> Items(int id) const
    {
        std::vector<std::string> items;
        const LRESULT count = SendMessageA(Item(id), CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
        {
            const LRESULT length = SendMessageA(Item(id), CB_GETLBTEXTLEN, i, 0);
            std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
            SendMessageA(Item(id), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
            text.resize(std::char_traits<char>::length(text.c_str()));
            items.push_back(text);
        }
        return items;
    }
    std::vector<LRESULT> ItemData(int id) const
    {
        std::vector<LRESULT> data;
        const LRESULT count = SendMessageA(Item(id), CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
            data.push_back(SendMessageA(Item(id), CB_GETITEMDATA, i, 0));
        return data;
    }
    int Selected(int id) const { return static_cast<int>(SendMessageA(Item(id), CB_GETCURSEL, 0, 0)); }

    int TrackBarPosition(int id) const { return static_cast<int>(SendMessageA(Item(id), TBM_GETPOS, 0, 0)); }
    // The thumb taken with the mouse and moved by each offset in turn (pixels from where it
    // was taken); after each move step(i) runs while the button is still down. The real cursor
    // goes along: the bar holds the capture, and a mouse move that the system makes of its own
    // (a window shown or hidden under the cursor) would take the thumb to where the cursor is.
    void DragThumb(int id, const std::vector<int>& offsets, const std::function<void(size_t)>& step) const
    {
        const HWND hBar = Item(id);
        RECT thumb = {};
        SendMessageA(hBar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        const int x = (thumb.left + thumb.right) / 2;
        const int y = (thumb.top + thumb.bottom) / 2;
        const auto moveCursor = [hBar, y](int barX) {
            POINT point = {barX, y};
            ClientToScreen(hBar, &point);
            SetCursorPos(point.x, point.y);
        };
        moveCursor(x);
        SendMessageA(hBar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        for (size_t i = 0; i < offsets.size(); ++i)
        {
            moveCursor(x + offsets[i]);
            SendMessageA(hBar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + offsets[i], y));
            step(i);
        }
        const int last = offsets.empty() ? 0 : offsets.back();
        SendMessageA(hBar, WM_LBUTTONUP, 0, MAKELPARAM(x + last, y));
    }

private:
    struct Search
    {
        HWND hExcept;
        HWND hFound;
    };
    static BOOL CALLBACK FindDialog(HWND hWnd, LPARAM lParam)
    {
        auto& search = *reinterpret_cast<Search*>(lParam);
        char className[16] = {};
        GetClassNameA(hWnd, className, sizeof(className));
        if (hWnd == search.hExcept || std::string(className) != "#32770" || !IsWindowVisible(hWnd))
            return TRUE;
        search.hFound = hWnd;
        return FALSE;
    }

    std::thread m_Thread;
    std::atomic<DWORD> m_dwThreadId{0};
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bQuitPosted{false};
    int m_nQuitCode = -1;
    INT_PTR m_Result = 0;
    HWND m_hDialog = nullptr;
};
