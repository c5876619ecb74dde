// Figures of the scene player (scripts/bench-player.sh) at 1024 x 768 where the display offers
// that mode, else at the display's own (Xvfb has only its screen's): the time from start to the
// first scene frame, the cost of a frame with the frame limiter out of the way (the bench drives
// the product's own frame step and presentation itself), the draw calls per frame and the peak
// private memory after 300 frames. It prints; it judges nothing.
#include "VeskarondApp.h"

#include <Engine/Utils/SystemLibrary.h>

#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace
{
const int FRAMES = 300;
const UINT WIDTH = 1024;
const UINT HEIGHT = 768;

// The device's four draw operations (slots 81 to 84 of IDirect3DDevice9) counted on their way.
unsigned g_nDrawCalls = 0;
void* g_pOriginal[4] = {};

HRESULT WINAPI CountDrawPrimitive(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, UINT a, UINT b)
{
    ++g_nDrawCalls;
    return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT)>(g_pOriginal[0])(p, t, a, b);
}
HRESULT WINAPI CountDrawIndexedPrimitive(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, INT a, UINT b, UINT c, UINT d, UINT e)
{
    ++g_nDrawCalls;
    return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT)>(
        g_pOriginal[1])(p, t, a, b, c, d, e);
}
HRESULT WINAPI CountDrawPrimitiveUP(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, UINT a, const void* b, UINT c)
{
    ++g_nDrawCalls;
    return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, const void*, UINT)>(
        g_pOriginal[2])(p, t, a, b, c);
}
HRESULT WINAPI CountDrawIndexedPrimitiveUP(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, UINT a, UINT b, UINT c,
                                           const void* d, D3DFORMAT e, const void* f, UINT g)
{
    ++g_nDrawCalls;
    return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*,
                                             D3DFORMAT, const void*, UINT)>(g_pOriginal[3])(p, t, a, b, c, d, e, f, g);
}

void CountDrawCalls(IDirect3DDevice9* pDevice)
{
    void** table = *reinterpret_cast<void***>(pDevice);
    void* const counters[4] = {reinterpret_cast<void*>(CountDrawPrimitive),
                               reinterpret_cast<void*>(CountDrawIndexedPrimitive),
                               reinterpret_cast<void*>(CountDrawPrimitiveUP),
                               reinterpret_cast<void*>(CountDrawIndexedPrimitiveUP)};
    DWORD protection = 0;
    VirtualProtect(&table[81], 4 * sizeof(void*), PAGE_EXECUTE_READWRITE, &protection);
    for (int i = 0; i < 4; ++i)
    {
        g_pOriginal[i] = table[81 + i];
        table[81 + i] = counters[i];
    }
    VirtualProtect(&table[81], 4 * sizeof(void*), protection, &protection);
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency)
{
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class CBenchApp : public CVeskarondApp
{
public:
    CBenchApp() : CVeskarondApp("") {}

    // The display mode of the figures, over whatever the machine's settings say.
    HRESULT ReadSettings() override
    {
        const HRESULT hr = CVeskarondApp::ReadSettings();
        m_Settings.Get("UseDesktopRes") = NodeValue(0);
        m_Settings.Get("ModeWidth") = NodeValue(static_cast<int>(WIDTH));
        m_Settings.Get("ModeHeight") = NodeValue(static_cast<int>(HEIGHT));
        m_Settings.Get("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_X8R8G8B8));
        return hr;
    }

    // The frame step and presentation of the main loop, without its limiter.
    void Frame()
    {
        FrameStep();
        Present();
    }
};
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    RestrictLibrarySearch();
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int exitCode = 1;
    {
        CBenchApp app;
        if (SUCCEEDED(app.Create(hInstance)) && app.GetDevice())
        {
            CountDrawCalls(app.GetDevice());
            // The same shots at every run: the camera choice starts from the library's start state.
            std::srand(1);
            app.Frame();
            LARGE_INTEGER first;
            QueryPerformanceCounter(&first);
            std::vector<double> costs;
            std::vector<unsigned> draws;
            for (int frame = 0; frame < FRAMES; ++frame)
            {
                MSG message;
                while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&message);
                LARGE_INTEGER before, after;
                g_nDrawCalls = 0;
                QueryPerformanceCounter(&before);
                app.Frame();
                QueryPerformanceCounter(&after);
                costs.push_back(Seconds(before, after, frequency) * 1000.0);
                draws.push_back(g_nDrawCalls);
            }
            PROCESS_MEMORY_COUNTERS_EX memory = {};
            memory.cb = sizeof(memory);
            GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                 sizeof(memory));
            std::vector<double> sorted = costs;
            std::sort(sorted.begin(), sorted.end());
            std::vector<unsigned> sortedDraws = draws;
            std::sort(sortedDraws.begin(), sortedDraws.end());
            std::printf("back buffer: %u x %u\n", app.GetPresentParams().BackBufferWidth,
                        app.GetPresentParams().BackBufferHeight);
            std::printf("start to first scene frame: %.2f s\n", Seconds(start, first, frequency));
            std::printf("frame cost over %d frames: median %.1f ms, 95th percentile %.1f ms\n", FRAMES,
                        sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100]);
            std::printf("draw calls per frame: median %u (fewest %u, most %u)\n", sortedDraws[sortedDraws.size() / 2],
                        sortedDraws.front(), sortedDraws.back());
            // Peak committed private bytes (Wine leaves PrivateUsage itself at 0).
            std::printf("peak private memory after %d frames: %.1f MB\n", FRAMES,
                        memory.PeakPagefileUsage / 1048576.0);
            std::fflush(stdout);
            exitCode = 0;
        }
        else
            std::printf("the player did not start\n");
        app.ReleaseWindow();
    }
    return exitCode;
}
