// The process-wide DirectSound device, its primary buffer and listener; see DirectSoundDevice.h.
#include <Engine/Sound/DirectSoundDevice.h>

#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

#include <cmath>

namespace
{
// A DirectSound record with its size field set and everything else zero.
template <class T>
T SizedRecord()
{
    // DirectSound checks dwSize to tell which record it was given and refuses one where it is
    // wrong.
    T record = {};
    record.dwSize = sizeof(T);
    return record;
}
}

// This pointer and the two below are null before a start, after a release and while frozen, so
// functions test them before use.
IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;
DSCAPS g_DSCaps = SizedRecord<DSCAPS>();
// A copy of the listener's parameters that outlives the listener. The setters write here first,
// and a thaw hands the whole record to the new listener.
DS3DLISTENER g_DS3DListener = SizedRecord<DS3DLISTENER>();
// In hundredths of a decibel, 0 being full volume. InitDirectSound reads it, and unmuting and
// thawing return to it.
LONG g_lPrimaryVolume = 0;
bool g_bPrimaryMuted = false;

static_assert(sizeof(DSCAPS) == 96, "DSCAPS as DirectSound 8 defines it");
// Four bytes of size, four vectors of 12 bytes and three floats make 64. A different packing would
// put a wrong dwSize into the records.
static_assert(sizeof(DS3DLISTENER) == 64, "DS3DLISTENER as DirectSound 8 defines it");

namespace
{
DirectSoundCreateFunction s_pfnCreate = DirectSoundCreate8;
// CoInitialize succeeded here and has not been paired with CoUninitialize yet.
bool s_bComStarted = false;
// The last InitDirectSound ran to its end.
bool s_bStarted = false;
// The device was let go by FreezeDirectSound; the window of the start makes it again.
bool s_bFrozen = false;
HWND s_hWnd = nullptr;

BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    // Passing null for %s is undefined, hence the empty string in its place.
    LogPrintf(g_Log, " Sound device: %s\n", description ? description : "");
    LogPrintf(g_Log, " Device module: %s\n", module ? module : "");
    // TRUE asks for the next device; FALSE would end the enumeration.
    return TRUE;
}

template <class T>
void ReleaseAndClear(T*& pObject)
{
    if (pObject)
    {
        pObject->Release();
        pObject = nullptr;
    }
}

// What a start that failed half way left behind; COM stays started for the next try.
void ReleaseLeftovers()
{
    ReleaseAndClear(g_pDSBPrimary);
    ReleaseAndClear(g_pDSListener);
    ReleaseAndClear(g_pDS);
    g_bPrimaryMuted = false;
    s_bStarted = false;
    // An InitDirectSound call while frozen also comes through here, as the pointers are null then,
    // and becomes a fresh start rather than a thaw.
    s_bFrozen = false;
}

void LogDeviceReport()
{
    // OpenDevice fills g_DSCaps before this call, while the speaker line at the end asks the
    // device itself, so g_pDS must exist.
    LogPrintf(g_Log, " Sound device parameters:\n");
    static const struct
    {
        DWORD flag;
        const char* text;
    } CAPABILITY_LINES[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    for (const auto& line : CAPABILITY_LINES)
        if (g_DSCaps.dwFlags & line.flag)
            LogPrintf(g_Log, "%s", line.text);
    LogPrintf(g_Log, "  supports sample rates from %u Hz to %u Hz\n",
              static_cast<unsigned>(g_DSCaps.dwMinSecondarySampleRate),
              static_cast<unsigned>(g_DSCaps.dwMaxSecondarySampleRate));
    LogPrintf(g_Log, "  number of unallocated static buffers %u\n",
              static_cast<unsigned>(g_DSCaps.dwFreeHwMixingStaticBuffers));
    LogPrintf(g_Log, "  maximum number of static buffers %u\n",
              static_cast<unsigned>(g_DSCaps.dwMaxHwMixingStaticBuffers));
    LogPrintf(g_Log, "  number of unallocated 3-D buffers %u\n",
              static_cast<unsigned>(g_DSCaps.dwFreeHw3DStaticBuffers));
    LogPrintf(g_Log, "  maximum number of static 3-D buffers %u\n",
              static_cast<unsigned>(g_DSCaps.dwMaxHw3DStaticBuffers));
    LogPrintf(g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());
}

HRESULT CreatePrimaryBuffer()
{
    // The buffer size and the format pointer stay zero, as DirectSound requires for a primary
    // buffer; the format is set later with SetFormat.
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // DSBCAPS_CTRL3D is what makes the listener available, and DSBCAPS_CTRLVOLUME is what lets
    // SetVolume work for muting.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
              GetDirectXErrorText(hr));
    g_pDSBPrimary = nullptr;
    // The second try gives up volume control but keeps the listener, so a device that refuses the
    // first set of flags can still play.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", GetDirectXErrorText(hr));
        g_pDSBPrimary = nullptr;
    }
    return hr;
}

// The device, its primary buffer (stereo, 44100 Hz, 16 bit) and the listener for the window.
// A start reads the listener's parameters and logs the device report; a thaw gives the new
// listener the record kept from before.
HRESULT OpenDevice(HWND hWnd, bool bThaw)
{
    // The null device GUID selects the default playback device.
    HRESULT hr = s_pfnCreate(nullptr, &g_pDS, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", GetDirectXErrorText(hr));
        g_pDS = nullptr;
        return hr;
    }

    // Read on a thaw too, since the default device may be another one by then.
    g_DSCaps = GetSoundDeviceBufferCaps();
    if (!bThaw)
        LogDeviceReport();

    // Setting the format of the primary buffer needs at least the priority level, so this comes
    // before SetFormat.
    hr = g_pDS->SetCooperativeLevel(hWnd, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", GetDirectXErrorText(hr));
        // From here on a failure leaves the objects made so far in the globals. ThawDirectSound
        // releases them at once, InitDirectSound at its next call.
        return hr;
    }

    hr = CreatePrimaryBuffer();
    if (FAILED(hr))
        return hr;

    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  GetDirectXErrorText(hr));
        g_pDSListener = nullptr;
        return hr;
    }

    // The new listener starts with default values; this gives it back the last position,
    // orientation and factors, including those set while frozen.
    if (bThaw)
        g_pDSListener->SetAllParameters(&g_DS3DListener, DS3D_IMMEDIATE);
    else
    {
        g_DS3DListener = SizedRecord<DS3DLISTENER>();
        g_pDSListener->GetAllParameters(&g_DS3DListener);
    }

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes a frame, and 44100 frames a second make the 176400
    // bytes below. The three have to agree, or the format is refused.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: SetFormat returned %s\n", GetDirectXErrorText(hr));
        return hr;
    }
    return S_OK;
}
}

void SetDirectSoundCreateFunction(DirectSoundCreateFunction function)
{
    // Null restores the default function. A device already open stays; the function is used at the
    // next start or thaw.
    s_pfnCreate = function ? function : DirectSoundCreate8;
}

HRESULT InitDirectSound(HWND hWnd)
{
    // A complete device is kept, even if the window passed now is a different one.
    if (s_bStarted && g_pDS && g_pDSBPrimary && g_pDSListener)
        return S_OK;
    ReleaseLeftovers();

    if (!s_bComStarted)
    {
        // This fails when the thread is already in the multithreaded apartment. S_FALSE, for COM
        // already started on the thread, is a success and needs its own CoUninitialize.
        const HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "  InitDirectSound error: CoInitialize returned %s\n", GetDirectXErrorText(hr));
            return hr;
        }
        // The flag survives a start that fails further on, so a retry does not initialize COM
        // again and the single CoUninitialize still balances.
        s_bComStarted = true;
    }

    DirectSoundEnumerateA(LogSoundDevice, nullptr);
    const HRESULT hr = OpenDevice(hWnd, false);
    if (FAILED(hr))
        return hr;
    g_pDSBPrimary->GetVolume(&g_lPrimaryVolume);
    // Kept for ThawDirectSound, which gets no window from its caller.
    s_hWnd = hWnd;
    s_bStarted = true;
    return S_OK;
}

HRESULT ReleaseDirectSound()
{
    // The volume of before the mute is put back while the buffer still exists.
    if (g_bPrimaryMuted && g_pDSBPrimary)
        g_pDSBPrimary->SetVolume(g_lPrimaryVolume);
    g_bPrimaryMuted = false;

    LogPrintf(g_Log, " Release g_pDSBPrimary\n");
    ReleaseAndClear(g_pDSBPrimary);
    LogPrintf(g_Log, " Release g_pDSListener\n");
    ReleaseAndClear(g_pDSListener);
    LogPrintf(g_Log, " Release g_pDS\n");
    ReleaseAndClear(g_pDS);
    g_lPrimaryVolume = 0;
    s_bStarted = false;
    s_bFrozen = false;
    s_hWnd = nullptr;

    // COM goes last, after the interfaces are released, and only if it was started here.
    // CoUninitialize belongs on the thread that called CoInitialize.
    if (s_bComStarted)
    {
        CoUninitialize();
        s_bComStarted = false;
    }
    return S_OK;
}

// No reference is added for the caller. A freeze or release lets the device go, so the pointer has
// to be fetched again after a thaw.
IDirectSound8* GetDirectSound()
{
    return g_pDS;
}

// The window, the primary volume, the mute flag and the listener record stay, and so does COM; the
// thaw builds the device from them.
HRESULT FreezeDirectSound()
{
    if (!s_bStarted || s_bFrozen)
        return S_OK;
    ReleaseAndClear(g_pDSListener);
    ReleaseAndClear(g_pDSBPrimary);
    ReleaseAndClear(g_pDS);
    s_bFrozen = true;
    return S_OK;
}

HRESULT ThawDirectSound()
{
    if (!s_bFrozen)
        return S_OK;
    const HRESULT hr = OpenDevice(s_hWnd, true);
    if (FAILED(hr))
    {
        // Half a device is no device: the next thaw starts again from nothing.
        LogPrintf(g_Log, "  ThawDirectSound error: the sound device did not start again: %s\n",
                  GetDirectXErrorText(hr));
        // s_bFrozen stays true on this path, which is what lets the next call try again.
        ReleaseAndClear(g_pDSListener);
        ReleaseAndClear(g_pDSBPrimary);
        ReleaseAndClear(g_pDS);
        return hr;
    }
    // A primary buffer without volume control (the start's fallback) keeps its own volume.
    g_pDSBPrimary->SetVolume(g_bPrimaryMuted ? DSBVOLUME_MIN : g_lPrimaryVolume);
    s_bFrozen = false;
    return S_OK;
}

bool IsDirectSoundFrozen()
{
    return s_bFrozen;
}

HRESULT SetDistanceFactor(float factor)
{
    // Stored even without a listener: when frozen, the call returns E_FAIL but the thaw applies
    // the value. A start, in contrast, replaces the record with the new listener's own parameters.
    g_DS3DListener.flDistanceFactor = factor;
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", GetDirectXErrorText(hr));
    return hr;
}

HRESULT SetRolloffFactor(float factor)
{
    // Written before the listener test for the same reason as the distance factor.
    g_DS3DListener.flRolloffFactor = factor;
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SetRolloffFactor error: SetRolloffFactor returned %s\n", GetDirectXErrorText(hr));
    return hr;
}

// Asks the listener, not the record, so it gives 0 while frozen although the record still holds
// the factor.
float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    float factor = 0.0f;
    const HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", GetDirectXErrorText(hr));
        return 0.0f;
    }
    return factor;
}

HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor)
{
    // The record holds the vectors as they come out of SwapYZ, so both this function and the thaw
    // can pass it on unchanged.
    g_DS3DListener.vPosition = SwapYZ(position);
    g_DS3DListener.vVelocity = SwapYZ(velocity);
    g_DS3DListener.vOrientFront = SwapYZ(front);
    g_DS3DListener.vOrientTop = SwapYZ(top);
    g_DS3DListener.flDopplerFactor = dopplerFactor;
    if (!g_pDSListener)
        return E_FAIL;
    // One call applies the whole record, so the distance and rolloff factors stored earlier go
    // along with the vectors.
    return g_pDSListener->SetAllParameters(&g_DS3DListener, DS3D_IMMEDIATE);
}

DSCAPS GetSoundDeviceBufferCaps()
{
    DSCAPS caps = SizedRecord<DSCAPS>();
    if (!g_pDS)
        return caps;
    const HRESULT hr = g_pDS->GetCaps(&caps);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetDirectXErrorText(hr));
        // A failed call may have filled part of the record; callers get zeros with a valid size
        // instead.
        caps = SizedRecord<DSCAPS>();
    }
    return caps;
}

std::string DescribeSpeakerConfig(DWORD speakerConfig)
{
    // The value packs two things: the low byte is the arrangement, bits 16 to 23 the angle between
    // stereo speakers. 0x00140004 is stereo (4) at 20 degrees (0x14), so comparing the whole value
    // would miss it.
    switch (DSSPEAKER_CONFIG(speakerConfig))
    {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO:
    {
        std::string sentence = "The audio is played through stereo speakers.\n";
        switch (DSSPEAKER_GEOMETRY(speakerConfig))
        {
        case DSSPEAKER_GEOMETRY_WIDE:
            sentence += "The speakers are directed over an arc of 20 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_NARROW:
            sentence += "The speakers are directed over an arc of 10 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MIN:
            sentence += "The speakers are directed over an arc of 5 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MAX:
            sentence += "The speakers are directed over an arc of 180 degrees.";
            break;
        // Without a known angle the text remains the first sentence with its line break.
        default:
            break;
        }
        return sentence;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return "unknown speaker config";
    }
}

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD config = 0;
    const HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n",
                  GetDirectXErrorText(hr));
        return "unknown speaker config";
    }
    return DescribeSpeakerConfig(config);
}

LONG VolumePercentToDirectSound(int percent)
{
    // Above 100 the curve would go positive, which DirectSound refuses; below 1 the
    // logarithm has no value.
    if (percent <= 0)
        return DSBVOLUME_MIN;
    if (percent >= 100)
        return DSBVOLUME_MAX;
    // The curve is 5000 times the base-10 logarithm of the ratio: 50 percent gives -1505, 10
    // percent -5000. One percent comes to -10000, the same as silence, and so reads back as 0.
    const float ratio = SingleFloat(static_cast<float>(percent) * 0.01f);
    const float level = SingleFloat(5000.0f * SingleFloat(std::log10(ratio)));
    // Adding a half and taking the floor rounds to the nearest value for negative numbers too:
    // -1505.15 becomes -1504.65 and then -1505, whereas a plain cast would cut -1504.65 to -1504.
    const LONG volume = static_cast<LONG>(std::floor(SingleFloat(level + 0.5f)));
    return volume < DSBVOLUME_MIN ? DSBVOLUME_MIN : volume;
}

int DirectSoundToVolumePercent(LONG volume)
{
    // The formula below would give 1 percent for -10000, so silence needs its own case.
    if (volume <= DSBVOLUME_MIN)
        return 0;
    // The factor is 1/5000, the inverse of the curve in VolumePercentToDirectSound: -5000 gives an
    // exponent of -1 and so 10 percent.
    const float exponent = SingleFloat(static_cast<float>(volume) * 0.0002f);
    const float percent = SingleFloat(100.0f * SingleFloat(std::pow(10.0f, exponent)));
    return static_cast<int>(std::floor(SingleFloat(percent + 0.5f)));
}

void TogglePrimaryBufferMute()
{
    // While frozen there is no buffer, so the call leaves the flag alone and the thaw restores the
    // mute as it was.
    if (!g_pDSBPrimary)
        return;
    if (!g_bPrimaryMuted)
    {
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        g_bPrimaryMuted = true;
    }
    else
    {
        // The value read by InitDirectSound is used; asking the buffer now would return the
        // silence set by the mute.
        g_pDSBPrimary->SetVolume(g_lPrimaryVolume);
        g_bPrimaryMuted = false;
    }
}
