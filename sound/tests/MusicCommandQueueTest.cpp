// The music player's command queue: first in, first out; a flagged push drops the unflagged
// entries before it and flags the head; a pop reports whether the new head is flagged.
#include <Engine/Sound/MusicCommandQueue.h>

#include <gtest/gtest.h>

namespace
{
std::vector<int> Codes(const MusicCommandQueue& queue)
{
    std::vector<int> codes;
    for (const MusicCommandQueue::Entry& entry : queue.m_Entries)
        codes.push_back(entry.nCode);
    return codes;
}

TEST(MusicCommandQueue, FlaggedPushDropsTheUnflaggedHead)
{
    const struct
    {
        std::vector<MusicCommandQueue::Entry> before;
        MusicCommandQueue::Entry pushed;
        std::vector<int> after;
        bool headFlagged;
    } cases[] = {
        // a (0), b (1), c (0), then a flagged push: b, c, new with the head flagged.
        {{{CmdVolumeLow, 0}, {CmdPlayOnce, 1}, {CmdVolumeHigh, 0}}, {CmdIdle, 1},
         {CmdPlayOnce, CmdVolumeHigh, CmdIdle}, true},
        // Only unflagged entries: the new one is all that is left.
        {{{CmdVolumeLow, 0}, {CmdPlayOnce, 0}}, {CmdIdle, 1}, {CmdIdle}, true},
        {{}, {CmdIdle, 1}, {CmdIdle}, true},
        // An unflagged push only appends.
        {{{CmdVolumeLow, 0}}, {CmdStop, 0}, {CmdVolumeLow, CmdStop}, false},
        {{}, {CmdStop, 0}, {CmdStop}, false},
        // A flagged head stops the removal at once.
        {{{CmdIdle, 1}, {CmdVolumeLow, 0}}, {CmdIdle, 1}, {CmdIdle, CmdVolumeLow, CmdIdle}, true},
    };
    for (const auto& row : cases)
    {
        MusicCommandQueue queue;
        for (const auto& entry : row.before)
            queue.PushRaw(entry);
        queue.Push(row.pushed.nCode, row.pushed.nFlag);
        EXPECT_EQ(row.after, Codes(queue));
        EXPECT_EQ(row.headFlagged, queue.IsHeadFlagged());
    }
}

TEST(MusicCommandQueue, PopsInOrder)
{
    MusicCommandQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.IsHeadFlagged());
    // An empty queue gives 0 and stays as it is.
    EXPECT_EQ(0, queue.Pop());
    EXPECT_TRUE(queue.IsEmpty());

    queue.Push(CmdIdle, 1);
    queue.Push(CmdVolumeLow, 0);
    queue.PushRaw({CmdIdle, 1});
    queue.Push(CmdPlayLooped, 0);
    EXPECT_TRUE(queue.IsHeadFlagged());
    EXPECT_EQ(CmdIdle, queue.Pop());
    EXPECT_FALSE(queue.IsHeadFlagged());
    EXPECT_EQ(CmdVolumeLow, queue.Pop());
    // The raw flagged entry is the head now.
    EXPECT_TRUE(queue.IsHeadFlagged());
    EXPECT_EQ(CmdIdle, queue.Pop());
    EXPECT_FALSE(queue.IsHeadFlagged());
    EXPECT_EQ(CmdPlayLooped, queue.Pop());
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.IsHeadFlagged());
}
}
