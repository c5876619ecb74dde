/*
 * Shows a finished text through the caller's message box function, translating only the caption.
 */
#include "ErrorMessage.h"

#include <Engine/Utils/Localization.h>

void ShowErrorMessage(HWND hOwner, const std::string& text, MessageBoxFunction pfnMessageBox)
{
    pfnMessageBox(hOwner, text.c_str(), Translate("Error!").c_str(), MB_OK | MB_ICONERROR);
}
