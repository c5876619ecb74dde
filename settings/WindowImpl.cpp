#include "WindowImpl.h"

#include "AppModule.h"

#include <cstdio>

namespace
{
// One creation at a time per thread: a window created from inside another's first
// message belongs to nobody here, so the mark is taken by the first message only.
thread_local CWindowImplRoot* t_pCreating = nullptr;
}

CWindowImplRoot::~CWindowImplRoot()
{
    // An object that dies before its window leaves a handle with no object behind it.
    if (m_hWnd && FromHandle(m_hWnd, m_nLinkSlot) == this)
        SetWindowLongPtrA(m_hWnd, m_nLinkSlot, 0);
}

CWindowImplRoot* CWindowImplRoot::FromHandle(HWND hWnd, int nLinkSlot)
{
    return reinterpret_cast<CWindowImplRoot*>(GetWindowLongPtrA(hWnd, nLinkSlot));
}

void CWindowImplRoot::BeginCreation(CWindowImplRoot* pObject)
{
    t_pCreating = pObject;
}

void CWindowImplRoot::EndCreation()
{
    t_pCreating = nullptr;
}

CWindowImplRoot* CWindowImplRoot::LinkWindow(HWND hWnd, int nLinkSlot)
{
    CWindowImplRoot* pObject = FromHandle(hWnd, nLinkSlot);
    if (pObject || !t_pCreating || t_pCreating->m_nLinkSlot != nLinkSlot)
        return pObject;
    pObject = t_pCreating;
    t_pCreating = nullptr;
    pObject->m_hWnd = hWnd;
    SetWindowLongPtrA(hWnd, nLinkSlot, reinterpret_cast<LONG_PTR>(pObject));
    return pObject;
}

void CWindowImplRoot::UnlinkWindow(HWND hWnd, CWindowImplRoot* pObject)
{
    SetWindowLongPtrA(hWnd, pObject->m_nLinkSlot, 0);
    pObject->m_hWnd = nullptr;
}

WNDPROC CWindowImplBase::GetWindowProc()
{
    return WindowProc;
}

void CWindowImplBase::OnFinalMessage(HWND hWnd) {}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Every window of these classes is made through CreateImpl, so the object is one of ours.
    auto* pThis = static_cast<CWindowImplBase*>(LinkWindow(hWnd));
    if (!pThis)
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    LRESULT lResult = 0;
    if (!pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0))
        lResult = DefWindowProcA(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY)
    {
        UnlinkWindow(hWnd, pThis);
        pThis->OnFinalMessage(hWnd);
    }
    return lResult;
}

ATOM CWindowImplBase::RegisterWindowClass(const void* pKey, WNDPROC pfnWindowProc)
{
    const HINSTANCE hInstance = g_AppModule.GetModuleInstance();
    char name[32];
    std::snprintf(name, sizeof(name), "Veskarond:%p", pKey);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    if (const ATOM atom = static_cast<ATOM>(GetClassInfoExA(hInstance, name, &wc)))
        return atom;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = pfnWindowProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    const ATOM atom = RegisterClassExA(&wc);
    // Another thread may have registered it in between.
    if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        return static_cast<ATOM>(GetClassInfoExA(hInstance, name, &wc));
    return atom;
}

HWND CWindowImplBase::CreateImpl(ATOM atom, HWND hWndParent, const RECT& rect, LPCSTR szWindowName, DWORD dwStyle,
                                 DWORD dwExStyle, UINT nID)
{
    if (m_hWnd)
        return nullptr;
    BeginCreation(this);
    const HWND hWnd = CreateWindowExA(dwExStyle, MAKEINTATOM(atom), szWindowName ? szWindowName : "", dwStyle,
                                      rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, hWndParent,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                                      g_AppModule.GetModuleInstance(), nullptr);
    EndCreation();
    if (!hWnd)
        m_hWnd = nullptr;
    return hWnd;
}
