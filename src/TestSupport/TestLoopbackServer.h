// A TCP server of a test program on 127.0.0.1 (a port the system picks), serving one
// connection after the other on its own thread. Derived servers speak the protocol: they
// call Start at the end of their constructor and Stop first in their destructor.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

class CTestLoopbackServer
{
public:
    CTestLoopbackServer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        int length = sizeof(address);
        EXPECT_EQ(0, bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        EXPECT_EQ(0, listen(m_Listener, 16));
        EXPECT_EQ(0, getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length));
        m_nPort = ntohs(address.sin_port);
    }

    virtual ~CTestLoopbackServer()
    {
        Stop();
        WSACleanup();
    }

    CTestLoopbackServer(const CTestLoopbackServer&) = delete;
    CTestLoopbackServer& operator=(const CTestLoopbackServer&) = delete;

    unsigned short GetPort() const { return m_nPort; }
    std::string GetPortText() const { return std::to_string(m_nPort); }

protected:
    // One connection; the socket is closed afterwards.
    virtual void Serve(SOCKET client) = 0;

    void Start()
    {
        m_Thread = std::thread([this] {
            for (;;)
            {
                SOCKET client = accept(m_Listener, nullptr, nullptr);
                if (client == INVALID_SOCKET)
                    return;
                // A peer that stops talking must not hold the test up for long.
                const DWORD timeout = 10000;
                setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
                Serve(client);
                shutdown(client, SD_BOTH);
                closesocket(client);
            }
        });
    }

    void Stop()
    {
        if (m_Listener != INVALID_SOCKET)
        {
            closesocket(m_Listener);
            m_Listener = INVALID_SOCKET;
        }
        if (m_Thread.joinable())
            m_Thread.join();
    }

    // Reads one line ended by CR LF (returned without it); false when the peer is gone or
    // the line grows past the limit.
    bool ReadLine(SOCKET client, std::string& line)
    {
        line.clear();
        for (;;)
        {
            const size_t end = m_Pending.find("\r\n");
            if (end != std::string::npos)
            {
                line = m_Pending.substr(0, end);
                m_Pending.erase(0, end + 2);
                return true;
            }
            if (m_Pending.size() > 1 << 20 || !Receive(client))
                return false;
        }
    }

    // Reads exactly count bytes (after what ReadLine left over).
    bool ReadBytes(SOCKET client, size_t count, std::string& bytes)
    {
        while (m_Pending.size() < count)
        {
            if (!Receive(client))
                return false;
        }
        bytes = m_Pending.substr(0, count);
        m_Pending.erase(0, count);
        return true;
    }

    static void SendText(SOCKET client, const std::string& text)
    {
        send(client, text.data(), static_cast<int>(text.size()), 0);
    }

    // What was received beyond the last line read; cleared for each connection by the server.
    std::string m_Pending;

private:
    bool Receive(SOCKET client)
    {
        char buffer[4096];
        const int received = recv(client, buffer, sizeof(buffer), 0);
        if (received <= 0)
            return false;
        m_Pending.append(buffer, static_cast<size_t>(received));
        return true;
    }

    SOCKET m_Listener = INVALID_SOCKET;
    unsigned short m_nPort = 0;
    std::thread m_Thread;
};
