// Dialog objects: the link through DWLP_USER from the first message, the message map by
// message, control id and notification, how results go back to the system, the end of a
// modal run and of the link, and a dialog opened from inside another.
#include "DialogImpl.h"

#include "MessageMap.h"

#include "TestModalDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class CLayerDlg : public CDialogImpl<CLayerDlg>
{
public:
    enum
    {
        IDD = 500
    };

    ~CLayerDlg() { CloseHandle(m_hNestedEnded); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnFinalMessage(HWND hWnd) override
    {
        m_hFinal = hWnd;
        m_bLinkedAtFinal = m_hWnd != nullptr || FromHandle(hWnd, DWLP_USER) != nullptr;
    }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        m_InitParam = lParam;
        m_Calls.push_back("init");
        return TRUE;
    }
    // Declines: the next row gets the message.
    LRESULT OnUserDeclined(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        m_Calls.push_back("declined");
        bHandled = FALSE;
        return 1;
    }
    LRESULT OnUser(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        m_Calls.push_back("user");
        return static_cast<LRESULT>(wParam) * 11;
    }
    LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)); }
    LRESULT OnFirstClicked(WORD wCode, WORD wID, HWND hWndCtl, BOOL&)
    {
        m_Calls.push_back("first " + std::to_string(wID) + " " + std::to_string(wCode) +
                          (hWndCtl == GetDlgItem(wID) ? " control" : " no control"));
        return 0;
    }
    LRESULT OnAnySecond(WORD wCode, WORD, HWND, BOOL&)
    {
        m_Calls.push_back("second " + std::to_string(wCode));
        return 0;
    }
    LRESULT OnOK(WORD, WORD, HWND, BOOL&)
    {
        EndDialog(m_nExitCode);
        return 0;
    }
    LRESULT OnOpenNested(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pNested = std::make_unique<CLayerDlg>();
        m_pNested->m_nExitCode = 9;
        m_NestedResult = m_pNested->DoModal(m_hWnd, 77);
        SetEvent(m_hNestedEnded);
        return 0;
    }

    UINT m_FirstMessage = 0;
    bool m_bLinkedAtFirst = false;
    HWND m_hFinal = nullptr;
    bool m_bLinkedAtFinal = true;
    LPARAM m_InitParam = 0;
    int m_nExitCode = 5;
    std::vector<std::string> m_Calls;
    std::unique_ptr<CLayerDlg> m_pNested;
    INT_PTR m_NestedResult = 0;
    // Set once the nested dialog's modal run has returned its result.
    HANDLE m_hNestedEnded = CreateEventA(nullptr, FALSE, FALSE, nullptr);

private:
    static const MessageMapEntry<CLayerDlg> MESSAGE_MAP[];
};

const UINT WM_OPEN_NESTED = WM_USER + 2;

const MessageMapEntry<CLayerDlg> CLayerDlg::MESSAGE_MAP[] = {
    MessageEntry<CLayerDlg>(WM_INITDIALOG, &CLayerDlg::OnInitDialog),
    MessageEntry<CLayerDlg>(WM_USER, &CLayerDlg::OnUserDeclined),
    MessageEntry<CLayerDlg>(WM_USER, &CLayerDlg::OnUser),
    MessageEntry<CLayerDlg>(WM_CTLCOLORDLG, &CLayerDlg::OnColor),
    MessageEntry<CLayerDlg>(WM_OPEN_NESTED, &CLayerDlg::OnOpenNested),
    CommandEntry<CLayerDlg>(1001, BN_CLICKED, &CLayerDlg::OnFirstClicked),
    CommandEntry<CLayerDlg>(1002, MAP_ANY, &CLayerDlg::OnAnySecond),
    CommandEntry<CLayerDlg>(IDOK, BN_CLICKED, &CLayerDlg::OnOK),
};

BOOL CLayerDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID)
{
    if (m_FirstMessage == 0)
    {
        m_FirstMessage = uMsg;
        m_bLinkedAtFirst =
            m_hWnd == hWnd && FromHandle(hWnd, DWLP_USER) == this && GetWindowLongPtrA(hWnd, GWLP_USERDATA) == 0;
    }
    return DispatchMessageMap(*this, MESSAGE_MAP, uMsg, wParam, lParam, lResult);
}

TEST(DialogImpl, LinksAtTheFirstMessageAndDispatchesByTheMap)
{
    CLayerDlg dialog;
    CTestModalDialog run;
    ASSERT_TRUE(run.Start([&] { return dialog.DoModal(nullptr, 1234); }));
    const HWND hDialog = run.Window();
    EXPECT_EQ(hDialog, dialog.m_hWnd);
    EXPECT_TRUE(dialog.m_bLinkedAtFirst);
    EXPECT_EQ(1234, dialog.m_InitParam);

    // A row that declines passes the message on; the result of a handled message comes
    // back through DWLP_MSGRESULT, a colour message's brush as the procedure's own result.
    EXPECT_EQ(33, SendMessageA(hDialog, WM_USER, 3, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)),
              SendMessageA(hDialog, WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(hDialog)));
    // Unmapped messages get the default handling of dialogs.
    EXPECT_EQ("Layer", CTestModalDialog::WindowText(hDialog));
    EXPECT_EQ(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON,
              SendMessageA(run.Item(1001), WM_GETDLGCODE, 0, 0) & (DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON));

    // Command rows by control id and notification: BN_CLICKED of 1001 only, any of 1002.
    run.Click(1001);
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(1001, BN_DBLCLK), reinterpret_cast<LPARAM>(run.Item(1001)));
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(1002, BN_SETFOCUS), 0);
    run.Click(1002);

    run.Click(IDOK);
    EXPECT_EQ(5, run.Wait());
    const std::vector<std::string> calls = {"init", "declined", "user", "first 1001 0 control", "second 6",
                                            "second 0"};
    EXPECT_EQ(calls, dialog.m_Calls);

    // The link ends after the last message, before OnFinalMessage.
    EXPECT_EQ(hDialog, dialog.m_hFinal);
    EXPECT_FALSE(dialog.m_bLinkedAtFinal);
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_FALSE(IsWindow(hDialog));
}

TEST(DialogImpl, AnObjectRunsAgainAndADialogInsideAnotherHasItsOwnLink)
{
    CLayerDlg dialog;
    for (int run = 0; run < 2; ++run)
    {
        CTestModalDialog modal;
        ASSERT_TRUE(modal.Start([&] { return dialog.DoModal(nullptr); }));
        const HWND hOuter = modal.Window();
        PostMessageA(hOuter, WM_OPEN_NESTED, 0, 0);
        const HWND hInner = modal.WaitForDialog(hOuter, 5000);
        ASSERT_NE(nullptr, hInner);
        ASSERT_NE(nullptr, dialog.m_pNested);
        EXPECT_EQ(hInner, dialog.m_pNested->m_hWnd);
        EXPECT_EQ(hOuter, GetWindow(hInner, GW_OWNER));
        EXPECT_EQ(77, dialog.m_pNested->m_InitParam);
        EXPECT_EQ(dialog.m_pNested.get(), CWindowImplRoot::FromHandle(hInner, DWLP_USER));
        EXPECT_EQ(&dialog, CWindowImplRoot::FromHandle(hOuter, DWLP_USER));
        CTestModalDialog::Click(hInner, IDOK);
        // The inner run ends after the click has returned, when its loop sees the end.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(dialog.m_hNestedEnded, 10000));
        EXPECT_EQ(9, dialog.m_NestedResult);
        modal.Click(IDOK);
        EXPECT_EQ(5, modal.Wait());
    }
}

TEST(DialogImpl, AMissingTemplateLeavesNoMarkBehind)
{
    class CMissingDlg : public CDialogImpl<CMissingDlg>
    {
    public:
        enum
        {
            IDD = 499
        };
        BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return FALSE; }
    };
    CMissingDlg missing;
    EXPECT_EQ(-1, missing.DoModal(nullptr));
    EXPECT_EQ(nullptr, missing.m_hWnd);

    // The next dialog of the thread is linked to its own object, not to the failed one.
    CLayerDlg dialog;
    CTestModalDialog run;
    ASSERT_TRUE(run.Start([&] {
        CMissingDlg again;
        again.DoModal(nullptr);
        return dialog.DoModal(nullptr);
    }));
    EXPECT_TRUE(dialog.m_bLinkedAtFirst);
    run.Click(IDOK);
    EXPECT_EQ(5, run.Wait());
}
}
