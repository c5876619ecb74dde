// The wallpaper's desktop output: frames rendered into a texture, optionally converted to YUV
// by the colour-conversion shader, read back to system memory and handed to the overlay
// renderer; the desktop turns to the key colour on the second frame.
#include <Engine/ScreensaverApp/DesktopOutput.h>

#include <Engine/D3DApplication/DesktopBackgroundState.h>
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/D3DApplication/OverlayRenderer.h>
#include <Engine/Graphics/ManagedTexture.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>

#include <d3dx9shader.h>

#include <cstring>
#include <string>

namespace
{
// The colour-conversion shader, as the program carries it.
const char* const OVERLAY_SHADER_RESOURCE = "Overlay.psh";

// The returned object carries one reference for the caller, given back through ReleaseTexture.
// Render targets have to live in the default pool, so these textures must be released before a
// device reset. The Direct3D texture inside can be null after a failure.
CManagedTexture* NewDesktopTexture(UINT width, UINT height)
{
    CManagedTexture* pTexture =
        new CManagedTexture(width, height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    pTexture->AddRef();
    return pTexture;
}

void ReleaseTexture(CManagedTexture*& pTexture)
{
    if (pTexture)
        pTexture->Release();
    pTexture = nullptr;
}

template <class T>
void ReleaseCom(T*& pObject)
{
    if (pObject)
        pObject->Release();
    pObject = nullptr;
}
}

// Deletes the desktop state only; the Direct3D objects are given back by Release.
CDesktopOutput::~CDesktopOutput()
{
    delete m_pDesktopBackground;
    m_pDesktopBackground = nullptr;
}

// False until Create has made the state object and StartRenderer has brought up a renderer.
bool CDesktopOutput::IsEnabled() const
{
    return m_pDesktopBackground && m_pDesktopBackground->IsEnabled();
}

IDirect3DTexture9* CDesktopOutput::GetTargetTexture() const
{
    return m_pDesktopTarget ? m_pDesktopTarget->GetTexture() : nullptr;
}

// Can be called again: each object from an earlier call is released before its replacement is
// made. StartRenderer must follow, since the new state object knows nothing of the previous
// renderer.
HRESULT CDesktopOutput::Create(IDirect3DDevice9* pDevice, UINT width, UINT height)
{
    ReleaseTexture(m_pDesktopTarget);
    m_pDesktopTarget = NewDesktopTexture(width, height);
    if (!m_pDesktopTarget->GetTexture())
    {
        const HRESULT hr = m_pDesktopTarget->GetLastResult();
        ReleaseTexture(m_pDesktopTarget);
        LogPrintf(g_Log, "Failed to create render target texture: %s\n", GetDirectXErrorText(hr));
        return E_FAIL;
    }

    ReleaseCom(m_pDesktopReadback);
    // GetRenderTargetData in Present copies only into system memory, and only between surfaces of
    // equal size and format; hence the same width, height and format as the render targets.
    const HRESULT hr = pDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                              &m_pDesktopReadback, nullptr);
    if (FAILED(hr))
    {
        m_pDesktopReadback = nullptr;
        LogPrintf(g_Log, "Failed to create wallpaper lockable texture: %s\n", GetDirectXErrorText(hr));
        return hr;
    }

    ReleaseTexture(m_pDesktopShaderTarget);
    m_pDesktopShaderTarget = NewDesktopTexture(width, height);
    delete m_pDesktopBackground;
    m_pDesktopBackground = new DesktopBackgroundState();
    return S_OK;
}

// Create must have run before, as it makes the state object.
void CDesktopOutput::SaveDesktop()
{
    m_pDesktopBackground->Save();
}

HRESULT CDesktopOutput::StartRenderer(IDirect3DDevice9* pDevice, OverlayRenderer* pRenderer, UINT width,
                                      UINT height)
{
    // Stays off until Init has succeeded, so that Present refuses to work with a half-built
    // renderer.
    m_pDesktopBackground->m_bEnabled = false;
    m_pDesktopBackground->m_pOverlayRenderer = pRenderer;
    const HRESULT hr = pRenderer->Init(width, height);
    if (FAILED(hr))
    {
        // On failure the renderer is deleted here, so the caller must not touch pRenderer after an
        // error. The stored pointer is cleared for the same reason.
        delete pRenderer;
        m_pDesktopBackground->m_pOverlayRenderer = nullptr;
        m_pDesktopBackground->m_bColorSwitchArmed = true;
        LogPrintf(g_Log, "Failed to initialize RenderToDesktop object: %s\n", GetDirectXErrorText(hr));
        // The program ends without the wallpaper: the saved desktop goes too, or a later start
        // would put it back over what the user chose since.
        m_pDesktopBackground->Restore();
        return hr;
    }
    m_pDesktopBackground->m_pActiveRenderer = pRenderer;
    m_pDesktopBackground->m_bEnabled = true;
    m_pDesktopBackground->m_bColorSwitchArmed = true;

    // The shader is optional: without it the frame is read back as RGB and the renderer converts
    // it on the processor.
    if (m_pDesktopShaderTarget)
        LoadOverlayShader(pDevice);
    // Tells the renderer that the pixels arrive already converted; otherwise they would go through
    // the RGB formula a second time.
    if (m_pOverlayShader)
        pRenderer->SetShaderConverted(true);
    return S_OK;
}

// Reports no failure to its caller: m_pOverlayShader is simply null afterwards, and Present leaves
// out the shader pass.
void CDesktopOutput::LoadOverlayShader(IDirect3DDevice9* pDevice)
{
    // Only the program's own resource: a shader file in the current folder is never taken.
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr = D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), OVERLAY_SHADER_RESOURCE, nullptr,
                                                       nullptr, 0, &pCode, &pErrors);
    std::string errors;
    // The length is bounded by the buffer size, so the text need not end in a zero.
    if (pErrors && pErrors->GetBufferSize())
        errors.assign(static_cast<const char*>(pErrors->GetBufferPointer()),
                      strnlen(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize()));
    if (FAILED(hr) && !errors.empty())
        LogPrintf(g_Log, "%s\n", errors.c_str());

    ReleaseCom(m_pOverlayShader);
    if (SUCCEEDED(hr) && pCode)
    {
        if (FAILED(pDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                              &m_pOverlayShader)))
        {
            m_pOverlayShader = nullptr;
            LogPrintf(g_Log, "Failed to create pixel shader.\n");
        }
    }
    else
    {
        LogPrintf(g_Log, "Failed to assemble overlay shader.\n");
        if (!errors.empty())
            LogPrintf(g_Log, "%s\n", errors.c_str());
    }
    ReleaseCom(pCode);
    ReleaseCom(pErrors);
}

// Present runs for each frame, so only the first error is logged; a lasting fault would otherwise
// fill the log. The code is passed through so that callers can log and return in one statement.
HRESULT CDesktopOutput::RenderError(HRESULT hr, const char* text)
{
    if (!m_bDesktopErrorLogged)
    {
        m_bDesktopErrorLogged = true;
        LogPrintf(g_Log, "Wallpaper render error: %s\n", text);
    }
    return hr;
}

// Expects the finished frame in the target texture, still set as render target 0, and the size
// that was given to Create. The frame goes through the shader pass if there is one, is copied to
// system memory, locked and handed to the renderer. At the end of a shader pass the frame texture
// becomes the render target again.
HRESULT CDesktopOutput::Present(IDirect3DDevice9* pDevice, UINT width, UINT height)
{
    if (!IsEnabled())
        return RenderError(E_FAIL, "render to desktop is not initialized.");

    IDirect3DSurface9* pReadback = nullptr;
    HRESULT hr = m_pDesktopReadback ? m_pDesktopReadback->GetSurfaceLevel(0, &pReadback) : E_FAIL;
    if (FAILED(hr))
        return RenderError(hr, "failed to lock wallpaper lockable texture.");

    CDeviceStateManager& states = CDeviceStateManager::Instance();
    const bool bShaderPass = m_pDesktopShaderTarget && m_pOverlayShader;
    IDirect3DSurface9* pDepth = nullptr;
    // Everything taken below is given back on every way out.
    struct Held
    {
        // The members are references, so a depth surface fetched later is released too; one never
        // fetched is null and skipped.
        IDirect3DSurface9*& readback;
        IDirect3DSurface9*& depth;
        ~Held()
        {
            ReleaseCom(readback);
            ReleaseCom(depth);
        }
    } held{pReadback, pDepth};

    if (bShaderPass)
    {
        IDirect3DTexture9* pShaderTexture = m_pDesktopShaderTarget->GetTexture();
        IDirect3DSurface9* pShaderSurface = nullptr;
        hr = pShaderTexture ? pShaderTexture->GetSurfaceLevel(0, &pShaderSurface) : E_FAIL;
        if (FAILED(hr))
            return RenderError(hr, "filed to get overlay render target surface.");
        // Fetched so that it can be set again beside the shader target and, at the end, beside the
        // frame texture. Direct3D returns an error when no depth surface is set, and the frame
        // then ends here.
        hr = pDevice->GetDepthStencilSurface(&pDepth);
        if (FAILED(hr))
        {
            pDepth = nullptr;
            pShaderSurface->Release();
            return RenderError(hr, "failed to get depth stencil surface.");
        }
        hr = pDevice->SetRenderTarget(0, pShaderSurface);
        if (SUCCEEDED(hr))
            hr = pDevice->SetDepthStencilSurface(pDepth);
        // Only the local reference goes: the device holds its own for as long as the surface is
        // its render target.
        pShaderSurface->Release();
        if (FAILED(hr))
            return RenderError(hr, "failed to set render target or set depth stencil surface.");

        states.PushStates();
        pDevice->BeginScene();
        pDevice->SetPixelShader(m_pOverlayShader);
        DXUtil::DrwaRect(pDevice, width, height, GetTargetTexture());
        // The frame's own drawing sets its shaders; nothing after this pass expects this one.
        pDevice->SetPixelShader(nullptr);
        pDevice->EndScene();
        states.PopStates();
    }

    IDirect3DSurface9* pTarget = nullptr;
    // Reads whatever target is set now: the shader target after the pass above, otherwise the one
    // the caller drew into.
    hr = pDevice->GetRenderTarget(0, &pTarget);
    if (FAILED(hr))
        return RenderError(hr, "failed to get render target.");
    hr = pDevice->GetRenderTargetData(pTarget, pReadback);
    pTarget->Release();
    if (FAILED(hr))
        return RenderError(hr, "failed to get render target data.");

    D3DLOCKED_RECT locked = {};
    hr = pReadback->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
        return RenderError(hr, "failed to lock rect.");
    if (m_pDesktopBackground->IsEnabled() && m_pDesktopBackground->m_pActiveRenderer)
    {
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        // A driver may pad its rows. At 4 bytes per pixel a width of 1366 needs 5464 bytes; a
        // pitch of 5504 would take the copying branch.
        if (static_cast<size_t>(locked.Pitch) == rowBytes)
            m_pDesktopBackground->m_pActiveRenderer->Render(static_cast<const DWORD*>(locked.pBits));
        else
        {
            // The renderers take rows of exactly the frame's width.
            m_DesktopRows.resize(static_cast<size_t>(width) * height);
            // Copies the visible part of each row and leaves out the padding. The buffer is a
            // member, so its memory serves the following frames as well.
            for (UINT row = 0; row < height; ++row)
                std::memcpy(&m_DesktopRows[static_cast<size_t>(row) * width],
                            static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                            rowBytes);
            m_pDesktopBackground->m_pActiveRenderer->Render(m_DesktopRows.data());
        }
    }
    // The renderer may read the locked memory directly, so the unlock has to wait until Render has
    // returned.
    pReadback->UnlockRect();

    // The desktop turns to the key once the overlay holds a picture: on the second frame.
    if (!m_bDesktopBackgroundSwitched && !m_bFirstDesktopPresentation)
    {
        m_pDesktopBackground->ShowOverlayWithKey();
        m_bDesktopBackgroundSwitched = true;
    }
    // Reached only when the readback worked, so a frame that failed earlier does not count as the
    // first.
    m_bFirstDesktopPresentation = false;

    if (bShaderPass)
    {
        IDirect3DTexture9* pFrameTexture = GetTargetTexture();
        IDirect3DSurface9* pFrameSurface = nullptr;
        hr = pFrameTexture ? pFrameTexture->GetSurfaceLevel(0, &pFrameSurface) : E_FAIL;
        if (FAILED(hr))
            return RenderError(hr, "failed to get wallpaper render texture surface.");
        // Without this the next frame would be drawn into the shader target, and the pass would
        // then read an old picture from the frame texture.
        hr = pDevice->SetRenderTarget(0, pFrameSurface);
        if (SUCCEEDED(hr))
            hr = pDevice->SetDepthStencilSurface(pDepth);
        pFrameSurface->Release();
        if (FAILED(hr))
            return RenderError(hr, "failed to restore render target or depth stencil surface.");
    }
    return S_OK;
}

// Leaves the desktop state object to the destructor. Present fails for want of the readback
// texture until Create has run again.
void CDesktopOutput::Release()
{
    ReleaseCom(m_pOverlayShader);
    ReleaseCom(m_pDesktopReadback);
    ReleaseTexture(m_pDesktopTarget);
    ReleaseTexture(m_pDesktopShaderTarget);
}
