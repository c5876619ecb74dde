// The BASS audio library as the music player uses it: its sixteen functions looked up by
// name in "bass.dll" (null where missing), the values passed to them, and the one volume
// the library keeps for all its streams, which the BASS tracks mute together.
#pragma once

#include <windows.h>

#include <cstdint>

struct BassFunctions
{
    BOOL(WINAPI* pInit)(int device, DWORD frequency, DWORD flags, HWND window, const GUID* pClass);
    BOOL(WINAPI* pFree)();
    BOOL(WINAPI* pSetConfig)(DWORD option, DWORD value);
    DWORD(WINAPI* pGetConfig)(DWORD option);
    DWORD(WINAPI* pGetVersion)();
    DWORD(WINAPI* pStreamCreateFile)(BOOL memory, const void* pSource, uint64_t offset, uint64_t length,
                                     DWORD flags);
    BOOL(WINAPI* pStreamFree)(DWORD stream);
    BOOL(WINAPI* pChannelPlay)(DWORD channel, BOOL restart);
    BOOL(WINAPI* pChannelStop)(DWORD channel);
    int(WINAPI* pErrorGetCode)();
    DWORD(WINAPI* pChannelIsActive)(DWORD channel);
    DWORD(WINAPI* pChannelFlags)(DWORD channel, DWORD flags, DWORD mask);
    DWORD(WINAPI* pPluginLoad)(const char* fileName, DWORD flags);
    uint64_t(WINAPI* pChannelGetPosition)(DWORD channel, DWORD mode);
    double(WINAPI* pChannelBytes2Seconds)(DWORD channel, uint64_t position);
    uint64_t(WINAPI* pChannelGetLength)(DWORD channel, DWORD mode);
};

// Process-wide: filled by the music player's constructor, cleared when it unloads the library.
extern BassFunctions g_Bass;

// The global stream volume (0 to 10000) while BASS tracks are muted: saved by the first
// track that mutes, given back when the last one unmutes, so a mute pair restores the
// volume of before however many BASS tracks there are.
struct BassMuteState
{
    int nMutedTracks = 0;
    DWORD dwSavedVolume = 0;
};
extern BassMuteState g_BassMute;

namespace Bass
{
const DWORD CONFIG_STREAM_VOLUME = 5;
const DWORD SAMPLE_LOOP = 4;
const DWORD ACTIVE_PLAYING = 1;
const DWORD POSITION_BYTES = 0;
const uint64_t NO_POSITION = ~0ull;
const int DEFAULT_DEVICE = -1;
const DWORD FREQUENCY = 44100;

// The error code of the last failed call, for the log; -1 when the library has no
// "BASS_ErrorGetCode".
inline int ErrorCode()
{
    return g_Bass.pErrorGetCode ? g_Bass.pErrorGetCode() : -1;
}
}
