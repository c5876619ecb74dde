// An estimate of the CPU clock in MHz: time-stamp-counter cycles over a 50 ms busy
// wait on the performance counter, less the cycles of the timer calls alone.
// Measured once by the constructor; the calling thread spins for about 50 ms.
#pragma once

class CpuSpeed
{
public:
    CpuSpeed();

    // -1 until measured; about 0 without a performance counter, 0 when the
    // time-stamp counter faults.
    int m_iMHz;

    // Reads the time-stamp counter (the guarded read of DXUtil); false when it faulted,
    // which makes the measurement count -1 cycles. Tests may swap in their own reader.
    using TimeStampReader = bool (*)(unsigned long long& value);
    static TimeStampReader s_pfnReadTimeStamp;
};
