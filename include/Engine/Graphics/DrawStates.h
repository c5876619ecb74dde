// Device states as named tables of rows, each table applied in row order through the device-state
// cache by one call. The text and overlay tables stand side by side here, so that what one kind of
// drawing does differently from another shows as a row; the image passes keep theirs beside their
// code.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>

#include <d3d9.h>

#include <array>
#include <cstddef>

struct DrawStateRow
{
    enum EKind
    {
        RENDER,
        STAGE,
        SAMPLER,
    };
    EKind m_Kind;
    DWORD m_dwStage;    // the texture stage, or the sampler
    DWORD m_dwType;
    DWORD m_dwValue;
};

constexpr DrawStateRow RenderRow(D3DRENDERSTATETYPE state, DWORD value)
{
    return {DrawStateRow::RENDER, 0, static_cast<DWORD>(state), value};
}

constexpr DrawStateRow StageRow(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    return {DrawStateRow::STAGE, stage, static_cast<DWORD>(type), value};
}

constexpr DrawStateRow SamplerRow(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return {DrawStateRow::SAMPLER, sampler, static_cast<DWORD>(type), value};
}

void ApplyDrawStates(CDeviceStateManager& cache, const DrawStateRow* pRows, size_t count);

template <size_t N>
void ApplyDrawStates(CDeviceStateManager& cache, const DrawStateRow (&rows)[N])
{
    ApplyDrawStates(cache, rows, N);
}

// Rows made by a function of the values in which tables differ.
template <size_t N>
void ApplyDrawStates(CDeviceStateManager& cache, const std::array<DrawStateRow, N>& rows)
{
    ApplyDrawStates(cache, rows.data(), N);
}

// CachedText: the font page modulated by the vertex colour, blended and alpha-tested; the
// sampler filters (point or linear) are the text's own choice.
inline constexpr DrawStateRow TEXT_QUAD_STATES[] = {
    StageRow(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_COLORARG2, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
    StageRow(0, D3DTSS_TEXCOORDINDEX, 0),
    StageRow(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    RenderRow(D3DRS_LIGHTING, FALSE),
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_ALPHATESTENABLE, TRUE),
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_COLORVERTEX, TRUE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
};

// TextFont: the same modulation with the arguments the other way round, an explicit alpha test
// against 0, no culling and no depth test.
inline constexpr DrawStateRow TEXT_FONT_STATES[] = {
    StageRow(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
    StageRow(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    RenderRow(D3DRS_ALPHATESTENABLE, TRUE),
    RenderRow(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
    RenderRow(D3DRS_ALPHAREF, 0),
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
    RenderRow(D3DRS_CULLMODE, D3DCULL_NONE),
    RenderRow(D3DRS_ZENABLE, D3DZB_FALSE),
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_COLORVERTEX, TRUE),
};

// Font::DrawRect: the vertex colour alone, blended, without alpha test, depth test or depth writes.
inline constexpr DrawStateRow SCREEN_RECT_STATES[] = {
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
    StageRow(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    RenderRow(D3DRS_ALPHATESTENABLE, FALSE),
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
    RenderRow(D3DRS_CULLMODE, D3DCULL_NONE),
    RenderRow(D3DRS_ZENABLE, D3DZB_FALSE),
    RenderRow(D3DRS_ZWRITEENABLE, FALSE),
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_COLORVERTEX, TRUE),
};

// The debug overlay's lines: opaque vertex colour, depth-tested, the last pixel drawn.
inline constexpr DrawStateRow DEBUG_LINE_STATES[] = {
    RenderRow(D3DRS_ALPHABLENDENABLE, FALSE),
    RenderRow(D3DRS_ALPHATESTENABLE, FALSE),
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_COLORVERTEX, TRUE),
    RenderRow(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1),
    RenderRow(D3DRS_LIGHTING, FALSE),
    RenderRow(D3DRS_LASTPIXEL, TRUE),
    StageRow(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    RenderRow(D3DRS_ZENABLE, D3DZB_TRUE),
};

// The debug overlay's shapes: the vertex colour with its alpha, blended, both faces.
inline constexpr DrawStateRow DEBUG_SHAPE_STATES[] = {
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_FOGENABLE, FALSE),
    RenderRow(D3DRS_COLORVERTEX, TRUE),
    RenderRow(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1),
    RenderRow(D3DRS_LIGHTING, FALSE),
    RenderRow(D3DRS_LASTPIXEL, TRUE),
    RenderRow(D3DRS_CULLMODE, D3DCULL_NONE),
    StageRow(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};

// The loading screen's progress bar: opaque vertex colour, no depth test.
inline constexpr DrawStateRow LOADING_BAR_STATES[] = {
    RenderRow(D3DRS_ZENABLE, FALSE),
    RenderRow(D3DRS_ALPHABLENDENABLE, FALSE),
    StageRow(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
};
