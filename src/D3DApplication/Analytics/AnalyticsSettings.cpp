/*
 * Reads where analytics hits are sent from the registry, falling back to built-in defaults. Read
 * starts from a default object and lets each value override its own field only if it passes its
 * checks, so one bad value never spoils the others. The results end up in the request line, the
 * headers and the connection, which is why the texts are restricted here.
 */
#include <Engine/Analytics/AnalyticsSettings.h>
#include <Engine/Analytics/AnalyticsIdentity.h>

#include <Engine/Utils/Registry.h>

#include <algorithm>
#include <cctype>

const char* const CAnalyticsSettings::DEFAULT_MEASUREMENT_ID = "G-XXXXXXXXXX";
const char* const CAnalyticsSettings::DEFAULT_HOST = "www.google-analytics.com";
const char* const CAnalyticsSettings::DEFAULT_ORIGIN = "https://www.quarrydyne.com";
const char* const CAnalyticsSettings::MEASUREMENT_ID_VALUE = "AnalyticsMeasurementId";
const char* const CAnalyticsSettings::HOST_VALUE = "AnalyticsHost";
const char* const CAnalyticsSettings::SCHEME_VALUE = "AnalyticsScheme";
const char* const CAnalyticsSettings::PORT_VALUE = "AnalyticsPort";
const char* const CAnalyticsSettings::ORIGIN_VALUE = "AnalyticsOrigin";

namespace
{
// The value as a word of printable characters, or false: a blank or a line break would
// end up in a request line or a header.
bool ReadWord(const char* valueName, std::string& word)
{
    // Read into a local first: word changes only on success, so Read can ignore the result and
    // still keep its default.
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, ANALYTICS_KEY, valueName, text, true)) || text.empty() ||
        text.size() > 255)
        return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; }))
        return false;
    word = text;
    return true;
}
}

CAnalyticsSettings CAnalyticsSettings::Read()
{
    CAnalyticsSettings settings;
    ReadWord(MEASUREMENT_ID_VALUE, settings.m_strMeasurementId);
    ReadWord(HOST_VALUE, settings.m_strHost);
    ReadWord(ORIGIN_VALUE, settings.m_strOrigin);

    std::string scheme;
    if (ReadWord(SCHEME_VALUE, scheme))
    {
        // Lower case makes "HTTP" and "http" equal. The unsigned parameter matters because tolower
        // is undefined for negative values.
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (scheme == "http")
            settings.m_bSecure = false;
        else if (scheme == "https")
            settings.m_bSecure = true;
    }

    std::string port;
    // ReadWord has refused an empty text, so stoul gets one to five digits and can't throw.
    // "65536" passes this test and fails the range check below.
    if (ReadWord(PORT_VALUE, port) && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        const unsigned long number = std::stoul(port);
        if (number >= 1 && number <= 65535)
            settings.m_nPort = static_cast<INTERNET_PORT>(number);
    }
    return settings;
}
