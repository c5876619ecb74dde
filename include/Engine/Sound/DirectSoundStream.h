// A streaming DirectSound buffer used as a ring of three seconds of PCM: a producer (the
// Ogg stream's decode thread) appends behind a write cursor while the buffer plays looped,
// and the stream's own watchdog thread stops the buffer once the time since Play covers
// every byte written (the end of the data, or the producer fell behind).
//
// The producer, the owner and the watchdog meet under the stream's lock, so a watchdog
// stop resets the cursor, the count and the state together and never cuts into an append.
#pragma once

#include <Engine/Sound/ThreadImpl.h>

#include <windows.h>

#include <dsound.h>

#include <vector>

class DirectSoundStream : public CThreadImpl<DirectSoundStream>
{
public:
    enum
    {
        STATE_NONE = 0,
        STATE_STOPPED = 1,
        STATE_PLAYING = 2,
    };
    // The ring holds this many seconds of the format.
    static const DWORD RING_SECONDS = 3;
    static const DWORD WATCHDOG_PERIOD_MS = 50;

    DirectSoundStream();
    ~DirectSoundStream() override;

    // A buffer of three seconds of the format on the device.
    bool Create(IDirectSound8* pDevice, const WAVEFORMATEX& format);
    // Free bytes of the ring; equal cursors count as an empty ring.
    DWORD GetAvailableSize();
    DWORD GetBufferSize() const { return m_Caps.dwBufferBytes; }
    // Appends the bytes at the write cursor, split at the end of the ring. A write as
    // large as the free space or larger is refused: a full ring would read as empty.
    bool AddSoundData(const BYTE* pData, DWORD dwSize);
    // Appends 0.1 second of silence.
    bool AddSilence();
    WAVEFORMATEX GetFormat();
    // Starts the buffer looped and the watchdog's clock.
    bool Play();
    // Stops and rewinds the buffer; what was queued is dropped.
    bool Stop();
    // Empties a stopped ring (one that its watchdog stopped may still hold data written
    // since): the next data goes to offset 0, where the play cursor waits. False while
    // playing, when Stop is the way.
    bool DropQueued();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    bool IsPlaying();
    // The watchdog stopped the buffer and it has not been played since.
    bool IsFinished();
    // Lets go of the buffer while nothing may be heard, keeping what is queued and not yet
    // played, the volume and the state; Thaw makes the ring again on the device of the moment
    // with that data at its start and plays on when it played. While frozen the stream keeps
    // its state (IsPlaying answers as before), takes volume and mute changes for the thaw,
    // and a Stop drops the kept data. A thaw that fails leaves it frozen.
    bool Freeze();
    bool Thaw();
    bool IsFrozen();

    // The watchdog's loop.
    DWORD Run();

    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Desc = {};
    WAVEFORMATEX m_Format = {};
    DWORD m_dwWriteCursor = 0;
    int m_nSavedVolume = 0;
    bool m_bMuted = false;
    bool m_bStoppedAtEnd = false;
    DWORD m_dwTotalWritten = 0;
    DWORD m_dwPlayStartTime = 0;
    int m_State = STATE_NONE;

private:
    // Stops when the time since Play has played every written byte.
    bool StopIfPlayedOut();
    // Copies `bytes` bytes of the ring from `offset` on (across its end) into the block.
    bool ReadRing(DWORD offset, DWORD bytes, std::vector<BYTE>& block);

    CRITICAL_SECTION m_Lock;
    bool m_bFrozen = false;
    // Kept while frozen: the unplayed bytes and the buffer's volume (hundredths of a decibel).
    std::vector<BYTE> m_FrozenQueue;
    LONG m_lFrozenVolume = 0;
};
