/*
 * Builds small image files in memory and checks which of them the header reader accepts, and with
 * what size, level and face counts. The builders fill the pixels with a constant, and their DDS
 * and BMP files are exactly as long as the headers promise; a test then spoils a field or two or
 * cuts the end, so that the expected refusal has a known cause. A last test lets D3DX write files
 * and compares the sizes it reads back.
 */
#include <Engine/Utils/ImageFileHeader.h>

#include "TestDevice.h"

#include <d3dx9tex.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

const uint32_t MAX_SIDE = 4096;

// Overwrites four bytes in place, so the file has to reach at + 4 already. 0x01020304 is written
// as 04 03 02 01, or as 01 02 03 04 for the big-endian fields of a PNG.
void Put32(Bytes& file, size_t at, uint32_t value, bool bigEndian = false)
{
    for (int i = 0; i < 4; ++i)
        file[at + size_t(i)] = uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

void Put16(Bytes& file, size_t at, uint32_t value, bool bigEndian = false)
{
    file[at] = uint8_t(bigEndian ? value >> 8 : value);
    file[at + 1] = uint8_t(bigEndian ? value : value >> 8);
}

// A DDS of DXT5 blocks (or 32-bit pixels) with the given levels, every byte of them present.
Bytes Dds(uint32_t width, uint32_t height, uint32_t levels, bool blocks = true, uint32_t faces = 1)
{
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    Put32(file, 4, 124);
    Put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    // Height sits before width here; the tests below patch them at 12 and 16, and the level count
    // at 28.
    Put32(file, 12, height);
    Put32(file, 16, width);
    Put32(file, 28, levels);
    Put32(file, 76, 32);
    if (blocks)
    {
        Put32(file, 80, 0x4);
        std::memcpy(file.data() + 84, "DXT5", 4);
    }
    else
    {
        Put32(file, 80, 0x41);
        Put32(file, 88, 32);
    }
    Put32(file, 108, 0x1000 | 0x8 | 0x400000);
    if (faces == 6)
        Put32(file, 112, 0x200 | 0xFC00);
    size_t bytes = 0;
    // A level halves both sides of the one before, down to 1, and a block covers 4 by 4 pixels in
    // 16 bytes, partial blocks counted whole. 64 x 64 with 7 levels takes 4096 + 1024 + 256 + 64 +
    // 16 + 16 + 16 = 5488 bytes; six faces repeat the whole chain.
    for (uint32_t level = 0, w = width, h = height; level < levels; ++level, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        bytes += blocks ? size_t((w + 3) / 4) * ((h + 3) / 4) * 16 : size_t(w) * h * 4;
    file.resize(file.size() + bytes * faces, 0x55);
    return file;
}

// A bottom-up BMP of 32-bit pixels (BITMAPINFOHEADER).
Bytes Bmp(int32_t width, int32_t height)
{
    // A negative height marks rows stored from the top and counts by its magnitude; a negative
    // width counts as no pixels, which keeps it from turning into a huge size_t. 33 x -17 gives
    // 2244 bytes after the 54 of headers.
    const size_t pixels = size_t(width > 0 ? width : 0) * size_t(height < 0 ? -height : height) * 4;
    Bytes file(54 + pixels, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, uint32_t(file.size()));
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, uint32_t(width));
    Put32(file, 22, uint32_t(height));
    Put16(file, 26, 1);
    Put16(file, 28, 32);
    return file;
}

// Appends length, type, data and four zero bytes where the checksum goes, 12 bytes beyond the
// data. The length counts the data alone.
void PngChunk(Bytes& file, const char* type, const Bytes& data)
{
    const size_t at = file.size();
    file.resize(at + 12 + data.size(), 0);
    Put32(file, at, uint32_t(data.size()), true);
    std::memcpy(file.data() + at + 4, type, 4);
    std::copy(data.begin(), data.end(), file.begin() + long(at) + 8);
}

// A PNG's chunks (their CRCs are not read by the header reader).
Bytes Png(uint32_t width, uint32_t height, uint32_t dataBytes = 20)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header(13, 0);
    Put32(header, 0, width, true);
    Put32(header, 4, height, true);
    header[8] = 8;
    header[9] = 6;
    // The 8-byte signature and this chunk of 12 + 13 bytes end at 33, where the length of IDAT
    // stands; the tests patch it there, and the type of this chunk at 12.
    PngChunk(file, "IHDR", header);
    PngChunk(file, "IDAT", Bytes(dataBytes, 0x11));
    PngChunk(file, "IEND", {});
    return file;
}

// SOI, an APP0 segment, a baseline frame header, then scan data.
Bytes Jpeg(uint32_t width, uint32_t height)
{
    // The second 0xFF before 0xC0 makes the first a fill byte, which the reader has to skip.
    // Segment lengths count their own two bytes: 4 for the APP0 with J and F, 11 for the frame
    // header.
    Bytes file = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 0, 0, 0, 1, 1, 0x11, 0};
    Put16(file, 14, height, true);
    Put16(file, 16, width, true);
    const Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0, 0x12, 0x34, 0xFF, 0xD9};
    file.insert(file.end(), scan.begin(), scan.end());
    return file;
}

// An uncompressed (type 2) or run-length (type 10) true-colour TGA.
Bytes Tga(uint32_t width, uint32_t height, uint8_t type = 2, uint8_t depth = 32)
{
    Bytes file(18, 0);
    file[2] = type;
    Put16(file, 12, width);
    Put16(file, 14, height);
    file[16] = depth;
    file[17] = 0x28;
    // Run-length packets of 128 pixels each, a count byte and one pixel.
    const size_t pixelBytes = (depth + 7) / 8, pixels = size_t(width) * height;
    // Run-length data gets its shortest length: 64 x 64 pixels of 4 bytes make 32 packets of 5
    // bytes, 160 in all.
    file.resize(18 + (type == 2 ? pixels * pixelBytes : (pixels + 127) / 128 * (1 + pixelBytes)), 0x22);
    return file;
}

Bytes With32(Bytes file, size_t at, uint32_t value, bool bigEndian = false)
{
    Put32(file, at, value, bigEndian);
    return file;
}

Bytes Cut(Bytes file, size_t bytes)
{
    file.resize(file.size() - bytes);
    return file;
}

struct Case
{
    const char* what;
    Bytes file;
    const char* refusal;   // null: loadable
};
}

// Read takes the facts from the header, and IsLoadable then holds them against the file length and
// the largest sides allowed. The BMP of height -17 has to read as 17 rows, and the cube DDS as 64
// x 64 with 6 faces.
TEST(ImageFileHeader, ReadsEachKindWithoutDecoding)
{
    const struct
    {
        Bytes file;
        ImageFileHeader::Kind kind;
        uint32_t width, height, levels, faces;
    } cases[] = {
        {Dds(256, 128, 9), ImageFileHeader::KIND_DDS, 256, 128, 9, 1},
        {Dds(64, 64, 7, false, 6), ImageFileHeader::KIND_DDS, 64, 64, 7, 6},
        {Bmp(33, -17), ImageFileHeader::KIND_BMP, 33, 17, 1, 1},
        {Png(300, 200), ImageFileHeader::KIND_PNG, 300, 200, 1, 1},
        {Jpeg(640, 480), ImageFileHeader::KIND_JPEG, 640, 480, 1, 1},
        {Tga(5, 3), ImageFileHeader::KIND_TGA, 5, 3, 1, 1},
    };
    for (const auto& c : cases)
    {
        ImageFileHeader header;
        std::string reason;
        ASSERT_TRUE(ImageFileHeader::Read(c.file.data(), uint32_t(c.file.size()), header, reason)) << reason;
        EXPECT_EQ(c.kind, header.kind);
        EXPECT_EQ(c.width, header.width) << c.kind;
        EXPECT_EQ(c.height, header.height) << c.kind;
        EXPECT_EQ(c.levels, header.levels) << c.kind;
        EXPECT_EQ(c.faces, header.faces) << c.kind;
        EXPECT_TRUE(header.IsLoadable(uint32_t(c.file.size()), MAX_SIDE, MAX_SIDE, reason)) << c.kind << " " << reason;
    }
}

TEST(ImageFileHeader, RefusesHeadersThatLieAboutSizeLevelsOrLength)
{
    // A full chain for 4096 x 1 has 13 levels, as 4096 halves twelve times; 64 x 64 has 7, so 8 is
    // refused. Sizes multiplied in 32 bits would mislead: 65536 x 65536 in blocks is 2^32 bytes,
    // which wraps to 0, and 4 pixels of 4 bytes times 0x20000008 rows wraps to 128. -0x80000000
    // has no positive 32-bit counterpart. The cut cube loses one block of its last face.
    const Case cases[] = {
        // DDS: the mip count that kept D3DX busy for a minute, sides and levels at their bounds.
        {"DDS 0x80000005 levels", With32(Dds(64, 64, 7), 28, 0x80000005), "more levels than its size has"},
        {"DDS one level too many", With32(Dds(64, 64, 7), 28, 8), "more levels than its size has"},
        {"DDS 4096 x 1 with 13 levels", Dds(4096, 1, 13), nullptr},
        {"DDS wider than the device", Dds(8192, 4, 1), "larger than the device's textures"},
        {"DDS 65536 x 65536", With32(With32(Dds(64, 64, 1), 12, 65536), 16, 65536), "larger than the device's textures"},
        {"DDS no width", With32(Dds(64, 64, 1), 16, 0), "no pixels"},
        {"DDS levels cut", Cut(Dds(64, 64, 7), 1), "data past the end of the file"},
        {"DDS cube faces cut", Cut(Dds(16, 16, 5, true, 6), 16), "data past the end of the file"},
        {"DDS header cut", Cut(Dds(4, 4, 1), 16 + 10), "DDS header cut short"},
        {"DDS unknown code", [] { Bytes f = Dds(4, 4, 1); std::memcpy(f.data() + 84, "ATI2", 4); return f; }(),
         "DDS of an unknown pixel format"},
        {"DDS plain pixels", Dds(8, 8, 4, false), nullptr},
        // BMP: the height that crashed the decoder, and pixels cut short.
        {"BMP height 0x20000008", With32(Bmp(4, 4), 22, 0x20000008), "larger than the device's textures"},
        {"BMP top-down, as tall as the device", Bmp(1, -4096), nullptr},
        {"BMP height -0x80000000", With32(Bmp(4, 4), 22, 0x80000000), "larger than the device's textures"},
        {"BMP negative width", With32(Bmp(4, 4), 18, 0xFFFFFFFC), "no pixels"},
        {"BMP rows cut", Cut(Bmp(4, 4), 1), "data past the end of the file"},
        {"BMP pixels past the end", With32(Bmp(4, 4), 10, 0x7FFFFFFF), "data past the end of the file"},
        {"BMP 7 bits a pixel", [] { Bytes f = Bmp(4, 4); Put16(f, 28, 7); return f; }(), "BMP pixels of an unknown size"},
        // PNG, JPEG, TGA.
        {"PNG 100000 wide", Png(100000, 4), "larger than the device's textures"},
        {"PNG chunk past the end", With32(Png(4, 4), 33, 0x7FFFFFF0, true), "data past the end of the file"},
        {"PNG without IHDR", [] { Bytes f = Png(4, 4); std::memcpy(f.data() + 12, "IDAT", 4); return f; }(),
         "PNG without its image header"},
        {"JPEG 0 high", Jpeg(16, 0), "no pixels"},
        {"JPEG 65535 wide", Jpeg(65535, 16), "larger than the device's textures"},
        {"JPEG segment past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 'J', 'F'}, "data past the end of the file"},
        {"JPEG scan before a frame", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, "JPEG without a frame header"},
        {"TGA pixels cut", Cut(Tga(8, 8), 1), "data past the end of the file"},
        {"TGA run-length", Tga(64, 64, 10), nullptr},
        {"TGA 40000 wide", Tga(40000, 1, 10), "larger than the device's textures"},
        {"neither kind", Bytes(100, 0x33), "not an image file the loader reads"},
        {"empty", Bytes(), "not an image file the loader reads"},
    };
    for (const Case& c : cases)
    {
        std::string reason;
        const bool loadable =
            ImageFileHeader::Check(c.file.data(), uint32_t(c.file.size()), MAX_SIDE, MAX_SIDE, reason);
        if (!c.refusal)
            EXPECT_TRUE(loadable) << c.what << ": " << reason;
        else
        {
            EXPECT_FALSE(loadable) << c.what;
            // The exact text matters: a file refused for another reason than the planned one fails
            // its row.
            EXPECT_EQ(c.refusal, reason) << c.what;
        }
    }
}

// Files written by D3DX itself pass, with the sizes D3DX reads back from them.
TEST(ImageFileHeader, AgreesWithD3dxOnTheFilesItWrites)
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    IDirect3DTexture9* pTexture = nullptr;
    // Neither 37 nor 21 is a multiple of 4, so rows need padding in formats that pad them. The
    // pixels are left unset, as just the sizes are compared.
    ASSERT_EQ(D3D_OK, pDevice->CreateTexture(37, 21, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pTexture, nullptr));
    for (const D3DXIMAGE_FILEFORMAT format : {D3DXIFF_BMP, D3DXIFF_PNG, D3DXIFF_JPG})
    {
        ID3DXBuffer* pBuffer = nullptr;
        ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileInMemory(&pBuffer, format, pTexture, nullptr)) << format;
        const uint32_t size = pBuffer->GetBufferSize();
        // This memory belongs to the buffer, so all reading has to be over before the Release at
        // the end of the round.
        const void* pData = pBuffer->GetBufferPointer();
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(pData, size, &info)) << format;
        ImageFileHeader header;
        std::string reason;
        ASSERT_TRUE(ImageFileHeader::Read(pData, size, header, reason)) << format << " " << reason;
        EXPECT_EQ(info.Width, header.width) << format;
        EXPECT_EQ(info.Height, header.height) << format;
        EXPECT_TRUE(header.IsLoadable(size, MAX_SIDE, MAX_SIDE, reason)) << format << " " << reason;
        pBuffer->Release();
    }
    pTexture->Release();
}
