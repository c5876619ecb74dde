/*
 * Turns three clocks into a smoothly wandering vector: each channel's clock time plus its start
 * offset is fed to Perlin noise and scaled by the channel's strength. Start offsets have to be set
 * before the first Evaluate, because they are copied into the phases once. Channels that never got
 * a strength stay at zero.
 */
#include <Engine/Scene/NoiseCoord.h>

#include <Engine/Utils/Noise.h>

#include <cfloat>
#include <cmath>

namespace
{
// The phase of a channel that has not been evaluated yet.
const float UNSET_PHASE = FLT_MIN;
}

CNoiseCoord::CNoiseCoord() : m_Phase{UNSET_PHASE, UNSET_PHASE, UNSET_PHASE} {}

void CNoiseCoord::SetStartOffsets(float x, float y, float z)
{
    m_StartOffsets[0] = x;
    m_StartOffsets[1] = y;
    m_StartOffsets[2] = z;
}

void CNoiseCoord::SetFrequencies(float x, float y, float z)
{
    m_Clocks[0].SetSpeed(x);
    m_Clocks[1].SetSpeed(y);
    m_Clocks[2].SetSpeed(z);
}

void CNoiseCoord::SetStrength(float x, float y, float z)
{
    const float strengths[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        m_Strength[i] = strengths[i];
        // This setter switches a channel on but not off; a strength set back to 0 still gives 0
        // through the multiplication.
        if (std::fabs(strengths[i]) > 1e-6f)
            m_bEnabled[i] = true;
    }
}

D3DXVECTOR3 CNoiseCoord::Evaluate()
{
    if (m_Phase[0] == UNSET_PHASE)
        for (int i = 0; i < 3; ++i)
            m_Phase[i] = m_StartOffsets[i];
    const float tx = static_cast<float>(m_Clocks[0].GetTime());
    const float ty = static_cast<float>(m_Clocks[1].GetTime());
    const float tz = static_cast<float>(m_Clocks[2].GetTime());
    // Each channel walks along another axis of the noise space.
    D3DXVECTOR3 result(0, 0, 0);
    if (m_bEnabled[0])
        result.x = PerlinNoise(0, 0, tx + m_Phase[0]) * m_Strength[0];
    if (m_bEnabled[1])
        result.y = PerlinNoise(0, ty + m_Phase[1], 0) * m_Strength[1];
    if (m_bEnabled[2])
        result.z = PerlinNoise(tz + m_Phase[2], 0, 0) * m_Strength[2];
    return result;
}
