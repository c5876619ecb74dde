#include <Engine/Utils/CpuSpeed.h>

#include <Engine/Utils/DXUtil.h>

#include <windows.h>

CpuSpeed::TimeStampReader CpuSpeed::s_pfnReadTimeStamp = &TryReadTimeStampCounter;

namespace
{
const int WAIT_MILLISECONDS = 50;

// Spins until the performance counter has advanced by the given time.
void BusyWait(int milliseconds)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    const LONGLONG target = milliseconds * (frequency.QuadPart / 1000);
    LARGE_INTEGER start;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while (now.QuadPart - start.QuadPart < target);
}

// The same timer calls as BusyWait without the wait: in practice one more counter read.
void Calibrate(int milliseconds)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    const LONGLONG target = milliseconds * (frequency.QuadPart / 1000);
    LARGE_INTEGER start;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while (now.QuadPart - start.QuadPart == target);
}

// Time-stamp cycles spent in the function, -1 when reading the counter faulted.
long long CountCycles(void (*function)(int))
{
    unsigned long long before = 0;
    const bool readBefore = CpuSpeed::s_pfnReadTimeStamp(before);
    function(WAIT_MILLISECONDS);
    unsigned long long after = 0;
    const bool readAfter = CpuSpeed::s_pfnReadTimeStamp(after);
    if (!readBefore || !readAfter)
        return -1;
    return static_cast<long long>(after - before);
}
}

CpuSpeed::CpuSpeed() : m_iMHz(-1)
{
    const long long waitCycles = CountCycles(&BusyWait);
    const long long timerCycles = CountCycles(&Calibrate);
    // Cycles per microsecond of the 50 ms wait, that is MHz.
    m_iMHz = static_cast<int>((waitCycles - timerCycles) / (WAIT_MILLISECONDS * 1000LL));
}
