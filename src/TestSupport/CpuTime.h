// CPU and clock times of this process as Windows reports them, in milliseconds, for the bench
// programs (under Wine a process's times cover all its threads, the rasteriser's included).
#pragma once

#include <windows.h>

// A FILETIME span (100-nanosecond units) in milliseconds.
inline double FileTimeMilliseconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e4;
}

inline double ProcessCpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeMilliseconds(kernel) + FileTimeMilliseconds(user);
}

inline double ThreadCpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return FileTimeMilliseconds(kernel) + FileTimeMilliseconds(user);
}

// Milliseconds since Windows created this process.
inline double MillisecondsSinceProcessStart()
{
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    return FileTimeMilliseconds(now) - FileTimeMilliseconds(created);
}
