// A bitmap font read from the "fnt0" format: one page texture with every glyph, 256 glyph
// entries indexed by the 8-bit character code, per-glyph kerning and a line height. It only holds
// data; CachedText lays text out and draws it. Font::DrawRect fills a screen rectangle.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <vector>

class Font
{
public:
    class Glyph
    {
    public:
        // Following character (keys compared as signed 8-bit values) -> whole-pixel adjustment,
        // added to the position of the following glyph and to the pen.
        std::map<signed char, int32_t> m_Kerning;
        bool m_bPresent = false;
        // Four corners per glyph record read for this code (top-left, top-right, bottom-right,
        // bottom-left); layout uses the first four.
        std::vector<D3DXVECTOR2> m_TexCoords;
        float m_fWidth = 0.0f;
        float m_fHeight = 0.0f;
        float m_fXOffset = 0.0f;
        float m_fYOffset = 0.0f;
        float m_fXAdvance = 0.0f;
    };

    class KerningPair
    {
    public:
        uint16_t m_First = 0;
        uint16_t m_Second = 0;
        int32_t m_Amount = 0;
    };

    static const unsigned GLYPH_COUNT = 256;
    static const unsigned HEADER_BYTES = 32;
    static const unsigned GLYPH_RECORD_BYTES = 32;
    static const unsigned KERNING_RECORD_BYTES = 8;

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads a whole fnt0 image. Any failure (a short, null, wrongly tagged or inconsistent image,
    // a page image that D3DX cannot read, no device) gives false and leaves the font as it was;
    // a good image replaces the glyphs, kerning, line height and page of an earlier load.
    bool LoadFromMemory(const void* pData, size_t size);
    // The file read whole in binary mode; false when it cannot be opened or read.
    bool Load(const char* path);
    // The RT_RCDATA resource of that name (any case) of the program's own module.
    bool LoadFromResource(const char* name);

    // The entry of a code, or null while no font was read (the table is still empty).
    const Glyph* GetGlyph(unsigned char code) const
    {
        return code < m_Glyphs.size() ? &m_Glyphs[code] : nullptr;
    }
    // The kerning between two glyphs: the first glyph's map entry for the second code, else 0.
    static int GetKerning(const Glyph& first, unsigned char second);
    uint32_t GetLineHeight() const { return m_nLineHeight; }
    IDirect3DTexture9* GetPage() const { return m_pPage; }
    const std::vector<KerningPair>& GetKerningPairs() const { return m_KerningPairs; }
    size_t GetGlyphTableSize() const { return m_Glyphs.size(); }

    // Fills the rectangle with one colour at once (components 0 to 1), alpha-blended, through
    // two pooled buffers made on the first call. A null device means the device-state cache's;
    // without one nothing is drawn.
    static void DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, float red,
                         float green, float blue, float alpha);

private:
    static std::vector<Glyph> ReadGlyphs(const unsigned char* pRecords, uint32_t count, int version, float width,
                                         float height);
    void ReleasePage();

    IDirect3DTexture9* m_pPage = nullptr;
    std::vector<Glyph> m_Glyphs;
    std::vector<KerningPair> m_KerningPairs;
    uint32_t m_nLineHeight = 0;
};

// ARGB bytes of four colour components from 0 to 1: 255 at 1 or above, 0 at 0 or below, else
// the integer part of component x 255 + 0.5.
D3DCOLOR PackColour(float red, float green, float blue, float alpha);
inline D3DCOLOR PackColour(const float* pColour)
{
    return PackColour(pColour[0], pColour[1], pColour[2], pColour[3]);
}
