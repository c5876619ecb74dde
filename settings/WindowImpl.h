// Window objects behind window handles: a class registered per window object type, the
// object linked to its window through GWLP_USERDATA on the window's first message, and
// every message offered to the object's message map before the default procedure.
#pragma once

#include "Window.h"

#include <windows.h>

// The message-handling entry point of a window or dialog object. A map handles a message
// by returning TRUE with its result in lResult; dwMsgMapID picks one of several maps.
class CMessageMap
{
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;

protected:
    ~CMessageMap() = default;
};

// Window styles of a window type; a style given to Create takes their place.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits
{
public:
    static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle ? dwStyle : t_dwStyle; }
    static DWORD GetWndExStyle(DWORD dwExStyle) { return dwExStyle ? dwExStyle : t_dwExStyle; }
};

using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;

// What window and dialog objects share: the link between handle and object, kept in a
// slot of the window's own data (GWLP_USERDATA for windows, DWLP_USER for dialogs).
class CWindowImplRoot : public CWindow, public CMessageMap
{
public:
    explicit CWindowImplRoot(int nLinkSlot = GWLP_USERDATA) : m_nLinkSlot(nLinkSlot) {}
    virtual ~CWindowImplRoot();
    // The link is by address: a copy would answer for another object's window.
    CWindowImplRoot(const CWindowImplRoot&) = delete;
    CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;

    // The object linked with the window through that slot, or null.
    static CWindowImplRoot* FromHandle(HWND hWnd, int nLinkSlot = GWLP_USERDATA);

protected:
    // Marks the object that the next window created on this thread belongs to; a window
    // procedure calls LinkWindow on each message, and the first message of the new window
    // (which comes before CreateWindowEx or DialogBoxParam returns) makes the link.
    static void BeginCreation(CWindowImplRoot* pObject);
    // Clears the mark when the creation call has returned, whether or not it linked.
    static void EndCreation();
    // The marked object links only through its own slot.
    static CWindowImplRoot* LinkWindow(HWND hWnd, int nLinkSlot = GWLP_USERDATA);
    // Called after the window's last message (WM_NCDESTROY): the handle is gone.
    static void UnlinkWindow(HWND hWnd, CWindowImplRoot* pObject);

private:
    const int m_nLinkSlot;
};

// A window object with a window class of its own.
class CWindowImplBase : public CWindowImplRoot
{
public:
    // The procedure of the object's window class.
    virtual WNDPROC GetWindowProc();
    // After the window's last message; the object may delete itself here.
    virtual void OnFinalMessage(HWND hWnd);

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    // Registers (once per key) the class that windows of one object type share: a name
    // made from the key, redraw on resize, double clicks, the arrow cursor and the
    // window-colour background. 0 on failure.
    static ATOM RegisterWindowClass(const void* pKey, WNDPROC pfnWindowProc);
    HWND CreateImpl(ATOM atom, HWND hWndParent, const RECT& rect, LPCSTR szWindowName, DWORD dwStyle,
                    DWORD dwExStyle, UINT nID);
};

template <class T, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBase
{
public:
    // Null when the window cannot be created (a child without a parent window, say).
    HWND Create(HWND hWndParent, const RECT& rect, LPCSTR szWindowName = nullptr, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, UINT nID = 0)
    {
        static const char s_Key = 0;
        const ATOM atom = RegisterWindowClass(&s_Key, GetWindowProc());
        if (!atom)
            return nullptr;
        return CreateImpl(atom, hWndParent, rect, szWindowName, TWinTraits::GetWndStyle(dwStyle),
                          TWinTraits::GetWndExStyle(dwExStyle), nID);
    }
};
