// Picks elements of a small set at random so that over time each comes up about equally
// often: only the least-used elements other than the last pick are candidates. The camera
// switcher and the scene's sound groups vary what they show and play with it.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

template <typename T>
class CRandomSelector
{
public:
    void Add(const T& element)
    {
        m_Items.push_back(element);
        m_UseCounts.push_back(0);
        m_Current = -1;
    }

    int GetCount() const { return static_cast<int>(m_Items.size()); }

    // Picks, counts the pick and returns the element (the default element when none is valid).
    T& Select()
    {
        Pick();
        Count();
        return IsValid(m_Current) ? m_Items[m_Current] : DefaultElement();
    }

    void Advance()
    {
        Pick();
        Count();
    }

    // Picks without counting.
    int PickIndex()
    {
        Pick();
        return m_Current;
    }

    T& GetCurrent() { return IsValid(m_Current) ? m_Items[m_Current] : DefaultElement(); }
    int GetCurrentIndex() const { return m_Current; }
    T& GetItem(int index) { return m_Items[index]; }
    int GetUseCount(int index) const { return m_UseCounts[index]; }
    // For callers that restore a known state (the tests).
    void SetUseCount(int index, int count) { m_UseCounts[index] = count; }
    void SetCurrentIndex(int index) { m_Current = index; }

    // The least-used indices other than the current one, ascending; the current alone when it
    // is the only element. The list is shared by all selectors of T: it stays valid until the
    // next call of any of them.
    const std::vector<int32_t>& GetLeastUsed()
    {
        m_Excluded.push_back(m_Current);
        std::vector<int32_t>& result = LeastUsedList();
        result.clear();
        int32_t least = INT32_MAX;
        for (int32_t index = 0; index < static_cast<int32_t>(m_UseCounts.size()); ++index)
        {
            if (IsExcluded(index))
                continue;
            const int32_t count = m_UseCounts[index];
            if (count < least)
            {
                least = count;
                result.clear();
                result.push_back(index);
            }
            else if (count == least)
                result.push_back(index);
        }
        if (result.empty() && m_Current >= 0)
            result.push_back(m_Current);
        m_Excluded.pop_back();
        return result;
    }

    void ResetCounts()
    {
        for (int32_t& count : m_UseCounts)
            count = 0;
    }

private:
    // The run-time library's rand: 0 to 32767, seeded by the framework (not in testing mode).
    void Pick()
    {
        if (m_Items.empty())
            return;
        const std::vector<int32_t>& leastUsed = GetLeastUsed();
        if (!leastUsed.empty())
            m_Current = leastUsed[std::rand() % static_cast<int>(leastUsed.size())];
        else
            m_Current = std::rand() % static_cast<int>(m_Items.size());
    }

    void Count()
    {
        if (m_Current >= 0 && m_Current < static_cast<int32_t>(m_UseCounts.size()))
            ++m_UseCounts[m_Current];
    }

    bool IsValid(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(m_Items.size()); }

    bool IsExcluded(int32_t index) const
    {
        for (int32_t excluded : m_Excluded)
            if (excluded == index)
                return true;
        return false;
    }

    static T& DefaultElement()
    {
        static T element = T();
        return element;
    }

    static std::vector<int32_t>& LeastUsedList()
    {
        static std::vector<int32_t> list;
        return list;
    }

    std::vector<T> m_Items;
    std::vector<int32_t> m_UseCounts;
    int32_t m_Current = 0;
    std::vector<int32_t> m_Excluded;
};
