/*
 * Lends the device a texture to draw into and puts the former target back afterwards. Create
 * settles size, format and depth; each Begin then saves the device's viewport, target and depth
 * surface and binds its own, and End restores them. Depth surfaces of equal size and format are
 * shared between targets through one reference-counted list. OnLostDevice drops texture and depth
 * but keeps their descriptions, so the next Begin can make them again. A failure that goes through
 * Fail clears m_bValid, after which Begin, End and Clear refuse until Create succeeds.
 */
#include <Engine/Graphics/RenderToTexture.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/D3DApplication/StartupDiagnostics.h>
#include <Engine/Graphics/ResourceManager.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// The depth surfaces the targets share. The list holds a reference on each, so that an
// entry is always a live surface; it is emptied before every device reset.
std::vector<IDirect3DSurface9*>& SharedDepthSurfaces()
{
    static std::vector<IDirect3DSurface9*> s_Surfaces;
    return s_Surfaces;
}

// Gives back only the list's own references. A target that still holds one of the surfaces keeps
// it alive until its own OnLostDevice runs, so each target needs that call before the reset.
void EmptySharedDepthSurfaces()
{
    for (IDirect3DSurface9* pSurface : SharedDepthSurfaces())
        pSurface->Release();
    SharedDepthSurfaces().clear();
}

// The nearest power of two in log scale, and how far n lies from a power of two.
UINT NearestPowerOfTwo(UINT n, float& fraction)
{
    fraction = 0.0f;
    if (n <= 1)
        return 1;
    // The factor 1.442695 is 1 / ln 2 and turns the natural logarithm into one of base 2. For 800
    // that is about 9.64, so the fraction is 0.64 and the result 2^10 = 1024; 640 gives 9.32 and
    // 512. If rounding puts an exact power just below its whole exponent, the fraction near 1
    // still rounds up to that power.
    const float exponent = SingleFloat(SingleFloat(std::log(static_cast<float>(n))) * 1.442695f);
    const float whole = std::floor(exponent);
    fraction = SingleFloat(exponent - whole);
    const int power = static_cast<int>(whole) + (fraction < 0.5f ? 0 : 1);
    // Caps the result at the top bit of a UINT, since a shift by 32 would be undefined.
    return power >= 31 ? 0x80000000u : 1u << power;
}

// Limits c to 0 to 1 first, then rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
DWORD ColourByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// A device without a depth-stencil surface answers D3DERR_NOTFOUND: there is none to keep.
HRESULT GetCurrentDepth(IDirect3DDevice9* pDevice, IDirect3DSurface9** ppSurface)
{
    *ppSurface = nullptr;
    const HRESULT hr = pDevice->GetDepthStencilSurface(ppSurface);
    if (hr == D3DERR_NOTFOUND)
    {
        *ppSurface = nullptr;
        return S_OK;
    }
    return hr;
}

void ReleaseAndClear(IDirect3DSurface9*& pSurface)
{
    if (pSurface)
        pSurface->Release();
    pSurface = nullptr;
}
}

CRenderToTexture::CRenderToTexture()
    : m_bValid(false), m_bUseDepth(false), m_bDepthHasStencil(false), m_bCapsRead(false), m_bNeedsPowerOfTwo(false),
      m_bNonPowerOfTwo(false), m_nWidth(0), m_nHeight(0), m_Format(D3DFMT_UNKNOWN), m_CreationTargetDesc(),
      m_bExternalDepth(false), m_pTexture(nullptr), m_pSavedTarget(nullptr), m_pSavedDepth(nullptr),
      m_pDepthSurface(nullptr), m_pDevice(nullptr), m_nDepthWidth(0), m_nDepthHeight(0),
      m_DepthFormat(D3DFMT_UNKNOWN), m_SavedViewport(), m_Viewport(), m_bUseCurrentDepth(false),
      m_ClearColor{0.0f, 0.0f, 0.0f, 1.0f}
{
}

CRenderToTexture::~CRenderToTexture()
{
    // Whatever is held goes, valid or not: an invalid target may still hold its surfaces.
    ReleaseDepthSurface();
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    ReleaseAndClear(m_pSavedTarget);
    ReleaseAndClear(m_pSavedDepth);
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = nullptr;
}

size_t CRenderToTexture::GetSharedDepthSurfaceCount()
{
    return SharedDepthSurfaces().size();
}

// Callers pass their own __LINE__, so the log names the place of the failure and not this method.
// The code comes back unchanged, which lets a caller log, invalidate and return in one statement.
HRESULT CRenderToTexture::Fail(unsigned line, HRESULT hr)
{
    LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, line);
    m_bValid = false;
    return hr;
}

// A shared surface held by one target has two references, the target's and the list's. The first
// Release then returns 1, and the entry goes together with the last reference. With two targets it
// returns 2 and the entry stays. A surface that is not in the list is not found there, so its
// owner's reference is left alone.
void CRenderToTexture::ReleaseDepthSurface()
{
    if (!m_pDepthSurface)
        return;
    IDirect3DSurface9* pSurface = m_pDepthSurface;
    m_pDepthSurface = nullptr;
    // The last target that gives a shared surface back takes it out of the list.
    if (pSurface->Release() == 1)
    {
        std::vector<IDirect3DSurface9*>& shared = SharedDepthSurfaces();
        const auto it = std::find(shared.begin(), shared.end(), pSurface);
        if (it != shared.end())
        {
            shared.erase(it);
            pSurface->Release();
        }
    }
}

// A width or height of 0 and D3DFMT_UNKNOWN stand for the size and format of the current render
// target. pExternalDepth is taken only with bUseDepth and only if it has exactly the final texture
// size; otherwise a depth surface is shared or made. A null device leaves the object invalid but
// still holding its old surfaces.
HRESULT CRenderToTexture::Create(IDirect3DDevice9* pDevice, bool bUseDepth, UINT width, UINT height,
                                 D3DFORMAT format, IDirect3DSurface9* pExternalDepth)
{
    m_bValid = false;
    m_bCapsRead = false;
    m_bNeedsPowerOfTwo = false;
    m_bNonPowerOfTwo = false;
    m_bExternalDepth = false;
    m_bUseCurrentDepth = false;
    m_bUseDepth = bUseDepth;
    if (!pDevice)
        return E_FAIL;

    D3DCAPS9 caps;
    if (SUCCEEDED(pDevice->GetDeviceCaps(&caps)))
    {
        m_bCapsRead = true;
        m_bNeedsPowerOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }

    // Create is meant for a new target; one made again gives back what it held.
    ReleaseDepthSurface();
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    // The new reference is taken before the old one is dropped, so a second Create with the same
    // device cannot bring its count to 0 in between.
    pDevice->AddRef();
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = pDevice;

    HRESULT hr = pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    IDirect3DSurface9* pTarget = nullptr;
    hr = pDevice->GetRenderTarget(0, &pTarget);
    if (FAILED(hr) || !pTarget)
        return Fail(__LINE__, FAILED(hr) ? hr : E_FAIL);
    hr = pTarget->GetDesc(&m_CreationTargetDesc);
    pTarget->Release();
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    IDirect3DSurface9* pCurrentDepth = nullptr;
    hr = GetCurrentDepth(pDevice, &pCurrentDepth);
    if (FAILED(hr))
        return Fail(__LINE__, hr);

    m_Format = format != D3DFMT_UNKNOWN ? format : m_CreationTargetDesc.Format;
    m_nWidth = width != 0 ? width : m_CreationTargetDesc.Width;
    m_nHeight = height != 0 ? height : m_CreationTargetDesc.Height;

    hr = CreateRenderTarget();
    if (FAILED(hr))
    {
        ReleaseAndClear(pCurrentDepth);
        return hr;
    }

    // Depth comes after the texture because CreateRenderTarget may change m_nWidth and m_nHeight,
    // and the depth surface has to match the size the texture really got.
    if (m_bUseDepth)
    {
        if (pExternalDepth)
        {
            D3DSURFACE_DESC external;
            hr = pExternalDepth->GetDesc(&external);
            if (FAILED(hr))
            {
                ReleaseAndClear(pCurrentDepth);
                return Fail(__LINE__, hr);
            }
            if (external.Width == m_nWidth && external.Height == m_nHeight)
            {
                pExternalDepth->AddRef();
                m_pDepthSurface = pExternalDepth;
                m_bExternalDepth = true;
                // A reset takes the surface away. The screen's depth is then the one current at
                // the next Begin; another target's comes from the shared surfaces by its size
                // and format, as that target makes it again.
                m_bUseCurrentDepth = pExternalDepth == pCurrentDepth;
                m_nDepthWidth = external.Width;
                m_nDepthHeight = external.Height;
                m_DepthFormat = external.Format;
                LogPrintf(g_Log, " RenderToTexture: using external depth buffer  %u x %u x %s\n", external.Width,
                          external.Height, GetD3DFormatName(external.Format));
            }
        }
        if (!m_pDepthSurface)
        {
            // The format of the current depth surface is tried first, then D3DFMT_D16. Without a
            // current surface the first try asks for D3DFMT_UNKNOWN, and the second is there for
            // when that fails.
            D3DSURFACE_DESC current = {};
            if (pCurrentDepth)
                pCurrentDepth->GetDesc(&current);
            hr = CreateDepthBuffer(m_nWidth, m_nHeight, current.Format, &m_pDepthSurface);
            if (FAILED(hr))
                hr = CreateDepthBuffer(m_nWidth, m_nHeight, D3DFMT_D16, &m_pDepthSurface);
            if (FAILED(hr))
            {
                m_pDepthSurface = nullptr;
                ReleaseAndClear(pCurrentDepth);
                if (m_pTexture)
                    m_pTexture->Release();
                m_pTexture = nullptr;
                return Fail(__LINE__, hr);
            }
        }
        D3DSURFACE_DESC depth = {};
        m_pDepthSurface->GetDesc(&depth);
        m_bDepthHasStencil = HasStencil(depth.Format);
    }

    ReleaseAndClear(pCurrentDepth);
    m_Viewport = {0, 0, m_nWidth, m_nHeight, 0.0f, 1.0f};
    m_bValid = true;
    return S_OK;
}

HRESULT CRenderToTexture::CreateRenderTarget()
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = cache.GetDevice();
    if (!pDevice)
        return Fail(__LINE__, E_FAIL);

    float widthFraction, heightFraction;
    UINT powerWidth = NearestPowerOfTwo(m_nWidth, widthFraction);
    UINT powerHeight = NearestPowerOfTwo(m_nHeight, heightFraction);
    // Sizes are rounded only when the device reported that it needs powers of two. 800 x 600 then
    // becomes 1024 x 512, because each side goes to the nearest power and not to the next larger
    // one.
    if (m_bCapsRead && m_bNeedsPowerOfTwo && (widthFraction >= 0.000001f || heightFraction >= 0.000001f))
    {
        m_nWidth = powerWidth;
        m_nHeight = powerHeight;
    }

    LogPrintf(g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_nWidth, m_nHeight,
              GetD3DFormatName(m_Format));
    HRESULT hr = D3DXCreateTexture(pDevice, m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                   D3DPOOL_DEFAULT, &m_pTexture);
    if (FAILED(hr) || !m_pTexture)
    {
        m_pTexture = nullptr;
        m_bValid = false;
        LogPrintf(g_Log, "error %x - %s\n", static_cast<unsigned>(hr), GetDirectXErrorText(hr));
        return Fail(__LINE__, FAILED(hr) ? hr : E_FAIL);
    }
    cache.AddCreatedTextureMemory(static_cast<int>(GetTextureMemorySize(m_pTexture)));
    D3DSURFACE_DESC desc = {};
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrintf(g_Log, "real params %u x %u\n", desc.Width, desc.Height);

    // D3DX may create another size than the one asked for. Each side passes if it is the requested
    // size or the nearest power: for 600, a result of 600 or 512 is kept, but 1024 is refused and
    // the texture is made again at the nearest powers.
    if ((desc.Width != m_nWidth && desc.Width != powerWidth) || (desc.Height != m_nHeight && desc.Height != powerHeight))
    {
        m_nWidth = powerWidth;
        m_nHeight = powerHeight;
        m_pTexture->Release();
        m_pTexture = nullptr;
        LogPrintf(g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_nWidth, m_nHeight,
                  GetD3DFormatName(m_Format));
        hr = D3DXCreateTexture(pDevice, m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                               &m_pTexture);
        if (FAILED(hr) || !m_pTexture)
        {
            m_pTexture = nullptr;
            LogPrintf(g_Log, "error %x\n", static_cast<unsigned>(hr));
            return Fail(__LINE__, FAILED(hr) ? hr : E_FAIL);
        }
        cache.AddCreatedTextureMemory(static_cast<int>(GetTextureMemorySize(m_pTexture)));
        m_pTexture->GetLevelDesc(0, &desc);
        LogPrintf(g_Log, "real params %u x %u\n", m_nWidth, m_nHeight);
    }

    // The members take the real size, from which Create builds the viewport and the depth surface.
    m_nWidth = desc.Width;
    m_nHeight = desc.Height;
    char name[64];
    std::snprintf(name, sizeof(name), "Render texture %ux%u", m_nWidth, m_nHeight);
    CResourceManager::Instance().AddTexture(name, m_pTexture);
    return S_OK;
}

HRESULT CRenderToTexture::CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** ppSurface)
{
    LogPrintf(g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              GetD3DFormatName(format));
    // Recorded before the attempt, so that GetDepthBuffer and TakeDepthAgain can later ask for the
    // same surface. When Create falls back to D3DFMT_D16, that second attempt is what stays
    // recorded.
    m_nDepthWidth = width;
    m_nDepthHeight = height;
    m_DepthFormat = format;

    for (IDirect3DSurface9* pShared : SharedDepthSurfaces())
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(pShared->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
            desc.Format == format)
        {
            LogPrintf(g_Log, "found in cache\n");
            *ppSurface = pShared;
            pShared->AddRef();
            return S_OK;
        }
    }

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = cache.GetDevice();
    *ppSurface = nullptr;
    // The discard argument is TRUE, so the contents need not survive once another depth surface is
    // bound. Targets that share a surface cannot count on depth values from an earlier pass.
    const HRESULT hr = pDevice ? pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                                                    TRUE, ppSurface, nullptr)
                               : E_FAIL;
    if (FAILED(hr) || !*ppSurface)
    {
        *ppSurface = nullptr;
        LogPrintf(g_Log, "error %x\n", static_cast<unsigned>(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    cache.AddCreatedTextureMemory(static_cast<int>(width * height * BytesPerPixel(format)));
    D3DSURFACE_DESC desc = {};
    (*ppSurface)->GetDesc(&desc);
    LogPrintf(g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    (*ppSurface)->AddRef();
    // The reference from creation belongs to the caller, and the AddRef above is the list's own.
    // ReleaseDepthSurface relies on this pair when it tests for a count of 1.
    SharedDepthSurfaces().push_back(*ppSurface);
    return S_OK;
}

// Makes the texture again if OnLostDevice or ReleaseSurfaces dropped it. If that fails it returns
// null and the object is invalid from then on. No reference is added for the caller.
IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    if (!m_pTexture)
        CreateRenderTarget();
    return m_pTexture;
}

IDirect3DSurface9* CRenderToTexture::GetDepthBuffer()
{
    if (!m_pDepthSurface && FAILED(CreateDepthBuffer(m_nDepthWidth, m_nDepthHeight, m_DepthFormat, &m_pDepthSurface)))
        m_pDepthSurface = nullptr;
    return m_pDepthSurface;
}

// Unlike OnLostDevice, this leaves the shared surfaces of other targets in the list. m_bValid
// stays as it was, so a valid target makes its surfaces again at the next Begin.
void CRenderToTexture::ReleaseSurfaces()
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    ReleaseDepthSurface();
}

// The saved target and depth are not touched here, so End must have given them back before a
// reset. A plain Release of the depth surface is enough, because the list gives up its references
// right after.
void CRenderToTexture::OnLostDevice()
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    if (m_pDepthSurface)
        m_pDepthSurface->Release();
    m_pDepthSurface = nullptr;
    EmptySharedDepthSurfaces();
}

void CRenderToTexture::SetClearColor(const D3DXCOLOR& colour)
{
    m_ClearColor[0] = colour.r;
    m_ClearColor[1] = colour.g;
    m_ClearColor[2] = colour.b;
    m_ClearColor[3] = colour.a;
}

// Begin and End of one object do not nest: a second Begin drops the saved surfaces and would save
// the object's own texture in their place. Different objects can nest if they end in reverse
// order, since each saves what it finds.
HRESULT CRenderToTexture::Begin(bool bClear)
{
    if (!m_bValid)
    {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        return E_FAIL;
    }
    if (!m_pTexture)
    {
        CreateRenderTarget();
        if (!m_pTexture)
        {
            m_bValid = false;
            return E_FAIL;
        }
    }

    // References a failed Begin took are given back at once.
    auto fail = [this](unsigned line, HRESULT hr) {
        ReleaseAndClear(m_pSavedTarget);
        ReleaseAndClear(m_pSavedDepth);
        return Fail(line, hr);
    };
    ReleaseAndClear(m_pSavedTarget);
    ReleaseAndClear(m_pSavedDepth);
    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return fail(__LINE__, hr);
    hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (FAILED(hr))
    {
        m_pSavedTarget = nullptr;
        return fail(__LINE__, hr);
    }
    hr = GetCurrentDepth(m_pDevice, &m_pSavedDepth);
    if (FAILED(hr))
        return fail(__LINE__, hr);

    IDirect3DSurface9* pLevel = nullptr;
    hr = m_pTexture->GetSurfaceLevel(0, &pLevel);
    if (FAILED(hr) || !pLevel)
        return fail(__LINE__, FAILED(hr) ? hr : E_FAIL);
    // Has to follow GetCurrentDepth, because TakeDepthAgain may take the surface from
    // m_pSavedDepth. If none can be had, Begin goes on and binds no depth.
    if (m_bUseDepth && !m_pDepthSurface)
        TakeDepthAgain();

    hr = m_pDevice->SetRenderTarget(0, pLevel);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_bUseDepth ? m_pDepthSurface : nullptr);
    pLevel->Release();
    if (FAILED(hr))
        return fail(__LINE__, hr);

    // A step that fails after the target was set gives the device back what Begin found.
    auto putBackAndFail = [this, &fail](unsigned line, HRESULT failure) {
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
        m_pDevice->SetViewport(&m_SavedViewport);
        return fail(line, failure);
    };
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr))
        return putBackAndFail(__LINE__, hr);

    if (bClear)
    {
        // m_ClearColor holds red, green, blue, alpha, while D3DCOLOR wants alpha on top: the
        // default {0, 0, 0, 1} gives 0xFF000000.
        const D3DCOLOR colour = (ColourByte(m_ClearColor[3]) << 24) | (ColourByte(m_ClearColor[0]) << 16) |
                                (ColourByte(m_ClearColor[1]) << 8) | ColourByte(m_ClearColor[2]);
        hr = m_pDevice->Clear(0, nullptr, BoundClearFlags(true), colour, 1.0f, 0);
        if (FAILED(hr))
            return putBackAndFail(__LINE__, hr);
    }
    return hr;
}

// Begin calls this when the depth surface was dropped since the last pass. It may leave
// m_pDepthSurface null, for instance when the screen's depth no longer has the size of the
// texture. The stencil flag is read anew because the surface may now have another format.
void CRenderToTexture::TakeDepthAgain()
{
    if (m_bUseCurrentDepth)
    {
        // The screen's depth: the one current at Begin, when it still has the target's size.
        D3DSURFACE_DESC current;
        if (m_pSavedDepth && SUCCEEDED(m_pSavedDepth->GetDesc(&current)) && current.Width == m_nWidth &&
            current.Height == m_nHeight)
        {
            m_pSavedDepth->AddRef();
            m_pDepthSurface = m_pSavedDepth;
        }
    }
    else if (FAILED(CreateDepthBuffer(m_nDepthWidth, m_nDepthHeight, m_DepthFormat, &m_pDepthSurface)))
        m_pDepthSurface = nullptr;
    D3DSURFACE_DESC depth;
    if (m_pDepthSurface && SUCCEEDED(m_pDepthSurface->GetDesc(&depth)))
        m_bDepthHasStencil = HasStencil(depth.Format);
}

DWORD CRenderToTexture::BoundClearFlags(bool bStencil) const
{
    // A depth surface that could not be had again after a reset is not bound: clearing it
    // would fail the whole clear.
    const bool bDepthBound = m_bUseDepth && m_pDepthSurface;
    DWORD flags = D3DCLEAR_TARGET;
    // An external surface keeps its depth values, so what was drawn there before still counts in
    // depth tests. Its stencil is cleared when bStencil asks for it: Begin does, Clear does not.
    if (bDepthBound && !m_bExternalDepth)
        flags |= D3DCLEAR_ZBUFFER;
    if (bDepthBound && bStencil && m_bDepthHasStencil)
        flags |= D3DCLEAR_STENCIL;
    return flags;
}

// Must follow a successful Begin. Without one m_pSavedTarget is null, and the device refuses a
// null target 0, which marks the object invalid.
HRESULT CRenderToTexture::End()
{
    if (!m_bValid)
        return E_FAIL;
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    ReleaseAndClear(m_pSavedTarget);
    ReleaseAndClear(m_pSavedDepth);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    // SetRenderTarget resets the viewport to the whole target, so the saved viewport has to be
    // restored after it.
    hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    return hr;
}

// Clears whatever target the device has bound, so it belongs between Begin and End. The colour is
// 0, transparent black, and not the one from SetClearColor.
HRESULT CRenderToTexture::Clear()
{
    if (!m_bValid || !m_pDevice)
        return E_FAIL;
    return m_pDevice->Clear(0, nullptr, BoundClearFlags(false), 0, 1.0f, 0);
}

void CRenderToTexture::RestrictSampler(unsigned stage)
{
    if (!m_bNonPowerOfTwo)
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache.SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    cache.SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    cache.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    cache.SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // The wrap states of stages 8 to 15 do not follow those of 0 to 7.
    if (stage < 8)
        cache.SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + stage), 0);
    else if (stage < 16)
        cache.SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP8 + (stage - 8)), 0);
}

const char* GetD3DFormatName(D3DFORMAT format)
{
    return GetFormatName(format);
}

bool CanRenderToFormat(IDirect3D9* pD3D, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    return pD3D && SUCCEEDED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat,
                                                     D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
}

// Takes the first format of the list that works with the current display mode. D3DFMT_UNKNOWN
// means that none does or that the device gave no Direct3D object; Create reads that value as the
// format of the current render target.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* pDevice)
{
    IDirect3D9* pD3D = nullptr;
    if (!pDevice || FAILED(pDevice->GetDirect3D(&pD3D)) || !pD3D)
        return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode = {};
    pDevice->GetDisplayMode(0, &mode);
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    for (D3DFORMAT candidate : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5})
        if (CanRenderToFormat(pD3D, mode.Format, candidate))
        {
            chosen = candidate;
            break;
        }
    // GetDirect3D added a reference, so the loop above breaks instead of returning and this
    // Release is reached.
    pD3D->Release();
    return chosen;
}
