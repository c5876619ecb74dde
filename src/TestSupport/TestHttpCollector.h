// An HTTP collector on 127.0.0.1 for the analytics tests: keeps every request (request
// line, header lines in order, body) and answers 204 No Content, closing the connection.
#pragma once

#include "TestLoopbackServer.h"

#include <windows.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

// Records what HTTP clients send so that a test can check it afterwards. The base class's thread
// hands each accepted connection to Serve, which parses one request, answers it and appends it to
// a list that grows for the collector's whole life. The test's thread waits on that list with
// WaitForRequests and takes copies with GetRequests, one mutex guarding both sides. The query is
// not parsed on arrival: Query splits the stored target anew at each call.
class CTestHttpRequest
{
public:
    std::string m_strRequestLine;
    std::string m_strMethod;
    std::string m_strTarget;
    std::vector<std::pair<std::string, std::string>> m_Headers;
    std::string m_strBody;

    // The header's value (first of its name, any case), or empty.
    std::string Header(const std::string& name) const
    {
        for (const auto& header : m_Headers)
        {
            if (_stricmp(header.first.c_str(), name.c_str()) == 0)
                return header.second;
        }
        return std::string();
    }
    size_t HeaderCount(const std::string& name) const
    {
        size_t count = 0;
        for (const auto& header : m_Headers)
            count += _stricmp(header.first.c_str(), name.c_str()) == 0;
        return count;
    }
    std::string Path() const { return m_strTarget.substr(0, m_strTarget.find('?')); }
    // The query's keys and values in their order, values decoded ("%2F" to "/").
    std::vector<std::pair<std::string, std::string>> Query() const
    {
        std::vector<std::pair<std::string, std::string>> result;
        const size_t mark = m_strTarget.find('?');
        if (mark == std::string::npos)
            return result;
        const std::string query = m_strTarget.substr(mark + 1);
        size_t start = 0;
        // Runs to size() inclusive; the last pair sets start to size() + 1, which ends the loop.
        // For "a=1&b" (size 5) start goes 0, 4, 6.
        while (start <= query.size())
        {
            size_t end = query.find('&', start);
            if (end == std::string::npos)
                end = query.size();
            const std::string pair = query.substr(start, end - start);
            const size_t equals = pair.find('=');
            // Empty pairs, as in "a=1&&b=2", are skipped; a key without '=' gets an empty value.
            // Keys are kept undecoded.
            if (!pair.empty())
                result.emplace_back(pair.substr(0, equals),
                                    equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
            start = end + 1;
        }
        return result;
    }
    // The first value of a query key; found tells whether it is there.
    std::string QueryValue(const std::string& key, bool* pFound = nullptr) const
    {
        for (const auto& entry : Query())
        {
            if (entry.first == key)
            {
                if (pFound)
                    *pFound = true;
                return entry.second;
            }
        }
        if (pFound)
            *pFound = false;
        return std::string();
    }
    // Needs the flag, since a key with an empty value and a missing key both return an empty
    // string.
    bool HasQueryKey(const std::string& key) const
    {
        bool found = false;
        QueryValue(key, &found);
        return found;
    }

    // An incomplete or non-hex escape is copied as it stands, and '+' stays '+'.
    static std::string Decode(const std::string& text)
    {
        std::string decoded;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            {
                decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            else
                decoded += text[i];
        }
        return decoded;
    }
};

class CTestHttpCollector : public CTestLoopbackServer
{
public:
    // Started here, not in the base constructor, because the thread calls Serve and uses the
    // members below, which must exist by then.
    CTestHttpCollector() { Start(); }
    // Joins the thread while Serve and the members it uses are still alive.
    ~CTestHttpCollector() override { Stop(); }

    std::vector<CTestHttpRequest> GetRequests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

    // True once at least count requests arrived within the time.
    bool WaitForRequests(size_t count, DWORD milliseconds)
    {
        // The count is of all requests since construction, so ones that came before the call count
        // too.
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Arrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return m_Requests.size() >= count; });
    }

protected:
    void Serve(SOCKET client) override
    {
        // Bytes left from the previous connection would otherwise be read as the start of this
        // request.
        m_Pending.clear();
        CTestHttpRequest request;
        std::string line;
        if (!ReadLine(client, request.m_strRequestLine))
            return;
        const size_t firstBlank = request.m_strRequestLine.find(' ');
        const size_t secondBlank = request.m_strRequestLine.find(' ', firstBlank + 1);
        request.m_strMethod = request.m_strRequestLine.substr(0, firstBlank);
        // For "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 characters
        // from 4. Without a second blank it runs to the end of the line.
        if (firstBlank != std::string::npos)
            request.m_strTarget = request.m_strRequestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        while (ReadLine(client, line) && !line.empty())
        {
            const size_t colon = line.find(':');
            std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.m_Headers.emplace_back(line.substr(0, colon), value);
        }
        const std::string length = request.Header("Content-Length");
        // The body stays empty if the peer stops before sending the full length.
        if (!length.empty() && std::stoul(length) > 0)
            ReadBytes(client, std::stoul(length), request.m_strBody);
        // The answer goes out before the request is listed, so a client's finished call does not
        // mean GetRequests shows it yet; WaitForRequests bridges that gap.
        SendText(client, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(request);
        }
        m_Arrived.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<CTestHttpRequest> m_Requests;
};
