// The screen-saver switches that Windows (and the scene player) put on the command line
// of the screen-saver file: which mode to run, and the window it belongs to.
#pragma once

#include <cstdint>

enum class ScreenSaverMode
{
    Settings,
    Preview,
    Run,
    Ignore,
    ChangePassword,
};

struct ScreenSaverArgs
{
    ScreenSaverMode mode;
    // The owner of the settings dialog or the parent of the preview; 0 for none.
    uint32_t window;
};

// From the whole command line, program name included ("C:\x.scr" /p 1234). The letter
// after the first "/" or "-" past the name picks the mode, case aside; the window number
// is the first run of digits after it (so /c:1234, /c 1234 and -C1234 are alike).
ScreenSaverArgs ParseScreenSaverArgs(const char* commandLine);
