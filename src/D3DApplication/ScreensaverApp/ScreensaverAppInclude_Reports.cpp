// Crash reports of the screen-saver application: the crash handling that start-up
// installs and the report dialog of a player restarted after a crash.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/CrashReport.h>

void CScreensaverApp::InstallCrashHandling()
{
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(WriteMiniDump);
    g_pfnFatalErrorHandler = CrashReportHandler;
}

void CScreensaverApp::ShowCrashReport()
{
    // The log the crashed run wrote: the same path its start-up opened, so a "LogsRootDir"
    // folder is followed (the system folder would name no file then).
    const std::string logPath = GetLogFilePath();
    const std::string dumpPath = GetMiniDumpPath();
    ReadSettings();
    ShowCrashReportDialog({logPath, dumpPath}, m_strTitle);
}
