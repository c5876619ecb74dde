/*
 * Holds one process-wide depth bias, 0.001 until the setter replaces it.
 */
#include <Engine/Graphics/MultipassDepthBias.h>

namespace
{
float s_fMultipassDepthBias = 0.001f;
}

void SetMultipassDepthBias(float value)
{
    s_fMultipassDepthBias = value;
}

float GetMultipassDepthBias()
{
    return s_fMultipassDepthBias;
}
