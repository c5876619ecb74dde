// One sound decoded whole into a DirectSound secondary buffer, plain or 3D, with a volume
// range in percent, a mute switch, a repeat count and an optional object whose position it
// follows. Every sound object is in one process-wide list that the frame updates and the
// mute key toggles as a whole. Main thread only.
#pragma once

#include <Engine/Sound/SoundSourceObject.h>

#include <windows.h>

#include <dsound.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

class CSoundRead;

class SoundObject
{
public:
    // The loading screen's share of sound loading: one call per step of a fill.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        // Both numbers are always 0.
        virtual void OnProgress(int item, int total) = 0;
    };

    // The kinds of reader of Create.
    enum
    {
        READER_WAVE = 0,
        READER_OGG = 1,
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // Loads the sound (resource `resourceId` when not 0, else the resource or file `name`)
    // through a reader of the kind into a new buffer. A sound whose data cannot be read
    // whole is left without a buffer and the failure returned.
    HRESULT Create(DWORD resourceId, const std::string& name, int readerKind, bool b3D, bool bFrequencyControl);
    HRESULT CreateStaticBuffer(DWORD resourceId, const std::string& name, int readerKind, bool b3D,
                               bool bFrequencyControl);
    // Decodes the whole sound into the buffer, asking the reader for 100000 bytes a step
    // and reporting each step to the loading-progress handler.
    HRESULT FillBuffer();
    // Restores a buffer that DirectSound reports lost and fills it again from its source.
    HRESULT RestoreBuffers();
    // Lets go of the buffer while nothing may be heard (so that the device can go too), keeping
    // its data, its play position and whether it played looped. A frozen sound answers as if
    // time stood still: it plays, stops, moves and changes its volume in what it keeps, and
    // Thaw makes the buffer again on the device of the moment with all of it. A thaw that
    // fails leaves the sound frozen for the next one.
    HRESULT Freeze();
    HRESULT Thaw();
    bool IsFrozen() const { return m_pFrozen != nullptr; }
    static void SetLoadingProgressHandler(CLoadingProgressHandler* pHandler);

    // Plays from the start, looped or once; a sound already playing restarts instead.
    HRESULT PlayBuffer(bool bLoop);
    // Plays `repeatCount` times in a row (0 and 1 play once); Update starts the repetitions.
    HRESULT PlayBuffer(int repeatCount);
    HRESULT Stop();
    bool IsPlaying();
    HRESULT SetCurrentTime(float seconds);
    float GetCurrentTime();
    float GetDuration() const { return m_fDuration; }

    // Percent mapped into the volume range; while muted only remembered (and E_FAIL).
    HRESULT SetVolume(int percent);
    // The buffer's volume in percent (the mapped one).
    int GetVolume();
    // Range 0 .. maximum, applied to the current volume at once.
    void SetVolumeRange(int maximum);
    // Stored only; the next SetVolume uses it.
    void SetVolumeRange(int minimum, int maximum);
    void ToggleMute();

    // 3D parameters, in scene axes, sent at once. Without a 3D interface the record is
    // updated and E_FAIL returned.
    HRESULT SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                float maxDistance);
    HRESULT SetObjectProperties(float minDistance, float maxDistance);
    // Takes only the two distances of the record.
    void SetObjectProperties(const DS3DBUFFER& parameters);
    void GetObjectProperties(DS3DBUFFER& parameters);
    void GetDistanceRange(float& minDistance, float& maxDistance) const;
    void SetPosition(const D3DVECTOR& position);
    D3DVECTOR GetPosition();
    void SetVelocity(float x, float y, float z);
    D3DVECTOR GetVelocity();
    void SetConeAngles(DWORD insideDegrees, DWORD outsideDegrees);
    bool Is3D() const { return m_pDS3DBuffer != nullptr; }

    // Follows the object from now on (a null object changes nothing).
    void SetSourceObject(ISoundSourceObject* pObject);
    void ClearSourceObject() { m_pSourceObject = nullptr; }
    ISoundSourceObject* GetSourceObject() const { return m_pSourceObject; }
    void UpdatePosition();
    // Once a frame: follows the object and starts the next repetition.
    void Update();

    std::string GetName() const { return m_strName; }
    DSBCAPS GetCaps();
    bool IsSoftware();
    DWORD GetFrequency();
    DWORD GetBaseFrequency() const { return m_dwBaseFrequency; }
    // Clamped to the device's secondary sample rates; needs frequency control.
    void SetFrequency(DWORD hertz);

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    // The 3D parameters as last sent, in DirectSound axes.
    DS3DBUFFER m_DS3DBuffer = {};
    DWORD m_nBufferBytes = 0;
    float m_fDuration = 0.0f;
    CSoundRead* m_pReader = nullptr;
    std::string m_strName;
    int m_nVolumeMin = 0;
    int m_nVolumeMax = 100;
    int m_nVolume = 100;
    bool m_bMuted = false;
    int m_nRepeatCount = 0;
    D3DVECTOR m_vPosition = {};
    ISoundSourceObject* m_pSourceObject = nullptr;
    DWORD m_dwBaseFrequency = 0;
    // Where the data came from: the reader is closed after the first fill and opened again
    // for a refill.
    DWORD m_dwSourceId = 0;
    std::string m_strSourceName;
    // The flags the buffer was made with, for a thaw.
    DWORD m_dwBufferFlags = 0;

private:
    // What a frozen sound keeps of its buffer.
    struct CFrozenBuffer
    {
        std::vector<BYTE> format;
        std::vector<BYTE> data;
        DWORD dwPosition = 0;
        DWORD dwFrequency = 0;
        bool bPlaying = false;
        bool bLooping = false;
    };

    HRESULT StartPlaying(bool bLoop, int repeatCount);
    void ReleaseBuffers();
    // The percent, mapped into the volume range.
    int MappedVolume(int percent) const;

    std::unique_ptr<CFrozenBuffer> m_pFrozen;
};

// Every sound object in construction order (not owning).
extern std::list<SoundObject*> g_SoundObjects;
extern SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler;
extern float g_fSoundPositionScale;

void UpdateAllSounds();
// Freeze and Thaw of every listed sound; the first failure is returned, the others are
// still tried.
HRESULT FreezeAllSounds();
HRESULT ThawAllSounds();
// Each sound toggles by its own state: a muted one gets its volume back.
void ToggleMuteAllSounds();
SoundObject* FindSoundBySourceObject(const ISoundSourceObject* pObject);
// Stores the scale and sends every sound's position again; only ScaleSoundPosition applies it.
void SetSoundPositionScale(float scale);
D3DVECTOR ScaleSoundPosition(const D3DVECTOR& position);
// Frees a sound object without stopping it: its reader, 3D interface, buffer and name, then
// the object (the music player's tracks release their sound objects this way too).
void DeleteSoundObject(SoundObject* pSound);
