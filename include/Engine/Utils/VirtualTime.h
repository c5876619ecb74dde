// Drop-ins for the system's time functions. Normally each calls the function in
// its name; in debug-clock mode they follow the global clock, and the calendar
// starts at the fixed date 2022-08-01 01:35:25, so testing runs repeat exactly.
#pragma once

#include <windows.h>

#include <ctime>

void GetLocalTimeVirtual(LPSYSTEMTIME pTime);
void GetSystemTimeVirtual(LPSYSTEMTIME pTime);
// Calendar seconds; in debug-clock mode pTime is not written.
__time64_t TimeVirtual(__time64_t* pTime = nullptr);
DWORD TimeGetTimeVirtual();
void GetSystemTimeAsFileTimeVirtual(LPFILETIME pFileTime);
BOOL QueryPerformanceCounterVirtual(LARGE_INTEGER* pCount);
BOOL QueryPerformanceFrequencyVirtual(LARGE_INTEGER* pFrequency);
