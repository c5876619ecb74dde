/*
 * Sends HTTP requests through WinINet without waiting for the answer. A sender opens its session
 * and connection on the first request and reuses them for later ones. Each request gets a heap
 * record as its context; once the request is under way, InternetStatusCallback closes its handle
 * and frees the record, possibly on another thread. A process-wide counter and an event tie the
 * two sides together, so that WaitForPendingRequests can wait for the requests of all senders.
 */
#include <Engine/Analytics/AnalyticsSettings.h>
#include <Engine/Analytics/HttpSender.h>

#include <atomic>
#include <cstdio>
#include <cstring>

const char* const CHttpSender::DEFAULT_HEADERS = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

namespace
{
// What a request's context points at: the callback owns and frees it.
struct TRequestRecord
{
    HINTERNET hRequest;
    char* pBody;
    // Marks a live record: the connection's own callbacks carry the sender as context.
    DWORD dwSignature;
    // 1 while the request is counted as pending.
    LONG nCounted;
};

const DWORD RECORD_SIGNATURE = 0x52514552;

// Requests of the whole process still in flight, and an event set at each completion.
std::atomic<long> g_nPendingRequests(0);

// Created on first use and kept until the process ends. It resets itself after releasing one
// waiter, and stays set if nobody is waiting, so a completion just before a wait is not lost.
HANDLE CompletionEvent()
{
    static const HANDLE s_hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return s_hEvent;
}

char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The exchange lets only one caller see the 1, so a request is subtracted once at most. A record
// that was never counted changes nothing. The counter drops before the event is set, so a woken
// waiter sees the new value.
void Uncount(TRequestRecord& record)
{
    if (InterlockedExchange(&record.nCounted, 0) == 1)
    {
        --g_nPendingRequests;
        SetEvent(CompletionEvent());
    }
}

void FreeRecord(TRequestRecord* pRecord)
{
    Uncount(*pRecord);
    pRecord->dwSignature = 0;
    delete[] pRecord->pBody;
    delete pRecord;
}
}

// Runs for the session and the handles made from it, so the context may be null, a sender or a
// request record. Only a completed request is cleaned up here.
void CALLBACK InternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID statusInformation,
                                     DWORD statusInformationLength)
{
    if (status == INTERNET_STATUS_REQUEST_COMPLETE)
    {
        TRequestRecord* pRecord = reinterpret_cast<TRequestRecord*>(context);
        if (!pRecord || pRecord->dwSignature != RECORD_SIGNATURE)
            return;
        InternetCloseHandle(pRecord->hRequest);
        std::printf("Status: Request complete: %s\n", pRecord->pBody ? pRecord->pBody : "");
        std::fflush(stdout);
        FreeRecord(pRecord);
    }
    else if (status == INTERNET_STATUS_COOKIE_HISTORY)
    {
        // The information is read as four BOOLs in the order of the texts below; a shorter block
        // is ignored.
        const BOOL* pFlags = static_cast<const BOOL*>(statusInformation);
        if (!pFlags || statusInformationLength < 4 * sizeof(BOOL))
            return;
        static const char* const texts[] = {"Cookie Accepted\n", "Cookie Leashed\n", "Cookie Downgraded\n",
                                            "Cookie Rejected\n"};
        for (int flag = 0; flag < 4; ++flag)
        {
            if (pFlags[flag])
                std::fputs(texts[flag], stdout);
        }
        std::fflush(stdout);
    }
}

CHttpSender::CHttpSender(const std::string& userAgent)
    : m_pHost(CopyText(CAnalyticsSettings::DEFAULT_HOST)), m_pHeaders(CopyText(DEFAULT_HEADERS)),
      m_strUserAgent(userAgent)
{
}

CHttpSender::~CHttpSender()
{
    // The handles stay open: requests still in flight belong to the callback.
    delete[] m_pHost;
    delete[] m_pHeaders;
}

// Call it straight after the failing call, before anything else can change the thread's last
// error. Success leaves the stored error as it was.
bool CHttpSender::KeepError(bool bSuccess)
{
    if (!bSuccess)
        m_dwLastError = GetLastError();
    return bSuccess;
}

DWORD CHttpSender::GetRequestFlags() const
{
    // Certificates are checked in full, also their common name.
    const DWORD common = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    return m_bSecure ? common | INTERNET_FLAG_SECURE : common;
}

// The callback is set on the session before any connection is made, because WinINet handles
// inherit it from their parent at creation.
bool CHttpSender::Open()
{
    if (!m_hSession)
        m_hSession = InternetOpenA(m_strUserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                   INTERNET_FLAG_ASYNC);
    if (!m_hSession)
        return KeepError(false);
    InternetSetStatusCallback(m_hSession, InternetStatusCallback);
    return true;
}

// An open connection is reused, so a host, port or scheme changed afterwards has no effect on it
// until CloseConnection. Port 0 means the scheme's default, 443 or 80.
bool CHttpSender::Connect()
{
    if (!Open())
        return false;
    if (!m_hConnection)
    {
        const INTERNET_PORT port = m_nPort ? m_nPort
                                           : (m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
        m_hConnection = InternetConnectA(m_hSession, m_pHost ? m_pHost : "localhost", port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    return KeepError(m_hConnection != nullptr);
}

// True means completed at once. False covers both failure and the usual case of a request under
// way, which m_dwLastError tells apart as ERROR_IO_PENDING. The body is copied into the record
// because WinINet may read it after this method has returned.
bool CHttpSender::SendRequest(const char* verb, const char* object, const char* body, const char* referrer)
{
    if (!Connect())
        return false;

    TRequestRecord* pRecord = new TRequestRecord{nullptr, CopyText(body), RECORD_SIGNATURE, 0};
    const char* acceptTypes[] = {nullptr};
    m_hRequest = HttpOpenRequestA(m_hConnection, verb, object, nullptr, referrer, acceptTypes, GetRequestFlags(),
                                  reinterpret_cast<DWORD_PTR>(pRecord));
    if (!m_hRequest)
    {
        KeepError(false);
        FreeRecord(pRecord);
        return false;
    }
    // Handle and count must be in place before sending: the callback may finish and free the
    // record before HttpSendRequestA returns. For the same reason the record is not touched once
    // the request is pending.
    pRecord->hRequest = m_hRequest;
    pRecord->nCounted = 1;
    ++g_nPendingRequests;

    const DWORD bodyLength = pRecord->pBody ? static_cast<DWORD>(std::strlen(pRecord->pBody)) : 0;
    // A length of -1 makes WinINet measure the zero-terminated headers itself.
    if (HttpSendRequestA(m_hRequest, m_pHeaders, m_pHeaders ? static_cast<DWORD>(-1) : 0, pRecord->pBody,
                         bodyLength))
    {
        // Completed at once. The callback may still see the record, so it is left alone
        // (and counted until then: the wait for pending requests is bounded).
        return true;
    }
    KeepError(false);
    if (m_dwLastError == ERROR_IO_PENDING)
        return false;
    // No completion follows a synchronous failure: the record is freed here.
    InternetCloseHandle(m_hRequest);
    m_hRequest = nullptr;
    FreeRecord(pRecord);
    return false;
}

// Keeps its own copy, so the caller's text may go away. Null is allowed and makes Connect use
// "localhost".
void CHttpSender::SetHost(const char* host)
{
    delete[] m_pHost;
    m_pHost = CopyText(host);
}

void CHttpSender::SetHeaders(const char* headers)
{
    delete[] m_pHeaders;
    m_pHeaders = CopyText(headers);
}

void CHttpSender::CloseRequest()
{
    if (m_hRequest)
    {
        InternetCloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
}

// Closed from the inside out, request before connection. The next Connect then opens a new one
// with the host and port of that time.
void CHttpSender::CloseConnection()
{
    CloseRequest();
    if (m_hConnection)
    {
        InternetCloseHandle(m_hConnection);
        m_hConnection = nullptr;
    }
}

void CHttpSender::Close()
{
    CloseConnection();
    if (m_hSession)
    {
        InternetCloseHandle(m_hSession);
        m_hSession = nullptr;
    }
}

// Returns true once nothing is pending, false when the time is up. The event only says that some
// request has ended, so the count is checked again after each wake-up and only the rest is waited
// for: of 1000 ms, 700 are left after 300. The unsigned difference stays right when the tick count
// wraps.
bool CHttpSender::WaitForPendingRequests(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (g_nPendingRequests > 0)
    {
        const DWORD waited = GetTickCount() - start;
        if (waited >= milliseconds)
            return false;
        WaitForSingleObject(CompletionEvent(), milliseconds - waited);
    }
    return true;
}
