// fontgen: renders a bitmap font in the engine's "fnt0" format from a TrueType font with
// FreeType: one 32-bit TGA page of white glyphs with coverage in alpha, cells as high as the
// line and as wide as the advance (offsets 0), the printable ASCII range and the upper half
// 0xC0-0xFF of a Windows code page, and the font's own pair kerning in whole pixels.
//
//   fontgen --font DejaVuSans.ttf --codepage 1252 --line-height 43 --page 512 --out newfont.fnt

#include "Kerning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const unsigned GLYPH_RECORD_BYTES = 32;
const unsigned TGA_HEADER_BYTES = 18;
// Transparent texels around every cell, so that linear filtering never reaches a neighbour.
const int CELL_GAP = 2;

struct Options
{
    std::string fontPath;
    std::string outPath;
    int codePage = 1252;
    int lineHeight = 43;
    int pageSize = 512;
};

struct Glyph
{
    unsigned char code;     // code page byte
    unsigned unicode;
    FT_UInt index;          // glyph index in the face
    int advance;            // pixels; also the cell width
    int x = 0, y = 0;       // cell in the page
};

struct KerningPair
{
    uint16_t first, second;   // UTF-16 code units
    int32_t amount;
};

void Fail(const char* format, const char* argument = "")
{
    std::fprintf(stderr, "fontgen: ");
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\n");
    std::exit(1);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            Fail("missing value after %s", argv[i]);
        const char* value = argv[++i];
        if (name == "--font")
            options.fontPath = value;
        else if (name == "--out")
            options.outPath = value;
        else if (name == "--codepage")
            options.codePage = std::atoi(value);
        else if (name == "--line-height")
            options.lineHeight = std::atoi(value);
        else if (name == "--page")
            options.pageSize = std::atoi(value);
        else
            Fail("unknown option %s", name.c_str());
    }
    if (options.fontPath.empty() || options.outPath.empty())
        Fail("usage: fontgen --font <ttf> --out <fnt> [--codepage 1252|1251] [--line-height N] [--page N]");
    if (options.codePage != 1252 && options.codePage != 1251)
        Fail("code page must be 1252 or 1251");
    if (options.lineHeight < 6 || options.pageSize < 64 || options.pageSize > 4096)
        Fail("line height or page size out of range");
    return options;
}

// The upper half 0xC0-0xFF: Latin-1 letters in 1252 (the same numbers in Unicode) and the
// Cyrillic А-я in 1251.
unsigned ToUnicode(int codePage, unsigned code)
{
    if (code < 0x80)
        return code;
    return codePage == 1251 ? 0x0410 + (code - 0xC0) : code;
}

bool IsCyrillic(unsigned unicode) { return unicode >= 0x0400 && unicode < 0x0530; }

// The largest pixel size whose rounded ascender and descender fit the line.
int ChoosePixelSize(FT_Face face, int lineHeight, int& ascender)
{
    for (int size = lineHeight * 2; size >= 4; --size)
    {
        if (FT_Set_Pixel_Sizes(face, 0, size) != 0)
            continue;
        const int up = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        const int down = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        if (up + down <= lineHeight)
        {
            // Centre the spare rows, if any, around the text.
            ascender = up + (lineHeight - up - down) / 2;
            return size;
        }
    }
    Fail("no pixel size fits the line height");
    return 0;
}

void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void Put16(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
}

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0)
        Fail("FreeType does not start");
    if (FT_New_Face(library, options.fontPath.c_str(), 0, &face) != 0)
        Fail("cannot open the font %s", options.fontPath.c_str());

    int baseline = 0;
    const int pixelSize = ChoosePixelSize(face, options.lineHeight, baseline);

    std::vector<Glyph> glyphs;
    for (unsigned code = 0x20; code <= 0xFF; ++code)
    {
        if (code > 0x7E && code < 0xC0)
            continue;
        Glyph glyph;
        glyph.code = static_cast<unsigned char>(code);
        glyph.unicode = ToUnicode(options.codePage, code);
        glyph.index = FT_Get_Char_Index(face, glyph.unicode);
        if (glyph.index == 0)
            Fail("the font lacks a character of the set");
        if (FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0)
            Fail("a glyph does not load");
        glyph.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        glyphs.push_back(glyph);
    }

    // Rows of cells, left to right.
    const int page = options.pageSize;
    int penX = CELL_GAP, penY = CELL_GAP;
    for (Glyph& glyph : glyphs)
    {
        if (penX + glyph.advance + CELL_GAP > page)
        {
            penX = CELL_GAP;
            penY += options.lineHeight + CELL_GAP;
        }
        if (penY + options.lineHeight + CELL_GAP > page)
            Fail("the glyphs do not fit the page");
        glyph.x = penX;
        glyph.y = penY;
        penX += glyph.advance + CELL_GAP;
    }

    // White texels everywhere, so that filtering at glyph edges blends no dark colour in.
    std::vector<unsigned char> alpha(static_cast<size_t>(page) * page, 0);
    std::string clippedGlyphs;
    for (const Glyph& glyph : glyphs)
    {
        if (FT_Load_Glyph(face, glyph.index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            Fail("a glyph does not render");
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int width = static_cast<int>(bitmap.width);
        const int rows = static_cast<int>(bitmap.rows);
        // The cell is the advance wide and starts at the pen: ink that reaches left of the pen
        // or past the advance is moved inside when it fits, else cut at the cell's edges.
        int left = face->glyph->bitmap_left;
        if (width <= glyph.advance)
            left = std::clamp(left, 0, glyph.advance - width);
        const int top = baseline - face->glyph->bitmap_top;
        bool clipped = false;
        for (int row = 0; row < rows; ++row)
        {
            for (int column = 0; column < width; ++column)
            {
                const unsigned char coverage = bitmap.buffer[row * bitmap.pitch + column];
                const int cx = left + column, cy = top + row;
                if (cx < 0 || cx >= glyph.advance || cy < 0 || cy >= options.lineHeight)
                {
                    clipped = clipped || coverage != 0;
                    continue;
                }
                alpha[static_cast<size_t>(glyph.y + cy) * page + glyph.x + cx] = coverage;
            }
        }
        if (clipped)
        {
            char text[16];
            std::snprintf(text, sizeof(text), " U+%04X", glyph.unicode);
            clippedGlyphs += text;
        }
    }

    // Kerning in whole pixels between every two characters of the set.
    CKerning kerning(face);
    std::vector<KerningPair> pairs;
    for (const Glyph& first : glyphs)
    {
        for (const Glyph& second : glyphs)
        {
            const bool cyrillic = IsCyrillic(first.unicode) || IsCyrillic(second.unicode);
            const int units = kerning.GetPairAdjustment(cyrillic ? "cyrl" : "latn", first.index, second.index);
            const int pixels = static_cast<int>(std::lround(double(units) * pixelSize / face->units_per_EM));
            if (pixels != 0)
                pairs.push_back({static_cast<uint16_t>(first.unicode), static_cast<uint16_t>(second.unicode), pixels});
        }
    }

    // The page: uncompressed 32-bit TGA, top-left origin, 8 alpha bits.
    std::vector<unsigned char> tga(TGA_HEADER_BYTES, 0);
    tga[2] = 2;
    tga[12] = static_cast<unsigned char>(page);
    tga[13] = static_cast<unsigned char>(page >> 8);
    tga[14] = static_cast<unsigned char>(page);
    tga[15] = static_cast<unsigned char>(page >> 8);
    tga[16] = 32;
    tga[17] = 0x28;
    tga.reserve(TGA_HEADER_BYTES + alpha.size() * 4);
    for (unsigned char a : alpha)
    {
        tga.push_back(255);
        tga.push_back(255);
        tga.push_back(255);
        tga.push_back(a);
    }

    std::vector<unsigned char> out;
    out.insert(out.end(), {'f', 'n', 't', '0', '0', 0xCC, 0xCC, 0xCC});
    Put32(out, options.lineHeight);
    Put32(out, page);
    Put32(out, page);
    Put32(out, static_cast<uint32_t>(tga.size()));
    Put32(out, static_cast<uint32_t>(glyphs.size()));
    Put32(out, static_cast<uint32_t>(pairs.size()));
    for (const Glyph& glyph : glyphs)
    {
        out.insert(out.end(), {glyph.code, 0xCC, 0xCC, 0xCC});
        Put32(out, 0);   // x offset
        Put32(out, 0);   // y offset
        Put32(out, glyph.x);
        Put32(out, glyph.y);
        Put32(out, glyph.advance);
        Put32(out, options.lineHeight);
        Put32(out, glyph.advance);
    }
    for (const KerningPair& pair : pairs)
    {
        Put16(out, pair.first);
        Put16(out, pair.second);
        Put32(out, static_cast<uint32_t>(pair.amount));
    }
    out.insert(out.end(), tga.begin(), tga.end());

    FILE* file = std::fopen(options.outPath.c_str(), "wb");
    if (!file)
        Fail("cannot write %s", options.outPath.c_str());
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written)
        Fail("cannot write %s", options.outPath.c_str());

    std::printf("fontgen: %s: %zu glyphs at %d px (line %d), %zu kerning pairs (%s); ink cut at the cell:%s\n",
                options.outPath.c_str(), glyphs.size(), pixelSize, options.lineHeight, pairs.size(),
                kerning.HasGpos() ? "GPOS" : "kern table", clippedGlyphs.empty() ? " none" : clippedGlyphs.c_str());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
