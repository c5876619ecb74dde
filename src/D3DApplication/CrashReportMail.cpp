/*
 * Composes a mail as a list of finished text lines and sends it with libcurl over SMTP. The
 * setters append header lines in the order of their calls, while attachments are encoded at once
 * but kept apart. During the send, libcurl pulls the text through ReadNextLine, whose first call
 * has ComposeBody append the attachments. The read position is not rewound, so one object serves
 * for one send.
 */
#include <Engine/D3DApplication/CrashReportMail.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

// Base64 text contains no '-', so a delimiter line, which starts with "--", cannot occur inside
// attachment data.
const char* const CCrashReportMail::BOUNDARY = "cd42448edf10bca4640bc7d6365e1961";

// Each group of three bytes becomes four characters, the last one padded with '='. "Ma" is
// 0x4D6100 as a triple, its six-bit values are 19, 22 and 4, and the result is "TWE=". No input
// gives an empty string.
std::string Base64Encode(const unsigned char* data, size_t count)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    for (size_t i = 0; i < count; i += 3)
    {
        const size_t left = count - i;
        const unsigned triple = (unsigned(data[i]) << 16) | (left > 1 ? unsigned(data[i + 1]) << 8 : 0) |
                                (left > 2 ? unsigned(data[i + 2]) : 0);
        text += alphabet[(triple >> 18) & 0x3F];
        text += alphabet[(triple >> 12) & 0x3F];
        text += left > 1 ? alphabet[(triple >> 6) & 0x3F] : '=';
        text += left > 2 ? alphabet[triple & 0x3F] : '=';
    }
    return text;
}

// SendCrashReportMail frees its handle and sets it to null, so this only frees one that is still
// held.
CCrashReportMail::~CCrashReportMail()
{
    if (m_pCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
}

// The last address given is the one the mail is delivered to; each call also adds its own To line.
void CCrashReportMail::AddRecipient(const std::string& address)
{
    m_strRecipient = address;
    m_Lines.push_back("To: <" + address + ">\r\n");
}

void CCrashReportMail::SetSender(const std::string& name, const std::string& address)
{
    m_Lines.push_back("From: " + name + " <" + address + ">\r\n");
}

void CCrashReportMail::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + text + "\r\n");
}

// A file that cannot be opened is skipped without a message, so the mail still goes out with the
// others. An empty file is attached with no data lines.
void CCrashReportMail::AddAttachment(const std::string& path, const std::string& name)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string encoded = Base64Encode(bytes.data(), bytes.size());

    TAttachment attachment;
    attachment.strName = name.empty() ? path.substr(path.find_last_of('\\') + 1) : name;
    for (size_t start = 0; start < encoded.size(); start += BASE64_LINE_LENGTH)
        attachment.Lines.push_back(encoded.substr(start, BASE64_LINE_LENGTH) + "\r\n");
    m_Attachments.push_back(attachment);
}

void CCrashReportMail::ComposeBody()
{
    if (m_bComposed)
        return;
    // ReadNextLine calls this on each read; the flag keeps the attachments from being appended
    // twice.
    m_bComposed = true;
    // A single attachment needs no delimiters: its content lines continue the mail's own header.
    const bool bMultipart = m_Attachments.size() >= 2;
    const std::string boundary = std::string("==") + BOUNDARY + "==";
    if (bMultipart)
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
    for (const TAttachment& attachment : m_Attachments)
    {
        if (bMultipart)
            m_Lines.push_back("--" + boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.strName + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        // The empty line ends the header of this part; the data follows.
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.strName + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.Lines.begin(), attachment.Lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (bMultipart)
        m_Lines.push_back("--" + boundary + "--\r\n");
}

// The read callback for libcurl: returns the number of bytes copied, and 0 ends the message. No
// stored line may therefore be empty; each one here ends in a line break.
size_t CCrashReportMail::ReadNextLine(char* buffer, size_t size, size_t count, void* mail)
{
    CCrashReportMail& message = *static_cast<CCrashReportMail*>(mail);
    if (size == 0 || count == 0)
        return 0;
    message.ComposeBody();
    if (message.m_nReadPosition >= message.m_Lines.size())
        return 0;
    const std::string& line = message.m_Lines[message.m_nReadPosition];
    // A line longer than the buffer goes out in pieces: 100 bytes into a buffer of 64 are 64 now
    // and 36 on the next call.
    const size_t length = std::min(line.size() - message.m_nLineOffset, size * count);
    std::memcpy(buffer, line.data() + message.m_nLineOffset, length);
    message.m_nLineOffset += length;
    if (message.m_nLineOffset >= line.size())
    {
        ++message.m_nReadPosition;
        message.m_nLineOffset = 0;
    }
    return length;
}

bool CCrashReportMail::SendCrashReportMail(CCrashReportMail& mail, const std::string& host, unsigned port)
{
    if (!mail.m_pCurl)
        mail.m_pCurl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(mail.m_pCurl);
    if (!curl)
        return false;
    const std::string url = "smtp://" + host + ":" + std::to_string(port);
    curl_slist* recipients = curl_slist_append(nullptr, mail.m_strRecipient.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The envelope sender is the recipient's own mailbox, not the address in the From line.
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mail.m_strRecipient.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CCrashReportMail::ReadNextLine);
    curl_easy_setopt(curl, CURLOPT_READDATA, &mail);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    const CURLcode result = curl_easy_perform(curl);
    // libcurl copies the URL string but not this list, which must therefore live until the
    // transfer is over.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    mail.m_pCurl = nullptr;
    return result == CURLE_OK;
}
