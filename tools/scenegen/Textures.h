// Procedural pictures of the town: walls, roofs, wood, canvas, water, flames and the glow.
// Every function is deterministic; sizes are powers of two so the textures mip and tile.
#pragma once

#include "Image.h"

#include <cstdint>
#include <vector>

namespace scenegen
{
struct Tint
{
    float r, g, b;
};

// A square picture with the relief and the shine that go with it, for bump-mapped materials:
// height and gloss 0 to 1 per pixel.
struct Surface
{
    explicit Surface(int pixels) : size(pixels), colour(pixels, pixels), height(size_t(pixels) * pixels),
                                   gloss(size_t(pixels) * pixels) {}
    void Set(int x, int y, float h, float g)
    {
        height[size_t(y) * size + x] = h;
        gloss[size_t(y) * size + x] = g;
    }
    int size;
    Image colour;
    std::vector<float> height, gloss;
};

Image StuccoTexture(int size, Tint colour, uint32_t seed);
Image PaintedBoardsTexture(int size, Tint paint, uint32_t seed);
Image SlateTexture(int size, uint32_t seed);
Image AshlarTexture(int size, Tint stone, int rows, int columns, uint32_t seed);   // quay walls, plinths
Image PlanksTexture(int size, Tint wood, int strakes, uint32_t seed);             // hulls, decks, jetties
Image CanvasTexture(int size, bool cross, uint32_t seed);                         // sails; a red cross if asked
Image WindowTexture(int size, Tint shutters, bool lit, uint32_t seed);            // casement with shutters
Image DoorTexture(int size, Tint wood, uint32_t seed);
Image WaterTexture(int size, uint32_t seed);
Image FlagTexture(int size, int design);
Image FireFrame(int size, int frame, int frames);    // RGBA, black and transparent round the flame
Image GlowTexture(int size);                          // RGBA halo
Image GullTexture(int size);                          // RGBA: white body, grey wings, dark tips
Image WaterNormalTexture(int size, uint32_t seed);    // RGBA: tiling normal map, height in alpha

Surface PaintedBoardsSurface(int size, Tint paint, uint32_t seed);
Surface SlateSurface(int size, uint32_t seed);
Surface AshlarSurface(int size, Tint stone, int rows, int columns, uint32_t seed);
Surface PlanksSurface(int size, Tint wood, int strakes, uint32_t seed);
// Relief and shine read from a picture's tones (light is high), for converted pictures.
Surface SurfaceFromPicture(const Image& picture);
// The tangent-space normal map of a surface (x along u, y along v, z out; 0.5 is level) and its
// shine as a grey picture, the material's specular mask.
Image NormalMap(const Surface& surface, float strength);
Image GlossMap(const Surface& surface);
Image RailingAlpha(int size);   // grey: white where the railing is
Image BarrelTexture(int size, uint32_t seed);
Image CrateTexture(int size, uint32_t seed);

// Multiplies a picture by a colour and adds noise-driven dirt (to vary one source picture).
Image Tinted(const Image& source, Tint tint, float dirt, uint32_t seed);
}
