// The framework's own error codes and the one message box that tells the user the
// screen saver cannot go on. Texts marked for translation go through the
// application's translator (CD3DApplication::GetText) with the English text as key.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001);
constexpr HRESULT D3DAPPERR_NOWINDOW = static_cast<HRESULT>(0x82000002);
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003);
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004);
constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005);
constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006);
constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007);
constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008);
constexpr HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B);
constexpr HRESULT D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C);
constexpr HRESULT D3DAPPERR_WALLPAPERMODE = static_cast<HRESULT>(0x8200000D);

// Where the messages send the user; the translation table uses the same texts.
extern const char* const D3DAPP_HELP_PAGE;
extern const char* const D3DAPP_SUPPORT_MAIL;

// English text in, text to show out. An empty translator leaves texts as they are.
using TextTranslator = std::function<std::string(const char* english)>;
using MessageBoxFunction = int(WINAPI*)(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type);

// The message for the code, then an empty line and "This screensaver will now exit.".
std::string GetErrorMessageText(HRESULT code, const TextTranslator& translate);

// Shows that message in an owner-less error box with the caption and waits for the
// user; then, when hWnd exists, clears bActive and posts WM_CLOSE to it. Returns
// the code. Tests pass their own pfnMessageBox.
HRESULT DisplayErrorMsg(HRESULT code, const char* caption, const TextTranslator& translate,
                        HWND hWnd, bool& bActive, MessageBoxFunction pfnMessageBox = MessageBoxA);
