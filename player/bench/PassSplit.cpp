/*
 * Splits a frame's time among its named passes by hooking the Direct3D 9 device's function table
 * and the program's D3DPERF imports. Event hooks keep a stack of names whose joined path selects a
 * section, and at each boundary Charge waits for the device and books the time since the last
 * boundary to the path that was running. Draw hooks only count. BeginFrame and EndFrame must
 * enclose the frame; EndFrame turns its sums into samples, from which PrintTimedFrames takes
 * medians.
 */
#include "PassSplit.h"

#include <windows.h>

#include <algorithm>

namespace
{
// The hooks are plain functions without an object, so they reach the split through this pointer.
// It also marks the hooks as installed.
CPassSplit* g_pSplit = nullptr;

// Slots of IDirect3DDevice9's table: Present, Clear and the four draw calls.
const int PRESENT_SLOT = 17;
const int CLEAR_SLOT = 43;
// The four draw calls lie side by side, slots 81 to 84, in the same order as g_pDraws.
const int DRAW_SLOT = 81;
void* g_pPresent = nullptr;
void* g_pClear = nullptr;
void* g_pDraws[4] = {};
void* g_pBeginEvent = nullptr;
void* g_pEndEvent = nullptr;

using PresentCall = HRESULT(WINAPI*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using ClearCall = HRESULT(WINAPI*)(IDirect3DDevice9*, DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD);
using DrawCall = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT);
using DrawIndexedCall = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT);
using DrawUpCall = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, const void*, UINT);
using DrawIndexedUpCall = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*,
                                           D3DFORMAT, const void*, UINT);
using BeginEventCall = int(WINAPI*)(D3DCOLOR, LPCWSTR);
using EndEventCall = int(WINAPI*)();

// Present and Clear are timed as sections of their own: the time up to the call goes to the
// running pass, the call itself to its own name.
HRESULT WINAPI HookPresent(IDirect3DDevice9* p, const RECT* a, const RECT* b, HWND c, const RGNDATA* d)
{
    g_pSplit->BeforeCall();
    const HRESULT hr = reinterpret_cast<PresentCall>(g_pPresent)(p, a, b, c, d);
    g_pSplit->AfterCall("present");
    return hr;
}
HRESULT WINAPI HookClear(IDirect3DDevice9* p, DWORD a, const D3DRECT* b, DWORD c, D3DCOLOR d, float e, DWORD f)
{
    g_pSplit->BeforeCall();
    const HRESULT hr = reinterpret_cast<ClearCall>(g_pClear)(p, a, b, c, d, e, f);
    g_pSplit->AfterCall("clear");
    return hr;
}
HRESULT WINAPI HookDraw(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, UINT a, UINT b)
{
    // The primitive count stands at a different place in each of the four draw calls, here the
    // last argument.
    g_pSplit->OnDraw(t, b);
    return reinterpret_cast<DrawCall>(g_pDraws[0])(p, t, a, b);
}
HRESULT WINAPI HookDrawIndexed(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, INT a, UINT b, UINT c, UINT d, UINT e)
{
    g_pSplit->OnDraw(t, e);
    return reinterpret_cast<DrawIndexedCall>(g_pDraws[1])(p, t, a, b, c, d, e);
}
HRESULT WINAPI HookDrawUp(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, UINT a, const void* b, UINT c)
{
    g_pSplit->OnDraw(t, a);
    return reinterpret_cast<DrawUpCall>(g_pDraws[2])(p, t, a, b, c);
}
HRESULT WINAPI HookDrawIndexedUp(IDirect3DDevice9* p, D3DPRIMITIVETYPE t, UINT a, UINT b, UINT c, const void* d,
                                 D3DFORMAT e, const void* f, UINT g)
{
    g_pSplit->OnDraw(t, c);
    return reinterpret_cast<DrawIndexedUpCall>(g_pDraws[3])(p, t, a, b, c, d, e, f, g);
}
int WINAPI HookBeginEvent(D3DCOLOR colour, LPCWSTR name)
{
    g_pSplit->OnBeginEvent(name);
    return reinterpret_cast<BeginEventCall>(g_pBeginEvent)(colour, name);
}
int WINAPI HookEndEvent()
{
    g_pSplit->OnEndEvent();
    return reinterpret_cast<EndEventCall>(g_pEndEvent)();
}

// The table may lie in a read-only page, so the page is made writable for the exchange and then
// given its former protection back.
void* SwapSlot(void** table, int slot, void* replacement)
{
    DWORD protection = 0;
    VirtualProtect(&table[slot], sizeof(void*), PAGE_EXECUTE_READWRITE, &protection);
    void* const original = table[slot];
    table[slot] = replacement;
    // VirtualProtect fails without a place for the old protection, so the same variable takes it.
    VirtualProtect(&table[slot], sizeof(void*), protection, &protection);
    return original;
}

// The import of a function by name from a DLL in this program's own import table, replaced;
// gives the function it pointed to, or null when the program does not import it.
void* SwapImport(const char* dll, const char* function, void* replacement)
{
    BYTE* const base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return nullptr;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry)
    {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
            continue;
        // Two parallel arrays are walked in step: one names the imported functions, the other
        // holds the addresses the program calls through.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots)
        {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return SwapSlot(reinterpret_cast<void**>(&slots->u1.Function), 0, replacement);
        }
    }
    return nullptr;
}

long long Counter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double Milliseconds(long long ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The vector is taken by value so that sorting leaves the caller's samples in their order. For an
// even count the upper of the two middle values is given: 1, 2, 3, 4 yields 3.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Characters outside ASCII become '?', and a null name gives an empty string.
std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; text && *text; ++text)
        narrow += *text < 128 ? static_cast<char>(*text) : '?';
    return narrow;
}
}

CPassSplit& CPassSplit::Install(IDirect3DDevice9* pDevice)
{
    static CPassSplit s_Split(pDevice);
    // Hooking twice would store the hooks as the originals, and each would then call itself
    // without end. A later call therefore returns the first split, whatever device it is given.
    if (g_pSplit)
        return s_Split;
    // Set before the table is changed, because a hook uses it at once.
    g_pSplit = &s_Split;
    // A COM object begins with the pointer to its function table. The table belongs to the class,
    // so other devices sharing it are hooked too.
    void** table = *reinterpret_cast<void***>(pDevice);
    g_pPresent = SwapSlot(table, PRESENT_SLOT, reinterpret_cast<void*>(HookPresent));
    g_pClear = SwapSlot(table, CLEAR_SLOT, reinterpret_cast<void*>(HookClear));
    void* const draws[4] = {reinterpret_cast<void*>(HookDraw), reinterpret_cast<void*>(HookDrawIndexed),
                            reinterpret_cast<void*>(HookDrawUp), reinterpret_cast<void*>(HookDrawIndexedUp)};
    for (int i = 0; i < 4; ++i)
        g_pDraws[i] = SwapSlot(table, DRAW_SLOT + i, draws[i]);
    g_pBeginEvent = SwapImport("d3d9.dll", "D3DPERF_BeginEvent", reinterpret_cast<void*>(HookBeginEvent));
    g_pEndEvent = SwapImport("d3d9.dll", "D3DPERF_EndEvent", reinterpret_cast<void*>(HookEndEvent));
    if (!g_pBeginEvent || !g_pEndEvent)
        std::printf("warning: the D3DPERF events are not imported by name; passes are not split\n");
    pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &s_Split.m_pQuery);
    return s_Split;
}

// The event query is answered once the device has worked through everything issued before it.
// Yielding instead of sleeping keeps the wait short enough to time small passes.
void CPassSplit::Finish()
{
    if (!m_pQuery)
        return;
    m_pQuery->Issue(D3DISSUE_END);
    // Only S_FALSE means still waiting, so an error such as a lost device ends the loop as well.
    while (m_pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        SwitchToThread();
}

// The same wait, but sleeping between the questions: it leaves the processor free at the price of
// a coarser end.
void CPassSplit::FinishQuietly()
{
    if (!m_pQuery)
        return;
    m_pQuery->Issue(D3DISSUE_END);
    while (m_pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        Sleep(1);
}

// Nested events are joined from the outside in: "Scene" with "Shadows" open inside it gives "Scene
// / Shadows". The same pass under two parents therefore has two sections.
std::string CPassSplit::CurrentPath() const
{
    if (m_Events.empty())
        return "(outside the named passes)";
    std::string path;
    for (const std::string& name : m_Events)
        path += (path.empty() ? "" : " / ") + name;
    return path;
}

// A path gets its place in m_Order when first met, so the report follows the course of the frame
// and not the map's order.
CPassSplit::Section& CPassSplit::Current()
{
    const std::string path = CurrentPath();
    auto it = m_Sections.find(path);
    if (it == m_Sections.end())
    {
        m_Order.push_back(path);
        it = m_Sections.emplace(path, Section()).first;
    }
    return it->second;
}

// If the last boundary was at 0 ms, the issuing ended at 2 and the device finished at 5, the
// section gains 5 ms in all and 2 ms of issuing. The next stretch starts at 5, so no time is
// booked twice.
void CPassSplit::Charge(const std::string& path)
{
    if (!m_bInFrame || !m_bTimed)
        return;
    // The time until the finish is what this thread spent giving the device the pass.
    const long long issued = Counter();
    Finish();
    const long long now = Counter();
    auto it = m_Sections.find(path);
    if (it == m_Sections.end())
    {
        m_Order.push_back(path);
        it = m_Sections.emplace(path, Section()).first;
    }
    it->second.frameMs += Milliseconds(now - m_LastCount);
    it->second.frameIssueMs += Milliseconds(issued - m_LastCount);
    it->second.bRan = true;
    m_LastCount = now;
}

void CPassSplit::BeginFrame()
{
    m_bInFrame = true;
    // An event left open before the frame must not become part of this frame's paths.
    m_Events.clear();
    m_nFrameDraws = m_nFrameTriangles = 0;
    for (auto& section : m_Sections)
    {
        section.second.frameMs = section.second.frameIssueMs = 0.0;
        section.second.bRan = false;
    }
    if (m_bTimed)
    {
        // Empties the device's queue, so that the two measurements below and the frame itself do
        // not wait for earlier work.
        Finish();
        // What a boundary costs with nothing to wait for, to read the small passes by: right after
        // another, and after the renderer's threads have had a few milliseconds to fall asleep,
        // as they do while this thread runs a pass of its own work.
        long long before = Counter();
        Finish();
        m_EmptyFinishMs.push_back(Milliseconds(Counter() - before));
        Sleep(5);
        before = Counter();
        Finish();
        m_IdleFinishMs.push_back(Milliseconds(Counter() - before));
    }
    // The clock starts only here, which keeps the trial finishes and the 5 ms of sleep out of the
    // frame.
    m_FrameStart = m_LastCount = Counter();
}

void CPassSplit::EndFrame()
{
    // The last stretch has to be charged while m_bInFrame is still set, since Charge does nothing
    // outside a frame.
    Charge(CurrentPath());
    m_bInFrame = false;
    if (!m_bTimed)
        return;
    ++m_nTimedFrames;
    m_TimedFrameMs.push_back(Milliseconds(Counter() - m_FrameStart));
    // A pass entered several times in a frame gives one sample, its sum; a pass that did not run
    // gives none, so no zeros pull its median down.
    for (auto& section : m_Sections)
        if (section.second.bRan)
        {
            section.second.ms.push_back(section.second.frameMs);
            section.second.issueMs.push_back(section.second.frameIssueMs);
            ++section.second.frames;
        }
}

void CPassSplit::OnBeginEvent(const wchar_t* name)
{
    // The time so far belongs to the enclosing pass, so it is charged before the new name goes on
    // the stack. A parent's figure thus leaves out its children.
    Charge(CurrentPath());
    m_Events.push_back(Narrow(name));
    if (m_bInFrame && m_bTimed)
        Current().bRan = true;
}

void CPassSplit::OnEndEvent()
{
    // Charged before the pop, while the path still names the pass that is ending.
    Charge(CurrentPath());
    if (!m_Events.empty())
        m_Events.pop_back();
}

// The frame totals count every draw, timed or not; the sections count only within timed frames.
// Points and lines count as draws but add no triangles.
void CPassSplit::OnDraw(D3DPRIMITIVETYPE type, UINT count)
{
    const bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
    ++m_nFrameDraws;
    if (triangles)
        m_nFrameTriangles += count;
    if (!m_bInFrame || !m_bTimed)
        return;
    Section& section = Current();
    section.bRan = true;
    ++section.draws;
    if (triangles)
        section.triangles += count;
}

void CPassSplit::BeforeCall()
{
    Charge(CurrentPath());
}

void CPassSplit::AfterCall(const char* what)
{
    // With no pass open the call stands under its bare name, "clear" and not "(outside the named
    // passes) / clear".
    if (m_Events.empty())
        Charge(what);
    else
        Charge(CurrentPath() + " / " + what);
}

void CPassSplit::PrintTimedFrames(std::FILE* pFile) const
{
    std::fprintf(pFile,
                 "time per pass, the device finished at each boundary (median of %u frames; 'issuing' is the "
                 "main thread's time before the finish; draws and triangles a frame):\n",
                 m_nTimedFrames);
    std::fprintf(pFile, "  %8s %8s %7s %9s  %s\n", "ms", "issuing", "draws", "triangles", "pass");
    for (const std::string& path : m_Order)
    {
        const Section& section = m_Sections.at(path);
        if (!section.frames)
            continue;
        // Times are medians over the frames in which the pass ran, but draws and triangles are
        // spread over all timed frames: 4 draws in each of 10 frames out of 100 print as 0.4.
        std::fprintf(pFile, "  %8.2f %8.2f %7.1f %9.0f  %s%s\n", Median(section.ms), Median(section.issueMs),
                     static_cast<double>(section.draws) / m_nTimedFrames,
                     static_cast<double>(section.triangles) / m_nTimedFrames, path.c_str(),
                     section.frames < m_nTimedFrames ? " (not in every frame)" : "");
    }
    std::fprintf(pFile, "  %8.2f %8s %7s %9s  the whole frame so finished\n", Median(m_TimedFrameMs), "", "", "");
    std::fprintf(pFile, "  %8.2f %8s %7s %9s  one boundary with nothing to wait for, right after another\n",
                 Median(m_EmptyFinishMs), "", "", "");
    std::fprintf(pFile, "  %8.2f %8s %7s %9s  the same after 5 ms of rest (in every pass above, a pass's own "
                        "work aside)\n",
                 Median(m_IdleFinishMs), "", "", "");
}
