// Where the analytics hits go: the measurement id, the collection host, scheme and port,
// and the Origin header. Registry settings under HKLM "Software\Quarrydyne", shared by the
// scene player and the settings program; a missing or unusable value keeps its default.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

class CAnalyticsSettings
{
public:
    static const char* const DEFAULT_MEASUREMENT_ID;
    static const char* const DEFAULT_HOST;
    static const char* const DEFAULT_ORIGIN;
    // The registry values (REG_SZ) read by Read.
    static const char* const MEASUREMENT_ID_VALUE;
    static const char* const HOST_VALUE;
    static const char* const SCHEME_VALUE;
    static const char* const PORT_VALUE;
    static const char* const ORIGIN_VALUE;

    // "AnalyticsMeasurementId", "AnalyticsHost", "AnalyticsOrigin": any text of printable
    // characters without blanks; "AnalyticsScheme": "https" or "http" (any case);
    // "AnalyticsPort": a decimal port from 1 to 65535.
    static CAnalyticsSettings Read();

    std::string m_strMeasurementId = DEFAULT_MEASUREMENT_ID;
    std::string m_strHost = DEFAULT_HOST;
    bool m_bSecure = true;
    // 0: the scheme's own port (443 or 80).
    INTERNET_PORT m_nPort = 0;
    std::string m_strOrigin = DEFAULT_ORIGIN;
};
