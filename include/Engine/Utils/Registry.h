// Registry values in the right view. Both programs are 32-bit: on 64-bit Windows
// HKLM "Software" is redirected for them unless an operation asks for the 64-bit
// view, which adds KEY_WOW64_64KEY only when IsWow64 says the process runs under WOW64.
#pragma once

#include <windows.h>

#include <string>

// True when this 32-bit process runs under WOW64, that is, on 64-bit Windows.
bool IsWow64();

// REG_DWORD under HKLM, always read in the 64-bit view on 64-bit Windows.
// A value whose data is not exactly 4 bytes fails; the output is then unchanged.
HRESULT ReadRegistryDword(const std::string& keyPath, const std::string& valueName, DWORD& value);

// REG_SZ (not REG_EXPAND_SZ); the text ends at the first zero byte or at the
// returned length. An empty value succeeds and leaves the output unchanged.
HRESULT ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                           std::string& text, bool bUse64BitView);

// Creates the key when needed; the REG_SZ data is the text without a terminating zero.
HRESULT WriteRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                            const std::string& text, bool bUse64BitView);

// Deletes a value under HKLM in the process's own (on 64-bit Windows, redirected) view.
HRESULT DeleteRegistryValue(const std::string& keyPath, const std::string& valueName);

// KEY_WOW64_64KEY when the 64-bit view is asked for and the process runs under WOW64, else 0.
REGSAM RegistryViewFlag(bool bUse64BitView);
