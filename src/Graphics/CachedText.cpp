/*
 * Turns stored lines of text into pre-transformed quads, four vertices a glyph, and draws them
 * from the font's page with one indexed call. Adding a line only stores it and raises the byte
 * count; the layout waits for a draw that finds the built flag down, which first fits the buffers
 * to the count and then writes the vertices. Later draws reuse that layout. Adding text leaves the
 * flag as it is, so lines added after a draw need Clear before them or an explicit Rebuild after
 * them to be seen.
 */
#include <Engine/Graphics/CachedText.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/Graphics/Font.h>
#include <Engine/Utils/LogFile.h>

#include <cmath>
#include <cstring>

namespace
{
// XYZRHW positions are already in pixels, so no transform is applied. The members of TextVertex
// follow the order this format prescribes: position, diffuse colour, one texture coordinate pair.
const DWORD TEXT_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct TextVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28, "cached text draws with a stride of 28 bytes");
const unsigned QUAD_BYTES = 4 * sizeof(TextVertex);   // 112

// The glyph that draws for a byte, or null for a byte without one (also with a font never read).
const Font::Glyph* PresentGlyph(const Font* pFont, unsigned char code)
{
    const Font::Glyph* glyph = pFont ? pFont->GetGlyph(code) : nullptr;
    // Build reads texture coordinates 0 to 3, so a glyph with fewer than four counts as absent.
    return glyph && glyph->m_bPresent && glyph->m_TexCoords.size() >= 4 ? glyph : nullptr;
}

// Outcode of a point against a rectangle: 8 left of it, else 4 right of it; plus 2 above, else
// 1 below.
int Outcode(float x, float y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The comparisons are strict, so a point on an edge is inside. Against the rectangle 10, 10,
    // 30, 30 the point (5, 40) gets 8 + 1 = 9 and (30, 10) gets 0.
    int code = 0;
    if (x < static_cast<float>(left))
        code |= 8;
    else if (x > static_cast<float>(right))
        code |= 4;
    if (y < static_cast<float>(top))
        code |= 2;
    else if (y > static_cast<float>(bottom))
        code |= 1;
    return code;
}
}

int CachedText::AddText(const std::string& text, const float* pPosition, const float* pColour, float scale)
{
    TextLine line;
    line.m_Text = text;
    // Snaps to the whole pixel and adds a half, so 10.7 becomes 10.5 and lines start at the same
    // sub-pixel place whatever fraction the caller passes.
    line.m_fX = std::floor(pPosition[0]) + 0.5f;
    line.m_fY = std::floor(pPosition[1]) + 0.5f;
    std::memcpy(line.m_Colour, pColour, sizeof(line.m_Colour));
    line.m_fScale = scale;
    m_Lines.push_back(line);
    // Counts bytes, including those without a glyph, so it is an upper bound on the quads Build
    // can write.
    m_nCharacters += static_cast<unsigned>(text.size());
    return static_cast<int>(MeasureText(text.c_str(), scale));
}

// The alignment is the share of the text's size by which it moves left and up: 0 starts at the
// position, 0.5 centres on it, 1 ends there. A width of 80 with 0.5 at x = 100 starts at 60.
void CachedText::AddAlignedText(const char* text, const float* pPosition, const float* pAlignment,
                                const float* pColour, float scale)
{
    const float width = MeasureText(text, scale);
    const float height = static_cast<float>(m_pFont ? m_pFont->GetLineHeight() : 0) * scale;
    const float position[2] = {pPosition[0] - width * pAlignment[0], pPosition[1] - height * pAlignment[1]};
    AddText(text, position, pColour, scale);
}

float CachedText::MeasureText(const char* text, float scale) const
{
    if (!text)
        return 0.0f;
    // The same pen walk as Build, so that a measured width is the drawn one.
    float pen = 0.0f;
    const Font::Glyph* previous = nullptr;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    {
        const Font::Glyph* glyph = PresentGlyph(m_pFont, *c);
        if (!glyph)
            continue;
        // A skipped byte leaves previous alone, so the glyphs on both sides of it are kerned as
        // neighbours.
        const int kern = previous ? Font::GetKerning(*previous, *c) : 0;
        previous = glyph;
        pen += static_cast<float>(kern) + glyph->m_fXAdvance;
    }
    return pen * scale;
}

// The buffers and their capacity stay, so a text of similar length next time needs no new
// allocation.
void CachedText::Clear()
{
    m_Lines.clear();
    m_bBuilt = false;
    m_nCharacters = 0;
}

// Clipping is applied while Build lays out quads; a layout already built keeps its quads until the
// next rebuild.
void CachedText::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_OuterLeft = left;
    m_OuterTop = top;
    m_OuterRight = right;
    m_OuterBottom = bottom;
}

void CachedText::SetInnerClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_InnerLeft = left;
    m_InnerTop = top;
    m_InnerRight = right;
    m_InnerBottom = bottom;
}

void CachedText::Allocate(unsigned characters)
{
    // Set even for a capacity of 0, because Grow takes a null cache pointer as the sign that
    // nothing was allocated yet.
    m_pCache = &CDeviceStateManager::Instance();
    m_pDevice = m_pCache->GetDevice();
    m_nCapacity = characters;
    if (characters == 0)
        return;
    m_pVertices = CVertexBufferManager::Instance().CreateBuffer(characters * QUAD_BYTES, TEXT_FVF,
                                                                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                D3DPOOL_DEFAULT, true, "CachedText");
    m_pIndices = CIndexBufferManager::Instance().CreateBuffer(6 * characters * sizeof(WORD), D3DFMT_INDEX16,
                                                              D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                                              "CachedText");
    // The index pattern does not depend on the text, so it is written once here and Build touches
    // vertices only.
    WORD* indices = reinterpret_cast<WORD*>(m_pIndices->GetData(true));
    for (unsigned quad = 0; quad < characters; ++quad)
    {
        const WORD a = static_cast<WORD>(4 * quad);
        // Two triangles share the diagonal from top left to bottom right; quad 2 gives 8, 9, 10,
        // 10, 11, 8.
        const WORD pattern[6] = {a, WORD(a + 1), WORD(a + 2), WORD(a + 2), WORD(a + 3), a};
        std::memcpy(indices + 6 * quad, pattern, sizeof(pattern));
    }
}

// A quad is kept whole or dropped whole; none is cut at the edge of a rectangle.
bool CachedText::KeepQuad(const float (*corners)[2]) const
{
    if (m_OuterLeft == NO_CLIP)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = Outcode(corners[i][0], corners[i][1], m_OuterLeft, m_OuterTop, m_OuterRight, m_OuterBottom);
    // Equal codes mean wholly inside (0) or wholly within one outside region. A quad outside that
    // spans two regions, such as codes 8 and 10, goes on to the inner test.
    if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
        return codes[0] == 0;
    // Crossing the outer rectangle: kept only when wholly inside the inner one.
    for (int i = 0; i < 4; ++i)
        if (Outcode(corners[i][0], corners[i][1], m_InnerLeft, m_InnerTop, m_InnerRight, m_InnerBottom) != 0)
            return false;
    return true;
}

void CachedText::Build()
{
    unsigned quads = 0;
    TextVertex* vertices = m_pVertices ? reinterpret_cast<TextVertex*>(m_pVertices->GetData(true)) : nullptr;
    for (const TextLine& line : m_Lines)
    {
        if (!vertices || quads >= m_nCapacity)
            break;
        const D3DCOLOR colour = PackColour(line.m_Colour);
        const float s = line.m_fScale;
        float pen = 0.0f;
        const Font::Glyph* previous = nullptr;
        for (unsigned char c : line.m_Text)
        {
            const Font::Glyph* glyph = PresentGlyph(m_pFont, c);
            if (!glyph)
                continue;
            const int kern = previous ? Font::GetKerning(*previous, c) : 0;
            previous = glyph;
            // Kerning shifts this glyph before the pen has taken it in: line x 10.5, pen 8, offset
            // 1, kern -1 and scale 2 give 10.5 + 8 × 2 = 26.5.
            const float x0 = line.m_fX + (pen + glyph->m_fXOffset + static_cast<float>(kern)) * s;
            const float y0 = line.m_fY + glyph->m_fYOffset * s;
            const float x1 = x0 + glyph->m_fWidth * s;
            const float y1 = y0 + glyph->m_fHeight * s;
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            // The quad is written before it is tested; a rejected one does not advance the count,
            // so the next glyph overwrites it.
            TextVertex* quad = vertices + 4 * quads;
            for (int i = 0; i < 4; ++i)
                quad[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, colour, glyph->m_TexCoords[i].x,
                           glyph->m_TexCoords[i].y};
            // The pen moves on for a clipped glyph too, which keeps the rest of the line in place.
            pen += static_cast<float>(kern) + glyph->m_fXAdvance;
            // The break ends this line only; the capacity check at the head of the outer loop then
            // ends the walk.
            if (KeepQuad(corners) && ++quads >= m_nCapacity)
                break;
        }
    }
    m_nQuads = quads;
}

void CachedText::Grow()
{
    if (m_pCache && m_nCharacters <= m_nCapacity)
        return;
    // The slack lets the text grow a little before the buffers have to be made again.
    unsigned wanted = m_nCharacters + SLACK_CHARACTERS;
    if (wanted > MAX_CHARACTERS)
    {
        wanted = MAX_CHARACTERS;
        static bool s_bReported = false;
        // When only the slack passes the limit no text is lost, so nothing is logged. The flag is
        // static: one report serves every CachedText.
        if (m_nCharacters > MAX_CHARACTERS && !s_bReported)
        {
            s_bReported = true;
            LogPrintf(g_Log, "CachedText: text of %u characters cut to %u, the most 16-bit indices can draw\n",
                      m_nCharacters, MAX_CHARACTERS);
        }
    }
    // At the limit already: the buffers stay and the layout stops at their end.
    if (!m_pCache || wanted > m_nCapacity)
        Allocate(wanted);
}

void CachedText::Rebuild()
{
    if (m_nCharacters == 0)
        return;
    Grow();
    Build();
    m_bBuilt = true;
}

void CachedText::Draw()
{
    if (m_nCharacters == 0)
        return;
    if (!m_bBuilt)
        Rebuild();
    // The cache pointer is set by now, since the rebuild goes through Grow. The device is asked
    // for again as long as it was null.
    if (!m_pDevice)
        m_pDevice = m_pCache->GetDevice();
    if (!m_pDevice || !m_pVertices || !m_pIndices || m_nQuads == 0)
        return;

    CDeviceStateManager& cache = *m_pCache;
    const DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    cache.PushStates();
    ApplyDrawStates(cache, TEXT_QUAD_STATES);
    cache.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    cache.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    cache.SetSamplerState(0, D3DSAMP_MIPFILTER, filter);

    m_pDevice->SetTexture(0, m_pFont ? m_pFont->GetPage() : nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    m_pVertices->Upload();
    m_pIndices->Upload();
    m_pDevice->SetStreamSource(0, m_pVertices->GetD3DBuffer(), m_pVertices->GetOffset(), sizeof(TextVertex));
    m_pDevice->SetIndices(m_pIndices->GetD3DBuffer());
    m_pDevice->SetFVF(TEXT_FVF);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    // The vertex offset is already in the stream source, so the base vertex is 0; SetIndices takes
    // no offset, so the start index carries it. Each quad counts four vertices and two triangles.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * m_nQuads, m_pIndices->GetElementOffset(),
                                    2 * m_nQuads);
    cache.PopStates();
}
