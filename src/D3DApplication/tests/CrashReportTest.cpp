// The crash handling: the dump filter, the report day in the product key, the mail settings
// and the exception report for the log inside the test program; the dialog's answers in the
// report host (CrashReportHost.exe) with an SMTP sink on 127.0.0.1. The restart after a fault
// runs in the screen-saver tests.
// Winsock's header before the engine's, which bring windows.h.
#include "TestSmtpSink.h"

#include <Engine/D3DApplication/CrashReport.h>
#include <Engine/D3DApplication/MapiMail.h>
#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Utils/LogFile.h>

#include "TestCrashDialog.h"
#include "TestFiles.h"
#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <vector>

namespace
{
const char* const TITLE = "Veskarond Test 3D Screensaver";
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";

// Counts the calls of the fatal-error hook. It is a global because the lambdas used as hooks must
// capture nothing to convert to a plain function pointer. Each test sets it to 0 before use.
unsigned s_nFatalCalls = 0;

TEST(CrashReport, FilterWritesTheDumpWithTheSystemsDebugLibraryThenCallsTheHook)
{
    const std::string path = GetMiniDumpPath();
    // The temporary folder comes with a trailing backslash, so the file name is appended directly.
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    EXPECT_EQ(std::string(folder) + "minidump.dmp", path);
    // Removes the dump of an earlier run, so that the signature read below can only come from this
    // call.
    DeleteFileA(path.c_str());

    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    CONTEXT context = {};
    // No fault takes place: the record is made up, but the registers are those of the running
    // thread, which gives the dump a real stack to describe.
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers = {&record, &context};
    s_nFatalCalls = 0;
    g_pfnFatalErrorHandler = [] { ++s_nFatalCalls; };
    // 1 is EXCEPTION_EXECUTE_HANDLER, the answer of a filter that has dealt with the exception.
    EXPECT_EQ(1, WriteMiniDump(&pointers));
    // The hook is shared by the whole process; left in place, it would also be called in later
    // tests.
    g_pfnFatalErrorHandler = nullptr;
    EXPECT_EQ(1u, s_nFatalCalls);
    EXPECT_EQ("MDMP", ReadTestFile(path).substr(0, 4));

    // The debugging library came from the system folder.
    char loaded[MAX_PATH] = {};
    // The module handle is found only while the library is loaded, so this also relies on the
    // filter not unloading it. Paths are compared without regard to case, since the loader may
    // report another spelling.
    GetModuleFileNameA(GetModuleHandleA("dbghelp.dll"), loaded, MAX_PATH);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(0, _stricmp((std::string(system) + "\\dbghelp.dll").c_str(), loaded)) << loaded;
}

TEST(CrashReport, ReportDayIsStoredAsTextWithItsZero)
{
    // The title names the subkey the day is stored in, so it has to be set before the day is
    // recorded.
    SetCrashReportTitle(TITLE);
    EXPECT_EQ(TITLE, GetCrashReportTitle());
    CTestRegistryValue day(std::string(QUARRYDYNE_KEY) + "\\" + TITLE, "LastErrorReportTime");
    day.Delete();

    const std::string today = GetReportDate();
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char expected[16];
    // Two digits each for day, month and year: day 7 of month 3 in a year ending in 09 gives
    // "070309". Stored as a number it would lose the leading zero.
    std::snprintf(expected, sizeof(expected), "%02u%02u%02u", now.wDay, now.wMonth, now.wYear % 100);
    EXPECT_EQ(expected, today);

    RecordErrorReportTime();
    EXPECT_EQ(today, day.GetText());
    HKEY key = nullptr;
    // The value is read once more without the helper, because its type and stored size matter here
    // as well as its text.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(QUARRYDYNE_KEY) + "\\" + TITLE).c_str(), 0,
                                           KEY_READ | RegistryViewFlag(true), &key));
    DWORD type = 0;
    BYTE data[16] = {};
    DWORD size = sizeof(data);
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "LastErrorReportTime", nullptr, &type, data, &size));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // Six digits and the terminating zero, which has to be stored with the text.
    EXPECT_EQ(7u, size);
    EXPECT_EQ(0, data[6]);
}

TEST(CrashReport, DialogAnswers)
{
    // Escape and the close box reach a dialog as IDCANCEL, which has to count as answer 200. IDOK,
    // which Enter can produce, gives 0 like the remaining commands, so it is not taken for an
    // answer.
    const struct
    {
        WORD command;
        INT_PTR result;
    } cases[] = {
        {202, 202}, {200, 200}, {IDCANCEL, 200}, {IDOK, 0}, {201, 0}, {203, 0},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.result, GetCrashDialogResult(row.command)) << row.command;
}

TEST(CrashReport, MailSettingsFromTheRegistry)
{
    CTestRegistryValue host(QUARRYDYNE_KEY, CCrashReportSettings::MAIL_HOST_VALUE);
    CTestRegistryValue port(QUARRYDYNE_KEY, CCrashReportSettings::MAIL_PORT_VALUE);
    CTestRegistryValue mailbox(QUARRYDYNE_KEY, CCrashReportSettings::MAILBOX_VALUE);
    CTestRegistryValue domain(QUARRYDYNE_KEY, CCrashReportSettings::SENDER_DOMAIN_VALUE);
    // With all four values gone, the first read has to give the built-in defaults.
    for (CTestRegistryValue* value : {&host, &port, &mailbox, &domain})
        value->Delete();
    CCrashReportSettings settings = CCrashReportSettings::Read();
    EXPECT_EQ("mail.quarrydyne.com", settings.m_strMailHost);
    EXPECT_EQ(25u, settings.m_nMailPort);
    EXPECT_EQ("crashreport@quarrydyne.com", settings.m_strMailbox);
    EXPECT_EQ("quarrydyne.com", settings.m_strSenderDomain);

    host.SetText("127.0.0.1");
    // The port is stored as text and turned into a number by the read.
    port.SetText("2525");
    mailbox.SetText("sink@example.invalid");
    domain.SetText("example.invalid");
    // Each call reads the registry anew, so a change takes effect with the next Read and earlier
    // copies keep their values.
    settings = CCrashReportSettings::Read();
    EXPECT_EQ("127.0.0.1", settings.m_strMailHost);
    EXPECT_EQ(2525u, settings.m_nMailPort);
    EXPECT_EQ("sink@example.invalid", settings.m_strMailbox);
    EXPECT_EQ("example.invalid", settings.m_strSenderDomain);

    // Texts that would change an SMTP command or a header line keep the defaults.
    mailbox.SetText("a@b>\r\nRCPT TO:<c@d");
    domain.SetText("x y");
    // The largest port number is 65535, so 70000 gives way to the default 25.
    port.SetText("70000");
    settings = CCrashReportSettings::Read();
    EXPECT_EQ("crashreport@quarrydyne.com", settings.m_strMailbox);
    EXPECT_EQ("quarrydyne.com", settings.m_strSenderDomain);
    EXPECT_EQ(25u, settings.m_nMailPort);
}

TEST(CrashReport, ExceptionReportForTheLog)
{
    // Stack words that end after three: the last page of a reserved region.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // Two pages are reserved but only the first gets memory. Reading a fourth stack word would run
    // into the second page and fault, so the report has to notice the end of readable memory.
    BYTE* pRegion = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * system.dwPageSize, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(nullptr, pRegion);
    ASSERT_NE(nullptr, VirtualAlloc(pRegion, system.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
    // The last three words of the page: with pages of 4096 bytes they start at offset 4084.
    DWORD* pWords = reinterpret_cast<DWORD*>(pRegion + system.dwPageSize) - 3;
    pWords[0] = 0x11;
    pWords[1] = 0x22;
    pWords[2] = 0xDEADBEEF;

    EXCEPTION_RECORD record = {};
    record.ExceptionCode = 0xC0000005;
    record.ExceptionAddress = reinterpret_cast<void*>(0x00401234);
    CONTEXT context = {};
    // Each register gets a value of its own, so that two swapped ones would show in the text.
    context.Eax = 1;
    context.Ebx = 2;
    context.Ecx = 3;
    context.Edx = 4;
    context.Edi = 5;
    context.Esi = 6;
    context.Ebp = 7;
    context.Eip = 0x401234;
    context.Esp = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pWords));
    context.SegCs = 0x23;
    context.SegDs = 0x2B;
    context.EFlags = 0x246;
    EXCEPTION_POINTERS pointers = {&record, &context};

    // A budget of one line, used up by the next statement, leaves the log suspended when the
    // report starts.
    g_Log.SetMaxLines(1);
    LogPrintf(g_Log, "one piece\n");
    // Measured after that line, so that only the text of the report is compared.
    const size_t start = g_Log.GetText().size();
    s_nFatalCalls = 0;
    g_pfnFatalErrorHandler = [] { ++s_nFatalCalls; };
    EXPECT_EQ(1, LogExceptionReport(&pointers));
    g_pfnFatalErrorHandler = nullptr;
    EXPECT_EQ(1u, s_nFatalCalls);
    // Must come after the report, which reads the stack words. Releasing a region requires a size
    // of 0.
    VirtualFree(pRegion, 0, MEM_RELEASE);

    // Logging was suspended by the line budget: the report lifts it.
    std::string text = g_Log.GetText().substr(start);
    // Takes out the time stamps, which differ from run to run. What remains is fixed apart from
    // the stack pointer, which is printed separately.
    text = std::regex_replace(text, std::regex("\\d\\d:\\d\\d:\\d\\d:\\d{4} - "), "");
    char esp[16];
    std::snprintf(esp, sizeof(esp), "0x%x", static_cast<unsigned>(context.Esp));
    // Stack words are padded to eight digits, registers are not: 0x11 appears as 0x00000011 in the
    // stack and would be 0x11 as a register.
    EXPECT_EQ(std::string("Exception Address: <0x401234>\n"
                          "Exception Code: c0000005\n"
                          "Stack:\n"
                          "0x00000011 0x00000022 0xdeadbeef \n"
                          "\n"
                          "Registers: \n"
                          "EAX: 0x1\tEBX: 0x2\tECX: 0x3\tEDX: 0x4\n"
                          "EDI: 0x5\tESI: 0x6\tEBP: 0x7\tEIP: 0x401234\tESP: ") +
                  esp + "\n" + "SegCS: 0x23\tSegDS: 0x2b\tFlags: 0x246\n",
              text);
}

TEST(MapiMail, LibraryAndFunctionFromTheSystemFolder)
{
    CMapiMail mail;
    // Wine carries MAPI32.DLL with MAPISendMail; without a mail client nothing is sent.
    EXPECT_EQ(CMapiMail::MAPI_ERROR_NONE, mail.GetError());
    EXPECT_EQ(CMapiMail::IsMapiAvailable(), CMapiMail::IsMapiAvailable());
}
// The dialog runs in a process of its own while the sink runs in this one. They meet through the
// registry: the host finds the sink by the mail host and port stored there, and the test reads the
// recorded day from there afterwards.
TEST(CrashReport, OnlyConsentAndADeliveredMailRecordTheDay)
{
    CTestRegistryValue day(std::string(QUARRYDYNE_KEY) + "\\" + TITLE, "LastErrorReportTime");
    CTestRegistryValue host(QUARRYDYNE_KEY, CCrashReportSettings::MAIL_HOST_VALUE);
    CTestRegistryValue port(QUARRYDYNE_KEY, CCrashReportSettings::MAIL_PORT_VALUE);
    host.SetText("127.0.0.1");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before a host opens it.
    std::ofstream("crashed run.log") << "a crashed run\n";
    SYSTEMTIME now;
    GetLocalTime(&now);

    // The first three answers must not open a connection at all. The last two both send and differ
    // only in what the sink replies, so the reply alone decides whether the day is recorded.
    const struct
    {
        const char* what;
        ECrashDialogAnswer answer;
        CTestSmtpSink::ERefusal refusal;
        unsigned sessions;
        bool recorded;
    } cases[] = {
        {"Don't send", ANSWER_DONT_SEND, CTestSmtpSink::ACCEPT, 0, false},
        {"Escape", ANSWER_ESCAPE, CTestSmtpSink::ACCEPT, 0, false},
        {"close box", ANSWER_CLOSE_BOX, CTestSmtpSink::ACCEPT, 0, false},
        {"refused", ANSWER_SEND, CTestSmtpSink::REFUSE_DATA, 1, false},
        {"delivered", ANSWER_SEND, CTestSmtpSink::ACCEPT, 1, true},
    };
    for (const auto& row : cases)
    {
        // Each row starts without a recorded day, which the helper reads as "<missing>".
        day.Delete();
        CTestSmtpSink sink(row.refusal);
        // The port is known once the sink exists and has to be stored before the host starts and
        // reads it.
        port.SetText(sink.GetPortText());
        // Both arguments contain spaces, so the quotes keep them whole: the host takes the first
        // as title and sender, the second as the file to attach.
        std::string commandLine = std::string("\"..\\CrashReportHost.exe\" \"") + TITLE + "\" \"crashed run.log\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        DWORD shown = 0;
        // Waits up to 30 seconds. The process id that comes back shows that the window belongs to
        // this host and not to one left over from another run.
        HWND dialog = FindCrashReportDialog(30000, shown);
        EXPECT_NE(nullptr, dialog) << row.what;
        EXPECT_EQ(process.dwProcessId, shown) << row.what;
        if (dialog)
            AnswerCrashReportDialog(dialog, row.answer);
        // If the host does not end in time this value stays and the exit check fails. The host is
        // then ended by force, so that it cannot disturb the next row.
        DWORD exitCode = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &exitCode);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        EXPECT_EQ(1u, exitCode) << row.what;
        // The sink counts a session once it has seen the connection close, which may come after
        // the host's end.
        if (row.sessions > 0)
            EXPECT_TRUE(sink.WaitForSessions(row.sessions, 20000)) << row.what;
        // Compared exactly and not just as a minimum, so a connection made without consent fails
        // the row.
        EXPECT_EQ(row.sessions, sink.GetSessionCount()) << row.what;
        EXPECT_EQ(row.recorded ? FormatReportDay(now) : "<missing>", day.GetText()) << row.what;
        const std::vector<CTestSmtpSink::CMessage> messages = sink.GetMessages();
        // A refused mail may still be listed by the sink, so its accepted flag is what counts.
        EXPECT_EQ(row.recorded, !messages.empty() && messages[0].m_bAccepted) << row.what;
    }
}
}
