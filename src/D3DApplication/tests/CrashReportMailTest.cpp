// The crash-report mail: Base64, the lines of the message for none, one and two readable
// attachments, the line-by-line reads of libcurl and delivery to an SMTP sink on 127.0.0.1
// that accepts or refuses.
// Winsock's header before the engine's, which bring windows.h.
#include "TestSmtpSink.h"

#include <Engine/D3DApplication/CrashReport.h>
#include <Engine/D3DApplication/CrashReportMail.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Every line libcurl would read, by the read function with a roomy buffer.
std::string ReadAll(CCrashReportMail& mail)
{
    std::string text;
    char buffer[4096];
    // A result of 0 ends the message. The read position is kept in the mail, so reading uses it
    // up: a second ReadAll of the same mail would give an empty text.
    for (size_t length; (length = CCrashReportMail::ReadNextLine(buffer, 1, sizeof(buffer), &mail)) != 0;)
        text.append(buffer, length);
    return text;
}

// A mail as the report builds it, with the given files.
void Build(CCrashReportMail& mail, const std::vector<std::string>& files)
{
    // Tests call this twice with the same files when they need two mails with equal text, so
    // nothing in it may vary from call to call.
    mail.AddRecipient("reports@example.invalid");
    mail.SetSender("Veskarond 3D Screensaver", "Veskarond_3D_Screensaver@example.invalid");
    mail.SetSubject("Crash report data");
    for (const std::string& path : files)
        mail.AddAttachment(path, GetReportAttachmentName(path));
}

TEST(Base64, StandardAlphabetWithPadding)
{
    // The byte count is given apart from the text because one input has a zero byte in its middle.
    // One byte left over gives two padding signs, two give one. The bytes FF 00 FE split into the
    // six-bit values 63, 48, 3 and 62, which are "/wD+" and so reach both signs of the alphabet
    // that are neither letters nor digits.
    const struct
    {
        const char* bytes;
        size_t count;
        const char* text;
    } cases[] = {
        {"", 0, ""},           {"f", 1, "Zg=="},          {"fo", 2, "Zm8="},
        {"foo", 3, "Zm9v"},    {"foob", 4, "Zm9vYg=="},   {"fooba", 5, "Zm9vYmE="},
        {"foobar", 6, "Zm9vYmFy"}, {"\xFF\x00\xFE", 3, "/wD+"}, {"\xFB\xFF", 2, "+/8="},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.text, Base64Encode(reinterpret_cast<const unsigned char*>(row.bytes), row.count)) << row.text;
}

TEST(CrashReportMail, AttachmentNamesTurnTheLogIntoText)
{
    // Only a lower-case ".log" at the very end of the file name becomes ".txt". "trace.LOG" and
    // "old.log.bak" stay as they are, and the ".log" in a folder name does not count because the
    // folder is cut off.
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"D:\\Windows\\System32\\Veskarond.log", "Veskarond.txt"},
        {"D:\\Temp\\minidump.dmp", "minidump.dmp"},
        {"Veskarond 3D.log", "Veskarond 3D.txt"},
        {"C:\\logs\\trace.LOG", "trace.LOG"},
        {"C:\\logs\\old.log.bak", "old.log.bak"},
        {"C:\\a.log\\noext", "noext"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.name, GetReportAttachmentName(row.path)) << row.path;
}

TEST(CrashReportMail, TwoAttachmentsMakeAMultipartMessage)
{
    // 100 bytes give 136 Base64 characters: one line of 72 and one of 64.
    WriteTestFile("Veskarond.log", std::string(100, 'L'));
    // Three bytes fill one Base64 group exactly, so this part has the single line "TURN" and no
    // padding.
    WriteTestFile("minidump.dmp", "MDM");
    CCrashReportMail mail;
    Build(mail, {"Veskarond.log", "minidump.dmp"});
    // The temporary string lives until the end of the whole statement, so its data pointer stays
    // valid during the call.
    const std::string encodedLog = Base64Encode(reinterpret_cast<const unsigned char*>(std::string(100, 'L').data()), 100);
    ASSERT_EQ(136u, encodedLog.size());

    // A part opens with two dashes and the boundary, and the last boundary has two more dashes
    // behind it. After the last Base64 line, which has its own line end, come two further line
    // ends. The boundary is a fixed text, which lets the whole message be compared at once.
    const std::string expected = std::string("To: <reports@example.invalid>\r\n") +
                                 "From: Veskarond 3D Screensaver <Veskarond_3D_Screensaver@example.invalid>\r\n" +
                                 "Subject: Crash report data\r\n" +
                                 "Content-Type: multipart/mixed; boundary=\"==cd42448edf10bca4640bc7d6365e1961==\"\r\n" +
                                 "--==cd42448edf10bca4640bc7d6365e1961==\r\n" +
                                 "Content-Type: application/x-msdownload; name=\"Veskarond.txt\"\r\n" +
                                 "Content-Transfer-Encoding: base64\r\n" +
                                 "Content-Disposition: attachment; filename=\"Veskarond.txt\"\r\n\r\n" +
                                 encodedLog.substr(0, 72) + "\r\n" + encodedLog.substr(72) + "\r\n" + "\r\n\r\n" +
                                 "--==cd42448edf10bca4640bc7d6365e1961==\r\n" +
                                 "Content-Type: application/x-msdownload; name=\"minidump.dmp\"\r\n" +
                                 "Content-Transfer-Encoding: base64\r\n" +
                                 "Content-Disposition: attachment; filename=\"minidump.dmp\"\r\n\r\n" + "TURN\r\n" +
                                 "\r\n\r\n" + "--==cd42448edf10bca4640bc7d6365e1961==--\r\n";
    EXPECT_EQ(expected, ReadAll(mail));
}

TEST(CrashReportMail, OneOrNoReadableFileMakesNoMultipart)
{
    WriteTestFile("only.log", "abc");
    // A file left by an earlier run would be readable and turn this into a two-part message.
    DeleteFileA("missing.dmp");
    CCrashReportMail one;
    Build(one, {"only.log", "missing.dmp"});
    // The unreadable file is dropped when it is added. With one attachment left, its type lines
    // join the headers of the mail itself and no boundary is written.
    EXPECT_EQ(1u, one.GetAttachmentCount());
    EXPECT_EQ("To: <reports@example.invalid>\r\n"
              "From: Veskarond 3D Screensaver <Veskarond_3D_Screensaver@example.invalid>\r\n"
              "Subject: Crash report data\r\n"
              "Content-Type: application/x-msdownload; name=\"only.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"only.txt\"\r\n\r\n"
              "YWJj\r\n"
              "\r\n\r\n",
              ReadAll(one));

    // Without attachments the message ends after the subject line: no type line, no blank line and
    // no body.
    CCrashReportMail none;
    Build(none, {"missing.dmp"});
    EXPECT_EQ("To: <reports@example.invalid>\r\n"
              "From: Veskarond 3D Screensaver <Veskarond_3D_Screensaver@example.invalid>\r\n"
              "Subject: Crash report data\r\n",
              ReadAll(none));
}

TEST(CrashReportMail, ReadsHandOutOneLineEach)
{
    CCrashReportMail mail;
    Build(mail, {});
    char buffer[64];
    // With a zero item size or count there is no room, so 0 comes back. It must not use up a line:
    // the next read still starts with "To:".
    EXPECT_EQ(0u, CCrashReportMail::ReadNextLine(buffer, 0, sizeof(buffer), &mail));
    EXPECT_EQ(0u, CCrashReportMail::ReadNextLine(buffer, 1, 0, &mail));
    // The address has 23 characters; "To: <" before it, ">" and the line end after it make 31.
    EXPECT_EQ(31u, CCrashReportMail::ReadNextLine(buffer, 1, sizeof(buffer), &mail));
    EXPECT_EQ("To: <reports@example.invalid>\r\n", std::string(buffer, 31));
    // A buffer smaller than the line gets it in pieces.
    EXPECT_EQ(10u, CCrashReportMail::ReadNextLine(buffer, 2, 5, &mail));
    // The room is item size times count, here 2 * 5 = 10 bytes, and the result counts bytes, not
    // items.
    EXPECT_EQ("From: Vesk", std::string(buffer, 10));
    std::string rest;
    size_t length;
    // The remainder of a cut line comes before the next line. What is left of the sender line is
    // 65 bytes, one more than this buffer holds, so it is cut once more on the way.
    while ((length = CCrashReportMail::ReadNextLine(buffer, 1, sizeof(buffer), &mail)) != 0)
        rest.append(buffer, length);
    EXPECT_EQ("arond 3D Screensaver <Veskarond_3D_Screensaver@example.invalid>\r\nSubject: Crash report data\r\n", rest);
    // Reading past the end keeps giving 0 and does not start the message over.
    EXPECT_EQ(0u, CCrashReportMail::ReadNextLine(buffer, 1, sizeof(buffer), &mail));
}

TEST(CrashReportMail, DeliveredOnlyWhenTheMailExchangerTakesIt)
{
    WriteTestFile("sent.log", "log text");
    const struct
    {
        CTestSmtpSink::ERefusal refusal;
        bool delivered;
    } cases[] = {
        {CTestSmtpSink::ACCEPT, true},
        {CTestSmtpSink::REFUSE_RECIPIENT, false},
        {CTestSmtpSink::REFUSE_DATA, false},
    };
    for (const auto& row : cases)
    {
        // A new sink for each row, so sessions and messages of one row cannot be counted in the
        // next.
        CTestSmtpSink sink(row.refusal);
        CCrashReportMail mail;
        Build(mail, {"sent.log"});
        EXPECT_EQ(row.delivered, CCrashReportMail::SendCrashReportMail(mail, "127.0.0.1", sink.GetPort()))
            << row.refusal;
        // Waits for the end of the session before the messages are read; otherwise the checks
        // could run ahead of the sink.
        EXPECT_TRUE(sink.WaitForSessions(1, 20000));
        // When the recipient is refused the mail text is not handed over, so the sink holds no
        // message. When only the data is refused, the message has arrived and the checks below
        // apply to it as well.
        if (row.refusal == CTestSmtpSink::REFUSE_RECIPIENT)
        {
            EXPECT_TRUE(sink.GetMessages().empty());
            continue;
        }
        const std::vector<CTestSmtpSink::CMessage> messages = sink.GetMessages();
        ASSERT_EQ(1u, messages.size());
        // The report mailbox is the envelope's sender and its one recipient.
        EXPECT_EQ("reports@example.invalid", messages[0].m_strMailFrom);
        ASSERT_EQ(1u, messages[0].m_Recipients.size());
        EXPECT_EQ("reports@example.invalid", messages[0].m_Recipients[0]);
        // Sending has read the first mail to its end, so the expected text comes from a second one
        // built in the same way.
        CCrashReportMail copy;
        Build(copy, {"sent.log"});
        EXPECT_EQ(ReadAll(copy), messages[0].m_strData);
    }

    // Nothing listens on the port: not delivered either.
    CCrashReportMail mail;
    Build(mail, {"sent.log"});
    EXPECT_FALSE(CCrashReportMail::SendCrashReportMail(mail, "127.0.0.1", 9));
}
}
