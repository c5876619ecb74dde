/*
 * Blocks the calling thread for the given time through PreciseSleep.
 */
#include "SoundPause.h"

#include <Engine/Utils/PreciseSleep.h>

void PauseSound(DWORD milliseconds)
{
    PreciseSleep(milliseconds);
}
