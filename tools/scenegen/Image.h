// An 8-bit RGBA picture with the few operations the generators need: sampling, resizing, and
// reading and writing PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenegen
{
struct Rgba
{
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Image
{
    int width = 0, height = 0;
    std::vector<Rgba> pixels;

    Image() = default;
    Image(int w, int h, Rgba fill = {}) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    bool Empty() const { return pixels.empty(); }
    Rgba& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // Bilinear sample at texture coordinates, wrapping or clamping.
    void Sample(float u, float v, bool wrap, float out[4]) const;
    Image Resized(int w, int h) const;   // box filter down, bilinear up
    Image Half() const;
};

// Colour helpers on floats 0..1.
Rgba ToRgba(float r, float g, float b, float a = 1.0f);

std::vector<uint8_t> EncodePng(const Image& image);
bool WritePng(const std::string& path, const Image& image);
bool ReadPng(const std::string& path, Image& image);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);
}
