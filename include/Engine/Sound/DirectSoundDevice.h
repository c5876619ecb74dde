// The process-wide DirectSound 8 device with its primary buffer and 3D listener, the
// listener's scale and pose, the device report, and the volume conversions between the
// percent of the sound interfaces and DirectSound's hundredths of a decibel.
#pragma once

#include <windows.h>

#include <dsound.h>

#include <string>

// Module state, filled by InitDirectSound and cleared by ReleaseDirectSound.
extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;
extern DSCAPS g_DSCaps;
// The listener in DirectSound axes (y up), as last sent.
extern DS3DLISTENER g_DS3DListener;
// The primary buffer's volume at start-up (hundredths of a decibel).
extern LONG g_lPrimaryVolume;
extern bool g_bPrimaryMuted;

// Starts COM, the device, the primary buffer (stereo, 44100 Hz, 16 bit) and the listener
// for the window, logging the device report; 0 or the failing call's result. A second call
// keeps a device that started whole and releases what a failed start left before it tries
// again, so COM's start and end stay paired.
HRESULT InitDirectSound(HWND hWnd);
// Gives the primary buffer its start-up volume back when muted, releases the primary
// buffer, the listener and the device (logging each) and ends COM when it was started here.
HRESULT ReleaseDirectSound();
IDirectSound8* GetDirectSound();

// While nothing may be heard the device is let go, so that the system's mixer stops with it:
// the buffers made on it are released (frozen) first, then FreezeDirectSound releases the
// listener, the primary buffer and the device and keeps their settings (the listener record,
// the primary volume and its mute, the window). ThawDirectSound makes them again as they
// were; when that fails the sound stays frozen and a later thaw tries again. Both do nothing
// when there is nothing to do.
HRESULT FreezeDirectSound();
HRESULT ThawDirectSound();
bool IsDirectSoundFrozen();

// Metres per scene unit, applied at once; E_FAIL without a listener. The value is kept for
// the next SetListenerParameters either way.
HRESULT SetDistanceFactor(float factor);
HRESULT SetRolloffFactor(float factor);
// As DirectSound reports it; 0 without a listener or when the query fails.
float GetDistanceFactor();
// The listener's pose in scene axes (z up); every vector reaches DirectSound with its y and
// z exchanged. The record keeps the last distance and roll-off factors.
HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor);

DSCAPS GetSoundDeviceBufferCaps();
// One English sentence for the device's speaker configuration.
std::string GetSoundDeviceSpeakerConfig();
// The sentence for a speaker configuration value (configuration in the low byte, the
// stereo geometry in bits 16 to 23).
std::string DescribeSpeakerConfig(DWORD speakerConfig);

// Percent (0 to 100; below 0 counts as 0 and above 100 as 100) to hundredths of a decibel
// on a curve of 50 dB a decade: 0 and 1 give -10000, 10 gives -5000, 100 gives 0.
LONG VolumePercentToDirectSound(int percent);
// The way back: -10000 gives 0, 0 gives 100.
int DirectSoundToVolumePercent(LONG volume);

// Mutes the primary buffer, or gives it its start-up volume back.
void TogglePrimaryBufferMute();

// Scene axes (z up) to DirectSound axes (y up) and back: y and z exchanged.
inline D3DVECTOR SwapYZ(const D3DVECTOR& v)
{
    D3DVECTOR swapped;
    swapped.x = v.x;
    swapped.y = v.z;
    swapped.z = v.y;
    return swapped;
}

// Seam for tests: the function that makes the device (DirectSoundCreate8 unless replaced;
// null puts it back).
using DirectSoundCreateFunction = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND8*, LPUNKNOWN);
void SetDirectSoundCreateFunction(DirectSoundCreateFunction function);
