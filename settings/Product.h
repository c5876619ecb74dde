// The names the screen-saver file shares with the scene player and the installer: the
// product, its machine-wide settings key and the scene player's file.
#pragma once

// "Veskarond 3D Screensaver": the key under "Software\Quarrydyne", the folder under
// Program Files and the start of the uninstall keys' names.
extern const char* const PRODUCT_NAME;
// The settings key under HKEY_LOCAL_MACHINE (the 64-bit view on 64-bit Windows).
extern const char* const SETTINGS_KEY;
extern const char* const SCENE_PLAYER_FILE;
