#include "ScreenSaverFile.h"

#include "AppModule.h"
#include "PreviewWnd.h"
#include "ScenePlayerLauncher.h"
#include "SettingsAnalytics.h"
#include "SettingsDlg.h"

#include <Engine/Utils/SystemLibrary.h>

#include <commctrl.h>
#include <objbase.h>

namespace
{
// The common start-up of the modes that show a window.
void StartWindowMode(HINSTANCE hInstance)
{
    InitComSecurity();
    // The bar classes: the settings dialog's track bars among them.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    g_AppModule.Init(hInstance);
}

void EndWindowMode()
{
    g_AppModule.Term();
    CoUninitialize();
}

HWND ToWindow(uint32_t window)
{
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
}

// Windows refuses to make a dialog whose owner is not a window: a number that names none
// means no owner.
HWND ToOwner(uint32_t window)
{
    const HWND hOwner = ToWindow(window);
    return hOwner && IsWindow(hOwner) ? hOwner : nullptr;
}

// The one settings dialog object of the process, made on first use (it is large).
CSettingsDlg& GetSettingsDialog()
{
    static CSettingsDlg* const s_pDialog = new CSettingsDlg;
    return *s_pDialog;
}
}

void InitComSecurity()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
}

void ChangeScreenSaverPassword(LoadLibraryFunction pfnLoadLibrary)
{
    const HMODULE hLibrary = pfnLoadLibrary("MPR.DLL");
    if (!hLibrary)
        return;
    using ChangePasswordFunction = DWORD(WINAPI*)(LPCSTR provider, HWND hParent, UINT reserved1, UINT reserved2);
    const auto pfnChangePassword = reinterpret_cast<ChangePasswordFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hLibrary, "PwdChangePasswordA")));
    if (pfnChangePassword)
        pfnChangePassword("SCRSAVE", nullptr, 0, 0);
    FreeLibrary(hLibrary);
}

int RunScreenSaverFile(HINSTANCE hInstance, const char* commandLine)
{
    const ScreenSaverArgs args = ParseScreenSaverArgs(commandLine);
    switch (args.mode)
    {
    case ScreenSaverMode::Settings:
        StartWindowMode(hInstance);
        GetSettingsDialog().DoModal(ToOwner(args.window));
        // The client's last hit leaves while COM and WinINet are still there.
        AnalyticsClient.reset();
        EndWindowMode();
        break;
    case ScreenSaverMode::Preview:
        StartWindowMode(hInstance);
        ShowPreview(ToWindow(args.window));
        EndWindowMode();
        break;
    case ScreenSaverMode::Run:
        LaunchScenePlayer();
        break;
    case ScreenSaverMode::Ignore:
        break;
    case ScreenSaverMode::ChangePassword:
        // The window number of the switch is not passed on.
        ChangeScreenSaverPassword(LoadSystemLibrary);
        break;
    }
    return 0;
}
