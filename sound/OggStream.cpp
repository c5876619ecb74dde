// The streamed Ogg Vorbis track; see OggStream.h.
#include <Engine/Sound/OggStream.h>

#include "SectionLock.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Sound/OggSoundRead.h>
#include <Engine/Utils/LogFile.h>

namespace
{
// Plays an Ogg Vorbis track by decoding it in chunks into the ring of a DirectSoundStream. Init
// makes the decode buffer and the critical section, Open the reader and the ring, and Play needs
// both. Play queues the first two chunks itself and wakes the decode thread, whose loop in Run
// refills the ring and notices the end. m_State and m_bFrozen tell that loop what to do; they are
// changed under the section, which also keeps reader and ring from being used by two threads at
// once. Release ends the thread before it frees what the thread uses.
unsigned Code(HRESULT hr)
{
    return static_cast<unsigned>(hr);
}

// Draining belongs here because the last queued sound is still being heard.
bool IsFillState(LONG state)
{
    return state == COggStream::STATE_PLAYING || state == COggStream::STATE_DRAINING ||
           state == COggStream::STATE_PLAYING_LOOPED;
}
}

COggStream::COggStream() = default;

COggStream::~COggStream()
{
    Release();
}

bool COggStream::Init()
{
    // A second InitializeCriticalSection on a live section is not allowed.
    if (m_bInitialised)
        return true;
    m_hDecodeBuffer = LocalAlloc(LMEM_FIXED, CHUNK_BYTES);
    if (!m_hDecodeBuffer)
    {
        LogPrintf(g_Log, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_pDecodeBuffer = static_cast<BYTE*>(LocalLock(m_hDecodeBuffer));
    if (!m_pDecodeBuffer)
    {
        LogPrintf(g_Log, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        LocalFree(m_hDecodeBuffer);
        m_hDecodeBuffer = nullptr;
        return false;
    }
    // Comes after both allocations, so m_bInitialised stands for buffer and section together, and
    // Release can free them as one.
    InitializeCriticalSection(&m_CriticalSection);
    m_bInitialised = true;
    m_State = STATE_STOPPED;
    return true;
}

bool COggStream::Open(DWORD resourceId, const std::string& name)
{
    // One track per stream.
    if (m_pOggStream)
        return false;
    m_pOggStream = new COggSoundRead;
    const HRESULT hr = m_pOggStream->Open(resourceId, name);
    // The reader stays in place after a failure, so another Open is refused until Release. m_bOpen
    // remains false, which keeps Play and Resume from using it.
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", static_cast<unsigned>(resourceId), name.c_str(),
                  Code(hr));
        return false;
    }
    const WAVEFORMATEX format = m_pOggStream->GetFormat();
    m_pStream = new DirectSoundStream;
    IDirectSound8* pDevice = GetDirectSound();
    if (!pDevice || !m_pStream->Create(pDevice, format))
        return false;

    const DWORD ring = m_pStream->GetBufferSize();
    if (ring / 3 < REFILL_FREE_BYTES)
    {
        const DWORD block = format.nBlockAlign ? format.nBlockAlign : 1;
        m_dwRefillFree = ring / 3;
        // A chunk is half the free space that starts a refill, cut to whole frames. With a ring of
        // 30010 bytes and 4-byte frames, when this branch applies, the refill starts above 10003
        // free bytes and 10003 / 2 = 5001 becomes a chunk of 5000.
        m_dwChunkBytes = m_dwRefillFree / 2 / block * block;
    }
    if (m_dwChunkBytes < MIN_CHUNK_BYTES)
    {
        LogPrintf(g_Log, "m_pOggStream->Open %u %s FAILED: a ring of %u bytes is too small to stream\n",
                  static_cast<unsigned>(resourceId), name.c_str(), static_cast<unsigned>(ring));
        return false;
    }
    // Set last: methods that check m_bOpen use reader and ring without a null check.
    m_bOpen = true;
    return true;
}

void COggStream::RewindReader()
{
    const HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", Code(hr));
}

// Adds one chunk, or silence after the end. Play and FillWhileRoom call it with the section
// already held, which works because a thread may enter its own critical section again.
bool COggStream::FillBuffer()
{
    if (!m_bInitialised)
        return false;
    CSectionLock lock(m_CriticalSection);
    if (!m_bOpen)
        return false;
    if (m_pStream->GetAvailableSize() < m_dwChunkBytes)
        return false;
    if (m_pOggStream->GetRemaining() == 0)
    {
        // Silence follows the last data, so the play position does not run on into old sound in
        // the ring. A looped track instead rewinds and reads on in the same call.
        if (m_State != STATE_PLAYING_LOOPED)
        {
            m_pStream->AddSilence();
            m_State = STATE_DRAINING;
            return true;
        }
        m_pOggStream->Reset();
    }
    DWORD read = 0;
    const HRESULT hr = m_pOggStream->Read(m_dwChunkBytes, m_pDecodeBuffer, &read);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pOggStream->Read FAILED: %x\n", Code(hr));
        return false;
    }
    // The reader may deliver as little as half a chunk, so the count it returned is queued, not
    // m_dwChunkBytes.
    return m_pStream->AddSoundData(m_pDecodeBuffer, read);
}

// Returns true if a fill was tried, even one that failed; Run pauses only on false. Failures add
// up, as a good fill does not reset the count.
bool COggStream::FillWhileRoom()
{
    bool filled = false;
    while (m_nNumFails < MAX_FILL_FAILURES && !IsEndRequested())
    {
        // Taken anew in each pass, so a Stop or Pause from another thread can get in between two
        // chunks.
        CSectionLock lock(m_CriticalSection);
        // A Stop, Pause or Freeze since the last look ends the fills: nothing is queued for a
        // track that is not playing.
        if (m_bFrozen || !IsFillState(m_State) || m_pStream->GetAvailableSize() <= m_dwRefillFree)
            break;
        // The fill may change the state to draining. That still passes the check above, so silence
        // is added while there is room.
        if (!FillBuffer())
            ++m_nNumFails;
        filled = true;
        // After an underrun the watchdog stopped the buffer; it plays again from offset 0,
        // where the refill began, once enough is queued.
        const DWORD queued = m_pStream->GetBufferSize() - m_pStream->GetAvailableSize();
        if (m_pStream->IsFinished() && queued > m_dwRefillFree)
            m_pStream->Play();
    }
    return filled;
}

void COggStream::CheckForEnd()
{
    CSectionLock lock(m_CriticalSection);
    const LONG state = m_State;
    if (m_bFrozen || !IsFillState(state) || m_pStream->IsPlaying())
        return;
    // A looped track has data left at any point: it rewinds.
    const bool dataLeft = state == STATE_PLAYING_LOOPED || m_pOggStream->GetRemaining() != 0;
    // A ring that ran dry with data left is an underrun, not the end: the state stays, and
    // FillWhileRoom starts the buffer again. With no data left, or a buffer halted in another way,
    // the track is over.
    if (!dataLeft || !m_pStream->IsFinished())
        m_State = STATE_STOPPED;
}

// Final for this thread: nothing would refill the ring afterwards, so m_bGivenUp makes Play and
// Resume refuse.
DWORD COggStream::GiveUp()
{
    LogPrintf(g_Log, "OggStream::Run NumFails >= 10\n");
    CSectionLock lock(m_CriticalSection);
    m_pStream->Stop();
    m_pStream->DropQueued();
    RewindReader();
    m_State = STATE_STOPPED;
    m_bGivenUp = true;
    return 0;
}

DWORD COggStream::Run()
{
    if (!m_pOggStream || !m_pStream)
        return 1;
    while (m_nNumFails < MAX_FILL_FAILURES)
    {
        // Read without the section. A stale value costs one pass at most, since FillWhileRoom and
        // CheckForEnd look again under it.
        const LONG state = m_State;
        if (m_bFrozen)
        {
            // No look at the ring until the thaw wakes the thread.
            if (!WaitForWake())
                return 0;
        }
        else if (state == STATE_DRAINING)
        {
            // Nothing is left to decode; the short pauses only let CheckForEnd notice when the
            // buffer stops.
            if (!PauseFor(IDLE_MS))
                return 0;
        }
        else if (IsFillState(state))
        {
            // After a fill the ring is looked at again without delay; the pause comes only when
            // there was no room.
            if (!FillWhileRoom() && !PauseFor(IDLE_MS))
                return 0;
        }
        else if (!WaitForWake())
            return 0;
        if (IsEndRequested())
            return 0;
        CheckForEnd();
    }
    return GiveUp();
}

bool COggStream::Play(bool bLoop)
{
    if (!m_bInitialised)
        return false;
    CSectionLock lock(m_CriticalSection);
    if (!m_bOpen)
        return false;
    if (m_bGivenUp)
    {
        LogPrintf(g_Log, "OggStream::Play FAILED: the decode thread gave up after 10 failed fills\n");
        return false;
    }
    if (IsFillState(m_State))
    {
        m_pStream->Stop();
        RewindReader();
        m_State = STATE_STOPPED;
    }
    // Also needed for a paused track, whose old chunks would otherwise be heard before the new
    // start.
    m_pStream->DropQueued();
    m_pOggStream->Reset();
    // The state comes first: a track shorter than two chunks played looped rewinds in the
    // second fill instead of ending in silence.
    m_State = bLoop ? STATE_PLAYING_LOOPED : STATE_PLAYING;
    FillBuffer();
    FillBuffer();
    if (!m_pStream->Play())
    {
        m_pStream->DropQueued();
        // Takes back the state set above, so the decode thread does not fill for a buffer that
        // never started.
        m_State = STATE_STOPPED;
        return false;
    }
    // The thread may be asleep in WaitForWake, where it goes when a track is stopped or paused.
    WakeThread();
    return true;
}

bool COggStream::Stop()
{
    if (!m_bInitialised)
        return false;
    CSectionLock lock(m_CriticalSection);
    if (m_pStream)
    {
        m_pStream->Stop();
        m_pStream->DropQueued();
    }
    // A reader that never opened has nothing to rewind.
    if (m_bOpen)
        RewindReader();
    m_State = STATE_STOPPED;
    return true;
}

// Unlike Stop this keeps the queued chunks and the reader's position, so Resume goes on from the
// same place. Two paused states exist so that the loop setting survives.
bool COggStream::Pause()
{
    if (!m_bInitialised)
        return false;
    CSectionLock lock(m_CriticalSection);
    if (m_pStream)
        m_pStream->Stop();
    m_State = m_State == STATE_PLAYING_LOOPED ? STATE_PAUSED_LOOPED : STATE_PAUSED;
    return true;
}

bool COggStream::Resume()
{
    if (!m_bInitialised)
        return false;
    CSectionLock lock(m_CriticalSection);
    if (!m_bOpen || m_bGivenUp)
        return false;
    const LONG paused = m_State;
    // The new state is in place before the decode thread runs again.
    m_State = paused == STATE_PAUSED_LOOPED ? STATE_PLAYING_LOOPED : STATE_PLAYING;
    if (!m_pStream->Play())
    {
        // A failed start leaves the track as it was, so Resume can be tried again.
        m_State = paused;
        return false;
    }
    WakeThread();
    return true;
}

// Moves only the reader; chunks already in the ring are still played first.
bool COggStream::Rewind()
{
    if (!m_pOggStream || !m_bInitialised)
        return false;
    CSectionLock lock(m_CriticalSection);
    RewindReader();
    return true;
}

// A frozen track counts as playing too, because Freeze leaves m_State alone.
bool COggStream::IsPlaying() const
{
    return IsFillState(m_State);
}

bool COggStream::SetVolume(int percent)
{
    return m_pStream && m_pStream->SetVolume(percent);
}

int COggStream::GetVolume()
{
    return m_pStream ? m_pStream->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (m_pStream)
        m_pStream->ToggleMute();
}

// This is the place the decoder has reached, which runs ahead of what is heard by the amount
// queued in the ring.
float COggStream::GetCurrentTime()
{
    if (!m_pOggStream || !m_bInitialised)
        return 0.0f;
    // vorbisfile is not to be asked while the decode thread decodes.
    CSectionLock lock(m_CriticalSection);
    return m_pOggStream->GetCurrentTime();
}

float COggStream::GetDuration()
{
    if (!m_pOggStream || !m_bInitialised)
        return 0.0f;
    CSectionLock lock(m_CriticalSection);
    return m_pOggStream->GetDuration();
}

bool COggStream::Freeze()
{
    if (!m_bInitialised)
        return true;
    CSectionLock lock(m_CriticalSection);
    if (!m_bOpen || m_bFrozen)
        return true;
    if (!m_pStream->Freeze())
        return false;
    // Set only after the ring has really frozen; from then on Run sleeps and neither fills nor
    // looks for the end.
    m_bFrozen = true;
    return true;
}

bool COggStream::Thaw()
{
    if (!m_bInitialised)
        return true;
    CSectionLock lock(m_CriticalSection);
    if (!m_bFrozen)
        return true;
    if (!m_pStream->Thaw())
        return false;
    m_bFrozen = false;
    // A paused or stopped track gives the thread no work, so it is left asleep.
    if (IsFillState(m_State))
        WakeThread();
    return true;
}

void COggStream::Release()
{
    if (m_bInitialised)
    {
        CSectionLock lock(m_CriticalSection);
        m_State = STATE_NONE;
        if (m_pStream)
            m_pStream->Stop();
        if (m_bOpen)
            RewindReader();
        m_State = STATE_STOPPED;
    }
    // Outside the section: the decode thread ends between two passes, never inside a fill.
    EndThread();
    // Only now that the thread has ended can these go: Run uses both without checking them again.
    if (m_pOggStream)
    {
        m_pOggStream->Close();
        delete m_pOggStream;
        m_pOggStream = nullptr;
    }
    delete m_pStream;
    m_pStream = nullptr;
    m_bOpen = false;
    if (m_bInitialised)
    {
        LocalUnlock(m_hDecodeBuffer);
        LocalFree(m_hDecodeBuffer);
        m_hDecodeBuffer = nullptr;
        m_pDecodeBuffer = nullptr;
        DeleteCriticalSection(&m_CriticalSection);
        // Makes a second Release skip this block and lets Init build the buffer and section anew.
        m_bInitialised = false;
    }
}
