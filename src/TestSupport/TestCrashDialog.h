// The crash-report dialog of another process, found by its caption and answered by control
// id as a user would: for the tests of the report flows.
#pragma once

#include <windows.h>

#include <string>

// The visible dialog 199 ("Error") and the id of its process, or null after the time.
inline HWND FindCrashReportDialog(DWORD milliseconds, DWORD& processId)
{
    for (DWORD waited = 0; waited < milliseconds; waited += 50)
    {
        HWND dialog = FindWindowA("#32770", "Error");
        if (dialog && IsWindowVisible(dialog))
        {
            GetWindowThreadProcessId(dialog, &processId);
            return dialog;
        }
        Sleep(50);
    }
    return nullptr;
}

// The ways a user answers the dialog.
enum ECrashDialogAnswer
{
    ANSWER_SEND,      // "Send Error Report" (202)
    ANSWER_DONT_SEND, // "Don't send" (200)
    ANSWER_ESCAPE,    // the Escape key on the focused button
    ANSWER_CLOSE_BOX, // the system menu's close
};

inline void AnswerCrashReportDialog(HWND dialog, ECrashDialogAnswer answer)
{
    switch (answer)
    {
    case ANSWER_SEND:
    case ANSWER_DONT_SEND:
    {
        const int id = answer == ANSWER_SEND ? 202 : 200;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        break;
    }
    case ANSWER_ESCAPE:
        PostMessageA(GetDlgItem(dialog, 202), WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case ANSWER_CLOSE_BOX:
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

// The date text the report day is stored as, for a local time.
inline std::string FormatReportDay(const SYSTEMTIME& time)
{
    char text[16] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, "ddMMyy", text, sizeof(text));
    return text;
}
