// A Simple MAPI message sent through the system's mail client (MAPI32.DLL from the
// system folder, looked up at run time). Kept for a report path that mails without SMTP.
#pragma once

#include <windows.h>
#include <mapi.h>

#include <string>
#include <vector>

class CMapiMail
{
public:
    // What went wrong, in GetError.
    enum EError
    {
        MAPI_ERROR_NONE = 0,
        MAPI_ERROR_NO_LIBRARY = 1,
        MAPI_ERROR_NO_FUNCTION = 2,
        MAPI_ERROR_RECIPIENTS = 3,
        MAPI_ERROR_ATTACHMENTS = 4,
        MAPI_ERROR_TEXT = 5,
    };

    CMapiMail();
    ~CMapiMail();
    CMapiMail(const CMapiMail&) = delete;
    CMapiMail& operator=(const CMapiMail&) = delete;

    // MAPI_TO, MAPI_CC or MAPI_BCC.
    void AddRecipient(ULONG recipientClass, const std::string& address);
    void AddAttachment(const std::string& path, const std::string& name);
    void SetSubject(const std::string& subject) { m_strSubject = subject; }
    void SetNoteText(const std::string& text) { m_strNoteText = text; }
    // MAPISendMail's result (SUCCESS_SUCCESS when sent); MAPI_E_FAILURE without the library.
    ULONG Send(ULONG flags);

    int GetError() const { return m_nError; }

    // Once per process: the "MAPI" entry of the "MAIL" section is not 0 and the library is
    // in the system folder.
    static bool IsMapiAvailable();

private:
    HMODULE m_hLibrary = nullptr;
    LPMAPISENDMAIL m_pSendMail = nullptr;
    int m_nError = MAPI_ERROR_NONE;
    std::vector<std::string> m_Addresses;
    std::vector<ULONG> m_RecipientClasses;
    std::vector<std::string> m_AttachmentPaths;
    std::vector<std::string> m_AttachmentNames;
    std::string m_strSubject;
    std::string m_strNoteText;
};
