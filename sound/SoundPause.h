// The one place where the sound code waits without anything to wait for (the pause between
// attempts to restore a lost buffer); everything else waits on events.
#pragma once

#include <windows.h>

void PauseSound(DWORD milliseconds);
