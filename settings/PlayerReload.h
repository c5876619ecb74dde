// How the settings program tells a running scene player to read its settings again: the
// registered message "QuarrydyneReloadRegInfoMessage", posted to the player's window
// (top-level, or inside the desktop's windows when it runs as the wallpaper).
#pragma once

#include <windows.h>

extern const char* const RELOAD_MESSAGE_NAME;
// The window class of the scene player's window.
extern const char* const PLAYER_WINDOW_CLASS;

// Searches the desktop's windows for the program manager, the desktop view with its icon
// list and the player; each out value is the window found, or null.
void FindPlayerWindow(HWND& hProgramManager, HWND& hDesktopView, HWND& hIconList, HWND& hPlayer);

// Posts the message with both parameters 0 to the player's window, or to every top-level
// window when there is none (only a scene player reacts to it).
void NotifyPlayerReload();
