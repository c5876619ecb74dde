/*
 * Draws a glow around the bright parts of a scene on a Direct3D 9 device. The caller calls Begin,
 * draws the scene, which then lands in a texture, and calls Render. Render scales that texture
 * into a 512 pixel square, can mask it with CBrillianceSelector, smears it sideways and then
 * vertically, and puts scene and glow on the target that Begin remembered. The saved target, depth
 * surface and viewport tie the two calls together, so they belong in pairs and in that order. A
 * failed switch of targets clears m_bValid, after which both return E_FAIL.
 */
#include <Engine/Graphics/BrillianceBlur.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/RenderToTexture.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

namespace
{
const UINT GLOW_SIZE = 512;
// 511, not 512: the quads of the glow passes end one pixel short.
const RECT FULL_GLOW = {0, 0, 511, 511};

// Clamps before scaling, so that values outside 0 to 1 can't spill into the neighbouring byte when
// Render packs the four channels. Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5, so
// 128.
DWORD ColourByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

CManagedTexture* RenderTexture(UINT width, UINT height, D3DFORMAT format)
{
    return new CManagedTexture(width, height, 1, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
}
}

CBrillianceBlur::CBrillianceBlur(IDirect3DDevice9* pDevice, bool bAdditive, bool bUseSelector, unsigned size)
    : m_bAdditive(bAdditive), m_bUseSelector(bUseSelector), m_TargetDesc(), m_pSelector(nullptr),
      m_pSavedTarget(nullptr), m_pSavedDepth(nullptr), m_pDevice(pDevice), m_SavedViewport(), m_GlowViewport(),
      m_nStartAlpha(5), m_nEndAlpha(50), m_nSteps(5), m_nFinalAlpha(100), m_nStep(2), m_bValid(true)
{
    CDeviceStateManager::Instance();
    // A failed check returns before any texture is created, so the texture pointers stay empty and
    // the two getters answer null.
    if (!pDevice || FAILED(pDevice->GetViewport(&m_SavedViewport)))
    {
        m_bValid = false;
        return;
    }
    IDirect3DSurface9* pTarget = nullptr;
    IDirect3DSurface9* pDepth = nullptr;
    if (FAILED(pDevice->GetRenderTarget(0, &pTarget)) || !pTarget ||
        FAILED(pDevice->GetDepthStencilSurface(&pDepth)) || !pDepth)
    {
        if (pTarget)
            pTarget->Release();
        m_bValid = false;
        return;
    }
    pTarget->GetDesc(&m_TargetDesc);
    pTarget->Release();
    pDepth->Release();

    D3DFORMAT glowFormat = ChooseRenderTargetFormat(pDevice);
    if (glowFormat == D3DFMT_UNKNOWN)
        glowFormat = m_TargetDesc.Format;

    // A nonzero size makes the scene texture square; 0 takes the current target's width and
    // height. Begin refreshes m_TargetDesc later on but doesn't resize this texture.
    const UINT sceneWidth = size ? size : m_TargetDesc.Width;
    const UINT sceneHeight = size ? size : m_TargetDesc.Height;
    m_pSceneTexture.reset(RenderTexture(sceneWidth, sceneHeight, m_TargetDesc.Format));
    m_pGlowTexture.reset(RenderTexture(GLOW_SIZE, GLOW_SIZE, glowFormat));
    m_pHorizontalTexture.reset(RenderTexture(GLOW_SIZE, GLOW_SIZE, glowFormat));
    m_pSelectionSource.reset(RenderTexture(GLOW_SIZE, GLOW_SIZE, m_TargetDesc.Format));
    m_pSelectionResult.reset(RenderTexture(GLOW_SIZE, GLOW_SIZE, m_TargetDesc.Format));

    m_GlowViewport = {0, 0, GLOW_SIZE, GLOW_SIZE, 0.0f, 1.0f};
    if (bUseSelector)
    {
        m_pSelector =
            new CBrillianceSelector(pDevice, m_pSelectionSource->GetTexture(), m_pSelectionResult->GetTexture());
        // Black adds nothing and a threshold of 0.5 subtracts nothing, so the selector starts out
        // keeping pixels whose R + G + B exceeds 1.5.
        m_pSelector->SetColour(D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    }
}

CBrillianceBlur::~CBrillianceBlur()
{
    // The selector was given the textures of the two selection targets, so it goes before they do.
    delete m_pSelector;
    m_pSelector = nullptr;
    m_pGlowTexture.reset();
    m_pHorizontalTexture.reset();
    m_pSelectionResult.reset();
    m_pSelectionSource.reset();
    m_pSceneTexture.reset();
}

// The alphas are cut to a BYTE when drawn, so they need to lie between 0 and 255: 256 would be
// drawn as 0. The step is the distance in pixels between neighbouring copies on the 512 pixel
// textures.
void CBrillianceBlur::SetParams(int startAlpha, int endAlpha, int steps, int step, int finalAlpha)
{
    if (!m_bValid)
        return;
    m_nStartAlpha = startAlpha;
    m_nEndAlpha = endAlpha;
    // GetPassAlpha divides by this number, so 0 must not get through.
    m_nSteps = steps <= 0 ? 1 : steps;
    m_nStep = step;
    m_nFinalAlpha = finalAlpha;
}

void CBrillianceBlur::SetSelectorColour(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold)
{
    if (m_bValid && m_pSelector)
        m_pSelector->SetColour(colour, threshold);
}

IDirect3DTexture9* CBrillianceBlur::GetSceneTexture()
{
    return m_pSceneTexture ? m_pSceneTexture->GetTexture() : nullptr;
}

IDirect3DTexture9* CBrillianceBlur::GetResultTexture()
{
    return m_pGlowTexture ? m_pGlowTexture->GetTexture() : nullptr;
}

// Rises in a straight line from the start alpha at the farthest copy, n = m_nSteps, towards the
// end alpha, which DrawPass gives to the unshifted copy. With the defaults of 5, 50 and 5 steps
// the share is 9, so n = 5, 4, 3, 2, 1 yield 5, 14, 23, 32, 41.
int CBrillianceBlur::GetPassAlpha(int n) const
{
    const float share = SingleFloat(static_cast<float>(m_nEndAlpha - m_nStartAlpha) / static_cast<float>(m_nSteps));
    return static_cast<int>(SingleFloat(static_cast<float>(m_nSteps - n) * share)) + m_nStartAlpha;
}

HRESULT CBrillianceBlur::Begin()
{
    if (!m_bValid)
        return E_FAIL;
    if (FAILED(m_pDevice->GetViewport(&m_SavedViewport)))
        m_bValid = false;
    m_pSavedTarget = nullptr;
    m_pSavedDepth = nullptr;
    // Held without references: the device keeps them while they are current.
    if (SUCCEEDED(m_pDevice->GetRenderTarget(0, &m_pSavedTarget)) && m_pSavedTarget)
    {
        // The target may have another size than at construction; Render takes its final rectangle
        // from this description.
        m_pSavedTarget->GetDesc(&m_TargetDesc);
        m_pSavedTarget->Release();
    }
    else
    {
        m_pSavedTarget = nullptr;
        m_bValid = false;
    }
    // Unlike in the constructor, a missing depth surface is no failure here: the null is handed on
    // and simply means drawing without depth.
    if (SUCCEEDED(m_pDevice->GetDepthStencilSurface(&m_pSavedDepth)) && m_pSavedDepth)
        m_pSavedDepth->Release();
    else
        m_pSavedDepth = nullptr;
    if (!m_bValid)
        return E_FAIL;

    IDirect3DTexture9* pScene = m_pSceneTexture->GetTexture();
    IDirect3DSurface9* pLevel = nullptr;
    HRESULT hr = pScene ? pScene->GetSurfaceLevel(0, &pLevel) : m_pSceneTexture->GetLastResult();
    if (SUCCEEDED(hr) && !pLevel)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetRenderTarget(0, pLevel);
    // The scene is drawn with the depth surface of the original target, which Direct3D 9 requires
    // to be at least as large as the scene texture.
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    // The device holds its own reference to a current target, so the one from GetSurfaceLevel is
    // given back whether or not the switch worked.
    if (pLevel)
        pLevel->Release();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        m_bValid = false;
        return hr;
    }
    return S_OK;
}

// Shared by the three offscreen passes; the caller passes its own __LINE__, so that the log tells
// which of them failed.
HRESULT CBrillianceBlur::SetTarget(CManagedTexture* pTexture, unsigned line, const D3DVIEWPORT9* pViewport)
{
    IDirect3DTexture9* pTarget = pTexture->GetTexture();
    IDirect3DSurface9* pLevel = nullptr;
    HRESULT hr = pTarget ? pTarget->GetSurfaceLevel(0, &pLevel) : pTexture->GetLastResult();
    if (SUCCEEDED(hr) && !pLevel)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetRenderTarget(0, pLevel);
    // The glow quads need no depth, and a saved depth surface smaller than 512 by 512 would not
    // fit these targets.
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (pLevel)
        pLevel->Release();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, line);
        m_bValid = false;
        return hr;
    }
    // SetRenderTarget has already reset the viewport to the whole new target, which is why the
    // later passes can pass null.
    if (pViewport)
        m_pDevice->SetViewport(pViewport);
    // The blur passes add to what is there, so without this the previous frame's glow would pile
    // up.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    return S_OK;
}

// Blurs along one axis by adding up shifted copies of the input, two for each step and one in the
// middle. With the defaults the copies lie 10, 8, 6, 4 and 2 pixels to either side, the weakest
// farthest out, and their alphas sum to 2 × 115 + 50 = 280.
void CBrillianceBlur::DrawPass(IDirect3DTexture9* pInput, bool bVertical, D3DCOLOR colour)
{
    for (int n = m_nSteps; n >= 1; --n)
    {
        const BYTE alpha = static_cast<BYTE>(GetPassAlpha(n));
        const LONG offset = n * m_nStep;
        const RECT forward = bVertical ? RECT{0, offset, 511, 511 + offset} : RECT{offset, 0, 511 + offset, 511};
        const RECT backward = bVertical ? RECT{0, -offset, 511, 511 - offset} : RECT{-offset, 0, 511 - offset, 511};
        DrawTextureQuad(m_pDevice, forward, pInput, alpha, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, colour);
        DrawTextureQuad(m_pDevice, backward, pInput, alpha, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, colour);
    }
    DrawTextureQuad(m_pDevice, FULL_GLOW, pInput, static_cast<BYTE>(m_nEndAlpha), D3DBLEND_SRCALPHA, D3DBLEND_ONE,
                    true, colour);
}

HRESULT CBrillianceBlur::Render(float r, float g, float b, float a)
{
    if (!m_bValid)
        return E_FAIL;
    const D3DCOLOR colour = (ColourByte(a) << 24) | (ColourByte(r) << 16) | (ColourByte(g) << 8) | ColourByte(b);

    HRESULT hr = SetTarget(m_pSelectionSource.get(), __LINE__, &m_GlowViewport);
    if (FAILED(hr))
        return hr;
    DrawTextureQuad(m_pDevice, FULL_GLOW, m_pSceneTexture->GetTexture(), 255, D3DBLEND_SRCALPHA,
                    D3DBLEND_INVSRCALPHA, false, 0xFFFFFFFF);

    IDirect3DTexture9* pInput = m_pSelectionSource->GetTexture();
    if (m_bUseSelector && m_pSelector)
    {
        m_pSelector->SetTextures(m_pSelectionSource->GetTexture(), m_pSelectionResult->GetTexture());
        m_pSelector->Render();
        pInput = m_pSelectionResult->GetTexture();
    }

    // The target has to change before DrawPass reads pInput, because a texture can't be sampled
    // while it is being rendered to.
    hr = SetTarget(m_pHorizontalTexture.get(), __LINE__, nullptr);
    if (FAILED(hr))
        return hr;
    DrawPass(pInput, false, colour);

    hr = SetTarget(m_pGlowTexture.get(), __LINE__, nullptr);
    if (FAILED(hr))
        return hr;
    DrawPass(m_pHorizontalTexture->GetTexture(), true, colour);

    // Without an earlier Begin the saved target is null, which Direct3D refuses for target 0, so
    // the call ends in the failure branch.
    hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        m_bValid = false;
        return hr;
    }
    // Has to follow SetRenderTarget, which would otherwise overwrite it with a viewport over the
    // full target.
    m_pDevice->SetViewport(&m_SavedViewport);

    const RECT whole = {0, 0, static_cast<LONG>(m_TargetDesc.Width), static_cast<LONG>(m_TargetDesc.Height)};
    const BYTE finalAlpha = static_cast<BYTE>(m_nFinalAlpha);
    // Additive mode keeps what the target already holds and adds scene and glow on top. The other
    // mode lets the glow cover part of the scene: a source alpha of 100 leaves 155/255 of it,
    // about 61 percent.
    if (m_bAdditive)
    {
        DrawTextureQuad(m_pDevice, whole, m_pSceneTexture->GetTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                        0xFFFFFFFF);
        DrawTextureQuad(m_pDevice, whole, m_pGlowTexture->GetTexture(), finalAlpha, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
                        true, 0xFFFFFFFF);
    }
    else
    {
        DrawTextureQuad(m_pDevice, whole, m_pSceneTexture->GetTexture(), 255, D3DBLEND_SRCALPHA,
                        D3DBLEND_INVSRCALPHA, false, 0xFFFFFFFF);
        DrawTextureQuad(m_pDevice, whole, m_pGlowTexture->GetTexture(), finalAlpha, D3DBLEND_SRCALPHA,
                        D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    }
    return S_OK;
}
