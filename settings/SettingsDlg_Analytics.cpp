// The page view the settings dialog reports when it opens, with the installation's
// version, languages, Windows version, monitors and country as user properties.
#include "SettingsDlg.h"

#include "SettingsAnalytics.h"

#include <Engine/Analytics/AnalyticsIdentity.h>
#include <Engine/Analytics/GoogleAnalytics4.h>

#include <algorithm>
#include <cstdio>

namespace
{
// The result is cut to 63 characters and a terminator, which leaves ample room for two numbers and
// an "x".
std::string Format(const char* format, long a, long b)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}
}

// Only a failed device list makes this fail; disabled analytics or an empty client identifier
// returns S_OK with no client made and no session counted.
HRESULT CSettingsDlg::CollectAnalyticsParams()
{
    // Comes before the analytics check, so the adapter and monitor lists are built even when
    // nothing is reported. The monitor properties below read them.
    if (FAILED(BuildDeviceList()))
        return E_FAIL;
    if (IsAnalyticsDisabled())
        return S_OK;
    std::string appName = ANALYTICS_APP_NAME;
    std::replace(appName.begin(), appName.end(), ' ', '_');
    const std::pair<std::string, bool> identity = GetClientGuid();
    if (identity.first.empty())
        return S_OK;
    // Counted only when a report follows.
    const int sessionCount = IncrementSessionCount();
    AnalyticsClient = std::make_shared<GoogleAnalytics4>(sessionCount, identity.second, identity.first);
    GoogleAnalytics4& client = *AnalyticsClient;

    client.SetAppName(appName);
    client.SetAppVersion(ANALYTICS_APP_VERSION);
    client.SetScreenResolution(Format("%lux%lu", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    const std::string language = GetLanguageCode();
    client.SetLanguage(language);
    client.SetUserProperty("language", language);
    std::string text;
    if (GetOsVersionText(text))
        client.SetUserProperty("os_version", text);
    client.SetUserProperty("screen_count", std::to_string(m_dwNumMonitors));
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        // The second monitor's is "screen_size2".
        const std::string name = i == 0 ? "screen_size" : "screen_size" + std::to_string(i + 1);
        // Sizes are differences of desktop coordinates: a second monitor spanning 1920 to 3840
        // across and 0 to 1080 down gives "1920x1080".
        const RECT& rect = m_Monitors[i].rcMonitor;
        client.SetUserProperty(name, Format("%lix%li", rect.right - rect.left, rect.bottom - rect.top));
    }
    if (GetUserCountryCode(text))
        client.SetUserProperty("country", text);
    if (GetUserInterfaceLanguageCode(text))
        client.SetUserProperty("os_language", text);
    // Comes last, once the properties that go with the page view have been set.
    client.ScreenView(GetAnalyticsPageTitle());
    return S_OK;
}
