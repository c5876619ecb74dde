// An SMTP sink on 127.0.0.1 for the crash-report tests: speaks enough SMTP for libcurl,
// accepts or refuses (the recipient, or the message after its data) and keeps each
// message with its envelope, the data without the dot stuffing.
#pragma once

#include "TestLoopbackServer.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <vector>

// Plays the server side of an SMTP dialogue: each client line is read, its verb picks a canned
// reply, and the envelope and data gather in one message for the session. The finished message
// goes into a list, and the session count rises when the dialogue ends. Tests wait on that count
// and then take copies of the list. A mutex guards the list and the count, since Serve and the
// test may run on different threads.
class CTestSmtpSink : public CTestLoopbackServer
{
public:
    enum ERefusal
    {
        ACCEPT,
        REFUSE_RECIPIENT,
        REFUSE_DATA,
    };

    class CMessage
    {
    public:
        std::string m_strMailFrom;
        std::vector<std::string> m_Recipients;
        std::string m_strData;
        bool m_bAccepted = false;
    };

    // Start comes in the body, when the members that Serve uses are already built.
    explicit CTestSmtpSink(ERefusal refusal = ACCEPT) : m_Refusal(refusal) { Start(); }
    // Stop is called here because Serve uses members of this class, which are gone by the time the
    // base destructor runs.
    ~CTestSmtpSink() override { Stop(); }

    std::vector<CMessage> GetMessages()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Messages;
    }
    unsigned GetSessionCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nSessions;
    }
    // True once at least count sessions have ended within the time.
    bool WaitForSessions(unsigned count, DWORD milliseconds)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_nSessions >= count; });
    }

protected:
    void Serve(SOCKET client) override
    {
        m_Pending.clear();
        CMessage message;
        SendText(client, "220 127.0.0.1 test sink\r\n");
        std::string line;
        while (ReadLine(client, line))
        {
            // Verbs match in either case; a line shorter than four characters is taken whole and
            // ends in the 502 reply.
            const std::string verb = Upper(line.substr(0, 4));
            if (verb == "EHLO" || verb == "HELO")
                SendText(client, "250 127.0.0.1\r\n");
            else if (verb == "MAIL")
            {
                message.m_strMailFrom = Address(line);
                SendText(client, "250 OK\r\n");
            }
            else if (verb == "RCPT")
            {
                // The recipient is recorded even when it is then refused.
                message.m_Recipients.push_back(Address(line));
                SendText(client, m_Refusal == REFUSE_RECIPIENT ? "550 No such mailbox\r\n" : "250 OK\r\n");
            }
            else if (verb == "DATA")
            {
                SendText(client, "354 End data with <CR><LF>.<CR><LF>\r\n");
                while (ReadLine(client, line) && line != ".")
                    message.m_strData += (line.compare(0, 2, "..") == 0 ? line.substr(1) : line) + "\r\n";
                // Under REFUSE_RECIPIENT a client that sends data all the same gets the 554 reply
                // too.
                message.m_bAccepted = m_Refusal == ACCEPT;
                SendText(client, message.m_bAccepted ? "250 OK queued\r\n" : "554 Message refused\r\n");
                // The reply has already gone out, so a client may have its answer before the
                // message is listed. Waiting for the session to end closes that gap.
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Messages.push_back(message);
            }
            else if (verb == "QUIT")
            {
                SendText(client, "221 Bye\r\n");
                break;
            }
            else if (verb == "RSET" || verb == "NOOP")
                SendText(client, "250 OK\r\n");
            else
                SendText(client, "502 Not implemented\r\n");
        }
        {
            // Counted after the session's messages are stored, whether the client said QUIT or
            // just disconnected.
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_nSessions;
        }
        m_Ended.notify_all();
    }

private:
    static std::string Upper(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    // The address between the angle brackets of "MAIL FROM:<...>" or "RCPT TO:<...>".
    static std::string Address(const std::string& line)
    {
        const size_t open = line.find('<');
        // For "MAIL FROM:<abc>" open is 10 and close is 14, which gives the 3 characters from 11.
        // Without a "<" this search starts at npos and fails as well, giving an empty address.
        const size_t close = line.find('>', open);
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                        : line.substr(open + 1, close - open - 1);
    }

    ERefusal m_Refusal;
    std::mutex m_Mutex;
    std::condition_variable m_Ended;
    std::vector<CMessage> m_Messages;
    unsigned m_nSessions = 0;
};
