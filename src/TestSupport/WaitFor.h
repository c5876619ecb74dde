// Polls a condition that another thread (a worker, the sound device, a child process) makes
// true, up to a time limit; the limits are generous, for Wine.
#pragma once

#include <windows.h>

#include <mmsystem.h>

template <class Condition>
bool WaitFor(Condition condition, DWORD timeoutMs, DWORD pollMs = 5)
{
    const DWORD start = timeGetTime();
    while (!condition())
    {
        if (timeGetTime() - start >= timeoutMs)
            return condition();
        Sleep(pollMs);
    }
    return true;
}
