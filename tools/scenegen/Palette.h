// The pictures and materials of the main scene: procedural ones and those converted from the
// source assets, each material named for what it covers ("Stucco_ochre", "Bump_Stone_slate").
// Stone and wood are bump-mapped with a specular mask ("Bump_<kind>_<what>": the kind's materials
// share their tuning), and every still surface of the town has a light map.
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
const char* const SLATE = "Bump_Stone_slate";
const char* const DOOR = "Bump_Wood_door";
const char* const QUAY_WALL = "Bump_Stone_quaywall";
const char* const SOCLE = "Bump_Stone_socle";
const char* const TOWER = "Bump_Stone_tower";
const char* const TIMBER = "Bump_Wood_timber";
const char* const HULL = "Bump_Wood_hull";
const char* const DECK = "Bump_Wood_deck";
const char* const SAIL = "Sail";
const char* const SAIL_CROSS = "Sail_cross";
const char* const ROPE = "Rope";
const char* const IRON = "Iron";
const char* const WATER = "Water";
const char* const SEA_FLOOR = "Sea_floor";
const char* const COBBLES = "Bump_Stone_cobbles";
const char* const SQUARE = "Bump_Stone_square";
const char* const QUAY = "Bump_Stone_quay";
const char* const SAND = "Sand";
const char* const GRASS = "Grass";
const char* const ROCK = "Rock";
const char* const DIRT = "Dirt";
const char* const YARD = "Yard";
const char* const SPAR = "Spar";
const char* const FAR_LAND = "Far_land";
extern const char* const FLAGS[2];
const char* const FIRE = "Fire";
const char* const GLOW = "Glow";
const char* const GULL = "Gull";
const char* const MASK = "Mask";
const char* const WALK = "Walk_surface";
const char* const SHADOW_BOX = "Shadow_box";
const char* const CLOTH = "Awning";
const char* const RAILING = "Bump_Wood_railing";   // wood with an alpha map of its own
// Props of the streets and the quay, lit by the scene's light.
const char* const BARREL = "Barrel";
const char* const CRATE = "Crate";
const char* const SACK = "Sack";
const char* const LANTERN = "Lantern_glass";        // glows at dusk: full ambient, no sun
}
}
