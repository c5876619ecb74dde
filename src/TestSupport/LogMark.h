// What the process log gained since a mark: tests set a mark, run the code and look for the
// lines it wrote (each line of g_Log starts with its time stamp).
#pragma once

#include <Engine/Utils/LogFile.h>

#include <string>
#include <vector>

class CLogMark
{
public:
    CLogMark() : m_nStart(g_Log.GetText().size()) {}

    std::string Text() const { return g_Log.GetText().substr(m_nStart); }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
    size_t Count(const std::string& part) const
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
    // Whether the parts appear in this order (each after the one before it).
    bool InOrder(const std::vector<std::string>& parts) const
    {
        const std::string text = Text();
        size_t at = 0;
        for (const std::string& part : parts)
        {
            at = text.find(part, at);
            if (at == std::string::npos)
                return false;
            at += part.size();
        }
        return true;
    }

private:
    size_t m_nStart;
};
