/*
 * Copies a source texture to a destination and blackens the pixels that aren't bright enough,
 * using fixed-function texture stages instead of shaders. SetColour supplies a vertex colour that
 * is added to each pixel and a one-pixel texture that is subtracted from it, and the two decide
 * where the cut falls. Render switches to the destination, Draw covers it with a rectangle using
 * the stages from ApplyStages, and Render then puts back the target and depth surface it found.
 * IsAvailable shows the same stages to the driver and remembers the answer.
 */
#include <Engine/Graphics/BrillianceSelector.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ColourArray.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>

namespace
{
// The clamp keeps negative values from an undefined conversion to DWORD and each result within the
// eight bits that Draw shifts into place.
DWORD ColourByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

// The order of the operands matters for D3DTOP_SUBTRACT, which takes colour2 away from colour1.
void SetStage(CDeviceStateManager& cache, DWORD stage, D3DTEXTUREOP colourOp, DWORD colour1, DWORD colour2)
{
    cache.SetTextureStageState(stage, D3DTSS_COLORARG1, colour1);
    cache.SetTextureStageState(stage, D3DTSS_COLORARG2, colour2);
    cache.SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
}

void SetStageAlpha(CDeviceStateManager& cache, DWORD stage, DWORD argument)
{
    cache.SetTextureStageState(stage, D3DTSS_ALPHAARG1, argument);
    cache.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

// The remembered answer of IsAvailable; bAvailable means something only once bAsked is set.
struct SelectorAvailability
{
    bool bAsked = false;
    bool bAvailable = false;
};

SelectorAvailability& Availability()
{
    static SelectorAvailability s_Availability;
    return s_Availability;
}
}

CBrillianceSelector::CBrillianceSelector(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource,
                                         IDirect3DTexture9* pDestination)
    : m_bValid(true), m_pDevice(pDevice), m_pSource(pSource), m_pDestination(pDestination), m_pSavedDepth(nullptr),
      m_pSavedTarget(nullptr), m_Colour(0.0f, 0.0f, 0.0f, 1.0f)
{
    CDeviceStateManager::Instance();
    // Stays zeroed, which is D3DFMT_UNKNOWN, when there is no back buffer. The threshold object is
    // created even then, because SetColour uses m_pThreshold without a check.
    D3DSURFACE_DESC backBuffer = {};
    // The back buffer only proves that the device works and supplies a format here; Render fetches
    // the target that is current at that time.
    if (pDevice && SUCCEEDED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_pSavedTarget)) &&
        m_pSavedTarget)
    {
        m_pSavedTarget->GetDesc(&backBuffer);
        m_pSavedTarget->Release();
    }
    else
    {
        m_pSavedTarget = nullptr;
        m_bValid = false;
    }
    if (pDevice && SUCCEEDED(pDevice->GetDepthStencilSurface(&m_pSavedDepth)) && m_pSavedDepth)
        m_pSavedDepth->Release();
    else
    {
        m_pSavedDepth = nullptr;
        m_bValid = false;
    }
    // The threshold pixel lives in the managed pool: it survives device resets.
    m_pThreshold.reset(new CManagedTexture(1, 1, 1, backBuffer.Format, 0, D3DPOOL_MANAGED));
}

CBrillianceSelector::~CBrillianceSelector() = default;

// The stages always cut at a channel sum of 1.5, an average of 0.5, so the threshold is turned
// into the amount to subtract first. A threshold of 0.7 stores 0.2, and grey 0.7 then lands
// exactly on the cut. Thresholds below 0.5 store 0 and act like 0.5; to let darker pixels pass,
// raise the colour instead: adding 0.2 brings grey 0.3 to the cut.
void CBrillianceSelector::SetColour(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold)
{
    m_Colour = colour;
    IDirect3DTexture9* pThreshold = m_pThreshold->GetTexture();
    // Without a threshold texture there is nothing to write the threshold into.
    if (!pThreshold)
        return;
    const ColourRGB subtracted = {std::max(threshold.x - 0.5f, 0.0f), std::max(threshold.y - 0.5f, 0.0f),
                                  std::max(threshold.z - 0.5f, 0.0f)};
    WriteTextureColours(pThreshold, ColourArray(1, std::vector<ColourRGB>(1, subtracted)));
}

// CBrillianceBlur calls this ahead of each Render, so that the selector works on the textures its
// targets hold at that moment.
void CBrillianceSelector::SetTextures(IDirect3DTexture9* pSource, IDirect3DTexture9* pDestination)
{
    m_pSource = pSource;
    m_pDestination = pDestination;
}

// Gets the device as an argument so that IsAvailable can test the setup with null textures. It
// leaves the cached states changed, so callers put it between PushStates and PopStates; textures,
// vertex format and shaders are set on the device directly.
void CBrillianceSelector::ApplyStages(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource,
                                      IDirect3DTexture9* pThreshold)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        cache.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    for (DWORD sampler = 0; sampler < 2; ++sampler)
    {
        cache.SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        cache.SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // The vertices carry a single set of coordinates, while a stage by default looks for the set
    // with its own number.
    for (DWORD stage : {0, 1, 2, 7})
        cache.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    // The source is bound twice: stage 0 feeds the brightness test, and stage 7 needs the
    // untouched colour again after the test has overwritten the running value.
    pDevice->SetTexture(0, pSource);
    pDevice->SetTexture(1, pThreshold);
    pDevice->SetTexture(7, pSource);
    // White stands for 1.0 in every channel. The dot product takes 0.5 off both operands and
    // multiplies by 4, so a channel c against 1.0 contributes 2c − 1; in the MODULATE4X stages a
    // factor of 1.0 leaves just the 4.
    cache.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);

    // colour + vertex colour, less the threshold; 2 (R + G + B) − 3 by the dot product,
    // multiplied by 256 in four steps, so that 1/512 above a sum of 1.5 already passes.
    SetStage(cache, 0, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE);
    SetStageAlpha(cache, 0, D3DTA_TEXTURE);
    SetStage(cache, 1, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE);
    SetStageAlpha(cache, 1, D3DTA_TFACTOR);
    SetStage(cache, 2, D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_TFACTOR);
    SetStageAlpha(cache, 2, D3DTA_TFACTOR);
    for (DWORD stage = 3; stage <= 6; ++stage)
    {
        SetStage(cache, stage, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR);
        SetStageAlpha(cache, stage, D3DTA_TFACTOR);
    }
    // Multiplies the mask by the source. Grey 0.6 sums to 1.8, which gives 0.6 and, after the
    // gain, a mask clamped to 1, so it is copied unchanged. Grey 0.4 sums to 1.2, which gives −0.6
    // and ends as black.
    SetStage(cache, 7, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetStageAlpha(cache, 7, D3DTA_TFACTOR);

    cache.SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The texture stages above take effect only while no pixel shader is bound.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
}

void CBrillianceSelector::SetupStages(IDirect3DTexture9* pSource, IDirect3DTexture9* pThreshold)
{
    ApplyStages(m_pDevice, pSource, pThreshold);
}

void CBrillianceSelector::Draw(int left, int top, int right, int bottom)
{
    // The member order has to match the vertex format set in ApplyStages: transformed position,
    // diffuse colour, one pair of texture coordinates.
    struct SelectionVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    const D3DCOLOR colour = (ColourByte(m_Colour.a) << 24) | (ColourByte(m_Colour.r) << 16) |
                            (ColourByte(m_Colour.g) << 8) | ColourByte(m_Colour.b);
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    const SelectionVertex vertices[6] = {
        {l, t, 0, 1, colour, 0, 0}, {r, t, 0, 1, colour, 1, 0}, {r, b, 0, 1, colour, 1, 1},
        {l, t, 0, 1, colour, 0, 0}, {r, b, 0, 1, colour, 1, 1}, {l, b, 0, 1, colour, 0, 1},
    };
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    SetupStages(m_pSource, m_pThreshold->GetTexture());
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(SelectionVertex));
    // The source is itself a render target of CBrillianceBlur and must not stay bound when it is
    // next drawn into.
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(7, nullptr);
    cache.PopStates();
}

HRESULT CBrillianceSelector::Render()
{
    if (!m_bValid || !m_pDestination)
        return E_FAIL;
    // Saved afresh on each call, because the caller may have its own texture set as target. The
    // references are dropped at once, so these pointers count only until the end of this call.
    m_pSavedTarget = nullptr;
    m_pSavedDepth = nullptr;
    if (SUCCEEDED(m_pDevice->GetRenderTarget(0, &m_pSavedTarget)) && m_pSavedTarget)
        m_pSavedTarget->Release();
    if (SUCCEEDED(m_pDevice->GetDepthStencilSurface(&m_pSavedDepth)) && m_pSavedDepth)
        m_pSavedDepth->Release();
    else
        m_pSavedDepth = nullptr;

    IDirect3DSurface9* pLevel = nullptr;
    HRESULT hr = m_pDestination->GetSurfaceLevel(0, &pLevel);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetRenderTarget(0, pLevel);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (SUCCEEDED(hr))
    {
        D3DSURFACE_DESC desc = {};
        pLevel->GetDesc(&desc);
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        Draw(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
        // This also resets the viewport to the whole restored target, so a caller that used a
        // smaller one has to set it again.
        hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    }
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (pLevel)
        pLevel->Release();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to set render target in %s: %s\n", "CBrillianceSelector::Render",
                  GetDirectXErrorText(hr));
        m_bValid = false;
        return hr;
    }
    return S_OK;
}

// Asks the driver once and then repeats that answer, even if the device changes later.
bool CBrillianceSelector::IsAvailable()
{
    SelectorAvailability& availability = Availability();
    if (availability.bAsked)
        return availability.bAvailable;
    IDirect3DDevice9* pDevice = CDeviceStateManager::Instance().GetDevice();
    // Returns without setting bAsked, so a call made before the device exists doesn't fix the
    // answer at false.
    if (!pDevice)
        return false;
    availability.bAsked = true;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    ApplyStages(pDevice, nullptr, nullptr);
    DWORD passes = 0;
    // Only success or failure counts; the number of passes reported is ignored.
    availability.bAvailable = pDevice->ValidateDevice(&passes) >= 0;
    cache.PopStates();
    return availability.bAvailable;
}
