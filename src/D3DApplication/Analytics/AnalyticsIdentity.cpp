/*
 * Gathers the facts that identify an installation and its machine for analytics. The off switch,
 * the client GUID and the session count are string values in one registry key under
 * HKEY_LOCAL_MACHINE, so they outlast the process and are read afresh on each call. GetClientGuid
 * and IncrementSessionCount also write back what they return, while the remaining functions just
 * read the registry or ask Windows. Where a fact can't be had, callers get false, an empty string,
 * "Unknown" or a restarted count, depending on the function.
 */
#include <Engine/Analytics/AnalyticsIdentity.h>

#include <Engine/Utils/Registry.h>
#include <Engine/Utils/SystemLibrary.h>
#include <Engine/Utils/SystemUtils.h>

#include <windows.h>
#include <objbase.h>

#include <climits>
#include <cstdio>
#include <vector>

// CAnalyticsSettings reads the destination from this same key, so a change here moves both the
// identity and the settings.
const char* const ANALYTICS_KEY = "Software\\Quarrydyne";
const char* const DISABLE_ANALYTICS_VALUE = "DisableAnalytics";
const char* const CLIENT_GUID_VALUE = "ClientGuid";
const char* const SESSION_COUNT_VALUE = "SessionCount";

namespace
{
const char* const WINDOWS_VERSION_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion";

std::string FormatGuid(const GUID& guid)
{
    // Groups of 8, 4, 4, 4 and 12 digits with four dashes make 36 characters, 37 with the
    // terminating zero.
    char text[40];
    std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// The system's text for a request, sized by a first call without a buffer; false when
// either call gives 0.
template <typename Call>
bool AskSized(Call call, std::string& text)
{
    const int size = call(nullptr, 0);
    if (size <= 0)
        return false;
    // One byte more than was asked for, so the text stays zero-terminated even if the call fills
    // all of size. A two-letter code reported as size 3 gets a buffer of 4.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (call(buffer.data(), size) == 0)
        return false;
    text = buffer.data();
    return true;
}
}

// Only the success of the read counts, not the content: "0" disables as much as "1". A DWORD value
// of the same name does not, since it can't be read as a string.
bool IsAnalyticsDisabled()
{
    std::string value;
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, ANALYTICS_KEY, DISABLE_ANALYTICS_VALUE, value, true));
}

// The flag is true only if a GUID was made and stored by this very call, which marks a first
// visit. A stored text is returned unchecked, even an empty one. If creating or writing fails the
// id is empty, so no GUID is handed out that the next run would not find again.
std::pair<std::string, bool> GetClientGuid()
{
    std::string stored;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, ANALYTICS_KEY, CLIENT_GUID_VALUE, stored, true)))
        return {stored, false};
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid)))
        return {std::string(), false};
    const std::string text = FormatGuid(guid);
    if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, ANALYTICS_KEY, CLIENT_GUID_VALUE, text, true)))
        return {std::string(), false};
    return {text, true};
}

// The count starts at 1 and is replaced only by a stored number whose successor fits an int: "41"
// gives 42, while "2147483647" would give 2147483648 and so restarts at 1.
int IncrementSessionCount()
{
    std::string stored;
    int count = 1;
    // At most ten digits can be in range; a longer text is not parsed at all.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, ANALYTICS_KEY, SESSION_COUNT_VALUE, stored, true)) &&
        IsDecimal(stored) && stored.size() <= 10)
    {
        // Ten digits are at most 9999999999, so neither the parse nor the added 1 can overflow
        // here.
        const unsigned long long next = std::stoull(stored) + 1;
        if (next <= static_cast<unsigned long long>(INT_MAX))
            count = static_cast<int>(next);
    }
    WriteRegistryString(HKEY_LOCAL_MACHINE, ANALYTICS_KEY, SESSION_COUNT_VALUE, std::to_string(count), true);
    return count;
}

std::string CreateGuidString()
{
    GUID guid = {};
    CoCreateGuid(&guid);
    return FormatGuid(guid);
}

// The two numeric values exist from Windows 10 on and give "10.0". Older systems lack them and
// fall through to the CurrentVersion string, which newer systems keep at "6.3" for compatibility.
std::string GetWindowsVersionString()
{
    DWORD major = 0;
    DWORD minor = 0;
    if (SUCCEEDED(ReadRegistryDword(WINDOWS_VERSION_KEY, "CurrentMajorVersionNumber", major)) &&
        SUCCEEDED(ReadRegistryDword(WINDOWS_VERSION_KEY, "CurrentMinorVersionNumber", minor)))
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
        return text;
    }
    std::string version;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, WINDOWS_VERSION_KEY, "CurrentVersion", version, true)))
        return version;
    return "Unknown";
}

// RtlGetVersion reports the real version, where GetVersionEx depends on the program's manifest.
// The text is left untouched when false is returned.
bool GetOsVersionText(std::string& text)
{
    // ntdll is always loaded; taken by its full path like every other system library.
    HMODULE ntdll = LoadSystemLibrary("ntdll.dll");
    if (!ntdll)
        return false;
    typedef LONG(WINAPI * RtlGetVersionFunction)(OSVERSIONINFOEXW*);
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    bool found = false;
    if (rtlGetVersion)
    {
        OSVERSIONINFOEXW version = {};
        // Five DWORDs (20), 128 wide characters (256), three WORDs (6) and two bytes (2) make 284.
        // The size field set next tells the system which form of the record it is given.
        static_assert(sizeof(version) == 284, "the extended version record");
        version.dwOSVersionInfoSize = sizeof(version);
        rtlGetVersion(&version);
        char buffer[48];
        std::snprintf(buffer, sizeof(buffer), "%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                      static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber));
        text = buffer;
        found = true;
    }
    FreeLibrary(ntdll);
    return found;
}

bool GetUserCountryCode(std::string& code)
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    return AskSized([nation](char* buffer, int size) { return GetGeoInfoA(nation, GEO_ISO2, buffer, size, 0); },
                    code);
}

// False without asking for the one excluded language id, and also when the system has no name for
// the language.
bool GetUserInterfaceLanguageCode(std::string& code)
{
    const LANGID language = GetUserDefaultUILanguage();
    if (language == 0x1400)
        return false;
    return AskSized(
        [language](char* buffer, int size) { return GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, buffer, size); },
        code);
}
