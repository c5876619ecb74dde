/*
 * Samples, shrinks and resizes pictures, and carries them between memory and files. Resized joins
 * the other two operations: it halves with Half while the picture is at least twice the target,
 * then lets Sample cover the remaining step. PNG output is built in memory by EncodePng before
 * WriteFile stores it, while ReadPng lets libpng open the file itself. File failures are reported
 * by a false return value.
 */
#include "Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace scenegen
{
Rgba ToRgba(float r, float g, float b, float a)
{
    // Clamping comes first, as a float outside the byte's range has no defined conversion. Adding
    // a half rounds to nearest: 0.5 gives 128.
    auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {byte(r), byte(g), byte(b), byte(a)};
}

void Image::Sample(float u, float v, bool wrap, float out[4]) const
{
    // Texel centres lie at half positions: at width 4, u = 0.5 gives x = 1.5, an equal mix of
    // texels 1 and 2.
    float x = u * width - 0.5f, y = v * height - 0.5f;
    // Rounding down rather than toward zero keeps the fractions in 0..1 left of the first centre:
    // -0.5 gives texel -1 and fraction 0.5.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto fetch = [&](int px, int py) -> const Rgba& {
        if (wrap)
        {
            // The remainder of a negative number is negative in C++, hence the second step: at
            // width 4, -1 becomes 3.
            px = ((px % width) + width) % width;
            py = ((py % height) + height) % height;
        }
        else
        {
            px = std::clamp(px, 0, width - 1);
            py = std::clamp(py, 0, height - 1);
        }
        return at(px, py);
    };
    const Rgba& a = fetch(x0, y0);
    const Rgba& b = fetch(x0 + 1, y0);
    const Rgba& c = fetch(x0, y0 + 1);
    const Rgba& d = fetch(x0 + 1, y0 + 1);
    const float wa = (1 - fx) * (1 - fy), wb = fx * (1 - fy), wc = (1 - fx) * fy, wd = fx * fy;
    out[0] = (a.r * wa + b.r * wb + c.r * wc + d.r * wd) / 255.0f;
    out[1] = (a.g * wa + b.g * wb + c.g * wc + d.g * wd) / 255.0f;
    out[2] = (a.b * wa + b.b * wb + c.b * wc + d.b * wd) / 255.0f;
    out[3] = (a.a * wa + b.a * wb + c.a * wc + d.a * wd) / 255.0f;
}

Image Image::Half() const
{
    Image out(std::max(1, width / 2), std::max(1, height / 2));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            int s[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    // The limits matter once a side is 1: the same row or column is then counted
                    // twice, and dividing by 4 still holds.
                    const Rgba& p = at(std::min(width - 1, x * 2 + dx), std::min(height - 1, y * 2 + dy));
                    s[0] += p.r; s[1] += p.g; s[2] += p.b; s[3] += p.a;
                }
            // Adding 2 rounds to nearest: a sum of 6 gives 2 instead of 1.
            out.at(x, y) = {uint8_t((s[0] + 2) / 4), uint8_t((s[1] + 2) / 4), uint8_t((s[2] + 2) / 4),
                            uint8_t((s[3] + 2) / 4)};
        }
    return out;
}

Image Image::Resized(int w, int h) const
{
    if (w == width && h == height)
        return *this;
    Image source = *this;
    // Bilinear sampling reads just four texels, so a large reduction would skip some. From 1000 to
    // 300, one halving gives 500 and sampling does the rest. Both target sides must be above zero
    // for the loop to end.
    while (source.width >= w * 2 && source.height >= h * 2)
        source = source.Half();
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float c[4];
            source.Sample((x + 0.5f) / w, (y + 0.5f) / h, false, c);
            out.at(x, y) = ToRgba(c[0], c[1], c[2], c[3]);
        }
    return out;
}

namespace
{
void PngAppend(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
}

std::vector<uint8_t> EncodePng(const Image& image)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where the result becomes an empty vector.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows go out without conversion, which relies on Rgba being four packed bytes in the order r,
    // g, b, a.
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&image.pixels[size_t(y) * image.width]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool WritePng(const std::string& path, const Image& image)
{
    return WriteFile(path, EncodePng(image));
}

bool ReadPng(const std::string& path, Image& image)
{
    png_image reader;
    std::memset(&reader, 0, sizeof reader);
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str()))
        return false;
    // Asking for this format makes libpng convert greyscale, palette and 16-bit files too.
    reader.format = PNG_FORMAT_RGBA;
    // The size is known only after the header is read, and the buffer must exist before the pixels
    // are.
    image = Image(reader.width, reader.height);
    if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr))
    {
        png_image_free(&reader);
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the condition, so it happens after a short write too, and an error
    // while flushing counts as failure.
    return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Old contents go only once the file is open; a failed open leaves them alone. An empty file
    // gives true and no bytes.
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}
}
