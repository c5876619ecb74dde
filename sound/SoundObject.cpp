// Sound objects and the list of all sounds; see SoundObject.h.
#include <Engine/Sound/SoundObject.h>

#include "SoundPause.h"

#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/OggSoundRead.h>
#include <Engine/Sound/WaveSoundRead.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// Holds borrowed pointers: the constructor adds a sound and the destructor takes it out. The
// functions below walk the list directly, so no sound may be created or destroyed while a walk is
// running.
std::list<SoundObject*> g_SoundObjects;
// Borrowed, and null when nobody listens; FillBuffer calls it after each successful read, also
// when a lost buffer is refilled.
SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;
float g_fSoundPositionScale = 1.0f;

namespace
{
// The reader is asked for this much in each step of a fill, however much is left: the
// loading screen counts on the steps.
const DWORD FILL_STEP = 100000;
// A buffer that stays lost is given up after this many attempts, 10 ms apart.
const int MAX_RESTORE_ATTEMPTS = 50;
const DWORD RESTORE_PAUSE_MS = 10;

const char* ErrorText(HRESULT hr)
{
    return GetDirectXErrorText(hr);
}

// Zero, negative values and NaN all fail the comparison and become FLT_EPSILON, so the minimum
// distance passed on is above zero.
float ClampMinDistance(float distance)
{
    return distance > FLT_EPSILON ? distance : FLT_EPSILON;
}
}

SoundObject::SoundObject()
{
    m_DS3DBuffer.dwSize = sizeof(m_DS3DBuffer);
    g_SoundObjects.push_back(this);
}

// The buffers go first, then the list entry, so the list never keeps a pointer to a destroyed
// sound.
SoundObject::~SoundObject()
{
    ReleaseBuffers();
    g_SoundObjects.remove(this);
}

// Drops everything that Create or Freeze built, live or frozen, and nulls each pointer, so it can
// run again on an empty object. The 3D interface and the buffer each hold their own reference and
// need their own Release.
void SoundObject::ReleaseBuffers()
{
    m_pFrozen.reset();
    delete m_pReader;
    m_pReader = nullptr;
    if (m_pDS3DBuffer)
    {
        m_pDS3DBuffer->Release();
        m_pDS3DBuffer = nullptr;
    }
    if (m_pDSBuffer)
    {
        m_pDSBuffer->Release();
        m_pDSBuffer = nullptr;
    }
}

void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* pHandler)
{
    g_pLoadingProgressHandler = pHandler;
}

// Makes the buffer, fills it and closes the reader. The reader object itself is kept after Close,
// because RestoreBuffers opens it again when the buffer memory is lost.
HRESULT SoundObject::Create(DWORD resourceId, const std::string& name, int readerKind, bool b3D,
                            bool bFrequencyControl)
{
    if (!GetDirectSound())
    {
        LogPrintf(g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    // The made-up text is for log messages only; the reader still gets the empty name and finds
    // the sound by number.
    if (name.empty())
    {
        char text[32];
        std::snprintf(text, sizeof(text), "Sound id %u", static_cast<unsigned>(resourceId));
        m_strName = text;
    }
    else
        m_strName = name;

    // On success m_pDSBuffer is set, which is why the cleanup below releases it without a test.
    HRESULT hr = CreateStaticBuffer(resourceId, name, readerKind, b3D, bFrequencyControl);
    if (FAILED(hr))
        return hr;
    hr = FillBuffer();
    if (m_pReader)
        m_pReader->Close();
    if (FAILED(hr))
    {
        // A buffer that could not be filled whole would play whatever it held.
        if (m_pDS3DBuffer)
        {
            m_pDS3DBuffer->Release();
            m_pDS3DBuffer = nullptr;
        }
        m_pDSBuffer->Release();
        m_pDSBuffer = nullptr;
        m_nBufferBytes = 0;
        m_fDuration = 0.0f;
        return hr;
    }
    return S_OK;
}

// Opens the reader for the source and creates an empty buffer of the matching format and size; the
// samples come later from FillBuffer. Both the device and the listener must exist, even for a
// sound without 3D.
HRESULT SoundObject::CreateStaticBuffer(DWORD resourceId, const std::string& name, int readerKind, bool b3D,
                                        bool bFrequencyControl)
{
    IDirectSound8* pDevice = GetDirectSound();
    if (!pDevice || !g_pDSListener)
    {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // Lets the same object be created a second time without leaking its earlier reader or buffers.
    ReleaseBuffers();

    if (readerKind == READER_WAVE)
        m_pReader = new CWaveSoundRead;
    else if (readerKind == READER_OGG)
        m_pReader = new COggSoundRead;
    else
        return E_FAIL;
    HRESULT hr = m_pReader->Open(resourceId, name);
    if (FAILED(hr))
        return hr;
    // Kept so that RestoreBuffers can open the same source again.
    m_dwSourceId = resourceId;
    m_strSourceName = name;

    WAVEFORMATEX format = m_pReader->GetFormat();
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // Volume control is needed by SetVolume and mute. Global focus keeps the sound audible while
    // another window has the focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (b3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (bFrequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;

    hr = pDevice->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
        m_pDSBuffer = nullptr;
        return hr;
    }
    // Thaw builds its replacement buffer from these flags, so they must be the ones used here.
    m_dwBufferFlags = desc.dwFlags;
    m_nBufferBytes = desc.dwBufferBytes;
    // 352800 bytes at 176400 bytes per second give 2.0 seconds. A rate of zero gives a duration of
    // 0, and SetCurrentTime then refuses every time instead of dividing by it.
    m_fDuration = format.nAvgBytesPerSec
                      ? SingleFloat(static_cast<float>(m_nBufferBytes) / static_cast<float>(format.nAvgBytesPerSec))
                      : 0.0f;
    // Cleared first, so a failed query leaves 0 and not the rate of an earlier buffer.
    m_dwBaseFrequency = 0;
    m_pDSBuffer->GetFrequency(&m_dwBaseFrequency);

    if (b3D)
    {
        // Here hr still holds the result of CreateSoundBuffer; DS_NO_VIRTUALIZATION is a success
        // code, so it passed the check above and is only logged.
        if (hr == DS_NO_VIRTUALIZATION)
            LogPrintf(g_Log,
                      "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                      m_strName.c_str(), ErrorText(hr));
            m_pDS3DBuffer = nullptr;
            return hr;
        }
        m_DS3DBuffer.dwSize = sizeof(m_DS3DBuffer);
        // The record takes over the new buffer's own settings, replacing distances, position and
        // cone set before this call. From then on the setters keep it current, so that it can be
        // sent whole. A failure in these parameter calls is logged but does not fail the creation.
        hr = m_pDS3DBuffer->GetAllParameters(&m_DS3DBuffer);
        if (FAILED(hr))
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      m_strName.c_str(), ErrorText(hr));
        m_DS3DBuffer.dwSize = sizeof(m_DS3DBuffer);
        m_DS3DBuffer.dwMode = DS3DMODE_NORMAL;
        hr = m_pDS3DBuffer->SetAllParameters(&m_DS3DBuffer, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      m_strName.c_str(), ErrorText(hr));
    }
    return S_OK;
}

// Reads the whole sound into memory before touching the DirectSound buffer, so a read that fails
// leaves the buffer as it was. Create uses it for the first fill and RestoreBuffers for a refill;
// in both cases the reader must be open and at the start of its data.
HRESULT SoundObject::FillBuffer()
{
    if (!m_pReader || !m_pDSBuffer)
        return E_FAIL;
    // Taken once before the loop, because a reader may count its size down as it reads; the wave
    // reader does.
    const DWORD size = m_pReader->GetSize();
    // One whole step of room past the end: a reader never gives more than it is asked
    // for, so no step can write past the block, whatever the reader announced.
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[static_cast<size_t>(size) + FILL_STEP]);
    if (!block)
    {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: no memory for the %u bytes of %s\n",
                  static_cast<unsigned>(size), m_strName.c_str());
        return E_OUTOFMEMORY;
    }

    DWORD filled = 0;
    // With 250000 bytes the steps start at 0, 100000 and 200000. The last still asks for 100000
    // and may reach 300000 at most, inside the block of 350000.
    while (filled < size)
    {
        DWORD read = 0;
        const HRESULT hr = m_pReader->Read(FILL_STEP, block.get() + filled, &read);
        if (FAILED(hr))
            return hr;
        filled += std::min(read, FILL_STEP);
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnProgress(0, 0);
        if (read == 0)
        {
            // The data ended before its announced size: the rest would be undefined.
            LogPrintf(g_Log, "  SoundObject::FillBuffer error: the data of %s ended after %u of %u bytes\n",
                      m_strName.c_str(), static_cast<unsigned>(filled), static_cast<unsigned>(size));
            return E_FAIL;
        }
    }
    // Puts the reader back to the start of the data, which also brings the wave reader's size back
    // to its full value.
    m_pReader->Reset();

    void* pData = nullptr;
    DWORD bytes = 0;
    // A lock from offset 0 over the whole length does not wrap round the end, so one pointer is
    // enough and the second is left null.
    HRESULT hr = m_pDSBuffer->Lock(0, m_nBufferBytes, &pData, &bytes, nullptr, nullptr, 0);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    const DWORD copied = std::min(bytes, size);
    std::memcpy(pData, block.get(), copied);
    if (copied < bytes)
        std::memset(static_cast<BYTE*>(pData) + copied, 0, bytes - copied);
    m_pDSBuffer->Unlock(pData, bytes, nullptr, 0);
    return S_OK;
}

// Does nothing unless DirectSound has taken the buffer's memory away. Restore only brings back the
// memory and not the samples, so success must be followed by a refill from the source.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;

    // The pause is skipped after the last attempt, so a buffer that stays lost costs 49 pauses,
    // about 490 ms, before the error is returned.
    for (int attempt = 1;; ++attempt)
    {
        hr = m_pDSBuffer->Restore();
        if (SUCCEEDED(hr))
            break;
        if (attempt == MAX_RESTORE_ATTEMPTS)
        {
            LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                      m_strName.c_str(), ErrorText(hr));
            return hr;
        }
        PauseSound(RESTORE_PAUSE_MS);
    }

    // The reader let go of its data after the first fill; the refill opens it again.
    if (!m_pReader)
        return E_FAIL;
    hr = m_pReader->Open(m_dwSourceId, m_strSourceName);
    if (SUCCEEDED(hr))
        hr = FillBuffer();
    // Closed after success and failure alike, as Create does, so the source is not held open
    // between refills.
    m_pReader->Close();
    return FAILED(hr) ? hr : S_OK;
}

// Copies samples, format, play position and state into memory and then gives up the DirectSound
// buffers, so that the device can be replaced; Thaw is the way back. A sound without a buffer, or
// one already frozen, counts as success.
HRESULT SoundObject::Freeze()
{
    if (!m_pDSBuffer || m_pFrozen)
        return S_OK;
    auto pFrozen = std::make_unique<CFrozenBuffer>();
    DWORD status = 0;
    DWORD formatBytes = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    // The first call asks only for the size, since formats with extra bytes are longer than
    // WAVEFORMATEX. The storage never gets smaller than that structure, because Thaw reads it as
    // one.
    if (SUCCEEDED(hr))
        hr = m_pDSBuffer->GetFormat(nullptr, 0, &formatBytes);
    if (SUCCEEDED(hr))
    {
        pFrozen->format.resize(std::max<DWORD>(formatBytes, sizeof(WAVEFORMATEX)));
        hr = m_pDSBuffer->GetFormat(reinterpret_cast<WAVEFORMATEX*>(pFrozen->format.data()),
                                    static_cast<DWORD>(pFrozen->format.size()), nullptr);
    }
    if (SUCCEEDED(hr))
        hr = m_pDSBuffer->GetCurrentPosition(&pFrozen->dwPosition, nullptr);
    void* pData = nullptr;
    DWORD bytes = 0;
    if (SUCCEEDED(hr))
        hr = m_pDSBuffer->Lock(0, m_nBufferBytes, &pData, &bytes, nullptr, nullptr, 0);
    if (FAILED(hr))
    {
        // A sound that cannot keep its data keeps its buffer, and the device stays.
        LogPrintf(g_Log, "  SoundObject::Freeze error: the buffer of %s could not be read: %s\n", m_strName.c_str(),
                  ErrorText(hr));
        return hr;
    }
    // The copy is complete before Unlock, after which pData may no longer be used.
    pFrozen->data.assign(static_cast<const BYTE*>(pData), static_cast<const BYTE*>(pData) + bytes);
    m_pDSBuffer->Unlock(pData, bytes, nullptr, 0);
    pFrozen->bPlaying = (status & DSBSTATUS_PLAYING) != 0;
    pFrozen->bLooping = (status & DSBSTATUS_LOOPING) != 0;
    // Only a buffer made with frequency control can have a changed rate that needs keeping.
    if (m_dwBufferFlags & DSBCAPS_CTRLFREQUENCY)
        m_pDSBuffer->GetFrequency(&pFrozen->dwFrequency);

    // The live buffer is given up only now that all of its state has been copied; each failure
    // above returns with the buffer still in place.
    m_pDSBuffer->Stop();
    if (m_pDS3DBuffer)
    {
        m_pDS3DBuffer->Release();
        m_pDS3DBuffer = nullptr;
    }
    m_pDSBuffer->Release();
    m_pDSBuffer = nullptr;
    m_pFrozen = std::move(pFrozen);
    return S_OK;
}

// Rebuilds the buffer on the present device from the frozen copy. The new interfaces stay in local
// variables until every step that can refuse has passed, so after such a failure the sound is
// still frozen and Thaw can be tried again.
HRESULT SoundObject::Thaw()
{
    if (!m_pFrozen)
        return S_OK;
    IDirectSound8* pDevice = GetDirectSound();
    if (!pDevice)
    {
        LogPrintf(g_Log, "  SoundObject::Thaw error: No DirectSound interface\n");
        return E_FAIL;
    }
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = m_dwBufferFlags;
    desc.dwBufferBytes = static_cast<DWORD>(m_pFrozen->data.size());
    desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(m_pFrozen->format.data());
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    IDirectSoundBuffer* pBuffer = nullptr;
    HRESULT hr = pDevice->CreateSoundBuffer(&desc, &pBuffer, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::Thaw error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    void* pData = nullptr;
    DWORD bytes = 0;
    hr = pBuffer->Lock(0, desc.dwBufferBytes, &pData, &bytes, nullptr, nullptr, 0);
    if (SUCCEEDED(hr))
    {
        std::memcpy(pData, m_pFrozen->data.data(), std::min<size_t>(bytes, m_pFrozen->data.size()));
        pBuffer->Unlock(pData, bytes, nullptr, 0);
    }
    IDirectSound3DBuffer* p3DBuffer = nullptr;
    if (SUCCEEDED(hr) && (m_dwBufferFlags & DSBCAPS_CTRL3D))
        hr = pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&p3DBuffer));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::Thaw error: the new buffer of %s returned %s\n", m_strName.c_str(),
                  ErrorText(hr));
        pBuffer->Release();
        return hr;
    }

    // From here on a live sound again, with everything that changed while it was frozen.
    const std::unique_ptr<CFrozenBuffer> pFrozen = std::move(m_pFrozen);
    m_pDSBuffer = pBuffer;
    m_pDS3DBuffer = p3DBuffer;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetAllParameters(&m_DS3DBuffer, DS3D_IMMEDIATE);
    // Zero means that no rate was saved, and the buffer then keeps the rate of its format.
    if (pFrozen->dwFrequency)
        m_pDSBuffer->SetFrequency(pFrozen->dwFrequency);
    // Volume and position are set before Play, so the sound does not begin at full volume or from
    // its start. A muted sound comes back silent, with m_nVolume kept for the unmute.
    m_pDSBuffer->SetVolume(m_bMuted ? DSBVOLUME_MIN : VolumePercentToDirectSound(MappedVolume(m_nVolume)));
    m_pDSBuffer->SetCurrentPosition(pFrozen->dwPosition);
    if (pFrozen->bPlaying)
    {
        // A refused Play is reported to the caller, but by now the sound is live and no longer
        // frozen.
        hr = m_pDSBuffer->Play(0, 0, pFrozen->bLooping ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            LogPrintf(g_Log, "  SoundObject::Thaw error: Play for %s returned %s\n", m_strName.c_str(),
                      ErrorText(hr));
    }
    return hr;
}

// Common path of both PlayBuffer forms. repeatCount is the total number of passes, the one started
// here included; Update starts the later ones. The count is stored only on success, so a failed
// start leaves the earlier count alone.
HRESULT SoundObject::StartPlaying(bool bLoop, int repeatCount)
{
    if (m_pFrozen)
    {
        // As the buffer would: a playing sound restarts from its start with its looping.
        if (!m_pFrozen->bPlaying)
            m_pFrozen->bLooping = bLoop;
        m_pFrozen->bPlaying = true;
        m_pFrozen->dwPosition = 0;
        m_nRepeatCount = repeatCount;
        return S_OK;
    }
    if (!m_pDSBuffer)
        return E_FAIL;
    // A lost buffer must have its memory and samples back before it can play.
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    // A sound that is already playing is only rewound, so it keeps the looping it was started with
    // and bLoop is ignored.
    if (status & DSBSTATUS_PLAYING)
        SetCurrentTime(0.0f);
    else
    {
        hr = m_pDSBuffer->Play(0, 0, bLoop ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            return hr;
    }
    m_nRepeatCount = repeatCount;
    return S_OK;
}

HRESULT SoundObject::PlayBuffer(bool bLoop)
{
    // One pass is counted also for a looping sound; it does not end by itself, so Update leaves
    // the count alone while it plays.
    return StartPlaying(bLoop, 1);
}

HRESULT SoundObject::PlayBuffer(int repeatCount)
{
    return StartPlaying(false, repeatCount);
}

// DirectSound's own Stop leaves the play position where it was, so the rewind makes the next start
// begin at the beginning.
HRESULT SoundObject::Stop()
{
    if (m_pFrozen)
    {
        m_pFrozen->bPlaying = false;
        m_pFrozen->dwPosition = 0;
        return S_OK;
    }
    if (!m_pDSBuffer)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->Stop();
    if (FAILED(hr))
        return hr;
    return m_pDSBuffer->SetCurrentPosition(0);
}

// A frozen sound reports the state it will resume with. No buffer, or a failed status query,
// counts as not playing.
bool SoundObject::IsPlaying()
{
    if (m_pFrozen)
        return m_pFrozen->bPlaying;
    DWORD status = 0;
    return m_pDSBuffer && SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

// Turns the time into a byte offset by its share of the duration: 0.5 of 2.0 seconds in 88200
// bytes is a share of 0.25 and gives byte 22050. The end itself is out of range, and the negated
// test also turns NaN away.
HRESULT SoundObject::SetCurrentTime(float seconds)
{
    // Plain sounds take part too: only the buffer is needed.
    if (!(m_pDSBuffer || m_pFrozen) || !(seconds >= 0.0f && seconds < m_fDuration))
        return E_FAIL;
    const float share = SingleFloat(seconds / m_fDuration);
    const DWORD position = static_cast<DWORD>(SingleFloat(share * static_cast<float>(m_nBufferBytes)));
    if (m_pFrozen)
    {
        m_pFrozen->dwPosition = position;
        return S_OK;
    }
    return m_pDSBuffer->SetCurrentPosition(position);
}

// The reverse of SetCurrentTime: byte 22050 of 88200 in a sound of 2.0 seconds gives 0.5. A result
// of -1 means that there is no position to report.
float SoundObject::GetCurrentTime()
{
    DWORD position = 0;
    if (m_pFrozen && m_nBufferBytes)
        position = m_pFrozen->dwPosition;
    else if (!m_pDSBuffer || m_nBufferBytes == 0 || FAILED(m_pDSBuffer->GetCurrentPosition(&position, nullptr)))
        return -1.0f;
    return SingleFloat(SingleFloat(static_cast<float>(position) / static_cast<float>(m_nBufferBytes)) * m_fDuration);
}

// Maps 0 to 100 percent onto the set range: 50 in a range of 20 to 60 becomes 0.5 * 40 + 20 = 40.
// The fraction is cut off, not rounded. The full range returns the value untouched, without
// passing through floats.
int SoundObject::MappedVolume(int percent) const
{
    if (m_nVolumeMin == 0 && m_nVolumeMax == 100)
        return percent;
    const float share = SingleFloat(static_cast<float>(percent) * 0.01f);
    const float span = static_cast<float>(m_nVolumeMax - m_nVolumeMin);
    return static_cast<int>(SingleFloat(SingleFloat(share * span) + static_cast<float>(m_nVolumeMin)));
}

// The unmapped percentage is stored before anything can return, because unmuting and thawing work
// from it. A muted sound therefore remembers the new volume although the call returns E_FAIL.
HRESULT SoundObject::SetVolume(int percent)
{
    m_nVolume = percent;
    // A frozen sound takes it with the thaw.
    if (m_pFrozen)
        return m_bMuted ? E_FAIL : S_OK;
    if (!m_pDSBuffer)
        return E_FAIL;
    const int volume = MappedVolume(percent);
    // A muted sound takes the new volume when it is unmuted.
    if (m_bMuted)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetVolume(VolumePercentToDirectSound(volume));
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_strName.c_str(),
                  ErrorText(hr));
    return hr;
}

// Reports the volume after mapping, not the number given to SetVolume: 50 in a range of 20 to 60
// reads back as about 40. The frozen case goes through both conversions to get the same rounding
// as a real buffer.
int SoundObject::GetVolume()
{
    // What the buffer will say once it is back.
    if (m_pFrozen)
        return m_bMuted ? 0 : DirectSoundToVolumePercent(VolumePercentToDirectSound(MappedVolume(m_nVolume)));
    if (!m_pDSBuffer)
        return 0;
    LONG volume = 0;
    const HRESULT hr = m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_strName.c_str(),
                  ErrorText(hr));
        return 0;
    }
    return DirectSoundToVolumePercent(volume);
}

// Sends the current volume again, so the new maximum is heard at once unless the sound is muted or
// frozen.
void SoundObject::SetVolumeRange(int maximum)
{
    m_nVolumeMin = 0;
    m_nVolumeMax = maximum;
    SetVolume(m_nVolume);
}

// Only stores the range; the buffer follows with the next SetVolume, unmute or thaw.
void SoundObject::SetVolumeRange(int minimum, int maximum)
{
    m_nVolumeMin = minimum;
    m_nVolumeMax = maximum;
}

void SoundObject::ToggleMute()
{
    if (m_bMuted)
    {
        // The flag must be cleared first, since SetVolume does not reach the buffer while it is
        // set.
        m_bMuted = false;
        SetVolume(m_nVolume);
    }
    else
    {
        // The buffer is silenced directly and not through SetVolume, which would overwrite the
        // volume to return to. A frozen sound has no buffer here; Thaw reads the flag instead.
        if (m_pDSBuffer)
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
        m_bMuted = true;
    }
}

// The record is updated before the buffer is checked, so a frozen sound keeps the new values for
// Thaw even though E_FAIL is returned. The Y and Z axes are exchanged on the way to DirectSound.
HRESULT SoundObject::SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                         float maxDistance)
{
    m_vPosition = position;
    m_DS3DBuffer.vPosition = SwapYZ(position);
    m_DS3DBuffer.vVelocity = SwapYZ(velocity);
    m_DS3DBuffer.flMinDistance = ClampMinDistance(minDistance);
    m_DS3DBuffer.flMaxDistance = maxDistance;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_DS3DBuffer, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(float minDistance, float maxDistance)
{
    m_DS3DBuffer.flMinDistance = ClampMinDistance(minDistance);
    m_DS3DBuffer.flMaxDistance = maxDistance;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    // The whole record is sent below, so the buffer's present position and velocity are fetched
    // first and go back unchanged.
    m_pDS3DBuffer->GetPosition(&m_DS3DBuffer.vPosition);
    m_pDS3DBuffer->GetVelocity(&m_DS3DBuffer.vVelocity);
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_DS3DBuffer, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), ErrorText(hr));
    return hr;
}

// Takes only the two distances from the given record; position, velocity, cone and mode stay as
// they are.
void SoundObject::SetObjectProperties(const DS3DBUFFER& parameters)
{
    m_DS3DBuffer.flMinDistance = ClampMinDistance(parameters.flMinDistance);
    m_DS3DBuffer.flMaxDistance = parameters.flMaxDistance;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetAllParameters(&m_DS3DBuffer, DS3D_IMMEDIATE);
}

// The caller must set parameters.dwSize first, as DirectSound requires. Without a 3D buffer the
// structure is left untouched.
void SoundObject::GetObjectProperties(DS3DBUFFER& parameters)
{
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->GetAllParameters(&parameters);
}

void SoundObject::GetDistanceRange(float& minDistance, float& maxDistance) const
{
    minDistance = m_DS3DBuffer.flMinDistance;
    maxDistance = m_DS3DBuffer.flMaxDistance;
}

void SoundObject::SetPosition(const D3DVECTOR& position)
{
    m_vPosition = position;
    // The record follows, so a later send of the whole record keeps the position.
    m_DS3DBuffer.vPosition = SwapYZ(position);
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetPosition(m_DS3DBuffer.vPosition.x, m_DS3DBuffer.vPosition.y, m_DS3DBuffer.vPosition.z,
                                   DS3D_IMMEDIATE);
}

// Asks the buffer and swaps the axes back; without a 3D buffer, so also while frozen, the result
// is all zeros.
D3DVECTOR SoundObject::GetPosition()
{
    D3DVECTOR position = {};
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->GetPosition(&position);
    return SwapYZ(position);
}

void SoundObject::SetVelocity(float x, float y, float z)
{
    D3DVECTOR velocity;
    velocity.x = x;
    velocity.y = y;
    velocity.z = z;
    m_DS3DBuffer.vVelocity = SwapYZ(velocity);
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetVelocity(m_DS3DBuffer.vVelocity.x, m_DS3DBuffer.vVelocity.y, m_DS3DBuffer.vVelocity.z,
                                   DS3D_IMMEDIATE);
}

D3DVECTOR SoundObject::GetVelocity()
{
    D3DVECTOR velocity = {};
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->GetVelocity(&velocity);
    return SwapYZ(velocity);
}

void SoundObject::SetConeAngles(DWORD insideDegrees, DWORD outsideDegrees)
{
    m_DS3DBuffer.dwInsideConeAngle = insideDegrees;
    m_DS3DBuffer.dwOutsideConeAngle = outsideDegrees;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetConeAngles(insideDegrees, outsideDegrees, DS3D_IMMEDIATE);
}

// The object is not owned and must outlive its use here, since Update calls it each time. Null is
// ignored, so it does not detach the present source. The Update call moves the sound to its source
// at once.
void SoundObject::SetSourceObject(ISoundSourceObject* pObject)
{
    if (!pObject)
        return;
    m_pSourceObject = pObject;
    Update();
}

// Sends the position again even if nothing has moved, asking the source object for a fresh one
// when there is one; SetSoundPositionScale relies on this.
void SoundObject::UpdatePosition()
{
    SetPosition(m_pSourceObject ? m_pSourceObject->GetPosition() : m_vPosition);
}

// Follows the source object and starts the next pass of a repeated sound. With a count of 3, each
// end found here takes it to 2, 1 and then 0, starting a pass at 2 and at 1, which makes three in
// all. Passes follow each other only as promptly as this is called.
void SoundObject::Update()
{
    if (m_pSourceObject)
        SetPosition(m_pSourceObject->GetPosition());
    if (m_nRepeatCount != 0 && !IsPlaying())
    {
        --m_nRepeatCount;
        if (m_nRepeatCount != 0)
            PlayBuffer(m_nRepeatCount);
    }
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    if (m_pDSBuffer)
        m_pDSBuffer->GetCaps(&caps);
    return caps;
}

// False also when there is no buffer, so false alone does not prove that the buffer is in
// hardware.
bool SoundObject::IsSoftware()
{
    return m_pDSBuffer && !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE);
}

DWORD SoundObject::GetFrequency()
{
    if (m_pFrozen)
        return m_pFrozen->dwFrequency;
    DWORD frequency = 0;
    if (m_pDSBuffer)
        m_pDSBuffer->GetFrequency(&frequency);
    return frequency;
}

// Limited to what the device accepts: with limits of 100 and 200000, a request for 50 becomes 100.
// A frozen sound stores the rate for Thaw only if its buffer was made with frequency control.
void SoundObject::SetFrequency(DWORD hertz)
{
    const DWORD clamped =
        std::max(g_DSCaps.dwMinSecondarySampleRate, std::min(hertz, g_DSCaps.dwMaxSecondarySampleRate));
    if (m_pFrozen && (m_dwBufferFlags & DSBCAPS_CTRLFREQUENCY))
        m_pFrozen->dwFrequency = clamped;
    if (m_pDSBuffer)
        m_pDSBuffer->SetFrequency(clamped);
}

void UpdateAllSounds()
{
    for (SoundObject* pSound : g_SoundObjects)
        pSound->Update();
}

namespace
{
// The step for every listed sound; the first failure is returned, the others still tried.
HRESULT ForAllSounds(HRESULT (SoundObject::*step)())
{
    HRESULT result = S_OK;
    for (SoundObject* pSound : g_SoundObjects)
    {
        const HRESULT hr = (pSound->*step)();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
}

// After a failure some sounds may be frozen while others still hold buffers. Freezing again skips
// the frozen ones, so a second call retries just the rest; ThawAllSounds skips live sounds in the
// same way.
HRESULT FreezeAllSounds()
{
    return ForAllSounds(&SoundObject::Freeze);
}

HRESULT ThawAllSounds()
{
    return ForAllSounds(&SoundObject::Thaw);
}

// Flips each sound's own state, so if some were muted and others not, they swap.
void ToggleMuteAllSounds()
{
    for (SoundObject* pSound : g_SoundObjects)
        pSound->ToggleMute();
}

// Sounds are listed in the order they were constructed, so the oldest one wins when several share
// a source.
SoundObject* FindSoundBySourceObject(const ISoundSourceObject* pObject)
{
    if (!pObject)
        return nullptr;
    for (SoundObject* pSound : g_SoundObjects)
        if (pSound->GetSourceObject() == pObject)
            return pSound;
    return nullptr;
}

// The new scale is stored before the walk, so a source object that uses ScaleSoundPosition already
// answers with it.
void SetSoundPositionScale(float scale)
{
    g_fSoundPositionScale = scale;
    for (SoundObject* pSound : g_SoundObjects)
        pSound->UpdatePosition();
}

// With a scale of 0.5, (10, 4, -2) becomes (5, 2, -1).
D3DVECTOR ScaleSoundPosition(const D3DVECTOR& position)
{
    D3DVECTOR scaled;
    scaled.x = position.x * g_fSoundPositionScale;
    scaled.y = position.y * g_fSoundPositionScale;
    scaled.z = position.z * g_fSoundPositionScale;
    return scaled;
}

// The destructor takes the sound off the list, so this must not be called from inside a walk over
// all sounds. Null is harmless.
void DeleteSoundObject(SoundObject* pSound)
{
    delete pSound;
}
