// A message map as a table: each row names a message (for WM_COMMAND also the control id
// and the notification code) and the member that handles it. ProcessWindowMessage of a
// window or dialog object hands its messages to DispatchMessageMap with its table.
#pragma once

#include <windows.h>

#include <cstddef>

// A control id or notification code row field that matches every value.
constexpr int MAP_ANY = -1;

template <class T>
struct MessageMapEntry
{
    // Handlers start with bHandled TRUE; one that sets it FALSE lets the next rows try.
    using MessageHandler = LRESULT (T::*)(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    using CommandHandler = LRESULT (T::*)(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

    UINT uMsg;
    int nId;
    int nCode;
    MessageHandler pfnMessage;
    CommandHandler pfnCommand;
};

// A row for any message but WM_COMMAND's rows by control.
template <class T>
constexpr MessageMapEntry<T> MessageEntry(UINT uMsg, typename MessageMapEntry<T>::MessageHandler pfnHandler)
{
    return {uMsg, MAP_ANY, MAP_ANY, pfnHandler, nullptr};
}

// A WM_COMMAND row for one control's notification.
template <class T>
constexpr MessageMapEntry<T> CommandEntry(int nId, int nCode, typename MessageMapEntry<T>::CommandHandler pfnHandler)
{
    return {WM_COMMAND, nId, nCode, nullptr, pfnHandler};
}

// Offers the message to the rows in order; TRUE with the handler's result in lResult when
// one handled it.
template <class T, size_t N>
BOOL DispatchMessageMap(T& object, const MessageMapEntry<T> (&map)[N], UINT uMsg, WPARAM wParam, LPARAM lParam,
                        LRESULT& lResult)
{
    for (const MessageMapEntry<T>& entry : map)
    {
        if (entry.uMsg != uMsg)
            continue;
        BOOL bHandled = TRUE;
        if (entry.pfnCommand)
        {
            const WORD wID = LOWORD(wParam);
            const WORD wCode = HIWORD(wParam);
            if ((entry.nId != MAP_ANY && entry.nId != wID) || (entry.nCode != MAP_ANY && entry.nCode != wCode))
                continue;
            lResult = (object.*entry.pfnCommand)(wCode, wID, reinterpret_cast<HWND>(lParam), bHandled);
        }
        else
            lResult = (object.*entry.pfnMessage)(uMsg, wParam, lParam, bHandled);
        if (bHandled)
            return TRUE;
    }
    return FALSE;
}
