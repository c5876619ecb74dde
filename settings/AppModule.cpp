/*
 * Holds the program instance and a map from thread id to message loop, guarded by one critical
 * section. Adding and removing act on the calling thread's entry, while lookup takes any thread
 * id. The loops are borrowed pointers that nothing here deletes.
 */
#include "AppModule.h"

CAppModule g_AppModule;

CAppModule::CAppModule()
{
    InitializeCriticalSection(&m_csLoops);
}

CAppModule::~CAppModule()
{
    DeleteCriticalSection(&m_csLoops);
}

HRESULT CAppModule::Init(HINSTANCE hInstance)
{
    m_hInstance = hInstance;
    return S_OK;
}

void CAppModule::Term()
{
    EnterCriticalSection(&m_csLoops);
    m_Loops.clear();
    LeaveCriticalSection(&m_csLoops);
    m_hInstance = nullptr;
}

HINSTANCE CAppModule::GetModuleInstance() const
{
    return m_hInstance ? m_hInstance : GetModuleHandleA(nullptr);
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* pLoop)
{
    if (!pLoop)
        return FALSE;
    EnterCriticalSection(&m_csLoops);
    // emplace leaves an existing entry untouched, so a second loop on the same thread is refused
    // and the first stays registered.
    const bool bAdded = m_Loops.emplace(GetCurrentThreadId(), pLoop).second;
    LeaveCriticalSection(&m_csLoops);
    return bAdded;
}

BOOL CAppModule::RemoveMessageLoop()
{
    EnterCriticalSection(&m_csLoops);
    const bool bRemoved = m_Loops.erase(GetCurrentThreadId()) != 0;
    LeaveCriticalSection(&m_csLoops);
    return bRemoved;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD dwThreadId) const
{
    EnterCriticalSection(&m_csLoops);
    const auto found = m_Loops.find(dwThreadId);
    CMessageLoop* pLoop = found != m_Loops.end() ? found->second : nullptr;
    LeaveCriticalSection(&m_csLoops);
    return pLoop;
}
