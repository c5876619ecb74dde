/*
 * Checks the layout and drawing of cached text, first by numbers and then by pictures. In the
 * numeric tests, text lines are added with a position, colour and scale, Draw or Rebuild turns
 * them into textured quads in a vertex buffer, and the tests read the buffer and its counters
 * back. A small font built in memory keeps the expected coordinates easy to work out by hand. Once
 * a text has been laid out, Clear must come before new lines for Draw to show them. The last test
 * draws two resource fonts at two screen sizes and compares the results with stored pictures.
 */
#include <Engine/Graphics/CachedText.h>

#include <Engine/Graphics/Font.h>
#include <Engine/Utils/LogFile.h>

#include "FontImage.h"
#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Must match the vertex format D3DFVF_XYZRHW, DIFFUSE, TEX1 member for member, because the vertex
// buffer is read through this type. Seven 4-byte members make 28 bytes, so a quad of four vertices
// takes the 112 bytes used in the buffer size checks.
struct TextVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

// Cells like the shipped fonts' for A and V, and B with offsets: line height 20, kerning A-V -2.
CFontImage LayoutFont()
{
    CFontImage image;
    // Page sides that are powers of two keep texture coordinates such as 10 / 64 exact in a float,
    // so the tests can compare them with EXPECT_EQ.
    image.m_PageWidth = 64;
    image.m_PageHeight = 32;
    image.m_Page = MakeTga(64, 32);
    image.AddCell('A', 0, 10);
    image.AddCell('V', 10, 8);
    // Offsets (1, 2), page position (32, 16), cell 6 x 12, advance 7. Offset plus width equals the
    // advance, 1 + 6 = 7, and the width check in MeasureMatchesTheLaidOutWidth relies on that.
    image.m_Glyphs.push_back({'B', 1, 2, 32, 16, 6, 12, 7});
    image.m_Kerning.push_back({'A', 'V', -2});
    return image;
}

// Red, green, blue, alpha, each from 0 to 1.
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class CachedTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs without
        // a device or a loaded font.
        m_pDevice = GetBoundTestDevice();
        ASSERT_NE(nullptr, m_pDevice);
        const std::vector<unsigned char> bytes = LayoutFont().Bytes();
        ASSERT_TRUE(m_Font.LoadFromMemory(bytes.data(), bytes.size()));
        m_Text.SetFont(&m_Font);
    }

    // Returns the measured width as AddText gives it, in whole pixels with the scale applied.
    int Add(const std::string& text, float x, float y, float scale = 1.0f, const float* colour = WHITE)
    {
        const float position[2] = {x, y};
        return m_Text.AddText(text, position, colour, scale);
    }

    // The quads of the last layout.
    std::vector<TextVertex> Quads()
    {
        // Lays out the lines here, so the caller need not call Draw first.
        m_Text.Rebuild();
        std::vector<TextVertex> vertices;
        if (!m_Text.GetVertexBuffer())
            return vertices;
        // The buffer has room for more quads than the text uses, so only the first 4 *
        // GetQuadCount() vertices belong to the layout.
        const TextVertex* data = reinterpret_cast<const TextVertex*>(m_Text.GetVertexBuffer()->GetData(false));
        vertices.assign(data, data + 4 * m_Text.GetQuadCount());
        return vertices;
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    // Declared before m_Text, which is given its address, so that the font is destroyed after the
    // text.
    Font m_Font;
    CachedText m_Text;
};

// UTF-8 text in an 8-bit code page.
std::string InCodePage(const char* utf8, UINT codePage)
{
    // The literals passed in must be compiled as UTF-8, and both forms must fit in 512 units with
    // their terminator.
    wchar_t wide[512];
    char bytes[512];
    // The length -1 converts the terminating zero too and counts it in units, so the second
    // conversion also ends its bytes with a zero, which the returned string needs.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 512);
    WideCharToMultiByte(codePage, 0, wide, units, bytes, sizeof(bytes), nullptr, nullptr);
    return bytes;
}
}

TEST_F(CachedTextTest, EmptyTextDrawsNothingAndMakesNoBuffers)
{
    m_Text.Draw();
    EXPECT_EQ(nullptr, m_Text.GetVertexBuffer());
    EXPECT_EQ(0u, m_Text.GetCapacity());
    EXPECT_FALSE(m_Text.IsBuilt());
}

TEST_F(CachedTextTest, BuffersGrowToTheTextPlusSlackAndNeverShrink)
{
    Add("AAAAA", 0, 0);
    m_Text.Draw();
    // 5 characters plus 1000 of slack. The sizes below follow from it: 1005 * 112 = 112560 bytes
    // and 1005 * 6 = 6030 indices.
    EXPECT_EQ(1005u, m_Text.GetCapacity());
    EXPECT_EQ(112560u, m_Text.GetVertexBuffer()->GetSize());
    EXPECT_EQ(6030u, m_Text.GetIndexBuffer()->GetElementCount());
    EXPECT_TRUE(m_Text.GetVertexBuffer()->IsOwnBuffer());
    EXPECT_EQ(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, m_Text.GetVertexBuffer()->GetFormat());
    EXPECT_EQ(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, m_Text.GetVertexBuffer()->GetUsage());
    EXPECT_EQ(D3DFMT_INDEX16, m_Text.GetIndexBuffer()->GetFormat());
    EXPECT_EQ("CachedText", m_Text.GetIndexBuffer()->GetName());
    // Two clockwise triangles a quad: 4q, 4q+1, 4q+2, 4q+2, 4q+3, 4q.
    const WORD* indices = reinterpret_cast<const WORD*>(m_Text.GetIndexBuffer()->GetData(false));
    EXPECT_EQ((std::vector<WORD>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}), std::vector<WORD>(indices, indices + 12));
    // The indices are filled for the whole capacity, not just for the five quads in use: the last
    // quad is 1004, and its closing index is 4 * 1004 = 4016.
    EXPECT_EQ(4016, indices[6029]);

    m_Text.Clear();
    // 1200 characters no longer fit in 1005, so the buffers grow to 1200 + 1000. The single
    // character added later fits, and the same buffer object must remain.
    Add(std::string(1200, 'A'), 0, 0);
    m_Text.Draw();
    EXPECT_EQ(2200u, m_Text.GetCapacity());
    EXPECT_EQ(2200u * 112, m_Text.GetVertexBuffer()->GetSize());
    const auto* buffer = m_Text.GetVertexBuffer().get();
    m_Text.Clear();
    Add("A", 0, 0);
    m_Text.Draw();
    EXPECT_EQ(2200u, m_Text.GetCapacity());
    EXPECT_EQ(buffer, m_Text.GetVertexBuffer().get());
}

TEST_F(CachedTextTest, SnapsPositionsToPixelCentres)
{
    // The expected result is the floor plus one half. The negative values tell floor from
    // truncation: -1.2 goes to -2 + 0.5 = -1.5, where truncation would give -0.5.
    Add("A", 10.7f, 20.2f);
    Add("A", -0.5f, -1.2f);
    Add("A", 3.0f, 4.5f);
    const std::vector<std::pair<float, float>> expected = {{10.5f, 20.5f}, {-0.5f, -1.5f}, {3.5f, 4.5f}};
    size_t i = 0;
    for (const CachedText::TextLine& line : m_Text.GetLines())
    {
        EXPECT_EQ(expected[i].first, line.m_fX) << i;
        EXPECT_EQ(expected[i].second, line.m_fY) << i;
        ++i;
    }
    EXPECT_EQ(3u, m_Text.GetCharacterCount());
}

TEST_F(CachedTextTest, LaysGlyphsOutAsQuadsWithTheirCorners)
{
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // Advances 10 + 7, doubled by the scale.
    EXPECT_EQ(34, Add("AB", 0.0f, 0.0f, 2.0f, colour));
    const std::vector<TextVertex> quads = Quads();
    ASSERT_EQ(8u, quads.size());
    // Channels are rounded, not truncated: 0.5 * 255 = 127.5 becomes 128 and 0.25 * 255 = 63.75
    // becomes 64. Alpha comes last in the float array but first in the packed colour.
    const D3DCOLOR packed = D3DCOLOR_ARGB(64, 255, 128, 0);
    // A: cell 10 x 20 from the pen; B: pen 10, offsets (1, 2), cell 6 x 12, all at scale 2.
    const float expected[8][4] = {
        {0.5f, 0.5f, 0.0f, 0.0f},        {20.5f, 0.5f, 10.0f / 64, 0.0f},
        {20.5f, 40.5f, 10.0f / 64, 20.0f / 32}, {0.5f, 40.5f, 0.0f, 20.0f / 32},
        {22.5f, 4.5f, 0.5f, 0.5f},       {34.5f, 4.5f, 38.0f / 64, 0.5f},
        {34.5f, 28.5f, 38.0f / 64, 28.0f / 32}, {22.5f, 28.5f, 0.5f, 28.0f / 32}};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i][0], quads[i].x);
        EXPECT_EQ(expected[i][1], quads[i].y);
        EXPECT_EQ(expected[i][2], quads[i].u);
        EXPECT_EQ(expected[i][3], quads[i].v);
        EXPECT_EQ(0.0f, quads[i].z);
        EXPECT_EQ(1.0f, quads[i].rhw);
        EXPECT_EQ(packed, quads[i].colour);
    }
}

TEST_F(CachedTextTest, KerningMovesTheGlyphAndShortensTheMeasure)
{
    for (float scale : {1.0f, 1.5f, 0.5f})
    {
        SCOPED_TRACE(scale);
        // Lines stay in the text after a layout, so without this each scale would add to the lines
        // of the one before.
        m_Text.Clear();
        Add("AV", 0.0f, 0.0f, scale);
        Add("VA", 0.0f, 100.0f, scale);
        const std::vector<TextVertex> quads = Quads();
        ASSERT_EQ(16u, quads.size());
        // V follows A's 10-pixel advance less the pair's 2; V-A is no pair.
        EXPECT_FLOAT_EQ(0.5f + (10.0f - 2.0f) * scale, quads[4].x);
        EXPECT_FLOAT_EQ(0.5f + 8.0f * scale, quads[12].x);
        EXPECT_FLOAT_EQ(16.0f * scale, m_Text.MeasureText("AV", scale));
        EXPECT_FLOAT_EQ(18.0f * scale, m_Text.MeasureText("VA", scale));
    }
}

TEST_F(CachedTextTest, MeasureMatchesTheLaidOutWidth)
{
    // Bytes without a glyph draw nothing and do not advance; kerning pairs the glyphs on either
    // side of them, in the measure as in the layout.
    const struct
    {
        const char* text;
        float width;
        unsigned quads;
    } cases[] = {
        {"AV", 16, 2}, {"A\nV", 16, 2}, {"A\x01\x02V", 16, 2}, {"\nAV\n", 16, 2}, {"VA", 18, 2},
        {"AVAV", 32, 4}, {"B", 7, 1}, {"\n", 0, 0}, {"", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        m_Text.Clear();
        EXPECT_EQ(static_cast<int>(c.width), Add(c.text, 0.0f, 0.0f));
        EXPECT_EQ(c.width, m_Text.MeasureText(c.text, 1.0f));
        const std::vector<TextVertex> quads = Quads();
        ASSERT_EQ(4u * c.quads, quads.size());
        // With no quads, size() - 2 would wrap around. Otherwise that index is the bottom right
        // corner of the last quad, as corners run clockwise from the top left.
        if (c.quads)
        {
            // Every glyph of this font ends at its advance: the last quad's right edge is the width.
            EXPECT_EQ(c.width, quads[quads.size() - 2].x - 0.5f);
        }
    }
}

TEST_F(CachedTextTest, AlignedTextMovesByTheWidthAndTheLineHeight)
{
    const float position[2] = {100.0f, 50.0f};
    const float centre[2] = {0.5f, 0.5f};
    const float corner[2] = {1.0f, 1.0f};
    const float colour[4] = {1, 1, 1, 1};
    // The alignment is the share of the text's width and line height taken off the position before
    // snapping: for 0.5, 100 - 8.5 = 91.5 across and 50 - 10 = 40 down, which snaps to 40.5.
    m_Text.AddAlignedText("AB", position, centre, colour, 1.0f);
    m_Text.AddAlignedText("AB", position, corner, colour, 2.0f);
    const CachedText::TextLine& centred = m_Text.GetLines().front();
    EXPECT_EQ(91.5f, centred.m_fX);   // 100 - 17 / 2, snapped
    EXPECT_EQ(40.5f, centred.m_fY);   // 50 - 20 / 2
    const CachedText::TextLine& cornered = m_Text.GetLines().back();
    EXPECT_EQ(66.5f, cornered.m_fX);   // 100 - 34
    EXPECT_EQ(10.5f, cornered.m_fY);   // 50 - 40
}

TEST_F(CachedTextTest, LinesAddedAfterTheLayoutWaitForTheNextClear)
{
    Add("AB", 0, 0);
    m_Text.Draw();
    EXPECT_TRUE(m_Text.IsBuilt());
    EXPECT_EQ(2u, m_Text.GetQuadCount());
    // The new line is stored and counted, 2 + 3 = 5 characters, but Draw keeps the finished layout
    // of two quads. Draw is used instead of Quads, which calls Rebuild itself and would hide this.
    Add("AAA", 0, 30);
    m_Text.Draw();
    EXPECT_EQ(2u, m_Text.GetQuadCount());
    EXPECT_EQ(5u, m_Text.GetCharacterCount());
    m_Text.Clear();
    EXPECT_EQ(0u, m_Text.GetCharacterCount());
    Add("AAA", 0, 30);
    m_Text.Draw();
    EXPECT_EQ(3u, m_Text.GetQuadCount());
}

TEST_F(CachedTextTest, ClipsQuadsAgainstTheOuterAndInnerRectangles)
{
    m_Text.SetClipRect(0, 0, 100, 100);
    Add("AAAA", 75.0f, 10.0f);   // cells from 75.5, 85.5, 95.5 (crosses 100), 105.5 (beyond)
    Add("A", 10.0f, 10.0f);
    Add("A", 10.0f, -30.0f);     // wholly above
    std::vector<TextVertex> quads = Quads();
    // Two quads of the first line and one of the second survive, four vertices each. A quad that
    // only crosses the edge is dropped whole, not trimmed.
    ASSERT_EQ(12u, quads.size());
    EXPECT_EQ(75.5f, quads[0].x);
    EXPECT_EQ(85.5f, quads[4].x);
    EXPECT_EQ(10.5f, quads[8].x);   // the next glyph took the dropped one's place

    // A quad crossing the outer rectangle stays when it lies inside the inner one.
    m_Text.SetInnerClipRect(0, 0, 110, 100);
    quads = Quads();
    ASSERT_EQ(16u, quads.size());
    EXPECT_EQ(95.5f, quads[8].x);
    // The crossing quad starts at y 10.5, above the inner top of 20, so it is dropped again. The
    // other three share that height but stay, since they lie inside the outer rectangle.
    m_Text.SetInnerClipRect(0, 20, 110, 100);
    EXPECT_EQ(12u, Quads().size());
}

TEST_F(CachedTextTest, TextIsCutAtWhatSixteenBitIndicesCanDraw)
{
    Add(std::string(20000, 'A'), 0.0f, 0.0f);
    // Taken before Draw so that only text logged from here on is searched. The message comes once
    // per process, so no earlier test may draw a text over the limit.
    const size_t logStart = g_Log.GetText().size();
    m_Text.Draw();
    // 16384 quads of 4 vertices are 65536, numbered 0 to 65535, the full range of a 16-bit index.
    EXPECT_EQ(16384u, m_Text.GetCapacity());
    EXPECT_EQ(16384u, m_Text.GetQuadCount());
    EXPECT_EQ(16384u * 112, m_Text.GetVertexBuffer()->GetSize());
    const std::string logged = g_Log.GetText().substr(logStart);
    EXPECT_NE(std::string::npos,
              logged.find("CachedText: text of 20000 characters cut to 16384, the most 16-bit indices can draw\n"));
    // Said once.
    CachedText other;
    other.SetFont(&m_Font);
    const float position[2] = {0, 0};
    other.AddText(std::string(17000, 'A'), position, WHITE, 1.0f);
    const size_t secondStart = g_Log.GetText().size();
    other.Draw();
    EXPECT_EQ(std::string::npos, g_Log.GetText().find("CachedText:", secondStart));
    EXPECT_EQ(16384u, other.GetQuadCount());
    // A text just below the limit gets less slack.
    m_Text.Clear();
    // With the usual 1000 of slack this would need 17000 quads, over the limit, yet all 16000
    // characters must still be drawn.
    Add(std::string(16000, 'A'), 0.0f, 0.0f);
    m_Text.Draw();
    EXPECT_EQ(16000u, m_Text.GetQuadCount());
}

TEST_F(CachedTextTest, TextWithoutAReadFontMeasuresZeroAndDrawsNothing)
{
    // A font that was never loaded and, further down, no font at all must behave alike: zero width
    // and no quads.
    Font unread;
    CachedText text;
    text.SetFont(&unread);
    const float position[2] = {5, 5};
    EXPECT_EQ(0, text.AddText("Hello", position, WHITE, 1.0f));
    EXPECT_EQ(0.0f, text.MeasureText("Hello", 1.0f));
    text.Draw();
    EXPECT_EQ(0u, text.GetQuadCount());
    CachedText noFont;
    EXPECT_EQ(0, noFont.AddText("Hello", position, WHITE, 1.0f));
    noFont.Draw();
    EXPECT_EQ(0u, noFont.GetQuadCount());
}

// ---------------------------------------------------------------------------------------------
// Pictures of the generated fonts at the sizes the application draws them

namespace
{
struct PictureCase
{
    // Names both the picture written to the working folder and the golden one in the test data.
    const char* name;
    UINT width, height;
};

// The loading screen and overlay texts of both interface fonts at the scales the application
// uses on that screen: the overlay scale is height / 768 x 15 / line height x the width scale.
void DrawSample(UINT width, UINT height, Font& latin, Font& cyrillic)
{
    const float widthScale = width <= 640 ? 1.5f : width <= 800 ? 1.35f : width <= 1024 ? 1.2f : width <= 1280 ? 1.1f : 1.0f;
    const float overlay = static_cast<float>(height) / 768.0f * 15.0f / 43.0f * widthScale;
    const float loading = overlay * 1.5f;
    // Positions below are given on an 800 x 600 screen and stretched to the real size: x 400 is
    // the middle, 512 on a screen 1024 wide.
    const float sx = static_cast<float>(width) / 800.0f, sy = static_cast<float>(height) / 600.0f;
    const float progress[4] = {0.549f, 0.431f, 0.549f, 1.0f};
    const float grey[4] = {110 / 255.0f, 110 / 255.0f, 110 / 255.0f, 1.0f};
    const float white[4] = {1, 1, 1, 1};
    const float gold[4] = {0.9f, 0.75f, 0.3f, 1.0f};
    const float centre[2] = {0.5f, 0.5f};

    // One text per font, since a text draws with a single font and the same byte above 127 means
    // different letters in code pages 1252 and 1251.
    CachedText latinText, cyrillicText;
    latinText.SetFont(&latin);
    cyrillicText.SetFont(&cyrillic);
    const float loadingAt[2] = {400 * sx, 470 * sy};
    latinText.AddAlignedText("Loading... 42%", loadingAt, centre, progress, loading);
    const float loadingRuAt[2] = {400 * sx, 520 * sy};
    cyrillicText.AddAlignedText(InCodePage("Загрузка... 42%", 1251).c_str(), loadingRuAt, centre, progress, loading);

    float y = 20 * sy;
    // Both texts share y, so the order of the calls is the order down the screen. Each call moves
    // y by the scaled line height plus 15 percent, 18 * 1.15 = 20.7 pixels for an overlay line at
    // 1024 x 768.
    auto line = [&](CachedText& text, const std::string& bytes, const float* colour, float scale) {
        const float at[2] = {20 * sx, y};
        text.AddText(bytes, at, colour, scale);
        y += 43.0f * scale * 1.15f;
    };
    line(latinText, "FPS: 25.0  F1 - Help  F2 - Settings  Space - Next camera", gold, overlay);
    line(latinText, "The quick brown fox jumps over the lazy dog. 0123456789", white, overlay);
    line(latinText, InCodePage("Àà Éé Îî Õõ Üü Çç Ññ ß Ææ Øø Åå ÿ", 1252), grey, overlay);
    line(latinText, "AVATAR Type WAVE To Yo LT Wa", white, loading);
    line(cyrillicText, InCodePage("Съешь же этих мягких французских булок, да выпей чаю.", 1251), white, overlay);
    line(cyrillicText, InCodePage("ЭКРАННАЯ ЗАСТАВКА: Настройки, Помощь, Выход", 1251), grey, overlay);
    line(cyrillicText, InCodePage("Гавань Вескаронд", 1251), white, loading);
    // Drawn only after every line is added, because lines added after a layout would not appear.
    latinText.Draw();
    cyrillicText.Draw();
}
}

TEST(CachedTextPicture, BothFontsAreReadableAtLoadingScreenSizes)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    Font latin, cyrillic;
    ASSERT_TRUE(latin.LoadFromResource("newfont.fnt"));
    ASSERT_TRUE(cyrillic.LoadFromResource("rusfont.fnt"));
    const PictureCase cases[] = {{"CachedText1024x768.png", 1024, 768}, {"CachedText1920x1080.png", 1920, 1080}};
    for (const PictureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestPicture picture(pDevice, c.width, c.height, D3DCOLOR_XRGB(24, 30, 40));
        DrawSample(c.width, c.height, latin, cyrillic);
        // Saved before the comparison, so the drawn picture is there to look at even when the
        // golden one is absent or differs.
        ASSERT_TRUE(picture.SavePng(c.name));
        const ImageDifference difference = CompareWithGolden(pDevice, picture.Finish(), TestDataPath(c.name), 24);
        ASSERT_TRUE(difference.bGoldenRead) << "no golden picture " << TestDataPath(c.name)
                                            << "; the drawn one is in the working folder";
        EXPECT_TRUE(difference.bSameSize);
        // A few edge pixels may round differently on another rasteriser.
        EXPECT_LE(difference.nDifferingPixels, c.width * c.height / 1000) << "largest difference "
                                                                          << difference.nLargestDifference;
    }
}
