// One music file of any format the system's DirectShow filters decode, played through a
// filter graph. A worker thread of its own watches the graph's events for the end of the
// file: a looped file starts again, a file played once stops and rewinds. The same worker
// serves every Play.
#pragma once

#include <Engine/Sound/ThreadImpl.h>

#include <windows.h>

#include <dshow.h>

#include <string>

class DirectShowObject : public CThreadImpl<DirectShowObject>
{
public:
    enum
    {
        STATE_NONE = 0,
        STATE_STOPPED = 1,
        STATE_RUNNING = 2,
        STATE_PAUSED = 3,
    };
    // UTF-16 characters of a path, its terminator included.
    static const int MAX_PATH_CHARACTERS = 261;
    // How long the worker waits for an event before it looks whether it is to end.
    static const DWORD EVENT_WAIT_MS = 50;

    DirectShowObject();
    ~DirectShowObject() override;

    // The filter graph and its control interfaces; a missing interface is logged and leaves
    // only the operations that need it failing.
    bool Init();
    // Builds the graph for the file (system code page); a picture track never shows a window.
    bool RenderFile(const std::string& path);
    bool Play(bool bLoop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    float GetDuration();
    float GetCurrentPosition();
    int GetVolume();
    // While muted only remembered, for the unmute.
    bool SetVolume(int percent);
    void ToggleMute();
    bool IsPlaying() const { return (m_bFrozen ? m_FrozenState : m_State) == STATE_RUNNING; }
    // The worker's loop.
    DWORD Run();
    void Release();
    // Lets go of the filter graph while nothing may be heard (its sound renderer holds a
    // sound device of its own), keeping the file, the position, the run state and the volume;
    // Thaw builds the graph again and goes on from there. A frozen object answers as if time
    // stood still and takes stops, volume and mute changes for the thaw; its Play builds the
    // graph first, so a file that was not playing needs no thaw of its own.
    bool Freeze();
    bool Thaw();
    bool IsFrozen() const { return m_bFrozen; }
    // Frozen while it ran or was paused: the thaw has a place to go on from.
    bool IsFrozenInPlay() const { return m_bFrozen && m_FrozenState != STATE_STOPPED; }

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_nSavedVolume = 0;
    bool m_bMuted = false;
    volatile bool m_bLoop = false;
    volatile LONG m_State = STATE_NONE;

private:
    // The worker's answer to the end of a run (completion or abort) that began as run
    // number `run`; an event of an earlier run is ignored.
    void OnRunEnded(LONG run, long eventCode);
    bool StopGraph();

    // The owner and the worker change the graph's run state under this lock; the worker
    // never holds it while it waits.
    CRITICAL_SECTION m_Lock;
    // Counts the Play calls, so an event of an earlier run never stops a later one.
    volatile LONG m_nRun = 0;
    // The worker holds it while it waits for an event, so a freeze never releases the graph
    // under a wait.
    CRITICAL_SECTION m_EventLock;
    // The file of RenderFile, and what a frozen object keeps.
    std::string m_strPath;
    volatile bool m_bFrozen = false;
    LONG m_FrozenState = STATE_STOPPED;
    double m_dFrozenPosition = 0.0;
    double m_dFrozenDuration = 0.0;
    long m_lFrozenVolume = 0;

    void ReleaseGraph();
};
