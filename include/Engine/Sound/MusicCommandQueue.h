// The music player's commands and their first-in first-out queue. A flagged command
// interrupts: pushing one drops the unflagged commands queued before it, and while the head
// is flagged the player executes at once, whatever it is waiting for.
#pragma once

#include <vector>

enum MusicCommand
{
    CmdStop = 0,
    CmdPlayOnce = 1,
    CmdPlayLooped = 2,
    // Holds the queue until a flagged command arrives.
    CmdHold = 3,
    CmdVolumeLow = 4,
    CmdVolumeHigh = 5,
    CmdFadeOut = 6,
    CmdFadeIn = 7,
    CmdNextTrack = 8,
    CmdWaitEnd = 9,
    CmdWaitFadePoint = 10,
    CmdIdle = 11,
};

class MusicCommandQueue
{
public:
    struct Entry
    {
        int nCode;
        // 1: flagged.
        int nFlag;
    };

    // Appends; a flagged entry first removes the unflagged entries at the head.
    void Push(int code, int flag);
    // Appends without any removal.
    void PushRaw(const Entry& entry);
    // The head's code, removed; 0 on an empty queue.
    int Pop();
    bool IsEmpty() const { return m_Entries.empty(); }
    bool IsHeadFlagged() const { return m_bHeadFlagged; }

    std::vector<Entry> m_Entries;
    bool m_bHeadFlagged = false;
};
