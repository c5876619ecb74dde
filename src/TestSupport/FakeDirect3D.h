// Test aid: an IDirect3D9 that answers from a table of made-up adapters, their
// display modes, HAL capabilities, adapter groups, monitors and supported formats.
#pragma once

#include <d3d9.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A test fills m_Adapters with these records, and FakeDirect3D answers each query from the record
// whose index is the adapter ordinal. Answers are computed at call time, so a changed record shows
// in the next query. An ordinal past the end of the table gets a failure code, a zero count or a
// null monitor, depending on the method. The one thing a query changes is m_DepthChecks, which
// CheckDeviceFormat appends to. Device creation, multisample checks and format conversion checks
// return E_NOTIMPL.
struct FakeAdapter
{
    // Every record starts with this same name, so a test that tells adapters apart by name has to
    // set it.
    std::string deviceName = "\\\\.\\DISPLAY1";
    std::string description = "Fake Adapter";
    // The PCI vendor id of the adapter identifier.
    DWORD dwVendorId = 0;
    // Kept apart from modes: this mode is not enumerated unless it is also added there.
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // May mix formats in any order; within one format, the order here is the enumeration order.
    std::vector<D3DDISPLAYMODE> modes;
    // Only GetDeviceCaps looks at this; with false, CheckDeviceType and CheckDeviceFormat still
    // answer from the format lists.
    bool bHal = true;
    DWORD dwPixelShaderVersion = D3DPS_VERSION(2, 0);
    DWORD dwVertexShaderVersion = D3DVS_VERSION(2, 0);
    DWORD dwDevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // D3DCAPS9::Caps2, such as D3DCAPS2_FULLSCREENGAMMA.
    DWORD dwCaps2 = 0;
    // Adapter groups (several heads of one card): the master adapter reports the number of
    // heads, every other head 0; the master's ordinal and the head's place in the group.
    UINT nAdaptersInGroup = 1;
    // An index into m_Adapters. A second, separate card at index 1 needs 1 here, while the second
    // head of card 0 keeps 0 and sets nAdaptersInGroup to 0 and nOrdinalInGroup to 1.
    UINT nMasterAdapter = 0;
    UINT nOrdinalInGroup = 0;
    // What GetAdapterMonitor answers.
    HMONITOR hMonitor = nullptr;
    // Display formats a fullscreen HAL device accepts (CheckDeviceType).
    std::vector<D3DFORMAT> deviceFormats = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
    // Depth/stencil surfaces (CheckDeviceFormat) and those that fail CheckDepthStencilMatch.
    std::vector<D3DFORMAT> depthFormats = {D3DFMT_D24X8, D3DFMT_D16};
    // Empty means every depth format matches; depthFormats is not consulted for the match.
    std::vector<D3DFORMAT> depthMismatches;
    // Texture formats by usage (CheckDeviceFormat with D3DRTYPE_TEXTURE).
    std::vector<D3DFORMAT> textureFormats;
    // Independent of textureFormats: a format usable both ways must be in both lists.
    std::vector<D3DFORMAT> renderTargetFormats;
};

class FakeDirect3D : public IDirect3D9
{
public:
    template <class T>
    static bool Has(const std::vector<T>& list, T value)
    {
        return std::find(list.begin(), list.end(), value) != list.end();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is constant and Release never deletes, so the test owns the object and must keep
    // it alive while code under test holds the pointer.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    UINT STDMETHODCALLTYPE GetAdapterCount() override
    {
        return static_cast<UINT>(m_Adapters.size());
    }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        std::memset(identifier, 0, sizeof(*identifier));
        // The destination arrays have a fixed size, so with the terminator a device name may take
        // at most 31 characters and a description 511.
        std::strcpy(identifier->DeviceName, m_Adapters[adapter].deviceName.c_str());
        std::strcpy(identifier->Description, m_Adapters[adapter].description.c_str());
        identifier->VendorId = m_Adapters[adapter].dwVendorId;
        return S_OK;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        if (adapter >= m_Adapters.size())
            return 0;
        const auto& modes = m_Adapters[adapter].modes;
        // Uses the same format filter as EnumAdapterModes, so indices from 0 to count - 1 are
        // exactly those that succeed there.
        return static_cast<UINT>(std::count_if(modes.begin(), modes.end(),
                                               [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index,
                                               D3DDISPLAYMODE* mode) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        // The index counts matching modes only, because the format test short-circuits the
        // decrement. With modes X8R8G8B8, R5G6B5, X8R8G8B8 and index 1 for X8R8G8B8, the first
        // entry lowers index to 0, the second is passed over and the third is returned.
        for (const D3DDISPLAYMODE& m : m_Adapters[adapter].modes)
            if (m.Format == format && index-- == 0)
            {
                *mode = m;
                return S_OK;
            }
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *mode = m_Adapters[adapter].desktop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                              D3DFORMAT backBuffer, WINBOOL windowed) override
    {
        // The range check must stay first, since it guards the table access at the end. Windowed
        // requests fail, as does a back buffer that differs from the display format, such as
        // A8R8G8B8 on X8R8G8B8.
        const bool ok = adapter < m_Adapters.size() && type == D3DDEVTYPE_HAL && !windowed &&
                        display == backBuffer && Has(m_Adapters[adapter].deviceFormats, display);
        return ok ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT,
                                                DWORD usage, D3DRESOURCETYPE resourceType,
                                                D3DFORMAT format) override
    {
        if (adapter >= m_Adapters.size() || type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        const FakeAdapter& a = m_Adapters[adapter];
        // Usage is compared whole, so a combination of flags matches no branch and ends as not
        // available.
        if (usage == D3DUSAGE_DEPTHSTENCIL && resourceType == D3DRTYPE_SURFACE)
        {
            // Recorded before the lookup, so rejected formats are logged too; calls turned away by
            // the adapter or device type check are not.
            m_DepthChecks.push_back(format);
            return Has(a.depthFormats, format) ? S_OK : D3DERR_NOTAVAILABLE;
        }
        if (resourceType == D3DRTYPE_TEXTURE && usage == 0)
            return Has(a.textureFormats, format) ? S_OK : D3DERR_NOTAVAILABLE;
        if (resourceType == D3DRTYPE_TEXTURE && usage == D3DUSAGE_RENDERTARGET)
            return Has(a.renderTargetFormats, format) ? S_OK : D3DERR_NOTAVAILABLE;
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, WINBOOL,
                                                         D3DMULTISAMPLE_TYPE, DWORD*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT,
                                                     D3DFORMAT, D3DFORMAT depth) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_NOTAVAILABLE;
        // The list is of failures, so the result is the reverse of the other lookups: being found
        // means rejection.
        return Has(m_Adapters[adapter].depthMismatches, depth) ? D3DERR_NOTAVAILABLE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT,
                                                          D3DFORMAT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (adapter >= m_Adapters.size() || type != D3DDEVTYPE_HAL || !m_Adapters[adapter].bHal)
            return D3DERR_NOTAVAILABLE;
        // Capabilities not set below read as 0, including limits such as the maximum texture size.
        std::memset(caps, 0, sizeof(*caps));
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->AdapterOrdinal = adapter;
        caps->PixelShaderVersion = m_Adapters[adapter].dwPixelShaderVersion;
        caps->VertexShaderVersion = m_Adapters[adapter].dwVertexShaderVersion;
        caps->DevCaps = m_Adapters[adapter].dwDevCaps;
        caps->Caps2 = m_Adapters[adapter].dwCaps2;
        caps->NumberOfAdaptersInGroup = m_Adapters[adapter].nAdaptersInGroup;
        caps->MasterAdapterOrdinal = m_Adapters[adapter].nMasterAdapter;
        caps->AdapterOrdinalInGroup = m_Adapters[adapter].nOrdinalInGroup;
        return S_OK;
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override
    {
        return adapter < m_Adapters.size() ? m_Adapters[adapter].hMonitor : nullptr;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                           IDirect3DDevice9**) override
    {
        return E_NOTIMPL;
    }

    std::vector<FakeAdapter> m_Adapters;
    // Depth formats asked about, in call order with repeats, across all adapters. Nothing here
    // clears it, so a test that reuses the object must do so between checks.
    std::vector<D3DFORMAT> m_DepthChecks;
};
