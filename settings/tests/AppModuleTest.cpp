// The application module: one message loop per thread, found by thread, and the instance
// that window classes are registered with.
#include "AppModule.h"

#include <gtest/gtest.h>

namespace
{
// Shared by the test and LoopThread without a lock; the two events order the access. The start
// values are the opposite of what the test expects, so a result the thread did not write fails its
// check.
struct ThreadRun
{
    CAppModule* pModule;
    CMessageLoop* pLoop;
    BOOL bAdded = FALSE;
    BOOL bAddedAgain = TRUE;
    CMessageLoop* pFoundInThread = nullptr;
    HANDLE hAdded = nullptr;
    HANDLE hRemove = nullptr;
    BOOL bRemoved = FALSE;
};

// Adds, adds again and looks up on its own thread, then stays alive with its loop registered until
// hRemove is set, so that the test can look the loop up by thread id meanwhile.
DWORD WINAPI LoopThread(void* pContext)
{
    auto& run = *static_cast<ThreadRun*>(pContext);
    run.bAdded = run.pModule->AddMessageLoop(run.pLoop);
    run.bAddedAgain = run.pModule->AddMessageLoop(run.pLoop);
    run.pFoundInThread = run.pModule->GetMessageLoop();
    SetEvent(run.hAdded);
    WaitForSingleObject(run.hRemove, 10000);
    run.bRemoved = run.pModule->RemoveMessageLoop();
    return 0;
}

TEST(AppModule, EachThreadHasItsOwnLoop)
{
    CAppModule module;
    EXPECT_EQ(GetModuleHandleA(nullptr), module.GetModuleInstance());
    // Only compared, and unlike the executable's handle, so the check after Init shows that its
    // argument replaced the default.
    const HINSTANCE hInstance = reinterpret_cast<HINSTANCE>(0x10000);
    EXPECT_EQ(S_OK, module.Init(hInstance));
    EXPECT_EQ(hInstance, module.GetModuleInstance());

    CMessageLoop mainLoop, threadLoop;
    EXPECT_FALSE(module.AddMessageLoop(nullptr));
    EXPECT_TRUE(module.AddMessageLoop(&mainLoop));
    // This thread already has a loop, so a different one is refused too and mainLoop stays the one
    // found.
    EXPECT_FALSE(module.AddMessageLoop(&threadLoop));
    EXPECT_EQ(&mainLoop, module.GetMessageLoop());

    ThreadRun run{&module, &threadLoop};
    run.hAdded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    run.hRemove = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD threadId = 0;
    const HANDLE hThread = CreateThread(nullptr, 0, LoopThread, &run, 0, &threadId);
    ASSERT_TRUE(hThread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.hAdded, 10000));
    EXPECT_TRUE(run.bAdded);
    EXPECT_FALSE(run.bAddedAgain);
    EXPECT_EQ(&threadLoop, run.pFoundInThread);
    EXPECT_EQ(&threadLoop, module.GetMessageLoop(threadId));
    EXPECT_EQ(&mainLoop, module.GetMessageLoop());

    SetEvent(run.hRemove);
    WaitForSingleObject(hThread, 10000);
    // Read only after the wait on the thread: bRemoved is written after hAdded was set, so that
    // event does not cover it.
    EXPECT_TRUE(run.bRemoved);
    EXPECT_EQ(nullptr, module.GetMessageLoop(threadId));
    EXPECT_EQ(&mainLoop, module.GetMessageLoop());
    CloseHandle(hThread);
    CloseHandle(run.hAdded);
    CloseHandle(run.hRemove);

    EXPECT_TRUE(module.RemoveMessageLoop());
    EXPECT_FALSE(module.RemoveMessageLoop());

    // Term forgets the loops and the instance.
    module.AddMessageLoop(&mainLoop);
    module.Term();
    EXPECT_EQ(nullptr, module.GetMessageLoop());
    EXPECT_EQ(GetModuleHandleA(nullptr), module.GetModuleInstance());
}
}
