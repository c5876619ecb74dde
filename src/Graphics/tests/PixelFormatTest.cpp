/*
 * Pins down how pixel colours are read, written and copied by comparing results with bit patterns
 * worked out by hand. Single-pixel cases run on a small filler-padded row; the copy, alpha and
 * combine cases use in-memory textures whose locks can be made to fail, and one copy runs on a
 * Direct3D 9 device. Format support differs by function: R8G8B8 can be read and written through
 * ReadPixelColour and WritePixelColour, yet PixelChannelMasks gives it no bits. Colour writes must
 * leave the destination's alpha or X bits alone, while FillAlphaFromColour replaces them.
 */
#include <Engine/Graphics/PixelFormat.h>

#include "GraphicsTestDevice.h"
#include "MemoryTexture.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// One pixel of a row, at index 1 so that the pixel size is part of the address.
struct PixelRow
{
    // The format has to be set in the initialiser list, because Bytes() already reads m_Format in
    // the body.
    explicit PixelRow(D3DFORMAT format, DWORD pixel) : m_Format(format)
    {
        // The filler goes in first, so the bytes on both sides of the pixel hold a known value
        // when NeighboursKept looks at them.
        std::memset(m_Bytes, 0xAB, sizeof(m_Bytes));
        // Copies the low bytes of the little-endian DWORD: for a 2-byte format 0x0841 lands as 41
        // 08 at offsets 2 and 3, and the upper half of the DWORD is dropped.
        std::memcpy(m_Bytes + Bytes(), &pixel, Bytes());
    }
    UINT Bytes() const { return MemoryPixelBytes(m_Format); }
    DWORD Pixel() const
    {
        // Starts at zero because a 2- or 3-byte pixel fills just the low bytes, and the tests
        // compare the whole DWORD.
        DWORD pixel = 0;
        std::memcpy(&pixel, m_Bytes + Bytes(), Bytes());
        return pixel;
    }
    // The neighbours of the pixel keep their filler.
    bool NeighboursKept() const
    {
        for (UINT i = 0; i < Bytes(); ++i)
            if (m_Bytes[i] != 0xAB || m_Bytes[2 * Bytes() + i] != 0xAB)
                return false;
        return true;
    }
    D3DFORMAT m_Format;
    // Room for three pixels of up to 4 bytes: the left neighbour, the pixel and the right
    // neighbour. A wider format would run past the end.
    BYTE m_Bytes[12];
};

// Labels a failed case in the table-driven tests. The text needs at most 35 characters besides its
// terminator, so 64 is enough even for the large numbers of four-character formats such as DXT1.
std::string FormatCase(D3DFORMAT format, DWORD pixel)
{
    char text[64];
    std::snprintf(text, sizeof(text), "format %d pixel 0x%lx", static_cast<int>(format), pixel);
    return text;
}
}

TEST(PixelFormat, ReadGivesEachFormatsChannelsOverTheirLargestValue)
{
    struct Case
    {
        D3DFORMAT format;
        DWORD pixel;
        PixelColour expected;
    };
    // Expected values are the raw field over its maximum. 0x0841 in R5G6B5 splits into 00001
    // 000010 00001, hence 1/31, 2/63 and 1/31. Formats without alpha must give 0 there. In V8U8
    // the low byte is red and the high byte green, so 0x4080 reads as red 0x80 and green 0x40;
    // L6V5U5 puts its low five bits in red, the next five in green and the top six in blue.
    const Case cases[] = {
        {D3DFMT_R8G8B8, 0x336699, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0}},
        {D3DFMT_A8R8G8B8, 0x80336699, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0x80 / 255.0f}},
        // The X byte reads as alpha.
        {D3DFMT_X8R8G8B8, 0x40336699, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0x40 / 255.0f}},
        {D3DFMT_R5G6B5, 0xFFFF, {1, 1, 1, 0}},
        {D3DFMT_R5G6B5, 0x0841, {1 / 31.0f, 2 / 63.0f, 1 / 31.0f, 0}},
        {D3DFMT_X1R5G5B5, 0x8421, {1 / 31.0f, 1 / 31.0f, 1 / 31.0f, 1}},
        {D3DFMT_A1R5G5B5, 0x7C00, {1, 0, 0, 0}},
        {D3DFMT_A4R4G4B4, 0x8421, {4 / 15.0f, 2 / 15.0f, 1 / 15.0f, 8 / 15.0f}},
        {D3DFMT_X4R4G4B4, 0xF00F, {0, 0, 1, 1}},
        {D3DFMT_A8R3G3B2, 0x80E7, {1, 1 / 7.0f, 1, 0x80 / 255.0f}},
        {D3DFMT_V8U8, 0x4080, {0x80 / 255.0f, 0x40 / 255.0f, 0, 0}},
        {D3DFMT_L6V5U5, 0xFC21, {1 / 31.0f, 1 / 31.0f, 1, 0}},
    };
    for (const Case& c : cases)
    {
        const PixelRow row(c.format, c.pixel);
        // No channel can read as -1, so one that the call leaves unwritten fails its check,
        // including an alpha that should have become 0.
        PixelColour colour = {-1, -1, -1, -1};
        ReadPixelColour(row.m_Bytes, c.format, 1, colour);
        EXPECT_FLOAT_EQ(c.expected.r, colour.r) << FormatCase(c.format, c.pixel);
        EXPECT_FLOAT_EQ(c.expected.g, colour.g) << FormatCase(c.format, c.pixel);
        EXPECT_FLOAT_EQ(c.expected.b, colour.b) << FormatCase(c.format, c.pixel);
        EXPECT_FLOAT_EQ(c.expected.a, colour.a) << FormatCase(c.format, c.pixel);
    }
}

TEST(PixelFormat, WriteTruncatesKeepsTheFieldBitsAndTheDestinationsAlpha)
{
    struct Case
    {
        D3DFORMAT format;
        DWORD before;
        PixelColour colour;
        DWORD after;
    };
    // Half values show the truncation: in R5G6B5, 0.5 gives 15 of 31 and 31 of 63, which pack to
    // 0x7BEF, where rounding up would give 16 and 32. The alpha passed in is ignored: A8R8G8B8
    // gets 0.25 but keeps its 0x5A, and A1R5G5B5 gets 1 but keeps its clear top bit. The X bits of
    // the X formats are kept the same way.
    const Case cases[] = {
        {D3DFMT_R8G8B8, 0x000000, {1, 0.5f, 0}, 0xFF7F00},
        {D3DFMT_A8R8G8B8, 0x5A000000, {1, 0.5f, 0, 0.25f}, 0x5AFF7F00},
        {D3DFMT_X8R8G8B8, 0xC3FFFFFF, {0, 0, 1, 1}, 0xC30000FF},
        {D3DFMT_R5G6B5, 0x0000, {0.5f, 0.5f, 0.5f, 1}, 0x7BEF},
        {D3DFMT_X1R5G5B5, 0x8000, {1, 0, 1, 0}, 0xFC1F},
        {D3DFMT_A1R5G5B5, 0x0000, {1, 1, 1, 1}, 0x7FFF},
        {D3DFMT_A4R4G4B4, 0xA000, {1, 0.5f, 0, 0}, 0xAF70},
        {D3DFMT_X4R4G4B4, 0x5FFF, {0, 0, 0, 1}, 0x5000},
        {D3DFMT_A8R3G3B2, 0xC800, {1, 0.5f, 1, 0}, 0xC8EF},
        {D3DFMT_V8U8, 0x0000, {1, 0.5f, 1, 1}, 0x7FFF},
        {D3DFMT_L6V5U5, 0x0000, {1, 0, 1, 1}, 0xFC1F},
        // Not clamped: trunc(1.5 × 255) = 382 keeps its low byte, 0x7E.
        {D3DFMT_A8R8G8B8, 0x00000000, {1.5f, 0, 0, 0}, 0x007E0000},
        // A format outside the table is not written.
        {D3DFMT_A8, 0x12, {1, 1, 1, 1}, 0x12},
        {D3DFMT_DXT1, 0x1234, {1, 1, 1, 1}, 0x1234},
    };
    for (const Case& c : cases)
    {
        PixelRow row(c.format, c.before);
        WritePixelColour(row.m_Bytes, c.format, 1, c.colour);
        EXPECT_EQ(c.after, row.Pixel()) << FormatCase(c.format, c.before);
        // Catches a write wider than the pixel, such as a DWORD stored into a 3-byte format, which
        // would spill into the first byte of the right neighbour.
        EXPECT_TRUE(row.NeighboursKept()) << FormatCase(c.format, c.before);
    }

    // Four different values, none of them a likely default, so that a read which zeroed or filled
    // the colour for an unsupported format would show. No arithmetic is involved, which is why
    // exact comparison is fine below.
    PixelColour untouched = {0.25f, 0.5f, 0.75f, 1.0f};
    const PixelRow outside(D3DFMT_A8, 0xFF);
    ReadPixelColour(outside.m_Bytes, D3DFMT_A8, 1, untouched);
    EXPECT_EQ(0.25f, untouched.r) << "a format outside the table leaves the colour as it was";
    EXPECT_EQ(1.0f, untouched.a);
}

TEST(PixelFormat, CopyTextureColoursKeepsTheDestinationsAlpha)
{
    CMemoryTexture source(4, 4, 2, D3DFMT_X8R8G8B8);
    CMemoryTexture destination(4, 4, 2, D3DFMT_A8R8G8B8);
    // The X bytes 0x00 and 0xFF differ from the destination's alphas 0x80 and 0x11, so a copy of
    // whole DWORDs would be noticed on both levels.
    source.Level(0).Fill(0x00123456);
    source.Level(1).Fill(0xFF654321);
    destination.Level(0).Fill(0x80000000);
    destination.Level(1).Fill(0x11FFFFFF);

    EXPECT_TRUE(CopyTextureColours(&destination, &source));
    EXPECT_EQ(0x80123456u, destination.Level(0).Get(3, 3));
    EXPECT_EQ(0x11654321u, destination.Level(1).Get(1, 0));
    EXPECT_TRUE(destination.Level(0).PaddingUntouched());
    EXPECT_TRUE(destination.AllUnlocked() && source.AllUnlocked());
}

TEST(PixelFormat, CopyTextureColoursAcrossFormatsOnTheDevice)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    IDirect3DTexture9* pSource = nullptr;
    IDirect3DTexture9* pDestination = nullptr;
    // Managed textures can be locked directly, unlike default-pool ones without dynamic usage, so
    // the test can fill and read them without a staging surface.
    ASSERT_EQ(D3D_OK, pDevice->CreateTexture(2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &pSource, nullptr));
    ASSERT_EQ(D3D_OK, pDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pDestination, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, pSource->LockRect(0, &locked, nullptr, 0));
    // Rows are reached through Pitch rather than the width, as the driver may pad them. 0xF800 is
    // full red in R5G6B5.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = 0xF800;
    // The level has to be unlocked before the copy, which needs to lock it itself.
    pSource->UnlockRect(0);
    ASSERT_EQ(D3D_OK, pDestination->LockRect(0, &locked, nullptr, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = 0x44000000;
    pDestination->UnlockRect(0);

    EXPECT_TRUE(CopyTextureColours(pDestination, pSource));
    ASSERT_EQ(D3D_OK, pDestination->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    // Reads pixel (1, 1), the last one, so both the row step and the column step of the copy
    // count. Red 31 of 31 becomes 0xFF and the alpha 0x44 stays.
    EXPECT_EQ(0x44FF0000u, reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + locked.Pitch)[1]);
    pDestination->UnlockRect(0);
    pSource->Release();
    pDestination->Release();
}

TEST(PixelFormat, CopyTextureColoursOverTheCommonPartReportsTheMismatch)
{
    // Fewer levels: the common ones are copied.
    CMemoryTexture source(4, 4, 3, D3DFMT_A8R8G8B8);
    CMemoryTexture fewer(4, 4, 2, D3DFMT_A8R8G8B8);
    source.Level(1).Fill(0x00ABCDEF);
    // False here means that the textures did not match in full, not that nothing was written; a
    // caller cannot take it as "destination unchanged".
    EXPECT_FALSE(CopyTextureColours(&fewer, &source));
    EXPECT_EQ(0x00ABCDEFu, fewer.Level(1).Get(0, 0));

    // A larger source: the top-left part of each level, without scaling.
    CMemoryTexture large(8, 8, 1, D3DFMT_A8R8G8B8);
    CMemoryTexture small(4, 4, 1, D3DFMT_A8R8G8B8);
    large.Level(0).Fill(0x00111111);
    // (3, 3) is the last pixel of the common 4 x 4 area and (4, 4) the first outside it. A copy
    // that halved the image would sample near (6, 6) and not find 0x00222222 at (3, 3).
    large.Level(0).Set(3, 3, 0x00222222);
    large.Level(0).Set(4, 4, 0x00333333);
    EXPECT_FALSE(CopyTextureColours(&small, &large));
    EXPECT_EQ(0x00222222u, small.Level(0).Get(3, 3));
    EXPECT_EQ(0x00111111u, small.Level(0).Get(0, 0));
    // Fails if the rows were copied at the source's width of 8 instead of the destination's 4.
    EXPECT_TRUE(small.Level(0).PaddingUntouched());
}

TEST(PixelFormat, CopyTextureColoursRefusesDxtAndSurvivesFailedLocks)
{
    CMemoryTexture dxt(4, 4, 1, D3DFMT_DXT1);
    CMemoryTexture destination(4, 4, 2, D3DFMT_A8R8G8B8);
    // This value is used to the end of the test: neither the DXT refusal nor the failed lock may
    // change level 0, and its alpha 0x01 turns up again in the last copy.
    destination.Level(0).Fill(0x01020304);
    {
        // A fresh watch per block keeps the messages of one failure out of the exact comparison
        // for the next.
        const CLogWatch log;
        EXPECT_FALSE(CopyTextureColours(&destination, &dxt));
        EXPECT_EQ("FAILED to read info from DXT texture!\n", log.Lines());
        EXPECT_EQ(0x01020304u, destination.Level(0).Get(0, 0));
    }

    CMemoryTexture source(4, 4, 2, D3DFMT_A8R8G8B8);
    source.Level(0).Fill(0x00AAAAAA);
    source.Level(1).Fill(0x00BBBBBB);
    destination.Level(0).m_bFailLock = true;
    {
        const CLogWatch log;
        EXPECT_FALSE(CopyTextureColours(&destination, &source));
        EXPECT_EQ("FAILED to lock destination texture!\n", log.Lines());
        EXPECT_EQ(0x00BBBBBBu, destination.Level(1).Get(0, 0)) << "the other level is still copied";
    }
    destination.Level(0).m_bFailLock = false;
    // Now the second level fails instead of the first, so the two cases together show that a bad
    // level neither stops later levels nor undoes earlier ones.
    source.Level(1).m_bFailLock = true;
    {
        const CLogWatch log;
        EXPECT_FALSE(CopyTextureColours(&destination, &source));
        EXPECT_EQ("FAILED to lock source texture!\n", log.Lines());
        EXPECT_EQ(0x01AAAAAAu, destination.Level(0).Get(0, 0)) << "its alpha byte stays";
    }
    // When one side of a pair cannot be locked, the side that was locked must still be released.
    EXPECT_TRUE(destination.AllUnlocked() && source.AllUnlocked());
}

TEST(PixelFormat, CopySurfaceColoursNeedsEqualSizes)
{
    CMemorySurface source(8, 8, D3DFMT_R5G6B5);
    source.Fill(0x001F);
    CMemorySurface same(8, 8, D3DFMT_X8R8G8B8);
    CMemorySurface small(4, 4, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(CopySurfaceColours(&same, &source));
    EXPECT_EQ(0x000000FFu, same.Get(7, 7));
    // As with textures, unequal sizes return false after the top-left part has been copied: blue
    // 31 of 31 arrives as 0xFF at (3, 3), the small surface's last pixel.
    EXPECT_FALSE(CopySurfaceColours(&small, &source));
    EXPECT_EQ(0x000000FFu, small.Get(3, 3));

    small.m_bFailLock = true;
    const CLogWatch destinationLog;
    // The sizes differ as well, so false alone would prove nothing about the lock; the message is
    // what tells the two reasons apart.
    EXPECT_FALSE(CopySurfaceColours(&small, &source));
    EXPECT_EQ("FAILED to lock destination texture!\n", destinationLog.Lines());
    small.m_bFailLock = false;
    source.m_bFailLock = true;
    const CLogWatch sourceLog;
    EXPECT_FALSE(CopySurfaceColours(&small, &source));
    EXPECT_EQ("FAILED to lock source texture!\n", sourceLog.Lines());
    EXPECT_FALSE(small.m_bLocked) << "the destination is unlocked again";
}

TEST(PixelFormat, FillAlphaFromColourWritesTheMeanInEachChannelsOwnRange)
{
    struct Case
    {
        D3DFORMAT format;
        bool threshold;
        DWORD before;
        DWORD after;
    };
    // With the threshold on, the alpha becomes either 0 or the full mask: in 8 bits a mean of 4
    // gives 0 and 5 gives 0xFF, in 4 bits 1 gives 0 and 5 gives 0xF. With it off, the mean itself
    // is stored, so 0x00FF0000 gets 255 / 3 = 0x55. The mean is taken over raw field values and is
    // not rescaled to the alpha's width.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, true, 0x00040404, 0x00040404},
        {D3DFMT_A8R8G8B8, true, 0x12050505, 0xFF050505},
        {D3DFMT_A8R8G8B8, false, 0xFF050505, 0x05050505},
        {D3DFMT_A8R8G8B8, false, 0x00FF0000, 0x55FF0000},
        // The X byte takes the mean too.
        {D3DFMT_X8R8G8B8, false, 0x00306090, 0x60306090},
        // 4-bit channels (3 + 6 + 9) / 3 = 6.
        {D3DFMT_A4R4G4B4, false, 0x0369, 0x6369},
        {D3DFMT_A4R4G4B4, true, 0x0111, 0x0111},
        {D3DFMT_A4R4G4B4, true, 0x0555, 0xF555},
        // A 3-, a 3- and a 2-bit channel: the mean (7 + 7 + 3) / 3 = 5 of 255.
        {D3DFMT_A8R3G3B2, false, 0xAAFF, 0x05FF},
        // No alpha bits: unchanged.
        {D3DFMT_R5G6B5, true, 0xFFFF, 0xFFFF},
        {D3DFMT_X1R5G5B5, false, 0x7FFF, 0x7FFF},
    };
    for (const Case& c : cases)
    {
        CMemoryTexture texture(2, 2, 2, c.format);
        texture.Level(0).Fill(c.before);
        texture.Level(1).Fill(c.before);
        FillAlphaFromColour(&texture, c.threshold);
        EXPECT_EQ(c.after, texture.Level(0).Get(1, 1)) << FormatCase(c.format, c.before) << " " << c.threshold;
        EXPECT_EQ(c.after, texture.Level(1).Get(0, 0)) << FormatCase(c.format, c.before);
        EXPECT_TRUE(texture.AllUnlocked());
    }
    // A null texture must simply be ignored; the test passes if the call returns.
    FillAlphaFromColour(nullptr, true);
}

TEST(PixelFormat, FillAlphaFromColourStopsAtAFormatWithoutMasksAndSkipsAFailedLock)
{
    CMemoryTexture unknown(2, 2, 1, D3DFMT_A1R5G5B5);
    unknown.Level(0).Fill(0x7FFF);
    {
        const CLogWatch log;
        FillAlphaFromColour(&unknown, false);
        // Searches for fragments, since the full message also carries a path and a line number
        // that change with the build and the source.
        EXPECT_NE(std::string::npos, log.Lines().find("Error in ")) << log.Lines();
        EXPECT_NE(std::string::npos, log.Lines().find("PixelFormat.cpp, line "));
        EXPECT_EQ(0x7FFFu, unknown.Level(0).Get(0, 0));
    }

    CMemoryTexture texture(2, 2, 2, D3DFMT_A8R8G8B8);
    texture.Level(0).Fill(0x00090909);
    texture.Level(1).Fill(0x00090909);
    // Level 0 keeps its old pixels while level 1 gets its mean, (9 + 9 + 9) / 3 = 9, as alpha.
    texture.Level(0).m_bFailLock = true;
    const CLogWatch log;
    FillAlphaFromColour(&texture, false);
    EXPECT_NE(std::string::npos, log.Lines().find("Error in "));
    EXPECT_EQ(0x00090909u, texture.Level(0).Get(0, 0));
    EXPECT_EQ(0x09090909u, texture.Level(1).Get(0, 0)) << "the next level is still filled";
}

TEST(PixelFormat, CombineDiffuseAndAlphaScalesOrCopiesTheColour)
{
    // Different layouts: each channel scaled from the diffuse range into the alpha's.
    CMemoryTexture diffuse(2, 1, 1, D3DFMT_R5G6B5);
    CMemoryTexture alpha(2, 1, 1, D3DFMT_A8R8G8B8);
    diffuse.Level(0).Set(0, 0, 0xFFFF);
    // Fields 1, 2 and 1 scale to 1 × 255 / 31 = 8.2, 2 × 255 / 63 = 8.1 and 8.2 again, and all
    // truncate to 0x08. The alpha texture is the one written to, and its 0x7F stays.
    diffuse.Level(0).Set(1, 0, 0x0841);
    alpha.Level(0).Fill(0x7F000000);
    CombineDiffuseAndAlpha("a.png", "d.jpg", &alpha, &diffuse);
    EXPECT_EQ(0x7FFFFFFFu, alpha.Level(0).Get(0, 0));
    EXPECT_EQ(0x7F080808u, alpha.Level(0).Get(1, 0));

    // Equal layouts: all bits but the alpha mask's are copied.
    CMemoryTexture x8(2, 2, 2, D3DFMT_X8R8G8B8);
    CMemoryTexture a8(2, 2, 2, D3DFMT_A8R8G8B8);
    // The diffuse X byte 0xEE must not reach the result, although X8R8G8B8 and A8R8G8B8 count as
    // equal layouts.
    x8.Level(0).Fill(0xEE123456);
    x8.Level(1).Fill(0xEE654321);
    a8.Level(0).Fill(0x30FFFFFF);
    a8.Level(1).Fill(0x40FFFFFF);
    CombineDiffuseAndAlpha("a", "d", &a8, &x8);
    EXPECT_EQ(0x30123456u, a8.Level(0).Get(1, 1));
    EXPECT_EQ(0x40654321u, a8.Level(1).Get(0, 0));

    CMemoryTexture diffuse4(2, 2, 1, D3DFMT_A4R4G4B4);
    CMemoryTexture alpha4(2, 2, 1, D3DFMT_A4R4G4B4);
    diffuse4.Level(0).Fill(0x1ABC);
    alpha4.Level(0).Fill(0x9000);
    CombineDiffuseAndAlpha("a", "d", &alpha4, &diffuse4);
    EXPECT_EQ(0x9ABCu, alpha4.Level(0).Get(0, 1));
    EXPECT_TRUE(alpha4.AllUnlocked() && diffuse4.AllUnlocked());
}

TEST(PixelFormat, CombineDiffuseAndAlphaRefusesUnequalSizesAndFormatsWithoutMasks)
{
    CMemoryTexture large(8, 8, 1, D3DFMT_X8R8G8B8);
    CMemoryTexture small(4, 4, 1, D3DFMT_A8R8G8B8);
    large.Level(0).Fill(0x00FFFFFF);
    {
        const CLogWatch log;
        // Unlike CopyTextureColours, this refuses unequal sizes outright and writes no common
        // part. The two names passed in serve the message that tells which files do not fit
        // together.
        CombineDiffuseAndAlpha("alpha.tga", "diffuse.dds", &small, &large);
        EXPECT_EQ("Error: Diffuse and alpha surfaces has not equal size!\n\tAlpha: alpha.tga\n"
                  "\tDiffuse: diffuse.dds\n",
                  log.Lines());
        EXPECT_EQ(0u, small.Level(0).Get(0, 0));
    }

    CMemoryTexture a1(4, 4, 1, D3DFMT_A1R5G5B5);
    a1.Level(0).Fill(0x7FFF);
    // The format without masks is tried as the alpha texture first and as the diffuse texture
    // second; either way both textures keep their pixels.
    for (int side = 0; side < 2; ++side)
    {
        const CLogWatch log;
        if (side == 0)
            CombineDiffuseAndAlpha("a", "d", &a1, &small);
        else
            CombineDiffuseAndAlpha("a", "d", &small, &a1);
        EXPECT_NE(std::string::npos, log.Lines().find("Error in ")) << side;
        EXPECT_EQ(0x7FFFu, a1.Level(0).Get(0, 0));
        EXPECT_EQ(0u, small.Level(0).Get(0, 0));
    }
    CombineDiffuseAndAlpha("a", "d", nullptr, &small);
}

TEST(PixelFormat, ChannelLayoutsCompareBitsAndMasksOnly)
{
    // Equal masks are what makes the alpha functions treat an X byte like alpha. The next pair has
    // 16 bits on both sides, so there the masks alone decide.
    EXPECT_TRUE(IsSameChannelLayout(PixelChannelMasks(D3DFMT_A8R8G8B8), PixelChannelMasks(D3DFMT_X8R8G8B8)));
    EXPECT_FALSE(IsSameChannelLayout(PixelChannelMasks(D3DFMT_R5G6B5), PixelChannelMasks(D3DFMT_X1R5G5B5)));
    EXPECT_EQ(8u, PixelChannelMasks(D3DFMT_A8).bits);
    // Zero bits mark a format without masks. A1R5G5B5 is among them although it has an alpha bit,
    // which is why the fill and the combine report an error for it.
    for (D3DFORMAT format : {D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_R8G8B8, D3DFMT_V8U8, D3DFMT_DXT1})
        EXPECT_EQ(0u, PixelChannelMasks(format).bits) << format;
}
