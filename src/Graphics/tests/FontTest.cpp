/*
 * Checks Font, which reads binary fnt0 images, and TextFont, which reads a text description beside
 * a page image. Font tests build images with CFontImage, vary or damage them, load them and
 * compare glyphs, corners, kerning and line height; FontState snapshots show that a refused load
 * leaves the old font in place. Drawing tests render into a CTestPicture and read single pixels
 * back. The device-state cache and the buffer pools are shared by the whole process, so the test
 * that needs an unbound cache has to run before those that call GetBoundTestDevice.
 */
#include <Engine/Graphics/Font.h>
#include <Engine/Graphics/TextFont.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>

#include "FontImage.h"
#include "GraphicsTestDevice.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Two glyphs and one kerning pair on an 8 x 8 page.
CFontImage SmallFont()
{
    // Numbers the tests rely on: A has offset (1, 2), a 3 x 5 cell at (2, 4) and advance 6; V is 4
    // x 20 at (0, 0), taller than the 8-texel page, which the loader accepts.
    CFontImage image;
    image.m_Glyphs.push_back({'A', 1, 2, 2, 4, 3, 5, 6});
    image.m_Glyphs.push_back({'V', 0, 0, 0, 0, 4, 20, 4});
    image.m_Kerning.push_back({'A', 'V', -2});
    return image;
}

// What a font holds, to see that a refused image changed nothing.
struct FontState
{
    uint32_t lineHeight;
    IDirect3DTexture9* page;
    size_t pairs;
    float widthA;
    size_t cornersA;
    bool operator==(const FontState& o) const
    {
        return lineHeight == o.lineHeight && page == o.page && pairs == o.pairs && widthA == o.widthA &&
               cornersA == o.cornersA;
    }
};

// Works on an empty font too: GetGlyph gives null there, and width -1 stands for no glyph.
FontState StateOf(const Font& font)
{
    const Font::Glyph* a = font.GetGlyph('A');
    return {font.GetLineHeight(), font.GetPage(), font.GetKerningPairs().size(), a ? a->m_fWidth : -1.0f,
            a ? a->m_TexCoords.size() : 0};
}
}

// Runs first, while the device-state cache has no device yet.
TEST(FontDrawRect, WithoutAnyDeviceDrawsNothing)
{
    // A null argument falls back to the cached device, so having no device takes both to be null;
    // one bound earlier would defeat the test.
    ASSERT_EQ(nullptr, CDeviceStateManager::Instance().GetDevice());
    Font::DrawRect(nullptr, 0, 0, 10, 10, 1.0f, 0.0f, 0.0f, 1.0f);
    // Nothing was made: the buffers come with the first rectangle that can be drawn.
    EXPECT_EQ(0u, CVertexBufferManager::Instance().GetSharedBufferCount());
    EXPECT_EQ(0u, CIndexBufferManager::Instance().GetSharedBufferCount());
}

TEST(FontDrawRect, FillsTheRectangleBlended)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    CTestPicture picture(pDevice, 64, 64, D3DCOLOR_XRGB(0, 0, 255));
    // The null device means the cached one. The last two coordinates are right and bottom: read as
    // width and height, the red area would reach (40, 30) and cover the two blue pixels checked
    // below.
    Font::DrawRect(nullptr, 10, 10, 30, 20, 1.0f, 0.0f, 0.0f, 1.0f);
    Font::DrawRect(pDevice, 40, 40, 50, 50, 0.0f, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(0xFF0000u, picture.Pixel(15, 15));
    EXPECT_EQ(0x0000FFu, picture.Pixel(35, 15));
    EXPECT_EQ(0x0000FFu, picture.Pixel(15, 25));
    // Half green over blue.
    const DWORD blended = picture.Pixel(45, 45);
    // Alpha 0.5 packs to 128, so green gives 255 x 128 / 255 = 128 and blue keeps 255 x 127 / 255
    // = 127; the tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(128, int((blended >> 8) & 0xFF), 2);
    EXPECT_NEAR(127, int(blended & 0xFF), 2);
    // Its two buffers: a shared dynamic vertex buffer and a 16-bit index buffer.
    EXPECT_EQ(1u, CVertexBufferManager::Instance().GetSharedBufferCount());
    // Two rectangles left one vertex buffer, so the second draw reused it. The 12 index bytes are
    // six 16-bit indices, two triangles.
    EXPECT_EQ(80u, CVertexBufferManager::Instance().GetSharedBuffer(0).m_nRequiredBytes);
    EXPECT_EQ(12u, CIndexBufferManager::Instance().GetSharedBuffer(0).m_nRequiredBytes);
}

TEST(FontTest, PacksColoursAsTheEngineDoes)
{
    EXPECT_EQ(0xFFFF0000u, PackColour(1.0f, 0.0f, 0.0f, 1.0f));
    // Out-of-range channels are clamped: 2.0 gives 255 and -1.0 gives 0.
    EXPECT_EQ(0x80FF0000u, PackColour(2.0f, -1.0f, 0.0f, 0.5f));   // 0.5 x 255 + 0.5 = 128
    // Adding 0.5 before the cut to an integer matters here: 3.0f / 255 x 255 may come out just
    // below 3 and would otherwise become 2. Alpha 0 does not wipe the colour bytes.
    EXPECT_EQ(0x00010203u, PackColour(1.0f / 255, 2.0f / 255, 3.0f / 255, 0.0f));
}

TEST(FontTest, RefusesShortWrongAndInconsistentImagesAndKeepsTheFont)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    Font font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    const FontState before = StateOf(font);
    ASSERT_EQ(43u, before.lineHeight);

    // 378 bytes: a 32-byte header, two glyph records of 32, one kerning record of 8 and a 274-byte
    // page image.
    const std::vector<unsigned char> good = SmallFont().Bytes();
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        // Passes null with the real size, which a vector alone cannot express.
        bool nullPointer;
    };
    std::vector<Case> cases;
    cases.push_back({"null pointer", good, true});
    cases.push_back({"31 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 31), false});
    cases.push_back({"empty", {}, false});
    std::vector<unsigned char> wrongTag = good;
    wrongTag[3] = '1';
    cases.push_back({"fnt1", wrongTag, false});
    cases.push_back({"one byte short", std::vector<unsigned char>(good.begin(), good.end() - 1), false});
    // Changes the header numbers and leaves the 378 bytes as they are, so each case below claims
    // more than is there.
    auto withCounts = [](uint32_t glyphs, uint32_t pairs, uint32_t imageSize) {
        CFontImage image = SmallFont();
        image.m_bOverrideCounts = true;
        image.m_GlyphCount = glyphs;
        image.m_KerningCount = pairs;
        image.m_ImageSize = imageSize;
        return image.Bytes();
    };
    const uint32_t page = static_cast<uint32_t>(MakeTga(8, 8).size());
    cases.push_back({"a glyph more", withCounts(3, 1, page), false});
    cases.push_back({"a pair more", withCounts(2, 2, page), false});
    cases.push_back({"a longer image", withCounts(2, 1, page + 1), false});
    // Sums in 32 bits would let this and the next two through: 0xFFFFFFFF x 32 wraps to -32 and
    // the total to 282, 0x20000000 x 8 wraps to 0 and gives 370, and an image size of 0xFFFFFFF0
    // counts as -16 and gives 88, none above the 378 bytes present.
    cases.push_back({"glyph count at the top", withCounts(0xFFFFFFFFu, 1, page), false});
    cases.push_back({"pair count that wraps 32 bits", withCounts(2, 0x20000000u, page), false});
    cases.push_back({"image size at the top", withCounts(2, 1, 0xFFFFFFF0u), false});
    CFontImage noWidth = SmallFont();
    // Corners are fractions of the page size, so a zero width or height has no usable result.
    noWidth.m_PageWidth = 0;
    cases.push_back({"page width 0", noWidth.Bytes(), false});
    CFontImage noHeight = SmallFont();
    noHeight.m_PageHeight = 0;
    cases.push_back({"page height 0", noHeight.Bytes(), false});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(font.LoadFromMemory(c.nullPointer ? nullptr : c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(before == StateOf(font));
    }
    // The same image whole is read.
    EXPECT_TRUE(font.LoadFromMemory(good.data(), good.size()));
    EXPECT_EQ(20u, font.GetLineHeight());
}

TEST(FontTest, FillsEntriesByCodeByteOrByAnsiCharacter)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    CFontImage image;
    image.AddCell('A', 0, 3);   // version 0: 0x41, 0xCC, 0xCC, 0xCC
    Font font;
    // The two calls of Bytes build two temporaries with equal content. Both are gone after this
    // statement, so the loader has to copy what it keeps.
    ASSERT_TRUE(font.LoadFromMemory(image.Bytes().data(), image.Bytes().size()));
    ASSERT_EQ(256u, font.GetGlyphTableSize());
    // With two code bytes the 0xCC padding would make this 0xCC41; version 0 takes the first byte
    // alone.
    EXPECT_TRUE(font.GetGlyph('A')->m_bPresent);
    // Everything else is empty: no corners, no numbers.
    const Font::Glyph& empty = *font.GetGlyph(0xC0);
    EXPECT_FALSE(empty.m_bPresent);
    EXPECT_TRUE(empty.m_TexCoords.empty());
    EXPECT_EQ(0.0f, empty.m_fWidth + empty.m_fHeight + empty.m_fXOffset + empty.m_fYOffset + empty.m_fXAdvance);

    // Version 1: UTF-16 codes through the machine's ANSI code page.
    CFontImage wide;
    wide.m_Version = '1';
    wide.AddCell(0x0410, 0, 3);   // CYRILLIC CAPITAL LETTER A
    wide.AddCell(0x00C4, 3, 4);   // LATIN CAPITAL LETTER A WITH DIAERESIS
    Font wideFont;
    ASSERT_TRUE(wideFont.LoadFromMemory(wide.Bytes().data(), wide.Bytes().size()));
    // The entry a UTF-16 code lands in depends on the machine: 0x0410 is byte 0xC0 in 1251, and
    // 0x00C4 is byte 0xC4 in 1252. The widths 3 and 4 tell which record filled an entry.
    const UINT codePage = GetACP();
    if (codePage == 1251)
    {
        EXPECT_TRUE(wideFont.GetGlyph(0xC0)->m_bPresent);
        EXPECT_EQ(3.0f, wideFont.GetGlyph(0xC0)->m_fWidth);
    }
    else if (codePage == 1252)
    {
        // The Cyrillic letter is missing from 1252: it becomes the default character.
        EXPECT_TRUE(wideFont.GetGlyph('?')->m_bPresent);
        EXPECT_EQ(3.0f, wideFont.GetGlyph('?')->m_fWidth);
        EXPECT_EQ(4.0f, wideFont.GetGlyph(0xC4)->m_fWidth);
        EXPECT_FALSE(wideFont.GetGlyph(0xC0)->m_bPresent);
    }
    else
    {
        // Fails on other code pages instead of passing with the mapping unchecked.
        ADD_FAILURE() << "no expectation for the ANSI code page " << codePage;
    }
}

TEST(FontTest, ReadsCornersNumbersAndKerning)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    CFontImage image = SmallFont();
    image.m_Kerning.push_back({'A', 'B', 3});
    image.m_Kerning.push_back({'A', 'V', -5});   // replaces the first record's amount
    image.m_Glyphs.push_back({'V', 1, 1, 4, 4, 2, 2, 9});   // a second record for V
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(image.Bytes().data(), image.Bytes().size()));

    const Font::Glyph& a = *font.GetGlyph('A');
    EXPECT_EQ(3.0f, a.m_fWidth);
    EXPECT_EQ(5.0f, a.m_fHeight);
    EXPECT_EQ(1.0f, a.m_fXOffset);
    EXPECT_EQ(2.0f, a.m_fYOffset);
    EXPECT_EQ(6.0f, a.m_fXAdvance);
    // Clockwise from the top left, in page fractions: x 2 / 8 and (2 + 3) / 8, y 4 / 8 and (4 + 5)
    // / 8. The last is 1.125 because the cell runs past the 8-texel page and is not clipped.
    const std::vector<D3DXVECTOR2> corners = {{0.25f, 0.5f}, {0.625f, 0.5f}, {0.625f, 1.125f}, {0.25f, 1.125f}};
    EXPECT_EQ(corners, a.m_TexCoords);
    // The later record wins: not the first amount -2, nor the sum -7.
    EXPECT_EQ(-5, Font::GetKerning(a, 'V'));
    EXPECT_EQ(3, Font::GetKerning(a, 'B'));
    EXPECT_EQ(0, Font::GetKerning(a, 'C'));
    EXPECT_EQ(3u, font.GetKerningPairs().size());   // the list keeps every record

    // A code read twice: the second record's numbers, eight corners, the first four from the first.
    const Font::Glyph& v = *font.GetGlyph('V');
    EXPECT_EQ(9.0f, v.m_fXAdvance);
    EXPECT_EQ(2.0f, v.m_fWidth);
    ASSERT_EQ(8u, v.m_TexCoords.size());
    // Corner 2 is the first record's bottom right, 4 / 8 and 20 / 8; corner 4 is the second
    // record's top left, 4 / 8 and 4 / 8.
    EXPECT_EQ(D3DXVECTOR2(0.5f, 2.5f), v.m_TexCoords[2]);
    EXPECT_EQ(D3DXVECTOR2(0.5f, 0.5f), v.m_TexCoords[4]);
}

TEST(FontTest, AFailedLoadKeepsTheFontAndAGoodOneReplacesIt)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    // A page image that D3DX cannot read: nothing of it is kept, on an empty font or a loaded one.
    CFontImage unreadable = SmallFont();
    unreadable.m_Glyphs[0].x = 6;   // corners of its own, to tell them apart
    // Bytes writes the new page size into the header, so the sizes agree and it is the image
    // itself that makes the load fail.
    unreadable.m_Page.assign(64, 0x5A);
    const std::vector<unsigned char> unreadableBytes = unreadable.Bytes();
    Font font;
    EXPECT_FALSE(font.LoadFromMemory(unreadableBytes.data(), unreadableBytes.size()));
    EXPECT_EQ(nullptr, font.GetGlyph('A'));
    EXPECT_EQ(nullptr, font.GetPage());
    EXPECT_EQ(0u, font.GetLineHeight());

    // The fallback after the failed load has its own corners only.
    const std::vector<unsigned char> small = SmallFont().Bytes();
    // Corners left by the failed load would show as eight instead of four, beginning at 6 / 8.
    ASSERT_TRUE(font.LoadFromMemory(small.data(), small.size()));
    const std::vector<D3DXVECTOR2> corners = {{0.25f, 0.5f}, {0.625f, 0.5f}, {0.625f, 1.125f}, {0.25f, 1.125f}};
    EXPECT_EQ(corners, font.GetGlyph('A')->m_TexCoords);
    const FontState smallState = StateOf(font);
    EXPECT_FALSE(font.LoadFromMemory(unreadableBytes.data(), unreadableBytes.size()));
    EXPECT_TRUE(smallState == StateOf(font));
    EXPECT_EQ(corners, font.GetGlyph('A')->m_TexCoords);

    // Reloads replace the whole font: glyphs, kerning, line height and page.
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    EXPECT_EQ(43u, font.GetLineHeight());
    EXPECT_EQ(4u, font.GetGlyph('A')->m_TexCoords.size());
    EXPECT_TRUE(font.GetGlyph('T')->m_bPresent);
    // Repeated loads would pile up corners and pairs if a load appended to the old font; there
    // stay four corners and one pair.
    for (int reload = 0; reload < 3; ++reload)
        ASSERT_TRUE(font.LoadFromMemory(small.data(), small.size()));
    EXPECT_EQ(corners, font.GetGlyph('A')->m_TexCoords);
    // T exists in NEWFONT but not here, so entries the new image does not name must be emptied
    // too.
    EXPECT_FALSE(font.GetGlyph('T')->m_bPresent);
    EXPECT_EQ(1u, font.GetKerningPairs().size());
    EXPECT_EQ(20u, font.GetLineHeight());
}

TEST(FontTest, LoadsFilesAndResources)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    WriteTestFile("small.fnt", SmallFont().Bytes());
    WriteTestFile("empty.fnt", std::string());
    Font font;
    EXPECT_TRUE(font.Load("small.fnt"));
    EXPECT_EQ(20u, font.GetLineHeight());
    EXPECT_FALSE(font.Load("missing.fnt"));
    EXPECT_FALSE(font.Load("empty.fnt"));
    EXPECT_FALSE(font.LoadFromResource("MISSING.FNT"));
    EXPECT_TRUE(font.LoadFromResource("rusfont.fnt"));   // names in any case
    EXPECT_EQ(43u, font.GetLineHeight());
}

TEST(FontTest, GeneratedFontsHaveTheShippedShape)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    for (const char* name : {"NEWFONT.FNT", "RUSFONT.FNT"})
    {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> bytes = ResourceBytes(name);
        ASSERT_GE(bytes.size(), 32u);
        // Header: version "0", 0xCC padding, line 43, page 512 x 512, the TGA size, 159 glyphs.
        EXPECT_EQ(std::string("fnt00\xCC\xCC\xCC", 8), std::string(bytes.begin(), bytes.begin() + 8));
        auto u32 = [&](size_t at) { return *reinterpret_cast<const uint32_t*>(&bytes[at]); };
        EXPECT_EQ(43u, u32(8));
        EXPECT_EQ(512u, u32(12));
        EXPECT_EQ(512u, u32(16));
        // 18 TGA header bytes plus 512 x 512 x 4 texel bytes.
        EXPECT_EQ(1048594u, u32(20));
        EXPECT_EQ(159u, u32(24));
        // The page image begins after the header, 159 glyph records of 32 bytes and the kerning
        // records of 8 bytes, whose count is at offset 28.
        const size_t image = 32 + 159 * 32 + size_t(u32(28)) * 8;
        ASSERT_EQ(image + 1048594u, bytes.size());
        EXPECT_EQ(2, bytes[image + 2]);      // uncompressed true colour
        EXPECT_EQ(32, bytes[image + 16]);    // bits per pixel
        EXPECT_EQ(0x28, bytes[image + 17]);  // top-left origin, 8 alpha bits

        // The counters may already include textures loaded earlier, so the test compares
        // differences.
        const int totalBefore = CDeviceStateManager::Instance().GetUsedMemory();
        const int loadedBefore = CDeviceStateManager::Instance().GetLoadedTextureMemory();
        Font font;
        ASSERT_TRUE(font.LoadFromResource(name));
        EXPECT_EQ(512 * 512 * 4, CDeviceStateManager::Instance().GetUsedMemory() - totalBefore);
        EXPECT_EQ(512 * 512 * 4, CDeviceStateManager::Instance().GetLoadedTextureMemory() - loadedBefore);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(D3D_OK, font.GetPage()->GetLevelDesc(0, &desc));
        EXPECT_EQ(512u, desc.Width);
        EXPECT_EQ(512u, desc.Height);
        EXPECT_EQ(1u, font.GetPage()->GetLevelCount());

        for (unsigned code = 0; code < 256; ++code)
        {
            const Font::Glyph& glyph = *font.GetGlyph(static_cast<unsigned char>(code));
            // 0x20 to 0x7E are 95 codes and 0xC0 to 0xFF are 64, together the 159 glyphs of the
            // header.
            const bool expected = (code >= 0x20 && code <= 0x7E) || code >= 0xC0;
            ASSERT_EQ(expected, glyph.m_bPresent) << code;
            if (!expected)
                continue;
            EXPECT_EQ(43.0f, glyph.m_fHeight) << code;
            EXPECT_EQ(0.0f, glyph.m_fXOffset) << code;
            EXPECT_EQ(0.0f, glyph.m_fYOffset) << code;
            EXPECT_EQ(glyph.m_fWidth, glyph.m_fXAdvance) << code;
            EXPECT_GT(glyph.m_fWidth, 0.0f) << code;
        }
        // The font's own kerning: "AV" and "To" close up.
        EXPECT_LT(Font::GetKerning(*font.GetGlyph('A'), 'V'), 0);
        EXPECT_LT(Font::GetKerning(*font.GetGlyph('T'), 'o'), 0);
        EXPECT_GT(font.GetKerningPairs().size(), 100u);
    }
}

// ---------------------------------------------------------------------------------------------
// TextFont

TEST(TextFontTest, ParsesCommonAndCharLines)
{
    TextFont font;
    const std::string text =
        "info face=\"x\"\n"
        "common lineHeight=48 base=38 scaleW=256 scaleH=128 pages=1\n"
        "char id=65 x=16 y=32 width=8 height=16 xoffset=1 yoffset=9 xadvance=10 page=0\n"
        "char id=300 x=1 y=1 width=1 height=1 xoffset=1 yoffset=1 xadvance=1 page=0\n"
        "char id=66 x=1 y=1\n"
        "common lineHeight=48 base=99\n";
    font.Parse(text.c_str(), text.size());
    // The stored base is 6 less than the 38 in the text. The last common line, with base=99, lacks
    // fields and changes nothing.
    EXPECT_EQ(32u, font.GetBase());
    EXPECT_EQ(32.0f, font.GetHeight());
    EXPECT_EQ(256u, font.GetPageWidth());
    EXPECT_EQ(128u, font.GetPageHeight());
    const TextFont::Glyph& a = font.GetGlyph('A');
    EXPECT_EQ(16.0f / 256, a.m_fU);
    EXPECT_EQ(32.0f / 128, a.m_fV);
    EXPECT_EQ(8.0f / 256, a.m_fDU);
    EXPECT_EQ(16.0f / 128, a.m_fDV);
    // The y offset is stored 7 less than in the text: 9 gives 2.
    EXPECT_EQ(2.0f, a.m_fYOffset);
    EXPECT_EQ(1.0f, a.m_fXOffset);
    EXPECT_EQ(10.0f, a.m_fXAdvance);
    EXPECT_EQ(0.0f, font.GetGlyph('B').m_fXAdvance);   // too few fields
    // 300 & 0xFF is 44, the comma: an id above 255 is dropped and must not wrap onto another
    // character.
    EXPECT_EQ(0.0f, font.GetGlyph(300 & 0xFF).m_fXAdvance);

    // Widths: a running integer sum of advances, then scaled by height / base.
    font.SetHeight(16.0f);
    EXPECT_EQ(0.5f, font.GetScale());
    // Two advances of 10 make 20, and the scale 16 / 32 halves that to 10.
    EXPECT_EQ(10, font.GetTextWidth("AA"));
    EXPECT_EQ(0, font.GetTextWidth("BB"));
}

TEST(TextFontTest, LoadsFromFilesAndResourcesAndDrawsAtItsHeight)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    WriteTestFile("tf.tga", ResourceBytes(MAKEINTRESOURCEA(300)));
    WriteTestFile("tf.fnt", ResourceBytes(MAKEINTRESOURCEA(301)));
    // A page image without its .fnt partner, to show that the description is required.
    WriteTestFile("nodesc.tga", ResourceBytes(MAKEINTRESOURCEA(300)));

    TextFont fromFiles;
    EXPECT_EQ(S_OK, fromFiles.InitFromFiles(pDevice, "tf"));
    EXPECT_EQ(10u, fromFiles.GetBase());
    EXPECT_EQ(5.0f, fromFiles.GetGlyph('A').m_fXAdvance);
    TextFont noDescription;
    EXPECT_EQ(E_FAIL, noDescription.InitFromFiles(pDevice, "nodesc"));
    TextFont noPage;
    EXPECT_TRUE(FAILED(noPage.InitFromFiles(pDevice, "missing")));
    TextFont missingResource;
    EXPECT_TRUE(FAILED(missingResource.InitFromResources(pDevice, 300, 399)));

    TextFont font;
    ASSERT_EQ(S_OK, font.InitFromResources(pDevice, 300, 301));
    ASSERT_NE(nullptr, font.GetPage());
    EXPECT_EQ(10.0f, font.GetHeight());
    font.SetHeight(20.0f);   // scale 2
    font.SetBackgroundColour(D3DCOLOR_ARGB(255, 0, 0, 255));
    font.m_TextColour[0] = 1.0f;
    font.m_TextColour[1] = 1.0f;
    font.m_TextColour[2] = 0.0f;
    font.PrepareBuffers();
    // The advances 5 and 6 sum to 11, doubled by the scale.
    EXPECT_EQ(22, font.GetTextWidth("AB"));

    // "A" at x 10: cell 4 x 8 with y offset 0 (7 - 7), scale 2, so 8 x 16 pixels from (10, 20).
    CTestPicture picture(pDevice, 400, 64, D3DCOLOR_XRGB(0, 0, 0));
    font.DrawText(10, 20, "AB");
    // Near the middle of A, whose cell covers x 10 to 17 and y 20 to 35 at scale 2.
    EXPECT_EQ(0xFFFF00u, picture.Pixel(13, 28));
    EXPECT_EQ(0x0000FFu, picture.Pixel(9, 28));    // the background box begins 2 pixels left
    EXPECT_EQ(0x000000u, picture.Pixel(5, 28));
    EXPECT_EQ(0xFFFF00u, picture.Pixel(23, 30));   // "B" after 10 pixels, 1 x 2 right, 1 x 2 down
}

TEST(TextFontTest, DrawsAtMostTwoHundredCharacters)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    TextFont font;
    ASSERT_EQ(S_OK, font.InitFromResources(pDevice, 300, 301));
    // Scale 1: "A" is 4 pixels wide and advances 5, so the 200th ends at 999 and a 201st would
    // begin at 1000.
    CTestPicture picture(pDevice, 1100, 16, D3DCOLOR_XRGB(0, 0, 0));
    // 250 letters would reach x 1250, past the picture; the cut at 200 ends the text at 1000.
    font.DrawText(0, 0, std::string(250, 'A'));
    EXPECT_EQ(0xFFFFFFu, picture.Pixel(2, 4));
    // The 200th letter begins at 199 x 5 = 995 and covers 995 to 998.
    EXPECT_EQ(0xFFFFFFu, picture.Pixel(997, 4));
    EXPECT_EQ(0x000000u, picture.Pixel(1002, 4));
    EXPECT_EQ(0x000000u, picture.Pixel(1052, 4));
}
