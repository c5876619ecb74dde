// Figures of the streamed music: how full the decode thread keeps an Ogg track's ring while it
// plays looped (the aim: within two chunks of full, never fuller than one chunk short), what
// the decoding costs the decode thread per second of sound, and what one RunMusicCommands
// costs while a track waits for its end (the aim: a state test, a clock read, a volume).
// Run by scripts/bench-music.sh under Wine.
#include <Engine/Sound/DirectSoundDevice.h>
#include <Engine/Sound/DirectSoundStream.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Sound/OggStream.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace
{
double Seconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) * 1e-7;
}

double ThreadCpuSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return -1.0;
    return Seconds(kernel) + Seconds(user);
}

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}
}

int main()
{
    if (FAILED(InitDirectSound(GetDesktopWindow())))
    {
        std::printf("no DirectSound\n");
        return 1;
    }
    {
        COggStream stream;
        if (!stream.Init() || !stream.Open(0, "stereo44100.ogg"))
        {
            std::printf("the track does not open\n");
            return 1;
        }
        const DWORD ring = stream.m_pStream->GetBufferSize();
        const double start = Now();
        stream.Play(true);
        DWORD minFree = ring, maxFree = 0;
        unsigned samples = 0;
        // The first half second fills the ring; the figures are of the steady state.
        Sleep(500);
        const double cpuStart = ThreadCpuSeconds(stream.m_hThread);
        const DWORD writtenStart = stream.m_pStream->m_dwTotalWritten;
        const double steadyStart = Now();
        while (Now() - start < 4.0)
        {
            const DWORD available = stream.m_pStream->GetAvailableSize();
            minFree = std::min(minFree, available);
            maxFree = std::max(maxFree, available);
            ++samples;
            Sleep(10);
        }
        const double cpu = ThreadCpuSeconds(stream.m_hThread) - cpuStart;
        const double decodedSeconds = (stream.m_pStream->m_dwTotalWritten - writtenStart) / 176400.0;
        const double wall = Now() - steadyStart;
        std::printf("ring %lu bytes; free space over %u looks in the steady state: %lu .. %lu bytes "
                    "(refill above %lu, chunk %lu)\n",
                    static_cast<unsigned long>(ring), samples, static_cast<unsigned long>(minFree),
                    static_cast<unsigned long>(maxFree), static_cast<unsigned long>(stream.GetRefillFreeBytes()),
                    static_cast<unsigned long>(stream.GetChunkBytes()));
        if (cpu >= 0.0 && decodedSeconds > 0.0)
            std::printf("decode thread: %.1f ms of processor time per second of sound (%.2f s decoded in %.2f s)\n",
                        1000.0 * cpu / decodedSeconds, decodedSeconds, wall);
        stream.Stop();
    }
    {
        CMusicPlayer player;
        player.AddTrack("stereo44100.ogg", 0, CMusicPlayer::KIND_OGG_STREAM, 0, 100);
        player.Play(false, false);
        const int calls = 100000;
        const double start = Now();
        for (int call = 0; call < calls; ++call)
            player.RunMusicCommands();
        const double took = Now() - start;
        std::printf("RunMusicCommands while a track waits for its end: %.2f microseconds a call\n",
                    1e6 * took / calls);
    }
    ReleaseDirectSound();
    return 0;
}
