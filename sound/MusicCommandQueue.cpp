// The music player's command queue; see MusicCommandQueue.h.
#include <Engine/Sound/MusicCommandQueue.h>

#include <cstddef>

void MusicCommandQueue::Push(int code, int flag)
{
    m_Entries.push_back({code, flag});
    if (flag != 1)
    {
        // An entry appended to an empty queue is the head.
        if (m_Entries.size() == 1)
            m_bHeadFlagged = false;
        return;
    }
    // The new entry stops the removal at the latest.
    std::size_t removed = 0;
    while (m_Entries[removed].nFlag == 0)
        ++removed;
    m_Entries.erase(m_Entries.begin(), m_Entries.begin() + static_cast<std::ptrdiff_t>(removed));
    m_bHeadFlagged = true;
}

void MusicCommandQueue::PushRaw(const Entry& entry)
{
    m_Entries.push_back(entry);
    if (m_Entries.size() == 1)
        m_bHeadFlagged = entry.nFlag == 1;
}

int MusicCommandQueue::Pop()
{
    if (m_Entries.empty())
        return 0;
    const int code = m_Entries.front().nCode;
    m_Entries.erase(m_Entries.begin());
    m_bHeadFlagged = !m_Entries.empty() && m_Entries.front().nFlag == 1;
    return code;
}
