// Whole-image pixel writes for pictures the program computes: textures and surfaces
// filled from a colour array, a colour function or one colour, and alpha set from
// the mean colour. Uncompressed formats only; every other format is left untouched.
#pragma once

#include <Engine/Graphics/PixelFormat.h>

#include <d3d9.h>

#include <functional>
#include <vector>

struct ColourRGB
{
    float r, g, b;
};

// Columns of colours: entry [x][y] is pixel (x, y). Pixels outside the array take no write.
typedef std::vector<std::vector<ColourRGB>> ColourArray;
// (mip level, x, y) → the pixel's colour.
typedef std::function<ColourRGB(UINT level, UINT x, UINT y)> ColourFunction;

// Colour channels take r, g, b; the alpha field (or X bits) takes the mean of the three.
// The texture forms write every level (a lock that fails skips its level).
void FillTextureFromFunction(IDirect3DTexture9* pTexture, const ColourFunction& function);
void WriteTextureColours(IDirect3DTexture9* pTexture, const ColourArray& colours);
// S_OK for a format outside the groups (nothing written); a failed lock returns its code.
HRESULT WriteSurfaceColours(IDirect3DSurface9* pSurface, const ColourArray& colours);
// Every pixel takes the colour, its alpha field the colour's alpha.
HRESULT FillSurfaceColour(IDirect3DSurface9* pSurface, const PixelColour& colour);
// Alpha field = the mean of the pixel's own colour; formats without alpha are unchanged.
void SetSurfaceAlphaFromMean(IDirect3DSurface9* pSurface);
void SetTextureAlphaFromMean(IDirect3DTexture9* pTexture);
