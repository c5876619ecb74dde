/*
 * Pumps one thread's messages, alternating idle work with dispatch. Run gives the idle handlers
 * turns while the queue is empty, then blocks for a message, offers it to the filters and
 * dispatches it if none takes it. Both lists hold borrowed pointers, so a filter or handler must
 * be removed before it is destroyed.
 */
#include "MessageLoop.h"

#include <algorithm>

namespace
{
template <class T>
BOOL AddUnique(std::vector<T*>& list, T* pItem)
{
    if (!pItem || std::find(list.begin(), list.end(), pItem) != list.end())
        return FALSE;
    list.push_back(pItem);
    return TRUE;
}

template <class T>
BOOL RemoveItem(std::vector<T*>& list, T* pItem)
{
    const auto found = std::find(list.begin(), list.end(), pItem);
    if (found == list.end())
        return FALSE;
    list.erase(found);
    return TRUE;
}

// The system timer message behind the caret's blinking.
constexpr UINT WM_SYSTIMER = 0x0118;
}

CMessageLoop::CMessageLoop() : m_msg() {}

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* pFilter)
{
    return AddUnique(m_MessageFilters, pFilter);
}

BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* pFilter)
{
    return RemoveItem(m_MessageFilters, pFilter);
}

BOOL CMessageLoop::AddIdleHandler(CIdleHandler* pHandler)
{
    return AddUnique(m_IdleHandlers, pHandler);
}

BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* pHandler)
{
    return RemoveItem(m_IdleHandlers, pHandler);
}

int CMessageLoop::Run()
{
    bool bDoIdle = true;
    int nIdleCount = 0;
    for (;;)
    {
        // PM_NOREMOVE leaves the message queued for GetMessageA below. The idle phase ends when a
        // message arrives or a whole turn asks for no more.
        while (bDoIdle && !PeekMessageA(&m_msg, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (!OnIdle(nIdleCount++))
                bDoIdle = false;
        }
        const BOOL bResult = GetMessageA(&m_msg, nullptr, 0, 0);
        // -1 is an error, yet being nonzero it would pass for a message in the next test.
        if (bResult == -1)
            continue;
        if (!bResult)
            break;
        if (!PreTranslateMessage(&m_msg))
        {
            TranslateMessage(&m_msg);
            DispatchMessageA(&m_msg);
        }
        if (IsIdleMessage(&m_msg))
        {
            bDoIdle = true;
            nIdleCount = 0;
        }
    }
    return static_cast<int>(m_msg.wParam);
}

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg)
{
    // By index from the end: a filter may remove itself while it runs.
    for (size_t i = m_MessageFilters.size(); i-- > 0;)
    {
        // The size is checked again because a filter may remove several: if the last of three
        // removes two, index 1 is skipped and index 0 is still asked.
        if (i < m_MessageFilters.size() && m_MessageFilters[i]->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return FALSE;
}

BOOL CMessageLoop::OnIdle(int nIdleCount)
{
    BOOL bMore = FALSE;
    // A copy: a handler may add or remove handlers during its turn.
    const std::vector<CIdleHandler*> handlers = m_IdleHandlers;
    // A handler removed before its turn is still called from the copy, so it must outlive this
    // round.
    for (CIdleHandler* pHandler : handlers)
    {
        if (pHandler->OnIdle())
            bMore = TRUE;
    }
    return bMore;
}

BOOL CMessageLoop::IsIdleMessage(const MSG* pMsg)
{
    switch (pMsg->message)
    {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case WM_SYSTIMER:
        return FALSE;
    default:
        return TRUE;
    }
}
