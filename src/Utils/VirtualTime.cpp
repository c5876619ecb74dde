/*
 * Supplies calendar, millisecond, file-time and performance-counter readings that come from
 * Windows unless g_nDebugTimerMode is 1; then they are derived from the global timer and move only
 * as that timer does. In that mode the calendar readings add the timer's seconds to one fixed
 * start date, while the tick and counter readings are the timer's own time in milliseconds. The
 * mode is looked up at each call, so switching it between two readings mixes two unrelated scales.
 */
#include <Engine/Utils/VirtualTime.h>

#include <Engine/Utils/Timer.h>

#include <mmsystem.h>

#include <cstdint>

namespace
{
// The calendar of debug-clock mode starts here: 2022-08-01 01:35:25.000, a Monday.
SYSTEMTIME FixedDate()
{
    SYSTEMTIME date = {};
    date.wYear = 2022;
    date.wMonth = 8;
    date.wDayOfWeek = 1;
    date.wDay = 1;
    date.wHour = 1;
    date.wMinute = 35;
    date.wSecond = 25;
    date.wMilliseconds = 0;
    return date;
}

double GlobalSeconds()
{
    return GetGlobalTimer()->GetTime();
}

int32_t GlobalMilliseconds()
{
    // Truncates to whole milliseconds; int32_t holds about 24.8 days of them.
    return static_cast<int32_t>(GlobalSeconds() * 1000);
}
}

void GetLocalTimeVirtual(LPSYSTEMTIME pTime)
{
    if (g_nDebugTimerMode != 1)
    {
        GetLocalTime(pTime);
        return;
    }
    const SYSTEMTIME date = FixedDate();
    FILETIME start;
    SystemTimeToFileTime(&date, &start);
    const uint64_t startUnits = (static_cast<uint64_t>(start.dwHighDateTime) << 32) | start.dwLowDateTime;
    // Hundred-nanosecond units; the sum is taken in double, as the clock's time is.
    const uint64_t units = static_cast<uint64_t>(startUnits + GlobalSeconds() * 10000000.0);
    FILETIME now;
    now.dwLowDateTime = static_cast<DWORD>(units);
    now.dwHighDateTime = static_cast<DWORD>(units >> 32);
    FileTimeToSystemTime(&now, pTime);
}

void GetSystemTimeVirtual(LPSYSTEMTIME pTime)
{
    if (g_nDebugTimerMode != 1)
    {
        GetSystemTime(pTime);
        return;
    }
    // Debug mode has no time-zone offset: system time and local time read the same.
    GetLocalTimeVirtual(pTime);
}

__time64_t TimeVirtual(__time64_t* pTime)
{
    if (g_nDebugTimerMode != 1)
        return _time64(pTime);
    const SYSTEMTIME date = FixedDate();
    tm local = {};
    local.tm_year = date.wYear - 1900;
    local.tm_mon = date.wMonth - 1;
    local.tm_mday = date.wDay;
    local.tm_hour = date.wHour;
    local.tm_min = date.wMinute;
    local.tm_sec = date.wSecond;
    local.tm_isdst = 0;
    const int64_t seconds = _mktime64(&local);
    // The division drops the part below a second: 1500 ms on the timer add 1 s to the start.
    return (seconds * 10000000 + static_cast<int64_t>(GlobalMilliseconds()) * 10000) / 10000000;
}

DWORD TimeGetTimeVirtual()
{
    if (g_nDebugTimerMode != 1)
        return timeGetTime();
    return static_cast<DWORD>(GlobalMilliseconds());
}

void GetSystemTimeAsFileTimeVirtual(LPFILETIME pFileTime)
{
    if (g_nDebugTimerMode != 1)
    {
        GetSystemTimeAsFileTime(pFileTime);
        return;
    }
    SYSTEMTIME now;
    GetLocalTimeVirtual(&now);
    SystemTimeToFileTime(&now, pFileTime);
}

BOOL QueryPerformanceCounterVirtual(LARGE_INTEGER* pCount)
{
    if (g_nDebugTimerMode != 1)
        return QueryPerformanceCounter(pCount);
    pCount->QuadPart = static_cast<int64_t>(GlobalSeconds() * 1000);
    return TRUE;
}

BOOL QueryPerformanceFrequencyVirtual(LARGE_INTEGER* pFrequency)
{
    if (g_nDebugTimerMode != 1)
        return QueryPerformanceFrequency(pFrequency);
    // Has to match the 1000 counts a second of QueryPerformanceCounterVirtual, or count divided by
    // frequency is no longer seconds.
    pFrequency->QuadPart = 1000;
    return TRUE;
}
