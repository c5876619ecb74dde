/*
 * Turns application events into Google Analytics hits, each an empty-bodied POST whose query
 * carries all the data. The constructor sets up the sender and the fixed start of the query, and
 * the setters add to that start, to the user properties or to the header block. Every event method
 * ends in Send, which merges these with the event's own parameters and passes the path to
 * CHttpSender. Counter, first-visit flag, last hit time and last page location carry over from hit
 * to hit, so the order of calls shows in what is sent. Destroying the object sends a last "end"
 * event and waits a limited time for requests in flight.
 */
#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/Analytics/HttpSender.h>
#include <Engine/Utils/SystemUtils.h>

#include <mmsystem.h>
#include <urlmon.h>

#include <cstdlib>
#include <cstring>

std::string UrlEncode(const std::string& text)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text)
    {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too:
        // 0xE9 becomes "%E9", and "/" (0x2F) becomes "%2F".
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~')
            encoded += c;
        else
        {
            encoded += '%';
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

// Takes the destination from the registry; the other constructor lets a caller such as a test
// supply it.
GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId)
    : GoogleAnalytics4(sessionCount, bFirstVisit, clientId, CAnalyticsSettings::Read())
{
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId,
                                   const CAnalyticsSettings& settings)
    : m_pSender(nullptr), m_strClientId(clientId), m_dwPreviousHitTime(0), m_nSessionCount(sessionCount),
      m_nSessionId(0), m_nHitCounter(0), m_bFirstVisit(bFirstVisit), m_strOrigin(settings.m_strOrigin)
{
    // The user agent is asked for while the name and the version are still empty.
    m_pSender = new CHttpSender(GetUserAgent());
    // Host, scheme and port must be set before the first request, because the sender keeps its
    // connection once it is open.
    m_pSender->SetHost(settings.m_strHost.c_str());
    m_pSender->SetSecure(settings.m_bSecure);
    m_pSender->SetPort(settings.m_nPort);

    // Both are outside text in a URL: a usual id or GUID is unchanged by the encoding.
    m_strBaseQuery = "v=2&tid=" + UrlEncode(settings.m_strMeasurementId) + "&cid=" + UrlEncode(m_strClientId) +
                     "&seg=1";
    m_strAppName = "undefined";
    m_nSessionId = std::rand() % 1000000001;
    m_dwPreviousHitTime = timeGetTime();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    // Sent while all members are still alive. SendRequest returns before the answer comes, so
    // without the wait below the process could end before this hit has left.
    SendEvent("end");
    // The sender stays: its session and the requests in flight live until the process ends.
    CHttpSender::WaitForPendingRequests(END_WAIT_MILLISECONDS);
}

// The name goes into each later hit as a user property. The headers are rebuilt because the
// fallback user agent contains it. Until this or SetAppVersion is called, the sender uses its
// default headers.
void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_strAppName = name;
    SetUserProperty("app_name", name);
    BuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_strAppVersion = version;
    SetUserProperty("app_version", version);
    BuildHeaders();
}

// Setting a key again replaces its value; the property then goes with every later hit.
void GoogleAnalytics4::SetUserProperty(const std::string& key, const std::string& value)
{
    m_UserProperties[key] = value;
}

// Appends instead of replacing: a second call leaves both "&sr=" entries in the query. The text is
// added without encoding, so it must already be fit for a URL, like "1280x1024". SetLanguage works
// the same way.
void GoogleAnalytics4::SetScreenResolution(const std::string& text)
{
    m_strScreenResolution = text;
    m_strBaseQuery += "&sr=" + text;
}

void GoogleAnalytics4::SetLanguage(const std::string& code)
{
    m_strLanguage = code;
    m_strBaseQuery += "&ul=" + code;
}

// The fallback depends on when it is called: "/" in the constructor, then for example "Name/"
// after SetAppName and "Name/1.2" after SetAppVersion.
std::string GoogleAnalytics4::GetUserAgent()
{
    char buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (SUCCEEDED(ObtainUserAgentString(0, buffer, &size)))
        return std::string(buffer, strnlen(buffer, sizeof(buffer)));
    return m_strAppName + "/" + m_strAppVersion;
}

// Replaces the sender's whole header block. The fixed length of 0 holds because PostPath always
// sends an empty body.
void GoogleAnalytics4::BuildHeaders()
{
    const std::string headers = "User-Agent: " + GetUserAgent() + "\n" + "Content-Length: 0\n" +
                                "Content-Type: text/plain; charset=utf-8\n" + "Origin: " + m_strOrigin + "\n" +
                                "sec-fetch-site: cross-site\n" + "sec-fetch-mode: no-cors\n" +
                                "sec-fetch-dest: empty\n" + "Connection: close\n";
    m_pSender->SetHeaders(headers.c_str());
}

void GoogleAnalytics4::SendEvent(const std::string& eventName)
{
    Send(eventName == "supportSession" ? "page_view" : eventName, {});
}

// The page view goes first: it stores the location, which the "ScreenView" hit then carries too.
// Only the second hit has the two parameters as "ep." entries.
void GoogleAnalytics4::ScreenView(const std::string& page)
{
    const std::map<std::string, std::string> parameters = {{"page_location", page}, {"page_title", page}};
    Send("page_view", parameters);
    Send("ScreenView", parameters);
}

void GoogleAnalytics4::Timing(int milliseconds)
{
    Send("timing", {{"value", std::to_string(milliseconds)}});
}

// The parameters are a copy, since the session id and the engagement time are added to them,
// overwriting entries of the same name. All keys are collected in a map, which puts them in byte
// order after the base query.
void GoogleAnalytics4::Send(const std::string& eventName, std::map<std::string, std::string> parameters)
{
    std::string query = m_strBaseQuery;

    // Across the wrap, a previous time of 0xFFFFFFF0 and a present one of 0x10 still give 32 ms.
    const DWORD now = timeGetTime();
    parameters["session_id"] = std::to_string(m_nSessionId);
    // Unsigned subtraction: right across the wrap of the millisecond count.
    parameters["engagement_time_msec"] = std::to_string(static_cast<DWORD>(now - m_dwPreviousHitTime));
    m_dwPreviousHitTime = timeGetTime();

    std::map<std::string, std::string> hit;
    if (m_bFirstVisit)
    {
        hit["_fv"] = "1";
        m_bFirstVisit = false;
    }
    if (m_nHitCounter == 0)
    {
        hit["_ss"] = "1";
        m_nHitCounter = 1;
    }
    else
        ++m_nHitCounter;
    hit["sct"] = std::to_string(m_nSessionCount);
    hit["_s"] = std::to_string(m_nHitCounter);
    hit["_p"] = std::to_string(std::rand());
    hit["en"] = eventName;

    // A page view uses its parameters only to find a new location; none is sent, not even session
    // id or engagement time. Without a location the former one stays.
    if (eventName == "page_view")
    {
        const auto location = parameters.find("page_location");
        if (location != parameters.end())
            m_strDocumentLocation = location->second;
    }
    else
    {
        // "007" is all digits and becomes "epn.count=007", whereas "-5", "1.2" and an empty text
        // go under "ep.". The presence of debug_mode is enough, whatever its value.
        for (const auto& parameter : parameters)
        {
            if (parameter.first == "engagement_time_msec")
                hit["_et"] = parameter.second;
            else if (parameter.first == "session_id")
                hit["sid"] = parameter.second;
            else if (parameter.first == "debug_mode")
                hit["_dbg"] = "1";
            else
                hit[(IsDecimal(parameter.second) ? "epn." : "ep.") + parameter.first] = parameter.second;
        }
    }

    if (!m_strDocumentLocation.empty())
    {
        hit["dl"] = m_strDocumentLocation;
        hit["dt"] = m_strDocumentLocation;
    }
    for (const auto& property : m_UserProperties)
        hit[(IsDecimal(property.second) ? "upn." : "up.") + property.first] = property.second;

    // Only the values are encoded. Keys go in as they are, so parameter and property names must be
    // plain URL text.
    for (const auto& parameter : hit)
        query += "&" + parameter.first + "=" + UrlEncode(parameter.second);
    TakePendingQuery(query);

    PostPath("/g/collect?" + query);
}

// The result is not used: a request under way also returns false, with ERROR_IO_PENDING as the
// sender's last error.
void GoogleAnalytics4::PostPath(const std::string& path)
{
    m_pSender->SendRequest("POST", path.c_str(), "", "Application");
}

// The text is added without a separator, so it has to bring its own "&". Clearing it makes it go
// out with one hit only.
void GoogleAnalytics4::TakePendingQuery(std::string& query)
{
    if (!m_strPendingQuery.empty())
    {
        query += m_strPendingQuery;
        m_strPendingQuery.clear();
    }
}
