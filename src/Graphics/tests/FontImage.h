// Builds fnt0 font images in memory for the tests: any header numbers, glyph and kerning records
// and a page image, so that well-formed, truncated and hostile images can be made at will.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct FontGlyphRecord
{
    uint16_t code;   // the code page byte, or a UTF-16 unit for version "1"
    int32_t xOffset, yOffset, x, y, width, height, advance;
};

struct FontKerningRecord
{
    uint16_t first, second;
    int32_t amount;
};

// An uncompressed 32-bit TGA (top-left origin, 8 alpha bits) of white texels with full alpha.
inline std::vector<unsigned char> MakeTga(unsigned width, unsigned height)
{
    std::vector<unsigned char> tga(18, 0);
    tga[2] = 2;
    tga[12] = static_cast<unsigned char>(width);
    tga[13] = static_cast<unsigned char>(width >> 8);
    tga[14] = static_cast<unsigned char>(height);
    tga[15] = static_cast<unsigned char>(height >> 8);
    tga[16] = 32;
    tga[17] = 0x28;
    tga.resize(18 + size_t(width) * height * 4, 255);
    return tga;
}

class CFontImage
{
public:
    char m_Version = '0';
    uint32_t m_LineHeight = 20;
    uint32_t m_PageWidth = 8;
    uint32_t m_PageHeight = 8;
    std::vector<FontGlyphRecord> m_Glyphs;
    std::vector<FontKerningRecord> m_Kerning;
    std::vector<unsigned char> m_Page = MakeTga(8, 8);
    // When set, written in place of the real counts and size.
    bool m_bOverrideCounts = false;
    uint32_t m_GlyphCount = 0, m_KerningCount = 0, m_ImageSize = 0;

    // A glyph whose cell is the advance wide and the line high, like the shipped fonts.
    void AddCell(uint16_t code, int32_t x, int32_t advance)
    {
        m_Glyphs.push_back({code, 0, 0, x, 0, advance, static_cast<int32_t>(m_LineHeight), advance});
    }

    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> out = {'f', 'n', 't', '0', static_cast<unsigned char>(m_Version), 0xCC, 0xCC, 0xCC};
        Put(out, m_LineHeight);
        Put(out, m_PageWidth);
        Put(out, m_PageHeight);
        Put(out, m_bOverrideCounts ? m_ImageSize : static_cast<uint32_t>(m_Page.size()));
        Put(out, m_bOverrideCounts ? m_GlyphCount : static_cast<uint32_t>(m_Glyphs.size()));
        Put(out, m_bOverrideCounts ? m_KerningCount : static_cast<uint32_t>(m_Kerning.size()));
        for (const FontGlyphRecord& g : m_Glyphs)
        {
            out.push_back(static_cast<unsigned char>(g.code));
            out.push_back(m_Version == '1' ? static_cast<unsigned char>(g.code >> 8) : 0xCC);
            out.push_back(0xCC);
            out.push_back(0xCC);
            for (int32_t v : {g.xOffset, g.yOffset, g.x, g.y, g.width, g.height, g.advance})
                Put(out, static_cast<uint32_t>(v));
        }
        for (const FontKerningRecord& k : m_Kerning)
        {
            out.push_back(static_cast<unsigned char>(k.first));
            out.push_back(static_cast<unsigned char>(k.first >> 8));
            out.push_back(static_cast<unsigned char>(k.second));
            out.push_back(static_cast<unsigned char>(k.second >> 8));
            Put(out, static_cast<uint32_t>(k.amount));
        }
        out.insert(out.end(), m_Page.begin(), m_Page.end());
        return out;
    }

private:
    static void Put(std::vector<unsigned char>& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
};

#include "TestFiles.h"
