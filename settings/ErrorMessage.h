// The message boxes that the settings program shows the user: an English text and the
// caption "Error!", both looked up in the localisation, with the error icon and OK.
#pragma once

#include <windows.h>

#include <string>

using MessageBoxFunction = int(WINAPI*)(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type);

// text is shown as it is: callers translate a format before they fill it.
void ShowErrorMessage(HWND hOwner, const std::string& text, MessageBoxFunction pfnMessageBox);
