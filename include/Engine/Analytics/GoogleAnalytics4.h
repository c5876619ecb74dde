// The analytics client of both programs: usage events sent to Google Analytics 4 in the
// form a web page's tag uses, one HTTP POST to "/g/collect?" per event with all data in the
// query and an empty body. Construct, set the name and version, send events, destroy
// (which sends "end"). One client per process, owned through a std::shared_ptr.
#pragma once

#include <Engine/Analytics/AnalyticsSettings.h>

#include <map>
#include <string>

class CHttpSender;

// The value encoding of the query: letters, digits and "-._~" pass, every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);

class GoogleAnalytics4
{
public:
    // The identity of the installation (the values both programs share); the
    // destination comes from the registry settings.
    GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId);
    GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId,
                     const CAnalyticsSettings& settings);
    // Sends "end" and gives the pending requests a moment to leave.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    // Both before the first hit, so that it carries the full header block.
    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    void SetUserProperty(const std::string& key, const std::string& value);
    // Each extends the base query every time it is called: call each once.
    void SetScreenResolution(const std::string& text);
    void SetLanguage(const std::string& code);

    // "supportSession" goes out as "page_view".
    void SendEvent(const std::string& eventName);
    // "page_view", then "ScreenView", both with "page_location" and "page_title" = page.
    void ScreenView(const std::string& page);
    void Timing(int milliseconds);
    void Send(const std::string& eventName, std::map<std::string, std::string> parameters);

    std::string GetUserAgent();
    void BuildHeaders();

    // Posts a path as Send does; appends the pending query to a text and clears it.
    void PostPath(const std::string& path);
    void TakePendingQuery(std::string& query);
    // Text appended once to the next hit's query.
    void SetPendingQuery(const std::string& text) { m_strPendingQuery = text; }

    const std::string& GetBaseQuery() const { return m_strBaseQuery; }
    CHttpSender* GetSender() const { return m_pSender; }

    // How long the destructor waits for the requests still in flight.
    static const DWORD END_WAIT_MILLISECONDS = 1000;

private:
    CHttpSender* m_pSender;
    std::string m_strClientId;
    std::string m_strBaseQuery;
    std::string m_strScreenResolution;
    std::string m_strLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName;
    std::string m_strPendingQuery;
    DWORD m_dwPreviousHitTime;
    std::string m_strDocumentLocation;
    int m_nSessionCount;
    int m_nSessionId;
    int m_nHitCounter;
    bool m_bFirstVisit;
    std::map<std::string, std::string> m_UserProperties;
    std::string m_strOrigin;
};
