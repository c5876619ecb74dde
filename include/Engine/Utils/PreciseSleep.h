// The one way engine code waits a number of milliseconds. The frame clock owns time, so a
// wait is rare and always runs at a raised timer resolution; a raw Sleep in an engine library
// does not compile (cmake/EngineGuards.h, force-included into every engine source).
#pragma once

#include <windows.h>

// Sleeps for the milliseconds with the system timer at the period (timeBeginPeriod before,
// timeEndPeriod after); a period of 0 leaves the timer as it is.
void PreciseSleep(DWORD milliseconds, UINT period);
// The same at the multimedia timer's minimum period.
void PreciseSleep(DWORD milliseconds);
