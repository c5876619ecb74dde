// Crash handling of the scene player: a fault writes "minidump.dmp" into the temporary
// folder, the player restarts itself with "/SHOWEXCEPTION" to show the report dialog
// (resource 199, resources/CrashReportDialog.rc) and mails the log and the dump only when
// the user agrees. After a report was sent the user is asked at most once a day.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Stores the day of a sent report; set by the start-up to RecordErrorReportTime.
extern void (*g_pfnErrorReportSentHook)();

// Where the report mail goes: registry settings under HKLM "Software\Quarrydyne" (64-bit
// view); a missing or unusable value keeps its default.
class CCrashReportSettings
{
public:
    static const char* const MAIL_HOST_VALUE;      // "CrashReportMailHost"
    static const char* const MAIL_PORT_VALUE;      // "CrashReportMailPort"
    static const char* const MAILBOX_VALUE;        // "CrashReportMailbox"
    static const char* const SENDER_DOMAIN_VALUE;  // "CrashReportSenderDomain"

    static CCrashReportSettings Read();

    std::string m_strMailHost = "mail.quarrydyne.com";
    unsigned m_nMailPort = 25;
    std::string m_strMailbox = "crashreport@quarrydyne.com";
    std::string m_strSenderDomain = "quarrydyne.com";
};

// The application title: the product's registry key under "Software\Quarrydyne" that holds
// "LastErrorReportTime", and the sender name of a report made by the crashed process.
void SetCrashReportTitle(const std::string& title);
const std::string& GetCrashReportTitle();

// "minidump.dmp" in the temporary folder (in the current folder when there is none).
std::string GetMiniDumpPath();
// Today's local date as "ddMMyy".
std::string GetReportDate();
// The name a file goes out under: the part after the last backslash, a final ".log" made
// ".txt" (so the log opens as text in a mail program).
std::string GetReportAttachmentName(const std::string& path);

// The unhandled-exception filter: writes the dump, then calls the fatal-error hook.
LONG WINAPI WriteMiniDump(EXCEPTION_POINTERS* pExceptionPointers);
// Never returns: unless a report was sent today, restarts the program with "/SHOWEXCEPTION";
// the process ends with exit code 1.
void CrashReportHandler();
// Writes today's date as "LastErrorReportTime".
void RecordErrorReportTime();
// Never returns: dialog 199; on "Send Error Report" mails the files and, once the mail is
// delivered, calls the report-sent hook. Exit code 1.
void ShowCrashReportDialog(const std::vector<std::string>& files, const std::string& senderName);

// A report of the fault for the log (stack words and registers), then the fatal-error hook.
LONG LogExceptionReport(EXCEPTION_POINTERS* pExceptionPointers);
// The dialog, then a Simple MAPI message with the text. Never returns.
void ShowCrashReportDialogMapi(const std::string& body);

// The dialog's result for a command: 202 ends it as sent, 200 and Cancel as not sent,
// anything else leaves it open (0).
INT_PTR GetCrashDialogResult(WORD commandId);
// Dialog 199 and its control ids.
const WORD CRASH_DIALOG_ID = 199;
const WORD CRASH_DIALOG_DONT_SEND = 200;
const WORD CRASH_DIALOG_SEND = 202;
