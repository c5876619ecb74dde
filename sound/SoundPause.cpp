#include "SoundPause.h"

void PauseSound(DWORD milliseconds)
{
    Sleep(milliseconds);
}
