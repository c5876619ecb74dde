/*
 * Runs modal dialogs and routes their messages to the objects behind them. DoModalImpl marks the
 * object as being created, and the first message to reach DialogProc ties the window to it. From
 * then on messages go through ProcessWindowMessage, until WM_NCDESTROY cuts the link.
 */
#include "DialogImpl.h"

#include "AppModule.h"

DLGPROC CDialogImplBase::GetDialogProc()
{
    return DialogProc;
}

void CDialogImplBase::OnFinalMessage(HWND hWnd) {}

INT_PTR CALLBACK CDialogImplBase::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Dialogs with this procedure are made through DoModalImpl, so the object is one of ours.
    auto* pThis = static_cast<CDialogImplBase*>(LinkWindow(hWnd, DWLP_USER));
    if (!pThis)
        return FALSE;
    LRESULT lResult = 0;
    const BOOL bHandled = pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
    if (uMsg == WM_NCDESTROY)
    {
        // Unlinking comes first because OnFinalMessage may delete the object; after that call only
        // locals are used.
        UnlinkWindow(hWnd, pThis);
        pThis->OnFinalMessage(hWnd);
        return bHandled;
    }
    if (!bHandled)
        return FALSE;
    switch (uMsg)
    {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return static_cast<INT_PTR>(lResult);
    default:
        // TRUE only tells the dialog manager that the message was handled; the sender's result is
        // read from this slot, so it is written last, after the handler has run.
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
        return TRUE;
    }
}

INT_PTR CDialogImplBase::DoModalImpl(int nTemplateId, HWND hWndParent, LPARAM dwInitParam)
{
    if (m_hWnd)
        return -1;
    BeginCreation(this);
    // The whole modal run happens inside this call; the first message takes the mark.
    const INT_PTR result = DialogBoxParamA(g_AppModule.GetModuleInstance(), MAKEINTRESOURCEA(nTemplateId),
                                           hWndParent, GetDialogProc(), dwInitParam);
    EndCreation();
    return result;
}
