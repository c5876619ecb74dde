// The settings program's application module: the program instance that window classes
// and resources come from, and the one message loop of each thread that runs one.
#pragma once

#include "MessageLoop.h"

#include <windows.h>

#include <map>

class CAppModule
{
public:
    CAppModule();
    ~CAppModule();
    CAppModule(const CAppModule&) = delete;
    CAppModule& operator=(const CAppModule&) = delete;

    HRESULT Init(HINSTANCE hInstance);
    // Forgets the instance and every registered loop.
    void Term();
    // The instance given to Init, else the program's own.
    HINSTANCE GetModuleInstance() const;

    // The calling thread's loop; FALSE when the thread has one already (or for null).
    BOOL AddMessageLoop(CMessageLoop* pLoop);
    // FALSE when the calling thread has none.
    BOOL RemoveMessageLoop();
    // The loop of a thread, or null.
    CMessageLoop* GetMessageLoop(DWORD dwThreadId = ::GetCurrentThreadId()) const;

private:
    HINSTANCE m_hInstance = nullptr;
    // Loops are added and looked up from the threads that own them.
    mutable CRITICAL_SECTION m_csLoops;
    std::map<DWORD, CMessageLoop*> m_Loops;
};

// The process's one module.
extern CAppModule g_AppModule;
