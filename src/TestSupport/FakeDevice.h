// A recording stand-in for IDirect3DDevice9 in tests: every call is written to a
// list and forwarded to a real device; any call can be made to fail by name, so
// that paths the real device never takes (a lost device, a failed creation or
// lock) run for real. Vertex and index buffers come back wrapped, so that their
// locks are recorded and can fail too.
#pragma once

#include <d3d9.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

// The call list and the forced results, shared by the device and its buffers.
class CCallRecorder
{
public:
    // Each entry is text of the form "Name(arguments)". CallsOf and NameOf both depend on that
    // form: whatever stands before the first bracket is the call's name.
    void Record(const std::string& call) { m_Calls.push_back(call); }

    // The result forced for a call name, if any.
    bool Forced(const std::string& name, HRESULT& hr) const
    {
        const auto it = m_Failures.find(name);
        if (it == m_Failures.end())
            return false;
        // hr is written only when a result is forced, so callers may pass an uninitialised
        // variable but must not read it after false.
        hr = it->second;
        return true;
    }

    // Calls of that name ("SetRenderState", "Lock" ...), in order.
    std::vector<std::string> CallsOf(const std::string& name) const
    {
        std::vector<std::string> calls;
        // The opening bracket is part of the comparison, so that a name does not match a longer
        // one that begins the same way: "SetTexture" finds "SetTexture(0, ...)" but not
        // "SetTextureStageState(0, 1, 0x4)".
        for (const std::string& call : m_Calls)
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                calls.push_back(call);
        return calls;
    }
    // Takes the bare name, like CallsOf. Text with arguments counts nothing: "SetFVF(0x112)" would
    // be searched for as "SetFVF(0x112)(".
    size_t Count(const std::string& name) const { return CallsOf(name).size(); }
    // Empties the call list only. Forced results stay in force, so a test can set up a failure,
    // clear the list and then look at just the calls that follow.
    void ClearCalls() { m_Calls.clear(); }

    // The call returns hr and is not forwarded (creation calls return no object).
    void Fail(const std::string& name, HRESULT hr) { m_Failures[name] = hr; }
    // Ends a forced result, after which the call is forwarded again. A name that has no forced
    // result is left as it is.
    void Heal(const std::string& name) { m_Failures.erase(name); }

    // The device and its buffers write to this one list, so the order between them is kept as
    // well, for instance a Lock of a buffer before the draw that uses it.
    std::vector<std::string> m_Calls;
    // Holds one result per name. A second Fail for the same name replaces the first, and the
    // result applies to every later call of that name until Heal, not just to the next one.
    std::map<std::string, HRESULT> m_Failures;
};

// The attribute makes the compiler check the arguments from the second on against the format
// string. It stands on a separate declaration because GCC does not accept it in this place on a
// definition.
inline std::string FormatCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string FormatCall(const char* format, ...)
{
    // Holds at most 511 characters and the terminator; vsnprintf cuts longer text instead of
    // writing past the end. A cut call still begins with its name, so it is still found by name.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// One template serves vertex and index buffers, because their interfaces differ only in the
// descriptor that GetDesc fills, which is TDesc. The wrapper stands in for the buffer in the
// caller's hands, while the real device must be handed m_pInner, since it knows nothing of the
// wrapper.
template <class TInterface, class TDesc>
class CFakeBuffer final : public TInterface
{
public:
    // Takes over the reference that the real creation call returned: there is no AddRef here, and
    // the last Release of the wrapper gives that reference back.
    CFakeBuffer(CCallRecorder& recorder, std::map<void*, std::string>& live, TInterface* pInner,
                const std::string& name)
        : m_Recorder(recorder), m_Live(live), m_pInner(pInner), m_Name(name)
    {
        // The key is the wrapper's own address. Lookups come with an interface pointer turned into
        // void*, which is the same address because the interface is the wrapper's only base.
        m_Live[this] = name;
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override
    {
        return m_pInner->QueryInterface(riid, ppObject);
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The new count is kept in a local variable because the member no longer exists after
        // "delete this", yet the count still has to be returned.
        const ULONG references = --m_nReferences;
        if (references == 0)
        {
            // Only the last Release is recorded, so the entry marks the moment the buffer really
            // goes. The name and the map must be used before the object deletes itself, which is
            // why that step comes last.
            m_Recorder.Record(FormatCall("ReleaseBuffer(%s)", m_Name.c_str()));
            m_Live.erase(this);
            m_pInner->Release();
            delete this;
        }
        return references;
    }
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) override { return m_pInner->GetDevice(ppDevice); }
    STDMETHOD(SetPrivateData)(REFGUID guid, const void* pData, DWORD size, DWORD flags) override
    {
        return m_pInner->SetPrivateData(guid, pData, size, flags);
    }
    STDMETHOD(GetPrivateData)(REFGUID guid, void* pData, DWORD* pSize) override
    {
        return m_pInner->GetPrivateData(guid, pData, pSize);
    }
    STDMETHOD(FreePrivateData)(REFGUID guid) override { return m_pInner->FreePrivateData(guid); }
    STDMETHOD_(DWORD, SetPriority)(DWORD priority) override { return m_pInner->SetPriority(priority); }
    STDMETHOD_(DWORD, GetPriority)() override { return m_pInner->GetPriority(); }
    STDMETHOD_(void, PreLoad)() override { m_pInner->PreLoad(); }
    STDMETHOD_(D3DRESOURCETYPE, GetType)() override { return m_pInner->GetType(); }
    STDMETHOD(Lock)(UINT offset, UINT size, void** ppData, DWORD flags) override
    {
        // Recorded before the forced result is looked up, so a Lock that is made to fail appears
        // in the list too. Locking 96 bytes of the first buffer with D3DLOCK_DISCARD reads
        // "Lock(VB1, 0, 96, 0x2000)".
        m_Recorder.Record(FormatCall("Lock(%s, %u, %u, 0x%lx)", m_Name.c_str(), offset, size, flags));
        HRESULT hr;
        // The name carries no buffer, so Fail("Lock", ...) applies to every wrapped vertex and
        // index buffer at once. The real buffer is then not locked and *ppData is left as the
        // caller had it.
        if (m_Recorder.Forced("Lock", hr))
            return hr;
        return m_pInner->Lock(offset, size, ppData, flags);
    }
    STDMETHOD(Unlock)() override
    {
        // Tests can set the number of Unlock entries against the Lock entries to find a lock left
        // open. Locks that were made to fail are among the latter and need no Unlock.
        m_Recorder.Record(FormatCall("Unlock(%s)", m_Name.c_str()));
        return m_pInner->Unlock();
    }
    STDMETHOD(GetDesc)(TDesc* pDesc) override { return m_pInner->GetDesc(pDesc); }

    // The recorder and the map below are references into the device that made the buffer. That
    // device must therefore outlive its buffers, because the last Release still writes to both.
    CCallRecorder& m_Recorder;
    std::map<void*, std::string>& m_Live;
    // The one reference held on the real buffer. It is public so that the device's RealBuffer can
    // reach it.
    TInterface* m_pInner;
    const std::string m_Name;
    // Starts at one for the pointer handed to the caller, as COM creation calls do. These
    // references are counted apart from those of the real buffer.
    ULONG m_nReferences = 1;
};

// RealBuffer casts to these two types, so whatever is entered in the map of live buffers has to be
// one of them.
typedef CFakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> CFakeVertexBuffer;
typedef CFakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> CFakeIndexBuffer;

// The device is its own recorder, so a test calls Fail, Count or CallsOf on the same object that
// it hands to the code under test. Apart from QueryInterface, the methods that return an HRESULT
// go through Call or Create, which record, look for a forced result and then forward; the others
// record and forward by themselves. An entry with empty brackets does not mean a call without
// arguments: they are simply not written down.
class CFakeDevice : public IDirect3DDevice9, public CCallRecorder
{
public:
    // Stores a plain pointer without taking a reference, so the real device has to stay alive for
    // as long as the fake is used.
    explicit CFakeDevice(IDirect3DDevice9* pInner) : m_pInner(pInner) {}
    // Wrapped buffers keep references to this object's recorder and map. A copy would share none
    // of them, so copying is ruled out, and with it moving.
    CFakeDevice(const CFakeDevice&) = delete;
    CFakeDevice& operator=(const CFakeDevice&) = delete;

    // The name ("VB1", "IB2" ...) of a buffer this device made, or "" for another pointer.
    std::string BufferName(void* pBuffer) const
    {
        // A null pointer is not in the map and gives "" as well. A buffer loses its name with its
        // last Release, so ask for it while the buffer is alive.
        const auto it = m_LiveBuffers.find(pBuffer);
        return it == m_LiveBuffers.end() ? "" : it->second;
    }
    // The real buffer behind a wrapped one.
    IDirect3DVertexBuffer9* RealBuffer(IDirect3DVertexBuffer9* pBuffer) const
    {
        // The map is consulted before the cast because the cast is valid only for a wrapper. Null
        // and buffers made directly on the real device are not in the map and pass through
        // unchanged.
        return m_LiveBuffers.count(pBuffer) ? static_cast<CFakeVertexBuffer*>(pBuffer)->m_pInner : pBuffer;
    }
    IDirect3DIndexBuffer9* RealBuffer(IDirect3DIndexBuffer9* pBuffer) const
    {
        // Both kinds of buffer share one map, so the overload chosen by the pointer's type decides
        // which wrapper class the cast uses.
        return m_LiveBuffers.count(pBuffer) ? static_cast<CFakeIndexBuffer*>(pBuffer)->m_pInner : pBuffer;
    }
    // Counts wrappers whose last Release has not come yet. Zero after the code under test has shut
    // down shows that it let go of every vertex and index buffer it made here.
    size_t LiveBufferCount() const { return m_LiveBuffers.size(); }

    // IUnknown: the fake belongs to the test, references are only counted.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override
    {
        // Answers with the fake itself and not with the real device, so that a caller who asks for
        // the interface again stays on the recorded path. Other interfaces are refused, and the
        // pointer is then null as COM requires.
        if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9)
        {
            *ppObject = static_cast<IDirect3DDevice9*>(this);
            // COM hands out a pointer from QueryInterface with a reference of its own, which the
            // caller gives back through Release.
            AddRef();
            return S_OK;
        }
        *ppObject = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    // Reaching zero deletes nothing, so the fake may be a local variable or a member of a test.
    // The returned count lets a test see whether the references were given back.
    STDMETHOD_(ULONG, Release)() override { return --m_nReferences; }

    STDMETHOD(TestCooperativeLevel)() override
    {
        // The text names the call and the member pointer says where to forward it.
        // Fail("TestCooperativeLevel", D3DERR_DEVICELOST) thus makes the device look lost while
        // the real one goes on working.
        return Call("TestCooperativeLevel()", &IDirect3DDevice9::TestCooperativeLevel);
    }
    STDMETHOD_(UINT, GetAvailableTextureMem)() override
    {
        // The result is a size and not an HRESULT, so this method cannot go through Call, and a
        // result forced under its name is not looked up. The same holds for the other methods that
        // record and forward directly.
        Record("GetAvailableTextureMem()");
        return m_pInner->GetAvailableTextureMem();
    }
    STDMETHOD(EvictManagedResources)() override
    {
        return Call("EvictManagedResources()", &IDirect3DDevice9::EvictManagedResources);
    }
    STDMETHOD(GetDirect3D)(IDirect3D9** ppD3D9) override
    {
        return Call("GetDirect3D()", &IDirect3DDevice9::GetDirect3D, ppD3D9);
    }
    STDMETHOD(GetDeviceCaps)(D3DCAPS9* pCaps) override
    {
        // The real capabilities are fetched first and then reduced, so a test can play a weaker
        // device without having to fill in the whole structure.
        const HRESULT hr = Call("GetDeviceCaps()", &IDirect3DDevice9::GetDeviceCaps, pCaps);
        // After a failure pCaps may never have been written, so it is left alone. On success only
        // the chosen bits go: with D3DDEVCAPS2_STREAMOFFSET in the mask that bit reads as clear
        // and the others keep their values, and a mask of 0 changes nothing.
        if (SUCCEEDED(hr))
            pCaps->DevCaps2 &= ~m_dwDevCaps2Cleared;
        return hr;
    }
    STDMETHOD(GetDisplayMode)(UINT swapChain, D3DDISPLAYMODE* pMode) override
    {
        return Call("GetDisplayMode()", &IDirect3DDevice9::GetDisplayMode, swapChain, pMode);
    }
    STDMETHOD(GetCreationParameters)(D3DDEVICE_CREATION_PARAMETERS* pParameters) override
    {
        return Call("GetCreationParameters()", &IDirect3DDevice9::GetCreationParameters, pParameters);
    }
    STDMETHOD(SetCursorProperties)(UINT x, UINT y, IDirect3DSurface9* pBitmap) override
    {
        return Call("SetCursorProperties()", &IDirect3DDevice9::SetCursorProperties, x, y, pBitmap);
    }
    STDMETHOD_(void, SetCursorPosition)(int x, int y, DWORD flags) override
    {
        Record("SetCursorPosition()");
        m_pInner->SetCursorPosition(x, y, flags);
    }
    STDMETHOD_(WINBOOL, ShowCursor)(WINBOOL show) override
    {
        Record("ShowCursor()");
        return m_pInner->ShowCursor(show);
    }
    STDMETHOD(CreateAdditionalSwapChain)(D3DPRESENT_PARAMETERS* pParameters, IDirect3DSwapChain9** ppSwapChain) override
    {
        return Call("CreateAdditionalSwapChain()", &IDirect3DDevice9::CreateAdditionalSwapChain, pParameters,
                    ppSwapChain);
    }
    STDMETHOD(GetSwapChain)(UINT swapChain, IDirect3DSwapChain9** ppSwapChain) override
    {
        return Call("GetSwapChain()", &IDirect3DDevice9::GetSwapChain, swapChain, ppSwapChain);
    }
    STDMETHOD_(UINT, GetNumberOfSwapChains)() override
    {
        Record("GetNumberOfSwapChains()");
        return m_pInner->GetNumberOfSwapChains();
    }
    STDMETHOD(Reset)(D3DPRESENT_PARAMETERS* pParameters) override
    {
        // A wrapper holds its real buffer until its last Release. Direct3D 9 refuses a Reset while
        // resources of the default pool exist, so a wrapped buffer of that pool that was not
        // released makes the forwarded call fail, just as on a plain device.
        return Call("Reset()", &IDirect3DDevice9::Reset, pParameters);
    }
    STDMETHOD(Present)(const RECT* pSource, const RECT* pDest, HWND window, const RGNDATA* pDirty) override
    {
        return Call("Present()", &IDirect3DDevice9::Present, pSource, pDest, window, pDirty);
    }
    STDMETHOD(GetBackBuffer)(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** ppSurface) override
    {
        return Call("GetBackBuffer()", &IDirect3DDevice9::GetBackBuffer, swapChain, index, type, ppSurface);
    }
    STDMETHOD(GetRasterStatus)(UINT swapChain, D3DRASTER_STATUS* pStatus) override
    {
        return Call("GetRasterStatus()", &IDirect3DDevice9::GetRasterStatus, swapChain, pStatus);
    }
    STDMETHOD(SetDialogBoxMode)(WINBOOL enable) override
    {
        return Call("SetDialogBoxMode()", &IDirect3DDevice9::SetDialogBoxMode, enable);
    }
    STDMETHOD_(void, SetGammaRamp)(UINT swapChain, DWORD flags, const D3DGAMMARAMP* pRamp) override
    {
        Record(FormatCall("SetGammaRamp(%u, 0x%lx)", swapChain, flags));
        // The ramp is copied before the branch, so a test can inspect it in both modes. pRamp is
        // read here in any case and must not be null.
        m_SetGammaRamps.push_back(*pRamp);
        // With its own ramp the fake leaves the display's colours untouched, and the next
        // GetGammaRamp returns what was set here.
        if (m_bOwnGammaRamp)
            m_GammaRamp = *pRamp;
        else
            m_pInner->SetGammaRamp(swapChain, flags, pRamp);
    }
    STDMETHOD_(void, GetGammaRamp)(UINT swapChain, D3DGAMMARAMP* pRamp) override
    {
        Record(FormatCall("GetGammaRamp(%u)", swapChain));
        // The own ramp is all zeros until SetGammaRamp is called or the test fills m_GammaRamp, so
        // code that reads the ramp first and restores it later needs it filled beforehand.
        if (m_bOwnGammaRamp)
            *pRamp = m_GammaRamp;
        else
            m_pInner->GetGammaRamp(swapChain, pRamp);
    }
    STDMETHOD(CreateTexture)(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DTexture9** ppTexture, HANDLE* pShared) override
    {
        // ppTexture is passed twice: once for Create, which sets it to null when the call is not
        // forwarded, and once among the arguments of the real method. The enumerations are turned
        // into int to match %d, so a managed 64 by 64 A8R8G8B8 texture with one level reads
        // "CreateTexture(64, 64, 1, 0x0, 21, 1)".
        return Create(FormatCall("CreateTexture(%u, %u, %u, 0x%lx, %d, %d)", width, height, levels, usage,
                                 int(format), int(pool)),
                      ppTexture, &IDirect3DDevice9::CreateTexture, width, height, levels, usage, format, pool,
                      ppTexture, pShared);
    }
    STDMETHOD(CreateVolumeTexture)(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DVolumeTexture9** ppTexture, HANDLE* pShared) override
    {
        // Recorded by name alone: a test can count volume textures or make them fail, but cannot
        // read their size or format from the list.
        return Create("CreateVolumeTexture()", ppTexture, &IDirect3DDevice9::CreateVolumeTexture, width, height,
                      depth, levels, usage, format, pool, ppTexture, pShared);
    }
    STDMETHOD(CreateCubeTexture)(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DCubeTexture9** ppTexture, HANDLE* pShared) override
    {
        return Create(FormatCall("CreateCubeTexture(%u, %u, 0x%lx, %d, %d)", edge, levels, usage, int(format),
                                 int(pool)),
                      ppTexture, &IDirect3DDevice9::CreateCubeTexture, edge, levels, usage, format, pool,
                      ppTexture, pShared);
    }
    STDMETHOD(CreateVertexBuffer)(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9** ppBuffer, HANDLE* pShared) override
    {
        // Makes the real buffer first. Until the wrapping below, *ppBuffer holds the real one,
        // which must not reach the caller, or its locks would go unrecorded.
        const HRESULT hr = Create(FormatCall("CreateVertexBuffer(%u, 0x%lx, 0x%lx, %d)", length, usage, fvf,
                                             int(pool)),
                                  ppBuffer, &IDirect3DDevice9::CreateVertexBuffer, length, usage, fvf, pool,
                                  ppBuffer, pShared);
        // Both conditions are needed: a forced failure or an empty success leaves null in
        // *ppBuffer, and there is nothing to wrap. No number is used up then, so the next buffer
        // that is really made follows on without a gap.
        if (SUCCEEDED(hr) && *ppBuffer)
            *ppBuffer = new CFakeVertexBuffer(*this, m_LiveBuffers, *ppBuffer,
                                              FormatCall("VB%u", ++m_nBufferNumber));
        return hr;
    }
    STDMETHOD(CreateIndexBuffer)(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** ppBuffer, HANDLE* pShared) override
    {
        const HRESULT hr = Create(FormatCall("CreateIndexBuffer(%u, 0x%lx, %d, %d)", length, usage, int(format),
                                             int(pool)),
                                  ppBuffer, &IDirect3DDevice9::CreateIndexBuffer, length, usage, format, pool,
                                  ppBuffer, pShared);
        // Index buffers draw their number from the same counter as vertex buffers: a vertex buffer
        // and then an index buffer are called "VB1" and "IB2", not "VB1" and "IB1".
        if (SUCCEEDED(hr) && *ppBuffer)
            *ppBuffer = new CFakeIndexBuffer(*this, m_LiveBuffers, *ppBuffer,
                                             FormatCall("IB%u", ++m_nBufferNumber));
        return hr;
    }
    STDMETHOD(CreateRenderTarget)(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                  DWORD quality, WINBOOL lockable, IDirect3DSurface9** ppSurface,
                                  HANDLE* pShared) override
    {
        return Create("CreateRenderTarget()", ppSurface, &IDirect3DDevice9::CreateRenderTarget, width, height,
                      format, multiSample, quality, lockable, ppSurface, pShared);
    }
    STDMETHOD(CreateDepthStencilSurface)(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                         DWORD quality, WINBOOL discard, IDirect3DSurface9** ppSurface,
                                         HANDLE* pShared) override
    {
        // Size, format, multisampling, quality and the discard flag are all in the text, so a test
        // can compare the depth surfaces made before and after a change of settings.
        return Create(FormatCall("CreateDepthStencilSurface(%u, %u, %d, %d, %lu, %d)", width, height, int(format),
                                 int(multiSample), quality, int(discard)),
                      ppSurface, &IDirect3DDevice9::CreateDepthStencilSurface, width, height, format, multiSample,
                      quality, discard, ppSurface, pShared);
    }
    STDMETHOD(UpdateSurface)(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                             const POINT* pDestPoint) override
    {
        return Call("UpdateSurface()", &IDirect3DDevice9::UpdateSurface, pSource, pSourceRect, pDest, pDestPoint);
    }
    STDMETHOD(UpdateTexture)(IDirect3DBaseTexture9* pSource, IDirect3DBaseTexture9* pDest) override
    {
        return Call("UpdateTexture()", &IDirect3DDevice9::UpdateTexture, pSource, pDest);
    }
    STDMETHOD(GetRenderTargetData)(IDirect3DSurface9* pTarget, IDirect3DSurface9* pDest) override
    {
        return Call("GetRenderTargetData()", &IDirect3DDevice9::GetRenderTargetData, pTarget, pDest);
    }
    STDMETHOD(GetFrontBufferData)(UINT swapChain, IDirect3DSurface9* pDest) override
    {
        return Call("GetFrontBufferData()", &IDirect3DDevice9::GetFrontBufferData, swapChain, pDest);
    }
    STDMETHOD(StretchRect)(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                           const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter) override
    {
        return Call("StretchRect()", &IDirect3DDevice9::StretchRect, pSource, pSourceRect, pDest, pDestRect, filter);
    }
    STDMETHOD(ColorFill)(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override
    {
        return Call("ColorFill()", &IDirect3DDevice9::ColorFill, pSurface, pRect, color);
    }
    STDMETHOD(CreateOffscreenPlainSurface)(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DSurface9** ppSurface, HANDLE* pShared) override
    {
        return Create("CreateOffscreenPlainSurface()", ppSurface, &IDirect3DDevice9::CreateOffscreenPlainSurface,
                      width, height, format, pool, ppSurface, pShared);
    }
    STDMETHOD(SetRenderTarget)(DWORD index, IDirect3DSurface9* pTarget) override
    {
        return Call("SetRenderTarget()", &IDirect3DDevice9::SetRenderTarget, index, pTarget);
    }
    STDMETHOD(GetRenderTarget)(DWORD index, IDirect3DSurface9** ppTarget) override
    {
        return Call("GetRenderTarget()", &IDirect3DDevice9::GetRenderTarget, index, ppTarget);
    }
    STDMETHOD(SetDepthStencilSurface)(IDirect3DSurface9* pSurface) override
    {
        return Call("SetDepthStencilSurface()", &IDirect3DDevice9::SetDepthStencilSurface, pSurface);
    }
    STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface9** ppSurface) override
    {
        return Call("GetDepthStencilSurface()", &IDirect3DDevice9::GetDepthStencilSurface, ppSurface);
    }
    STDMETHOD(BeginScene)() override { return Call("BeginScene()", &IDirect3DDevice9::BeginScene); }
    STDMETHOD(EndScene)() override { return Call("EndScene()", &IDirect3DDevice9::EndScene); }
    STDMETHOD(Clear)(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        return Call("Clear()", &IDirect3DDevice9::Clear, count, pRects, flags, color, z, stencil);
    }
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix) override
    {
        // Only the kind of transform is written down, not the matrix: D3DTS_VIEW gives
        // "SetTransform(2)" and D3DTS_PROJECTION "SetTransform(3)". A test that needs the values
        // can ask the device with GetTransform.
        return Call(FormatCall("SetTransform(%d)", int(type)), &IDirect3DDevice9::SetTransform, type, pMatrix);
    }
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE type, D3DMATRIX* pMatrix) override
    {
        return Call("GetTransform()", &IDirect3DDevice9::GetTransform, type, pMatrix);
    }
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix) override
    {
        return Call("MultiplyTransform()", &IDirect3DDevice9::MultiplyTransform, type, pMatrix);
    }
    STDMETHOD(SetViewport)(const D3DVIEWPORT9* pViewport) override
    {
        return Call("SetViewport()", &IDirect3DDevice9::SetViewport, pViewport);
    }
    STDMETHOD(GetViewport)(D3DVIEWPORT9* pViewport) override
    {
        return Call("GetViewport()", &IDirect3DDevice9::GetViewport, pViewport);
    }
    STDMETHOD(SetMaterial)(const D3DMATERIAL9* pMaterial) override
    {
        return Call("SetMaterial()", &IDirect3DDevice9::SetMaterial, pMaterial);
    }
    STDMETHOD(GetMaterial)(D3DMATERIAL9* pMaterial) override
    {
        return Call("GetMaterial()", &IDirect3DDevice9::GetMaterial, pMaterial);
    }
    STDMETHOD(SetLight)(DWORD index, const D3DLIGHT9* pLight) override
    {
        // The light's type is read to build the text, before any forced result is looked up.
        // pLight therefore has to be valid even when the call is made to fail.
        return Call(FormatCall("SetLight(%lu, %d)", index, int(pLight->Type)), &IDirect3DDevice9::SetLight, index,
                    pLight);
    }
    STDMETHOD(GetLight)(DWORD index, D3DLIGHT9* pLight) override
    {
        return Call("GetLight()", &IDirect3DDevice9::GetLight, index, pLight);
    }
    STDMETHOD(LightEnable)(DWORD index, WINBOOL enable) override
    {
        return Call(FormatCall("LightEnable(%lu, %d)", index, int(enable)), &IDirect3DDevice9::LightEnable, index,
                    enable);
    }
    STDMETHOD(GetLightEnable)(DWORD index, WINBOOL* pEnable) override
    {
        return Call("GetLightEnable()", &IDirect3DDevice9::GetLightEnable, index, pEnable);
    }
    STDMETHOD(SetClipPlane)(DWORD index, const float* pPlane) override
    {
        // Reads all four coefficients before anything else, so pPlane must point to four floats.
        // %g drops trailing zeros: the plane (0, 1, 0, -2.5) at index 0 becomes "SetClipPlane(0,
        // 0, 1, 0, -2.5)".
        return Call(FormatCall("SetClipPlane(%lu, %g, %g, %g, %g)", index, pPlane[0], pPlane[1], pPlane[2],
                               pPlane[3]),
                    &IDirect3DDevice9::SetClipPlane, index, pPlane);
    }
    STDMETHOD(GetClipPlane)(DWORD index, float* pPlane) override
    {
        return Call("GetClipPlane()", &IDirect3DDevice9::GetClipPlane, index, pPlane);
    }
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE state, DWORD value) override
    {
        // State as a decimal number, value in hexadecimal: switching on D3DRS_ZENABLE gives
        // "SetRenderState(7, 0x1)". States that carry a float show its bits, so 1.0f appears as
        // 0x3f800000.
        return Call(FormatCall("SetRenderState(%d, 0x%lx)", int(state), value), &IDirect3DDevice9::SetRenderState,
                    state, value);
    }
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE state, DWORD* pValue) override
    {
        return Call("GetRenderState()", &IDirect3DDevice9::GetRenderState, state, pValue);
    }
    STDMETHOD(CreateStateBlock)(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** ppBlock) override
    {
        // The block that comes back is the real device's own. Capturing or applying it acts on
        // that device directly, so the states it restores do not appear in the call list.
        return Create("CreateStateBlock()", ppBlock, &IDirect3DDevice9::CreateStateBlock, type, ppBlock);
    }
    STDMETHOD(BeginStateBlock)() override { return Call("BeginStateBlock()", &IDirect3DDevice9::BeginStateBlock); }
    STDMETHOD(EndStateBlock)(IDirect3DStateBlock9** ppBlock) override
    {
        return Call("EndStateBlock()", &IDirect3DDevice9::EndStateBlock, ppBlock);
    }
    STDMETHOD(SetClipStatus)(const D3DCLIPSTATUS9* pStatus) override
    {
        return Call("SetClipStatus()", &IDirect3DDevice9::SetClipStatus, pStatus);
    }
    STDMETHOD(GetClipStatus)(D3DCLIPSTATUS9* pStatus) override
    {
        return Call("GetClipStatus()", &IDirect3DDevice9::GetClipStatus, pStatus);
    }
    STDMETHOD(GetTexture)(DWORD stage, IDirect3DBaseTexture9** ppTexture) override
    {
        return Call("GetTexture()", &IDirect3DDevice9::GetTexture, stage, ppTexture);
    }
    STDMETHOD(SetTexture)(DWORD stage, IDirect3DBaseTexture9* pTexture) override
    {
        // Textures are not wrapped, so the address in the text is that of the real object. A test
        // can build the expected entry with FormatCall and the same pointer; %p requires the cast
        // to void*.
        return Call(FormatCall("SetTexture(%lu, %p)", stage, static_cast<void*>(pTexture)), &IDirect3DDevice9::SetTexture,
                    stage, pTexture);
    }
    STDMETHOD(GetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue) override
    {
        return Call("GetTextureStageState()", &IDirect3DDevice9::GetTextureStageState, stage, type, pValue);
    }
    STDMETHOD(SetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        // Stage, state and value in that order: D3DTSS_COLOROP set to D3DTOP_MODULATE on stage 0
        // gives "SetTextureStageState(0, 1, 0x4)".
        return Call(FormatCall("SetTextureStageState(%lu, %d, 0x%lx)", stage, int(type), value),
                    &IDirect3DDevice9::SetTextureStageState, stage, type, value);
    }
    STDMETHOD(GetSamplerState)(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* pValue) override
    {
        return Call("GetSamplerState()", &IDirect3DDevice9::GetSamplerState, sampler, type, pValue);
    }
    STDMETHOD(SetSamplerState)(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        // Written in the same form as the texture stage states: a linear magnification filter on
        // sampler 0 gives "SetSamplerState(0, 5, 0x2)".
        return Call(FormatCall("SetSamplerState(%lu, %d, 0x%lx)", sampler, int(type), value),
                    &IDirect3DDevice9::SetSamplerState, sampler, type, value);
    }
    STDMETHOD(ValidateDevice)(DWORD* pPasses) override
    {
        return Call("ValidateDevice()", &IDirect3DDevice9::ValidateDevice, pPasses);
    }
    STDMETHOD(SetPaletteEntries)(UINT palette, const PALETTEENTRY* pEntries) override
    {
        return Call("SetPaletteEntries()", &IDirect3DDevice9::SetPaletteEntries, palette, pEntries);
    }
    STDMETHOD(GetPaletteEntries)(UINT palette, PALETTEENTRY* pEntries) override
    {
        return Call("GetPaletteEntries()", &IDirect3DDevice9::GetPaletteEntries, palette, pEntries);
    }
    STDMETHOD(SetCurrentTexturePalette)(UINT palette) override
    {
        return Call("SetCurrentTexturePalette()", &IDirect3DDevice9::SetCurrentTexturePalette, palette);
    }
    STDMETHOD(GetCurrentTexturePalette)(UINT* pPalette) override
    {
        return Call("GetCurrentTexturePalette()", &IDirect3DDevice9::GetCurrentTexturePalette, pPalette);
    }
    STDMETHOD(SetScissorRect)(const RECT* pRect) override
    {
        return Call("SetScissorRect()", &IDirect3DDevice9::SetScissorRect, pRect);
    }
    STDMETHOD(GetScissorRect)(RECT* pRect) override
    {
        return Call("GetScissorRect()", &IDirect3DDevice9::GetScissorRect, pRect);
    }
    STDMETHOD(SetSoftwareVertexProcessing)(WINBOOL software) override
    {
        return Call("SetSoftwareVertexProcessing()", &IDirect3DDevice9::SetSoftwareVertexProcessing, software);
    }
    STDMETHOD_(WINBOOL, GetSoftwareVertexProcessing)() override
    {
        Record("GetSoftwareVertexProcessing()");
        return m_pInner->GetSoftwareVertexProcessing();
    }
    STDMETHOD(SetNPatchMode)(float segments) override
    {
        return Call("SetNPatchMode()", &IDirect3DDevice9::SetNPatchMode, segments);
    }
    STDMETHOD_(float, GetNPatchMode)() override
    {
        Record("GetNPatchMode()");
        return m_pInner->GetNPatchMode();
    }
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE type, UINT start, UINT count) override
    {
        return Call("DrawPrimitive()", &IDirect3DDevice9::DrawPrimitive, type, start, count);
    }
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                    UINT startIndex, UINT count) override
    {
        // The text keeps the order of the parameters. A quad drawn as two triangles of a list from
        // the start of its buffers gives "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)": four vertices,
        // first index 0, two primitives.
        return Call(FormatCall("DrawIndexedPrimitive(%d, %d, %u, %u, %u, %u)", int(type), baseVertex, minIndex,
                               vertices, startIndex, count),
                    &IDirect3DDevice9::DrawIndexedPrimitive, type, baseVertex, minIndex, vertices, startIndex, count);
    }
    STDMETHOD(DrawPrimitiveUP)(D3DPRIMITIVETYPE type, UINT count, const void* pData, UINT stride) override
    {
        const BYTE* bytes = static_cast<const BYTE*>(pData);
        // The vertices are copied during the call because the caller may reuse its memory as soon
        // as the draw returns. Two triangles of a list with a stride of 24 give 6 * 24 = 144
        // bytes, and pData must hold that many. The copy is made before Call, so a draw that is
        // forced to fail is kept too.
        m_UserDraws.push_back({type, count, stride, std::vector<BYTE>(bytes, bytes + VertexCount(type, count) * stride)});
        return Call(FormatCall("DrawPrimitiveUP(%d, %u, %u)", int(type), count, stride),
                    &IDirect3DDevice9::DrawPrimitiveUP, type, count, pData, stride);
    }
    STDMETHOD(DrawIndexedPrimitiveUP)(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                      const void* pIndices, D3DFORMAT format, const void* pData,
                                      UINT stride) override
    {
        // Unlike DrawPrimitiveUP, this leaves no copy of the vertices in m_UserDraws; the list
        // shows only that the call was made.
        return Call("DrawIndexedPrimitiveUP()", &IDirect3DDevice9::DrawIndexedPrimitiveUP, type, minIndex,
                    vertices, count, pIndices, format, pData, stride);
    }
    STDMETHOD(ProcessVertices)(UINT sourceStart, UINT destIndex, UINT count, IDirect3DVertexBuffer9* pDest,
                               IDirect3DVertexDeclaration9* pDeclaration, DWORD flags) override
    {
        // The destination may be a wrapper, and the real device can work only with buffers of its
        // own, so it is unwrapped here as in SetStreamSource and SetIndices.
        return Call("ProcessVertices()", &IDirect3DDevice9::ProcessVertices, sourceStart, destIndex, count,
                    RealBuffer(pDest), pDeclaration, flags);
    }
    STDMETHOD(CreateVertexDeclaration)(const D3DVERTEXELEMENT9* pElements,
                                       IDirect3DVertexDeclaration9** ppDeclaration) override
    {
        return Create("CreateVertexDeclaration()", ppDeclaration, &IDirect3DDevice9::CreateVertexDeclaration,
                      pElements, ppDeclaration);
    }
    STDMETHOD(SetVertexDeclaration)(IDirect3DVertexDeclaration9* pDeclaration) override
    {
        // CreateVertexDeclaration hands out the real object, so this address is the one the caller
        // received and tells two declarations apart in the list.
        return Call(FormatCall("SetVertexDeclaration(%p)", static_cast<void*>(pDeclaration)),
                    &IDirect3DDevice9::SetVertexDeclaration, pDeclaration);
    }
    STDMETHOD(GetVertexDeclaration)(IDirect3DVertexDeclaration9** ppDeclaration) override
    {
        return Call("GetVertexDeclaration()", &IDirect3DDevice9::GetVertexDeclaration, ppDeclaration);
    }
    STDMETHOD(SetFVF)(DWORD fvf) override
    {
        // The format is written as its bits: position, normal and one texture set (0x002, 0x010
        // and 0x100) give "SetFVF(0x112)".
        return Call(FormatCall("SetFVF(0x%lx)", fvf), &IDirect3DDevice9::SetFVF, fvf);
    }
    STDMETHOD(GetFVF)(DWORD* pFvf) override { return Call("GetFVF()", &IDirect3DDevice9::GetFVF, pFvf); }
    STDMETHOD(CreateVertexShader)(const DWORD* pCode, IDirect3DVertexShader9** ppShader) override
    {
        // Going through Create means that a test can refuse the shader, or report success with a
        // null shader, to see how the caller gets by without one.
        return Create("CreateVertexShader()", ppShader, &IDirect3DDevice9::CreateVertexShader, pCode, ppShader);
    }
    STDMETHOD(SetVertexShader)(IDirect3DVertexShader9* pShader) override
    {
        return Call(FormatCall("SetVertexShader(%p)", static_cast<void*>(pShader)), &IDirect3DDevice9::SetVertexShader,
                    pShader);
    }
    STDMETHOD(GetVertexShader)(IDirect3DVertexShader9** ppShader) override
    {
        return Call("GetVertexShader()", &IDirect3DDevice9::GetVertexShader, ppShader);
    }
    STDMETHOD(SetVertexShaderConstantF)(UINT start, const float* pData, UINT count) override
    {
        // start is a register and count a number of registers of four floats each, so one 4x4
        // matrix from register 0 gives "SetVertexShaderConstantF(0, 4)". The values themselves are
        // not recorded.
        return Call(FormatCall("SetVertexShaderConstantF(%u, %u)", start, count), &IDirect3DDevice9::SetVertexShaderConstantF,
                    start, pData, count);
    }
    STDMETHOD(GetVertexShaderConstantF)(UINT start, float* pData, UINT count) override
    {
        return Call("GetVertexShaderConstantF()", &IDirect3DDevice9::GetVertexShaderConstantF, start, pData, count);
    }
    STDMETHOD(SetVertexShaderConstantI)(UINT start, const int* pData, UINT count) override
    {
        return Call("SetVertexShaderConstantI()", &IDirect3DDevice9::SetVertexShaderConstantI, start, pData, count);
    }
    STDMETHOD(GetVertexShaderConstantI)(UINT start, int* pData, UINT count) override
    {
        return Call("GetVertexShaderConstantI()", &IDirect3DDevice9::GetVertexShaderConstantI, start, pData, count);
    }
    STDMETHOD(SetVertexShaderConstantB)(UINT start, const WINBOOL* pData, UINT count) override
    {
        return Call("SetVertexShaderConstantB()", &IDirect3DDevice9::SetVertexShaderConstantB, start, pData, count);
    }
    STDMETHOD(GetVertexShaderConstantB)(UINT start, WINBOOL* pData, UINT count) override
    {
        return Call("GetVertexShaderConstantB()", &IDirect3DDevice9::GetVertexShaderConstantB, start, pData, count);
    }
    STDMETHOD(SetStreamSource)(UINT stream, IDirect3DVertexBuffer9* pBuffer, UINT offset, UINT stride) override
    {
        // The text uses the wrapper's name and the real device gets the buffer behind it. Binding
        // the first buffer with a stride of 32 gives "SetStreamSource(0, VB1, 0, 32)"; for null
        // the place of the name stays empty.
        return Call(FormatCall("SetStreamSource(%u, %s, %u, %u)", stream, BufferName(pBuffer).c_str(), offset,
                               stride),
                    &IDirect3DDevice9::SetStreamSource, stream, RealBuffer(pBuffer), offset, stride);
    }
    STDMETHOD(GetStreamSource)(UINT stream, IDirect3DVertexBuffer9** ppBuffer, UINT* pOffset, UINT* pStride) override
    {
        return Call("GetStreamSource()", &IDirect3DDevice9::GetStreamSource, stream, ppBuffer, pOffset, pStride);
    }
    STDMETHOD(SetStreamSourceFreq)(UINT stream, UINT divider) override
    {
        return Call("SetStreamSourceFreq()", &IDirect3DDevice9::SetStreamSourceFreq, stream, divider);
    }
    STDMETHOD(GetStreamSourceFreq)(UINT stream, UINT* pDivider) override
    {
        return Call("GetStreamSourceFreq()", &IDirect3DDevice9::GetStreamSourceFreq, stream, pDivider);
    }
    STDMETHOD(SetIndices)(IDirect3DIndexBuffer9* pBuffer) override
    {
        // Null gives "SetIndices()" and is forwarded as null, which unbinds the index buffer. A
        // buffer made directly on the real device is recorded the same way, since it has no name
        // here.
        return Call(FormatCall("SetIndices(%s)", BufferName(pBuffer).c_str()), &IDirect3DDevice9::SetIndices,
                    RealBuffer(pBuffer));
    }
    STDMETHOD(GetIndices)(IDirect3DIndexBuffer9** ppBuffer) override
    {
        return Call("GetIndices()", &IDirect3DDevice9::GetIndices, ppBuffer);
    }
    STDMETHOD(CreatePixelShader)(const DWORD* pCode, IDirect3DPixelShader9** ppShader) override
    {
        return Create("CreatePixelShader()", ppShader, &IDirect3DDevice9::CreatePixelShader, pCode, ppShader);
    }
    STDMETHOD(SetPixelShader)(IDirect3DPixelShader9* pShader) override
    {
        return Call(FormatCall("SetPixelShader(%p)", static_cast<void*>(pShader)), &IDirect3DDevice9::SetPixelShader,
                    pShader);
    }
    STDMETHOD(GetPixelShader)(IDirect3DPixelShader9** ppShader) override
    {
        return Call("GetPixelShader()", &IDirect3DDevice9::GetPixelShader, ppShader);
    }
    STDMETHOD(SetPixelShaderConstantF)(UINT start, const float* pData, UINT count) override
    {
        // As for vertex shaders, the text holds the first register and the number of registers;
        // the integer and boolean constants are recorded by name only.
        return Call(FormatCall("SetPixelShaderConstantF(%u, %u)", start, count), &IDirect3DDevice9::SetPixelShaderConstantF,
                    start, pData, count);
    }
    STDMETHOD(GetPixelShaderConstantF)(UINT start, float* pData, UINT count) override
    {
        return Call("GetPixelShaderConstantF()", &IDirect3DDevice9::GetPixelShaderConstantF, start, pData, count);
    }
    STDMETHOD(SetPixelShaderConstantI)(UINT start, const int* pData, UINT count) override
    {
        return Call("SetPixelShaderConstantI()", &IDirect3DDevice9::SetPixelShaderConstantI, start, pData, count);
    }
    STDMETHOD(GetPixelShaderConstantI)(UINT start, int* pData, UINT count) override
    {
        return Call("GetPixelShaderConstantI()", &IDirect3DDevice9::GetPixelShaderConstantI, start, pData, count);
    }
    STDMETHOD(SetPixelShaderConstantB)(UINT start, const WINBOOL* pData, UINT count) override
    {
        return Call("SetPixelShaderConstantB()", &IDirect3DDevice9::SetPixelShaderConstantB, start, pData, count);
    }
    STDMETHOD(GetPixelShaderConstantB)(UINT start, WINBOOL* pData, UINT count) override
    {
        return Call("GetPixelShaderConstantB()", &IDirect3DDevice9::GetPixelShaderConstantB, start, pData, count);
    }
    STDMETHOD(DrawRectPatch)(UINT handle, const float* pSegments, const D3DRECTPATCH_INFO* pInfo) override
    {
        return Call("DrawRectPatch()", &IDirect3DDevice9::DrawRectPatch, handle, pSegments, pInfo);
    }
    STDMETHOD(DrawTriPatch)(UINT handle, const float* pSegments, const D3DTRIPATCH_INFO* pInfo) override
    {
        return Call("DrawTriPatch()", &IDirect3DDevice9::DrawTriPatch, handle, pSegments, pInfo);
    }
    STDMETHOD(DeletePatch)(UINT handle) override
    {
        return Call("DeletePatch()", &IDirect3DDevice9::DeletePatch, handle);
    }
    STDMETHOD(CreateQuery)(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery) override
    {
        // Fail("CreateQuery", D3DERR_NOTAVAILABLE) plays a device without queries. Direct3D 9 also
        // lets a caller pass a null ppQuery just to ask whether a type is supported, and Create
        // allows for that.
        return Create("CreateQuery()", ppQuery, &IDirect3DDevice9::CreateQuery, type, ppQuery);
    }

    // A DrawPrimitiveUP as it came: primitive type and count, stride and the vertex bytes.
    struct CUserDraw
    {
        D3DPRIMITIVETYPE m_Type;
        UINT m_nCount;
        UINT m_nStride;
        // Holds VertexCount(m_Type, m_nCount) * m_nStride bytes, so vertex i starts at i *
        // m_nStride.
        std::vector<BYTE> m_Vertices;
    };

    // Turns a primitive count into the number of vertices Direct3D reads for it, which gives
    // DrawPrimitiveUP the size of its copy.
    static UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives)
    {
        switch (type)
        {
        case D3DPT_POINTLIST: return primitives;
        case D3DPT_LINELIST: return 2 * primitives;
        case D3DPT_LINESTRIP: return primitives + 1;
        case D3DPT_TRIANGLELIST: return 3 * primitives;
        // Triangle strips and fans: the first triangle takes three vertices and each further one
        // adds a single vertex, so two triangles need four.
        default: return primitives + 2;
        }
    }

    // Not owned: the fake neither takes nor releases a reference. A test can call the real device
    // through it without leaving an entry in the list.
    IDirect3DDevice9* m_pInner;
    // Grows with each DrawPrimitiveUP. ClearCalls does not touch it, so a test that wants only the
    // later draws has to clear it as well.
    std::vector<CUserDraw> m_UserDraws;
    // With m_bOwnGammaRamp the fake keeps the gamma ramp itself (m_GammaRamp, read and written
    // in place of the display's); every ramp set is kept in order either way.
    bool m_bOwnGammaRamp = false;
    // Plays the part of the display's ramp while m_bOwnGammaRamp is set and is not used otherwise.
    D3DGAMMARAMP m_GammaRamp = {};
    // In the order of the calls, the latest at the back. ClearCalls leaves these entries in place.
    std::vector<D3DGAMMARAMP> m_SetGammaRamps;
    // DevCaps2 bits that GetDeviceCaps reports cleared (D3DDEVCAPS2_STREAMOFFSET ...).
    DWORD m_dwDevCaps2Cleared = 0;
    // Creation calls that report success without making anything.
    std::set<std::string> m_EmptySuccesses;

private:
    // Gives the key for forced results and empty successes: "SetFVF(0x112)" becomes "SetFVF". Text
    // without a bracket is returned whole.
    static std::string NameOf(const std::string& call) { return call.substr(0, call.find('(')); }

    // Works for any method of the device, whose signature is deduced from the member pointer.
    // After Fail("SetFVF", E_FAIL), a call recorded as "SetFVF(0x112)" is looked up as "SetFVF"
    // and returns E_FAIL, and the real device keeps its former format.
    template <class TMethod, class... TArgs>
    HRESULT Call(const std::string& call, TMethod method, TArgs... args)
    {
        Record(call);
        HRESULT hr;
        if (Forced(NameOf(call), hr))
            return hr;
        // Arguments go on as they came, so buffers have to be unwrapped by the method before it
        // gets here.
        return (m_pInner->*method)(args...);
    }

    // Call for methods that hand out a new object. The extra ppObject lets it set the caller's
    // pointer to null whenever the real device is not asked, so no stale pointer is taken for a
    // new object.
    template <class TObject, class TMethod, class... TArgs>
    HRESULT Create(const std::string& call, TObject** ppObject, TMethod method, TArgs... args)
    {
        Record(call);
        HRESULT hr;
        if (Forced(NameOf(call), hr))
        {
            // The caller may pass no place for the object, so the pointer is tested before it is
            // written.
            if (ppObject)
                *ppObject = nullptr;
            return hr;
        }
        // Comes after the forced failures, so a name entered in both places fails. Heal removes
        // only the failure; the name has to be erased from m_EmptySuccesses separately.
        if (m_EmptySuccesses.count(NameOf(call)))
        {
            if (ppObject)
                *ppObject = nullptr;
            // Success together with a null object catches callers that check the HRESULT but not
            // the pointer.
            return D3D_OK;
        }
        return (m_pInner->*method)(args...);
    }

    // Wrapper address to name. The wrapper's constructor adds the entry and its last Release
    // removes it, so the map always lists exactly the buffers still alive.
    std::map<void*, std::string> m_LiveBuffers;
    // Raised before each use, so the first buffer is number 1. It never goes back, so a name is
    // not given to a second buffer after the first is released.
    unsigned m_nBufferNumber = 0;
    // Starts at one, as for a device that has just been created, so matched AddRef and Release
    // calls bring it back to one.
    ULONG m_nReferences = 1;
};
