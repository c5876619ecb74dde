// A tunable noise value handed to a target every frame: smooth gradient noise along the
// record's own time line, scaled and shifted (the fires' flip-book rates). The application
// keeps its records in a list, so change handlers and targets may hold their addresses.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <functional>

class NoiseParameter
{
public:
    NoiseParameter();

    void SetFrequency(float frequency) { m_fFrequency = frequency; }
    void SetStrength(float strength) { m_fStrength = strength; }
    void SetMedian(float median) { m_fMedian = median; }
    void SetOffset(float offset) { m_fOffset = offset; }

    // Advances the time by the timer's elapsed time and hands the value to the target (when set).
    // Returns the value.
    float Update();

    float m_fTime = 0;
    CLocalTimer m_Timer;
    float m_fFrequency = 1;
    float m_fStrength = 1;
    float m_fOffset = 0;
    float m_fMedian = 0;
    std::function<void(float)> m_Target;
};
