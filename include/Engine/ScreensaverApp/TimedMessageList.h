// On-screen texts that appear after a delay, fade in, stay for their time and fade out:
// the help overlay's lines. One process-wide list, drawn into a cached text every frame.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <string>
#include <vector>

class CachedText;

class TimedMessageList
{
public:
    class TimedMessage
    {
    public:
        std::string m_strText;
        float m_fStartTime = 0.0f;
        float m_fDuration = 0.0f;
        float m_fX = 0.0f;
        float m_fY = 0.0f;
        float m_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float m_fScale = 1.0f;
        int m_nAlpha = 0;   // 0 to 255, written by every Draw
    };

    static TimedMessageList& Instance();

    TimedMessageList();
    TimedMessageList(const TimedMessageList&) = delete;
    TimedMessageList& operator=(const TimedMessageList&) = delete;

    // The message starts delay seconds from now on the list's clock.
    void Add(const std::string& text, float x, float y, const float* pColour, float scale, float delay,
             float duration);
    // Drops expired messages, then queues the visible ones: a black shadow at the message's
    // place and the text itself moved up-left by the shadow offset.
    void Draw(CachedText& text);
    // The opacity a message has at its elapsed time (colour alpha and the fades).
    float GetOpacity(const TimedMessage& message, float elapsed) const;

    float m_fFadeInTime = 0.25f;
    float m_fFadeOutTime = 0.25f;
    float m_fShadowX = 0.0f;
    float m_fShadowY = 0.0f;
    CLocalTimer m_Clock;
    std::vector<TimedMessage> m_Messages;
};
