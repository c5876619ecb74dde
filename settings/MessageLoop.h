// The message loop of one thread, with the filters that may take a message before it is
// translated and dispatched, and the idle handlers that run whenever the queue is empty.
#pragma once

#include <windows.h>

#include <vector>

class CMessageFilter
{
public:
    // TRUE when the message was dealt with and must not be dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;

protected:
    ~CMessageFilter() = default;
};

class CIdleHandler
{
public:
    // TRUE asks for another turn before the next message, as long as none is waiting.
    virtual BOOL OnIdle() = 0;

protected:
    ~CIdleHandler() = default;
};

class CMessageLoop
{
public:
    CMessageLoop();
    virtual ~CMessageLoop() = default;

    // FALSE for a null pointer or one that is already there (or, to remove, not there).
    BOOL AddMessageFilter(CMessageFilter* pFilter);
    BOOL RemoveMessageFilter(CMessageFilter* pFilter);
    BOOL AddIdleHandler(CIdleHandler* pHandler);
    BOOL RemoveIdleHandler(CIdleHandler* pHandler);

    // Runs until WM_QUIT and returns its exit value. While no message waits the idle
    // handlers get a turn; a failed retrieval is skipped.
    int Run();

    // The filters, the last added first; TRUE when one took the message.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // One turn of every idle handler; TRUE when one asked for another.
    virtual BOOL OnIdle(int nIdleCount);
    // Whether a message ends an idle period (mouse moves, paints and the caret's
    // timer come too often to count).
    static BOOL IsIdleMessage(const MSG* pMsg);

    std::vector<CMessageFilter*> m_MessageFilters;
    std::vector<CIdleHandler*> m_IdleHandlers;
    MSG m_msg;
};
