// Crash reports between real processes of the test screen saver: a fault leaves the dump and
// restarts the player, whose dialog mails the log and the dump to an SMTP sink on 127.0.0.1
// only when "Send Error Report" is pressed; a fatal error restarts it without a dump; a report
// sent today starts nothing. (The other answers of the dialog: CrashReportTest.)
// Winsock's header before the engine's, which bring windows.h.
#include "TestSmtpSink.h"

#include "ScreensaverTestRegistry.h"
#include "TestCrashDialog.h"
#include "TestDevice.h"
#include "TestFiles.h"
#include "TestPicture.h"
#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <fstream>
#include <iterator>
#include <map>

using namespace ScreensaverTestRegistry;

namespace
{
const char* const PLAYER = "..\\ScreensaverTestPlayer.exe";
const char* const LOG_NAME = "Veskarond Test.log";
const char* const MAILBOX = "sink@example.invalid";
const char* const BOUNDARY = "--==cd42448edf10bca4640bc7d6365e1961==";

std::string Base64Decode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text)
    {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos)
            continue;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// The attachments of a mail: name to decoded content.
std::map<std::string, std::string> Attachments(const std::string& data)
{
    std::map<std::string, std::string> attachments;
    const std::string marker = "Content-Disposition: attachment; filename=\"";
    for (size_t at = data.find(marker); at != std::string::npos; at = data.find(marker, at + 1))
    {
        const size_t nameStart = at + marker.size();
        const std::string name = data.substr(nameStart, data.find('"', nameStart) - nameStart);
        const size_t bodyStart = data.find("\r\n\r\n", nameStart) + 4;
        const size_t bodyEnd = data.find("\r\n\r\n", bodyStart);
        attachments[name] = Base64Decode(data.substr(bodyStart, bodyEnd - bodyStart));
    }
    return attachments;
}

std::string Today()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatReportDay(now);
}

std::string Yesterday()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME file;
    SystemTimeToFileTime(&now, &file);
    ULARGE_INTEGER value = {{file.dwLowDateTime, file.dwHighDateTime}};
    value.QuadPart -= 24ull * 3600 * 10000000;
    file = {value.LowPart, value.HighPart};
    SYSTEMTIME yesterday;
    FileTimeToSystemTime(&file, &yesterday);
    return FormatReportDay(yesterday);
}

class ScreensaverReportsTest : public testing::Test
{
protected:
    ScreensaverReportsTest()
        : m_LogsRootDir(QUARRYDYNE_KEY, "LogsRootDir"), m_DisableLogging(QUARRYDYNE_KEY, "DisableLogging"),
          m_MailHost(QUARRYDYNE_KEY, "CrashReportMailHost"), m_MailPort(QUARRYDYNE_KEY, "CrashReportMailPort"),
          m_Mailbox(QUARRYDYNE_KEY, "CrashReportMailbox"), m_SenderDomain(QUARRYDYNE_KEY, "CrashReportSenderDomain")
    {
    }

    void SetUp() override
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_strFolder = folder;
        DeleteProductKey();
        m_LogsRootDir.SetText(m_strFolder);
        m_DisableLogging.Delete();
        m_MailHost.SetText("127.0.0.1");
        m_Mailbox.SetText(MAILBOX);
        m_SenderDomain.SetText("example.invalid");
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        m_strDumpPath = std::string(temp) + "minidump.dmp";
        DeleteFileA(m_strDumpPath.c_str());
        DeleteFileA(LOG_NAME);
    }

    void TearDown() override
    {
        for (HANDLE process : m_Processes)
        {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                TerminateProcess(process, 1);
            CloseHandle(process);
        }
        DeleteProductKey();
    }

    void UseSink(const CTestSmtpSink& sink) { m_MailPort.SetText(sink.GetPortText()); }

    // The started player's process id.
    DWORD Start(const std::string& switches)
    {
        std::string commandLine = std::string("\"") + PLAYER + "\" " + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
            << commandLine;
        CloseHandle(process.hThread);
        m_Processes.push_back(process.hProcess);
        m_ProcessIds[process.dwProcessId] = process.hProcess;
        return process.dwProcessId;
    }

    // The exit code, or STILL_ACTIVE when the process has not ended in time.
    DWORD WaitForExit(DWORD processId, DWORD milliseconds)
    {
        HANDLE process = m_ProcessIds[processId];
        DWORD code = STILL_ACTIVE;
        if (process && WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &code);
        return code;
    }

    // The report dialog and the id of the process that shows it, kept to be waited for.
    HWND FindDialog(DWORD milliseconds, DWORD& processId)
    {
        HWND dialog = FindCrashReportDialog(milliseconds, processId);
        if (dialog)
        {
            HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
            m_Processes.push_back(process);
            m_ProcessIds[processId] = process;
        }
        return dialog;
    }

    // The processes that the given one started and that still run.
    static std::vector<DWORD> ChildrenOf(DWORD processId)
    {
        std::vector<DWORD> children;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        {
            if (entry.th32ParentProcessID == processId)
                children.push_back(entry.th32ProcessID);
        }
        CloseHandle(snapshot);
        return children;
    }

    std::string ReportDay() { return CTestRegistryValue(ProductKey(), "LastErrorReportTime").GetText(); }

    // The dialog's client area as the screen shows it, compared with the golden picture.
    static void ExpectDialogPicture(HWND dialog)
    {
        IDirect3DDevice9* pDevice = CTestDevice::Get();
        ASSERT_NE(nullptr, pDevice);
        RECT client;
        GetClientRect(dialog, &client);
        POINT origin = {0, 0};
        ClientToScreen(dialog, &origin);
        IDirect3DSurface9* pPicture = nullptr;
        ASSERT_EQ(D3D_OK, pDevice->CreateOffscreenPlainSurface(client.right, client.bottom, D3DFMT_X8R8G8B8,
                                                                D3DPOOL_SYSTEMMEM, &pPicture, nullptr));
        HDC pictureDC = nullptr;
        ASSERT_EQ(D3D_OK, pPicture->GetDC(&pictureDC));
        HDC screen = GetDC(nullptr);
        BitBlt(pictureDC, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
        ReleaseDC(nullptr, screen);
        pPicture->ReleaseDC(pictureDC);
        D3DXSaveSurfaceToFileA("CrashReportDialog.png", D3DXIFF_PNG, pPicture, nullptr, nullptr);
        // Text drawn by Wine's own fonts: the same on every run, so the tolerance is small.
        const ImageDifference difference =
            CompareWithGolden(pDevice, pPicture, TestDataPath("CrashReportDialog.png"), 8);
        pPicture->Release();
        ASSERT_TRUE(difference.bGoldenRead) << "no golden picture; this run's is CrashReportDialog.png";
        EXPECT_TRUE(difference.bSameSize);
        EXPECT_LE(difference.nDifferingPixels, 10u) << "largest difference " << difference.nLargestDifference;
    }

    std::string m_strFolder;
    std::string m_strDumpPath;
    std::vector<HANDLE> m_Processes;
    std::map<DWORD, HANDLE> m_ProcessIds;
    CTestRegistryValue m_LogsRootDir, m_DisableLogging, m_MailHost, m_MailPort, m_Mailbox, m_SenderDomain;
};

TEST_F(ScreensaverReportsTest, FaultLeavesTheDumpAndTheRestartMailsTheLogAndTheDumpAfterConsent)
{
    CTestSmtpSink sink;
    UseSink(sink);
    // A report sent yesterday does not keep today's from being asked for.
    SetValue(ProductKey(), "LastErrorReportTime", Yesterday());

    const DWORD player = Start("/inwindow /loadsteps=1 /crashhandling /fault");
    DWORD shown = 0;
    HWND dialog = FindDialog(60000, shown);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(1u, WaitForExit(player, 30000));
    EXPECT_EQ("MDMP", ReadTestFile(m_strDumpPath).substr(0, 4));
    EXPECT_NE(player, shown);
    EXPECT_NE(std::string::npos, ReadTestFile(LOG_NAME).find("Test screen saver: fault"));

    // Dialog 199 as the resource gives it.
    const struct
    {
        int id;
        const char* text;
    } controls[] = {
        {202, "Send Error Report"},
        {200, "Don't send"},
        {201, "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience."},
        {203, "We have created an error report that you can send to us.\nWe will treat this report as confidencial and "
              "anonymous.\nPlease tell Quarrydyne about this problem."},
    };
    for (const auto& control : controls)
    {
        char text[512] = {};
        GetDlgItemTextA(dialog, control.id, text, sizeof(text));
        EXPECT_STREQ(control.text, text) << control.id;
    }
    EXPECT_EQ(static_cast<LONG>(BS_DEFPUSHBUTTON), GetWindowLongA(GetDlgItem(dialog, 202), GWL_STYLE) & 0xF);
    ExpectDialogPicture(dialog);
    // Nothing is sent or recorded before the user answers.
    EXPECT_EQ(0u, sink.GetSessionCount());
    EXPECT_EQ(Yesterday(), ReportDay());

    AnswerCrashReportDialog(dialog, ANSWER_SEND);
    // The mail goes out before the process ends; a machine building beside the tests has taken
    // over a minute for it.
    EXPECT_EQ(1u, WaitForExit(shown, 180000));
    const std::vector<CTestSmtpSink::CMessage> messages = sink.GetMessages();
    ASSERT_EQ(1u, messages.size());
    const CTestSmtpSink::CMessage& message = messages[0];
    EXPECT_TRUE(message.m_bAccepted);
    EXPECT_EQ(MAILBOX, message.m_strMailFrom);
    EXPECT_EQ(std::vector<std::string>{MAILBOX}, message.m_Recipients);
    EXPECT_EQ(0u, message.m_strData.find(
                      "To: <sink@example.invalid>\r\n"
                      "From: Veskarond Test 3D Screensaver <Veskarond_Test_3D_Screensaver@example.invalid>\r\n"
                      "Subject: Crash report data\r\n"
                      "Content-Type: multipart/mixed; boundary=\"==cd42448edf10bca4640bc7d6365e1961==\"\r\n"))
        << message.m_strData.substr(0, 400);
    const std::map<std::string, std::string> attachments = Attachments(message.m_strData);
    ASSERT_EQ(2u, attachments.size());
    EXPECT_EQ(ReadTestFile(LOG_NAME), attachments.at("Veskarond Test.txt"));
    EXPECT_EQ(ReadTestFile(m_strDumpPath), attachments.at("minidump.dmp"));
    EXPECT_EQ(Today(), ReportDay());
}

TEST_F(ScreensaverReportsTest, ReportSentTodayEndsTheRunWithNothingStarted)
{
    CTestSmtpSink sink;
    UseSink(sink);
    SetValue(ProductKey(), "LastErrorReportTime", Today());
    // The fatal-error path meets the same rule as a fault and has no slow dump before it.
    const DWORD player = Start("/inwindow /crashhandling /failinit");
    EXPECT_EQ(1u, WaitForExit(player, 60000));
    // A restart would still be running (its dialog waits for the user).
    EXPECT_TRUE(ChildrenOf(player).empty());
    EXPECT_EQ(nullptr, FindWindowA("#32770", "Error"));
    EXPECT_EQ(0u, sink.GetSessionCount());
    EXPECT_EQ(Today(), ReportDay());
}

TEST_F(ScreensaverReportsTest, FatalErrorRestartsWithoutADumpAndMailsTheLogAlone)
{
    CTestSmtpSink sink;
    UseSink(sink);
    const DWORD player = Start("/inwindow /crashhandling /failinit");
    DWORD shown = 0;
    HWND dialog = FindDialog(60000, shown);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(1u, WaitForExit(player, 30000));
    EXPECT_FALSE(std::ifstream(m_strDumpPath).good());
    EXPECT_NE(std::string::npos, ReadTestFile(LOG_NAME).find("Error in "));
    // The restarted player is the crashed one's child (what the test of a report sent today
    // looks for).
    EXPECT_EQ(std::vector<DWORD>{shown}, ChildrenOf(player));

    AnswerCrashReportDialog(dialog, ANSWER_SEND);
    EXPECT_EQ(1u, WaitForExit(shown, 60000));
    const std::vector<CTestSmtpSink::CMessage> messages = sink.GetMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(std::string::npos, messages[0].m_strData.find("multipart"));
    EXPECT_EQ(std::string::npos, messages[0].m_strData.find(BOUNDARY));
    const std::map<std::string, std::string> attachments = Attachments(messages[0].m_strData);
    ASSERT_EQ(1u, attachments.size());
    EXPECT_EQ(ReadTestFile(LOG_NAME), attachments.at("Veskarond Test.txt"));
    EXPECT_EQ(Today(), ReportDay());
}
}
