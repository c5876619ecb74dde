/*
 * Mixes two textures into a render-target texture with the fixed-function pipeline of Direct3D 9.
 * Constant tables of state rows describe every set-up, and the methods send them through the
 * shared state cache between PushStates and PopStates, while textures, vertex format and shaders
 * go straight to the device. Render is the main path: it chooses a technique when the mode is new,
 * scrolls the texture coordinates, switches to the target, draws the passes and puts the previous
 * target back. Trial and drawing both go through ApplyPass, so a technique is checked with the
 * states it is later drawn with. The technique 3, doubled-modulation and preview draws stand
 * beside this path and draw into whatever target is bound.
 */
#include <Engine/Graphics/TextureMixer.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>

#include <array>
#include <cstdio>
#include <iterator>

namespace
{
CDeviceStateManager& Cache()
{
    return CDeviceStateManager::Instance();
}

// Validation inside its own save level; false (logged) when the device refuses the set-up.
bool ValidateStages(IDirect3DDevice9* pDevice, const char* failure)
{
    // Only received because the call wants it: a set-up that the device accepts counts as valid
    // whatever number of passes it reports.
    DWORD passes = 0;
    // Judges the states and textures bound at this moment, so the caller must have applied the
    // whole pass before.
    const HRESULT hr = pDevice->ValidateDevice(&passes);
    if (FAILED(hr))
    {
        // The failure text is itself the format, so it must hold exactly one %s, for the error
        // text.
        LogPrintf(g_Log, failure, GetDirectXErrorText(hr));
        return false;
    }
    return true;
}

// Around every technique: no culling, depth or fog, blending off.
constexpr DrawStateRow TARGET_STATES[] = {
    RenderRow(D3DRS_CULLMODE, D3DCULL_NONE),
    RenderRow(D3DRS_ZENABLE, FALSE),
    RenderRow(D3DRS_ZWRITEENABLE, FALSE),
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_ALPHABLENDENABLE, FALSE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
};

// Both textures' samplers wrap in u and v; the two-pass techniques wrap the first in w too.
constexpr DrawStateRow WRAP_STATES[] = {
    SamplerRow(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
    SamplerRow(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
    SamplerRow(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
    SamplerRow(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
};
constexpr DrawStateRow WRAP_W_STATES[] = {
    SamplerRow(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP),
};

// Stage 0 as the colour of the texture bound to it through coordinate set `set`, its alpha the
// texture's (D3DTA_TEXTURE) or the mix factor (D3DTA_TFACTOR).
constexpr std::array<DrawStateRow, 6> FirstStageStates(DWORD set, DWORD alpha)
{
    // Both operations select argument 1 alone, so the vertex colour has no influence. With
    // D3DTA_TFACTOR a mix factor of 128 gives every pixel an alpha of 128/255, about 0.5. The
    // transform flags are switched off so that the scrolled coordinates reach the sampler
    // unchanged.
    return {{
        StageRow(0, D3DTSS_TEXCOORDINDEX, set),
        StageRow(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
        StageRow(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
        StageRow(0, D3DTSS_ALPHAARG1, alpha),
        StageRow(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    }};
}
// Texture 1 as it is.
constexpr auto COPY_STAGE_STATES = FirstStageStates(0, D3DTA_TEXTURE);
// Technique 1, stage 0: texture 1's colour with the mix factor as alpha.
constexpr auto FACTOR_ALPHA_STAGE_STATES = FirstStageStates(0, D3DTA_TFACTOR);
// The second pass of techniques 2, 4 and 5: texture 2 through coordinate set 1, the mix factor as
// alpha, blended over texture 1 (technique 5 the other way round).
constexpr auto SECOND_PASS_STAGE_STATES = FirstStageStates(1, D3DTA_TFACTOR);
// With alpha a from the mix factor the target becomes texture 2 * a + texture 1 * (1 - a): a
// factor of 64 leaves about a quarter of texture 2.
constexpr DrawStateRow BLEND_OVER_STATES[] = {
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
};
// The weights swapped: the same factor of 64 leaves about three quarters of texture 2 and a
// quarter of texture 1.
constexpr DrawStateRow BLEND_UNDER_STATES[] = {
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA),
};

// Stage 1 on texture 2 through coordinate set 1, stage 2 off: the one-pass techniques. Technique 1
// modulates texture 2's colour with the current one, the doubled modulation of technique 4 doubles
// it; the current alpha stays.
constexpr std::array<DrawStateRow, 9> ModulateStageStates(D3DTEXTUREOP op)
{
    // Stage 1 hands the current alpha on, so what stage 0 selected is still the alpha at the end.
    // Disabling stage 2 ends the cascade, whatever was set there before.
    return {{
        StageRow(1, D3DTSS_TEXCOORDINDEX, 1),
        StageRow(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
        StageRow(1, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        StageRow(1, D3DTSS_COLORARG2, D3DTA_CURRENT),
        StageRow(1, D3DTSS_COLOROP, op),
        StageRow(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT),
        StageRow(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
        StageRow(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
        StageRow(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    }};
}
// Two colour values of 0.5 give 0.25 here and 0.5 with the doubled operation below, which
// saturates at 1.
constexpr auto MODULATE_STAGE_STATES = ModulateStageStates(D3DTOP_MODULATE);
// Used by DrawModulate2X; ApplyPass draws its technique 4 in two blended passes instead.
constexpr auto MODULATE_2X_STAGE_STATES = ModulateStageStates(D3DTOP_MODULATE2X);
// Technique 3: the current alpha (texture 1's) blends texture 2 over argument 2, which stays as
// the cache has it.
constexpr DrawStateRow ALPHA_CHOICE_STAGE_STATES[] = {
    StageRow(1, D3DTSS_TEXCOORDINDEX, 1),
    StageRow(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
    StageRow(1, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA),
    StageRow(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    StageRow(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};
// Technique 3's validation leaves stage 1's texture transform flags as they are.
constexpr DrawStateRow ALPHA_CHOICE_VALIDATION_STATES[] = {
    StageRow(1, D3DTSS_TEXCOORDINDEX, 1),
    StageRow(1, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA),
    StageRow(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
};

// The cascade stops at the first stage whose colour operation is disabled, so later stages need no
// reset.
constexpr DrawStateRow STAGE_1_OFF_STATES[] = {
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};
// Needed beside the validation table of technique 3, which sets up stage 1 but does not end the
// cascade after it.
constexpr DrawStateRow STAGE_2_OFF_STATES[] = {
    StageRow(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};

// The preview: the target copied opaque, without culling or depth; its texture transform flags
// stay as they are.
constexpr DrawStateRow PREVIEW_STATES[] = {
    RenderRow(D3DRS_CULLMODE, D3DCULL_NONE),
    RenderRow(D3DRS_ZENABLE, FALSE),
    RenderRow(D3DRS_ZWRITEENABLE, FALSE),
    RenderRow(D3DRS_ALPHABLENDENABLE, FALSE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_ONE),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_ZERO),
    StageRow(0, D3DTSS_TEXCOORDINDEX, 0),
    StageRow(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};

// Corners run clockwise from the top left. Render relies on this order: corner 0 has the smallest
// u and v, corner 1 the largest u and corner 3 the largest v.
const float CORNER_U[4] = {0.0f, 1.0f, 1.0f, 0.0f};
const float CORNER_V[4] = {0.0f, 0.0f, 1.0f, 1.0f};
}

// The indices make two triangles that share the diagonal from corner 0 to corner 2. Without a
// target there are no vertices yet, and Render fails until SetTarget has built them. The first
// Render chooses the technique, as the validation flag starts set.
TextureMixer::TextureMixer(IDirect3DTexture9* pTexture1, IDirect3DTexture9* pTexture2, IDirect3DTexture9* pTarget)
    : CLocalTimer(1.0f, 0.0f, GetGlobalTimer()), m_pTexture1(pTexture1), m_pTexture2(pTexture2), m_pTarget(nullptr),
      m_Viewport(), m_nVertexCount(4), m_Indices{0, 1, 2, 2, 3, 0}, m_nIndexCount(6), m_MoveSpeed1{0.0f, 0.0f},
      m_MoveSpeed2{0.0f, 0.0f}, m_nMixFactor(128), m_bNeedsValidation(true), m_nTechnique(0), m_nMixMode(0)
{
    if (pTarget)
        SetTarget(pTarget);
}

// Positions are in target pixels: a 512 x 256 target gets corners (0, 0), (512, 0), (512, 256) and
// (0, 256). Both coordinate sets start again at 0 to 1, which discards any scrolling or offset.
void TextureMixer::BuildQuad(UINT width, UINT height)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float x[4] = {0.0f, w, w, 0.0f};
    const float y[4] = {0.0f, 0.0f, h, h};
    m_Vertices.resize(4);
    for (int i = 0; i < 4; ++i)
        m_Vertices[i] = {x[i], y[i], 0.0f, 1.0f, 0xFFFFFFFF, 0, CORNER_U[i], CORNER_V[i], CORNER_U[i], CORNER_V[i]};
}

void TextureMixer::SetTarget(IDirect3DTexture9* pTarget)
{
    // Stored before the checks, so a null target replaces the old one and makes Render fail, while
    // the quad and viewport of the old one remain.
    m_pTarget = pTarget;
    D3DSURFACE_DESC desc = {};
    if (!pTarget || FAILED(pTarget->GetLevelDesc(0, &desc)))
        return;
    // A target of the same size keeps the quad, so the textures go on scrolling from where they
    // were instead of jumping back.
    if (!m_Vertices.empty() && desc.Width == m_Viewport.Width && desc.Height == m_Viewport.Height)
        return;
    m_Viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    BuildQuad(desc.Width, desc.Height);
}

// Only marks the choice as due; the next Render tries the techniques, since that needs the device.
// Mode 2 asks for technique 5, mode 1 for technique 4, and other values for technique 1 or else 2.
void TextureMixer::SetMode(unsigned mode)
{
    m_nMixMode = mode;
    m_bNeedsValidation = true;
}

void TextureMixer::SetMoveSpeed1(const D3DXVECTOR2& speed)
{
    m_MoveSpeed1[0] = speed.x;
    m_MoveSpeed1[1] = speed.y;
}

void TextureMixer::SetMoveSpeed2(const D3DXVECTOR2& speed)
{
    m_MoveSpeed2[0] = speed.x;
    m_MoveSpeed2[1] = speed.y;
}

// Sets the coordinates from the plain corners, so the offset replaces earlier scrolling instead of
// adding to it. Before a quad exists the call does nothing, and the offset is not remembered for
// later.
void TextureMixer::SetOffset1(float du, float dv)
{
    if (m_Vertices.size() < 4)
        return;
    for (int i = 0; i < 4; ++i)
    {
        m_Vertices[i].u1 = CORNER_U[i] + du;
        m_Vertices[i].v1 = CORNER_V[i] + dv;
    }
}

// The same for the second coordinate set, through which texture 2 is sampled.
void TextureMixer::SetOffset2(float du, float dv)
{
    if (m_Vertices.size() < 4)
        return;
    for (int i = 0; i < 4; ++i)
    {
        m_Vertices[i].u2 = CORNER_U[i] + du;
        m_Vertices[i].v2 = CORNER_V[i] + dv;
    }
}

void TextureMixer::SetFactor()
{
    // The factor lands in the alpha byte of the ARGB value: 128 becomes 0x80000000. It is meant
    // for 0 to 255, as higher bits are shifted out and 256 would give 0. The cast comes first so
    // that the shift is unsigned.
    Cache().SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(m_nMixFactor) << 24);
}

// The step back by 5 in Render stays invisible only because u and v wrap here.
void TextureMixer::SetWrapAddressing(bool bWrapW)
{
    ApplyDrawStates(Cache(), WRAP_STATES);
    if (bWrapW)
        ApplyDrawStates(Cache(), WRAP_W_STATES);
}

// The stage tables take effect only while no pixel shader is bound, hence the null shaders.
// Callers push a save level first, so that the cached states can be taken back.
void TextureMixer::ApplyTargetStates(IDirect3DDevice9* pDevice)
{
    ApplyDrawStates(Cache(), TARGET_STATES);
    pDevice->SetFVF(FVF);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
}

// Technique 1 combines both textures in the stages of a single pass; the others need a second
// pass, but only if there is a second texture to blend.
unsigned TextureMixer::GetPassCount(unsigned technique) const
{
    if (technique == 1)
        return 1;
    return m_pTexture2 ? 2 : 1;
}

// Sets everything that differs between passes and expects ApplyTargetStates to have run before.
// Passes must be applied in ascending order inside one save level, because the second changes
// blending that the first relies on.
void TextureMixer::ApplyPass(IDirect3DDevice9* pDevice, unsigned technique, unsigned pass)
{
    SetFactor();
    if (technique == 1)
    {
        SetWrapAddressing(false);
        ApplyDrawStates(Cache(), FACTOR_ALPHA_STAGE_STATES);
        if (m_pTexture2)
        {
            ApplyDrawStates(Cache(), MODULATE_STAGE_STATES);
            pDevice->SetTexture(1, m_pTexture2);
        }
        else
            ApplyDrawStates(Cache(), STAGE_1_OFF_STATES);
        // The factor in the alpha is therefore written to the target and does not weigh the
        // colours.
        Cache().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        pDevice->SetTexture(0, m_pTexture1);
        return;
    }
    // Techniques 2, 4 and 5: texture 1, then texture 2 blended over it by the mix factor.
    SetWrapAddressing(true);
    // Blending is not set here: it must still be off from the target states, so that texture 1
    // overwrites the old contents.
    if (pass == 0)
    {
        ApplyDrawStates(Cache(), COPY_STAGE_STATES);
        ApplyDrawStates(Cache(), STAGE_1_OFF_STATES);
        pDevice->SetTexture(0, m_pTexture1);
        return;
    }
    ApplyDrawStates(Cache(), technique == 5 ? BLEND_UNDER_STATES : BLEND_OVER_STATES);
    ApplyDrawStates(Cache(), SECOND_PASS_STAGE_STATES);
    ApplyDrawStates(Cache(), STAGE_1_OFF_STATES);
    // Texture 2 sits in stage 0 for this pass but is read through coordinate set 1, so it keeps
    // its own scrolling.
    pDevice->SetTexture(0, m_pTexture2);
}

bool TextureMixer::Validate(IDirect3DDevice9* pDevice, unsigned technique)
{
    // Without a second texture every technique is a copy of the first.
    if (!m_pTexture2)
        return true;
    // Each pass is validated with exactly the states and textures it is drawn with.
    char failure[80];
    // The doubled percent sign survives as %s, so for technique 4 the buffer reads "on tech 4
    // failed(Error: %s)" and can serve ValidateStages as its format.
    std::snprintf(failure, sizeof(failure), "TextureMixer: ValidateDevice on tech %u failed(Error: %%s)\n",
                  technique);
    Cache().PushStates();
    ApplyTargetStates(pDevice);
    bool valid = true;
    // Stops at the first refused pass through the loop condition, not a return, so that the save
    // level is popped in every case.
    for (unsigned pass = 0; valid && pass < GetPassCount(technique); ++pass)
    {
        ApplyPass(pDevice, technique, pass);
        if (technique == 2 && pass == 0)
        {
            DWORD passes = 0;
            if (FAILED(pDevice->ValidateDevice(&passes)))
            {
                LogPrintf(g_Log, "TextureMixer: this device doesn't support mix two textures in two stages\n");
                valid = false;
            }
        }
        else
            valid = ValidateStages(pDevice, failure);
    }
    Cache().PopStates();
    return valid;
}

// Modes 1 and 2 have no substitute when their technique is refused; otherwise technique 2 is tried
// after technique 1. On failure the validation flag stays set, so the next Render tries again.
bool TextureMixer::ChooseTechnique(IDirect3DDevice9* pDevice)
{
    unsigned technique = 0;
    if (m_nMixMode == 2)
        technique = Validate(pDevice, 5) ? 5 : 0;
    else if (m_nMixMode == 1)
        technique = Validate(pDevice, 4) ? 4 : 0;
    else if (Validate(pDevice, 1))
        technique = 1;
    else if (Validate(pDevice, 2))
        technique = 2;
    if (technique == 0)
        return false;
    m_nTechnique = technique;
    m_bNeedsValidation = false;
    return true;
}

// Vertices come from plain memory, so no buffer is needed. Direct3D unbinds stream 0 and the index
// buffer after such a draw, so later draws from buffers must bind theirs again.
void TextureMixer::DrawQuad(IDirect3DDevice9* pDevice, const Vertex* pVertices)
{
    pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices.data(), D3DFMT_INDEX16, pVertices,
                                    sizeof(Vertex));
}

// The save level of its own takes back the blending of the second pass, leaving the caller's
// target states in force.
void TextureMixer::DrawTechnique(IDirect3DDevice9* pDevice)
{
    Cache().PushStates();
    for (unsigned pass = 0; pass < GetPassCount(m_nTechnique); ++pass)
    {
        ApplyPass(pDevice, m_nTechnique, pass);
        DrawQuad(pDevice, m_Vertices.data());
    }
    Cache().PopStates();
}

// Returns E_FAIL before moving anything if the quad, target, device or technique is lacking. A
// failure further down comes after the coordinates have already advanced.
HRESULT TextureMixer::Render(IDirect3DDevice9* pDevice)
{
    if (m_Vertices.size() < 4 || !m_pTarget || !pDevice)
        return E_FAIL;
    if (m_bNeedsValidation && !ChooseTechnique(pDevice))
        return E_FAIL;
    if (m_nTechnique == 0)
        return E_FAIL;

    // Scrolling with wrap: a set that has run past ±5 steps back by 5, which wrap
    // addressing does not show.
    const float dt = static_cast<float>(GetElapsedTime());
    const Vertex& low = m_Vertices[0];
    // Tests the values before this frame's movement. A set spanning 4.01 to 5.01 gets -5 and
    // continues at -0.99 to 0.01; one from -5.01 to -4.01 gets +5. Whole steps keep the picture
    // the same, and small coordinates keep their precision.
    auto adjustment = [](float largest, float smallest) {
        float adjust = largest > 5.0f ? -5.0f : 0.0f;
        if (smallest < -5.0f)
            adjust += 5.0f;
        return adjust;
    };
    // All four adjustments are worked out before the loop, since low refers to a vertex that the
    // loop changes.
    const float adjustU1 = adjustment(m_Vertices[1].u1, low.u1);
    const float adjustV1 = adjustment(m_Vertices[3].v1, low.v1);
    const float adjustU2 = adjustment(m_Vertices[1].u2, low.u2);
    const float adjustV2 = adjustment(m_Vertices[3].v2, low.v2);
    for (Vertex& vertex : m_Vertices)
    {
        vertex.u1 += dt * m_MoveSpeed1[0] + adjustU1;
        vertex.v1 += dt * m_MoveSpeed1[1] + adjustV1;
        vertex.u2 += dt * m_MoveSpeed2[0] + adjustU2;
        vertex.v2 += dt * m_MoveSpeed2[1] + adjustV2;
    }

    D3DVIEWPORT9 savedViewport;
    IDirect3DSurface9* pSavedTarget = nullptr;
    IDirect3DSurface9* pSavedDepth = nullptr;
    IDirect3DSurface9* pLevel = nullptr;
    // The getters below each add a reference, which has to be released on every way out; null
    // pointers mark what was not obtained.
    auto giveBack = [&] {
        if (pLevel)
            pLevel->Release();
        if (pSavedDepth)
            pSavedDepth->Release();
        if (pSavedTarget)
            pSavedTarget->Release();
    };
    auto fail = [&](unsigned line) {
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, line);
        giveBack();
        return E_FAIL;
    };
    // Read before the target changes, because SetRenderTarget resets the viewport to the whole new
    // target.
    pDevice->GetViewport(&savedViewport);
    if (FAILED(pDevice->GetRenderTarget(0, &pSavedTarget)))
    {
        pSavedTarget = nullptr;
        return fail(__LINE__);
    }
    const HRESULT depth = pDevice->GetDepthStencilSurface(&pSavedDepth);
    if (FAILED(depth))
    {
        pSavedDepth = nullptr;
        // A device without a depth-stencil surface has none to put back.
        if (depth != D3DERR_NOTFOUND)
            return fail(__LINE__);
    }
    if (FAILED(m_pTarget->GetSurfaceLevel(0, &pLevel)) || !pLevel)
    {
        pLevel = nullptr;
        return fail(__LINE__);
    }
    // The techniques use no depth, and a depth surface left bound would have to be at least as
    // large as the target.
    if (FAILED(pDevice->SetRenderTarget(0, pLevel)) || FAILED(pDevice->SetDepthStencilSurface(nullptr)))
        return fail(__LINE__);
    if (FAILED(pDevice->SetViewport(&m_Viewport)))
    {
        pDevice->SetRenderTarget(0, pSavedTarget);
        pDevice->SetDepthStencilSurface(pSavedDepth);
        return fail(__LINE__);
    }

    Cache().PushStates();
    ApplyTargetStates(pDevice);
    // No clear: the quad covers the whole target.
    DrawTechnique(pDevice);

    // The target goes back before the viewport, which SetRenderTarget would otherwise overwrite. A
    // null saved depth surface simply leaves none bound.
    if (FAILED(pDevice->SetRenderTarget(0, pSavedTarget)) || FAILED(pDevice->SetDepthStencilSurface(pSavedDepth)) ||
        FAILED(pDevice->SetViewport(&savedViewport)))
    {
        Cache().PopStates();
        return fail(__LINE__);
    }
    Cache().PopStates();
    giveBack();
    return S_OK;
}

// Reports whether the device takes the set-up and stores nothing, so the caller decides about
// DrawTechnique3. Without a second texture only a copy of the first would be drawn, which needs no
// trial.
bool TextureMixer::ValidateTechnique3()
{
    if (!m_pTexture2)
        return true;
    IDirect3DDevice9* pDevice = nullptr;
    if (FAILED(m_pTexture2->GetDevice(&pDevice)) || !pDevice)
        return false;
    Cache().PushStates();
    ApplyDrawStates(Cache(), COPY_STAGE_STATES);
    pDevice->SetTexture(0, m_pTexture1);
    ApplyDrawStates(Cache(), ALPHA_CHOICE_VALIDATION_STATES);
    pDevice->SetTexture(1, m_pTexture2);
    ApplyDrawStates(Cache(), STAGE_2_OFF_STATES);
    const bool valid = ValidateStages(pDevice, "TextureMixer: ValidateDevice on tech 3 failed(Error: %s)\n");
    Cache().PopStates();
    // GetDevice added a reference.
    pDevice->Release();
    return valid;
}

void TextureMixer::DrawTechnique3(IDirect3DDevice9* pDevice)
{
    // Where texture 1's alpha is 0.25, the result is a quarter of texture 2 and three quarters of
    // argument 2.
    DrawOnePass(pDevice, ALPHA_CHOICE_STAGE_STATES, std::size(ALPHA_CHOICE_STAGE_STATES));
}

void TextureMixer::DrawModulate2X(IDirect3DDevice9* pDevice)
{
    DrawOnePass(pDevice, MODULATE_2X_STAGE_STATES.data(), MODULATE_2X_STAGE_STATES.size());
}

// Binds neither vertex format nor shaders and leaves blending as it is: those, like the render
// target, are up to the caller. The rows passed in must enable stage 1.
void TextureMixer::DrawOnePass(IDirect3DDevice9* pDevice, const DrawStateRow* pSecondStage, size_t count)
{
    if (m_Vertices.size() < 4)
        return;
    Cache().PushStates();
    SetWrapAddressing(false);
    ApplyDrawStates(Cache(), COPY_STAGE_STATES);
    pDevice->SetTexture(0, m_pTexture1);
    // Comes before the second-stage rows, which switch stage 1 on again only if there is a second
    // texture.
    ApplyDrawStates(Cache(), STAGE_1_OFF_STATES);
    if (m_pTexture2)
    {
        ApplyDrawStates(Cache(), pSecondStage, count);
        pDevice->SetTexture(1, m_pTexture2);
    }
    DrawQuad(pDevice, m_Vertices.data());
    Cache().PopStates();
}

// Shows the target at twice its size from x = 600 at the top edge: a 256 x 128 target covers 600
// to 1112 across and 0 to 256 down. The target is read as a texture here, so it must not be the
// bound render target.
void TextureMixer::DrawPreview(IDirect3DDevice9* pDevice)
{
    const float left = 600.0f;
    const float right = left + 2.0f * static_cast<float>(m_Viewport.Width);
    const float bottom = 2.0f * static_cast<float>(m_Viewport.Height);
    const Vertex quad[4] = {
        {left, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0xFF000000, 0.0f, 0.0f, 0.0f, 0.0f},
        {right, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0xFF000000, 1.0f, 0.0f, 1.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, 0xFFFFFFFF, 0xFF000000, 1.0f, 1.0f, 1.0f, 1.0f},
        {left, bottom, 0.0f, 1.0f, 0xFFFFFFFF, 0xFF000000, 0.0f, 1.0f, 0.0f, 1.0f},
    };
    Cache().PushStates();
    ApplyDrawStates(Cache(), PREVIEW_STATES);
    pDevice->SetTexture(0, m_pTarget);
    pDevice->SetFVF(FVF);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    DrawQuad(pDevice, quad);
    Cache().PopStates();
}
