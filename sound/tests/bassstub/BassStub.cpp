// A stand-in "bass.dll" for the music player's tests (the BASS library itself is not part of
// this project): the sixteen functions the player looks up, every call recorded as one line
// of text, and streams that play until the test ends them. Variants built from this file
// (compile definitions) leave out a function or fail a start:
//   BASS_STUB_NO_CHANNELFLAGS, BASS_STUB_NO_ERRORGETCODE, BASS_STUB_NO_PLUGINLOAD,
//   BASS_STUB_INIT_FAILS.
// Streams and plug-ins open when their file exists (a memory stream when it has bytes),
// unless the file name contains the text given to BassStub_Refuse.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STUB_EXPORT extern "C" __declspec(dllexport)

namespace
{
// The stub's streams decode to 44100 Hz stereo 16-bit: this many bytes a second.
const double BYTES_PER_SECOND = 176400.0;
const DWORD FIRST_HANDLE = 0x10001;
// BASS's codes for the failures the stub makes.
const int ERROR_FILE_OPEN = 2;
const int ERROR_HANDLE = 5;
const int ERROR_DEVICE = 23;

struct CStream
{
    DWORD handle;
    bool bMemory;
    bool bPlaying;
    DWORD flags;
    uint64_t length;
    uint64_t position;
};

std::string g_Calls;
std::vector<CStream> g_Streams;
DWORD g_NextHandle = FIRST_HANDLE;
DWORD g_StreamVolume = 10000;
int g_LastError = 0;
std::string g_Refused;
bool g_bPlayFails = false;
uint64_t g_NewStreamLength = static_cast<uint64_t>(10 * BYTES_PER_SECOND);

void Record(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_Calls += line;
    g_Calls += '\n';
}

CStream* Find(DWORD handle)
{
    for (CStream& stream : g_Streams)
        if (stream.handle == handle)
            return &stream;
    g_LastError = ERROR_HANDLE;
    return nullptr;
}

bool Opens(const char* fileName)
{
    if (!fileName || GetFileAttributesA(fileName) == INVALID_FILE_ATTRIBUTES ||
        (!g_Refused.empty() && std::strstr(fileName, g_Refused.c_str())))
    {
        g_LastError = ERROR_FILE_OPEN;
        return false;
    }
    return true;
}

DWORD NewStream(bool bMemory)
{
    g_Streams.push_back({g_NextHandle, bMemory, false, 0, g_NewStreamLength, 0});
    return g_NextHandle++;
}
}

STUB_EXPORT BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD flags, HWND window, const GUID* pClass)
{
    Record("BASS_Init(%d, %lu, %lu, %p, %p)", device, frequency, flags, static_cast<void*>(window),
           static_cast<const void*>(pClass));
#ifdef BASS_STUB_INIT_FAILS
    g_LastError = ERROR_DEVICE;
    return FALSE;
#else
    return TRUE;
#endif
}

STUB_EXPORT BOOL WINAPI BASS_Free()
{
    Record("BASS_Free()");
    return TRUE;
}

STUB_EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    Record("BASS_SetConfig(%lu, %lu)", option, value);
    if (option == 5)
        g_StreamVolume = value;
    return TRUE;
}

STUB_EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    Record("BASS_GetConfig(%lu)", option);
    return option == 5 ? g_StreamVolume : 0;
}

STUB_EXPORT DWORD WINAPI BASS_GetVersion()
{
    Record("BASS_GetVersion()");
    return 0x02041100;
}

#ifndef BASS_STUB_NO_ERRORGETCODE
STUB_EXPORT int WINAPI BASS_ErrorGetCode()
{
    Record("BASS_ErrorGetCode()");
    return g_LastError;
}
#endif

#ifndef BASS_STUB_NO_PLUGINLOAD
STUB_EXPORT DWORD WINAPI BASS_PluginLoad(const char* fileName, DWORD flags)
{
    Record("BASS_PluginLoad(%s, %lu)", fileName ? fileName : "(null)", flags);
    return Opens(fileName) ? g_NextHandle++ : 0;
}
#endif

STUB_EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* pSource, uint64_t offset, uint64_t length,
                                               DWORD flags)
{
    if (memory)
    {
        const char* pBytes = static_cast<const char*>(pSource);
        Record("BASS_StreamCreateFile(memory, %.4s, %llu, %llu, %lu)", pBytes ? pBytes : "", offset, length, flags);
        return pSource && length > 0 ? NewStream(true) : 0;
    }
    const char* fileName = static_cast<const char*>(pSource);
    Record("BASS_StreamCreateFile(file, %s, %llu, %llu, %lu)", fileName ? fileName : "(null)", offset, length, flags);
    return Opens(fileName) ? NewStream(false) : 0;
}

STUB_EXPORT BOOL WINAPI BASS_StreamFree(DWORD stream)
{
    Record("BASS_StreamFree(%lu)", stream);
    for (auto it = g_Streams.begin(); it != g_Streams.end(); ++it)
        if (it->handle == stream)
        {
            g_Streams.erase(it);
            return TRUE;
        }
    g_LastError = ERROR_HANDLE;
    return FALSE;
}

#ifndef BASS_STUB_NO_CHANNELFLAGS
STUB_EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD channel, DWORD flags, DWORD mask)
{
    Record("BASS_ChannelFlags(%lu, %lu, %lu)", channel, flags, mask);
    CStream* pStream = Find(channel);
    if (!pStream)
        return static_cast<DWORD>(-1);
    pStream->flags = (pStream->flags & ~mask) | (flags & mask);
    return pStream->flags;
}
#endif

STUB_EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD channel, BOOL restart)
{
    Record("BASS_ChannelPlay(%lu, %d)", channel, restart);
    CStream* pStream = Find(channel);
    if (!pStream)
        return FALSE;
    if (g_bPlayFails)
    {
        g_LastError = ERROR_DEVICE;
        return FALSE;
    }
    pStream->bPlaying = true;
    if (restart)
        pStream->position = 0;
    return TRUE;
}

STUB_EXPORT BOOL WINAPI BASS_ChannelStop(DWORD channel)
{
    Record("BASS_ChannelStop(%lu)", channel);
    CStream* pStream = Find(channel);
    if (!pStream)
        return FALSE;
    pStream->bPlaying = false;
    return TRUE;
}

STUB_EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD channel)
{
    Record("BASS_ChannelIsActive(%lu)", channel);
    const CStream* pStream = Find(channel);
    return pStream && pStream->bPlaying ? 1 : 0;
}

STUB_EXPORT uint64_t WINAPI BASS_ChannelGetPosition(DWORD channel, DWORD mode)
{
    Record("BASS_ChannelGetPosition(%lu, %lu)", channel, mode);
    const CStream* pStream = Find(channel);
    return pStream ? pStream->position : ~0ull;
}

STUB_EXPORT uint64_t WINAPI BASS_ChannelGetLength(DWORD channel, DWORD mode)
{
    Record("BASS_ChannelGetLength(%lu, %lu)", channel, mode);
    const CStream* pStream = Find(channel);
    return pStream ? pStream->length : ~0ull;
}

STUB_EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD channel, uint64_t position)
{
    Record("BASS_ChannelBytes2Seconds(%lu, %llu)", channel, position);
    return Find(channel) ? static_cast<double>(position) / BYTES_PER_SECOND : -1.0;
}

// The tests' side.
STUB_EXPORT const char* BassStub_Calls()
{
    return g_Calls.c_str();
}

STUB_EXPORT void BassStub_ClearCalls()
{
    g_Calls.clear();
}

// A stream that plays reaches its end (or, with the loop flag, goes on).
STUB_EXPORT void BassStub_EndStream(DWORD stream)
{
    if (CStream* pStream = Find(stream))
    {
        if (pStream->flags & 4)
            pStream->position = 0;
        else
        {
            pStream->bPlaying = false;
            pStream->position = pStream->length;
        }
    }
}

STUB_EXPORT void BassStub_SetPosition(DWORD stream, uint64_t position)
{
    if (CStream* pStream = Find(stream))
        pStream->position = position;
}

// Streams made from now on have this many bytes (~0: the length is unknown).
STUB_EXPORT void BassStub_SetNewStreamLength(uint64_t length)
{
    g_NewStreamLength = length;
}

// File names containing the text no longer open (empty: all existing files open).
STUB_EXPORT void BassStub_Refuse(const char* part)
{
    g_Refused = part ? part : "";
}

// Streams refuse to play from now on.
STUB_EXPORT void BassStub_FailPlay(BOOL fail)
{
    g_bPlayFails = fail != FALSE;
}

STUB_EXPORT DWORD BassStub_StreamVolume()
{
    return g_StreamVolume;
}
