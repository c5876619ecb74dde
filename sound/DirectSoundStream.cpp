// The streaming ring buffer and its watchdog; see DirectSoundStream.h.
#include <Engine/Sound/DirectSoundStream.h>

#include "SectionLock.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC.
const DWORD STREAM_BUFFER_FLAGS = 0x10182;

unsigned Code(HRESULT hr)
{
    // HRESULT is a signed long while the %x of the log calls takes an unsigned int; converted,
    // E_POINTER prints as 80004003.
    return static_cast<unsigned>(hr);
}
}

static_assert(STREAM_BUFFER_FLAGS ==
                  (DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC),
              "the stream's buffer flags");

DirectSoundStream::DirectSoundStream()
{
    // A critical section may be entered again by the thread that already holds it, and the methods
    // count on that: AddSoundData calls GetAvailableSize, ToggleMute calls GetVolume and
    // StopIfPlayedOut calls Stop with the lock held.
    InitializeCriticalSection(&m_Lock);
}

DirectSoundStream::~DirectSoundStream()
{
    // The watchdog ends first: nothing touches the buffer once its release begins.
    EndThread();
    if (m_pSoundBuffer)
    {
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
    }
    DeleteCriticalSection(&m_Lock);
}

// Success leaves the stream stopped and empty, with the write cursor and the byte count at zero. A
// second call releases the former buffer first, so sound still queued in it is lost. A null device
// takes the same path as a failed creation, by way of E_POINTER.
bool DirectSoundStream::Create(IDirectSound8* pDevice, const WAVEFORMATEX& format)
{
    CSectionLock lock(m_Lock);
    if (m_pSoundBuffer)
    {
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
        m_State = STATE_NONE;
    }
    m_Format = format;
    m_Desc = DSBUFFERDESC();
    m_Desc.dwSize = sizeof(m_Desc);
    m_Desc.dwFlags = STREAM_BUFFER_FLAGS;
    // Sized from the byte rate, so the ring spans the same playing time whatever the format.
    m_Desc.dwBufferBytes = RING_SECONDS * m_Format.nAvgBytesPerSec;
    m_Desc.dwReserved = 0;
    // Points at the member copy and not at the caller's format, because Thaw creates a buffer from
    // this same description long after Create has returned. Run also tests this pointer to decide
    // whether to go on.
    m_Desc.lpwfxFormat = &m_Format;
    m_Desc.guid3DAlgorithm = GUID_NULL;

    const HRESULT hr = pDevice ? pDevice->CreateSoundBuffer(&m_Desc, &m_pSoundBuffer, nullptr) : E_POINTER;
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", Code(hr));
        m_pSoundBuffer = nullptr;
        return false;
    }
    m_Caps = DSBCAPS();
    // GetCaps needs dwSize filled in beforehand. The cursor arithmetic then works with the size
    // the buffer reports, not with the size that was asked for.
    m_Caps.dwSize = sizeof(m_Caps);
    const HRESULT capsResult = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(capsResult))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", Code(capsResult));
        m_Caps.dwBufferBytes = 0;
        return false;
    }
    m_dwWriteCursor = 0;
    m_dwTotalWritten = 0;
    m_State = STATE_STOPPED;
    return true;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    CSectionLock lock(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    DWORD playCursor = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&playCursor, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", Code(hr));
        return 0;
    }
    const DWORD ringSize = m_Caps.dwBufferBytes;
    // The free part runs from the write cursor forward to the play cursor. In a ring of 1000 bytes
    // with the write cursor at 700 and the play cursor at 200, it is 1000 - 700 + 200 = 500; with
    // the two swapped it is 700 - 200 = 500 and does not cross the end.
    if (m_dwWriteCursor > playCursor)
        return ringSize - m_dwWriteCursor + playCursor;
    if (m_dwWriteCursor < playCursor)
        return playCursor - m_dwWriteCursor;
    // Equal cursors count as an empty ring, not as a full one. AddSoundData relies on this reading
    // and never fills the last free byte.
    return ringSize;
}

bool DirectSoundStream::AddSoundData(const BYTE* pData, DWORD dwSize)
{
    if (!pData || dwSize == 0)
        return false;
    CSectionLock lock(m_Lock);
    if (!m_pSoundBuffer)
        return false;
    // A block of exactly the free size is refused too: it would bring the write cursor onto the
    // play cursor, which GetAvailableSize reads as an empty ring, and the next block would
    // overwrite unplayed sound. A refused block changes no state, so it can be offered again
    // later.
    if (dwSize >= GetAvailableSize())
    {
        LogPrintf(g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }

    void* pFirst = nullptr;
    void* pSecond = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // Lock gives two parts when the range crosses the end of the ring. With 1000 bytes, a write
    // cursor of 900 and a block of 300, the first part has 100 bytes and the second, at the start
    // of the ring, has 200.
    HRESULT hr = m_pSoundBuffer->Lock(m_dwWriteCursor, dwSize, &pFirst, &firstBytes, &pSecond, &secondBytes, 0);
    if (hr == DSERR_BUFFERLOST)
    {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, dwSize, &pFirst, &firstBytes, &pSecond, &secondBytes,
                                  DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", Code(hr));
        return false;
    }
    const DWORD firstCopy = std::min(firstBytes, dwSize);
    std::memcpy(pFirst, pData, firstCopy);
    if (pSecond)
        std::memcpy(pSecond, pData + firstCopy, std::min(secondBytes, dwSize - firstCopy));
    hr = m_pSoundBuffer->Unlock(pFirst, firstBytes, pSecond, secondBytes);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", Code(hr));
        return false;
    }
    // The cursor wraps, so 900 + 300 in a ring of 1000 gives 200. The total does not wrap with it,
    // because StopIfPlayedOut compares it with the bytes played since the start. Both move only
    // after the data is in the buffer.
    m_dwWriteCursor = (m_dwWriteCursor + dwSize) % m_Caps.dwBufferBytes;
    m_dwTotalWritten += dwSize;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // A tenth of a second of sound: at 176400 bytes a second this is 17640 bytes.
    const DWORD length = static_cast<DWORD>(SingleFloat(static_cast<float>(m_Format.nAvgBytesPerSec) * 0.1f));
    BYTE* pSilence = static_cast<BYTE*>(std::malloc(length));
    if (!pSilence)
    {
        LogPrintf(g_Log, "AddSilence::malloc FAILED\n");
        return false;
    }
    std::memset(pSilence, 0, length);
    AddSoundData(pSilence, length);
    std::free(pSilence);
    return true;
}

// Asks the buffer itself instead of returning m_Format. The result is all zero when there is no
// buffer, which includes a frozen stream, or when the query fails.
WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX format = {};
    if (m_pSoundBuffer)
    {
        const HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof(format), nullptr);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", Code(hr));
            format = WAVEFORMATEX();
        }
    }
    return format;
}

bool DirectSoundStream::Play()
{
    CSectionLock lock(m_Lock);
    if (!m_pSoundBuffer)
    {
        LogPrintf(g_Log, "DirectSoundStream == Can't play!\n");
        return false;
    }
    // Looping turns the buffer into a ring: the play cursor runs on from the end to the start, so
    // playback does not end by itself and the watchdog has to stop it.
    const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Play FAILED: %x\n", Code(hr));
        return false;
    }
    m_bStoppedAtEnd = false;
    // The start time and the state are set before the wake because StopIfPlayedOut, which the
    // woken thread calls, works from both.
    m_dwPlayStartTime = timeGetTime();
    m_State = STATE_PLAYING;
    WakeThread();
    return true;
}

bool DirectSoundStream::Stop()
{
    CSectionLock lock(m_Lock);
    // A frozen stream has no buffer to stop, so just the kept data and the counters go. It stays
    // frozen, and the next Thaw makes an empty buffer that does not play.
    if (m_bFrozen && m_State == STATE_PLAYING)
    {
        m_FrozenQueue.clear();
        m_dwWriteCursor = 0;
        m_dwTotalWritten = 0;
        m_State = STATE_STOPPED;
        return true;
    }
    if (!m_pSoundBuffer || m_State != STATE_PLAYING)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", Code(hr));
        return false;
    }
    // The play cursor returns to the start together with the write cursor. If only one of them
    // moved, GetAvailableSize would take the gap between them for queued sound.
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", Code(hr));
        return false;
    }
    m_dwWriteCursor = 0;
    m_dwTotalWritten = 0;
    m_State = STATE_STOPPED;
    return true;
}

// Forgets sound that was added but not started, so that the next block goes to the start of the
// ring. A playing stream is refused; it has to go through Stop, which also rewinds the play
// cursor.
bool DirectSoundStream::DropQueued()
{
    CSectionLock lock(m_Lock);
    if (!(m_pSoundBuffer || m_bFrozen) || m_State == STATE_PLAYING)
        return false;
    m_FrozenQueue.clear();
    m_dwWriteCursor = 0;
    m_dwTotalWritten = 0;
    return true;
}

bool DirectSoundStream::SetVolume(int percent)
{
    CSectionLock lock(m_Lock);
    if (!m_pSoundBuffer && !m_bFrozen)
        return false;
    // While muted, the new volume is just remembered, and ToggleMute applies it when the mute
    // ends. This test comes before the frozen one so that a muted stream stays silent after a thaw
    // as well.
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
    const HRESULT hr = m_pSoundBuffer->SetVolume(VolumePercentToDirectSound(percent));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", Code(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume()
{
    CSectionLock lock(m_Lock);
    if (m_bFrozen)
        return DirectSoundToVolumePercent(m_lFrozenVolume);
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", Code(hr));
        return 0;
    }
    return DirectSoundToVolumePercent(volume);
}

void DirectSoundStream::ToggleMute()
{
    CSectionLock lock(m_Lock);
    if (m_bFrozen)
    {
        // The buffer's volume as it will be after the thaw.
        if (!m_bMuted)
        {
            m_nSavedVolume = DirectSoundToVolumePercent(m_lFrozenVolume);
            m_lFrozenVolume = DSBVOLUME_MIN;
        }
        else
            m_lFrozenVolume = VolumePercentToDirectSound(m_nSavedVolume);
        m_bMuted = !m_bMuted;
        return;
    }
    if (!m_pSoundBuffer)
        return;
    HRESULT hr;
    if (!m_bMuted)
    {
        // Read before the buffer is turned down; afterwards GetVolume would return the muted level
        // and the old volume would be lost.
        m_nSavedVolume = GetVolume();
        hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        hr = m_pSoundBuffer->SetVolume(VolumePercentToDirectSound(m_nSavedVolume));
    }
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", Code(hr));
}

bool DirectSoundStream::IsPlaying()
{
    CSectionLock lock(m_Lock);
    return (m_pSoundBuffer || m_bFrozen) && m_State == STATE_PLAYING;
}

// True after the watchdog has ended the stream, until the next successful Play clears the mark. A
// stream stopped by a caller before its end does not count as finished.
bool DirectSoundStream::IsFinished()
{
    CSectionLock lock(m_Lock);
    return m_bStoppedAtEnd && !((m_pSoundBuffer || m_bFrozen) && m_State == STATE_PLAYING);
}

// Copies a range of the ring into block in playing order, joining the two parts that Lock gives
// when the range crosses the end. The caller holds the lock and makes sure that there is a buffer.
bool DirectSoundStream::ReadRing(DWORD offset, DWORD bytes, std::vector<BYTE>& block)
{
    block.clear();
    if (bytes == 0)
        return true;
    void* pFirst = nullptr;
    void* pSecond = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    const HRESULT hr = m_pSoundBuffer->Lock(offset, bytes, &pFirst, &firstBytes, &pSecond, &secondBytes, 0);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", Code(hr));
        return false;
    }
    block.assign(static_cast<const BYTE*>(pFirst), static_cast<const BYTE*>(pFirst) + firstBytes);
    if (pSecond)
        block.insert(block.end(), static_cast<const BYTE*>(pSecond), static_cast<const BYTE*>(pSecond) + secondBytes);
    m_pSoundBuffer->Unlock(pFirst, firstBytes, pSecond, secondBytes);
    block.resize(bytes);
    return true;
}

bool DirectSoundStream::Freeze()
{
    CSectionLock lock(m_Lock);
    if (m_bFrozen || !m_pSoundBuffer)
        return true;
    // A muted buffer reports its muted level here, so the mute carries over to the buffer made by
    // Thaw.
    LONG volume = 0;
    if (FAILED(m_pSoundBuffer->GetVolume(&volume)))
        volume = m_bMuted ? DSBVOLUME_MIN : VolumePercentToDirectSound(m_nSavedVolume);
    const bool bPlaying = m_State == STATE_PLAYING;
    if (bPlaying)
    {
        const HRESULT hr = m_pSoundBuffer->Stop();
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", Code(hr));
            return false;
        }
    }
    // The play cursor of the stopped buffer: what lies from it to the write cursor is unplayed.
    DWORD playCursor = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&playCursor, nullptr);
    std::vector<BYTE> queued;
    bool bRead = SUCCEEDED(hr);
    if (!bRead)
        LogPrintf(g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", Code(hr));
    else
    {
        const DWORD ring = m_Caps.dwBufferBytes;
        // With a ring of 1000, a play cursor of 900 and a write cursor of 200, 1000 - 900 + 200 =
        // 300 bytes lie ahead. The smaller of this and the total is read, so no more is kept than
        // was ever written.
        const DWORD ahead = m_dwWriteCursor >= playCursor ? m_dwWriteCursor - playCursor
                                                          : ring - playCursor + m_dwWriteCursor;
        bRead = ReadRing(playCursor, std::min(ahead, m_dwTotalWritten), queued);
    }
    if (!bRead)
    {
        // The buffer was stopped just for reading. Starting it again from where it stood undoes
        // the attempt, and the stream goes on unfrozen.
        if (bPlaying)
            m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        return false;
    }
    // The steps that can fail are over, so the buffer may go now that its data and volume are
    // kept. m_State stays as it was: STATE_PLAYING tells Thaw to start the new buffer.
    m_FrozenQueue.swap(queued);
    m_lFrozenVolume = volume;
    m_pSoundBuffer->Release();
    m_pSoundBuffer = nullptr;
    m_bFrozen = true;
    return true;
}

bool DirectSoundStream::Thaw()
{
    CSectionLock lock(m_Lock);
    if (!m_bFrozen)
        return true;
    IDirectSound8* pDevice = GetDirectSound();
    IDirectSoundBuffer* pBuffer = nullptr;
    // Created into a local first: on failure the stream is still frozen with its queue intact, and
    // Thaw can be called again.
    HRESULT hr = pDevice ? pDevice->CreateSoundBuffer(&m_Desc, &pBuffer, nullptr) : E_POINTER;
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", Code(hr));
        return false;
    }
    m_pSoundBuffer = pBuffer;
    m_bFrozen = false;
    // The kept data goes to the start of the new ring, where its play cursor waits.
    std::vector<BYTE> queued;
    queued.swap(m_FrozenQueue);
    m_dwWriteCursor = 0;
    m_dwTotalWritten = 0;
    // The block fits, as Freeze keeps at most one byte less than the ring holds and an empty ring
    // has all its bytes free. The buffer must already be in m_pSoundBuffer, since AddSoundData
    // writes there.
    if (!queued.empty())
        AddSoundData(queued.data(), static_cast<DWORD>(queued.size()));
    m_pSoundBuffer->SetVolume(m_lFrozenVolume);
    if (m_State == STATE_PLAYING)
    {
        hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "m_pSoundBuffer->Play FAILED: %x\n", Code(hr));
            m_State = STATE_STOPPED;
            return false;
        }
        // Time counts from zero again, to match m_dwTotalWritten, which now covers just the kept
        // bytes.
        m_dwPlayStartTime = timeGetTime();
        WakeThread();
    }
    return true;
}

bool DirectSoundStream::IsFrozen()
{
    CSectionLock lock(m_Lock);
    return m_bFrozen;
}

// Returns whether the stream was playing when looked at, not whether it was stopped. The pass that
// stops it still returns true; the next one returns false and sends Run into WaitForWake.
bool DirectSoundStream::StopIfPlayedOut()
{
    CSectionLock lock(m_Lock);
    if (!m_pSoundBuffer || m_State != STATE_PLAYING)
        return false;
    // The end is found by time, not by the play cursor: the ring loops, so only the byte
    // rate tells when the last written byte has been played.
    const DWORD elapsed = timeGetTime() - m_dwPlayStartTime;
    // The unsigned difference of the two times stays right when timeGetTime wraps around. After
    // 2000 ms at 176400 bytes a second, 352800 bytes count as played, and the stream ends if no
    // more than that was written.
    const float seconds = SingleFloat(static_cast<float>(elapsed) * 0.001f);
    const DWORD played = static_cast<DWORD>(SingleFloat(static_cast<float>(m_Format.nAvgBytesPerSec) * seconds));
    if (!m_bStoppedAtEnd && played >= m_dwTotalWritten)
    {
        m_bStoppedAtEnd = true;
        Stop();
    }
    return true;
}

// The watchdog's loop: it checks a playing stream once per WATCHDOG_PERIOD_MS. It returns 1 when
// there was nothing to watch at the start, and 0 when WaitForWake or PauseFor ends the loop by
// returning false.
DWORD DirectSoundStream::Run()
{
    {
        // A stream frozen right after its first Play has no buffer when the thread first runs.
        CSectionLock lock(m_Lock);
        if (!m_pSoundBuffer && !m_bFrozen)
            return 1;
    }
    // Idle while the stream does not play, a frozen one included, until its end is asked for.
    while (m_Desc.lpwfxFormat)
    {
        if (!StopIfPlayedOut() && !WaitForWake())
            break;
        if (!PauseFor(WATCHDOG_PERIOD_MS))
            break;
    }
    return 0;
}
