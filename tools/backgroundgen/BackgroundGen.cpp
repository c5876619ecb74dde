// Writes "Background.bmp", the desktop picture of the wallpaper's desktop output: a 24-bit
// bitmap whose every pixel is the key colour 0x100010 (red 0x10, green 0, blue 0x10), so that
// stretched over the desktop it shows the key everywhere.
//   backgroundgen <output file>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
const int SIDE = 16;
const uint8_t KEY_RED = 0x10;
const uint8_t KEY_GREEN = 0x00;
const uint8_t KEY_BLUE = 0x10;

void Put16(std::vector<uint8_t>& data, unsigned value)
{
    data.push_back(static_cast<uint8_t>(value & 0xFF));
    data.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& data, uint32_t value)
{
    Put16(data, value & 0xFFFF);
    Put16(data, value >> 16);
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: backgroundgen <output file>\n");
        return 2;
    }
    const uint32_t rowBytes = (SIDE * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = rowBytes * SIDE;
    std::vector<uint8_t> data;
    // BITMAPFILEHEADER
    data.push_back('B');
    data.push_back('M');
    Put32(data, 14 + 40 + pixelBytes);
    Put32(data, 0);
    Put32(data, 14 + 40);
    // BITMAPINFOHEADER: bottom-up, one plane, 24 bits, uncompressed, 72 dpi
    Put32(data, 40);
    Put32(data, SIDE);
    Put32(data, SIDE);
    Put16(data, 1);
    Put16(data, 24);
    Put32(data, 0);
    Put32(data, pixelBytes);
    Put32(data, 2835);
    Put32(data, 2835);
    Put32(data, 0);
    Put32(data, 0);
    for (int row = 0; row < SIDE; ++row)
    {
        for (int column = 0; column < SIDE; ++column)
        {
            data.push_back(KEY_BLUE);
            data.push_back(KEY_GREEN);
            data.push_back(KEY_RED);
        }
        for (uint32_t pad = SIDE * 3; pad < rowBytes; ++pad)
            data.push_back(0);
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file)
    {
        std::fprintf(stderr, "backgroundgen: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
