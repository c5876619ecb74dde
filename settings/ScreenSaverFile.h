// The screen-saver file's modes: the settings, the preview inside a given window, the run
// of the scene player, nothing, and the screen-saver password change.
#pragma once

#include "ScreenSaverArgs.h"

#include <windows.h>

using LoadLibraryFunction = HMODULE (*)(const char* fileName);

// COM for this thread in the multithreaded apartment and the default process security;
// both results are ignored.
void InitComSecurity();

// "PwdChangePasswordA" of "MPR.DLL" for the "SCRSAVE" provider without a parent window;
// nothing when the library or the export is missing.
void ChangeScreenSaverPassword(LoadLibraryFunction pfnLoadLibrary);

// Parses the whole command line and runs its mode; the process exit code, 0 always.
int RunScreenSaverFile(HINSTANCE hInstance, const char* commandLine);
