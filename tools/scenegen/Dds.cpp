/*
 * Converts between DDS bytes in memory and Image pictures, touching no files itself. Reading
 * checks the fixed 128-byte front, then lets the pixel-format flags choose between unpacking
 * blocks and copying 32-bit pixels; mip levels behind the first are ignored. Writing starts with
 * Header and appends the levels or faces to the same vector in the order given, so the header must
 * describe exactly what the pixel writers then add. Block and pixel layouts on both sides agree,
 * with blue stored first in plain pixels.
 */
#include "Dds.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

namespace scenegen
{
namespace
{
const uint32_t DDS_MAGIC = 0x20534444;   // "DDS "
const uint32_t HEADER_BYTES = 124;
// These flags tell a reader which header fields hold meaningful values, so each must match what
// Header writes.
const uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
               DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
const uint32_t FOURCC_DXT1 = 0x31545844, FOURCC_DXT5 = 0x35545844;
const uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
const uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
const uint32_t DDSCAPS2_CUBEMAP_ALL = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000;

// Joins four bytes lowest first, whatever the machine's own byte order. There is no bounds check:
// the caller must know that at + 3 lies inside the vector.
uint32_t Read32(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

Rgba From565(uint16_t c)
{
    // Repeating the top bits in the freed low ones stretches the range fully: 31 becomes 248 | 7 =
    // 255 and 16 becomes 128 | 4 = 132, where a plain shift would stop at 248.
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255};
}

// The four colours of a DXT colour block; the three-colour mode only for DXT1.
void BlockColours(const uint8_t* block, bool allowTransparent, Rgba colours[4])
{
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    colours[0] = From565(c0);
    colours[1] = From565(c1);
    // Division truncates: between 255 and 0, weights 2 and 1 give 170, weights 1 and 2 give 85.
    auto mix = [](const Rgba& a, const Rgba& b, int wa, int wb, int d) {
        return Rgba{uint8_t((a.r * wa + b.r * wb) / d), uint8_t((a.g * wa + b.g * wb) / d),
                    uint8_t((a.b * wa + b.b * wb) / d), 255};
    };
    // The order of the two stored colours is itself the mode switch. In DXT1, c0 <= c1 means one
    // midpoint and a transparent fourth entry; the other formats carry alpha separately and use
    // four opaque colours in either order.
    if (c0 > c1 || !allowTransparent)
    {
        colours[2] = mix(colours[0], colours[1], 2, 1, 3);
        colours[3] = mix(colours[0], colours[1], 1, 2, 3);
    }
    else
    {
        colours[2] = mix(colours[0], colours[1], 1, 1, 2);
        colours[3] = {0, 0, 0, 0};
    }
}

// Needs an image already allocated at its final size and data holding every block, partial edge
// blocks included; DecodeDds checks both before calling.
void DecodeBlocks(const uint8_t* data, int format, Image& image)
{
    // Sides round up to whole blocks: a width of 5 takes 2 blocks.
    const int bw = (image.width + 3) / 4, bh = (image.height + 3) / 4;
    const int blockBytes = format == 1 ? 8 : 16;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
        {
            const uint8_t* block = data + size_t(by * bw + bx) * blockBytes;
            // The 16-byte formats put 8 bytes of alpha before the colour half.
            const uint8_t* colourBlock = format == 1 ? block : block + 8;
            Rgba colours[4];
            BlockColours(colourBlock, format == 1, colours);
            uint8_t alpha[16];
            if (format == 3)
                for (int i = 0; i < 16; ++i)
                {
                    // Each byte holds two texels, the even one in the low nibble. Multiplying by
                    // 17 spreads 0..15 over 0..255, so 8 becomes 136.
                    const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
                    alpha[i] = uint8_t(nibble * 17);
                }
            else if (format == 5)
            {
                const int a0 = block[0], a1 = block[1];
                int table[8] = {a0, a1};
                // As with the colours, the endpoint order picks the mode. With a0 = 140 and a1 = 0
                // the six steps run 120, 100, 80, 60, 40, 20; otherwise there are four steps, and
                // the last two entries are fixed at 0 and 255.
                if (a0 > a1)
                    for (int i = 1; i < 7; ++i)
                        table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
                else
                {
                    for (int i = 1; i < 5; ++i)
                        table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
                    table[6] = 0;
                    table[7] = 255;
                }
                // Three-bit indices straddle bytes (texel 2 uses bits 6 to 8), so the six bytes
                // are joined into one number before any is taken out.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i)
                    bits |= uint64_t(block[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(table[(bits >> (3 * i)) & 7]);
            }
            const uint32_t indices = Read32(std::vector<uint8_t>(colourBlock + 4, colourBlock + 8), 0);
            for (int i = 0; i < 16; ++i)
            {
                const int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Edge blocks reach past the picture when a side is no multiple of 4; their
                // surplus texels have no place in it.
                if (x >= image.width || y >= image.height)
                    continue;
                // DXT1 keeps the alpha of its palette entry, which is how transparent texels
                // survive; the others replace it with the decoded alpha.
                Rgba c = colours[(indices >> (2 * i)) & 3];
                if (format != 1)
                    c.a = alpha[i];
                image.at(x, y) = c;
            }
        }
}

bool IsBlocks(DdsPixels pixels)
{
    return pixels == DdsPixels::DXT1 || pixels == DdsPixels::DXT5;
}

// libsquish's flags for a format: its cluster fit, the colour search it recommends.
int SquishFlags(DdsPixels pixels, DxtWeighting weighting)
{
    int flags = (pixels == DdsPixels::DXT1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
    if (weighting == DxtWeighting::ByAlpha)
        flags |= squish::kWeightColourByAlpha;
    return flags;
}

// Emits 128 bytes in either mode. The fields are positional, so adding or dropping one shifts all
// that follow, including the pixel format that DecodeDds reads from byte 80 on.
std::vector<uint8_t> Header(int width, int height, uint32_t mipCount, bool cube, DdsPixels pixels)
{
    std::vector<uint8_t> out;
    const bool blocks = IsBlocks(pixels);
    Put32(out, DDS_MAGIC);
    Put32(out, HEADER_BYTES);
    Put32(out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | (blocks ? DDSD_LINEARSIZE : DDSD_PITCH) |
                   (mipCount > 1 ? DDSD_MIPMAPCOUNT : 0));
    Put32(out, uint32_t(height));
    Put32(out, uint32_t(width));
    // The pitch of a row of pixels, or the bytes of the top level's blocks.
    const uint32_t blockBytes = pixels == DdsPixels::DXT1 ? 8 : 16;
    // A 5 x 5 DXT5 level counts 2 x 2 blocks of 16 bytes, 64 in all; a plain row 5 wide counts 20
    // bytes.
    Put32(out, blocks ? uint32_t((width + 3) / 4) * uint32_t((height + 3) / 4) * blockBytes : uint32_t(width) * 4);
    Put32(out, 0);                      // depth
    Put32(out, mipCount > 1 ? mipCount : 0);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    // Pixel format.
    Put32(out, 32);
    if (blocks)
    {
        Put32(out, DDPF_FOURCC);
        Put32(out, pixels == DdsPixels::DXT1 ? FOURCC_DXT1 : FOURCC_DXT5);
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    }
    else
    {
        const bool alpha = pixels == DdsPixels::A8R8G8B8;
        Put32(out, DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0));
        Put32(out, 0);
        Put32(out, 32);
        // Red in bits 16 to 23 and blue in the lowest byte mean B, G, R, A in memory, the order
        // PutPixels writes.
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, alpha ? 0xFF000000 : 0);
    }
    uint32_t caps = DDSCAPS_TEXTURE;
    if (mipCount > 1)
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    if (cube)
        caps |= DDSCAPS_COMPLEX;
    Put32(out, caps);
    Put32(out, cube ? DDSCAPS2_CUBEMAP_ALL : 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    return out;
}

// One level's blocks as libsquish makes them, row by row, appended to the file. Block by block
// rather than CompressImage: its OpenMP team costs more than it gains on small levels, and the
// pack writer already encodes several textures at once.
void PutBlocks(std::vector<uint8_t>& out, const Image& image, DdsPixels pixels, DxtWeighting weighting)
{
    const int flags = SquishFlags(pixels, weighting);
    const size_t blockBytes = pixels == DdsPixels::DXT1 ? 8 : 16;
    for (int by = 0; by < image.height; by += 4)
        for (int bx = 0; bx < image.width; bx += 4)
        {
            // Texels outside the picture stay zero, and their clear mask bits keep them from
            // influencing the block's colours.
            uint8_t rgba[16 * 4] = {};
            int mask = 0;   // the texels inside the picture (levels below 4 x 4 fill part of a block)
            for (int i = 0; i < 16; ++i)
            {
                const int x = bx + (i & 3), y = by + (i >> 2);
                if (x >= image.width || y >= image.height)
                    continue;
                const Rgba& p = image.at(x, y);
                rgba[i * 4] = p.r;
                rgba[i * 4 + 1] = p.g;
                rgba[i * 4 + 2] = p.b;
                // For DXT1, libsquish makes texels with low alpha transparent, so full alpha keeps
                // the block opaque.
                rgba[i * 4 + 3] = pixels == DdsPixels::DXT1 ? 255 : p.a;
                mask |= 1 << i;
            }
            const size_t at = out.size();
            // The pointer is taken after growing, since resizing may move the vector's storage.
            out.resize(at + blockBytes);
            // Mask bit i stands for texel i: a 2 x 2 level sets bits 0, 1, 4 and 5, which is 0x33.
            squish::CompressMasked(rgba, mask, out.data() + at, flags);
        }
}

void PutPixels(std::vector<uint8_t>& out, const Image& image, DdsPixels pixels)
{
    for (const Rgba& p : image.pixels)
    {
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(pixels == DdsPixels::A8R8G8B8 ? p.a : 255);
    }
}
}

// The picture is replaced once the size is accepted, so a later failure leaves it blank at that
// size; callers must go by the return value. On success error is left as it was.
bool DecodeDds(const std::vector<uint8_t>& file, Image& image, std::string& error)
{
    // The length is tested first, so the header reads here and below stay within the vector.
    if (file.size() < 4 + HEADER_BYTES || Read32(file, 0) != DDS_MAGIC || Read32(file, 4) != HEADER_BYTES)
    {
        error = "not a DDS file";
        return false;
    }
    const uint32_t height = Read32(file, 12), width = Read32(file, 16);
    // The limit also keeps the sides within int and the byte counts small: 16384 x 16384 x 4 is
    // 2^30.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
    {
        error = "bad size";
        return false;
    }
    const uint32_t flags = Read32(file, 80), fourCC = Read32(file, 84), bits = Read32(file, 88);
    const size_t data = 4 + HEADER_BYTES;
    image = Image(int(width), int(height));
    if (flags & DDPF_FOURCC)
    {
        int format = 0;
        if (fourCC == 0x31545844)
            format = 1;   // "DXT1"
        else if (fourCC == 0x33545844)
            format = 3;
        else if (fourCC == 0x35545844)
            format = 5;
        else
        {
            error = "unsupported compression";
            return false;
        }
        const size_t need = size_t((width + 3) / 4) * ((height + 3) / 4) * (format == 1 ? 8 : 16);
        if (file.size() < data + need)
        {
            error = "truncated";
            return false;
        }
        DecodeBlocks(file.data() + data, format, image);
        return true;
    }
    // The red and blue masks tell this byte order from one with the two swapped, which is refused.
    if ((flags & DDPF_RGB) && bits == 32 && Read32(file, 92) == 0x00FF0000 && Read32(file, 100) == 0x000000FF)
    {
        if (file.size() < data + size_t(width) * height * 4)
        {
            error = "truncated";
            return false;
        }
        // Without the alpha flag the fourth byte is filler, so the pixel becomes opaque.
        const bool alpha = (flags & DDPF_ALPHAPIXELS) != 0;
        for (size_t i = 0; i < image.pixels.size(); ++i)
        {
            const uint8_t* p = &file[data + i * 4];
            image.pixels[i] = {p[2], p[1], p[0], alpha ? p[3] : uint8_t(255)};
        }
        return true;
    }
    error = "unsupported pixel format";
    return false;
}

std::vector<Image> MipChain(const Image& top)
{
    std::vector<Image> levels{top};
    // Half never goes below 1, so the shorter side waits for the longer: 8 x 2, 4 x 1, 2 x 1, 1 x
    // 1.
    while (levels.back().width > 1 || levels.back().height > 1)
        levels.push_back(levels.back().Half());
    return levels;
}

// Needs at least one level, as the header takes its size from the first.
std::vector<uint8_t> EncodeDds(const std::vector<Image>& levels, DdsPixels pixels, DxtWeighting weighting)
{
    std::vector<uint8_t> out = Header(levels[0].width, levels[0].height, uint32_t(levels.size()), false, pixels);
    for (const Image& level : levels)
    {
        if (IsBlocks(pixels))
            PutBlocks(out, level, pixels, weighting);
        else
            PutPixels(out, level, pixels);
    }
    return out;
}

// Takes only the plain 32-bit formats, because the faces go through PutPixels. The first face's
// size stands for all six.
std::vector<uint8_t> EncodeCubeDds(const Image faces[6], DdsPixels pixels)
{
    std::vector<uint8_t> out = Header(faces[0].width, faces[0].height, 1, true, pixels);
    for (int i = 0; i < 6; ++i)
        PutPixels(out, faces[i], pixels);
    return out;
}
}
