/*
 * Turns a crash into a report that the user may send by mail. WriteMiniDump or LogExceptionReport
 * records the exception and then calls g_pfnFatalErrorHandler, if set. CrashReportHandler ends the
 * crashed process and starts the program again with a switch, unless a report was already recorded
 * today. The dialog functions ask the user, send through SMTP or MAPI with settings from the
 * registry, call the sent hook on success and end the process. The title names the product's
 * registry key, so it has to be set before that key is read or written.
 */
#include <Engine/D3DApplication/CrashReport.h>

#include <Engine/D3DApplication/CrashReportMail.h>
#include <Engine/D3DApplication/MapiMail.h>
#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/SystemLibrary.h>

#include <dbghelp.h>

#include <algorithm>

// Called by both dialog functions, only after a successful send and just before the process ends.
// Null means nothing is called.
void (*g_pfnErrorReportSentHook)() = nullptr;

const char* const CCrashReportSettings::MAIL_HOST_VALUE = "CrashReportMailHost";
const char* const CCrashReportSettings::MAIL_PORT_VALUE = "CrashReportMailPort";
const char* const CCrashReportSettings::MAILBOX_VALUE = "CrashReportMailbox";
const char* const CCrashReportSettings::SENDER_DOMAIN_VALUE = "CrashReportSenderDomain";

namespace
{
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const REPORT_TIME_VALUE = "LastErrorReportTime";
const char* const SHOW_EXCEPTION_SWITCH = "/SHOWEXCEPTION";

// A static inside the function is constructed on first use, so the title is usable even from
// another file's static initialisation.
std::string& Title()
{
    static std::string s_strTitle;
    return s_strTitle;
}

std::string ProductKey()
{
    return std::string(QUARRYDYNE_KEY) + "\\" + Title();
}

// A value as one word of printable characters: it goes into SMTP commands and header
// lines, where a blank, a bracket or a line break would change them.
bool ReadWord(const char* valueName, std::string& word)
{
    // Read into a local string, so that word keeps its default when the value is missing or
    // refused.
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, valueName, text, true)) || text.empty() ||
        text.size() > 255)
        return false;
    // Leaves 0x21 to 0x7E without the angle brackets. Bytes from 0x80 up fail whether char is
    // signed or not: as negative numbers they are below the blank, otherwise they are above 0x7F.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F && c != '<' && c != '>'; }))
        return false;
    word = text;
    return true;
}

// Whether a word lies in committed memory that may be read.
bool IsReadableWord(const DWORD* pWord)
{
    // A guard page counts as unreadable although it is committed, since touching it raises an
    // exception.
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(pWord, &region, sizeof(region)) != sizeof(region) || region.State != MEM_COMMIT ||
        (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
        return false;
    // All four bytes must lie inside the region. In one from 0x10000 to 0x11000, the word at
    // 0x10FFC ends exactly at the limit and passes; one at 0x10FFE would end at 0x11002 and is
    // refused.
    const BYTE* pEnd = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
    return reinterpret_cast<const BYTE*>(pWord + 1) <= pEnd;
}

INT_PTR CALLBACK CrashDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_INITDIALOG:
    {
        RECT window;
        GetWindowRect(hDlg, &window);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        // Centres the dialog: 400 pixels on a 1920 pixel screen start at 960 - 200 = 760.
        const int x = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.5 - width / 2);
        const int y = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.5 - height / 2);
        SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
    {
        // Zero stands for a command that is no answer, and the dialog stays open.
        const INT_PTR result = GetCrashDialogResult(LOWORD(wParam));
        if (result)
            EndDialog(hDlg, result);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(hDlg, CRASH_DIALOG_DONT_SEND);
        return TRUE;
    }
    return FALSE;
}

// Anything but the send button counts as a refusal, including a dialog that could not be created,
// for which DialogBoxParamA returns -1 or 0.
bool AskUser()
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(CRASH_DIALOG_ID), nullptr, CrashDialogProc,
                           0) == CRASH_DIALOG_SEND;
}

}

// Each value is taken on its own: a missing or malformed one leaves that member at its default and
// does not affect the others.
CCrashReportSettings CCrashReportSettings::Read()
{
    CCrashReportSettings settings;
    ReadWord(MAIL_HOST_VALUE, settings.m_strMailHost);
    ReadWord(MAILBOX_VALUE, settings.m_strMailbox);
    ReadWord(SENDER_DOMAIN_VALUE, settings.m_strSenderDomain);
    std::string port;
    // At most five digits, so std::stoul can neither throw nor overflow. 99999 still gets this far
    // and is turned away by the range check, as is 0.
    if (ReadWord(MAIL_PORT_VALUE, port) && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        const unsigned long number = std::stoul(port);
        if (number >= 1 && number <= 65535)
            settings.m_nMailPort = static_cast<unsigned>(number);
    }
    return settings;
}

void SetCrashReportTitle(const std::string& title)
{
    Title() = title;
}

const std::string& GetCrashReportTitle()
{
    return Title();
}

// The crashed process writes to this path and the reporting one looks there again, so both must
// arrive at the same name.
std::string GetMiniDumpPath()
{
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof(folder), folder);
    // For a buffer that is too small GetTempPathA returns the size it needs, hence the upper
    // check. Without a folder the name is relative to the current directory. A returned folder
    // already ends in a backslash.
    const std::string prefix = length && length < sizeof(folder) ? std::string(folder, length) : std::string();
    return prefix + "minidump.dmp";
}

// Day, month and year as two digits each, so two reports on one day give equal texts. Empty on
// failure, which CrashReportHandler treats as not yet reported.
std::string GetReportDate()
{
    char date[32] = {};
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", date, sizeof(date)))
        return std::string();
    return date;
}

std::string GetReportAttachmentName(const std::string& path)
{
    // Without a backslash, npos + 1 is 0 and the whole path is the name.
    std::string name = path.substr(path.find_last_of('\\') + 1);
    const size_t point = name.find_last_of('.');
    // "C:\logs\app.log" becomes "app.txt", while "minidump.dmp" stays. The comparison is
    // case-sensitive, so "app.LOG" keeps its ending.
    if (point != std::string::npos && name.compare(point, std::string::npos, ".log") == 0)
        name.replace(point, std::string::npos, ".txt");
    return name;
}

INT_PTR GetCrashDialogResult(WORD commandId)
{
    if (commandId == CRASH_DIALOG_SEND)
        return CRASH_DIALOG_SEND;
    // IDCANCEL is what the Escape key sends.
    if (commandId == CRASH_DIALOG_DONT_SEND || commandId == IDCANCEL)
        return CRASH_DIALOG_DONT_SEND;
    return 0;
}

// Has the form of an unhandled exception filter: 1 is EXCEPTION_EXECUTE_HANDLER and 0 is
// EXCEPTION_CONTINUE_SEARCH. Without the library, its function or the file, no dump is made but
// the fatal error handler still runs.
LONG WINAPI WriteMiniDump(EXCEPTION_POINTERS* pExceptionPointers)
{
    typedef BOOL(WINAPI * MiniDumpWriteDumpFunction)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                                     PMINIDUMP_EXCEPTION_INFORMATION,
                                                     PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    bool bWritten = false;
    // From the system folder only: a DBGHELP.DLL beside the program or on the search path
    // would run inside the crashed process.
    HMODULE dbghelp = LoadSystemLibrary("dbghelp.dll");
    if (dbghelp)
    {
        const auto miniDumpWriteDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
        if (miniDumpWriteDump)
        {
            const std::string path = GetMiniDumpPath();
            HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
            {
                MINIDUMP_EXCEPTION_INFORMATION exception = {};
                // The current thread is recorded as the faulting one, so this has to run on the
                // thread that raised the exception.
                exception.ThreadId = GetCurrentThreadId();
                exception.ExceptionPointers = pExceptionPointers;
                // The exception pointers are addresses in this very process.
                exception.ClientPointers = FALSE;
                bWritten = miniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                             &exception, nullptr, nullptr) != FALSE;
                // Closed before the handler below, which may end this process and start one that
                // reads the dump.
                CloseHandle(file);
            }
        }
    }
    if (g_pfnFatalErrorHandler)
        g_pfnFatalErrorHandler();
    return bWritten ? 1 : 0;
}

void CrashReportHandler()
{
    // The process may be in any state: it ends without running exit-time code.
    HANDLE self = GetCurrentProcess();
    std::string reported;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), REPORT_TIME_VALUE, reported, true);
    const std::string today = GetReportDate();
    // One recorded report a day is enough: later crashes on that day end without a dialog.
    if (!today.empty() && reported == today)
        TerminateProcess(self, 1);

    char path[260] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A result as large as the buffer means the path was cut off and cannot be started.
    if (length == 0 || length >= sizeof(path))
        TerminateProcess(self, 1);

    // Quoted, since the path may contain blanks. CreateProcessA takes a writable buffer, hence
    // &commandLine[0] below.
    std::string commandLine = std::string("\"") + path + "\" " + SHOW_EXCEPTION_SWITCH;
    // Closed before the new process starts, so that the log is complete when that one reads it.
    g_Log.Close();
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        TerminateProcess(self, 1);
    }
    // Reached only when the new process could not be started; the crashed one then asks by itself.
    ShowCrashReportDialog({g_Log.GetFileName(), GetMiniDumpPath()}, Title());
}

// Stores today's date where CrashReportHandler looks for it. If the key cannot be opened for
// writing, nothing is recorded and the next crash asks again.
void RecordErrorReportTime()
{
    const std::string today = GetReportDate();
    HKEY key = nullptr;
    char emptyClass[] = "";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | RegistryViewFlag(true), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // With its terminating zero, unlike the settings-tree values.
    RegSetValueExA(key, REPORT_TIME_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    // Forces the value to disk now instead of at the system's next lazy write.
    RegFlushKey(key);
    RegCloseKey(key);
}

// Does not return: refusal, success and failure all end the process with code 1.
void ShowCrashReportDialog(const std::vector<std::string>& files, const std::string& senderName)
{
    if (!AskUser())
        ExitProcess(1);

    const CCrashReportSettings settings = CCrashReportSettings::Read();
    CCrashReportMail mail;
    mail.AddRecipient(settings.m_strMailbox);
    std::string senderAddress = senderName;
    // Blanks are replaced in the address only: "My App" is shown as it is and becomes "My_App@"
    // plus the sender domain.
    std::replace(senderAddress.begin(), senderAddress.end(), ' ', '_');
    mail.SetSender(senderName, senderAddress + "@" + settings.m_strSenderDomain);
    mail.SetSubject("Crash report data");
    for (const std::string& path : files)
        mail.AddAttachment(path, GetReportAttachmentName(path));
    // The day counts as reported only once the mail exchanger took the message.
    if (CCrashReportMail::SendCrashReportMail(mail, settings.m_strMailHost, settings.m_nMailPort) &&
        g_pfnErrorReportSentHook)
        g_pfnErrorReportSentHook();
    ExitProcess(1);
}

LONG LogExceptionReport(EXCEPTION_POINTERS* pExceptionPointers)
{
    g_Log.SetMaxLines(-1);
    const EXCEPTION_RECORD& exception = *pExceptionPointers->ExceptionRecord;
    const CONTEXT& context = *pExceptionPointers->ContextRecord;
    LogPrintf(g_Log, "Exception Address: <0x%x>\n",
              static_cast<unsigned>(reinterpret_cast<UINT_PTR>(exception.ExceptionAddress)));
    LogPrintf(g_Log, "Exception Code: %x\n", static_cast<unsigned>(exception.ExceptionCode));
    LogPrintf(g_Log, "Stack:\n");
    // Word by word, each checked first: the stack may end before 400 words above its
    // pointer, and the report must not fault in turn.
    const DWORD* pStack = reinterpret_cast<const DWORD*>(static_cast<UINT_PTR>(context.Esp));
    bool bReadable = true;
    for (int line = 0; line < 40 && bReadable; ++line)
    {
        std::string text;
        for (int word = 0; word < 10; ++word)
        {
            // Up to 40 lines of 10 words. If word 23 is the first unreadable one, the output is
            // two full lines and one of three words, and then both loops end.
            const DWORD* pWord = pStack + line * 10 + word;
            if (!IsReadableWord(pWord))
            {
                bReadable = false;
                break;
            }
            text += FormatTemp("0x%08x ", static_cast<unsigned>(*pWord));
        }
        LogPrintf(g_Log, "%s\n", text.c_str());
    }
    LogPrintf(g_Log, "\n");
    LogPrintf(g_Log, "Registers: \n");
    LogPrintf(g_Log, "EAX: 0x%x\tEBX: 0x%x\tECX: 0x%x\tEDX: 0x%x\n", static_cast<unsigned>(context.Eax),
              static_cast<unsigned>(context.Ebx), static_cast<unsigned>(context.Ecx),
              static_cast<unsigned>(context.Edx));
    LogPrintf(g_Log, "EDI: 0x%x\tESI: 0x%x\tEBP: 0x%x\tEIP: 0x%x\tESP: 0x%x\n", static_cast<unsigned>(context.Edi),
              static_cast<unsigned>(context.Esi), static_cast<unsigned>(context.Ebp),
              static_cast<unsigned>(context.Eip), static_cast<unsigned>(context.Esp));
    LogPrintf(g_Log, "SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%x\n", static_cast<unsigned>(context.SegCs),
              static_cast<unsigned>(context.SegDs), static_cast<unsigned>(context.EFlags));
    // Comes last, because the handler may end the process and the log must be written by then.
    if (g_pfnFatalErrorHandler)
        g_pfnFatalErrorHandler();
    return 1;
}

// Sends the report as the message text through the user's own mail program, so the mail host and
// port settings play no part. The process ends whatever the answer.
void ShowCrashReportDialogMapi(const std::string& body)
{
    if (AskUser())
    {
        const CCrashReportSettings settings = CCrashReportSettings::Read();
        CMapiMail mail;
        mail.AddRecipient(MAPI_TO, settings.m_strMailbox);
        mail.SetSubject("Error report");
        mail.SetNoteText(body);
        // MAPI_LOGON_UI allows MAPI to show a logon prompt when there is no session yet.
        if (mail.Send(MAPI_LOGON_UI) == SUCCESS_SUCCESS && g_pfnErrorReportSentHook)
            g_pfnErrorReportSentHook();
    }
    ExitProcess(1);
}
