// The parts of DXUtil that tests drive with their own clock readings and faults.
#pragma once

#include <windows.h>

// The stopwatch behind DxTimer. Counter values are performance-counter counts, or
// seconds in the fall-back on timeGetTime.
struct DxStopwatch
{
    bool bUsingQPF = false;
    LONGLONG llFrequency = 0;
    LONGLONG llBaseTime = 0;
    LONGLONG llStopTime = 0; // 0 while running
    double fBaseTime = 0.0;
    double fStopTime = 0.0;
    // Starts out stopped, so that a start while running, or a stop while stopped,
    // changes nothing.
    bool bStopped = true;
};

// One DxTimer command at the counter reading counterNow (performance-counter mode)
// or secondsNow (fall-back mode).
float DxStopwatchCommand(DxStopwatch& watch, int command, LONGLONG counterNow,
                         double secondsNow);

// The vectored exception handler that turns a fault of the guarded rdtsc into a
// failed read: all bits set and the instruction skipped.
LONG CALLBACK TimeStampCounterFaultHandler(EXCEPTION_POINTERS* pInfo);
// Address of that rdtsc instruction.
const void* TimeStampCounterInstruction();
