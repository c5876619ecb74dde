/*
 * Holds short texts that appear on screen after a delay, fade in, stay and fade out. Add turns the
 * delay into an absolute start time on the list's own clock, and Draw measures each message's age
 * against that same clock. Draw first erases expired messages, then hands those now showing to a
 * CachedText, each as a black shadow followed by a coloured copy, both with the opacity that
 * GetOpacity works out.
 */
#include <Engine/ScreensaverApp/TimedMessageList.h>

#include <Engine/Graphics/CachedText.h>

TimedMessageList& TimedMessageList::Instance()
{
    static TimedMessageList s_List;
    return s_List;
}

TimedMessageList::TimedMessageList() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
}

void TimedMessageList::Add(const std::string& text, float x, float y, const float* pColour, float scale,
                           float delay, float duration)
{
    TimedMessage message;
    message.m_strText = text;
    message.m_fStartTime = static_cast<float>(m_Clock.GetTime()) + delay;
    message.m_fDuration = duration;
    message.m_fX = x;
    message.m_fY = y;
    for (int i = 0; i < 4; ++i)
        message.m_Colour[i] = pColour[i];
    message.m_fScale = scale;
    m_Messages.push_back(message);
}

float TimedMessageList::GetOpacity(const TimedMessage& message, float elapsed) const
{
    float opacity = message.m_Colour[3];
    // Elapsed must lie between 0 and the duration, as Draw ensures; neither division then meets a
    // zero fade time. In a message shorter than both fades together the two factors multiply.
    if (elapsed < m_fFadeInTime)
        opacity *= elapsed / m_fFadeInTime;
    if (elapsed > message.m_fDuration - m_fFadeOutTime)
        opacity *= (message.m_fDuration - elapsed) / m_fFadeOutTime;
    return opacity;
}

void TimedMessageList::Draw(CachedText& text)
{
    const float now = static_cast<float>(m_Clock.GetTime());
    // The walk goes on with the next index after an erase, so a message that moved down
    // into the freed place waits for the next draw; it is not drawn, being expired too.
    for (size_t i = 0; i < m_Messages.size(); ++i)
    {
        if (now - m_Messages[i].m_fStartTime > m_Messages[i].m_fDuration)
            m_Messages.erase(m_Messages.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (TimedMessage& message : m_Messages)
    {
        const float elapsed = now - message.m_fStartTime;
        // A delayed message has a negative elapsed time here; it is passed over but stays in the
        // list.
        if (!(elapsed > 0.0f && elapsed < message.m_fDuration))
            continue;
        const float opacity = GetOpacity(message, elapsed);
        message.m_nAlpha = static_cast<int>(opacity * 255.0f);
        const float shadowColour[4] = {0.0f, 0.0f, 0.0f, opacity};
        const float shadowPosition[2] = {message.m_fX, message.m_fY};
        text.AddText(message.m_strText, shadowPosition, shadowColour, message.m_fScale);
        const float colour[4] = {message.m_Colour[0], message.m_Colour[1], message.m_Colour[2], opacity};
        const float position[2] = {message.m_fX - m_fShadowX, message.m_fY - m_fShadowY};
        text.AddText(message.m_strText, position, colour, message.m_fScale);
    }
}
