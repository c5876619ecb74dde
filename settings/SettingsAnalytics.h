// What the settings program tells the analytics, and two lookups the settings dialog
// shares with it: the product language stored in the registry and the model names of the
// monitors (from WMI's WmiMonitorID).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class GoogleAnalytics4;

// The settings program's one client, made when the dialog opens and analytics is allowed.
extern std::shared_ptr<GoogleAnalytics4> AnalyticsClient;

// The product name with its blanks made underscores: "Veskarond".
extern const char* const ANALYTICS_APP_NAME;
extern const char* const ANALYTICS_APP_VERSION;
// "Veskarond/Settings".
std::string GetAnalyticsPageTitle();

// "de", "fr" or "ru" when the stored "Language" is exactly "3: de", "3: fr" or "3: ru";
// "en" otherwise, a missing value included.
std::string GetLanguageCode();

// The part between the first and the second backslash ("DELA0A5" of
// "MONITOR\DELA0A5\{...}\0001"); empty when the text has no second backslash-separated part.
std::string SecondPathPart(const std::string& text);
// The low byte of each of the first length numbers, at most 64 characters.
std::string DecodeFriendlyName(const std::vector<long>& characters, long length);

// The model name of the monitor behind a display device of the system's display-device
// list (its DeviceID names the model), or an empty text. COM must be initialised on the
// calling thread; the WMI query waits at most MONITOR_NAME_WAIT_MILLISECONDS in all.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& device);
constexpr DWORD MONITOR_NAME_WAIT_MILLISECONDS = 5000;
