// The committed private memory of this process as Windows counts it (VirtualQuery over the whole
// address space: committed regions of the private type), sampled by a thread of its own from
// construction to Stop, with its highest value kept. Under Wine this is the Windows side only;
// the Linux resident size of the process is another figure.
#pragma once

#include <windows.h>

class CCommittedMemoryWatch
{
public:
    explicit CCommittedMemoryWatch(DWORD intervalMilliseconds);
    ~CCommittedMemoryWatch();
    CCommittedMemoryWatch(const CCommittedMemoryWatch&) = delete;
    CCommittedMemoryWatch& operator=(const CCommittedMemoryWatch&) = delete;

    // Ends the sampling after one last sample; the peak stays readable.
    void Stop();
    // The highest sum seen, a sample taken now included while the watch runs.
    SIZE_T GetPeak();
    // One walk of the address space.
    static SIZE_T Measure();

private:
    static DWORD WINAPI Sample(void* pWatch);
    void Note(SIZE_T bytes);

    DWORD m_dwInterval;
    HANDLE m_hStop;
    HANDLE m_hThread;
    CRITICAL_SECTION m_Lock;
    SIZE_T m_nPeak = 0;
};
