#include <Engine/Utils/CpuSpeed.h>

#include <windows.h>

#include <atomic>

extern "C" unsigned long long CpuSpeedReadTimeStamp();

// rdtsc leaves the 64-bit count in edx:eax, which is where a cdecl function returns it.
asm(".text\n"
    ".globl _CpuSpeedReadTimeStamp\n"
    "_CpuSpeedReadTimeStamp:\n"
    "    rdtsc\n"
    "    ret\n");

CpuSpeed::TimeStampReader CpuSpeed::s_pfnReadTimeStamp = &CpuSpeedReadTimeStamp;

namespace
{
const int WAIT_MILLISECONDS = 50;

std::atomic<bool> g_bTimeStampFaulted{false};

// Any fault at the reader's first instruction means the counter cannot be read: an
// invalid instruction without a time-stamp counter, a privileged one where user code
// may not read it (Wine reports that as an access violation). The reader is called
// with nothing on the stack but its return address, so the fault is handled by
// returning 0 from it, as if it had run.
LONG CALLBACK TimeStampFaultHandler(EXCEPTION_POINTERS* pException)
{
    const EXCEPTION_RECORD& record = *pException->ExceptionRecord;
    if (record.ExceptionAddress != reinterpret_cast<void*>(CpuSpeed::s_pfnReadTimeStamp) ||
        (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE))
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& context = *pException->ContextRecord;
    context.Eip = *reinterpret_cast<DWORD*>(context.Esp);
    context.Esp += sizeof(DWORD);
    context.Eax = 0;
    context.Edx = 0;
    g_bTimeStampFaulted = true;
    return EXCEPTION_CONTINUE_EXECUTION;
}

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
    g_bTimeStampFaulted = false;
    const unsigned long long before = CpuSpeed::s_pfnReadTimeStamp();
    function(WAIT_MILLISECONDS);
    const unsigned long long after = CpuSpeed::s_pfnReadTimeStamp();
    if (g_bTimeStampFaulted)
        return -1;
    return static_cast<long long>(after - before);
}
}

CpuSpeed::CpuSpeed() : m_iMHz(-1)
{
    void* pHandler = AddVectoredExceptionHandler(1, &TimeStampFaultHandler);
    const long long waitCycles = CountCycles(&BusyWait);
    const long long timerCycles = CountCycles(&Calibrate);
    if (pHandler)
        RemoveVectoredExceptionHandler(pHandler);
    // Cycles per microsecond of the 50 ms wait, that is MHz.
    m_iMHz = static_cast<int>((waitCycles - timerCycles) / (WAIT_MILLISECONDS * 1000LL));
}
