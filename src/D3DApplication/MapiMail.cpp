/*
 * Sends a mail with recipients and attachments through the system's MAPI library, loaded at run
 * time. Recipients and attachments are first collected in member lists; Send builds the MAPI
 * records from them for a single call. Load and memory failures are noted in m_nError, while the
 * outcome of the sending itself is Send's return value.
 */
#include <Engine/D3DApplication/MapiMail.h>

#include <Engine/Utils/SystemLibrary.h>

#include <algorithm>
#include <new>

CMapiMail::CMapiMail()
{
    m_hLibrary = LoadSystemLibrary("mapi32.dll");
    if (!m_hLibrary)
    {
        m_nError = MAPI_ERROR_NO_LIBRARY;
        return;
    }
    // When the function is missing the library stays loaded until the destructor, and Send refuses
    // to run.
    m_pSendMail = reinterpret_cast<LPMAPISENDMAIL>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hLibrary, "MAPISendMail")));
    if (!m_pSendMail)
        m_nError = MAPI_ERROR_NO_FUNCTION;
}

CMapiMail::~CMapiMail()
{
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
}

void CMapiMail::AddRecipient(ULONG recipientClass, const std::string& address)
{
    try
    {
        m_Addresses.push_back(address);
        m_RecipientClasses.push_back(recipientClass);
    }
    catch (const std::bad_alloc&)
    {
        m_nError = MAPI_ERROR_RECIPIENTS;
    }
}

void CMapiMail::AddAttachment(const std::string& path, const std::string& name)
{
    try
    {
        m_AttachmentPaths.push_back(path);
        m_AttachmentNames.push_back(name);
    }
    catch (const std::bad_alloc&)
    {
        m_nError = MAPI_ERROR_ATTACHMENTS;
    }
}

ULONG CMapiMail::Send(ULONG flags)
{
    if (!m_pSendMail)
        return MAPI_E_FAILURE;
    std::vector<MapiRecipDesc> recipients;
    std::vector<MapiFileDesc> files;
    try
    {
        // Both lists end short when their vectors went out of step after a failed growth.
        const size_t recipientCount = std::min(m_Addresses.size(), m_RecipientClasses.size());
        for (size_t i = 0; i < recipientCount; ++i)
        {
            MapiRecipDesc recipient = {};
            recipient.ulRecipClass = m_RecipientClasses[i];
            // The records only point into the member strings, so the lists must not change until
            // MAPISendMail has returned. The one stored address serves as both name and address.
            recipient.lpszName = const_cast<char*>(m_Addresses[i].c_str());
            recipient.lpszAddress = const_cast<char*>(m_Addresses[i].c_str());
            recipients.push_back(recipient);
        }
        const size_t fileCount = std::min(m_AttachmentPaths.size(), m_AttachmentNames.size());
        for (size_t i = 0; i < fileCount; ++i)
        {
            MapiFileDesc file = {};
            // This position tells MAPI that the attachment has no place of its own within the
            // text.
            file.nPosition = static_cast<ULONG>(-1);
            file.lpszPathName = const_cast<char*>(m_AttachmentPaths[i].c_str());
            file.lpszFileName = const_cast<char*>(m_AttachmentNames[i].c_str());
            files.push_back(file);
        }
    }
    catch (const std::bad_alloc&)
    {
        m_nError = MAPI_ERROR_TEXT;
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
    MapiMessage message = {};
    message.lpszSubject = const_cast<char*>(m_strSubject.c_str());
    message.lpszNoteText = const_cast<char*>(m_strNoteText.c_str());
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.empty() ? nullptr : recipients.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    // With a zero session handle MAPI uses a session for this call alone, so there is no logon to
    // undo.
    return m_pSendMail(0, 0, &message, flags, 0);
}

bool CMapiMail::IsMapiAvailable()
{
    // Worked out on the first call and kept for the whole run. A missing MAPI entry reads as 0 and
    // counts as not available; the library is only looked for on disk, not loaded.
    static const bool s_bAvailable = [] {
        if (GetProfileIntA("MAIL", "MAPI", 0) == 0)
            return false;
        const std::string path = GetSystemLibraryPath("mapi32.dll");
        return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }();
    return s_bAvailable;
}
