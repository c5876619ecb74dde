/*
 * Builds the analytics client for one run of the program: identity and session count first, then
 * the application's name, version, screen and language, then user properties about the machine,
 * and at last a timing and a screen view. The finished client goes to the application together
 * with the screen name and the current time. Without a client identity nothing is created, counted
 * or sent.
 */
#include <Engine/D3DApplication/AnalyticsSystemParameters.h>

#include <Engine/Analytics/AnalyticsIdentity.h>
#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Utils/Timer.h>

#include <algorithm>
#include <cstdio>

void AnalyticsSystemParameters(CD3DApplication& application)
{
    const std::string buildHash = application.GetBuildHash();
    std::string productName = application.GetProductName();
    std::replace(productName.begin(), productName.end(), ' ', '_');
    const std::string version = application.GetVersion();

    const std::pair<std::string, bool> identity = GetClientGuid();
    if (identity.first.empty())
        return;
    // Comes after the identity check, so a run without an identity does not raise the count.
    const int sessionCount = IncrementSessionCount();
    const std::shared_ptr<GoogleAnalytics4> pClient =
        std::make_shared<GoogleAnalytics4>(sessionCount, identity.second, identity.first);
    GoogleAnalytics4& client = *pClient;

    client.SetAppName(productName);
    // The build hash is the lower-case product name, '_' and the build number.
    const size_t underscore = buildHash.find_last_of('_');
    // A hash "my_app_123" with version "1.2" gives "1.2.123"; a hash without '_' is appended
    // whole.
    client.SetAppVersion(version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1)));
    char text[64];
    std::snprintf(text, sizeof(text), "%ux%u", static_cast<unsigned>(application.GetBackBufferDesc().Width),
                  static_cast<unsigned>(application.GetBackBufferDesc().Height));
    client.SetScreenResolution(text);
    client.SetLanguage(application.DetectLanguage());

    client.SetUserProperty("language", application.DetectLanguage());
    std::string osVersion;
    if (GetOsVersionText(osVersion))
        client.SetUserProperty("os_version", osVersion);
    client.SetUserProperty("is_wallpaper", application.IsWallpaperMode() ? "True" : "False");
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(application.m_dwNumMonitors));
    client.SetUserProperty("screen_count", text);
    // screen_count above reports the full number, while this loop stops at the size of the
    // m_Monitors array.
    const DWORD monitorCount = std::min<DWORD>(application.m_dwNumMonitors, D3DAPP_MAX_MONITORS);
    for (DWORD i = 0; i < monitorCount; ++i)
    {
        // Differences, because a monitor left of or above the primary one has negative
        // coordinates: -1920 to 0 is 1920 wide.
        const RECT& rect = application.m_Monitors[i].rcMonitor;
        std::snprintf(text, sizeof(text), "%ix%i", static_cast<int>(rect.right - rect.left),
                      static_cast<int>(rect.bottom - rect.top));
        // The first monitor has no number and the second gets 2: screen_size, screen_size2,
        // screen_size3.
        client.SetUserProperty(i == 0 ? std::string("screen_size") : "screen_size" + std::to_string(i + 1), text);
    }
    std::string country;
    // Country and interface language are left out when their lookup fails, rather than sent empty.
    if (GetUserCountryCode(country))
        client.SetUserProperty("country", country);
    std::string osLanguage;
    if (GetUserInterfaceLanguageCode(osLanguage))
        client.SetUserProperty("os_language", osLanguage);

    const std::string screen = productName + "/" + (application.IsWallpaperMode() ? "Wallpaper" : "Screensaver");
    // The fraction is cut off: a time of 1.2345 gives 1234.
    client.Timing(static_cast<int>(application.GetAppTimer()->GetTime() * 1000.0));
    client.ScreenView(screen);
    application.SetAnalytics(pClient, screen, static_cast<float>(application.GetAppTimer()->GetTime()));
}
