// The worker thread of an object (the stream's watchdog, the music's decode threads). The
// thread is made suspended with its object; WakeThread lets it run the first time and
// brings it back from WaitForWake; EndThread signals its loop and waits until the thread
// has ended, so a worker is never cut off while it holds a lock or its object goes.
#pragma once

#include <windows.h>

template <bool t_bManaged = true>
class CThreadT
{
public:
    CThreadT()
        : m_hEndEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_hWakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }

    // The owner ends the thread in its own destructor, before the members its loop uses go;
    // this one only makes sure.
    virtual ~CThreadT()
    {
        EndThread();
        if (t_bManaged && m_hThread)
            CloseHandle(m_hThread);
        if (m_hEndEvent)
            CloseHandle(m_hEndEvent);
        if (m_hWakeEvent)
            CloseHandle(m_hWakeEvent);
    }

    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual HANDLE GetHandle() const { return m_hThread; }

    // Any thread: the first call starts the suspended thread, later ones end its WaitForWake.
    void WakeThread()
    {
        if (!m_hThread)
            return;
        if (InterlockedExchange(&m_nStarted, 1) == 0)
            ResumeThread(m_hThread);
        else
            SetEvent(m_hWakeEvent);
    }

    // Asks the loop to end and waits for the thread. From the thread itself it only asks.
    void EndThread()
    {
        if (!m_hThread || m_bEnded)
            return;
        SetEvent(m_hEndEvent);
        if (GetCurrentThreadId() == m_dwThreadId)
            return;
        // A thread that never ran starts, sees the request and returns at once.
        if (InterlockedExchange(&m_nStarted, 1) == 0)
            ResumeThread(m_hThread);
        WaitForSingleObject(m_hThread, INFINITE);
        m_bEnded = true;
    }

    bool IsEndRequested() const { return WaitForSingleObject(m_hEndEvent, 0) != WAIT_TIMEOUT; }

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;

protected:
    // The thread's own waits. Both answer false when the thread is to end.
    // Idle until WakeThread.
    bool WaitForWake()
    {
        const HANDLE events[2] = {m_hEndEvent, m_hWakeEvent};
        return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }
    // Rests for the time, or less when the end is asked for.
    bool PauseFor(DWORD milliseconds) { return WaitForSingleObject(m_hEndEvent, milliseconds) == WAIT_TIMEOUT; }

private:
    HANDLE m_hEndEvent;
    HANDLE m_hWakeEvent;
    volatile LONG m_nStarted = 0;
    bool m_bEnded = false;
};
