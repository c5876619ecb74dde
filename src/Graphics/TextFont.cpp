/*
 * Draws a line of text with Direct3D 9 as one textured quad per character, taking glyph rectangles
 * from a text description and their pixels from a page texture. Initialisation creates the
 * buffers, loads the page, parses the description into the glyph table and writes the index
 * pattern. Each draw then rewrites the vertices and reuses those indices. Loading sets the base
 * height that SetHeight divides by, so the height is set after initialisation.
 */
#include <Engine/Graphics/TextFont.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/Graphics/Font.h>

#include <d3dx9tex.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// XYZRHW means the positions are already screen pixels and skip the transform stage. The flags
// must match the field order of TextVertex.
const DWORD TEXT_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const unsigned LINE_CHARACTERS = 1023;

struct TextVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
// Four position floats, one colour and two texture floats: 16 + 4 + 8 = 28.
static_assert(sizeof(TextVertex) == 28, "TextFont draws with a stride of 28 bytes");
}

TextFont::~TextFont()
{
    ReleasePage();
}

// Clearing the pointer makes a second call harmless, so every load and the destructor can call
// this freely.
void TextFont::ReleasePage()
{
    if (m_pPage)
    {
        m_pPage->Release();
        m_pPage = nullptr;
    }
}

HRESULT TextFont::InitFromFiles(IDirect3DDevice9* pDevice, const std::string& baseName)
{
    m_pDevice = pDevice;
    HRESULT hr = CreateBuffers();
    if (SUCCEEDED(hr))
        hr = LoadFromFiles(baseName);
    if (SUCCEEDED(hr))
        hr = PrepareBuffers();
    return hr;
}

HRESULT TextFont::InitFromResources(IDirect3DDevice9* pDevice, int pageResource, int descriptionResource)
{
    m_pDevice = pDevice;
    HRESULT hr = CreateBuffers();
    if (SUCCEEDED(hr))
        hr = LoadFromResources(pageResource, descriptionResource);
    if (SUCCEEDED(hr))
        hr = PrepareBuffers();
    return hr;
}

// Each character takes four vertices and six indices. The indices are 16-bit, so 4 *
// MAX_CHARACTERS must not exceed 65536.
HRESULT TextFont::CreateBuffers()
{
    m_pVertices = CVertexBufferManager::Instance().CreateBuffer(
        4 * MAX_CHARACTERS * sizeof(TextVertex), TEXT_FVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
        true, "Font");
    m_pIndices = CIndexBufferManager::Instance().CreateBuffer(6 * MAX_CHARACTERS * sizeof(WORD), D3DFMT_INDEX16,
                                                              D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    return m_pVertices && m_pIndices ? S_OK : E_FAIL;
}

HRESULT TextFont::LoadFromFiles(const std::string& baseName)
{
    // The D3DX call overwrites m_pPage, so the old texture has to be released first or its
    // reference is lost.
    ReleasePage();
    const std::string page = baseName + ".tga";
    const HRESULT hr =
        D3DXCreateTextureFromFileExA(m_pDevice, page.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                     D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &m_pPage);
    if (FAILED(hr))
    {
        m_pPage = nullptr;
        return hr;
    }
    const std::string description = baseName + ".fnt";
    FILE* file = std::fopen(description.c_str(), "rt");
    if (!file)
        return E_FAIL;
    char line[LINE_CHARACTERS + 1];
    // fgets stores at most 1023 characters and a terminator, so a longer line reaches ParseLine in
    // pieces.
    while (std::fgets(line, sizeof(line), file))
        ParseLine(line);
    std::fclose(file);
    return S_OK;
}

HRESULT TextFont::LoadFromResources(int pageResource, int descriptionResource)
{
    ReleasePage();
    const HRESULT hr = D3DXCreateTextureFromResourceExA(
        m_pDevice, nullptr, MAKEINTRESOURCEA(pageResource), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &m_pPage);
    if (FAILED(hr))
    {
        m_pPage = nullptr;
        return hr;
    }
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(descriptionResource), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!text)
        return E_FAIL;
    // The size is passed because resource text carries no guaranteed terminator.
    Parse(text, SizeofResource(nullptr, resource));
    FreeResource(loaded);
    return S_OK;
}

// Mirrors fgets so that both sources parse alike: a newline stays with its line if it fits in the
// limit. A line of 1500 characters gives pieces of 1023 and 477, the second with its newline.
// Every pass consumes at least one character, so the loop ends.
void TextFont::Parse(const char* text, size_t length)
{
    // Lines of at most LINE_CHARACTERS characters, as a file is read; a longer line goes on as
    // the next one.
    size_t start = 0;
    while (start < length)
    {
        size_t end = start;
        while (end < length && end - start < LINE_CHARACTERS && text[end] != '\n')
            ++end;
        if (end < length && text[end] == '\n' && end - start < LINE_CHARACTERS)
            ++end;
        // The copy supplies the terminating null that sscanf needs.
        ParseLine(std::string(text + start, end - start).c_str());
        start = end;
    }
}

// The first word selects the kind of line; other kinds are ignored, and a line with missing fields
// changes nothing. The "common" line must precede the "char" lines, which divide by the page size
// it stores.
void TextFont::ParseLine(const char* line)
{
    char kind[32] = {};
    if (std::sscanf(line, "%31s", kind) != 1)
        return;
    if (std::strcmp(kind, "common") == 0)
    {
        unsigned lineHeight, base, scaleW, scaleH;
        int pages;
        if (std::sscanf(line, "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight, &base,
                        &scaleW, &scaleH, &pages) != 5)
            return;
        // A base of 38 is stored as 32, which is the height at which SetHeight gives a scale of 1.
        m_nBase = base - 6;
        m_fLineHeight = static_cast<float>(m_nBase);
        m_nPageWidth = scaleW;
        m_nPageHeight = scaleH;
    }
    else if (std::strcmp(kind, "char") == 0)
    {
        int id, x, y, width, height, xOffset, yOffset, xAdvance, page;
        if (std::sscanf(line, "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i",
                        &id, &x, &y, &width, &height, &xOffset, &yOffset, &xAdvance, &page) != 9)
            return;
        // The cast turns negative ids into huge values, so one comparison rejects both -1 and 256.
        if (static_cast<unsigned>(id) > 255)
            return;
        Glyph& glyph = m_Glyphs[id];
        const float pageWidth = static_cast<float>(m_nPageWidth);
        const float pageHeight = static_cast<float>(m_nPageHeight);
        // Texture coordinates are fractions of the page: x = 64 on a page 256 wide gives 0.25.
        // Sizes, offsets and advances stay in unscaled pixels.
        glyph.m_fU = static_cast<float>(x) / pageWidth;
        glyph.m_fV = static_cast<float>(y) / pageHeight;
        glyph.m_fDU = static_cast<float>(width) / pageWidth;
        glyph.m_fDV = static_cast<float>(height) / pageHeight;
        glyph.m_fWidth = static_cast<float>(width);
        glyph.m_fHeight = static_cast<float>(height);
        glyph.m_fXOffset = static_cast<float>(xOffset);
        glyph.m_fYOffset = static_cast<float>(yOffset - 7);
        glyph.m_fXAdvance = static_cast<float>(xAdvance);
    }
}

HRESULT TextFont::PrepareBuffers()
{
    if (!m_pVertices || !m_pIndices)
        return E_FAIL;
    TextVertex* vertices = reinterpret_cast<TextVertex*>(m_pVertices->GetData(true));
    WORD* indices = reinterpret_cast<WORD*>(m_pIndices->GetData(true));
    const D3DCOLOR colour = PackColour(m_TextColour);
    for (unsigned i = 0; i < 4 * MAX_CHARACTERS; ++i)
        vertices[i] = {0.0f, 0.0f, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    for (unsigned quad = 0; quad < MAX_CHARACTERS; ++quad)
    {
        // Corners run upper left, upper right, lower left, lower right, and the two triangles
        // share the middle two. Quad 1 gets 4, 5, 6, 5, 7, 6. DrawText must write its vertices in
        // this order.
        const WORD a = static_cast<WORD>(4 * quad);
        const WORD pattern[6] = {a, WORD(a + 1), WORD(a + 2), WORD(a + 1), WORD(a + 3), WORD(a + 2)};
        std::memcpy(indices + 6 * quad, pattern, sizeof(pattern));
    }
    return S_OK;
}

// With a stored base of 32, a height of 16 gives a scale of 0.5 for all glyph measures.
void TextFont::SetHeight(float height)
{
    m_fLineHeight = height;
    m_fScale = height / static_cast<float>(m_nBase);
}

// Unpacks to red, green, blue, alpha, each from 0 to 1. An alpha of zero turns the background off
// in DrawText.
void TextFont::SetBackgroundColour(D3DCOLOR argb)
{
    m_BackgroundColour[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    m_BackgroundColour[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    m_BackgroundColour[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    m_BackgroundColour[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

// Sums the advances, then scales once and truncates: advances of 7 and 8 at scale 0.5 give 7. The
// unsigned char keeps characters above 127 from becoming negative indices.
int TextFont::GetTextWidth(const std::string& text) const
{
    int sum = 0;
    for (unsigned char c : text)
        sum = static_cast<int>(static_cast<float>(sum) + m_Glyphs[c].m_fXAdvance);
    return static_cast<int>(static_cast<float>(sum) * m_fScale);
}

void TextFont::DrawText(int x, int y, const std::string& fullText)
{
    if (!m_pDevice || !m_pVertices || !m_pIndices)
        return;
    // The buffers hold MAX_CHARACTERS quads; the rest of a longer text is not drawn.
    const std::string text = fullText.substr(0, MAX_CHARACTERS);
    // The rectangle goes first so that the text lands on top of it. It is drawn for empty text
    // too, as a bar four pixels wide.
    if (m_BackgroundColour[3] > 0.000001f)
    {
        const int width = GetTextWidth(text);
        Font::DrawRect(m_pDevice, x - 2, y - 1, x + width + 2, y + static_cast<int>(m_fLineHeight) + 1,
                       m_BackgroundColour[0], m_BackgroundColour[1], m_BackgroundColour[2], m_BackgroundColour[3]);
    }
    if (text.empty())
        return;

    TextVertex* vertices = reinterpret_cast<TextVertex*>(m_pVertices->GetData(true));
    const D3DCOLOR colour = PackColour(m_TextColour);
    const float s = m_fScale;
    const float top = static_cast<float>(y);
    float pen = static_cast<float>(x);
    for (unsigned char c : text)
    {
        const Glyph& g = m_Glyphs[c];
        // With the pen at 100, an offset of 2, a width of 10 and a scale of 0.5, the quad spans
        // 101 to 106. The pen then moves by the advance, not by the width.
        const float left = pen + g.m_fXOffset * s;
        const float right = pen + (g.m_fWidth + g.m_fXOffset) * s;
        const float upper = top + g.m_fYOffset * s;
        const float lower = top + (g.m_fYOffset + g.m_fHeight) * s;
        *vertices++ = {left, upper, 0.0f, 1.0f, colour, g.m_fU, g.m_fV};
        *vertices++ = {right, upper, 0.0f, 1.0f, colour, g.m_fU + g.m_fDU, g.m_fV};
        *vertices++ = {left, lower, 0.0f, 1.0f, colour, g.m_fU, g.m_fV + g.m_fDV};
        *vertices++ = {right, lower, 0.0f, 1.0f, colour, g.m_fU + g.m_fDU, g.m_fV + g.m_fDV};
        pen += g.m_fXAdvance * s;
    }

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Must stay paired with PopStates below, so no return may be added in between.
    cache.PushStates();
    m_pVertices->Upload();
    m_pIndices->Upload();
    m_pDevice->SetStreamSource(0, m_pVertices->GetD3DBuffer(), m_pVertices->GetOffset(), sizeof(TextVertex));
    m_pDevice->SetIndices(m_pIndices->GetD3DBuffer());
    m_pDevice->SetFVF(TEXT_FVF);
    // A null vertex shader selects the fixed-function pipeline, which reads the vertices through
    // the FVF.
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetTexture(0, m_pPage);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    ApplyDrawStates(cache, TEXT_FONT_STATES);
    const UINT length = static_cast<UINT>(text.size());
    // The vertex offset is already in the stream source, so the base vertex is 0; the index offset
    // goes in as the start index. Two characters use 8 vertices and 4 triangles.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * length, m_pIndices->GetElementOffset(),
                                    2 * length);
    cache.PopStates();
}

// The fractions say which part of the text sits on the point: 0 is the left or top edge, 0.5 the
// middle, 1 the right or bottom edge. With x = 100, a width of 40 and a fraction of 0.5, drawing
// starts at 80.
void TextFont::DrawAlignedText(int x, int y, float fractionX, float fractionY, const std::string& text)
{
    const float width = static_cast<float>(GetTextWidth(text));
    DrawText(static_cast<int>(static_cast<float>(x) - width * fractionX),
             static_cast<int>(static_cast<float>(y) - m_fLineHeight * fractionY), text);
}
