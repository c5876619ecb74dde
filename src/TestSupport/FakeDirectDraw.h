// Scripted DirectDraw 7 objects for the desktop-output tests: a surface over memory that can
// report itself lost, refuse restores and locks and records its flips and overlay updates; a
// DirectDraw object whose caps and accepted overlay formats a test sets; a colour control.
// Wine's DirectDraw has no overlays, so the overlay paths run against these.
#pragma once

#include <windows.h>

#include <ddraw.h>

#include <cstring>
#include <vector>

// Gives an interface method a body that refuses the call, so each class can be instantiated
// without scripting its whole interface. Output parameters are left untouched and nothing is
// recorded. The parameter list travels in its own parentheses, which keeps its commas from
// splitting the macro argument.
#define FAKE_DD_UNUSED(name, params) \
    STDMETHOD(name) params override { return DDERR_UNSUPPORTED; }

// Deletes itself when its reference count reaches zero, so it has to be made with new and must not
// be deleted directly. The scripted fields decide what the methods answer, and the records grow as
// the code under test calls in; neither set is cleared between calls.
class CFakeDirectDrawSurface : public IDirectDrawSurface7
{
public:
    // The pitch is in bytes and must not be negative, since it is cast to an unsigned size. A 640
    // by 480 surface with a pitch of 2560 gets 1,228,800 bytes.
    CFakeDirectDrawSurface(DWORD width, DWORD height, LONG pitch) : m_dwWidth(width), m_dwHeight(height), m_lPitch(pitch)
    {
        // Filled with a non-zero pattern, so that pixels written as zero can be told from pixels
        // nobody wrote.
        m_Pixels.assign(static_cast<size_t>(pitch) * height, 0xCD);
        // GetPixelFormat copies this whole structure over the caller's, size field included, so
        // the size has to be valid here. The other fields stay zero until a test sets them.
        m_Format.dwSize = sizeof(m_Format);
    }
    virtual ~CFakeDirectDrawSurface()
    {
        // Drops the one reference this surface owns. A caller that took its own through
        // GetAttachedSurface keeps the attached surface alive after this one has gone.
        if (m_pAttached)
            m_pAttached->Release();
    }

    // Scripted answers.
    bool m_bLost = false;
    // A failing value also keeps m_bLost set, so the surface stays lost through as many restores
    // as the code tries.
    HRESULT m_hrRestore = DD_OK;
    HRESULT m_hrLock = DD_OK;
    // Makes Lock succeed but hand out a null lpSurface, which is a different case from a failing
    // m_hrLock.
    bool m_bNullPointer = false;
    HRESULT m_hrUpdateOverlay = DD_OK;
    HRESULT m_hrGetPixelFormat = DD_OK;
    DDPIXELFORMAT m_Format = {};
    // Owned: the destructor releases it, so a surface assigned here by a test must bring a
    // reference of its own.
    CFakeDirectDrawSurface* m_pAttached = nullptr;
    HRESULT m_hrGetAttached = DD_OK;

    // Records.
    int m_nRestores = 0;
    // Counts attempts, including refused ones. After one refused and one successful lock, each
    // success being unlocked, this is 2 and m_nUnlocks is 1.
    int m_nLocks = 0;
    int m_nUnlocks = 0;
    int m_nFlips = 0;
    DWORD m_dwLastLockFlags = 0;
    DWORD m_dwLastFlipFlags = 0;
    int m_nUpdates = 0;
    // Keeps the rectangle of the last update that had one. Check m_bLastSourceGiven to learn
    // whether the latest update passed a source.
    RECT m_LastSource = {};
    bool m_bLastSourceGiven = false;
    // Kept for comparing addresses only. No reference is taken, so it may outlive the surface it
    // points to.
    IDirectDrawSurface7* m_pLastDestination = nullptr;
    // Starts as true, so false proves that an update arrived with a null destination rectangle.
    bool m_bLastDestRectGiven = true;
    DWORD m_dwLastUpdateFlags = 0;
    DDOVERLAYFX m_LastFx = {};
    int m_nColorFills = 0;
    // Starts at a value other than zero, so a fill with colour 0 can be told from no fill at all.
    DWORD m_dwLastFill = 0xFFFFFFFF;

    DWORD m_dwWidth;
    DWORD m_dwHeight;
    LONG m_lPitch;
    std::vector<BYTE> m_Pixels;
    ULONG m_nRefCount = 1;

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        // Refuses each interface, IUnknown included, so a colour control cannot be reached by
        // querying the surface.
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nRefCount; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is copied first because the member no longer exists after the delete.
        const ULONG count = --m_nRefCount;
        if (!count)
            delete this;
        return count;
    }
    FAKE_DD_UNUSED(AddAttachedSurface, (LPDIRECTDRAWSURFACE7))
    FAKE_DD_UNUSED(AddOverlayDirtyRect, (LPRECT))
    STDMETHOD(Blt)(LPRECT, LPDIRECTDRAWSURFACE7, LPRECT, DWORD flags, LPDDBLTFX fx) override
    {
        // Only colour fills with an effects structure leave a record. Other blits succeed
        // unrecorded, and no pixels are changed in either case.
        if ((flags & DDBLT_COLORFILL) && fx)
        {
            ++m_nColorFills;
            m_dwLastFill = fx->dwFillColor;
        }
        return DD_OK;
    }
    FAKE_DD_UNUSED(BltBatch, (LPDDBLTBATCH, DWORD, DWORD))
    FAKE_DD_UNUSED(BltFast, (DWORD, DWORD, LPDIRECTDRAWSURFACE7, LPRECT, DWORD))
    FAKE_DD_UNUSED(DeleteAttachedSurface, (DWORD, LPDIRECTDRAWSURFACE7))
    FAKE_DD_UNUSED(EnumAttachedSurfaces, (LPVOID, LPDDENUMSURFACESCALLBACK7))
    FAKE_DD_UNUSED(EnumOverlayZOrders, (DWORD, LPVOID, LPDDENUMSURFACESCALLBACK7))
    STDMETHOD(Flip)(LPDIRECTDRAWSURFACE7, DWORD flags) override
    {
        // Neither swaps buffers nor looks at m_bLost, so a flip on a lost surface still succeeds
        // and is counted.
        ++m_nFlips;
        m_dwLastFlipFlags = flags;
        return DD_OK;
    }
    STDMETHOD(GetAttachedSurface)(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE7* ppSurface) override
    {
        *ppSurface = nullptr;
        // The scripted failure comes first, so it wins even when a back buffer is attached. The
        // output is already null by then, as it is for the not-found answer.
        if (FAILED(m_hrGetAttached))
            return m_hrGetAttached;
        if (!m_pAttached || !caps || !(caps->dwCaps & DDSCAPS_BACKBUFFER))
            return DDERR_NOTFOUND;
        // The caller receives its own reference and must release it. With a freshly made back
        // buffer the count goes from 1 to 2, and the front surface's reference stays untouched.
        m_pAttached->AddRef();
        *ppSurface = m_pAttached;
        return DD_OK;
    }
    FAKE_DD_UNUSED(GetBltStatus, (DWORD))
    FAKE_DD_UNUSED(GetCaps, (LPDDSCAPS2))
    FAKE_DD_UNUSED(GetClipper, (LPDIRECTDRAWCLIPPER*))
    FAKE_DD_UNUSED(GetColorKey, (DWORD, LPDDCOLORKEY))
    FAKE_DD_UNUSED(GetDC, (HDC*))
    FAKE_DD_UNUSED(GetFlipStatus, (DWORD))
    FAKE_DD_UNUSED(GetOverlayPosition, (LPLONG, LPLONG))
    FAKE_DD_UNUSED(GetPalette, (LPDIRECTDRAWPALETTE*))
    STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT format) override
    {
        if (FAILED(m_hrGetPixelFormat))
            return m_hrGetPixelFormat;
        *format = m_Format;
        return DD_OK;
    }
    FAKE_DD_UNUSED(GetSurfaceDesc, (LPDDSURFACEDESC2))
    FAKE_DD_UNUSED(Initialize, (LPDIRECTDRAW, LPDDSURFACEDESC2))
    STDMETHOD(IsLost)() override { return m_bLost ? DDERR_SURFACELOST : DD_OK; }
    STDMETHOD(Lock)(LPRECT, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE) override
    {
        ++m_nLocks;
        m_dwLastLockFlags = flags;
        // The outcome depends on m_hrLock alone, not on m_bLost. A test that wants a lost surface
        // to refuse its locks has to set both.
        if (FAILED(m_hrLock))
            return m_hrLock;
        // Fills in just the fields named by these flags. The rectangle is ignored, so the pointer
        // is the start of the whole surface even for a partial lock.
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE;
        desc->dwWidth = m_dwWidth;
        desc->dwHeight = m_dwHeight;
        desc->lPitch = m_lPitch;
        desc->lpSurface = m_bNullPointer ? nullptr : m_Pixels.data();
        return DD_OK;
    }
    FAKE_DD_UNUSED(ReleaseDC, (HDC))
    STDMETHOD(Restore)() override
    {
        ++m_nRestores;
        // The surface comes back only when the scripted result is a success, so IsLost and Restore
        // agree with each other.
        if (SUCCEEDED(m_hrRestore))
            m_bLost = false;
        return m_hrRestore;
    }
    FAKE_DD_UNUSED(SetClipper, (LPDIRECTDRAWCLIPPER))
    FAKE_DD_UNUSED(SetColorKey, (DWORD, LPDDCOLORKEY))
    FAKE_DD_UNUSED(SetOverlayPosition, (LONG, LONG))
    FAKE_DD_UNUSED(SetPalette, (LPDIRECTDRAWPALETTE))
    STDMETHOD(Unlock)(LPRECT) override
    {
        ++m_nUnlocks;
        return DD_OK;
    }
    STDMETHOD(UpdateOverlay)(LPRECT source, LPDIRECTDRAWSURFACE7 destination, LPRECT destRect, DWORD flags,
                             LPDDOVERLAYFX fx) override
    {
        // Everything is recorded before the scripted result is returned, so a refused update can
        // be inspected like an accepted one.
        ++m_nUpdates;
        m_bLastSourceGiven = source != nullptr;
        if (source)
            m_LastSource = *source;
        m_pLastDestination = destination;
        m_bLastDestRectGiven = destRect != nullptr;
        m_dwLastUpdateFlags = flags;
        // With null effects the structure of an earlier update stays in m_LastFx.
        if (fx)
            m_LastFx = *fx;
        return m_hrUpdateOverlay;
    }
    FAKE_DD_UNUSED(UpdateOverlayDisplay, (DWORD))
    FAKE_DD_UNUSED(UpdateOverlayZOrder, (DWORD, LPDIRECTDRAWSURFACE7))
    FAKE_DD_UNUSED(GetDDInterface, (LPVOID*))
    FAKE_DD_UNUSED(PageLock, (DWORD))
    FAKE_DD_UNUSED(PageUnlock, (DWORD))
    FAKE_DD_UNUSED(SetSurfaceDesc, (LPDDSURFACEDESC2, DWORD))
    FAKE_DD_UNUSED(SetPrivateData, (REFGUID, LPVOID, DWORD, DWORD))
    FAKE_DD_UNUSED(GetPrivateData, (REFGUID, LPVOID, LPDWORD))
    FAKE_DD_UNUSED(FreePrivateData, (REFGUID))
    FAKE_DD_UNUSED(GetUniquenessValue, (LPDWORD))
    FAKE_DD_UNUSED(ChangeUniquenessValue, ())
    FAKE_DD_UNUSED(SetPriority, (DWORD))
    FAKE_DD_UNUSED(GetPriority, (LPDWORD))
    FAKE_DD_UNUSED(SetLOD, (DWORD))
    FAKE_DD_UNUSED(GetLOD, (LPDWORD))
};

// Hands out fake surfaces and keeps what was asked for. Unlike the surfaces, it does not delete
// itself, so whoever creates it decides how long it lives.
class CFakeDirectDraw : public IDirectDraw7
{
public:
    virtual ~CFakeDirectDraw() = default;

    // Scripted answers: the driver caps, and the overlay FOURCC codes CreateSurface accepts
    // (anything else is refused with m_hrRefused).
    HRESULT m_hrGetCaps = DD_OK;
    DDCAPS m_Caps = {};
    // Empty at the start, which refuses each FOURCC request. Descriptions without a FOURCC format
    // are not checked against it.
    std::vector<DWORD> m_AcceptedFourCC;
    HRESULT m_hrRefused = DDERR_INVALIDPIXELFORMAT;

    // Records: every description CreateSurface got, and the last surface it made.
    std::vector<DDSURFACEDESC2> m_Created;
    // Borrowed, with no reference taken, so it is valid only while the surface still has an owner.
    // A refused request leaves the previous pointer here.
    CFakeDirectDrawSurface* m_pLastSurface = nullptr;
    ULONG m_nRefCount = 1;

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nRefCount; }
    // Reaching zero frees nothing, so a test can still read the count and the records afterwards.
    STDMETHOD_(ULONG, Release)() override { return --m_nRefCount; }
    FAKE_DD_UNUSED(Compact, ())
    FAKE_DD_UNUSED(CreateClipper, (DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*))
    FAKE_DD_UNUSED(CreatePalette, (DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*))
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* ppSurface, IUnknown*) override
    {
        // Stored before any refusal, so a test can follow the whole sequence of formats the code
        // tried, not just the one that worked.
        m_Created.push_back(*desc);
        *ppSurface = nullptr;
        // The FOURCC field counts only if the description marks its pixel format as present and
        // that format is marked as FOURCC.
        const bool bFourCC = (desc->dwFlags & DDSD_PIXELFORMAT) && (desc->ddpfPixelFormat.dwFlags & DDPF_FOURCC);
        if (bFourCC)
        {
            bool bAccepted = false;
            for (DWORD code : m_AcceptedFourCC)
                bAccepted = bAccepted || code == desc->ddpfPixelFormat.dwFourCC;
            if (!bAccepted)
                return m_hrRefused;
        }
        // A description may leave out its size, as one for a primary surface does; 640 by 480 is
        // used then.
        const DWORD width = desc->dwFlags & DDSD_WIDTH ? desc->dwWidth : 640;
        const DWORD height = desc->dwFlags & DDSD_HEIGHT ? desc->dwHeight : 480;
        // The pitch is four bytes a pixel whatever format was requested, so a width of 720 gives
        // 2880. The requested format is not copied to the surface's m_Format either.
        CFakeDirectDrawSurface* pSurface = new CFakeDirectDrawSurface(width, height, static_cast<LONG>(width * 4));
        // Presence of the flag is enough: one back buffer is attached whatever count was asked
        // for. Its first reference belongs to the front surface.
        if (desc->dwFlags & DDSD_BACKBUFFERCOUNT)
            pSurface->m_pAttached = new CFakeDirectDrawSurface(width, height, static_cast<LONG>(width * 4));
        m_pLastSurface = pSurface;
        *ppSurface = pSurface;
        return DD_OK;
    }
    FAKE_DD_UNUSED(DuplicateSurface, (LPDIRECTDRAWSURFACE7, LPDIRECTDRAWSURFACE7*))
    FAKE_DD_UNUSED(EnumDisplayModes, (DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMMODESCALLBACK2))
    FAKE_DD_UNUSED(EnumSurfaces, (DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMSURFACESCALLBACK7))
    FAKE_DD_UNUSED(FlipToGDISurface, ())
    STDMETHOD(GetCaps)(LPDDCAPS driverCaps, LPDDCAPS) override
    {
        if (FAILED(m_hrGetCaps))
            return m_hrGetCaps;
        // The copy below overwrites the entire structure, so the caller's own size is saved and
        // put back. The caller must pass a full DDCAPS, and the second structure is not filled.
        const DWORD size = driverCaps->dwSize;
        std::memcpy(driverCaps, &m_Caps, sizeof(m_Caps));
        driverCaps->dwSize = size;
        return DD_OK;
    }
    FAKE_DD_UNUSED(GetDisplayMode, (LPDDSURFACEDESC2))
    FAKE_DD_UNUSED(GetFourCCCodes, (LPDWORD, LPDWORD))
    FAKE_DD_UNUSED(GetGDISurface, (LPDIRECTDRAWSURFACE7*))
    FAKE_DD_UNUSED(GetMonitorFrequency, (LPDWORD))
    FAKE_DD_UNUSED(GetScanLine, (LPDWORD))
    FAKE_DD_UNUSED(GetVerticalBlankStatus, (WINBOOL*))
    FAKE_DD_UNUSED(Initialize, (GUID*))
    FAKE_DD_UNUSED(RestoreDisplayMode, ())
    FAKE_DD_UNUSED(SetCooperativeLevel, (HWND, DWORD))
    FAKE_DD_UNUSED(SetDisplayMode, (DWORD, DWORD, DWORD, DWORD, DWORD))
    FAKE_DD_UNUSED(WaitForVerticalBlank, (DWORD, HANDLE))
    FAKE_DD_UNUSED(GetAvailableVidMem, (LPDDSCAPS2, LPDWORD, LPDWORD))
    FAKE_DD_UNUSED(GetSurfaceFromDC, (HDC, LPDIRECTDRAWSURFACE7*))
    FAKE_DD_UNUSED(RestoreAllSurfaces, ())
    FAKE_DD_UNUSED(TestCooperativeLevel, ())
    FAKE_DD_UNUSED(GetDeviceIdentifier, (LPDDDEVICEIDENTIFIER2, DWORD))
    FAKE_DD_UNUSED(StartModeTest, (LPSIZE, DWORD, DWORD))
    FAKE_DD_UNUSED(EvaluateMode, (DWORD, DWORD*))
};

// Serves scripted colour values and records what is set. Its lifetime is not counted, so it
// belongs to the test that creates it.
class CFakeColorControl : public IDirectDrawColorControl
{
public:
    virtual ~CFakeColorControl() = default;
    DDCOLORCONTROL m_Controls = {};
    HRESULT m_hrGet = DD_OK;
    // Kept apart from m_Controls: after a set, GetColorControls still returns the scripted values.
    DDCOLORCONTROL m_LastSet = {};
    int m_nSets = 0;

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers that never reach zero, so extra or missing releases go unnoticed here.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetColorControls)(LPDDCOLORCONTROL controls) override
    {
        if (FAILED(m_hrGet))
            return m_hrGet;
        *controls = m_Controls;
        return DD_OK;
    }
    STDMETHOD(SetColorControls)(LPDDCOLORCONTROL controls) override
    {
        // The structure is copied whole, without checking which of its fields the caller marked as
        // valid.
        ++m_nSets;
        m_LastSet = *controls;
        return DD_OK;
    }
};

#undef FAKE_DD_UNUSED
