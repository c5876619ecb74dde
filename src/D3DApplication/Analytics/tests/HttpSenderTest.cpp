// The fire-and-forget sender against a collector on 127.0.0.1: request flags, the host it
// connects to and the completion callback's line.
// Winsock's header before the engine's, which bring windows.h.
#include "TestHttpCollector.h"

#include <Engine/Analytics/HttpSender.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// Compares the flag word with exact numbers, so one flag gained or lost anywhere fails the test.
// The two values differ in a single bit: 0x80C80000 without 0x00800000 is 0x80480000.
TEST(HttpSender, SecureRequestsCheckCertificatesAndNoRequestKeepsCookiesOrCache)
{
    CHttpSender sender("agent");
    EXPECT_TRUE(sender.IsSecure());
    EXPECT_STREQ("www.google-analytics.com", sender.GetHost());
    EXPECT_STREQ("Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8", sender.GetHeaders());
    EXPECT_EQ(0x80C80000u, sender.GetRequestFlags());
    EXPECT_EQ(0u, sender.GetRequestFlags() & INTERNET_FLAG_IGNORE_CERT_CN_INVALID);
    sender.SetSecure(false);
    EXPECT_EQ(0x80480000u, sender.GetRequestFlags());
    // Null is accepted and handed back as null; which host is then used shows only when
    // connecting, as the last test checks.
    sender.SetHost(nullptr);
    EXPECT_EQ(nullptr, sender.GetHost());
}

TEST(HttpSender, PostGoesOnInTheBackgroundAndItsCompletionIsWritten)
{
    CTestHttpCollector collector;
    CHttpSender sender("Test agent");
    sender.SetSecure(false);
    sender.SetPort(collector.GetPort());
    sender.SetHost("127.0.0.1");
    sender.SetHeaders("X-One: 1\nX-Two: 2\n");

    // The callback writes to the standard output: catch it in a file meanwhile.
    std::fflush(stdout);
    // Descriptor 1 is duplicated first because _dup2 closes what it overwrites. The flush before
    // keeps earlier buffered output out of the file.
    const int savedOutput = _dup(1);
    // _O_BINARY keeps '\n' one byte long, as the comparison below expects.
    const int file = _open("completion.txt", _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0666);
    _dup2(file, 1);
    // False together with ERROR_IO_PENDING means that the request was started and has not finished
    // yet.
    EXPECT_FALSE(sender.Post("/x?y=1"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), sender.GetLastErrorCode());
    // The redirection has to last until the callback has run; the flush after it moves the text
    // into the file before descriptor 1 is switched back.
    EXPECT_TRUE(CHttpSender::WaitForPendingRequests(20000));
    std::fflush(stdout);
    _dup2(savedOutput, 1);
    _close(file);
    _close(savedOutput);

    std::ifstream written("completion.txt", std::ios::binary);
    std::stringstream text;
    text << written.rdbuf();
    // Only the first line counts. Without a '\n', find gives npos, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ("Status: Request complete: \n", text.str().substr(0, text.str().find('\n') + 1)) << text.str();

    // ASSERT, not EXPECT: with no request received, element 0 below would not exist.
    ASSERT_TRUE(collector.WaitForRequests(1, 20000));
    const CTestHttpRequest request = collector.GetRequests()[0];
    EXPECT_EQ("POST /x?y=1 HTTP/1.1", request.m_strRequestLine);
    EXPECT_EQ("1", request.Header("X-One"));
    EXPECT_EQ("2", request.Header("X-Two"));
    EXPECT_EQ("Test agent", request.Header("User-Agent"));
    EXPECT_EQ("Application", request.Header("Referer"));
    EXPECT_EQ("0", request.Header("Content-Length"));
}

TEST(HttpSender, WithoutAHostItConnectsToLocalhost)
{
    CTestHttpCollector collector;
    CHttpSender sender("agent");
    sender.SetSecure(false);
    sender.SetPort(collector.GetPort());
    sender.SetHost(nullptr);
    sender.Get("/get", nullptr);
    ASSERT_TRUE(collector.WaitForRequests(1, 20000));
    const CTestHttpRequest request = collector.GetRequests()[0];
    EXPECT_EQ("GET /get HTTP/1.1", request.m_strRequestLine);
    EXPECT_EQ("localhost:" + collector.GetPortText(), request.Header("Host"));
}
}
