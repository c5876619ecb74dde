// A program that shows the crash-report dialog as a restarted player does, for the tests
// of the dialog's answers: CrashReportHost.exe "<title>" "<file>"... (the sender name is the
// title, the files are attached).
#include <Engine/D3DApplication/CrashReport.h>
#include <Engine/Utils/SystemLibrary.h>

#include <shellapi.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RestrictLibrarySearch();
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> texts;
    for (int i = 1; i < count; ++i)
    {
        char text[MAX_PATH * 2] = {};
        WideCharToMultiByte(CP_ACP, 0, arguments[i], -1, text, sizeof(text), nullptr, nullptr);
        texts.push_back(text);
    }
    LocalFree(arguments);
    if (texts.empty())
        return 2;
    SetCrashReportTitle(texts[0]);
    g_pfnErrorReportSentHook = RecordErrorReportTime;
    ShowCrashReportDialog(std::vector<std::string>(texts.begin() + 1, texts.end()), texts[0]);
    return 0;
}
