// The small fire-and-forget WinINet client that carries the analytics hits: one
// asynchronous session and one connection, opened on first use and kept for the life of
// the process; each request is started and left to a status callback that closes it.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

class CHttpSender
{
public:
    // The extra headers a new sender sends until SetHeaders replaces them.
    static const char* const DEFAULT_HEADERS;

    // Secure (HTTPS), the default collection host, the default headers.
    explicit CHttpSender(const std::string& userAgent);
    ~CHttpSender();
    CHttpSender(const CHttpSender&) = delete;
    CHttpSender& operator=(const CHttpSender&) = delete;

    // Starts one request; true only when it completed synchronously without error. A
    // request that goes on in the background returns false with ERROR_IO_PENDING in
    // GetLastErrorCode. Body and referrer may be null.
    bool SendRequest(const char* verb, const char* object, const char* body, const char* referrer);

    bool Open();
    bool Connect();
    bool Get(const char* object, const char* referrer) { return SendRequest("GET", object, nullptr, referrer); }
    bool Head(const char* object, const char* referrer) { return SendRequest("HEAD", object, nullptr, referrer); }
    bool Post(const char* object) { return SendRequest("POST", object, "", "Application"); }

    // Heap copies; null for a null argument (a null host connects to "localhost").
    void SetHost(const char* host);
    void SetHeaders(const char* headers);
    // The scheme and the port are read when the connection is made; 0 is the scheme's port.
    void SetSecure(bool bSecure) { m_bSecure = bSecure; }
    void SetPort(INTERNET_PORT port) { m_nPort = port; }

    void CloseRequest();
    void CloseConnection();
    void Close();

    HINTERNET GetRequestHandle() const { return m_hRequest; }
    DWORD GetLastErrorCode() const { return m_dwLastError; }
    const char* GetHost() const { return m_pHost; }
    const char* GetHeaders() const { return m_pHeaders; }
    bool IsSecure() const { return m_bSecure; }
    // The request flags: secure ones keep certificate checks on.
    DWORD GetRequestFlags() const;

    // Waits until every request started by any sender of the process has completed, at
    // most the given time; true when none is left.
    static bool WaitForPendingRequests(DWORD milliseconds);

private:
    // Stores GetLastError() into the last error when the flag is false; returns the flag.
    bool KeepError(bool bSuccess);

    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    DWORD m_dwLastError = 0;
    bool m_bSecure = true;
    char* m_pHost = nullptr;
    char* m_pHeaders = nullptr;
    std::string m_strUserAgent;
    INTERNET_PORT m_nPort = 0;
};

// The status callback of the sender's sessions: closes finished requests.
void CALLBACK InternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID statusInformation,
                                     DWORD statusInformationLength);
