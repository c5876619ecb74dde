// Where the player's frame goes, pass by pass, for the bench: every draw call and its triangles
// are counted under the graphics-debugger event that encloses them (the water passes and the
// frame step name theirs with D3DPERF_BeginEvent), and in timed frames the device is finished
// at every event boundary, clear and present, so that each pass is charged its own time.
#pragma once

#include <d3d9.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class CPassSplit
{
public:
    // Hooks the draw, clear and present calls of the device (its table, shared by every device)
    // and this program's D3DPERF event calls. One split a process.
    static CPassSplit& Install(IDirect3DDevice9* pDevice);

    // Timed frames finish the device at every boundary; untimed ones only count.
    void SetTimed(bool bTimed) { m_bTimed = bTimed; }
    void BeginFrame();
    void EndFrame();
    unsigned GetFrameDraws() const { return m_nFrameDraws; }
    unsigned GetFrameTriangles() const { return m_nFrameTriangles; }

    // The timed frames' table: median milliseconds, draws and triangles per frame of each pass.
    void PrintTimedFrames(std::FILE* pFile) const;
    // Waits until the device has done everything it was given: spinning (timed frames), or
    // sleeping between polls, so that the wait costs this thread next to nothing.
    void Finish();
    void FinishQuietly();

    // The hooks' side.
    void OnBeginEvent(const wchar_t* name);
    void OnEndEvent();
    void OnDraw(D3DPRIMITIVETYPE type, UINT count);
    // Around a clear or a present: the time before goes to the pass, the call's own to "<what>".
    void BeforeCall();
    void AfterCall(const char* what);

private:
    explicit CPassSplit(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}
    struct Section
    {
        std::vector<double> ms, issueMs;  // one a timed frame
        double frameMs = 0.0, frameIssueMs = 0.0;  // in the current frame
        unsigned long long draws = 0, triangles = 0;
        unsigned frames = 0;     // timed frames in which it ran
        bool bRan = false;       // in the current frame
    };
    std::string CurrentPath() const;
    Section& Current();
    void Charge(const std::string& path);

    IDirect3DDevice9* m_pDevice;
    IDirect3DQuery9* m_pQuery = nullptr;
    bool m_bTimed = false;
    bool m_bInFrame = false;
    std::vector<std::string> m_Events;
    std::map<std::string, Section> m_Sections;
    std::vector<std::string> m_Order;  // sections in the order they first ran
    long long m_LastCount = 0;
    unsigned m_nFrameDraws = 0, m_nFrameTriangles = 0;
    unsigned m_nTimedFrames = 0;
    std::vector<double> m_TimedFrameMs;
    std::vector<double> m_EmptyFinishMs, m_IdleFinishMs;
    long long m_FrameStart = 0;
};
