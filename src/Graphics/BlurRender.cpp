/*
 * Blurs a texture by drawing it back and forth between two render targets, each pass summing
 * several slightly shifted copies, the taps, at equal weight. SetLevel or SetParams chooses
 * passes, taps and radius; Render then notes the device's targets, settles a draw plan, works out
 * backwards which texels each pass must fill, runs the passes and puts the targets back. The
 * random shifts and the level constants are shared by every blur, and each construction renews
 * them. A failure clears m_bValid, after which Render returns null at once.
 */
#include <Engine/Graphics/BlurRender.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Random.h>
#include <Engine/Utils/SingleFloat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The level constants, the same for every blur.
struct BlurLevels
{
    // Below nThreshold a level scales the passes and taps; from there on both stay full and just
    // the radius grows, by fRadiusStep a level.
    int nThreshold = 5;
    int nFullPasses = 5;
    int nFullTaps = 4;
    float fRadiusStep = 0.0001f;
};

BlurLevels& Levels()
{
    static BlurLevels s_Levels;
    return s_Levels;
}

std::vector<std::pair<float, float>>& SampleTable()
{
    static std::vector<std::pair<float, float>> s_Table;
    return s_Table;
}

// Box-Muller: two uniform numbers make one normally distributed one. The lower bound of u keeps
// the logarithm finite and caps a sample at about 4.3 either way, as the root of -2 ln 0.0001 is
// 4.29.
float GaussianSample()
{
    const float u = RandomFloat(0.0001f, 0.9999f);
    const float v = RandomFloat(0.0f, 1.0f);
    return std::sqrt(-2.0f * std::log(u)) * std::cos(TWO_PI * v);
}

// Replaces the shared table, so constructing one blur also changes the shifts of those already
// alive. The offsets, their mean and the rectangles are all taken from this table and agree as
// long as it is not refilled in between.
void FillSampleTable()
{
    std::vector<std::pair<float, float>>& table = SampleTable();
    table.clear();
    table.reserve(CRandomBlur::SAMPLE_COUNT);
    for (int i = 0; i < CRandomBlur::SAMPLE_COUNT; ++i)
    {
        // Two named values fix the order of the random draws, which the evaluation of call
        // arguments would leave open. The one drawn first becomes the vertical shift.
        const float first = GaussianSample();
        const float second = GaussianSample();
        table.emplace_back(second, first);
    }
}

// Rounds to the nearest byte and clamps at both ends: 0.25 gives 63.75 + 0.5, cut to 64.
DWORD WeightByte(float weight)
{
    if (weight >= 1.0f)
        return 255;
    if (weight <= 0.0f)
        return 0;
    return static_cast<DWORD>(weight * 255.0f + 0.5f);
}

void LogSizeLine(UINT width, UINT height)
{
    LogPrintf(g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", width, height);
}

// Render-target formats that keep no alpha: a pass of one draw into them needs no clear and no
// adding, as black plus the draw is the draw. (Into a format with alpha the clear's opaque alpha
// stays under the added draws.)
bool HasNoAlpha(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_X4R4G4B4:
        return true;
    default:
        return false;
    }
}

// Every draw of a pass: no fog, no depth test, depth writes or depth bias.
constexpr DrawStateRow NO_DEPTH_STATES[] = {
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_ZWRITEENABLE, FALSE),
    RenderRow(D3DRS_ZENABLE, FALSE),
    RenderRow(D3DRS_DEPTHBIAS, 0),
};

// A pass of several draws, or into a target with alpha, adds them up.
constexpr DrawStateRow ADDING_STATES[] = {
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_ONE),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_ONE),
};

// A tap drawn alone: the source mirrored at its edges through coordinate set 0.
constexpr DrawStateRow TAP_SOURCE_STATES[] = {
    SamplerRow(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR),
    SamplerRow(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR),
    StageRow(0, D3DTSS_TEXCOORDINDEX, 0),
};
// Its colour as it is at the weight 1, else times the weight in the texture factor.
constexpr DrawStateRow TAP_WHOLE_COLOUR_STATES[] = {
    StageRow(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
};
constexpr DrawStateRow TAP_WEIGHTED_COLOUR_STATES[] = {
    StageRow(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_COLORARG2, D3DTA_TFACTOR),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
};
// The source's alpha, stage 1 off.
constexpr DrawStateRow TAP_ALPHA_STATES[] = {
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};

// The most taps one draw sums: the vertex format has 8 coordinate sets.
const int MOST_TAPS_IN_A_DRAW = 8;

// Corners of the quad's two triangles and their (0/1, 0/1) texture corners.
const int CORNER_X[6] = {0, 2, 2, 0, 2, 0};
// The x and y corners are indices into m_Quad, which holds left, top, right, bottom: 0 and 2 pick
// an x, 1 and 3 a y. Both triangles run clockwise on screen, starting at the top left. The four
// tables go together entry by entry.
const int CORNER_Y[6] = {1, 1, 3, 1, 3, 3};
const float CORNER_U[6] = {0, 1, 1, 0, 1, 0};
const float CORNER_V[6] = {0, 0, 1, 0, 1, 1};
}

// The height comes before the width. A zero in either takes the size of the source's top level
// instead, and a negative size counts by its magnitude.
CRandomBlur::CRandomBlur(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, int height, int width,
                         bool bUseWeightFactor)
{
    Construct(pDevice, pSource, height, width, bUseWeightFactor);
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, int size, bool bUseWeightFactor)
{
    Construct(pDevice, pSource, size, size, bUseWeightFactor);
}

CRandomBlur::~CRandomBlur() = default;

const std::vector<std::pair<float, float>>& CRandomBlur::GetSampleTable()
{
    return SampleTable();
}

// Sets the plain members before the null check, so that a blur without device or source is still
// in a defined state with m_bValid false. The order further on matters too: the targets' size
// feeds the quad and viewport, and the stage count feeds the vertex block.
void CRandomBlur::Construct(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, int height, int width,
                            bool bUseWeightFactor)
{
    m_Quad[0] = m_Quad[1] = m_Quad[2] = m_Quad[3] = 0;
    m_bValid = false;
    m_nPasses = 1;
    m_nTaps = 1;
    m_fRadius = 0.0f;
    m_pDevice = pDevice;
    m_pSource = pSource;
    m_pSavedDepth = nullptr;
    m_pSavedTarget = nullptr;
    m_SavedViewport = D3DVIEWPORT9();
    m_Viewport = D3DVIEWPORT9();
    m_bUseWeightFactor = bUseWeightFactor;
    m_fWeightFactor = 1.0f;
    m_nTextureStages = 1;
    m_nVertexStride = 0;
    CDeviceStateManager::Instance();
    if (!pDevice || !pSource)
        return;

    // Set before the targets are read, because ReadDeviceTargets only ever clears it.
    m_bValid = true;
    ReadDeviceTargets();

    D3DSURFACE_DESC source = {};
    pSource->GetLevelDesc(0, &source);
    UINT textureWidth = source.Width;
    UINT textureHeight = source.Height;
    if (textureWidth == 0 || textureHeight == 0)
        LogSizeLine(textureWidth, textureHeight);
    if (width != 0 && height != 0)
    {
        textureHeight = static_cast<UINT>(std::abs(height));
        textureWidth = static_cast<UINT>(std::abs(width));
        if (textureWidth == 0 || textureHeight == 0)
            LogSizeLine(textureWidth, textureHeight);
    }

    // Two targets of the source's format, so that a pass never has to read the texture it draws
    // into.
    m_Targets.clear();
    m_Targets.resize(2);
    for (CManagedTexturePtr& target : m_Targets)
        target.reset(new CManagedTexture(textureWidth, textureHeight, 1, source.Format, D3DUSAGE_RENDERTARGET,
                                         D3DPOOL_DEFAULT));

    m_Quad[2] = static_cast<int>(textureWidth);
    m_Quad[3] = static_cast<int>(textureHeight);
    m_Viewport = {0, 0, textureWidth, textureHeight, 0.0f, 1.0f};
    if (textureWidth == 0 || textureHeight == 0)
        LogSizeLine(textureWidth, textureHeight);

    FillSampleTable();
    m_fWeightFactor = 1.0f;
    Levels() = BlurLevels();

    D3DCAPS9 caps = {};
    pDevice->GetDeviceCaps(&caps);
    // A device claiming absurd stage counts would only make the vertex block huge.
    m_nTextureStages = static_cast<int>(std::min<DWORD>(caps.MaxSimultaneousTextures, 64));
    // Each vertex has 4 floats of position and 2 for every texture stage, 4 bytes each. With 8
    // stages that is 4 * (4 + 16) = 80 bytes, and the six vertices take 120 floats.
    m_nVertexStride = 4 * (4 + 2 * static_cast<UINT>(m_nTextureStages));
    m_Vertices.assign(6 * m_nVertexStride / sizeof(float), 0.0f);
}

// Notes what RestoreRenderTarget has to put back. Render calls it anew each time, since the caller
// may have switched targets after construction. A missing render target or viewport makes the blur
// invalid, a missing depth surface does not.
void CRandomBlur::ReadDeviceTargets()
{
    // Held without references: the device keeps them alive while they are current.
    m_pSavedTarget = nullptr;
    m_pSavedDepth = nullptr;
    HRESULT hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (SUCCEEDED(hr) && m_pSavedTarget)
        m_pSavedTarget->Release();
    else
    {
        m_pSavedTarget = nullptr;
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        m_bValid = false;
    }
    hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
    if (SUCCEEDED(hr) && m_pSavedDepth)
        m_pSavedDepth->Release();
    else
    {
        m_pSavedDepth = nullptr;
        // A device without a depth-stencil surface has none to put back.
        if (hr != D3DERR_NOTFOUND)
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            m_bValid = false;
        }
    }
    if (FAILED(m_pDevice->GetViewport(&m_SavedViewport)))
        m_bValid = false;
}

// Level 0 and below mean no blur. Level 3 gives 3 passes and 12 / 5 = 2.4, cut to 2 taps; level 1
// gives 4 / 5, cut to 0 taps, for which Render hands back the source. Level 15 has the full 5
// passes of 4 taps and a radius of 10 * 0.0001 + 0.000001 = 0.001001.
void CRandomBlur::SetLevel(int level)
{
    const BlurLevels& levels = Levels();
    if (level <= 0)
    {
        m_nPasses = 0;
        m_nTaps = 0;
        m_fRadius = 0.0f;
    }
    else if (level < levels.nThreshold)
    {
        const float share = SingleFloat(1.0f / static_cast<float>(levels.nThreshold));
        m_nPasses = static_cast<int>(SingleFloat(SingleFloat(static_cast<float>(levels.nFullPasses * level)) * share));
        m_nTaps = static_cast<int>(SingleFloat(SingleFloat(static_cast<float>(levels.nFullTaps * level)) * share));
        // Tiny, but above the 0.0000001 under which Render skips the passes.
        m_fRadius = 0.000001f;
    }
    else
    {
        m_nPasses = levels.nFullPasses;
        m_nTaps = levels.nFullTaps;
        m_fRadius = static_cast<float>(level - levels.nThreshold) * levels.fRadiusStep + 0.000001f;
    }
    // Lets GetDrawPlan trade passes for taps, which it does for the full levels alone.
    m_bLevelKernel = level >= levels.nThreshold;
    m_bResultCurrent = false;
}

// Takes the numbers as given, with negative counts raised to 0. Clearing m_bLevelKernel keeps
// GetDrawPlan from regrouping them. The radius may be negative: only its magnitude decides whether
// there is a blur.
void CRandomBlur::SetParams(int passes, int taps, float radius)
{
    m_nPasses = passes < 0 ? 0 : passes;
    m_nTaps = taps < 0 ? 0 : taps;
    m_fRadius = radius;
    m_bLevelKernel = false;
    m_bResultCurrent = false;
}

// Returns null on failure, the source itself when there is nothing to blur, else the target drawn
// last, which the next Render may overwrite. On each way out after the targets were read
// successfully, the device's own targets are put back first.
IDirect3DTexture9* CRandomBlur::Render()
{
    if (!m_bValid)
        return nullptr;
    ReadDeviceTargets();
    if (!m_bValid)
        return nullptr;
    if (m_nTaps == 0 || m_nPasses == 0 || std::fabs(m_fRadius) < 0.0000001f)
    {
        if (FAILED(RestoreRenderTarget()))
            return nullptr;
        return m_pSource;
    }

    const DrawPlan plan = GetDrawPlan();
    const std::vector<TexelRect> rects = PassRects(plan);
    // Nothing of the result is read: the last one stays.
    const bool bNothingUsed = rects[plan.passes - 1].right <= rects[plan.passes - 1].left ||
                              rects[plan.passes - 1].bottom <= rects[plan.passes - 1].top;
    for (int pass = 0; pass < plan.passes && !bNothingUsed; ++pass)
    {
        // Pass 0 reads the source and draws target 0, pass 1 reads target 0 and draws target 1,
        // pass 2 goes back to target 0. The result is therefore in target (passes + 1) % 2: after
        // 3 passes, target 0.
        IDirect3DTexture9* pInput = pass == 0 ? m_pSource : m_Targets[(pass + 1) % 2]->GetTexture();
        const HRESULT hr = pInput ? RenderPass(pInput, m_Targets[pass % 2].get(), pass, plan, rects[pass]) : E_FAIL;
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            m_bValid = false;
            RestoreRenderTarget();
            return nullptr;
        }
    }
    if (FAILED(RestoreRenderTarget()))
        return nullptr;
    m_bResultCurrent = true;
    return m_Targets[(plan.passes + 1) % 2]->GetTexture();
}

// Limits the work to the part of the result that will be sampled, in texture coordinates from 0 to
// 1; null means all of it. The rectangle is copied, so the caller's need not outlive the call.
void CRandomBlur::SetUsedRect(const UvRect* pRect)
{
    m_bUsedRect = pRect != nullptr;
    m_UsedRect = pRect ? *pRect : UvRect{0, 0, 1, 1};
}

// Tells which part of the source the blur reads for the used rectangle: the last entry of
// PassRects, turned back into texture coordinates. Without a blur the source is handed out as it
// is, so the used rectangle itself applies. The sizes are at least 1, which keeps the divisions
// defined for an empty quad.
CRandomBlur::UvRect CRandomBlur::GetReadRect() const
{
    const DrawPlan plan = GetDrawPlan();
    const float width = static_cast<float>(std::max(1, m_Quad[2] - m_Quad[0]));
    const float height = static_cast<float>(std::max(1, m_Quad[3] - m_Quad[1]));
    if (m_nTaps == 0 || m_nPasses == 0 || std::fabs(m_fRadius) < 0.0000001f)
        return m_UsedRect;
    const TexelRect read = PassRects(plan).back();
    return {read.left / width, read.top / height, read.right / width, read.bottom / height};
}

// Entry i is the area pass i must draw; the extra last entry is what pass 0 reads. Walks from the
// last pass to the first, widening the area by each pass's reach. At a width of 256, used
// coordinates 0.25 to 0.5 give texels 63 to 129; a reach of 1.3 adds ceil(1.3) + 1 = 3 on each
// side, so the pass before draws 60 to 132.
std::vector<CRandomBlur::TexelRect> CRandomBlur::PassRects(const DrawPlan& plan) const
{
    const int width = m_Quad[2] - m_Quad[0], height = m_Quad[3] - m_Quad[1];
    // An area wholly outside the quad comes out with right <= left or bottom <= top, which the
    // loop below and Render treat as empty.
    const auto clamp = [width, height](TexelRect rect) {
        rect.left = std::max(0, rect.left);
        rect.top = std::max(0, rect.top);
        rect.right = std::min(width, rect.right);
        rect.bottom = std::min(height, rect.bottom);
        return rect;
    };
    // The texels a sample of the used coordinates can touch: its bilinear pair on either side.
    TexelRect rect = {0, 0, width, height};
    if (m_bUsedRect && (m_UsedRect.right <= m_UsedRect.left || m_UsedRect.bottom <= m_UsedRect.top))
        rect = {0, 0, 0, 0};
    else if (m_bUsedRect)
        rect = clamp({static_cast<int>(std::floor(m_UsedRect.left * width)) - 1,
                      static_cast<int>(std::floor(m_UsedRect.top * height)) - 1,
                      static_cast<int>(std::ceil(m_UsedRect.right * width)) + 1,
                      static_cast<int>(std::ceil(m_UsedRect.bottom * height)) + 1});
    const int passes = std::max(0, plan.passes);
    std::vector<TexelRect> rects(static_cast<size_t>(passes) + 1, rect);
    for (int pass = passes - 1; pass >= 0; --pass)
    {
        rects[pass] = rect;
        // An empty area needs nothing from earlier passes, so it stays empty down to pass 0.
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            continue;
        // A tap at texel centre + d reads the texels at floor(d) and floor(d) + 1 from it; a read
        // mirrored back at an edge stays within that reach of the edge.
        float reach[2] = {0, 0};
        float mean[2];
        TapMean(pass, plan.taps, mean);
        for (int tap = 0; tap < plan.taps; ++tap)
        {
            float offset[2];
            TapOffset(pass, tap, plan, mean, offset);
            reach[0] = std::max(reach[0], std::fabs(offset[0] * width - 0.5f));
            reach[1] = std::max(reach[1], std::fabs(offset[1] * height - 0.5f));
        }
        const int dx = static_cast<int>(std::ceil(reach[0])) + 1, dy = static_cast<int>(std::ceil(reach[1])) + 1;
        // What this pass reads is what the pass before it draws.
        rect = clamp({rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy});
    }
    rects[passes] = rect;
    return rects;
}

// Regroups a full level's taps into fewer passes when one draw can sum more of them. With 8
// stages, 5 passes of 4 taps are 20, which become 20 / 8 = 2 passes of 8 taps at a wider radius.
// The given plan stays where the taps per draw would not grow, where no pass is saved, or for an
// empty quad, whose size TapOffset divides by.
CRandomBlur::DrawPlan CRandomBlur::GetDrawPlan() const
{
    const DrawPlan given = GivenPlan();
    const int taps = std::min(std::min(m_nTextureStages, MOST_TAPS_IN_A_DRAW), m_nPasses * m_nTaps);
    if (!m_bLevelKernel || m_nTaps <= 0 || taps <= m_nTaps || m_Quad[2] <= 0 || m_Quad[3] <= 0)
        return given;
    // As many full draws as the taps fill: never more taps in all than the level's.
    const int passes = std::max(1, m_nPasses * m_nTaps / taps);
    if (passes >= m_nPasses)
        return given;
    // The radius of the same spread, found by halving. The spread grows with the radius (the
    // bilinear term only wobbles within a texel), so the search closes on the crossing.
    const double target = KernelSpread(m_nPasses, m_nTaps, m_fRadius);
    // Doubles high until its spread reaches the target, at most 16 times, then halves the gap. In
    // the halving, low moves only to radii that fall short and high only to ones that reach the
    // target.
    float low = 0.0f, high = m_fRadius;
    for (int i = 0; i < 16 && KernelSpread(passes, taps, high) < target; ++i)
        high *= 2.0f;
    for (int i = 0; i < 32; ++i)
    {
        const float middle = 0.5f * (low + high);
        if (KernelSpread(passes, taps, middle) < target)
            low = middle;
        else
            high = middle;
    }
    return {passes, taps, 0.5f * (low + high)};
}

// Adds up the variance of every pass in square texels, both axes together, as the variances of
// blurs run one after another add. This is why fewer passes need a larger radius for the same
// softness.
double CRandomBlur::KernelSpread(int passes, int taps, float radius) const
{
    const DrawPlan plan = {passes, taps, radius};
    const double size[2] = {static_cast<double>(m_Quad[2] - m_Quad[0]), static_cast<double>(m_Quad[3] - m_Quad[1])};
    double spread = 0.0;
    for (int pass = 0; pass < passes && taps > 0; ++pass)
    {
        float mean[2];
        TapMean(pass, taps, mean);
        for (int tap = 0; tap < taps; ++tap)
        {
            float offset[2];
            TapOffset(pass, tap, plan, mean, offset);
            for (int axis = 0; axis < 2; ++axis)
            {
                // In texels from the texel's centre, where the half-texel shift puts a tap of no offset.
                const double texels = static_cast<double>(offset[axis]) * size[axis] - 0.5;
                const double fraction = texels - std::floor(texels);
                // The second term is the variance of the bilinear filter between two texels. A tap
                // at 1.25 weighs texel 1 by 0.75 and texel 2 by 0.25, a mean square of 0.75 + 1 =
                // 1.75, the same as 1.5625 + 0.1875.
                spread += (texels * texels + fraction * (1.0 - fraction)) / taps;
            }
        }
    }
    return spread;
}

// The viewport goes last, because setting render target 0 resets it to the whole surface. The
// first failure skips the remaining steps and makes the blur invalid. A null depth surface is put
// back as none.
HRESULT CRandomBlur::RestoreRenderTarget()
{
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        m_bValid = false;
    }
    return hr;
}

// Averages the samples of one pass so that TapOffset can subtract it; otherwise an uneven random
// draw would shift the whole picture. Pass 2 of a plan with 8 taps uses entries 16 to 23, wrapping
// at the table's end.
void CRandomBlur::TapMean(int pass, int taps, float mean[2]) const
{
    const std::vector<std::pair<float, float>>& table = SampleTable();
    mean[0] = mean[1] = 0.0f;
    if (taps <= 0 || table.empty())
        return;
    for (int tap = 0; tap < taps; ++tap)
    {
        const auto& sample = table[static_cast<size_t>(pass * taps + tap) % table.size()];
        mean[0] += sample.first;
        mean[1] += sample.second;
    }
    mean[0] /= static_cast<float>(taps);
    mean[1] /= static_cast<float>(taps);
}

// Gives a tap's shift in texture coordinates. Needs a filled table and a quad with some width and
// height. Must pick the same entries as TapMean, or the taps no longer centre on zero.
void CRandomBlur::TapOffset(int pass, int tap, const DrawPlan& plan, const float mean[2], float offset[2]) const
{
    const std::vector<std::pair<float, float>>& table = SampleTable();
    const auto& sample = table[static_cast<size_t>(pass * plan.taps + tap) % table.size()];
    const float width = static_cast<float>(m_Quad[2] - m_Quad[0]);
    const float height = static_cast<float>(m_Quad[3] - m_Quad[1]);
    // The half texel is there because Direct3D 9 puts pixel centres at whole coordinates. At a
    // width of 256 and a radius of 0.001, a sample 1.0 above the mean gives 0.001 + 0.00195 =
    // 0.00295, or 0.256 texels right of the texel's centre.
    offset[0] = plan.radius * (sample.first - mean[0]) + 0.5f / width;
    offset[1] = plan.radius * (sample.second - mean[1]) + 0.5f / height;
}

// Draws one pass of the unregrouped plan. The pass number also indexes the rectangles, so it must
// be below that plan's pass count.
HRESULT CRandomBlur::RenderPass(IDirect3DTexture9* pSource, CManagedTexture* pTarget, int pass)
{
    const DrawPlan plan = GivenPlan();
    return RenderPass(pSource, pTarget, pass, plan, PassRects(plan)[pass]);
}

// Draws all taps of one pass into the given target, limited to rect. Leaves the device on that
// target without depth, so the caller must run RestoreRenderTarget afterwards, on failure too.
HRESULT CRandomBlur::RenderPass(IDirect3DTexture9* pSource, CManagedTexture* pTarget, int pass,
                                const DrawPlan& plan, const TexelRect& rect)
{
    IDirect3DTexture9* pTexture = pTarget->GetTexture();
    IDirect3DSurface9* pLevel = nullptr;
    HRESULT hr = pTexture ? pTexture->GetSurfaceLevel(0, &pLevel) : pTarget->GetLastResult();
    if (SUCCEEDED(hr) && !pLevel)
        hr = E_FAIL;
    D3DSURFACE_DESC target = {};
    if (pLevel)
        pLevel->GetDesc(&target);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetRenderTarget(0, pLevel);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    // Gives back the reference from GetSurfaceLevel ahead of the failure check, so that both ways
    // out release it. Once set, the device holds its own.
    if (pLevel)
        pLevel->Release();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        m_bValid = false;
        return hr;
    }

    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr))
    {
        D3DSURFACE_DESC source = {};
        if (m_pSource)
            m_pSource->GetLevelDesc(0, &source);
        LogPrintf(g_Log, "ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_Viewport.Width),
                  static_cast<int>(m_Viewport.Height));
        LogPrintf(g_Log, " Texture.W = %i,  Texture.H = %i \n", static_cast<int>(source.Width),
                  static_cast<int>(source.Height));
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
        m_bValid = false;
        // A pass that could not set its viewport drew nothing usable: the blur reports it.
        return hr;
    }
    // The save level opens before the clear, so that a pass of part of the target clears only
    // that part (the clear keeps to the scissor rectangle).
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    if (rect.left > 0 || rect.top > 0 || rect.right < m_Quad[2] || rect.bottom < m_Quad[3])
    {
        const RECT scissor = {rect.left, rect.top, rect.right, rect.bottom};
        m_pDevice->SetScissorRect(&scissor);
        cache.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    else
        cache.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // With 8 stages, 4 taps fit one draw, while 12 take a draw of 8 and one of 4. The second would
    // overwrite the first without adding, and adding needs the target cleared to black.
    const bool bOneDraw = plan.taps == 1 || (plan.taps <= m_nTextureStages && m_nTextureStages > 1);
    const bool bAdding = !bOneDraw || !HasNoAlpha(target.Format);
    if (bAdding)
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);

    const DrawStateRow passRows[] = {
        RenderRow(D3DRS_ALPHABLENDENABLE, bAdding ? TRUE : FALSE),
        RenderRow(D3DRS_ALPHATESTENABLE, FALSE),
        RenderRow(D3DRS_ZENABLE, FALSE),
    };
    ApplyDrawStates(cache, passRows);
    if (bAdding)
        ApplyDrawStates(cache, ADDING_STATES);

    float mean[2];
    TapMean(pass, plan.taps, mean);
    // Equal shares that sum to 1 keep the brightness. The weight factor applies in every pass, so
    // 0.9 over two passes leaves 0.81.
    float weight = 1.0f / static_cast<float>(plan.taps);
    if (m_bUseWeightFactor)
        weight *= m_fWeightFactor;
    for (int tap = 0; tap < plan.taps;)
    {
        // Takes as many taps at once as there are stages. A single one left over, such as the
        // ninth on 8 stages, goes to DrawTap, as DrawTaps refuses fewer than two.
        const int left = plan.taps - tap;
        if (left > 1 && m_nTextureStages > 1)
        {
            const int count = std::min(left, m_nTextureStages);
            DrawTaps(tap, count, pass, pSource, weight, plan);
            tap += count;
        }
        else
        {
            float offset[2];
            TapOffset(pass, tap, plan, mean, offset);
            DrawTap(weight, offset, pSource);
            ++tap;
        }
    }
    cache.PopStates();
    return S_OK;
}

// Draws the quad once with a single shifted texture. Its own save level is nested in that of
// RenderPass and leaves the blend setup alone, so the pass decides whether the tap adds to the
// target or replaces it.
HRESULT CRandomBlur::DrawTap(float weight, const float offset[2], IDirect3DTexture9* pSource)
{
    struct TapVertex
    {
        float x, y, z, rhw, u, v;
    };
    TapVertex vertices[6];
    for (int i = 0; i < 6; ++i)
        vertices[i] = {static_cast<float>(m_Quad[CORNER_X[i]]), static_cast<float>(m_Quad[CORNER_Y[i]]), 0.0f, 1.0f,
                       offset[0] + CORNER_U[i], offset[1] + CORNER_V[i]};

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    ApplyDrawStates(cache, TAP_SOURCE_STATES);
    m_pDevice->SetTexture(0, pSource);
    const DWORD level = WeightByte(weight);
    // The weight goes into red, green and blue alike: 0.25 gives 0xFF404040.
    cache.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000 | (level << 16) | (level << 8) | level);
    if (std::fabs(1.0f - weight) < 0.00001f)
        ApplyDrawStates(cache, TAP_WHOLE_COLOUR_STATES);
    else
        ApplyDrawStates(cache, TAP_WEIGHTED_COLOUR_STATES);
    ApplyDrawStates(cache, TAP_ALPHA_STATES);
    ApplyDrawStates(cache, NO_DEPTH_STATES);
    m_pDevice->SetFVF(GetTextureFVF(1));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TapVertex));
    m_pDevice->SetTexture(0, nullptr);
    cache.PopStates();
    return hr;
}

HRESULT CRandomBlur::DrawTaps(int firstTap, int count, int pass, IDirect3DTexture9* pSource, float weight)
{
    return DrawTaps(firstTap, count, pass, pSource, weight, GivenPlan());
}

// Sums several taps in one draw, one texture stage and coordinate set per tap. Accepts from 2 up
// to m_nTextureStages taps and fails before touching the device otherwise.
HRESULT CRandomBlur::DrawTaps(int firstTap, int count, int pass, IDirect3DTexture9* pSource, float weight,
                              const DrawPlan& plan)
{
    if (count < 2 || count > m_nTextureStages)
        return E_FAIL;
    float mean[2];
    // The mean is over all taps of the pass, not just this draw's, so that a pass split into
    // several draws stays centred as a whole.
    TapMean(pass, plan.taps, mean);
    const UINT floatsPerVertex = m_nVertexStride / sizeof(float);
    std::fill(m_Vertices.begin(), m_Vertices.end(), 0.0f);
    for (int i = 0; i < 6; ++i)
    {
        float* pVertex = &m_Vertices[i * floatsPerVertex];
        pVertex[0] = static_cast<float>(m_Quad[CORNER_X[i]]);
        pVertex[1] = static_cast<float>(m_Quad[CORNER_Y[i]]);
        pVertex[2] = 0.0f;
        pVertex[3] = 1.0f;
        for (int set = 0; set < count; ++set)
        {
            float offset[2];
            TapOffset(pass, firstTap + set, plan, mean, offset);
            // The sets follow the four position floats: set 3 lies in floats 10 and 11. Sets past
            // count stay zero.
            pVertex[4 + 2 * set] = offset[0] + CORNER_U[i];
            pVertex[5 + 2 * set] = offset[1] + CORNER_V[i];
        }
    }

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    ApplyDrawStates(cache, NO_DEPTH_STATES);
    const DWORD level = WeightByte(weight);
    // Unlike in DrawTap, the weight is in the alpha too, from where the stages after the first
    // take it.
    cache.SetRenderState(D3DRS_TEXTUREFACTOR, (level << 24) | (level << 16) | (level << 8) | level);
    for (int stage = 0; stage < count; ++stage)
    {
        // Stage 0 weighs its tap; each stage after it adds current + weight × texture, the
        // current alpha being the weight. Every tap reads the source mirrored through its own
        // coordinate set.
        const DWORD s = static_cast<DWORD>(stage);
        const DrawStateRow rows[] = {
            StageRow(s, D3DTSS_COLORARG1, stage == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT),
            StageRow(s, D3DTSS_COLORARG2, stage == 0 ? D3DTA_TFACTOR : D3DTA_TEXTURE),
            StageRow(s, D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_MODULATEALPHA_ADDCOLOR),
            StageRow(s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR),
            StageRow(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
            SamplerRow(s, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR),
            SamplerRow(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR),
            StageRow(s, D3DTSS_TEXCOORDINDEX, s),
        };
        ApplyDrawStates(cache, rows);
        m_pDevice->SetTexture(stage, pSource);
    }
    // Switching off the first unused stage ends the chain there, whatever the later ones hold.
    // With 8 taps every stage is in use and there is none to switch off.
    if (count < 8)
    {
        const DrawStateRow rows[] = {
            StageRow(static_cast<DWORD>(count), D3DTSS_COLOROP, D3DTOP_DISABLE),
            StageRow(static_cast<DWORD>(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        };
        ApplyDrawStates(cache, rows);
    }
    // Declares all the coordinate sets the vertex block has room for, not just count, so that the
    // format matches m_nVertexStride.
    m_pDevice->SetFVF(GetTextureFVF(m_nTextureStages));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Vertices.data(), m_nVertexStride);
    // The source must not stay bound while the next pass renders into it.
    for (int stage = 0; stage < count; ++stage)
        m_pDevice->SetTexture(stage, nullptr);
    cache.PopStates();
    return hr;
}

// Builds the format of a screen-space vertex with count texture sets, each two floats by default:
// 4 sets give 0x400 | 0x004 = 0x404. A count outside 0 to 8 is logged and yields the position
// alone.
DWORD CRandomBlur::GetTextureFVF(int count)
{
    if (count < 0 || count > 8)
    {
        LogPrintf(g_Log, "CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
        return D3DFVF_XYZRHW;
    }
    return D3DFVF_XYZRHW | (static_cast<DWORD>(count) << D3DFVF_TEXCOUNT_SHIFT);
}
