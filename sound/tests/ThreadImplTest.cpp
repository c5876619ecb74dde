// Worker threads of their objects: made suspended, started and woken by WakeThread, idle in
// WaitForWake, ended by a signal that EndThread waits for, with the loop's result as the
// thread's exit code.
#include <Engine/Sound/ThreadImpl.h>

#include <gtest/gtest.h>

namespace
{
class CWorker : public CThreadImpl<CWorker>
{
public:
    ~CWorker() override { EndThread(); }

    // Counts the wakes it sees until it is asked to end.
    DWORD Run()
    {
        m_bRan = true;
        while (WaitForWake())
        {
            ++m_nWakes;
            SetEvent(m_hWoken);
        }
        return 7;
    }

    HANDLE m_hWoken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    volatile bool m_bRan = false;
    volatile LONG m_nWakes = 0;
};

// Rests in steps until asked to end.
class CResting : public CThreadImpl<CResting>
{
public:
    ~CResting() override { EndThread(); }
    DWORD Run()
    {
        while (PauseFor(20))
            ++m_nPasses;
        return 3;
    }
    volatile LONG m_nPasses = 0;
};

DWORD ExitCode(HANDLE thread)
{
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    return code;
}

TEST(ThreadImpl, CreatedSuspendedAndEndedBySignal)
{
    CWorker worker;
    ASSERT_NE(nullptr, worker.GetHandle());
    EXPECT_NE(0u, worker.m_dwThreadId);
    Sleep(50);
    EXPECT_FALSE(worker.m_bRan);
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), ExitCode(worker.m_hThread));

    worker.WakeThread();
    for (int wake = 1; wake <= 3; ++wake)
    {
        worker.WakeThread();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.m_hWoken, 5000)) << wake;
        EXPECT_EQ(wake, worker.m_nWakes);
    }
    EXPECT_TRUE(worker.m_bRan);
    EXPECT_FALSE(worker.IsEndRequested());

    worker.EndThread();
    EXPECT_TRUE(worker.IsEndRequested());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.m_hThread, 0));
    EXPECT_EQ(7u, ExitCode(worker.m_hThread));
    worker.EndThread();
}

TEST(ThreadImpl, ThreadThatNeverRanEndsWithoutRunning)
{
    CWorker worker;
    worker.EndThread();
    EXPECT_FALSE(worker.m_bRan);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.m_hThread, 0));
    EXPECT_EQ(0u, ExitCode(worker.m_hThread));
}

TEST(ThreadImpl, RestIsCutShortByTheEnd)
{
    CResting resting;
    resting.WakeThread();
    while (resting.m_nPasses < 2)
        Sleep(5);
    const DWORD start = GetTickCount();
    resting.EndThread();
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(3u, ExitCode(resting.m_hThread));
}
}
