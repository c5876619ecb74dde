/*
 * Keeps the highest committed private memory seen in the process. A thread measures at each
 * interval until the stop event is set, and the callers' threads may add samples of their own. All
 * sums pass through Note, which raises the peak under the lock.
 */
#include "CommittedMemoryWatch.h"

CCommittedMemoryWatch::CCommittedMemoryWatch(DWORD intervalMilliseconds) : m_dwInterval(intervalMilliseconds)
{
    // Lock and event must exist before the thread starts, since it uses both at once.
    InitializeCriticalSection(&m_Lock);
    m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, Sample, this, 0, nullptr);
}

CCommittedMemoryWatch::~CCommittedMemoryWatch()
{
    // The thread must have ended before its event and lock are destroyed.
    Stop();
    CloseHandle(m_hStop);
    DeleteCriticalSection(&m_Lock);
}

void CCommittedMemoryWatch::Stop()
{
    if (!m_hThread)
        return;
    SetEvent(m_hStop);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    Note(Measure());
}

SIZE_T CCommittedMemoryWatch::GetPeak()
{
    if (m_hThread)
        Note(Measure());
    EnterCriticalSection(&m_Lock);
    const SIZE_T peak = m_nPeak;
    LeaveCriticalSection(&m_Lock);
    return peak;
}

SIZE_T CCommittedMemoryWatch::Measure()
{
    SIZE_T committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const BYTE* address = nullptr; VirtualQuery(address, &region, sizeof(region)) == sizeof(region);)
    {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        // An address that does not rise means the walk has wrapped at the top.
        const BYTE* const next = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
        if (next <= address)
            break;
        address = next;
    }
    return committed;
}

DWORD WINAPI CCommittedMemoryWatch::Sample(void* pWatch)
{
    CCommittedMemoryWatch& watch = *static_cast<CCommittedMemoryWatch*>(pWatch);
    do
        watch.Note(Measure());
    while (WaitForSingleObject(watch.m_hStop, watch.m_dwInterval) == WAIT_TIMEOUT);
    return 0;
}

void CCommittedMemoryWatch::Note(SIZE_T bytes)
{
    EnterCriticalSection(&m_Lock);
    if (bytes > m_nPeak)
        m_nPeak = bytes;
    LeaveCriticalSection(&m_Lock);
}
