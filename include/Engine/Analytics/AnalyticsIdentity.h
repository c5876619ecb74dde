// The installation's analytics identity and the machine facts both programs report: the
// client GUID, the session count and the off switch under HKLM "Software\Quarrydyne"
// (64-bit view), and the Windows version, country and interface language of the user.
#pragma once

#include <string>
#include <utility>

// The registry values shared by the scene player and the settings program.
extern const char* const ANALYTICS_KEY;
extern const char* const DISABLE_ANALYTICS_VALUE;
extern const char* const CLIENT_GUID_VALUE;
extern const char* const SESSION_COUNT_VALUE;

// True when a REG_SZ "DisableAnalytics" exists, whatever it holds.
bool IsAnalyticsDisabled();
// (client id, new): the stored "ClientGuid" (an empty stored text gives an empty id), or a
// new GUID stored now; ("", false) when it cannot be stored.
std::pair<std::string, bool> GetClientGuid();
// The stored "SessionCount" plus one, stored again; 1 when the stored text is missing, not
// decimal digits, or its successor leaves the 32-bit signed range.
int IncrementSessionCount();
// A new GUID as 36 upper-case characters without braces.
std::string CreateGuidString();
// "major.minor" from the registry's CurrentVersion numbers, else its "CurrentVersion" text,
// else "Unknown".
std::string GetWindowsVersionString();

// "%i.%i.%i" of RtlGetVersion's major, minor and build numbers; false without it.
bool GetOsVersionText(std::string& text);
// The ISO 3166 two-letter code of the user's nation; false when the system has none.
bool GetUserCountryCode(std::string& code);
// The ISO 639 name of the user's interface language; false when unknown (0x1400) or not found.
bool GetUserInterfaceLanguageCode(std::string& code);
