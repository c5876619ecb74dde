// The pictures and materials of the main scene: procedural ones and those converted from the
// source assets, each material named for what it covers ("Stucco_ochre", "Slate", "Hull").
#pragma once

#include "SceneModel.h"
#include "Sources.h"

namespace scenegen
{
const int FIRE_FRAMES = 16;

void AddTownMaterials(Scene& scene, const Sources& sources);

// Material names the generators use.
namespace mat
{
extern const char* const STUCCO[4];
extern const char* const BOARDS[4];
extern const char* const WINDOWS[3];   // two shutter colours and a lit one
const char* const SLATE = "Slate";
const char* const DOOR = "Door";
const char* const QUAY_WALL = "Quay_wall";
const char* const SOCLE = "Socle_stone";
const char* const TOWER = "Tower_stone";
const char* const TIMBER = "Timber";
const char* const HULL = "Hull";
const char* const DECK = "Deck";
const char* const SAIL = "Sail";
const char* const SAIL_CROSS = "Sail_cross";
const char* const ROPE = "Rope";
const char* const IRON = "Iron";
const char* const WATER = "Water";
const char* const SEA_FLOOR = "Sea_floor";
const char* const COBBLES = "Cobbles";
const char* const SQUARE = "Square_paving";
const char* const QUAY = "Quay_paving";
const char* const SAND = "Sand";
const char* const GRASS = "Grass";
const char* const ROCK = "Rock";
const char* const DIRT = "Dirt";
const char* const FAR_LAND = "Far_land";
extern const char* const FLAGS[2];
const char* const FIRE = "Fire";
const char* const GLOW = "Glow";
const char* const GULL = "Gull";
const char* const MASK = "Mask";
const char* const WALK = "Walk_surface";
const char* const SHADOW_BOX = "Shadow_box";
const char* const CLOTH = "Awning";
}
}
