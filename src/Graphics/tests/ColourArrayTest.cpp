/*
 * Checks the functions that write colours into Direct3D 9 textures and surfaces by comparing
 * packed pixel values. Most tests use in-memory textures, which can be filled beforehand, read
 * back raw and told to refuse a lock; the last one goes through a managed texture of a device. A
 * ColourArray is indexed [x][y] and carries no alpha, so its writers store the mean of the three
 * channels there, while FillSurfaceColour takes a colour with an alpha of its own.
 */
#include <Engine/Graphics/ColourArray.h>

#include "GraphicsTestDevice.h"
#include "MemoryTexture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
// The outer vector holds the columns and the inner one the rows, so width comes first; Uniform(2,
// 1, c) covers pixels (0, 0) and (1, 0).
ColourArray Uniform(UINT width, UINT height, ColourRGB colour)
{
    return ColourArray(width, std::vector<ColourRGB>(height, colour));
}
}

TEST(ColourArray, WritesColourAndTheMeanAsAlphaInEveryGroup)
{
    struct Case
    {
        D3DFORMAT format;
        ColourRGB colour;
        // Raw pixel in the format's own bit layout, put there first so that an untouched pixel can
        // be told from a written one.
        DWORD before;
        DWORD after;
    };
    const Case cases[] = {
        // trunc(0.5 × 255) = 127 in every channel, the mean 0.5 too.
        {D3DFMT_A8R8G8B8, {0.5f, 0.5f, 0.5f}, 0x00000000, 0x7F7F7F7F},
        {D3DFMT_X8R8G8B8, {0.5f, 0.5f, 0.5f}, 0x00000000, 0x7F7F7F7F},
        {D3DFMT_R5G6B5, {0.5f, 0.5f, 0.5f}, 0x0000, 0x7BEF},
        // The mean of white is exactly 1: bit 15 set; below 1 it stays clear.
        {D3DFMT_A1R5G5B5, {1.0f, 1.0f, 1.0f}, 0x0000, 0xFFFF},
        {D3DFMT_A1R5G5B5, {1.0f, 1.0f, 0.99f}, 0x0000, 0x7FFE},
        {D3DFMT_X1R5G5B5, {1.0f, 1.0f, 1.0f}, 0x0000, 0xFFFF},
        {D3DFMT_A4R4G4B4, {1.0f, 0.0f, 0.5f}, 0x0000, 0x7F07},
        {D3DFMT_X4R4G4B4, {1.0f, 1.0f, 1.0f}, 0x0000, 0xFFFF},
        {D3DFMT_R8G8B8, {1.0f, 0.5f, 0.0f}, 0x000000, 0xFF7F00},
        {D3DFMT_A8R3G3B2, {1.0f, 1.0f, 1.0f}, 0x0000, 0xFFFF},
        {D3DFMT_A8R3G3B2, {0.0f, 0.5f, 1.0f}, 0x0000, 0x7F0F},
        // No blue and no alpha field: those take no write.
        {D3DFMT_V8U8, {1.0f, 0.5f, 1.0f}, 0x0000, 0x7FFF},
        {D3DFMT_L6V5U5, {1.0f, 0.0f, 1.0f}, 0x0000, 0xFC1F},
        // Not clamped: trunc(1.5 × 255) = 382, whose low byte 0x7E is stored.
        {D3DFMT_A8R8G8B8, {1.5f, 0.0f, 0.0f}, 0x00000000, 0x7F7E0000},
        // Outside the groups: untouched.
        {D3DFMT_A8, {1.0f, 1.0f, 1.0f}, 0x42, 0x42},
    };
    for (const Case& c : cases)
    {
        CMemoryTexture texture(2, 2, 1, c.format);
        texture.Level(0).Fill(c.before);
        WriteTextureColours(&texture, Uniform(2, 2, c.colour));
        EXPECT_EQ(c.after, texture.Level(0).Get(1, 1)) << "format " << c.format;
        // Rows have to be stepped by the pitch and written only as wide as the pixels, or the
        // padding bytes change.
        EXPECT_TRUE(texture.Level(0).PaddingUntouched()) << "format " << c.format;

        // Both entry points run on each case, since the surface function also has a result to
        // check.
        CMemorySurface surface(2, 2, c.format);
        surface.Fill(c.before);
        EXPECT_EQ(S_OK, WriteSurfaceColours(&surface, Uniform(2, 2, c.colour)));
        EXPECT_EQ(c.after, surface.Get(0, 1)) << "format " << c.format;
        EXPECT_FALSE(surface.m_bLocked);
    }
}

TEST(ColourArray, FillSurfaceColourWritesTheColoursAlpha)
{
    CMemorySurface surface(3, 2, D3DFMT_A4R4G4B4);
    // Alpha 0.5 gives trunc(7.5) = 7 in four bits; the mean of this red, one third, would give 5.
    EXPECT_EQ(S_OK, FillSurfaceColour(&surface, {1.0f, 0.0f, 0.0f, 0.5f}));
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x)
            EXPECT_EQ(0x7F00u, surface.Get(x, y));

    // Without an alpha field only the colour is stored: green 1 fills six bits, 63 << 5 = 0x07E0.
    CMemorySurface opaque(1, 1, D3DFMT_R5G6B5);
    EXPECT_EQ(S_OK, FillSurfaceColour(&opaque, {0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(0x07E0u, opaque.Get(0, 0));
}

TEST(ColourArray, AlphaFromMeanKeepsTheColour)
{
    CMemorySurface red(1, 1, D3DFMT_A8R8G8B8);
    red.Set(0, 0, 0x00FF0000);
    SetSurfaceAlphaFromMean(&red);
    EXPECT_EQ(0x55FF0000u, red.Get(0, 0)) << "trunc(0.33333334 × 255) = 85";

    // A format with no alpha field is left as it is.
    CMemorySurface noAlpha(1, 1, D3DFMT_R5G6B5);
    noAlpha.Set(0, 0, 0xFFFF);
    SetSurfaceAlphaFromMean(&noAlpha);
    EXPECT_EQ(0xFFFFu, noAlpha.Get(0, 0));

    CMemoryTexture oneBit(2, 1, 2, D3DFMT_A1R5G5B5);
    oneBit.Level(0).Set(0, 0, 0x7FFF);
    // 0xFFFE has blue 30 of 31, so its mean falls just below 1 and the set alpha bit is cleared.
    oneBit.Level(0).Set(1, 0, 0xFFFE);
    oneBit.Level(1).Set(0, 0, 0x7FFF);
    SetTextureAlphaFromMean(&oneBit);
    EXPECT_EQ(0xFFFFu, oneBit.Level(0).Get(0, 0)) << "white sets bit 15";
    EXPECT_EQ(0x7FFEu, oneBit.Level(0).Get(1, 0)) << "anything else clears it";
    EXPECT_EQ(0xFFFFu, oneBit.Level(1).Get(0, 0)) << "every level";
}

TEST(ColourArray, EveryLevelTakesTheTopLeftOfTheArray)
{
    ColourArray colours(4, std::vector<ColourRGB>(4));
    for (UINT x = 0; x < 4; ++x)
        for (UINT y = 0; y < 4; ++y)
            colours[x][y] = {x / 3.0f, y / 3.0f, 0.0f};
    CMemoryTexture texture(4, 4, 3, D3DFMT_X8R8G8B8);
    // No scaling per level: level 1 takes entry [1][1], not one from further into the array. Red
    // and green 1/3 give 0x55 each and the mean 2/9 gives trunc(56.67) = 0x38.
    WriteTextureColours(&texture, colours);
    // Pixel (x, y) of every level is entry [x][y]: red x / 3, green y / 3.
    EXPECT_EQ(0x8DFFAA00u, texture.Level(0).Get(3, 2));
    EXPECT_EQ(0x38555500u, texture.Level(1).Get(1, 1));
    EXPECT_EQ(0x00000000u, texture.Level(2).Get(0, 0));

    // A smaller array leaves the pixels it does not hold alone.
    CMemorySurface surface(4, 4, D3DFMT_X8R8G8B8);
    surface.Fill(0x12345678);
    EXPECT_EQ(S_OK, WriteSurfaceColours(&surface, Uniform(2, 1, {1.0f, 1.0f, 1.0f})));
    EXPECT_EQ(0xFFFFFFFFu, surface.Get(1, 0));
    EXPECT_EQ(0x12345678u, surface.Get(1, 1));
    EXPECT_EQ(0x12345678u, surface.Get(2, 0));
}

TEST(ColourArray, FunctionIsCalledLevelByLevelXOuterYInner)
{
    std::vector<std::tuple<UINT, UINT, UINT>> calls;
    CMemoryTexture texture(2, 2, 2, D3DFMT_A8R8G8B8);
    // Alpha is the mean here as well: level 0 returns (1, 0, 0), hence 0x55, and level 1 (1, 0,
    // 1), hence 0xAA.
    FillTextureFromFunction(&texture, [&calls](UINT level, UINT x, UINT y) {
        calls.emplace_back(level, x, y);
        return ColourRGB{1.0f, 0.0f, static_cast<float>(level)};
    });
    // Level 1 of a 2 x 2 texture is a single pixel, which adds one call to the four of level 0.
    const std::vector<std::tuple<UINT, UINT, UINT>> expected = {
        {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}};
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(0x55FF0000u, texture.Level(0).Get(1, 1));
    EXPECT_EQ(0xAAFF00FFu, texture.Level(1).Get(0, 0));
}

TEST(ColourArray, CompressedFormatsAndFailedLocksChangeNothing)
{
    CMemoryTexture dxt(4, 4, 1, D3DFMT_DXT1);
    dxt.Level(0).Fill(0x5555);
    WriteTextureColours(&dxt, Uniform(4, 4, {1.0f, 1.0f, 1.0f}));
    FillTextureFromFunction(&dxt, [](UINT, UINT, UINT) { return ColourRGB{1.0f, 1.0f, 1.0f}; });
    SetTextureAlphaFromMean(&dxt);
    EXPECT_EQ(0x5555u, dxt.Level(0).Get(0, 0));
    EXPECT_EQ(0u, dxt.Level(0).m_nLocks) << "not even locked";
    // Skipping a compressed surface counts as success, unlike a failed lock, which hands its error
    // back.
    EXPECT_EQ(S_OK, WriteSurfaceColours(&dxt.Level(0), Uniform(4, 4, {1.0f, 1.0f, 1.0f})));
    EXPECT_EQ(S_OK, FillSurfaceColour(&dxt.Level(0), {1.0f, 1.0f, 1.0f, 1.0f}));

    CMemorySurface surface(2, 2, D3DFMT_A8R8G8B8);
    surface.m_bFailLock = true;
    EXPECT_EQ(D3DERR_INVALIDCALL, WriteSurfaceColours(&surface, Uniform(2, 2, {1.0f, 1.0f, 1.0f})));
    EXPECT_EQ(D3DERR_INVALIDCALL, FillSurfaceColour(&surface, {1.0f, 1.0f, 1.0f, 1.0f}));
    SetSurfaceAlphaFromMean(&surface);
    EXPECT_EQ(0u, surface.Get(0, 0));

    CMemoryTexture texture(2, 2, 2, D3DFMT_A8R8G8B8);
    // Only level 0 refuses its lock; a loop that stopped at the first error would leave level 1
    // zero.
    texture.Level(0).m_bFailLock = true;
    WriteTextureColours(&texture, Uniform(2, 2, {1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(0u, texture.Level(0).Get(0, 0));
    EXPECT_EQ(0xFFFFFFFFu, texture.Level(1).Get(0, 0)) << "the next level is still written";
}

TEST(ColourArray, WritesAManagedTextureOfTheDevice)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr));
    WriteTextureColours(pTexture, Uniform(1, 1, {0.5f, 0.5f, 0.5f}));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    EXPECT_EQ(0x7F7F7F7Fu, *static_cast<const DWORD*>(locked.pBits));
    pTexture->UnlockRect(0);
    pTexture->Release();
}
