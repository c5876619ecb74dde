// The crash-report mail: header lines, the files attached in Base64 (a multipart message
// when there are two or more) and its delivery through libcurl's SMTP client, which reads
// the message one line at a time.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string Base64Encode(const unsigned char* data, size_t count);

class CCrashReportMail
{
public:
    // The boundary text between the parts of a multipart message.
    static const char* const BOUNDARY;
    // Length of the Base64 pieces, each one line of the message.
    static const size_t BASE64_LINE_LENGTH = 72;

    CCrashReportMail() = default;
    ~CCrashReportMail();
    CCrashReportMail(const CCrashReportMail&) = delete;
    CCrashReportMail& operator=(const CCrashReportMail&) = delete;

    // The report mailbox: also the envelope sender.
    void AddRecipient(const std::string& address);
    void SetSender(const std::string& name, const std::string& address);
    void SetSubject(const std::string& text);
    // A file that cannot be read is left out; an empty name takes the path's file name.
    void AddAttachment(const std::string& path, const std::string& name);
    // Appends the attachments' lines; runs once, on the first read.
    void ComposeBody();

    // The libcurl read function: one line a call, 0 at the end of the message.
    static size_t ReadNextLine(char* buffer, size_t size, size_t count, void* mail);
    // Plain SMTP to the mail exchanger, no authentication; true only when libcurl reports
    // the message delivered.
    static bool SendCrashReportMail(CCrashReportMail& mail, const std::string& host, unsigned port);

    const std::vector<std::string>& GetLines() const { return m_Lines; }
    size_t GetAttachmentCount() const { return m_Attachments.size(); }

private:
    struct TAttachment
    {
        std::string strName;
        std::vector<std::string> Lines;
    };

    void* m_pCurl = nullptr;
    std::string m_strRecipient;
    std::vector<std::string> m_Lines;
    std::list<TAttachment> m_Attachments;
    size_t m_nReadPosition = 0;
    bool m_bComposed = false;
    // How much of the line at the read position was handed out already (a buffer smaller
    // than a line gets it in pieces).
    size_t m_nLineOffset = 0;
};
