// Three independent channels of smooth noise, each on its own clock whose speed is the
// channel's frequency; a channel gives 0 until a strength above 1e-6 enables it. Noise
// rotations rock objects with it.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <d3dx9math.h>

class CNoiseCoord
{
public:
    CNoiseCoord();

    // Taken over as the phases at the first evaluation only.
    void SetStartOffsets(float x, float y, float z);
    void SetFrequencies(float x, float y, float z);
    // Enables each channel whose strength exceeds 1e-6 in magnitude; never disables one.
    void SetStrength(float x, float y, float z);
    // The three channel values, by value: no state is shared between instances.
    D3DXVECTOR3 Evaluate();

    bool IsEnabled(int channel) const { return m_bEnabled[channel]; }

protected:
    CLocalTimer m_Clocks[3];
    float m_Phase[3];
    float m_StartOffsets[3] = {0, 0, 0};
    float m_Strength[3] = {0, 0, 0};
    bool m_bEnabled[3] = {false, false, false};
};
