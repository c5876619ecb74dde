// Small BMP files made in memory for the textures of test packs: 24-bit, bottom-up rows padded
// to four bytes, as every image loader reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A size x size BMP; texel(x, y) gives the colour as 0xRRGGBB, y counted down from the top.
inline std::string BmpFile(int size, const std::function<uint32_t(int x, int y)>& texel)
{
    const int row = (size * 3 + 3) & ~3;
    const uint32_t pixels = uint32_t(row * size);
    std::string bytes(54 + pixels, '\0');
    const auto put = [&bytes](size_t at, uint32_t value, int length) {
        for (int i = 0; i < length; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, uint32_t(bytes.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(size), 4);
    put(22, uint32_t(size), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixels, 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            put(54 + size_t(y) * row + size_t(x) * 3, texel(x, size - 1 - y), 3);
    return bytes;
}

// A size x size BMP of one colour (0xRRGGBB; a higher byte is ignored).
inline std::string SolidBmp(int size, uint32_t colour)
{
    return BmpFile(size, [colour](int, int) { return colour; });
}
