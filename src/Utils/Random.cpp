/*
 * Scales rand() linearly: 0 gives low, 32767 gives high.
 */
#include <Engine/Utils/Random.h>

#include <cstdlib>

float RandomFloat(float low, float high)
{
    return low + static_cast<float>(std::rand()) / 32767.0f * (high - low);
}
