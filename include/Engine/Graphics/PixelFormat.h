// Pixel work on locked textures and surfaces: reading and writing one pixel's colour
// in the uncompressed formats, copying colour between textures of different formats
// (the destination keeps its alpha), and deriving alpha from colour. Map loading
// combines diffuse colour into alpha textures with these.
#pragma once

#include <d3d9.h>

#include <string>

// Four floats, nominally from 0 to 1.
struct PixelColour
{
    float r, g, b, a;
};

// Pixel x of a row in the format. A format outside the table is neither read (the
// colour stays as it was) nor written. Writing truncates channel × largest value and
// keeps the bits that fit; alpha and X bits of the destination stay.
void ReadPixelColour(const void* pRow, D3DFORMAT format, UINT x, PixelColour& colour);
void WritePixelColour(void* pRow, D3DFORMAT format, UINT x, const PixelColour& colour);

// The readers and writers of each group of formats, as ReadPixelColour and
// WritePixelColour dispatch to them.
void ReadPixelA4R4G4B4(const void* pRow, UINT x, PixelColour& colour);   // A4R4G4B4, X4R4G4B4
void WritePixelA4R4G4B4(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelA8R8G8B8(const void* pRow, UINT x, PixelColour& colour);   // A8R8G8B8, X8R8G8B8
void WritePixelA8R8G8B8(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelR8G8B8(const void* pRow, UINT x, PixelColour& colour);
void WritePixelR8G8B8(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelR5G6B5(const void* pRow, UINT x, PixelColour& colour);
void WritePixelR5G6B5(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelX1R5G5B5(const void* pRow, UINT x, PixelColour& colour);   // X1R5G5B5, A1R5G5B5
void WritePixelX1R5G5B5(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelA8R3G3B2(const void* pRow, UINT x, PixelColour& colour);
void WritePixelA8R3G3B2(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelV8U8(const void* pRow, UINT x, PixelColour& colour);
void WritePixelV8U8(void* pRow, UINT x, const PixelColour& colour);
void ReadPixelL6V5U5(const void* pRow, UINT x, PixelColour& colour);
void WritePixelL6V5U5(void* pRow, UINT x, const PixelColour& colour);

// Copies the source's colour into the destination level by level over the smaller
// size, without scaling; true only when both have the same level count and every level
// the same size and locked. A DXT source is refused with a log line.
bool CopyTextureColours(IDirect3DTexture9* pDestination, IDirect3DTexture9* pSource);
// The same for one pair of surfaces: true when both locked and their sizes are equal.
bool CopySurfaceColours(IDirect3DSurface9* pDestination, IDirect3DSurface9* pSource);

// Alpha of every pixel of every level = the mean of its colour channels, each in its
// own range; with the threshold, 0 below a mean of 5 and full alpha otherwise. Formats
// without channel masks are logged and left alone; null is allowed.
void FillAlphaFromColour(IDirect3DTexture9* pTexture, bool bThreshold);

// Puts the diffuse texture's colour into the alpha texture, whose alpha bits stay, by
// channel masks: equal layouts copy bits, others scale each channel. Needs equal sizes
// per level; either texture may be null. The names are for the log only.
void CombineDiffuseAndAlpha(const std::string& alphaName, const std::string& diffuseName,
                            IDirect3DTexture9* pAlphaTexture, IDirect3DTexture9* pDiffuseTexture);

// Bits per pixel (0 for a format without masks) and the (mask, shift) of each channel.
struct ChannelMasks
{
    UINT bits;
    DWORD alphaMask, alphaShift;
    DWORD redMask, redShift;
    DWORD greenMask, greenShift;
    DWORD blueMask, blueShift;
};
ChannelMasks PixelChannelMasks(D3DFORMAT format);
// Equal bits per pixel and equal masks; the shifts are not compared.
bool IsSameChannelLayout(const ChannelMasks& first, const ChannelMasks& second);
