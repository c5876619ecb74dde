/*
 * Holds the shared names; SETTINGS_KEY repeats PRODUCT_NAME, so change both together.
 */
#include "Product.h"

const char* const PRODUCT_NAME = "Veskarond 3D Screensaver";
const char* const SETTINGS_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const SCENE_PLAYER_FILE = "Veskarond 3D Screensaver.exe";
