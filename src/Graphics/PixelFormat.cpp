/*
 * Converts pixels of uncompressed Direct3D 9 surfaces between formats and builds alpha channels,
 * by two routes. The copy functions turn each pixel into floats and back through the field layouts
 * of PixelLayout.h. The alpha functions work on raw pixel bits with the masks and shifts of
 * PixelChannelMasks, which covers fewer formats. Both routes lock a level, walk its rows by pitch
 * and unlock it; a level that cannot be locked is left as it was.
 */
#include <Engine/Graphics/PixelFormat.h>

#include "PixelLayout.h"

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SingleFloat.h>

#include <algorithm>

namespace
{
// A channel the group lacks reads as 0, so an R5G6B5 pixel gives alpha 0, not 1. Pixel 0xF800
// there reads as red 31 / 31 = 1 with green and blue 0.
template <class Group>
void ReadGroup(const void* pRow, UINT x, PixelColour& colour)
{
    const DWORD pixel = LoadPixel<Group>(static_cast<const BYTE*>(pRow), x);
    colour.r = ReadField(pixel, Group::RED);
    colour.g = ReadField(pixel, Group::GREEN);
    colour.b = ReadField(pixel, Group::BLUE);
    colour.a = ReadField(pixel, Group::ALPHA);
}

// Colour only: the alpha and X bits of the pixel stay.
template <class Group>
void WriteGroup(void* pRow, UINT x, const PixelColour& colour)
{
    BYTE* pBytes = static_cast<BYTE*>(pRow);
    DWORD pixel = LoadPixel<Group>(pBytes, x);
    pixel = WriteField(pixel, Group::RED, colour.r);
    pixel = WriteField(pixel, Group::GREEN, colour.g);
    pixel = WriteField(pixel, Group::BLUE, colour.b);
    StorePixel<Group>(pBytes, x, pixel);
}

bool IsDxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Copies the overlapping rows of two locked surfaces through one colour record.
void CopyLockedColours(const D3DLOCKED_RECT& destination, D3DFORMAT destinationFormat, const D3DLOCKED_RECT& source,
                       D3DFORMAT sourceFormat, UINT width, UINT height, PixelColour& colour)
{
    for (UINT y = 0; y < height; ++y)
    {
        const BYTE* pSourceRow = static_cast<const BYTE*>(source.pBits) + y * source.Pitch;
        BYTE* pDestinationRow = static_cast<BYTE*>(destination.pBits) + y * destination.Pitch;
        for (UINT x = 0; x < width; ++x)
        {
            // A format outside the pixel groups makes either call do nothing: an unread source
            // leaves the colour as it was before, and an unwritten destination keeps its pixels.
            ReadPixelColour(pSourceRow, sourceFormat, x, colour);
            WritePixelColour(pDestinationRow, destinationFormat, x, colour);
        }
    }
}

// Locks both surfaces, copies and unlocks; false when a lock failed or the sizes differ.
bool CopyLockedSurfaces(IDirect3DSurface9* pDestination, IDirect3DSurface9* pSource, PixelColour& colour)
{
    D3DSURFACE_DESC destinationDesc = {}, sourceDesc = {};
    pDestination->GetDesc(&destinationDesc);
    pSource->GetDesc(&sourceDesc);
    const UINT width = std::min(destinationDesc.Width, sourceDesc.Width);
    const UINT height = std::min(destinationDesc.Height, sourceDesc.Height);

    D3DLOCKED_RECT destination, source;
    // The flags stay 0 because WriteGroup also reads the destination to keep its alpha bits; a
    // lock that discards the old contents would lose them.
    if (FAILED(pDestination->LockRect(&destination, nullptr, 0)))
    {
        LogPrintf(g_Log, "FAILED to lock destination texture!\n");
        return false;
    }
    if (FAILED(pSource->LockRect(&source, nullptr, 0)))
    {
        LogPrintf(g_Log, "FAILED to lock source texture!\n");
        // Without this the destination would stay locked after the early return.
        pDestination->UnlockRect();
        return false;
    }
    CopyLockedColours(destination, destinationDesc.Format, source, sourceDesc.Format, width, height, colour);
    pSource->UnlockRect();
    pDestination->UnlockRect();
    return destinationDesc.Width == sourceDesc.Width && destinationDesc.Height == sourceDesc.Height;
}

DWORD LoadMasked(const BYTE* pPixel, UINT bits)
{
    switch (bits)
    {
    case 32:
        return *reinterpret_cast<const DWORD*>(pPixel);
    case 16:
        return *reinterpret_cast<const WORD*>(pPixel);
    default:
        return *pPixel;
    }
}

// Sizes other than 32 and 16 store nothing, so both callers test the size before their pixel
// loops.
void StoreMasked(BYTE* pPixel, UINT bits, DWORD value)
{
    if (bits == 32)
        *reinterpret_cast<DWORD*>(pPixel) = value;
    else if (bits == 16)
        *reinterpret_cast<WORD*>(pPixel) = static_cast<WORD>(value);
}

// trunc(v × (1 / largest source value) × largest destination value), in single precision.
DWORD ScaleChannel(DWORD value, DWORD sourceMax, DWORD destinationMax)
{
    // A8 has no colour channels, so its colour maxima are 0; this return avoids the division by
    // zero.
    if (!sourceMax)
        return 0;
    // The reciprocal is rounded before it is multiplied, which can decide on which side of a whole
    // number the product falls before truncation. Green 32 of 63 scaled to 255 gives about 129.5
    // and is stored as 129.
    const float reciprocal = SingleFloat(1.0f / static_cast<float>(sourceMax));
    const float unit = SingleFloat(static_cast<float>(value) * reciprocal);
    return static_cast<DWORD>(TruncateToInteger(SingleFloat(unit * static_cast<float>(destinationMax))));
}
}

// Defines a read and a write function per format name, each bound to its layout at compile time,
// so a call needs no switch on the format. NAME is also pasted into the struct name, so it must
// match a PixelGroup struct in PixelLayout.h.
#define PIXEL_GROUP_ACCESS(NAME)                                                                                   \
    void ReadPixel##NAME(const void* pRow, UINT x, PixelColour& colour)                                            \
    {                                                                                                              \
        ReadGroup<PixelGroup##NAME>(pRow, x, colour);                                                              \
    }                                                                                                              \
    void WritePixel##NAME(void* pRow, UINT x, const PixelColour& colour)                                           \
    {                                                                                                              \
        WriteGroup<PixelGroup##NAME>(pRow, x, colour);                                                             \
    }
PIXEL_GROUP_ACCESS(A4R4G4B4)
PIXEL_GROUP_ACCESS(A8R8G8B8)
PIXEL_GROUP_ACCESS(R8G8B8)
PIXEL_GROUP_ACCESS(R5G6B5)
PIXEL_GROUP_ACCESS(X1R5G5B5)
PIXEL_GROUP_ACCESS(A8R3G3B2)
PIXEL_GROUP_ACCESS(V8U8)
PIXEL_GROUP_ACCESS(L6V5U5)
#undef PIXEL_GROUP_ACCESS

void ReadPixelColour(const void* pRow, D3DFORMAT format, UINT x, PixelColour& colour)
{
    // The result of WithPixelGroup is dropped, so a format outside the groups leaves the colour
    // untouched. The group object carries no data; its type alone picks the ReadGroup instance.
    WithPixelGroup(format, [&](auto group) { ReadGroup<decltype(group)>(pRow, x, colour); });
}

void WritePixelColour(void* pRow, D3DFORMAT format, UINT x, const PixelColour& colour)
{
    WithPixelGroup(format, [&](auto group) { WriteGroup<decltype(group)>(pRow, x, colour); });
}

// Returns true only when the level counts match and each level was copied at equal size. Otherwise
// the levels and areas the textures share are still copied where they can be locked, so false does
// not mean that the destination is unchanged.
bool CopyTextureColours(IDirect3DTexture9* pDestination, IDirect3DTexture9* pSource)
{
    if (!pDestination || !pSource)
        return false;
    D3DSURFACE_DESC sourceDesc = {};
    if (FAILED(pSource->GetLevelDesc(0, &sourceDesc)))
        return false;
    if (IsDxt(sourceDesc.Format))
    {
        LogPrintf(g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }

    const DWORD destinationLevels = pDestination->GetLevelCount();
    const DWORD sourceLevels = pSource->GetLevelCount();
    const DWORD levels = std::min(destinationLevels, sourceLevels);
    bool result = destinationLevels == sourceLevels;
    PixelColour colour = {0.0f, 0.0f, 0.0f, 0.0f};
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* pDestinationSurface = nullptr;
        IDirect3DSurface9* pSourceSurface = nullptr;
        bool levelCopied = false;
        if (SUCCEEDED(pDestination->GetSurfaceLevel(level, &pDestinationSurface)) &&
            SUCCEEDED(pSource->GetSurfaceLevel(level, &pSourceSurface)))
            levelCopied = CopyLockedSurfaces(pDestinationSurface, pSourceSurface, colour);
        if (!levelCopied)
            result = false;
        // GetSurfaceLevel hands out a reference. If the first call succeeds and the second fails,
        // only the destination is held, so each pointer is tested on its own.
        if (pSourceSurface)
            pSourceSurface->Release();
        if (pDestinationSurface)
            pDestinationSurface->Release();
    }
    return result;
}

bool CopySurfaceColours(IDirect3DSurface9* pDestination, IDirect3DSurface9* pSource)
{
    if (!pDestination || !pSource)
        return false;
    PixelColour colour = {0.0f, 0.0f, 0.0f, 0.0f};
    return CopyLockedSurfaces(pDestination, pSource, colour);
}

// Gives the pixel size in bits, then mask and shift for alpha, red, green and blue in that order.
// A missing channel has mask 0, and a size of 0 marks an unsupported format, which callers test
// before they lock. X8R8G8B8 shares the A8R8G8B8 entry, so its X byte counts as alpha; X1R5G5B5
// has alpha mask 0, so its top bit does not.
ChannelMasks PixelChannelMasks(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0x00FF0000, 16, 0x0000FF00, 8, 0x000000FF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x07E0, 5, 0x001F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x03E0, 5, 0x001F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0x0F00, 8, 0x00F0, 4, 0x000F, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0x00E0, 5, 0x001C, 2, 0x0003, 0};
    default:
        return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
}

bool IsSameChannelLayout(const ChannelMasks& first, const ChannelMasks& second)
{
    return first.bits == second.bits && first.alphaMask == second.alphaMask && first.redMask == second.redMask &&
           first.greenMask == second.greenMask && first.blueMask == second.blueMask;
}

// Writes the mean of each pixel's colour fields into its alpha bits. In A8R8G8B8, 0x00102030 has
// the mean (16 + 32 + 48) / 3 = 32 and becomes 0x20102030. With bThreshold alpha is either 0 or
// its full value. An unsupported format ends the work, while a level that cannot be locked is
// skipped and the next one tried.
void FillAlphaFromColour(IDirect3DTexture9* pTexture, bool bThreshold)
{
    if (!pTexture)
        return;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc = {};
        pTexture->GetLevelDesc(level, &desc);
        const ChannelMasks masks = PixelChannelMasks(desc.Format);
        if (masks.bits == 0)
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            return;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(pTexture->LockRect(level, &locked, nullptr, 0)))
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            continue;
        }
        if (masks.bits == 32 || masks.bits == 16)
        {
            const DWORD fullAlpha = masks.alphaShift < 32 ? masks.alphaMask >> masks.alphaShift : 0;
            const UINT pixelBytes = masks.bits / 8;
            for (UINT y = 0; y < desc.Height; ++y)
            {
                BYTE* pRow = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
                for (UINT x = 0; x < desc.Width; ++x)
                {
                    BYTE* pPixel = pRow + x * pixelBytes;
                    const DWORD pixel = LoadMasked(pPixel, masks.bits);
                    // The fields are averaged in their own units, not scaled to a common range,
                    // and the division drops the remainder. In A4R4G4B4 the mean runs from 0 to
                    // 15, which fits the alpha field as it is.
                    DWORD mean = (((pixel & masks.redMask) >> masks.redShift) +
                                  ((pixel & masks.greenMask) >> masks.greenShift) +
                                  ((pixel & masks.blueMask) >> masks.blueShift)) /
                                 3;
                    if (masks.bits == 16)
                        mean &= 0xFFFF;
                    DWORD alpha = mean;
                    // The limit is in the same raw units: a mean of 4 gives 0 and 5 gives full
                    // alpha. That is 5 of 255 in A8R8G8B8 but 5 of 15 in A4R4G4B4.
                    if (bThreshold)
                        alpha = static_cast<float>(mean) < 5.0f ? 0 : fullAlpha;
                    // In R5G6B5 and X1R5G5B5 alpha mask and shift are 0, so the last mask keeps
                    // the mean out of the low blue bits and the pixel is stored unchanged.
                    StoreMasked(pPixel, masks.bits,
                                (pixel & ~masks.alphaMask) | ((alpha << masks.alphaShift) & masks.alphaMask));
                }
            }
        }
        pTexture->UnlockRect(level);
    }
}

// Puts the diffuse colours into pAlphaTexture, which keeps its own alpha; the diffuse texture is
// only read. A size mismatch or an unsupported format stops the walk with the earlier levels
// already changed, while a failed lock skips just its own level.
void CombineDiffuseAndAlpha(const std::string& alphaName, const std::string& diffuseName,
                            IDirect3DTexture9* pAlphaTexture, IDirect3DTexture9* pDiffuseTexture)
{
    if (!pAlphaTexture || !pDiffuseTexture)
        return;
    const DWORD diffuseLevels = pDiffuseTexture->GetLevelCount();
    for (DWORD level = 0; level < diffuseLevels; ++level)
    {
        D3DSURFACE_DESC diffuseDesc = {}, alphaDesc = {};
        pDiffuseTexture->GetLevelDesc(level, &diffuseDesc);
        // An alpha texture with fewer levels than the diffuse one ends the walk there.
        if (FAILED(pAlphaTexture->GetLevelDesc(level, &alphaDesc)))
            return;
        if (diffuseDesc.Width != alphaDesc.Width || diffuseDesc.Height != alphaDesc.Height)
        {
            LogPrintf(g_Log, "Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf(g_Log, "\tAlpha: %s\n", alphaName.c_str());
            LogPrintf(g_Log, "\tDiffuse: %s\n", diffuseName.c_str());
            return;
        }
        const ChannelMasks diffuse = PixelChannelMasks(diffuseDesc.Format);
        const ChannelMasks alpha = PixelChannelMasks(alphaDesc.Format);
        if (diffuse.bits == 0 || alpha.bits == 0)
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            return;
        }
        D3DLOCKED_RECT diffuseLocked, alphaLocked;
        if (FAILED(pDiffuseTexture->LockRect(level, &diffuseLocked, nullptr, 0)))
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            continue;
        }
        if (FAILED(pAlphaTexture->LockRect(level, &alphaLocked, nullptr, 0)))
        {
            pDiffuseTexture->UnlockRect(level);
            continue;
        }

        const bool sameLayout = IsSameChannelLayout(diffuse, alpha);
        // An 8-bit alpha texture has no room for colour, so its levels are locked and unlocked
        // without a change.
        const bool writable = alpha.bits == 32 || alpha.bits == 16;
        if (writable)
        {
            const DWORD maskOf[3] = {alpha.redMask, alpha.greenMask, alpha.blueMask};
            const DWORD shiftOf[3] = {alpha.redShift, alpha.greenShift, alpha.blueShift};
            const DWORD diffuseMask[3] = {diffuse.redMask, diffuse.greenMask, diffuse.blueMask};
            const DWORD diffuseShift[3] = {diffuse.redShift, diffuse.greenShift, diffuse.blueShift};
            for (UINT y = 0; y < alphaDesc.Height; ++y)
            {
                const BYTE* pDiffuseRow = static_cast<const BYTE*>(diffuseLocked.pBits) + y * diffuseLocked.Pitch;
                BYTE* pAlphaRow = static_cast<BYTE*>(alphaLocked.pBits) + y * alphaLocked.Pitch;
                for (UINT x = 0; x < alphaDesc.Width; ++x)
                {
                    const DWORD source = LoadMasked(pDiffuseRow + x * (diffuse.bits / 8), diffuse.bits);
                    BYTE* pTarget = pAlphaRow + x * (alpha.bits / 8);
                    const DWORD kept = LoadMasked(pTarget, alpha.bits) & alpha.alphaMask;
                    DWORD result = kept;
                    // Equal layouts let the raw colour bits be taken over. Otherwise each channel
                    // is moved down to bit 0, scaled to the target's maximum and shifted into
                    // place: red 16 of an R5G6B5 pixel becomes trunc(16 / 31 × 255) = 131 in
                    // A8R8G8B8.
                    if (sameLayout)
                        result |= source & ~alpha.alphaMask;
                    else
                        for (int c = 0; c < 3; ++c)
                        {
                            const DWORD value = (source & diffuseMask[c]) >> diffuseShift[c];
                            const DWORD scaled =
                                ScaleChannel(value, diffuseMask[c] >> diffuseShift[c], maskOf[c] >> shiftOf[c]);
                            result |= (scaled << shiftOf[c]) & maskOf[c];
                        }
                    StoreMasked(pTarget, alpha.bits, result);
                }
            }
        }
        pAlphaTexture->UnlockRect(level);
        pDiffuseTexture->UnlockRect(level);
    }
}
