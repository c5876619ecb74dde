/*
 * Writes colours straight into the pixels of Direct3D 9 textures and surfaces, taken from a
 * function, an array or a single colour, or derives alpha from the mean of the colours already
 * there. WithPixelGroup turns the format into a type that describes the pixel layout, and the
 * generic lambda given to it locks the memory, walks the pixels and unlocks. The texture writers
 * go through ForEachLevel, while the surface functions lock for themselves; the alpha pass over a
 * texture runs the surface version on one level after another.
 */
#include <Engine/Graphics/ColourArray.h>

#include "PixelLayout.h"

namespace
{
// Each step starts from the value the step before returned, so the four channels build up in one
// pixel.
template <class Group>
DWORD WriteColour(DWORD pixel, float r, float g, float b, float a)
{
    pixel = WriteField(pixel, Group::RED, r);
    pixel = WriteField(pixel, Group::GREEN, g);
    pixel = WriteField(pixel, Group::BLUE, b);
    return WriteField(pixel, Group::ALPHA, a);
}

// The pixel walk of every operation: x outer, y inner, each pixel at bits + y × pitch +
// x × pixel size; colourOf(x, y, colour) says whether the pixel takes a write.
template <class Group, class ColourOf>
void WriteLocked(const D3DLOCKED_RECT& locked, UINT width, UINT height, ColourOf&& colourOf)
{
    for (UINT x = 0; x < width; ++x)
        for (UINT y = 0; y < height; ++y)
        {
            // Pitch counts bytes and may exceed the width times the pixel size, so rows are
            // stepped in bytes.
            BYTE* pRow = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
            ColourRGB colour;
            if (!colourOf(x, y, colour))
                continue;
            // The old pixel is the base the fields are written into, so the lock has to allow
            // reading as well as writing.
            const DWORD pixel = LoadPixel<Group>(pRow, x);
            StorePixel<Group>(pRow, x,
                              WriteColour<Group>(pixel, colour.r, colour.g, colour.b,
                                                 MeanOf(colour.r, colour.g, colour.b)));
        }
}

// The outer index is x, and columns may differ in length. With four columns of two entries, (3, 1)
// is held but (3, 2) and (4, 0) are not; pixels not held keep their value.
bool ArrayHolds(const ColourArray& colours, UINT x, UINT y)
{
    return x < colours.size() && y < colours[x].size();
}

// Every level of a texture through the level's own description and lock.
template <class WriteLevel>
void ForEachLevel(IDirect3DTexture9* pTexture, WriteLevel&& writeLevel)
{
    D3DSURFACE_DESC top = {};
    if (!pTexture || pTexture->GetLevelCount() == 0 || FAILED(pTexture->GetLevelDesc(0, &top)))
        return;
    // The levels of a texture share one format, so the layout is chosen once from level 0, while
    // sizes are read for each level.
    WithPixelGroup(top.Format, [&](auto group) {
        const DWORD levels = pTexture->GetLevelCount();
        for (DWORD level = 0; level < levels; ++level)
        {
            D3DSURFACE_DESC desc = {};
            D3DLOCKED_RECT locked;
            // A level that cannot be described or locked is skipped and the others are still
            // written; UnlockRect is reached only after a successful lock.
            if (FAILED(pTexture->GetLevelDesc(level, &desc)) ||
                FAILED(pTexture->LockRect(level, &locked, nullptr, 0)))
                continue;
            writeLevel(group, level, desc, locked);
            pTexture->UnlockRect(level);
        }
    });
}

template <class Group>
void AlphaFromMean(const D3DLOCKED_RECT& locked, UINT width, UINT height)
{
    // A layout whose alpha field has a maximum of 0 has nowhere to put the mean.
    if (!Group::ALPHA.max)
        return;
    for (UINT x = 0; x < width; ++x)
        for (UINT y = 0; y < height; ++y)
        {
            BYTE* pRow = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
            const DWORD pixel = LoadPixel<Group>(pRow, x);
            const float mean = MeanOf(ReadField(pixel, Group::RED), ReadField(pixel, Group::GREEN),
                                      ReadField(pixel, Group::BLUE));
            StorePixel<Group>(pRow, x, WriteField(pixel, Group::ALPHA, mean));
        }
}
}

// The function is called for each pixel with the level first, so it can give different colours to
// different mip levels. Within a level it sees a whole column before the next x.
void FillTextureFromFunction(IDirect3DTexture9* pTexture, const ColourFunction& function)
{
    ForEachLevel(pTexture, [&](auto group, DWORD level, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& locked) {
        WriteLocked<decltype(group)>(locked, desc.Width, desc.Height, [&](UINT x, UINT y, ColourRGB& colour) {
            colour = function(level, x, y);
            return true;
        });
    });
}

// Each level indexes the array with its own pixel coordinates, without scaling: a 2×2 level takes
// entries [0..1][0..1] of a 4×4 array.
void WriteTextureColours(IDirect3DTexture9* pTexture, const ColourArray& colours)
{
    ForEachLevel(pTexture, [&](auto group, DWORD, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& locked) {
        WriteLocked<decltype(group)>(locked, desc.Width, desc.Height, [&](UINT x, UINT y, ColourRGB& colour) {
            if (!ArrayHolds(colours, x, y))
                return false;
            colour = colours[x][y];
            return true;
        });
    });
}

HRESULT WriteSurfaceColours(IDirect3DSurface9* pSurface, const ColourArray& colours)
{
    D3DSURFACE_DESC desc = {};
    pSurface->GetDesc(&desc);
    // Stays S_OK if WithPixelGroup does not run the lambda; a failed lock is what changes it.
    HRESULT hr = S_OK;
    WithPixelGroup(desc.Format, [&](auto group) {
        D3DLOCKED_RECT locked;
        hr = pSurface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
            return;
        WriteLocked<decltype(group)>(locked, desc.Width, desc.Height, [&](UINT x, UINT y, ColourRGB& colour) {
            if (!ArrayHolds(colours, x, y))
                return false;
            colour = colours[x][y];
            return true;
        });
        pSurface->UnlockRect();
    });
    return hr;
}

// Has its own pixel walk because alpha comes from the colour given here, where WriteLocked would
// put the mean of the three channels.
HRESULT FillSurfaceColour(IDirect3DSurface9* pSurface, const PixelColour& colour)
{
    D3DSURFACE_DESC desc = {};
    pSurface->GetDesc(&desc);
    HRESULT hr = S_OK;
    WithPixelGroup(desc.Format, [&](auto group) {
        using Group = decltype(group);
        D3DLOCKED_RECT locked;
        hr = pSurface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
            return;
        for (UINT x = 0; x < desc.Width; ++x)
            for (UINT y = 0; y < desc.Height; ++y)
            {
                BYTE* pRow = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
                StorePixel<Group>(
                    pRow, x, WriteColour<Group>(LoadPixel<Group>(pRow, x), colour.r, colour.g, colour.b, colour.a));
            }
        pSurface->UnlockRect();
    });
    return hr;
}

void SetSurfaceAlphaFromMean(IDirect3DSurface9* pSurface)
{
    D3DSURFACE_DESC desc = {};
    pSurface->GetDesc(&desc);
    WithPixelGroup(desc.Format, [&](auto group) {
        D3DLOCKED_RECT locked;
        // A failed lock leaves the surface as it was, and the caller is not told.
        if (FAILED(pSurface->LockRect(&locked, nullptr, 0)))
            return;
        AlphaFromMean<decltype(group)>(locked, desc.Width, desc.Height);
        pSurface->UnlockRect();
    });
}

void SetTextureAlphaFromMean(IDirect3DTexture9* pTexture)
{
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* pSurface = nullptr;
        if (FAILED(pTexture->GetSurfaceLevel(level, &pSurface)) || !pSurface)
            continue;
        SetSurfaceAlphaFromMean(pSurface);
        // GetSurfaceLevel adds a reference, which has to be given back for each level.
        pSurface->Release();
    }
}
