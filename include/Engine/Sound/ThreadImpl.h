// An object with a worker thread of its own that runs the object's `DWORD Run()` (whose
// result is the thread's exit code). The thread is created suspended in the constructor;
// the object starts it with WakeThread and ends it with EndThread in its own destructor.
#pragma once

#include <Engine/Sound/ThreadT.h>

template <class T>
class CThreadImpl : public CThreadT<true>
{
public:
    // A failed creation leaves no thread: waking and ending it then do nothing.
    CThreadImpl()
    {
        m_hThread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &m_dwThreadId);
        if (!m_hThread)
            m_dwThreadId = 0;
    }

    static DWORD WINAPI ThreadProc(LPVOID pParameter)
    {
        CThreadImpl* pThread = static_cast<CThreadImpl*>(pParameter);
        if (pThread->IsEndRequested())
            return 0;
        return static_cast<T*>(pThread)->Run();
    }
};
