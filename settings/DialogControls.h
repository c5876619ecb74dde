// Small helpers for the standard controls of the settings program's dialogs.
#pragma once

#include <windows.h>
#include <commctrl.h>

inline bool IsChecked(HWND hBox)
{
    return SendMessageA(hBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

inline void SetChecked(HWND hBox, bool bChecked)
{
    SendMessageA(hBox, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Range and position, redrawn.
inline void SetTrackBar(HWND hBar, int nMin, int nMax, int nPosition)
{
    SendMessageA(hBar, TBM_SETRANGE, TRUE, MAKELPARAM(nMin, nMax));
    SendMessageA(hBar, TBM_SETPOS, TRUE, nPosition);
}
