// The framework's analytics hooks in the screen-saver application: the registry's off
// switch, the client made after device creation, and the periodic sends of the loop.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/Analytics/AnalyticsIdentity.h>
#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/D3DApplication/AnalyticsSystemParameters.h>

bool CScreensaverApp::IsAnalyticsDisabled()
{
    return ::IsAnalyticsDisabled();
}

void CScreensaverApp::AnalyticsSystemParameters()
{
    ::AnalyticsSystemParameters(*this);
}

void CScreensaverApp::SendAnalyticsEvent(const char* eventName)
{
    if (m_pAnalytics)
        m_pAnalytics->SendEvent(eventName);
}

void CScreensaverApp::SendAnalyticsScreenView(const std::string& screen)
{
    if (m_pAnalytics)
        m_pAnalytics->ScreenView(screen);
}
