// One Ogg Vorbis track of any length played without decoding it whole: a decode thread of
// its own pulls PCM from the reader in chunks and keeps the stream's ring filled, once or
// looped, appends silence after the end and lets the ring's watchdog stop the buffer.
// The owner's calls and the decode thread meet under the track's critical section, which
// is always taken before the ring's own lock.
#pragma once

#include <Engine/Sound/ThreadImpl.h>

#include <windows.h>

#include <string>

class COggSoundRead;
class DirectSoundStream;

class COggStream : public CThreadImpl<COggStream>
{
public:
    enum
    {
        STATE_NONE = 0,
        STATE_STOPPED = 1,
        STATE_PLAYING = 2,
        // The end of the data was reached and silence appended; the buffer runs out.
        STATE_DRAINING = 3,
        STATE_PLAYING_LOOPED = 4,
        STATE_PAUSED = 5,
        STATE_PAUSED_LOOPED = 6,
    };

    // Bytes decoded per fill, and the free space of the ring above which the decode thread
    // fills (two chunks). Rings too small for these get a third of the ring and half of
    // that; the restart after an underrun needs more queued than the fill threshold leaves.
    static const DWORD CHUNK_BYTES = 0xA000;
    static const DWORD REFILL_FREE_BYTES = 0x14000;
    // A smaller chunk would let one decoder read (half the request plus one 4096-byte
    // call) exceed the free space the fill asks for.
    static const DWORD MIN_CHUNK_BYTES = 8192;
    static const DWORD IDLE_MS = 10;
    static const int MAX_FILL_FAILURES = 10;

    COggStream();
    ~COggStream() override;

    bool Init();
    // The resource `resourceId` when not 0, else the resource or file `name`, and a ring of
    // three seconds in its format on the process-wide device.
    bool Open(DWORD resourceId, const std::string& name);
    // Refused before a whole Open and after the decode thread gave up.
    bool Play(bool bLoop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    bool IsPlaying() const;
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    // The reader's decoding position and the track's length, in seconds.
    float GetCurrentTime();
    float GetDuration();
    // One fill step: up to one chunk decoded and appended, or at the end of the data the
    // rewind (looped) or 0.1 second of silence.
    bool FillBuffer();
    // The decode loop.
    DWORD Run();
    void Release();
    // The ring lets go of its buffer while nothing may be heard (DirectSoundStream::Freeze)
    // and the decode thread rests until the thaw, which plays on from the same sample. The
    // track's state stays as it was meanwhile.
    bool Freeze();
    bool Thaw();
    bool IsFrozen() const { return m_bFrozen; }

    DWORD GetChunkBytes() const { return m_dwChunkBytes; }
    DWORD GetRefillFreeBytes() const { return m_dwRefillFree; }
    // The decode thread gave up after MAX_FILL_FAILURES failed fills.
    bool HasGivenUp() const { return m_bGivenUp; }

    COggSoundRead* m_pOggStream = nullptr;
    DirectSoundStream* m_pStream = nullptr;
    BYTE* m_pDecodeBuffer = nullptr;
    HLOCAL m_hDecodeBuffer = nullptr;
    CRITICAL_SECTION m_CriticalSection;
    volatile LONG m_State = STATE_NONE;

private:
    bool IsInitialised() const { return m_bInitialised; }
    void RewindReader();
    // The decode thread's fills while the ring has room; false when there was none.
    bool FillWhileRoom();
    // The decode thread's end check: a stopped buffer ends the play unless an underrun
    // stopped it with data left.
    void CheckForEnd();
    DWORD GiveUp();

    bool m_bInitialised = false;
    bool m_bOpen = false;
    volatile bool m_bGivenUp = false;
    volatile bool m_bFrozen = false;
    int m_nNumFails = 0;
    DWORD m_dwChunkBytes = CHUNK_BYTES;
    DWORD m_dwRefillFree = REFILL_FREE_BYTES;
};
