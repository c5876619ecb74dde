// DDS files: a reader for the block-compressed and plain 32-bit textures of the source assets
// (DXT1, DXT3, DXT5, A8R8G8B8, X8R8G8B8) and a writer of plain 32-bit 2D textures with mip
// chains and of cube maps, in the layout D3DX reads (D3DX under Wine cannot save DDS itself).
#pragma once

#include "Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenegen
{
// Decodes the top level of a DDS file; false with a reason when the file is not one we read.
bool DecodeDds(const std::vector<uint8_t>& file, Image& image, std::string& error);

enum class DdsPixels { A8R8G8B8, X8R8G8B8 };

// A 2D texture: the given levels, largest first (each half the previous one).
std::vector<uint8_t> EncodeDds(const std::vector<Image>& levels, DdsPixels pixels);
// A cube map of six square faces in Direct3D's order +X, -X, +Y, -Y, +Z, -Z, one level each.
std::vector<uint8_t> EncodeCubeDds(const Image faces[6], DdsPixels pixels);
// The full mip chain of an image whose sides are powers of two, down to 1 x 1.
std::vector<Image> MipChain(const Image& top);
}
