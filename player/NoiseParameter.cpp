/*
 * Adds the local timer's elapsed time to the record's own total, so uneven frames still advance
 * the noise with the clock.
 */
#include "NoiseParameter.h"

#include <Engine/Utils/Noise.h>

NoiseParameter::NoiseParameter() : m_Timer(1.0f, 0.0f, GetGlobalTimer()) {}

float NoiseParameter::Update()
{
    m_fTime += static_cast<float>(m_Timer.GetElapsedTime());
    const float value = PerlinNoise(m_fTime * m_fFrequency, m_fOffset, 0) * m_fStrength + m_fMedian;
    if (m_Target)
        m_Target(value);
    return value;
}
