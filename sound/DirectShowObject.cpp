// The DirectShow music file; see DirectShowObject.h.
//
// The worker reads the graph's event queue rather than IMediaEvent::WaitForCompletion:
// Wine's WaitForCompletion goes on reporting the earlier completion after a rewind or a
// new Run, so a looped or replayed file would seem to end at once, while the queue gets a
// new EC_COMPLETE for every pass.
#include <Engine/Sound/DirectShowObject.h>

#include "SectionLock.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Utils/LogFile.h>

#include <evcode.h>

namespace
{
// The log's %x reads an unsigned int while HRESULT is a signed long, so E_FAIL prints as 80004005.
unsigned Code(HRESULT hr)
{
    return static_cast<unsigned>(hr);
}

// The pointer is cleared along with its reference, so a second call on it does nothing.
// ReleaseGraph depends on that when Release follows a Freeze that has already let the graph go.
template <class T>
void ReleaseInterface(T*& pInterface)
{
    if (pInterface)
    {
        pInterface->Release();
        pInterface = nullptr;
    }
}

// One control interface of the graph, or null with the failure logged.
template <class T>
void QueryGraph(IGraphBuilder* pGraph, REFIID iid, T*& pInterface, const char* name)
{
    const HRESULT hr = pGraph->QueryInterface(iid, reinterpret_cast<void**>(&pInterface));
    if (FAILED(hr))
    {
        // A null pointer is what the other methods test for, so a graph without one of these
        // interfaces still serves the calls that do not need it.
        pInterface = nullptr;
        LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(%s) FAILED: %x\n", name, Code(hr));
    }
}
}

DirectShowObject::DirectShowObject()
{
    // m_Lock covers changes of state and run, m_EventLock the worker's use of m_pMediaEvent. Where
    // both are held, m_Lock is taken first, as in Freeze. The worker leaves m_EventLock before
    // OnRunEnded takes m_Lock; holding both there would be the reverse order and could deadlock.
    InitializeCriticalSection(&m_Lock);
    InitializeCriticalSection(&m_EventLock);
}

DirectShowObject::~DirectShowObject()
{
    if (m_State == STATE_RUNNING)
        Stop();
    // This ends the worker, which enters both critical sections, so they can be deleted only
    // afterwards.
    Release();
    DeleteCriticalSection(&m_EventLock);
    DeleteCriticalSection(&m_Lock);
}

// Only a failure to create the graph makes this fail; a missing control interface is logged and
// left null. With a graph already there the call changes nothing. Thaw uses it as well, since
// Freeze sets STATE_NONE.
bool DirectShowObject::Init()
{
    if (m_State != STATE_NONE)
        return true;
    // COM must already be initialized on the calling thread; this class does that only for its
    // worker.
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr))
    {
        m_pGraphBuilder = nullptr;
        LogPrintf(g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", Code(hr));
        return false;
    }
    QueryGraph(m_pGraphBuilder, IID_IMediaControl, m_pMediaControl, "IID_IMediaControl");
    QueryGraph(m_pGraphBuilder, IID_IMediaEvent, m_pMediaEvent, "IID_IMediaEvent");
    QueryGraph(m_pGraphBuilder, IID_IMediaPosition, m_pMediaPosition, "IID_IMediaPosition");
    QueryGraph(m_pGraphBuilder, IID_IBasicAudio, m_pBasicAudio, "IID_IBasicAudio");
    m_State = STATE_STOPPED;
    return true;
}

bool DirectShowObject::RenderFile(const std::string& path)
{
    if (!m_pGraphBuilder)
        return false;
    WCHAR widePath[MAX_PATH_CHARACTERS];
    // The length of -1 converts the terminating null too, so the path itself may have at most
    // MAX_PATH_CHARACTERS - 1 characters. A longer one makes the call return 0.
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH_CHARACTERS) == 0)
    {
        LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: the path %s does not fit %d characters\n",
                  path.c_str(), MAX_PATH_CHARACTERS - 1);
        return false;
    }
    const HRESULT hr = m_pGraphBuilder->RenderFile(widePath, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", Code(hr));
        return false;
    }
    // A file with a picture would open a window of its own when the graph runs. The interface
    // carries its own reference, hence the Release here.
    IVideoWindow* pVideoWindow = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&pVideoWindow))) &&
        pVideoWindow)
    {
        pVideoWindow->put_AutoShow(OAFALSE);
        pVideoWindow->Release();
    }
    // Thaw renders this path again. It is stored only after success, so a failed call keeps the
    // earlier one.
    m_strPath = path;
    return true;
}

// Callers hold m_Lock and have checked that m_pMediaControl is not null.
bool DirectShowObject::StopGraph()
{
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", Code(hr));
        return false;
    }
    // Stopping a graph keeps its position, so without the rewind the next Run would go on from
    // there. A failed rewind does not count as a failed stop.
    Rewind();
    m_State = STATE_STOPPED;
    return true;
}

bool DirectShowObject::Play(bool bLoop)
{
    if (m_bFrozen)
    {
        // A stopped graph at the start, then the play as always.
        m_FrozenState = STATE_STOPPED;
        m_dFrozenPosition = 0.0;
        // With STATE_STOPPED saved, the thaw neither runs nor pauses the new graph, so the Run
        // below is the only one.
        if (!Thaw())
            return false;
    }
    if (!m_pMediaControl)
        return false;
    {
        CSectionLock lock(m_Lock);
        // Only a running graph is stopped and rewound. A paused one continues from its position,
        // though it counts as a new run.
        if (m_State == STATE_RUNNING && !StopGraph())
            return false;
        // Events of the earlier runs go before this run begins.
        if (m_pMediaEvent)
        {
            long code = 0;
            LONG_PTR first = 0, second = 0;
            // With a timeout of 0 GetEvent returns at once and fails when the queue is empty,
            // which ends the loop. An EC_COMPLETE left in the queue would be taken for the end of
            // the new run. The parameters of an event read must be freed.
            while (m_pMediaEvent->GetEvent(&code, &first, &second, 0) == S_OK)
                m_pMediaEvent->FreeEventParams(code, first, second);
        }
        const HRESULT hr = m_pMediaControl->Run();
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", Code(hr));
            return false;
        }
        m_bLoop = bLoop;
        // The worker may have read an event of the previous run without having handled it yet. If
        // it noted run 4 and this makes it 5, OnRunEnded drops the event.
        ++m_nRun;
        m_State = STATE_RUNNING;
    }
    WakeThread();
    return true;
}

bool DirectShowObject::Stop()
{
    // There is no graph to stop, so only what Thaw will restore is changed.
    if (m_bFrozen)
    {
        m_FrozenState = STATE_STOPPED;
        m_dFrozenPosition = 0.0;
        return true;
    }
    if (!m_pMediaControl)
        return false;
    CSectionLock lock(m_Lock);
    if (m_State == STATE_STOPPED)
        return true;
    // The worker sees the state and waits for the next Play.
    return StopGraph();
}

bool DirectShowObject::Pause()
{
    if (m_bFrozen)
    {
        m_FrozenState = STATE_PAUSED;
        return true;
    }
    if (!m_pMediaControl)
        return false;
    CSectionLock lock(m_Lock);
    const HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaControl->Pause FAILED: %x\n", Code(hr));
        return false;
    }
    // The position and m_nRun stay, so Resume continues the same run. The worker goes idle on any
    // state but STATE_RUNNING.
    m_State = STATE_PAUSED;
    return true;
}

bool DirectShowObject::Resume()
{
    if (m_bFrozen)
    {
        m_FrozenState = STATE_RUNNING;
        return true;
    }
    if (!m_pMediaControl)
        return false;
    {
        CSectionLock lock(m_Lock);
        const HRESULT hr = m_pMediaControl->Run();
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", Code(hr));
            return false;
        }
        // m_nRun and m_bLoop stay as Play left them, so the end of the file is handled as for that
        // play, looping included.
        m_State = STATE_RUNNING;
    }
    // The worker went idle with the pause; the same run goes on.
    WakeThread();
    return true;
}

// False means that there is no position interface; a seek that fails is logged and still returns
// true.
bool DirectShowObject::Rewind()
{
    if (m_bFrozen)
    {
        m_dFrozenPosition = 0.0;
        return true;
    }
    if (!m_pMediaPosition)
        return false;
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", Code(hr));
    return true;
}

// In seconds. A missing interface and a failed query both give 0. While frozen, the answer is the
// length that Freeze read.
float DirectShowObject::GetDuration()
{
    if (m_bFrozen)
        return static_cast<float>(m_dFrozenDuration);
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME seconds = 0.0;
    const HRESULT hr = m_pMediaPosition->get_Duration(&seconds);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", Code(hr));
        return 0.0f;
    }
    return static_cast<float>(seconds);
}

float DirectShowObject::GetCurrentPosition()
{
    // This is where Thaw will seek to; Stop, Rewind and Play set it to 0 while frozen.
    if (m_bFrozen)
        return static_cast<float>(m_dFrozenPosition);
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME seconds = 0.0;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&seconds);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", Code(hr));
        return 0.0f;
    }
    return static_cast<float>(seconds);
}

int DirectShowObject::GetVolume()
{
    if (m_bFrozen)
        return DirectSoundToVolumePercent(m_lFrozenVolume);
    if (!m_pBasicAudio)
        return 0;
    long volume = 0;
    const HRESULT hr = m_pBasicAudio->get_Volume(&volume);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", Code(hr));
        // Zero hundredths of a decibel is full volume, so a failed read reports 100 percent, while
        // a missing interface reports 0.
        volume = 0;
    }
    return DirectSoundToVolumePercent(volume);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_pBasicAudio && !m_bFrozen)
        return false;
    // Tested before the frozen case, so a new volume never breaks a mute: it is kept as a
    // percentage, and the next ToggleMute applies it.
    if (m_bMuted)
    {
        m_nSavedVolume = percent;
        return true;
    }
    if (m_bFrozen)
    {
        m_lFrozenVolume = VolumePercentToDirectSound(percent);
        return true;
    }
    const HRESULT hr = m_pBasicAudio->put_Volume(VolumePercentToDirectSound(percent));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Code(hr));
        return false;
    }
    return true;
}

void DirectShowObject::ToggleMute()
{
    if (m_bFrozen)
    {
        // The graph's volume as it will be after the thaw.
        if (!m_bMuted)
        {
            // The saved value is a percentage, as in SetVolume: a frozen volume of -1505 is saved
            // as 50 and turns back into -1505 on unmuting.
            m_nSavedVolume = DirectSoundToVolumePercent(m_lFrozenVolume);
            m_lFrozenVolume = -10000;
        }
        else
            m_lFrozenVolume = VolumePercentToDirectSound(m_nSavedVolume);
        m_bMuted = !m_bMuted;
        return;
    }
    HRESULT hr = S_OK;
    if (!m_bMuted)
    {
        // This must come before the volume goes down. Read afterwards it would be 0 percent, and
        // unmuting would stay silent.
        m_nSavedVolume = GetVolume();
        if (m_pBasicAudio)
            hr = m_pBasicAudio->put_Volume(-10000);
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        if (m_pBasicAudio)
            hr = m_pBasicAudio->put_Volume(VolumePercentToDirectSound(m_nSavedVolume));
    }
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Code(hr));
}

// Called on the worker's thread with the run noted before its event wait. A completed looped file
// is rewound and keeps running; any other ending stops the graph, so an abort ends a looped file
// too.
void DirectShowObject::OnRunEnded(LONG run, long eventCode)
{
    CSectionLock lock(m_Lock);
    // A Play, Stop, Pause or Freeze may have come between the event and this lock; the event then
    // no longer concerns the current run.
    if (run != m_nRun || m_State != STATE_RUNNING)
        return;
    if (eventCode == EC_COMPLETE)
    {
        // A looped file starts again by itself: the graph keeps running.
        if (m_pMediaPosition)
        {
            const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
            if (FAILED(hr))
                LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", Code(hr));
        }
        if (m_bLoop)
            return;
    }
    if (m_pMediaControl)
        StopGraph();
}

DWORD DirectShowObject::Run()
{
    // Without the event interface the end of a file cannot be noticed, so the thread has nothing
    // to do.
    if (!m_pMediaEvent)
        return 1;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!IsEndRequested())
    {
        if (m_State != STATE_RUNNING)
        {
            if (!WaitForWake())
                break;
            continue;
        }
        // Noted before the wait. Read after it, the number could already belong to a newer Play,
        // and an old completion would end that run.
        const LONG run = m_nRun;
        long code = 0;
        LONG_PTR first = 0, second = 0;
        // E_ABORT is also what GetEvent returns on a timeout, so a skipped read is treated like a
        // wait without events.
        HRESULT hr = E_ABORT;
        {
            // Held for at most one EVENT_WAIT_MS, which limits how long Freeze waits for this
            // lock.
            CSectionLock events(m_EventLock);
            // A freeze may have let go of the graph since the look above.
            if (m_State == STATE_RUNNING && m_pMediaEvent)
                hr = m_pMediaEvent->GetEvent(&code, &first, &second, EVENT_WAIT_MS);
            if (SUCCEEDED(hr))
                m_pMediaEvent->FreeEventParams(code, first, second);
        }
        if (hr == E_ABORT)
            continue;
        if (FAILED(hr))
        {
            // Nothing would notice the end of this run: it ends here, and the next Play
            // finds the worker waiting.
            LogPrintf(g_Log, "m_pMediaEvent->GetEvent FAILED: %x\n", Code(hr));
            OnRunEnded(run, EC_ERRORABORT);
            // A GetEvent that keeps failing returns at once; the pause keeps the loop from
            // spinning.
            if (!PauseFor(EVENT_WAIT_MS))
                break;
            continue;
        }
        if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT)
            OnRunEnded(run, code);
    }
    // Only a successful CoInitializeEx, S_FALSE included, may be paired with CoUninitialize.
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

// The caller holds m_EventLock or has ended the worker, which could otherwise be inside GetEvent
// on an interface released here. The path and the frozen values are kept for Thaw.
void DirectShowObject::ReleaseGraph()
{
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
    m_State = STATE_NONE;
}

void DirectShowObject::Release()
{
    // The worker ends at its next look, at most one event wait away, holding no lock.
    EndThread();
    ReleaseGraph();
    m_bFrozen = false;
}

bool DirectShowObject::Freeze()
{
    CSectionLock lock(m_Lock);
    // A second freeze must not overwrite the saved values, and without a graph there is nothing to
    // save.
    if (m_bFrozen || !m_pGraphBuilder)
        return true;
    // Saved before m_State becomes STATE_NONE below, or Thaw would not know whether to run, pause
    // or stay stopped.
    m_FrozenState = m_State;
    m_dFrozenPosition = 0.0;
    m_dFrozenDuration = 0.0;
    if (m_pMediaPosition)
    {
        m_pMediaPosition->get_CurrentPosition(&m_dFrozenPosition);
        m_pMediaPosition->get_Duration(&m_dFrozenDuration);
    }
    m_lFrozenVolume = 0;
    if (m_pBasicAudio)
        m_pBasicAudio->get_Volume(&m_lFrozenVolume);
    // The graph is stopped directly, as StopGraph would also rewind it and set STATE_STOPPED. The
    // position has been read by now.
    if (m_pMediaControl && m_State != STATE_STOPPED)
        m_pMediaControl->Stop();
    m_bFrozen = true;
    // The worker waits for the thaw from its next look; it is out of its event wait once the
    // event lock is taken.
    m_State = STATE_NONE;
    CSectionLock events(m_EventLock);
    ReleaseGraph();
    return true;
}

bool DirectShowObject::Thaw()
{
    if (!m_bFrozen)
        return true;
    // The graph is made with the object still frozen: the worker does not look at it yet.
    if (!Init() || !RenderFile(m_strPath))
    {
        CSectionLock events(m_EventLock);
        // m_bFrozen and the saved values stay, so a later Thaw can try again. The STATE_NONE set
        // here matters for that: with any other state Init would return without making a graph.
        ReleaseGraph();
        return false;
    }
    // Volume and position are set before the graph runs, so nothing is heard at full volume or
    // from the start of the file.
    if (m_pBasicAudio)
        m_pBasicAudio->put_Volume(m_lFrozenVolume);
    if (m_pMediaPosition)
        m_pMediaPosition->put_CurrentPosition(m_dFrozenPosition);
    bool bWake = false;
    {
        CSectionLock lock(m_Lock);
        m_bFrozen = false;
        HRESULT hr = S_OK;
        if (m_pMediaControl && m_FrozenState == STATE_RUNNING)
        {
            hr = m_pMediaControl->Run();
            if (SUCCEEDED(hr))
            {
                // A new number, so that an event the worker read from the old graph cannot end
                // this run.
                ++m_nRun;
                m_State = STATE_RUNNING;
                bWake = true;
            }
        }
        else if (m_pMediaControl && m_FrozenState == STATE_PAUSED)
        {
            hr = m_pMediaControl->Pause();
            if (SUCCEEDED(hr))
                m_State = STATE_PAUSED;
        }
        // A graph that does not start is left in the STATE_STOPPED set by Init, and the thaw still
        // counts as done.
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pMediaControl->%s FAILED: %x\n", m_FrozenState == STATE_RUNNING ? "Run" : "Pause",
                      Code(hr));
    }
    if (bWake)
        WakeThread();
    return true;
}
