// DDS files: a reader for the block-compressed and plain 32-bit textures of the source assets
// (DXT1, DXT3, DXT5, A8R8G8B8, X8R8G8B8) and a writer of 2D textures with mip chains, plain
// 32-bit or in DXT1 and DXT5 blocks that libsquish compresses, and of plain cube maps, in the
// layout D3DX reads (D3DX under Wine cannot save DDS itself).
#pragma once

#include "Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenegen
{
// Decodes the top level of a DDS file; false with a reason when the file is not one we read.
bool DecodeDds(const std::vector<uint8_t>& file, Image& image, std::string& error);

enum class DdsPixels { A8R8G8B8, X8R8G8B8, DXT1, DXT5 };

// How libsquish fits a DXT5 block's colours: weighted by alpha for pictures drawn through their
// alpha, where a transparent texel's colour hardly shows; evenly for masks.
enum class DxtWeighting { Even, ByAlpha };

// A 2D texture: the given levels, largest first (each half the previous one). DXT1 keeps no
// alpha; DXT5 keeps the alpha channel.
std::vector<uint8_t> EncodeDds(const std::vector<Image>& levels, DdsPixels pixels,
                               DxtWeighting weighting = DxtWeighting::Even);
// A cube map of six square faces in Direct3D's order +X, -X, +Y, -Y, +Z, -Z, one level each.
std::vector<uint8_t> EncodeCubeDds(const Image faces[6], DdsPixels pixels);
// The full mip chain of an image whose sides are powers of two, down to 1 x 1.
std::vector<Image> MipChain(const Image& top);
}
