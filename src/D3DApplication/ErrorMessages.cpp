/*
 * Turns a start-up or device error code into a text for the user and shows it in a message box.
 * The text is picked by a switch, passed through the optional translator for some codes and left
 * in English for the others, then closed with a translated final sentence. After the box, the
 * application's window, if there is one, is marked inactive and asked to close.
 */
#include <Engine/D3DApplication/ErrorMessages.h>

#include <d3d9.h>

const char* const D3DAPP_HELP_PAGE = "http://www.quarrydyne.com/support";
const char* const D3DAPP_SUPPORT_MAIL = "support@quarrydyne.com";

namespace
{
std::string Translate(const TextTranslator& translate, const std::string& english)
{
    // An unset translator is allowed and leaves the English text as it is.
    return translate ? translate(english.c_str()) : english;
}
}

std::string GetErrorMessageText(HRESULT code, const TextTranslator& translate)
{
    std::string message;
    switch (code)
    {
    case E_OUTOFMEMORY:
        message = Translate(translate, "Not enough memory.");
        break;
    case D3DAPPERR_NODIRECT3D:
        message = "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
                  "DirectX is correctly installed on your\nsystem";
        break;
    case D3DAPPERR_NOCOMPATIBLEDEVICES:
        // The page is joined on before the translation, so the translator is asked for the whole
        // sentence, address included.
        message = Translate(translate, std::string("Could not find any compatible Direct3D devices.\n"
                                                   "Please refer to ") + D3DAPP_HELP_PAGE);
        break;
    case D3DAPPERR_NOWINDOWABLEDEVICES:
        message = "This sample cannot run in a desktop\nwindow with the current display settings.\n"
                  "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\n"
                  "sample.";
        break;
    case D3DAPPERR_NOHARDWAREDEVICE:
        message = Translate(translate, std::string("No hardware-accelerated Direct3D devices were found.\n"
                                                   "Please refer to ") + D3DAPP_HELP_PAGE);
        break;
    case D3DAPPERR_HALNOTCOMPATIBLE:
        message = "This program requires functionality that is\nnot available on your Direct3D hardware\n"
                  "accelerator.";
        break;
    case D3DAPPERR_NOWINDOWEDHAL:
        message = "Your Direct3D hardware accelerator cannot\nrender into a window.\n";
        break;
    case D3DAPPERR_NODESKTOPHAL:
        message = "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
                  "desktop display settings.\n";
        break;
    case D3DAPPERR_NOHALTHISMODE:
        message = "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
                  "accelerator with the current desktop display\nsettings.\n";
        break;
    case D3DAPPERR_NONZEROREFCOUNT:
        message = "A D3D object has a non-zero reference\ncount (meaning things were not properly\n"
                  "cleaned up).";
        break;
    case D3DAPPERR_MEDIANOTFOUND:
        message = "Could not load required media.";
        break;
    case D3DAPPERR_RESETFAILED:
        message = "Could not reset the Direct3D device.";
        break;
    case D3DAPPERR_WALLPAPERMODE:
        message = Translate(translate, std::string("Could not initialize wallpaper mode. Please write us at ") +
                                           D3DAPP_SUPPORT_MAIL);
        break;
    case D3DERR_OUTOFVIDEOMEMORY:
        message = Translate(translate, "Not enough video memory for selected mode.");
        break;
    default:
        message = "Generic application error. Enable\ndebug output for detailed information.";
        break;
    }
    // Added for every code, the default included. A message that already ends in a line break gets
    // two empty lines before this sentence instead of one, as the D3DAPPERR_NOWINDOWEDHAL text
    // does.
    return message + "\n\n" + Translate(translate, "This screensaver will now exit.");
}

// Hands the code back unchanged, so a caller can report an error and return it in one statement. A
// null caption becomes an empty title, and a null pfnMessageBox falls back to MessageBoxA.
HRESULT DisplayErrorMsg(HRESULT code, const char* caption, const TextTranslator& translate,
                        HWND hWnd, bool& bActive, MessageBoxFunction pfnMessageBox)
{
    const std::string text = GetErrorMessageText(code, translate);
    (pfnMessageBox ? pfnMessageBox : MessageBoxA)(nullptr, text.c_str(), caption ? caption : "",
                                                  MB_ICONERROR);
    if (hWnd)
    {
        bActive = false;
        // Posted, not sent: the window handles the close when its message loop next runs, after
        // this function has returned. Without a window, bActive stays as it was.
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}
