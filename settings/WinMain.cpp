// The entry point of "Veskarond 3D Screensaver.scr", which Windows starts with the
// screen-saver switches.
#include "ScreenSaverFile.h"

#include <Engine/Utils/SystemLibrary.h>

#include <windows.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    RestrictLibrarySearch();
    // The whole command line with the program name: the argument text alone would not
    // show where the name ends.
    return RunScreenSaverFile(hInstance, GetCommandLineA());
}
