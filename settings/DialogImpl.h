// Dialog objects behind dialog resources: a modal dialog shown from a template of the
// program, one static dialog procedure for all of them, the object linked through
// DWLP_USER on the dialog's first message, and every message offered to its map.
#pragma once

#include "WindowImpl.h"

class CDialogImplBase : public CWindowImplRoot
{
public:
    CDialogImplBase() : CWindowImplRoot(DWLP_USER) {}

    // The procedure DialogBoxParam is given.
    virtual DLGPROC GetDialogProc();
    // After the dialog's last message; the object may delete itself here.
    virtual void OnFinalMessage(HWND hWnd);

    // Handled messages answer through DWLP_MSGRESULT, except those whose result is the
    // procedure's own return value (WM_INITDIALOG's focus flag, the WM_CTLCOLOR brushes...).
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Ends a modal run: DoModal returns nRetCode.
    BOOL EndDialog(int nRetCode) const { return ::EndDialog(m_hWnd, nRetCode); }

protected:
    // DialogBoxParam of the template from the module's instance; -1 when the dialog could
    // not be made (no template, or the object shows one already).
    INT_PTR DoModalImpl(int nTemplateId, HWND hWndParent, LPARAM dwInitParam);
};

// T names its template: enum { IDD = <resource number> }.
template <class T>
class CDialogImpl : public CDialogImplBase
{
public:
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0)
    {
        return DoModalImpl(T::IDD, hWndParent, dwInitParam);
    }
};
