// Procedural pictures of the town: walls, roofs, wood, canvas, water, flames and the glow.
// Every function is deterministic; sizes are powers of two so the textures mip and tile.
#pragma once

#include "Image.h"

#include <cstdint>

namespace scenegen
{
struct Tint
{
    float r, g, b;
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

// Multiplies a picture by a colour and adds noise-driven dirt (to vary one source picture).
Image Tinted(const Image& source, Tint tint, float dirt, uint32_t seed);
}
